#include "solver/WideLoops.h"

// glibc's header is written for C (clang's C++ does not take its _Bool);
// clang builds ask the compiler's runtime instead.
#if defined(__x86_64__) && !defined(__clang__) && __has_include(<sys/platform/x86.h>)
#include <sys/platform/x86.h>
#define QUON_FEATURES_FROM_LIBC 1
#endif

namespace quon {

namespace {

ProcessorFeatures Find() {
  ProcessorFeatures f;
#if defined(QUON_FEATURES_FROM_LIBC)
  // glibc's record of the processor, made when the program was loaded:
  // "active" is what the processor has and the system lets a program use.
  f.avx2 = CPU_FEATURE_ACTIVE(AVX2);
  f.fma = CPU_FEATURE_ACTIVE(FMA);
  f.avx512f = CPU_FEATURE_ACTIVE(AVX512F);
#elif defined(__GNUC__) && defined(__x86_64__)
  __builtin_cpu_init();
  f.avx2 = __builtin_cpu_supports("avx2");
  f.fma = __builtin_cpu_supports("fma");
  f.avx512f = __builtin_cpu_supports("avx512f");
#endif
  return f;
}

}  // namespace

const ProcessorFeatures& Processor() {
  static const ProcessorFeatures features = Find();
  return features;
}

WideBuild WideLoopsBuild() {
  static const WideBuild build = [] {
    const ProcessorFeatures& f = Processor();
#if !defined(QUON_WIDE_LOOPS_AVX2)
    if (f.avx512f) return WideBuild::kAvx512;
#endif
    return f.avx2 ? WideBuild::kAvx2 : WideBuild::kBaseline;
  }();
  return build;
}

}  // namespace quon
