// Functions built twice, for the processor at hand: with AVX2 where it has
// it, else for the baseline. The loops of a function so marked work on each
// element on its own, in the same operations (no fused multiply-add, which
// AVX2 alone does not bring), so four doubles at once give the same results
// as two or one. Not under ThreadSanitizer, whose runtime is not yet there
// when the clones' resolvers run at load time.
#pragma once

#if defined(__GNUC__) && defined(__x86_64__) && !defined(__SANITIZE_THREAD__)
#define QUON_WIDE_LOOPS __attribute__((target_clones("avx2", "default")))
#else
#define QUON_WIDE_LOOPS
#endif
