// The floating-point mode of a run's computations.
#pragma once

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#endif

namespace quon {

// Subnormal results and operands are treated as zero while an object of
// this class lives; the previous mode is restored when it ends. The mode is
// the calling thread's own (its MXCSR register), so a run sets it on the
// thread it runs on, around its own work, and leaves other threads alone.
class FlushToZero {
 public:
  FlushToZero() {
#if defined(__SSE__) || defined(__x86_64__)
    saved_ = _mm_getcsr();
    _mm_setcsr(saved_ | 0x8040);  // FTZ and DAZ
#endif
  }
  ~FlushToZero() {
#if defined(__SSE__) || defined(__x86_64__)
    _mm_setcsr(saved_);
#endif
  }
  FlushToZero(const FlushToZero&) = delete;
  FlushToZero& operator=(const FlushToZero&) = delete;

 private:
  unsigned saved_ = 0;
};

}  // namespace quon
