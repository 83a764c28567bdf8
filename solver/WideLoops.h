// Functions built three times, for the processor at hand: with AVX-512
// where it has it, else with AVX2, else for the baseline. The loops of a
// function so built work on each element on its own, in the same
// operations (no fused multiply-add, which neither AVX-512F nor AVX2 alone
// brings), so eight doubles at once give the same results as four, two or
// one. The sanitizer build (QUON_SANITIZE) leaves out the AVX-512 build, so
// that on a processor with AVX-512 its tests go through the AVX2 build and
// the Release tests through the other.
//
// A function's loops are written once, as NAMELoops marked QUON_WIDE_LOOPS,
// and QUON_WIDE_BUILDS(ret, NAME, (params), (args)) then defines NAME,
// which calls the build for the processor. The choice is made from what the
// C library found of the processor when the program started, so that no
// process asks the processor for its features again (the compiler's own
// clones do at every start, which in a virtual machine costs a tenth of a
// millisecond).
#pragma once

namespace quon {

// What the processor offers for the wide loops and the lanes of the powers
// and logarithms, as the program may use it (the operating system saves
// the registers).
struct ProcessorFeatures {
  bool avx2 = false;
  bool fma = false;
  bool avx512f = false;
};
const ProcessorFeatures& Processor();

// The builds of a function marked QUON_WIDE_LOOPS.
enum class WideBuild { kBaseline, kAvx2, kAvx512 };
// The one taken on this processor.
WideBuild WideLoopsBuild();

}  // namespace quon

#if defined(__GNUC__) && defined(__x86_64__)
#define QUON_WIDE_LOOPS [[gnu::always_inline]] inline
#define QUON_WIDE_BUILDS(ret, name, params, args)                            \
  [[gnu::target("avx512f"), gnu::noinline]] static ret name##Avx512 params { \
    return name##Loops args;                                                 \
  }                                                                          \
  [[gnu::target("avx2"), gnu::noinline]] static ret name##Avx2 params {      \
    return name##Loops args;                                                 \
  }                                                                          \
  [[gnu::noinline]] static ret name##Baseline params {                       \
    return name##Loops args;                                                 \
  }                                                                          \
  ret name params {                                                          \
    switch (::quon::WideLoopsBuild()) {                                      \
      case ::quon::WideBuild::kAvx512:                                       \
        return name##Avx512 args;                                            \
      case ::quon::WideBuild::kAvx2:                                         \
        return name##Avx2 args;                                              \
      default:                                                               \
        return name##Baseline args;                                          \
    }                                                                        \
  }
#else
#define QUON_WIDE_LOOPS inline
#define QUON_WIDE_BUILDS(ret, name, params, args) \
  ret name params {                               \
    return name##Loops args;                      \
  }
#endif
