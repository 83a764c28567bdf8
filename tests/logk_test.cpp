// log K as a function of temperature: the kelvin offset, the five-term
// form, and the re-evaluation of every species and mineral of the run.
#include "thermo/LogK.h"

#include <gtest/gtest.h>

#include <cmath>

#include "solver/ChemicalSystem.h"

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
  CS = ChemicalSystem{};
  Initialise();
  CS.NCOMP = 2;
  CS.NS = 4;
  CS.NMTOT = 2;
  CS.TEMP = 1000;
  CS.PFLUID = 100;
  CS.LOGKSP(1) = 11;  // components carry no log K and must keep whatever they hold
  CS.LOGKSP(2) = 12;
  CS.KCOEF(3, 1) = -2.5;
  CS.KCOEF(3, 2) = 3000;
  CS.KCOEF(4, 1) = 1;
  CS.KCOEF(4, 2) = 1000;
  CS.KCOEF(4, 3) = 0.001;
  CS.KCOEF(4, 4) = 100000;
  CS.KCOEF(4, 5) = 2;
  CS.KCOEFM(1, 1) = 1;
  CS.KCOEFM(1, 2) = 1000;
  CS.KCOEFM(1, 3) = 0.001;
  CS.KCOEFM(1, 4) = 100000;
  CS.KCOEFM(1, 5) = 2;
  CS.KCOEFM(2, 1) = -2.5;
  CS.KCOEFM(2, 2) = 3000;
  CS.LOGK(3) = 99;  // beyond NMTOT: untouched

  RecomputeLogK();
  EXPECT_EQ(CS.TK, 1000.0 + kKelvin);
  EXPECT_DOUBLE_EQ(CS.LOGKSP(3), -0.14363977977293985);
  EXPECT_DOUBLE_EQ(CS.LOGKSP(4), EvalLogK(1, 1000, 0.001, 100000, 2, CS.TK));
  EXPECT_DOUBLE_EQ(CS.LOGK(1), CS.LOGKSP(4));
  EXPECT_DOUBLE_EQ(CS.LOGK(2), CS.LOGKSP(3));
  EXPECT_EQ(CS.LOGKSP(1), 11);
  EXPECT_EQ(CS.LOGKSP(2), 12);
  EXPECT_EQ(CS.LOGK(3), 99);
  EXPECT_EQ(CS.LOGP, 2.0);

  CS.TEMP = 25;
  RecomputeLogK();
  EXPECT_EQ(CS.TK, 298.1499938964844);
  EXPECT_DOUBLE_EQ(CS.LOGKSP(3), 7.562049510024741);
  EXPECT_DOUBLE_EQ(CS.LOGKSP(4), 10.72597877728921);
  EXPECT_DOUBLE_EQ(CS.LOGK(1), 10.72597877728921);
}

}  // namespace
}  // namespace quon
