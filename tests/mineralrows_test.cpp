// Mineral rows and the oxygen buffer: the Jacobian of the whole system
// against finite differences of the residuals, the structure of pure and
// solid-solution rows, the out-of-range messages and the buffer row.
#include "solver/MineralRows.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "io/Units.h"
#include "solver/ChemicalSystem.h"
#include "solver/Equilibrium.h"
#include "tests/SolverTestSystems.h"

namespace quon {
namespace {

constexpr double kInvLn10 = 0.43429448190325176;

class MineralRowsTest : public ::testing::Test, protected test::State {
 protected:
  // The hydrogen-water gas off equilibrium, a pure mineral and a
  // two-member solid solution (index 2, active solution 1, exponents 2 and
  // 1.5), all in the matrix.
  void SetUp() override {
    test::ResetState(cs, io);
    test::HydrogenWaterGas(cs, 1.0, 1.0, 0.3, 0.9);
    cs.GASTOT = 1.4;
    test::SetMineral(cs, 1, "PURE", 0.3, {{1, -1.0}, {2, 2.0}});
    test::SetMineral(cs, 2, "SSA", -0.2, {{2, 1.0}});
    test::SetMineral(cs, 3, "SSB", 0.1, {{1, 1.0}});
    cs.B(2) = 2.0;
    cs.B(3) = 1.5;
    cs.NMEM(2) = 2;
    cs.MEMBER(2, 1) = 2;
    cs.MEMBER(2, 2) = 3;
    for (int j = 2; j <= 3; ++j) {
      cs.SSIDX(j) = 2;
      cs.ACTSS(j) = 1;
    }
    test::AddToMatrix(cs, 1, 0.05);
    test::AddToMatrix(cs, 2, 0.02);
    test::AddToMatrix(cs, 3, 0.06);
    cs.N = cs.NCOMP + cs.NMIN + 1;
    cs.LOGCAP = std::log10(cs.PFLUID * cs.GREF);
  }

  // Sets the variables of the system and returns its residuals, with SSTOT
  // formed from the members' amounts.
  std::vector<double> Residuals(const std::vector<double>& v) {
    const int g = cs.NCOMP + 1;
    for (int i = 1; i <= cs.NCOMP; ++i) cs.MTRY(i) = v[i - 1];
    cs.GASTOT = v[g - 1];
    for (int p = 1; p <= cs.NMIN; ++p) cs.MINTRY(cs.MINLST(p)) = v[g + p - 1];
    cs.SSTOT(1) = cs.MINTRY(2) + cs.MINTRY(3);
    EvaluateSpecies(cs);
    AssembleSystem(cs);
    AddMineralRows(cs, io);
    std::vector<double> f;
    for (int i = 1; i <= cs.N; ++i) f.push_back(cs.F(i));
    return f;
  }
  std::vector<double> Variables() {
    std::vector<double> v;
    for (int i = 1; i <= cs.NCOMP; ++i) v.push_back(cs.MTRY(i));
    v.push_back(cs.GASTOT);
    for (int p = 1; p <= cs.NMIN; ++p) v.push_back(cs.MINTRY(cs.MINLST(p)));
    return v;
  }
};

// Every entry of A is the derivative of its residual: central differences
// of the residuals, with the derived species re-evaluated, must agree.
TEST_F(MineralRowsTest, JacobianIsTheDerivativeOfTheResiduals) {
  const std::vector<double> v0 = Variables();
  Residuals(v0);
  const int n = cs.N;
  auto a = cs.A;
  for (int j = 1; j <= n; ++j) {
    std::vector<double> up = v0, down = v0;
    const double h = 1e-6 * v0[j - 1];
    up[j - 1] += h;
    down[j - 1] -= h;
    const std::vector<double> fu = Residuals(up), fd = Residuals(down);
    for (int i = 1; i <= n; ++i) {
      const double numeric = (fu[i - 1] - fd[i - 1]) / (2 * h);
      EXPECT_NEAR(a(i, j), numeric, 1e-6 * (1 + std::fabs(numeric)))
          << "A(" << i << "," << j << ")";
    }
  }
}

TEST_F(MineralRowsTest, RowsOfPureAndSolidSolutionMinerals) {
  cs.SSTOT(1) = 0.08;
  EvaluateSpecies(cs);
  AssembleSystem(cs);
  AddMineralRows(cs, io);
  const int g = 3, pure = 4, ssa = 5, ssb = 6;
  // A pure mineral's amount does not enter its own mass action.
  EXPECT_EQ(cs.A(pure, pure), 0.0);
  EXPECT_EQ(cs.A(pure, ssa), 0.0);
  // Members: B / ln 10 (1 / SSTOT - 1 / MINTRY) in their own column and
  // B / (ln 10 SSTOT) in the other member's.
  EXPECT_EQ(cs.A(ssa, ssa), 2.0 * kInvLn10 * (1.0 / 0.08 - 1.0 / 0.02));
  EXPECT_EQ(cs.A(ssa, ssb), 2.0 * kInvLn10 / 0.08);
  EXPECT_EQ(cs.A(ssb, ssa), 1.5 * kInvLn10 / 0.08);
  EXPECT_EQ(cs.A(ssa, pure), 0.0);
  // The mass-balance columns hold the formula coefficients.
  EXPECT_EQ(cs.A(1, pure), -1.0);
  EXPECT_EQ(cs.A(2, pure), 2.0);
  EXPECT_EQ(cs.A(2, ssa), 1.0);
  EXPECT_EQ(cs.A(1, ssa), 0.0);
  EXPECT_EQ(cs.A(g, pure), 0.0);
  // The mass action: log Q - log a - log K, log a = B log10(x).
  const double f1 = std::log10(0.3 / 1.4), f2 = std::log10(0.9 / 1.4);
  EXPECT_NEAR(cs.F(pure), -f1 + 2 * f2 - 0.3, 1e-14);
  EXPECT_NEAR(cs.F(ssa), f2 - 2.0 * std::log10(0.02 / 0.08) + 0.2, 1e-14);
  EXPECT_NEAR(cs.F(ssb), f1 - 1.5 * std::log10(0.06 / 0.08) - 0.1, 1e-14);
  // The solids hold -0.05 + 0.06 of component 1 and 0.1 + 0.02 of 2.
  EXPECT_NEAR(cs.SOLMOL(1), 0.01, 1e-16);
  EXPECT_NEAR(cs.SOLMOL(2), 0.12, 1e-16);
  EXPECT_EQ(cs.N, 6);
  EXPECT_EQ(io.REPORT.text(), "");
}

TEST_F(MineralRowsTest, MemberOutsideTheMatrixHasNoColumn) {
  // SSB is a member of the index but not in the matrix.
  cs.NMIN = 2;
  cs.MINPOS(3) = 0;
  cs.MINLST(3) = 0;
  cs.N = 5;
  cs.SSTOT(1) = 0.02;
  EvaluateSpecies(cs);
  AssembleSystem(cs);
  AddMineralRows(cs, io);
  EXPECT_EQ(cs.A(5, 5), 2.0 * kInvLn10 * (1.0 / 0.02 - 1.0 / 0.02));
  EXPECT_EQ(cs.A(5, 4), 0.0);
}

TEST_F(MineralRowsTest, LogQAndLogAOutOfRangeAreReported) {
  // PURE becomes a formula of -400 component 1, so that its log Q is
  // -400 log10 f(H2) = 400; SSA is held at a trace amount with a large
  // exponent, so that its log activity is -400.
  cs.COEFM(1, 1) = -400.0;
  cs.ITOTM(1) = 1;
  cs.MTRY(1) = 0.14;  // f(H2) = 0.1
  cs.B(2) = 20.0;
  cs.MINTRY(2) = 1e-20;
  cs.SSTOT(1) = 1.0;
  EvaluateSpecies(cs);
  AssembleSystem(cs);
  AddMineralRows(cs, io);
  EXPECT_EQ(io.REPORT.text(),
            "\r\n LOG Q FOR PURE     IS 400.000\r\n"
            " LOG A FOR SSA     IS*******\r\n"
            " MINTRY= 0.10000D-19SOLTRY= 0.10000D+01\r\n");
}

class OxygenBufferTest : public ::testing::Test, protected test::State {
 protected:
  void SetUp() override {
    test::ResetState(cs, io);
    test::HydrogenWaterGas(cs, 1.0, 1.0, 0.3, 0.9);
    cs.GASTOT = 1.4;
    cs.FO2LOG = -20.0;
    cs.FO2 = 1e-20;
    test::SetMineral(cs, 1, "PURE", 0.3, {{1, -1.0}, {2, 2.0}});
    test::AddToMatrix(cs, 1, 0.05);
    cs.N = 4;
    cs.LOGCAP = std::log10(cs.PFLUID * cs.GREF);
  }
};

TEST_F(OxygenBufferTest, RowOneRelatesComponentsOneAndTwo) {
  EvaluateSpecies(cs);
  AssembleSystem(cs);
  AddMineralRows(cs, io);
  ApplyOxygenBuffer(cs, io);
  // The oxygen species sits at the imposed fugacity.
  EXPECT_NEAR(cs.MTRY(3), 1e-20 * 1.4, 1e-34);
  EXPECT_NEAR(cs.F(1), std::log10(0.9) - std::log10(0.3) - 0.5 * (-20.0 + test::kLogKO2), 1e-14);
  EXPECT_EQ(cs.A(1, 1), -kInvLn10 / 0.3);
  EXPECT_EQ(cs.A(1, 2), kInvLn10 / 0.9);
  EXPECT_EQ(cs.A(1, 3), 0.0);
  EXPECT_EQ(cs.A(1, 4), 0.0);  // the mineral's coefficient is removed too
  // Gas-total row, column 1: the component itself and the derived species
  // whose second formula entry is component 1 (O2, OH, H).
  const double expected =
      1.0 + (-2.0 * cs.MTRY(3) - 0.5 * cs.MTRY(4) + 0.5 * cs.MTRY(5)) / cs.MTRY(1);
  EXPECT_NEAR(cs.A(3, 1), expected, 1e-15);
  EXPECT_EQ(io.REPORT.text(), "");
}

TEST_F(OxygenBufferTest, TraceLineOnlyWithTheFullTrace) {
  for (int istep : {0, 1, 2}) {
    io.REPORT.Clear();
    cs.ISTEP = istep;
    ApplyOxygenBuffer(cs, io);
    EXPECT_EQ(io.REPORT.text(),
              istep == 1 ? std::string(42, ' ') + "SUBROUTINE OXY WAS USED\r\n" : "");
  }
}

TEST_F(OxygenBufferTest, TotalOfComponentOneIncludesSpeciesAndSolids) {
  EvaluateSpecies(cs);
  cs.SOLMOL(1) = -0.05;
  RecomputeBufferedTotal(cs);
  EXPECT_NEAR(cs.MTOT(1), 0.3 - 2.0 * cs.MTRY(3) - 0.5 * cs.MTRY(4) + 0.5 * cs.MTRY(5) - 0.05,
              1e-15);
}

}  // namespace
}  // namespace quon
