#include "solver/LibmPow.h"

#include <dlfcn.h>

#include <cmath>

namespace quon {

namespace {

double StdPow(double x, double y) {
  return std::pow(x, y);
}

PowFunction Find() {
#if defined(__GLIBC__) && defined(__x86_64__)
  // glibc keeps the function its wrapper calls under the name it had for
  // callers that wanted no errno (with the version of x86-64's first such
  // glibc); it is bound here by that name and version.
  if (void* f = ::dlvsym(RTLD_DEFAULT, "__pow_finite", "GLIBC_2.15"))
    return reinterpret_cast<PowFunction>(f);
#endif
  return StdPow;
}

}  // namespace

PowFunction LibmPow() {
  static const PowFunction found = Find();
  return found;
}

}  // namespace quon
