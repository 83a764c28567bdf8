// The Newton-Raphson equilibrium iteration: a gas solved and checked
// against its mass-action laws, its mass balances and a solution found
// another way; the pass count rules, damping, caps and update bounds; the
// traces; minerals and the oxygen buffer in the iteration; and the stops.
#include "solver/Equilibrium.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "driver/Run.h"
#include "io/Units.h"
#include "solver/ChemicalSystem.h"
#include "tests/RunFolder.h"
#include "tests/SolverTestSystems.h"

namespace quon {
namespace {

using test::Count;

// The first formula entry of component c in derived species j, 0 if none.
double Nu(const ChemicalSystem& cs, int c, int j) {
  for (int k = 2; k <= cs.ITOT(j); ++k)
    if (cs.ICOMP(j, k) == c) return cs.COEF(j, k);
  return 0.0;
}

// log10 of the fugacity of species i from its mole number.
double LogFugacity(const ChemicalSystem& cs, int i) {
  return std::log10(cs.GAMMA(i) * cs.MTRY(i) * cs.PFLUID / cs.GASTOT);
}

// The laws the solution must satisfy, checked from the mole numbers alone:
// the mass action of every derived species, the mass balance of every
// component (minerals included) to the run's tolerance, the gas total, and
// the mass action of every mineral in the matrix.
void ExpectSolvedState(ChemicalSystem& cs, double log_tolerance = 1e-9) {
  for (int j = cs.NCOMP + 1; j <= cs.NS; ++j) {
    if (cs.FO2 != 0.0 && j == cs.NCOMP + 1) continue;  // held at the imposed value
    double expected = -cs.LOGKSP(j);
    for (int k = 2; k <= cs.ITOT(j); ++k)
      expected += cs.COEF(j, k) * LogFugacity(cs, cs.ICOMP(j, k));
    EXPECT_NEAR(LogFugacity(cs, j), expected, log_tolerance)
        << "mass action of " << cs.NAME(j).view();
  }
  for (int c = 1; c <= cs.NCOMP; ++c) {
    double total = cs.MTRY(c);
    for (int j = cs.NCOMP + 1; j <= cs.NS; ++j) total += Nu(cs, c, j) * cs.MTRY(j);
    for (int p = 1; p <= cs.NMIN; ++p) {
      const int m = cs.MINLST(p);
      for (int e = 1; e <= cs.ITOTM(m); ++e)
        if (cs.ICOMPM(m, e) == c) total += cs.COEFM(m, e) * cs.MINTRY(m);
    }
    const double scale = std::max(std::fabs(cs.MTOT(c)), std::fabs(cs.MTRY(c)));
    EXPECT_LE(std::fabs(total - cs.MTOT(c)), 2 * cs.ERPC * (scale > 0 ? scale : 1.0))
        << "mass balance of " << cs.NAME(c).view();
  }
  double sum = 0.0;
  for (int i = 1; i <= cs.NS; ++i) sum += cs.MTRY(i);
  EXPECT_LE(std::fabs(sum - cs.GASTOT), 2 * cs.ERPC);
  for (int p = 1; p <= cs.NMIN; ++p) {
    const int m = cs.MINLST(p);
    double logq = 0.0;
    for (int e = 1; e <= cs.ITOTM(m); ++e)
      logq += cs.COEFM(m, e) * LogFugacity(cs, cs.ICOMPM(m, e));
    if (cs.ACTSS(m) != 0) logq -= cs.B(m) * std::log10(cs.MINTRY(m) / cs.SSTOT(cs.ACTSS(m)));
    EXPECT_NEAR(logq, cs.LOGK(m), log_tolerance) << "mass action of " << cs.MINNAM(m).view();
  }
}

class EquilibriumTest : public ::testing::Test, protected test::State {
 protected:
  void SetUp() override {
    test::ResetState(cs, io);
    test::HydrogenWaterGas(cs, 1.0, 1.0, 0.5, 0.5);
  }
};

// The hydrogen-water gas solved a second way. With r = f(H2O) / f(H2) and
// s = sqrt(f(H2)), the derived fugacities are f(O2) = r^2 / K1,
// f(OH) = r s / K2, f(H) = s / K3; the mole fractions sum to 1, a quadratic
// in s; and the ratio of the component totals fixes r, found by bisection.
struct Reference {
  double h2, h2o, gastot;
};

Reference SolveByBisection(double t1, double t2, double g1, double g2) {
  const double k1 = std::pow(10.0, test::kLogKO2), k2 = std::pow(10.0, test::kLogKOH),
               k3 = std::pow(10.0, test::kLogKH);
  struct Point {
    double f1, f2, x1, x2, totals1, totals2;
  };
  auto at = [&](double r) {
    const double a = 1.0 / g1 + r / g2, b = r / k2 + 1.0 / k3, c = r * r / k1 - 1.0;
    const double s = (-b + std::sqrt(b * b - 4 * a * c)) / (2 * a);
    Point p;
    p.f1 = s * s;
    p.f2 = r * p.f1;
    const double xo2 = r * r / k1, xoh = r * s / k2, xh = s / k3;
    p.x1 = p.f1 / g1;
    p.x2 = p.f2 / g2;
    p.totals1 = p.x1 - 2 * xo2 - 0.5 * xoh + 0.5 * xh;
    p.totals2 = p.x2 + 2 * xo2 + xoh;
    return p;
  };
  double lo = -12, hi = std::log10(std::sqrt(k1)) - 1e-15;  // log10 r
  for (int it = 0; it < 200; ++it) {
    const double mid = 0.5 * (lo + hi);
    const Point p = at(std::pow(10.0, mid));
    (t2 * p.totals1 - t1 * p.totals2 > 0 ? lo : hi) = mid;
  }
  const Point p = at(std::pow(10.0, 0.5 * (lo + hi)));
  const double gastot = t2 / p.totals2;
  return {p.x1 * gastot, p.x2 * gastot, gastot};
}

TEST_F(EquilibriumTest, GasSatisfiesItsLawsAndMatchesAnIndependentSolution) {
  cs.GAMMA(2) = 0.8;
  const int loops = SolveEquilibrium(cs, io);
  EXPECT_LT(loops, cs.NLOOP);
  EXPECT_GE(loops, 6);
  ExpectSolvedState(cs);
  const Reference ref = SolveByBisection(1.0, 1.0, 1.0, 0.8);
  EXPECT_NEAR(cs.MTRY(1), ref.h2, 1e-10 * ref.h2);
  EXPECT_NEAR(cs.MTRY(2), ref.h2o, 1e-10 * ref.h2o);
  EXPECT_NEAR(cs.GASTOT, ref.gastot, 1e-10 * ref.gastot);
  // The outputs the report relies on describe the same state.
  for (int i = 1; i <= cs.NS; ++i)
    EXPECT_NEAR(std::log10(cs.FUG(i)), LogFugacity(cs, i), 1e-12) << "FUG(" << i << ")";
  EXPECT_NEAR(cs.MTOT0(1), 1.0, 1e-11);
  EXPECT_NEAR(cs.MTOT0(2), 1.0, 1e-11);
  EXPECT_EQ(cs.GREF, cs.GASTOT);
  EXPECT_EQ(Count(io.CONSOLE.text(), "LOOP NO."), loops - 1);
  EXPECT_EQ(io.REPORT.text(), "");
}

TEST_F(EquilibriumTest, PassLimits) {
  SolveEquilibrium(cs, io);
  const ChemicalSystem solved = cs;
  struct Case {
    int nloop, loops;
  };
  // From the solution: never fewer than six passes; a limit of five or
  // less ends the calculation at pass NLOOP + 1 unconverged; a limit of six
  // converges at the sixth pass, which the driver still counts as the limit.
  for (const Case c : {Case{1, 1}, Case{4, 4}, Case{5, 5}, Case{6, 6}, Case{100, 6}}) {
    SCOPED_TRACE("NLOOP " + std::to_string(c.nloop));
    cs = solved;
    cs.NLOOP = c.nloop;
    io.CONSOLE.Clear();
    EXPECT_EQ(SolveEquilibrium(cs, io), c.loops);
    EXPECT_EQ(Count(io.CONSOLE.text(), "LOOP NO."), std::min(c.nloop, 5));
  }
  EXPECT_EQ(io.CONSOLE.text().substr(0, 44), "     LOOP NO.   1  GASTOT:   0.2157442D+01\r\n");
}

struct DampCase {
  const char* what;
  double rm;
  std::vector<double> residuals;  // undamped residual of equation 1, pass by pass
  std::vector<double> damped;     // F(1) after damping
  std::vector<double> weights;    // WDAMP(1) after damping
};

TEST(DampResidualsTest, ResidualsThatDoNotShrinkAreScaledDown) {
  test::State state;
  ChemicalSystem& cs = state.cs;
  io::RunFiles& io = state.io;
  const std::vector<DampCase> cases = {
      {"RM 0.5",
       0.5,
       {1, 1, -1, 1, 0.5, 0.5},
       {1, 0.5, -0.25, 0.125, 0.5, 0.25},
       {1, 0.5, 0.25, 0.125, 1, 0.5}},
      {"the weight stops at 1e-4, the factor does not",
       0.1,
       {1, 1, 1, 1, 1, 1, 1},
       {1, 0.1, 0.1 * 0.1, 0.1 * 0.1 * 0.1, 1e-3 * 0.1, 1e-4 * 0.1, 1e-4 * 0.1},
       {1, 0.1, 0.1 * 0.1, 0.1 * 0.1 * 0.1, 1e-4, 1e-4, 1e-4}},
  };
  for (const DampCase& c : cases) {
    SCOPED_TRACE(c.what);
    test::ResetState(cs, io);
    cs.N = 1;
    cs.RM = c.rm;
    for (size_t pass = 0; pass < c.residuals.size(); ++pass) {
      cs.F(1) = c.residuals[pass];
      DampResiduals(cs);
      EXPECT_DOUBLE_EQ(cs.F(1), c.damped[pass]) << "pass " << pass;
      EXPECT_DOUBLE_EQ(cs.WDAMP(1), c.weights[pass]) << "pass " << pass;
      EXPECT_EQ(cs.FPREV(1), c.residuals[pass]);
    }
  }
}

TEST(DampResidualsTest, OnlyAFactorBetweenZeroAndOneDamps) {
  test::State state;
  ChemicalSystem& cs = state.cs;
  io::RunFiles& io = state.io;
  for (double rm : {0.0, 1.0, 1.5, -0.5}) {
    SCOPED_TRACE(rm);
    test::ResetState(cs, io);
    cs.N = 1;
    cs.RM = rm;
    for (int pass = 0; pass < 3; ++pass) {
      cs.F(1) = 2.0;
      DampResiduals(cs);
      EXPECT_EQ(cs.F(1), 2.0);
      EXPECT_EQ(cs.WDAMP(1), 1.0);
      EXPECT_EQ(cs.FPREV(1), 1e65);
    }
  }
}

TEST_F(EquilibriumTest, DampingFactorOutsideZeroToOneLeavesTheIterationUndamped) {
  const ChemicalSystem start = cs;
  SolveEquilibrium(cs, io);
  const ChemicalSystem undamped = cs;
  for (double rm : {-0.5, 1.0, 2.0}) {
    cs = start;
    cs.RM = rm;
    SolveEquilibrium(cs, io);
    for (int i = 1; i <= cs.NS; ++i) EXPECT_EQ(cs.MTRY(i), undamped.MTRY(i)) << "RM " << rm;
    EXPECT_EQ(cs.FPREV(1), 1e65);
  }
  cs = start;
  cs.RM = 0.5;
  SolveEquilibrium(cs, io);
  ExpectSolvedState(cs);
  EXPECT_NE(cs.FPREV(1), 1e65);
}

struct SpeciesCase {
  const char* what;
  double logk;
  double moles, fugacity;
};

TEST_F(EquilibriumTest, DerivedSpeciesAreCappedAndFloored) {
  // Species X = H2 at PFLUID 2, GASTOT 4 and GREF 4, with MTRY(H2) = 1:
  // L = -log K, capped at log10(PFLUID GREF) = log10 8.
  const std::vector<SpeciesCase> cases = {
      {"within the bounds", 0.5, std::pow(10.0, -0.5), std::pow(10.0, -0.5 + std::log10(0.5))},
      {"above the cap", -5.0, std::pow(10.0, std::log10(8.0)), std::pow(10.0, std::log10(8.0))},
      {"at the floor", 300.0, 1e-300, 1e-300},
      {"below the floor", 400.0, 1e-300, 1e-300},
      {"just above the floor: the fugacity may go below it", 299.0, 1e-299,
       std::pow(10.0, -299.0 + std::log10(0.5))},
  };
  for (const SpeciesCase& c : cases) {
    SCOPED_TRACE(c.what);
    test::ResetState(cs, io);
    test::SetComponent(cs, 1, "H2", 1.0, 1.0);
    test::SetSpecies(cs, 2, "X", c.logk, {{1, 1.0}});
    cs.PFLUID = 2.0;
    cs.GASTOT = 4.0;
    cs.GREF = 4.0;
    cs.LOGCAP = std::log10(8.0);
    EvaluateSpecies(cs);
    FormSpeciesFugacities(cs);
    EXPECT_EQ(cs.MTRY(2), c.moles);
    EXPECT_EQ(cs.FUG(2), c.fugacity);
  }
}

struct UpdateCase {
  const char* what;
  double x, d;  // MTRY(1) and its correction
  double y;     // MTRY(1) after the update
  double gd;    // correction of GASTOT
  double gastot;
  bool warned;
};

TEST_F(EquilibriumTest, UpdateBounds) {
  // PFLUID 1 and GREF 2: a component may not exceed 2, GASTOT stays in
  // 0.2..20.
  const std::vector<UpdateCase> cases = {
      {"plain step", 1.0, 0.5, 1.5, 1.0, 3.0, false},
      {"a component above PFLUID GREF keeps its value", 1.0, 1.5, 1.0, 0.0, 2.0, false},
      {"a negative result halves the correction", 1.0, -3.0, 0.25, 0.0, 2.0, false},
      {"held at the floor", 1e-300, -1e-300, 1e-300, 0.0, 2.0, true},
      {"GASTOT at most 10 GREF", 1.0, 0.0, 1.0, 30.0, 20.0, false},
      {"GASTOT at least 0.1 GREF", 1.0, 0.0, 1.0, -1.95, 0.1 * 2.0, false},
  };
  for (const UpdateCase& c : cases) {
    SCOPED_TRACE(c.what);
    test::ResetState(cs, io);
    test::SetComponent(cs, 1, "H2", 1.0, c.x);
    cs.PFLUID = 1.0;
    cs.GREF = 2.0;
    cs.GASTOT = 2.0;
    cs.DELTA(1) = c.d;
    cs.DELTA(2) = c.gd;
    UpdateComponentsAndGas(cs, io);
    EXPECT_EQ(cs.MTRY(1), c.y);
    EXPECT_EQ(cs.GASTOT, c.gastot);
    EXPECT_EQ(cs.LOGCAP, std::log10(2.0));
    EXPECT_EQ(io.CONSOLE.text(),
              c.warned ? "     ** WARNING !  MOLALITY OF H2       LESS THAN  0.100-299\r\n" : "");
  }
}

TEST_F(EquilibriumTest, FullTrace) {
  cs.ISTEP = 1;
  cs.ITREF = 2;
  const int loops = SolveEquilibrium(cs, io);
  const std::string& report = io.REPORT.text();
  EXPECT_EQ(Count(report, "  NO. OF LOOPS = "), loops - 1);
  // One component row per pass, and the species row of the report.
  EXPECT_EQ(Count(report, "   1 H2       0."), loops - 1 + 1);
  // The matrix before the first solve and with the intermediate report.
  EXPECT_EQ(Count(report, "MATRIX OF A(I,I), F(I)  I= 3"), 2);
  EXPECT_EQ(Count(report, "  NUMBER OF LOOPS USED =    2"), 1);
  EXPECT_EQ(Count(report, "NUMBER OF ITERATIVE REFINEMENTS :"), 1);
  EXPECT_NE(report.find("RESIDUAL VECTOR (IER = 1)"), std::string::npos);
  // Order within the second pass: trace rows, report, matrix, refinements.
  const size_t rows = report.find("  NO. OF LOOPS =   1");
  const size_t page = report.find("  NUMBER OF LOOPS USED =    2");
  const size_t matrix = report.find("MATRIX OF A(I,I)", page);
  const size_t refinements = report.find("NUMBER OF ITERATIVE REFINEMENTS");
  EXPECT_LT(rows, page);
  EXPECT_LT(page, matrix);
  EXPECT_LT(matrix, refinements);
}

TEST_F(EquilibriumTest, ShortTrace) {
  cs.ISTEP = 2;
  cs.ITREF = 2;
  const int loops = SolveEquilibrium(cs, io);
  const std::string& report = io.REPORT.text();
  EXPECT_EQ(Count(report, "NO. OF LOOPS"), 0);
  EXPECT_EQ(Count(report, "   2 H2O      0."), loops - 1 + 1);  // per pass, and the report
  EXPECT_EQ(Count(report, "MATRIX OF A(I,I)"), 1);
  EXPECT_EQ(Count(report, "  NUMBER OF LOOPS USED =    2"), 1);
  EXPECT_EQ(Count(report, "REFINEMENT"), 0);
  EXPECT_EQ(Count(report, "RESIDUAL VECTOR"), 0);
}

TEST_F(EquilibriumTest, ImposedOxygenFugacity) {
  cs.FO2LOG = -1.0;
  cs.FO2 = 0.1;
  cs.MTOT(1) = 0.0;  // an output of the calculation
  const int loops = SolveEquilibrium(cs, io);
  EXPECT_LT(loops, cs.NLOOP);
  ExpectSolvedState(cs);
  EXPECT_NEAR(LogFugacity(cs, 3), -1.0, 1e-12);
  EXPECT_NEAR(std::log10(cs.FUG(3)), -1.0, 1e-12);
  // The buffer relation: log f(O2) = 2 log f(H2O) - 2 log f(H2) - log K.
  EXPECT_NEAR(2 * LogFugacity(cs, 2) - 2 * LogFugacity(cs, 1) - test::kLogKO2, -1.0, 1e-10);
  EXPECT_EQ(cs.FUG(1), cs.GAMMA(1) * cs.MTRY(1) * cs.PFLUID / cs.GASTOT);
}

// Minerals enter the matrix of a solved gas with small amounts, as the
// saturation test admits them; argon dilutes the gas so that the solids
// can lower the fugacities of hydrogen and water.
class MineralEquilibriumTest : public ::testing::Test, protected test::State {
 protected:
  void SetUp() override {
    test::ResetState(cs, io);
    test::HydrogenWaterGas(cs, 1.0, 1.0, 0.5, 0.5, 2.0);
    SolveEquilibrium(cs, io);
    io.CONSOLE.Clear();
  }
};

TEST_F(MineralEquilibriumTest, PureMineral) {
  // H2 + H2O as one solid; the gas alone has log f(H2) f(H2O) = -1.34.
  test::SetMineral(cs, 1, "HYDRATE", -1.4, {{1, 1.0}, {2, 1.0}});
  test::AddToMatrix(cs, 1, 1e-3);
  const int loops = SolveEquilibrium(cs, io);
  EXPECT_LT(loops, cs.NLOOP);
  EXPECT_EQ(cs.NMIN, 1);
  EXPECT_GT(cs.MINTRY(1), 0.1);
  ExpectSolvedState(cs);
  EXPECT_EQ(cs.SOLMOL(1), cs.MINTRY(1));
  EXPECT_EQ(cs.SOLMOL(2), cs.MINTRY(1));
}

TEST_F(MineralEquilibriumTest, TwoMemberSolidSolution) {
  test::SetMineral(cs, 1, "SSA", -0.5, {{2, 1.0}});
  test::SetMineral(cs, 2, "SSB", -0.3, {{1, 1.0}});
  cs.NMEM(1) = 2;
  cs.MEMBER(1, 1) = 1;
  cs.MEMBER(1, 2) = 2;
  for (int j = 1; j <= 2; ++j) {
    cs.SSIDX(j) = 1;
    cs.ACTSS(j) = 1;
    test::AddToMatrix(cs, j, 1e-3);
  }
  cs.SSTOT(1) = 2e-3;
  cs.LIMSOL = 1;
  const int loops = SolveEquilibrium(cs, io);
  EXPECT_LT(loops, cs.NLOOP);
  EXPECT_EQ(cs.NMIN, 2);
  EXPECT_GT(cs.MINTRY(1), 0.1);
  EXPECT_GT(cs.MINTRY(2), 0.1);
  // SSTOT is the total the last update formed from the members' amounts.
  EXPECT_EQ(cs.SSTOT(1), cs.MINTRY(1) + cs.MINTRY(2));
  ExpectSolvedState(cs);
}

// An ice-like solid that would need f(H2O) = 0.9 goes negative; with a
// negative SOLMIN it leaves the matrix at the fifth step, and the solids
// must then hold nothing.
TEST_F(EquilibriumTest, LastMineralLeavingEmptiesTheSolids) {
  test::SetMineral(cs, 1, "ICE", std::log10(0.9), {{2, 1.0}});
  test::AddToMatrix(cs, 1, 0.1);
  cs.SOLMIN = -1e-8;
  const int loops = SolveEquilibrium(cs, io);
  EXPECT_LT(loops, cs.NLOOP);
  EXPECT_EQ(cs.NMIN, 0);
  EXPECT_EQ(cs.N, 3);
  EXPECT_EQ(cs.SOLMOL(1), 0.0);
  EXPECT_EQ(cs.SOLMOL(2), 0.0);
  EXPECT_EQ(Count(io.REPORT.text(), "     ICE      MINTRY= -0."), 1);
  ExpectSolvedState(cs);
}

TEST_F(EquilibriumTest, StaleSolidsAreClearedWhenTheMatrixIsEmpty) {
  cs.SOLMOL(1) = 0.5;
  cs.SOLMOL(2) = 0.25;
  SolveEquilibrium(cs, io);
  EXPECT_EQ(cs.SOLMOL(1), 0.0);
  EXPECT_EQ(cs.SOLMOL(2), 0.0);
}

// A run input whose components all have zero totals gives GASTOT = 0; a
// negative GASTOT is a typing error. Either makes the first Newton step a
// non-number, which must stop the run instead of spreading.
TEST_F(EquilibriumTest, NewtonStepNotFiniteStopsTheRun) {
  for (double gastot : {0.0, -1.0}) {
    SCOPED_TRACE(gastot);
    SetUp();
    cs.MTOT(1) = cs.MTOT(2) = gastot / 2;
    cs.GASTOT = cs.GREF = gastot;
    try {
      SolveEquilibrium(cs, io);
      ADD_FAILURE() << "the run must stop";
    } catch (const io::RunStop& stop) {
      EXPECT_EQ(stop.status, io::kExitComputation);
    }
    const std::string message =
        "\r\n     ******** WARNING ********\r\n"
        "  NEWTON STEP NOT FINITE AT LOOP NO.   1\r\n"
        "     EXECUTION ABORTED.\r\n\r\n\r\n";
    EXPECT_EQ(io.REPORT.text(), message);
    EXPECT_EQ(io.CONSOLE.text(), message);
  }
}

// Absurd trial moles either converge, end at the pass limit (which the
// driver reports as non-convergence) or stop with a message; they never
// leave a non-number in the state as if it were a result.
TEST_F(EquilibriumTest, AbsurdTrialMolesNeverLeaveNonNumbers) {
  for (double trial : {1e-300, 1e300}) {
    for (int c : {1, 2}) {
      SCOPED_TRACE("MTRY(" + std::to_string(c) + ") = " + std::to_string(trial));
      SetUp();
      cs.MTRY(c) = trial;
      int loops = 0;
      try {
        loops = SolveEquilibrium(cs, io);
      } catch (const io::RunStop& stop) {
        EXPECT_EQ(stop.status, io::kExitComputation);
        EXPECT_NE(io.REPORT.text().find("WARNING"), std::string::npos);
        continue;
      }
      for (int i = 1; i <= cs.NS; ++i) {
        EXPECT_TRUE(std::isfinite(cs.MTRY(i))) << i;
        EXPECT_TRUE(std::isfinite(cs.FUG(i))) << i;
      }
      EXPECT_TRUE(std::isfinite(cs.GASTOT));
      if (loops < cs.NLOOP) ExpectSolvedState(cs);
    }
  }
}

// Whole runs of the single-equilibrium examples on the real database: the
// solved state satisfies the same laws. Each example is also run from a
// poor start, the trial moles of every component set to its total.
struct RunCase {
  const char* example;
  bool poor_start;
};

void PrintTo(const RunCase& c, std::ostream* os) {
  *os << c.example << (c.poor_start ? " from a poor start" : "");
}

class EquilibriumRunTest : public ::testing::TestWithParam<RunCase>, protected test::State {};

TEST_P(EquilibriumRunTest, SolvedStateSatisfiesItsLaws) {
  const RunCase c = GetParam();
  test::RunFolder folder(c.example);
  if (c.poor_start) {
    // Component records: columns 19-34 hold the total, 35-50 the trial moles.
    std::string input = test::ReadText(folder.path() / "quonrun.dat"), out;
    size_t at = 0;
    for (std::string line; at < input.size();) {
      const size_t end = input.find('\n', at);
      line = input.substr(at, end - at);
      at = end + 1;
      if (line.size() >= 50 && line.substr(0, 5) != " saq>" &&
          line.find("D+") != std::string::npos && line[4] != ' ')
        line.replace(34, 16, line.substr(18, 16));
      out += line + "\n";
    }
    test::WriteText(folder.path() / "quonrun.dat", out);
  }
  // The console goes to a file of the folder; the run closes it.
  FILE* console = std::fopen((folder.path() / "console.txt").c_str(), "wb");
  ASSERT_NE(console, nullptr);
  EXPECT_EQ(RunProgram(run, folder.path().string(), console), io::kExitOk);
  EXPECT_EQ(cs.NCOMP, 18);
  EXPECT_GT(cs.NS, 100);
  EXPECT_EQ(cs.NMIN, 0);
  // A poor start takes more than the six passes of a start at the solution.
  const std::string report = test::ReadText(folder.path() / "quonout.dat");
  const size_t at = report.find("NUMBER OF LOOPS USED =");
  ASSERT_NE(at, std::string::npos);
  const int loops = std::stoi(report.substr(at + 22, 5));
  if (c.poor_start) {
    EXPECT_GT(loops, 6);
  } else {
    EXPECT_EQ(loops, 6);
  }
  ExpectSolvedState(cs);
  if (cs.FO2 != 0.0) {
    EXPECT_NEAR(std::log10(cs.FUG(cs.NCOMP + 1)), cs.FO2LOG, 1e-12);
  } else {
    // The gas alone at 1000 C has log fO2 = -10.776.
    EXPECT_NEAR(std::log10(cs.FUG(cs.NCOMP + 1)), -10.776, 5e-4);
  }
}

INSTANTIATE_TEST_SUITE_P(Examples, EquilibriumRunTest,
                         ::testing::Values(RunCase{"single", false}, RunCase{"single", true},
                                           RunCase{"buffered", false}, RunCase{"buffered", true}),
                         [](const ::testing::TestParamInfo<RunCase>& p) {
                           return std::string(p.param.example) +
                                  (p.param.poor_start ? "_poor_start" : "");
                         });

}  // namespace
}  // namespace quon
