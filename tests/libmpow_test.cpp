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
#include <vector>

#include "solver/FloatMode.h"
#include "solver/WideLoops.h"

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

using ArrayBy = void (*)(LibmWay, const double*, double*, int);

// Every way the processor has of forming `by` gives the bits of `want`
// (one value at a time) over x, in groups of every length from 1 to 19
// (so through the padded last group), with and without the run's flush of
// subnormals.
void ExpectEveryWaySameBits(ArrayBy by, double (*want)(double), const std::vector<double>& x) {
  std::vector<LibmWay> ways = {LibmWay::kLibm};
#if defined(__GNUC__) && defined(__x86_64__)
  if (Processor().avx2 && Processor().fma) ways.push_back(LibmWay::kAvx2);
  if (Processor().avx512f) ways.push_back(LibmWay::kAvx512);
#endif
  auto run = [&](bool flush) {
    for (const LibmWay way : ways) {
      SCOPED_TRACE(testing::Message()
                   << "way " << static_cast<int>(way) << (flush ? ", flush" : ""));
      std::vector<double> got(x.size());
      for (size_t i = 0; i < x.size();) {
        const size_t len = std::min(x.size() - i, 1 + i % 19);
        by(way, x.data() + i, got.data() + i, static_cast<int>(len));
        i += len;
      }
      for (size_t i = 0; i < x.size(); ++i) {
        ASSERT_EQ(std::bit_cast<uint64_t>(got[i]), std::bit_cast<uint64_t>(want(x[i])))
            << "at " << x[i] << " (" << std::hexfloat << x[i] << ")";
      }
    }
  };
  run(false);
  const FlushToZero ftz;
  run(true);
}

// Powers of ten over the solver's range of logarithms and past it, at steps
// and at random, near 0, and at the edges of the lanes' operations.
TEST(LibmPow, PowersOfTenInLanesSameBits) {
  std::mt19937_64 random(20261221);
  std::uniform_real_distribution<double> logs(-340.0, 340.0);
  std::vector<double> x;
  for (double y = -340.0; y <= 340.0; y += 0.0078125) x.push_back(y);
  for (int n = 0; n < 400000; ++n) x.push_back(logs(random));
  for (int n = 0; n < 20000; ++n) x.push_back(logs(random) * 1e-16);
  const double inf = std::numeric_limits<double>::infinity();
  for (double y : {0.0, -0.0, -300.0, -307.65, -307.66, -308.3, -323.5, 222.4, -222.4, 308.25,
                   310.0, inf, -inf, std::numeric_limits<double>::quiet_NaN()})
    x.push_back(y);
  ExpectEveryWaySameBits(
      PowersOfTenBy, [](double y) { return LibmPow()(10.0, y); }, x);
}

// Common logarithms over the whole range of doubles (at random bits and
// log-uniformly), near 1 on both sides of where the natural logarithm
// changes its method, at powers of two and at values that are not normal
// and positive.
TEST(LibmPow, CommonLogsInLanesSameBits) {
  std::mt19937_64 random(20261221);
  std::uniform_real_distribution<double> decades(-320.0, 308.0);
  std::uniform_real_distribution<double> near_one(0.9, 1.1);
  std::vector<double> x;
  for (int n = 0; n < 200000; ++n) x.push_back(std::bit_cast<double>(random() >> 1));
  for (int n = 0; n < 200000; ++n) x.push_back(std::pow(10.0, decades(random)));
  for (int n = 0; n < 200000; ++n) x.push_back(near_one(random));
  for (int n = 0; n < 2000; ++n) x.push_back(1.0 + std::ldexp(static_cast<double>(n - 1000), -40));
  for (int e = -1074; e <= 1023; ++e) {
    const double p = std::ldexp(1.0, e);
    x.insert(x.end(), {p, std::nextafter(p, 0.0), std::nextafter(p, HUGE_VAL), 1.0625 * p,
                       0.9375 * p, 1.064697265625 * p});
  }
  const double inf = std::numeric_limits<double>::infinity();
  x.insert(x.end(),
           {0.0, -0.0, -1.0, -1e-300, inf, -inf, std::numeric_limits<double>::quiet_NaN()});
  ExpectEveryWaySameBits(
      CommonLogsBy, [](double v) { return std::log10(v); }, x);
}

#if defined(__GLIBC__) && defined(__x86_64__)
// On a processor with AVX2 and fused multiply-add, glibc's power function
// is the one the lanes follow, so they are taken (a C library whose power
// function changed fails this, and quon then forms its powers one by one).
TEST(LibmPow, PowersOfTenTakeLanes) {
  if (!Processor().avx2 || !Processor().fma) GTEST_SKIP() << "no AVX2 with fused multiply-add";
  EXPECT_NE(PowersOfTenTaken(), LibmWay::kLibm);
  EXPECT_NE(CommonLogsTaken(), LibmWay::kLibm);
}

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
