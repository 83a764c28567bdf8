// Functions built three times, for the processor at hand: with AVX-512
// where it has it, else with AVX2, else for the baseline. The loops of a
// function so marked work on each element on its own, in the same
// operations (no fused multiply-add, which neither AVX-512F nor AVX2 alone
// brings), so eight doubles at once give the same results as four, two or
// one. Not under ThreadSanitizer, whose runtime is not yet there when the
// clones' resolvers run at load time. The sanitizer build (QUON_SANITIZE)
// leaves out the AVX-512 build, so that on a processor with AVX-512 its
// tests go through the AVX2 build and the Release tests through the other.
#pragma once

#if defined(__GNUC__) && defined(__x86_64__) && !defined(__SANITIZE_THREAD__)
#if defined(QUON_WIDE_LOOPS_AVX2)
#define QUON_WIDE_LOOPS __attribute__((target_clones("avx2", "default")))
#else
#define QUON_WIDE_LOOPS __attribute__((target_clones("avx512f", "avx2", "default")))
#endif
#else
#define QUON_WIDE_LOOPS
#endif
