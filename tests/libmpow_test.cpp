// libm's power function without its wrapper gives std::pow's bits.
#include "solver/LibmPow.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>

#include "solver/FloatMode.h"

namespace quon {
namespace {

// Powers of ten over the solver's range of logarithms and past it (to the
// overflow and the underflow), at steps and at random, with and without the
// run's flush of subnormals, and a few other bases and special values.
TEST(LibmPow, SameBitsAsStdPow) {
  const PowFunction power = LibmPow();
  std::mt19937_64 random(20261220);
  std::uniform_real_distribution<double> logs(-330.0, 330.0);
  const double inf = std::numeric_limits<double>::infinity();
  const double special[] = {0.0, -0.0, 1.0, -1.0, 0.5, 308.25, -307.9, -323.5, 400.0, inf, -inf};
  for (const bool flush : {false, true}) {
    SCOPED_TRACE(flush ? "flush to zero" : "subnormals kept");
    auto check = [&](double x, double y) {
      const double want = std::pow(x, y);
      const double got = power(x, y);
      ASSERT_EQ(std::bit_cast<uint64_t>(got), std::bit_cast<uint64_t>(want))
          << "pow(" << x << ", " << y << ")";
    };
    auto run = [&] {
      for (double y = -330.0; y <= 330.0; y += 0.001953125) check(10.0, y);
      for (int n = 0; n < 200000; ++n) check(10.0, logs(random));
      for (double y : special) check(10.0, y);
      for (double x : {2.0, 0.1, 7.25, 1e-300}) check(x, logs(random) / 100);
    };
    if (flush) {
      const FlushToZero ftz;
      run();
    } else {
      run();
    }
  }
}

#if defined(__GLIBC__) && defined(__x86_64__)
// On glibc for x86-64 the entry past the wrapper is found: the function is
// libm's own (a build that loses it still computes right, only slower).
TEST(LibmPow, IsLibmsOwnFunction) {
  Dl_info info{};
  ASSERT_NE(::dladdr(reinterpret_cast<void*>(LibmPow()), &info), 0);
  ASSERT_NE(info.dli_fname, nullptr);
  EXPECT_NE(std::string(info.dli_fname).find("libm.so"), std::string::npos) << info.dli_fname;
}
#endif

}  // namespace
}  // namespace quon
