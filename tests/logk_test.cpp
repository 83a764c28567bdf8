// log K as a function of temperature: the kelvin offset, the five-term
// form, and the re-evaluation of every species and mineral of the run.
#include "thermo/LogK.h"

#include <gtest/gtest.h>

#include <cmath>

#include "solver/ChemicalSystem.h"
#include "tests/FreshState.h"

namespace quon {
namespace {

TEST(LogKTest, KelvinOffsetIsSinglePrecision) {
  EXPECT_EQ(25.0 + kKelvin, 298.1499938964844);
  EXPECT_NE(25.0 + kKelvin, 298.15);
}

TEST(LogKTest, EvalLogKKnownValues) {
  struct Case {
    double a, b, c, d, e, tempc, expected;
  };
  const Case cases[] = {
      {1, 1000, 0.001, 100000, 2, 25, 10.72597877728921},
      {-2.5, 3000, 0, 0, 0, 25, 7.562049510024741},
      {-2.5, 3000, 0, 0, 0, 1000, -0.14363977977293985},
      {0, 0, 0, 0, 0, 25, 0.0},
      {0, 0, 0, 0, 0, 1000, 0.0},
  };
  for (const Case& k : cases) {
    const double t = k.tempc + kKelvin;
    EXPECT_DOUBLE_EQ(EvalLogK(k.a, k.b, k.c, k.d, k.e, t), k.expected)
        << "a=" << k.a << " b=" << k.b << " T=" << k.tempc;
  }
}

// Each term alone, so a term attached to the wrong coefficient shows.
TEST(LogKTest, EvalLogKTermsByCoefficient) {
  const double t = 500.0;
  EXPECT_EQ(EvalLogK(3, 0, 0, 0, 0, t), 3.0);
  EXPECT_EQ(EvalLogK(0, 1000, 0, 0, 0, t), 2.0);
  EXPECT_EQ(EvalLogK(0, 0, 0.004, 0, 0, t), 2.0);
  EXPECT_EQ(EvalLogK(0, 0, 0, 500000, 0, t), 2.0);
  EXPECT_DOUBLE_EQ(EvalLogK(0, 0, 0, 0, 2, t), 2.0 * std::log10(500.0));
}

TEST(LogKTest, RecomputeCoversDerivedSpeciesAndMinerals) {
  test::State state;
  ChemicalSystem& cs = state.cs;
  io::RunFiles& io = state.io;
  cs = ChemicalSystem{};
  Initialise(cs);
  cs.NCOMP = 2;
  cs.NS = 4;
  cs.NMTOT = 2;
  cs.TEMP = 1000;
  cs.PFLUID = 100;
  cs.LOGKSP(1) = 11;  // components carry no log K and must keep whatever they hold
  cs.LOGKSP(2) = 12;
  cs.KCOEF(3, 1) = -2.5;
  cs.KCOEF(3, 2) = 3000;
  cs.KCOEF(4, 1) = 1;
  cs.KCOEF(4, 2) = 1000;
  cs.KCOEF(4, 3) = 0.001;
  cs.KCOEF(4, 4) = 100000;
  cs.KCOEF(4, 5) = 2;
  cs.KCOEFM(1, 1) = 1;
  cs.KCOEFM(1, 2) = 1000;
  cs.KCOEFM(1, 3) = 0.001;
  cs.KCOEFM(1, 4) = 100000;
  cs.KCOEFM(1, 5) = 2;
  cs.KCOEFM(2, 1) = -2.5;
  cs.KCOEFM(2, 2) = 3000;
  cs.LOGK(3) = 99;  // beyond NMTOT: untouched

  RecomputeLogK(cs, io);
  EXPECT_EQ(cs.TK, 1000.0 + kKelvin);
  EXPECT_DOUBLE_EQ(cs.LOGKSP(3), -0.14363977977293985);
  EXPECT_DOUBLE_EQ(cs.LOGKSP(4), EvalLogK(1, 1000, 0.001, 100000, 2, cs.TK));
  EXPECT_DOUBLE_EQ(cs.LOGK(1), cs.LOGKSP(4));
  EXPECT_DOUBLE_EQ(cs.LOGK(2), cs.LOGKSP(3));
  EXPECT_EQ(cs.LOGKSP(1), 11);
  EXPECT_EQ(cs.LOGKSP(2), 12);
  EXPECT_EQ(cs.LOGK(3), 99);
  EXPECT_EQ(cs.LOGP, 2.0);

  cs.TEMP = 25;
  RecomputeLogK(cs, io);
  EXPECT_EQ(cs.TK, 298.1499938964844);
  EXPECT_DOUBLE_EQ(cs.LOGKSP(3), 7.562049510024741);
  EXPECT_DOUBLE_EQ(cs.LOGKSP(4), 10.72597877728921);
  EXPECT_DOUBLE_EQ(cs.LOGK(1), 10.72597877728921);
}

}  // namespace
}  // namespace quon
