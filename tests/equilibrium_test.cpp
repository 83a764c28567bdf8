// The Newton-Raphson equilibrium iteration: a gas solved and checked
// against its mass-action laws, its mass balances and a solution found
// another way; the pass count rules, damping, caps and update bounds; the
// traces; minerals and the oxygen buffer in the iteration; and the stops.
#include "solver/Equilibrium.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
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
double Nu(int c, int j) {
  for (int k = 2; k <= CS.ITOT(j); ++k)
    if (CS.ICOMP(j, k) == c) return CS.COEF(j, k);
  return 0.0;
}

// log10 of the fugacity of species i from its mole number.
double LogFugacity(int i) {
  return std::log10(CS.GAMMA(i) * CS.MTRY(i) * CS.PFLUID / CS.GASTOT);
}

// The laws the solution must satisfy, checked from the mole numbers alone:
// the mass action of every derived species, the mass balance of every
// component (minerals included) to the run's tolerance, the gas total, and
// the mass action of every mineral in the matrix.
void ExpectSolvedState(double log_tolerance = 1e-9) {
  for (int j = CS.NCOMP + 1; j <= CS.NS; ++j) {
    if (CS.FO2 != 0.0 && j == CS.NCOMP + 1) continue;  // held at the imposed value
    double expected = -CS.LOGKSP(j);
    for (int k = 2; k <= CS.ITOT(j); ++k) expected += CS.COEF(j, k) * LogFugacity(CS.ICOMP(j, k));
    EXPECT_NEAR(LogFugacity(j), expected, log_tolerance) << "mass action of " << CS.NAME(j).view();
  }
  for (int c = 1; c <= CS.NCOMP; ++c) {
    double total = CS.MTRY(c);
    for (int j = CS.NCOMP + 1; j <= CS.NS; ++j) total += Nu(c, j) * CS.MTRY(j);
    for (int p = 1; p <= CS.NMIN; ++p) {
      const int m = CS.MINLST(p);
      for (int e = 1; e <= CS.ITOTM(m); ++e)
        if (CS.ICOMPM(m, e) == c) total += CS.COEFM(m, e) * CS.MINTRY(m);
    }
    const double scale = std::max(std::fabs(CS.MTOT(c)), std::fabs(CS.MTRY(c)));
    EXPECT_LE(std::fabs(total - CS.MTOT(c)), 2 * CS.ERPC * (scale > 0 ? scale : 1.0))
        << "mass balance of " << CS.NAME(c).view();
  }
  double sum = 0.0;
  for (int i = 1; i <= CS.NS; ++i) sum += CS.MTRY(i);
  EXPECT_LE(std::fabs(sum - CS.GASTOT), 2 * CS.ERPC);
  for (int p = 1; p <= CS.NMIN; ++p) {
    const int m = CS.MINLST(p);
    double logq = 0.0;
    for (int e = 1; e <= CS.ITOTM(m); ++e) logq += CS.COEFM(m, e) * LogFugacity(CS.ICOMPM(m, e));
    if (CS.ACTSS(m) != 0) logq -= CS.B(m) * std::log10(CS.MINTRY(m) / CS.SSTOT(CS.ACTSS(m)));
    EXPECT_NEAR(logq, CS.LOGK(m), log_tolerance) << "mass action of " << CS.MINNAM(m).view();
  }
}

class EquilibriumTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::ResetState();
    test::HydrogenWaterGas(1.0, 1.0, 0.5, 0.5);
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
  CS.GAMMA(2) = 0.8;
  const int loops = SolveEquilibrium();
  EXPECT_LT(loops, CS.NLOOP);
  EXPECT_GE(loops, 6);
  ExpectSolvedState();
  const Reference ref = SolveByBisection(1.0, 1.0, 1.0, 0.8);
  EXPECT_NEAR(CS.MTRY(1), ref.h2, 1e-10 * ref.h2);
  EXPECT_NEAR(CS.MTRY(2), ref.h2o, 1e-10 * ref.h2o);
  EXPECT_NEAR(CS.GASTOT, ref.gastot, 1e-10 * ref.gastot);
  // The outputs the report relies on describe the same state.
  for (int i = 1; i <= CS.NS; ++i)
    EXPECT_NEAR(std::log10(CS.FUG(i)), LogFugacity(i), 1e-12) << "FUG(" << i << ")";
  EXPECT_NEAR(CS.MTOT0(1), 1.0, 1e-11);
  EXPECT_NEAR(CS.MTOT0(2), 1.0, 1e-11);
  EXPECT_EQ(CS.GREF, CS.GASTOT);
  EXPECT_EQ(Count(io::IO.CONSOLE.text(), "LOOP NO."), loops - 1);
  EXPECT_EQ(io::IO.REPORT.text(), "");
}

TEST_F(EquilibriumTest, PassLimits) {
  SolveEquilibrium();
  const ChemicalSystem solved = CS;
  struct Case {
    int nloop, loops;
  };
  // From the solution: never fewer than six passes; a limit of five or
  // less ends the calculation at pass NLOOP + 1 unconverged; a limit of six
  // converges at the sixth pass, which the driver still counts as the limit.
  for (const Case c : {Case{1, 1}, Case{4, 4}, Case{5, 5}, Case{6, 6}, Case{100, 6}}) {
    SCOPED_TRACE("NLOOP " + std::to_string(c.nloop));
    CS = solved;
    CS.NLOOP = c.nloop;
    io::IO.CONSOLE.Clear();
    EXPECT_EQ(SolveEquilibrium(), c.loops);
    EXPECT_EQ(Count(io::IO.CONSOLE.text(), "LOOP NO."), std::min(c.nloop, 5));
  }
  EXPECT_EQ(io::IO.CONSOLE.text().substr(0, 44), "     LOOP NO.   1  GASTOT:   0.2157442D+01\r\n");
}

struct DampCase {
  const char* what;
  double rm;
  std::vector<double> residuals;  // undamped residual of equation 1, pass by pass
  std::vector<double> damped;     // F(1) after damping
  std::vector<double> weights;    // WDAMP(1) after damping
};

TEST(DampResidualsTest, ResidualsThatDoNotShrinkAreScaledDown) {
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
    test::ResetState();
    CS.N = 1;
    CS.RM = c.rm;
    for (size_t pass = 0; pass < c.residuals.size(); ++pass) {
      CS.F(1) = c.residuals[pass];
      DampResiduals();
      EXPECT_DOUBLE_EQ(CS.F(1), c.damped[pass]) << "pass " << pass;
      EXPECT_DOUBLE_EQ(CS.WDAMP(1), c.weights[pass]) << "pass " << pass;
      EXPECT_EQ(CS.FPREV(1), c.residuals[pass]);
    }
  }
}

TEST(DampResidualsTest, OnlyAFactorBetweenZeroAndOneDamps) {
  for (double rm : {0.0, 1.0, 1.5, -0.5}) {
    SCOPED_TRACE(rm);
    test::ResetState();
    CS.N = 1;
    CS.RM = rm;
    for (int pass = 0; pass < 3; ++pass) {
      CS.F(1) = 2.0;
      DampResiduals();
      EXPECT_EQ(CS.F(1), 2.0);
      EXPECT_EQ(CS.WDAMP(1), 1.0);
      EXPECT_EQ(CS.FPREV(1), 1e65);
    }
  }
}

TEST_F(EquilibriumTest, DampingFactorOutsideZeroToOneLeavesTheIterationUndamped) {
  const ChemicalSystem start = CS;
  SolveEquilibrium();
  const ChemicalSystem undamped = CS;
  for (double rm : {-0.5, 1.0, 2.0}) {
    CS = start;
    CS.RM = rm;
    SolveEquilibrium();
    for (int i = 1; i <= CS.NS; ++i) EXPECT_EQ(CS.MTRY(i), undamped.MTRY(i)) << "RM " << rm;
    EXPECT_EQ(CS.FPREV(1), 1e65);
  }
  CS = start;
  CS.RM = 0.5;
  SolveEquilibrium();
  ExpectSolvedState();
  EXPECT_NE(CS.FPREV(1), 1e65);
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
    test::ResetState();
    test::SetComponent(1, "H2", 1.0, 1.0);
    test::SetSpecies(2, "X", c.logk, {{1, 1.0}});
    CS.PFLUID = 2.0;
    CS.GASTOT = 4.0;
    CS.GREF = 4.0;
    CS.LOGCAP = std::log10(8.0);
    EvaluateSpecies();
    FormSpeciesFugacities();
    EXPECT_EQ(CS.MTRY(2), c.moles);
    EXPECT_EQ(CS.FUG(2), c.fugacity);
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
    test::ResetState();
    test::SetComponent(1, "H2", 1.0, c.x);
    CS.PFLUID = 1.0;
    CS.GREF = 2.0;
    CS.GASTOT = 2.0;
    CS.DELTA(1) = c.d;
    CS.DELTA(2) = c.gd;
    UpdateComponentsAndGas();
    EXPECT_EQ(CS.MTRY(1), c.y);
    EXPECT_EQ(CS.GASTOT, c.gastot);
    EXPECT_EQ(CS.LOGCAP, std::log10(2.0));
    EXPECT_EQ(io::IO.CONSOLE.text(),
              c.warned ? "     ** WARNING !  MOLALITY OF H2       LESS THAN  0.100-299\r\n" : "");
  }
}

TEST_F(EquilibriumTest, FullTrace) {
  CS.ISTEP = 1;
  CS.ITREF = 2;
  const int loops = SolveEquilibrium();
  const std::string& report = io::IO.REPORT.text();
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
  CS.ISTEP = 2;
  CS.ITREF = 2;
  const int loops = SolveEquilibrium();
  const std::string& report = io::IO.REPORT.text();
  EXPECT_EQ(Count(report, "NO. OF LOOPS"), 0);
  EXPECT_EQ(Count(report, "   2 H2O      0."), loops - 1 + 1);  // per pass, and the report
  EXPECT_EQ(Count(report, "MATRIX OF A(I,I)"), 1);
  EXPECT_EQ(Count(report, "  NUMBER OF LOOPS USED =    2"), 1);
  EXPECT_EQ(Count(report, "REFINEMENT"), 0);
  EXPECT_EQ(Count(report, "RESIDUAL VECTOR"), 0);
}

TEST_F(EquilibriumTest, ImposedOxygenFugacity) {
  CS.FO2LOG = -1.0;
  CS.FO2 = 0.1;
  CS.MTOT(1) = 0.0;  // an output of the calculation
  const int loops = SolveEquilibrium();
  EXPECT_LT(loops, CS.NLOOP);
  ExpectSolvedState();
  EXPECT_NEAR(LogFugacity(3), -1.0, 1e-12);
  EXPECT_NEAR(std::log10(CS.FUG(3)), -1.0, 1e-12);
  // The buffer relation: log f(O2) = 2 log f(H2O) - 2 log f(H2) - log K.
  EXPECT_NEAR(2 * LogFugacity(2) - 2 * LogFugacity(1) - test::kLogKO2, -1.0, 1e-10);
  EXPECT_EQ(CS.FUG(1), CS.GAMMA(1) * CS.MTRY(1) * CS.PFLUID / CS.GASTOT);
}

// Minerals enter the matrix of a solved gas with small amounts, as the
// saturation test admits them; argon dilutes the gas so that the solids
// can lower the fugacities of hydrogen and water.
class MineralEquilibriumTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::ResetState();
    test::HydrogenWaterGas(1.0, 1.0, 0.5, 0.5, 2.0);
    SolveEquilibrium();
    io::IO.CONSOLE.Clear();
  }
};

TEST_F(MineralEquilibriumTest, PureMineral) {
  // H2 + H2O as one solid; the gas alone has log f(H2) f(H2O) = -1.34.
  test::SetMineral(1, "HYDRATE", -1.4, {{1, 1.0}, {2, 1.0}});
  test::AddToMatrix(1, 1e-3);
  const int loops = SolveEquilibrium();
  EXPECT_LT(loops, CS.NLOOP);
  EXPECT_EQ(CS.NMIN, 1);
  EXPECT_GT(CS.MINTRY(1), 0.1);
  ExpectSolvedState();
  EXPECT_EQ(CS.SOLMOL(1), CS.MINTRY(1));
  EXPECT_EQ(CS.SOLMOL(2), CS.MINTRY(1));
}

TEST_F(MineralEquilibriumTest, TwoMemberSolidSolution) {
  test::SetMineral(1, "SSA", -0.5, {{2, 1.0}});
  test::SetMineral(2, "SSB", -0.3, {{1, 1.0}});
  CS.NMEM(1) = 2;
  CS.MEMBER(1, 1) = 1;
  CS.MEMBER(1, 2) = 2;
  for (int j = 1; j <= 2; ++j) {
    CS.SSIDX(j) = 1;
    CS.ACTSS(j) = 1;
    test::AddToMatrix(j, 1e-3);
  }
  CS.SSTOT(1) = 2e-3;
  CS.LIMSOL = 1;
  const int loops = SolveEquilibrium();
  EXPECT_LT(loops, CS.NLOOP);
  EXPECT_EQ(CS.NMIN, 2);
  EXPECT_GT(CS.MINTRY(1), 0.1);
  EXPECT_GT(CS.MINTRY(2), 0.1);
  // SSTOT is the total the last update formed from the members' amounts.
  EXPECT_EQ(CS.SSTOT(1), CS.MINTRY(1) + CS.MINTRY(2));
  ExpectSolvedState();
}

// An ice-like solid that would need f(H2O) = 0.9 goes negative; with a
// negative SOLMIN it leaves the matrix at the fifth step, and the solids
// must then hold nothing.
TEST_F(EquilibriumTest, LastMineralLeavingEmptiesTheSolids) {
  test::SetMineral(1, "ICE", std::log10(0.9), {{2, 1.0}});
  test::AddToMatrix(1, 0.1);
  CS.SOLMIN = -1e-8;
  const int loops = SolveEquilibrium();
  EXPECT_LT(loops, CS.NLOOP);
  EXPECT_EQ(CS.NMIN, 0);
  EXPECT_EQ(CS.N, 3);
  EXPECT_EQ(CS.SOLMOL(1), 0.0);
  EXPECT_EQ(CS.SOLMOL(2), 0.0);
  EXPECT_EQ(Count(io::IO.REPORT.text(), "     ICE      MINTRY= -0."), 1);
  ExpectSolvedState();
}

TEST_F(EquilibriumTest, StaleSolidsAreClearedWhenTheMatrixIsEmpty) {
  CS.SOLMOL(1) = 0.5;
  CS.SOLMOL(2) = 0.25;
  SolveEquilibrium();
  EXPECT_EQ(CS.SOLMOL(1), 0.0);
  EXPECT_EQ(CS.SOLMOL(2), 0.0);
}

// A run input whose components all have zero totals gives GASTOT = 0; a
// negative GASTOT is a typing error. Either makes the first Newton step a
// non-number, which must stop the run instead of spreading.
TEST_F(EquilibriumTest, NewtonStepNotFiniteStopsTheRun) {
  for (double gastot : {0.0, -1.0}) {
    SCOPED_TRACE(gastot);
    SetUp();
    CS.MTOT(1) = CS.MTOT(2) = gastot / 2;
    CS.GASTOT = CS.GREF = gastot;
    try {
      SolveEquilibrium();
      ADD_FAILURE() << "the run must stop";
    } catch (const io::RunStop& stop) {
      EXPECT_EQ(stop.status, io::kExitComputation);
    }
    const std::string message =
        "\r\n     ******** WARNING ********\r\n"
        "  NEWTON STEP NOT FINITE AT LOOP NO.   1\r\n"
        "     EXECUTION ABORTED.\r\n\r\n\r\n";
    EXPECT_EQ(io::IO.REPORT.text(), message);
    EXPECT_EQ(io::IO.CONSOLE.text(), message);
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
      CS.MTRY(c) = trial;
      int loops = 0;
      try {
        loops = SolveEquilibrium();
      } catch (const io::RunStop& stop) {
        EXPECT_EQ(stop.status, io::kExitComputation);
        EXPECT_NE(io::IO.REPORT.text().find("WARNING"), std::string::npos);
        continue;
      }
      for (int i = 1; i <= CS.NS; ++i) {
        EXPECT_TRUE(std::isfinite(CS.MTRY(i))) << i;
        EXPECT_TRUE(std::isfinite(CS.FUG(i))) << i;
      }
      EXPECT_TRUE(std::isfinite(CS.GASTOT));
      if (loops < CS.NLOOP) ExpectSolvedState();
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

class EquilibriumRunTest : public ::testing::TestWithParam<RunCase> {};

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
  EXPECT_EQ(RunProgram(folder.path().string(), console), io::kExitOk);
  EXPECT_EQ(CS.NCOMP, 18);
  EXPECT_GT(CS.NS, 100);
  EXPECT_EQ(CS.NMIN, 0);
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
  ExpectSolvedState();
  if (CS.FO2 != 0.0) {
    EXPECT_NEAR(std::log10(CS.FUG(CS.NCOMP + 1)), CS.FO2LOG, 1e-12);
  } else {
    // The gas alone at 1000 C has log fO2 = -10.776.
    EXPECT_NEAR(std::log10(CS.FUG(CS.NCOMP + 1)), -10.776, 5e-4);
  }
}

INSTANTIATE_TEST_SUITE_P(Examples, EquilibriumRunTest,
                         ::testing::Values(RunCase{"single", false}, RunCase{"single", true},
                                           RunCase{"buffered", false}, RunCase{"buffered", true}));

}  // namespace
}  // namespace quon
