// Functions built three times, for the processor at hand: with AVX-512
// where it has it, else with AVX2, else for the baseline. The loops of a
// function so marked work on each element on its own, in the same
// operations (no fused multiply-add, which neither AVX-512F nor AVX2 alone
// brings), so eight doubles at once give the same results as four, two or
// one. Not under ThreadSanitizer, whose runtime is not yet there when the
// clones' resolvers run at load time.
#pragma once

#if defined(__GNUC__) && defined(__x86_64__) && !defined(__SANITIZE_THREAD__)
#define QUON_WIDE_LOOPS __attribute__((target_clones("avx512f", "avx2", "default")))
#else
#define QUON_WIDE_LOOPS
#endif
