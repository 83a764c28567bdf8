// The saturation test: keep or remove the matrix minerals, admit one new
// phase, decide the step, and the two mineral tables of the report.
#include "phases/Saturation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "io/Units.h"
#include "solver/ChemicalSystem.h"
#include "tests/FreshState.h"

namespace quon {
namespace {

constexpr double kTK25 = 298.149993896484375;

class SaturationTestTest : public ::testing::Test, protected test::State {
 protected:
  void SetUp() override {
    test::FreshState(cs, io);
    // Component 1 has fugacity 1, so a mineral made of it has log Q = 0
    // exactly and its log(Q/K) is exactly -LOGK.
    cs.NCOMP = 2;
    cs.NS = 2;
    cs.FUG(1) = 1.0;
    cs.FUG(2) = 0.01;
    cs.TEMP = 25;
    cs.TK = kTK25;
    cs.SINC = -5;
    cs.STEP = -5;
  }

  // Mineral j of `sumnu` moles of component 1 with log(Q/K) = d.
  void Mineral(int j, double d, double sumnu = 1) {
    cs.MINNAM(j) = Name("MIN" + std::to_string(j));
    cs.ITOTM(j) = 1;
    cs.ICOMPM(j, 1) = 1;
    cs.COEFM(j, 1) = sumnu;
    cs.SUMNU(j) = sumnu;
    cs.LOGK(j) = -d;
    if (j > cs.NMTOT) cs.NMTOT = j;
  }

  // The matrix of the last solve, in the order given, each with `mintry`.
  void Matrix(const std::vector<int>& minerals, double mintry = 1.0) {
    cs.NMIN = 0;
    for (int j : minerals) {
      ++cs.NMIN;
      cs.MINLST(cs.NMIN) = j;
      cs.MINPOS(j) = cs.NMIN;
      cs.MINTRY(j) = mintry;
    }
  }

  // Solid-solution index h with the given members and exponents B.
  void Solution(int h, const std::vector<int>& members, const std::vector<double>& b) {
    cs.NMEM(h) = static_cast<int>(members.size());
    for (size_t m = 0; m < members.size(); ++m) {
      cs.MEMBER(h, static_cast<int>(m) + 1) = members[m];
      cs.SSIDX(members[m]) = h;
      cs.B(members[m]) = b[m];
    }
  }

  std::vector<int> MatrixList() {
    std::vector<int> list;
    for (int k = 1; k <= cs.NMIN; ++k) list.push_back(cs.MINLST(k));
    return list;
  }

  // MINPOS(j) = k exactly when MINLST(k) = j.
  void ExpectPositionsMatchList() {
    for (int j = 1; j <= cs.NMTOT; ++j) {
      int k = 0;
      for (int p = 1; p <= cs.NMIN; ++p) {
        if (cs.MINLST(p) == j) k = p;
      }
      EXPECT_EQ(cs.MINPOS(j), k) << "mineral " << j;
    }
  }

  static size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }
};

struct AdmissionCase {
  const char* what;
  std::vector<double> d;      // log(Q/K) of minerals 1..n
  std::vector<double> sumnu;  // their SUMNU; empty: all 1
  std::vector<int> matrix;    // the matrix of the solve, MINTRY 1
  int looc;
  double step;  // STEP before the test (SINC is -5)
  std::vector<int> matrix_after;
  double step_after;
};

TEST_F(SaturationTestTest, AdmissionRemovalAndStepDecision) {
  const double below = std::nextafter(1e-10, 0.0);
  const AdmissionCase cases[] = {
      {"nothing changes: the matrix is kept, re-sorted", {0, -1, 0}, {}, {3, 1}, 0, -5, {1, 3}, -5},
      {"log(Q/K)/S of exactly 1e-10 is supersaturated", {1e-10}, {}, {}, 0, -5, {1}, 0},
      {"just below 1e-10 is not", {below}, {}, {}, 0, -5, {}, -5},
      {"equal ratios: the higher number wins", {0.5, 0.5}, {}, {}, 0, -5, {2}, 0},
      {"the highest ratio wins", {0.7, 0.5}, {}, {}, 0, -5, {1}, 0},
      {"ratios are per mole of components", {0.9, 2.0}, {1, 4}, {}, 0, -5, {1}, 0},
      {"a removal blocks admission; solve again", {1, 0.5}, {}, {1}, 0, -5, {}, 0},
      {"search: two supersaturated step back half", {0.5, 0.6}, {}, {}, 1, -5, {}, 2.5},
      {"search: again two, the step halves and turns", {0.5, 0.6}, {}, {}, 1, 2.5, {}, -1.25},
      {"search after a solve again: half of SINC back", {0.5, 0.6}, {}, {}, 1, 0, {}, 2.5},
      {"search: one supersaturated is admitted", {0.5}, {}, {}, 1, -5, {1}, 0},
      {"search: one removal stands", {1}, {}, {1}, 1, -5, {}, 0},
      {"search: removal and supersaturation put the removed back",
       {1, 0.5},
       {},
       {1},
       1,
       -5,
       {1},
       2.5},
  };
  for (const AdmissionCase& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    for (size_t k = 0; k < c.d.size(); ++k) {
      Mineral(static_cast<int>(k) + 1, c.d[k], c.sumnu.empty() ? 1.0 : c.sumnu[k]);
    }
    Matrix(c.matrix);
    cs.LOOC = c.looc;
    cs.STEP = c.step;
    SaturationTest(cs, io);
    EXPECT_EQ(MatrixList(), c.matrix_after);
    EXPECT_EQ(cs.STEP, c.step_after);
    ExpectPositionsMatchList();
  }
}

TEST_F(SaturationTestTest, RemovedMineralsAreSetAsideAtTinyAmount) {
  // One removal and one supersaturated mineral with LOOC 1: the removed
  // mineral goes back into the matrix, at the removed amount.
  Mineral(1, 1.0);
  Mineral(2, 0.5);
  Matrix({1}, 0.3);
  cs.LOOC = 1;
  SaturationTest(cs, io);
  EXPECT_EQ(cs.MINTRY(1), 1e-300);
  EXPECT_EQ(cs.MINTRY(2), 0.0);
}

struct KeepCase {
  const char* what;
  double affinity;  // wanted affinity, cal/mol
  double mintry;
  bool stays;
  bool message;
};

TEST_F(SaturationTestTest, KeepRuleByAffinity) {
  const KeepCase cases[] = {
      {"zero affinity stays", 0, 0.2, true, false},
      {"zero amount at zero affinity stays", 0, 0.0, true, false},
      {"affinity 0.9e-6 stays", 0.9e-6, 0.2, true, false},
      {"affinity -0.9e-6 stays", -0.9e-6, 0.2, true, false},
      {"affinity 1.1e-6 is removed", 1.1e-6, 0.2, false, true},
      {"a negative amount is removed silently", 0, -1e-3, false, false},
  };
  for (const KeepCase& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    Mineral(1, c.affinity / (-4.576498535736732 * kTK25));
    Matrix({1}, c.mintry);
    SaturationTest(cs, io);
    EXPECT_EQ(cs.NMIN, c.stays ? 1 : 0);
    EXPECT_EQ(cs.MINPOS(1), c.stays ? 1 : 0);
    EXPECT_EQ(cs.MINTRY(1), c.stays ? c.mintry : 1e-300);
    EXPECT_EQ(cs.STEP, c.stays ? -5.0 : 0.0);
    EXPECT_EQ(io.REPORT.text().find("DOES NOT SATISFY") != std::string::npos, c.message);
  }
}

TEST_F(SaturationTestTest, RemovalMessage) {
  Mineral(1, 1.0);
  cs.MINNAM(1) = Name("CALCITE");
  Matrix({1});
  SaturationTest(cs, io);
  // Affinity -4.576498535736732 * 298.149993896484375 * 1 = -1364.483...
  const std::string expected =
      "\r\n     CALCITE  DOES NOT SATISFY ANYMORE THE MASS ACTION EQUATION\r\n" +
      std::string(13, ' ') + " WE REMOVE IT FROM MATRIX.  AFFINITY =-.1364D+04\r\n";
  EXPECT_EQ(io.REPORT.text().substr(0, expected.size()), expected);
}

TEST_F(SaturationTestTest, MineralWithoutComponentsIsNeverSupersaturated) {
  // No formula pairs: log Q = 0; with log K = -1, log(Q/K) = 1, but there
  // is nothing for it to form from.
  cs.MINNAM(1) = Name("EMPTY");
  cs.LOGK(1) = -1;
  cs.NMTOT = 1;
  SaturationTest(cs, io);
  EXPECT_EQ(cs.NMIN, 0);
  EXPECT_EQ(cs.STEP, -5.0);
  const std::string& report = io.REPORT.text();
  EXPECT_NE(report.find("    1  EMPTY           -1.00       0.00       1.00      0.000"),
            std::string::npos)
      << report;
  EXPECT_EQ(report.find("nan"), std::string::npos);

  // In the matrix it is kept or removed by its affinity like any other.
  SetUp();
  cs.MINNAM(1) = Name("EMPTY");
  cs.NMTOT = 1;
  Matrix({1});
  SaturationTest(cs, io);
  EXPECT_EQ(MatrixList(), std::vector<int>{1});
}

TEST_F(SaturationTestTest, SupersaturatedMemberBringsTheMissingMembers) {
  // Index 1 with members 1 and 2 (B = 1), neither active: x1 = 10**0 = 1,
  // x2 = 10**1 = 10, so SUMX = 11 and mineral 2 is the most supersaturated.
  Mineral(1, 0.0);
  Mineral(2, 1.0);
  Solution(1, {1, 2}, {1.0, 1.0});
  SaturationTest(cs, io);
  EXPECT_EQ(MatrixList(), (std::vector<int>{2, 1}));
  EXPECT_EQ(cs.MINTRY(2), 1e-7);
  EXPECT_EQ(cs.MINTRY(1), 1.0 * 1e-7 / 11.0);
  EXPECT_EQ(cs.XEQ(1, 1), 1.0);
  EXPECT_EQ(cs.XEQ(1, 2), 10.0);
  EXPECT_EQ(cs.STEP, 0.0);
  // Both are in the matrix now and form active solution 1.
  EXPECT_EQ(cs.ACTSS(1), 1);
  EXPECT_EQ(cs.ACTSS(2), 1);
  ExpectPositionsMatchList();
}

struct WholeSolutionCase {
  const char* what;
  std::vector<double> d;  // log(Q/K) of minerals 1..4 (B = 1)
  std::vector<int> matrix_after;
};

TEST_F(SaturationTestTest, WholeSolidSolution) {
  // Indices 1 (minerals 1, 2) and 2 (minerals 3, 4); no single mineral is
  // supersaturated (log(Q/K) at most 0). A log(Q/K) of 0 gives x = 1 and
  // -400 gives the clamped 1e-300, so SUMX = 1 + 1e-300 = 1.0 exactly.
  const double under = -1e-15;  // x = 10**-1e-15, just below 1
  const WholeSolutionCase cases[] = {
      {"SUMX exactly 1.0 is admitted", {0, -400, -1, -1}, {1, 2}},
      {"SUMX just below 1.0 is not", {under, -400, -1, -1}, {}},
      {"equal sums: the later index wins", {0, -400, -400, 0}, {3, 4}},
  };
  for (const WholeSolutionCase& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    for (int j = 1; j <= 4; ++j) Mineral(j, c.d[static_cast<size_t>(j) - 1]);
    Solution(1, {1, 2}, {1.0, 1.0});
    Solution(2, {3, 4}, {1.0, 1.0});
    SaturationTest(cs, io);
    EXPECT_EQ(MatrixList(), c.matrix_after);
    EXPECT_EQ(cs.STEP, c.matrix_after.empty() ? -5.0 : 0.0);
    if (!c.matrix_after.empty()) {
      // The member with x = 1 starts at 1e-8 * x / SUMX.
      const int first = c.matrix_after[0] == 1 ? 1 : 4;
      EXPECT_EQ(cs.MINTRY(first), 1e-8);
    }
    ExpectPositionsMatchList();
  }
}

TEST_F(SaturationTestTest, MemberWithZeroExponentIsAPurePhaseForItsFraction) {
  // Member 1 has B = 0: not supersaturated, so x = 1e-300; member 2 at
  // log(Q/K) 0 has x = 1: the solution sums to 1.0 and enters whole.
  Mineral(1, -1.0);
  Mineral(2, 0.0);
  Solution(1, {1, 2}, {0.0, 1.0});
  SaturationTest(cs, io);
  EXPECT_EQ(cs.XEQ(1, 1), 1e-300);
  EXPECT_EQ(cs.XEQ(1, 2), 1.0);
  EXPECT_EQ(MatrixList(), (std::vector<int>{1, 2}));

  // Supersaturated, it takes the whole solution: x = 1.
  SetUp();
  Mineral(1, 0.5);
  Mineral(2, -1.0);
  Solution(1, {1, 2}, {0.0, 1.0});
  SaturationTest(cs, io);
  EXPECT_EQ(cs.XEQ(1, 1), 1.0);
  EXPECT_EQ(cs.MINTRY(2), cs.XEQ(1, 2) * 1e-7 / (1.0 + cs.XEQ(1, 2)));

  // Active with amount 0, its log Q takes no activity term: no NaN.
  SetUp();
  Mineral(1, 0.0);
  Mineral(2, 0.0);
  Solution(1, {1, 2}, {0.0, 1.0});
  Matrix({1, 2});
  cs.MINTRY(1) = 0;
  cs.ACTSS(1) = 1;
  cs.ACTSS(2) = 1;
  cs.SSTOT(1) = 1.0;
  SaturationTest(cs, io);
  EXPECT_EQ(cs.MINPOS(1), 1);
  EXPECT_EQ(io.REPORT.text().find("nan"), std::string::npos);
}

TEST_F(SaturationTestTest, ActiveMemberLogQIsDividedByItsActivity) {
  // Member 1 of active solution 1 at x = 0.1 with B = 2: log a = -2, so its
  // log Q is 0 - (-2) = 2; with log K = 2 it is at equilibrium and stays.
  Mineral(1, -2.0);
  Mineral(2, 0.0);
  Solution(1, {1, 2}, {2.0, 1.0});
  Matrix({1, 2});
  cs.MINTRY(1) = 0.1;
  cs.MINTRY(2) = 0.9;
  cs.ACTSS(1) = 1;
  cs.ACTSS(2) = 1;
  cs.SSTOT(1) = 1.0;
  // Member 2 has x = 0.9 and B = 1: its corrected log Q is -log10(0.9).
  cs.LOGK(2) = -std::log10(0.9);
  SaturationTest(cs, io);
  EXPECT_EQ(MatrixList(), (std::vector<int>{1, 2}));
  EXPECT_EQ(cs.STEP, -5.0);
}

TEST_F(SaturationTestTest, ReportTables) {
  // Mineral 1 in the matrix at equilibrium (2 moles of component 2: log Q
  // = -4); minerals outside: 2 at log(Q/K) -5 exactly (listed), 3 just
  // below -5 (not listed).
  cs.MINNAM(1) = Name("QUARTZ");
  cs.ITOTM(1) = 1;
  cs.ICOMPM(1, 1) = 2;
  cs.COEFM(1, 1) = 2;
  cs.SUMNU(1) = 2;
  cs.LOGK(1) = -4;
  cs.NMTOT = 1;
  Mineral(2, -5.0);
  Mineral(3, std::nextafter(-5.0, -6.0));
  Matrix({1});
  SaturationTest(cs, io);
  const std::string& report = io.REPORT.text();
  const std::string plus = " " + std::string(78, '+');
  const std::string heading =
      "        MINERAL        LOG K      LOG Q     LOG(Q/K)  LOG(Q/K)/S    AFFINITY\r\n\r\n";
  const std::string expected =
      "\r\n\r\n" + plus + "\r\n\r\n\r\n" +
      "  THE FOLLOWING MINERALS ARE PRESENTLY IN MATRIX OR WERE JUST ADDED\r\n\r\n\r\n" + heading +
      "    1  QUARTZ          -4.00      -4.00       0.00      0.000      0.00000D+00\r\n" +
      "\r\n\r\n" + "   THE FOLLOWING MINERALS ARE PRESENTLY EXCLUDED FROM MATRIX\r\n" +
      "   MINERALS WITH LOG(Q/K) LESS THAN -5 ARE NOT LISTED BELOW\r\n\r\n\r\n" + heading +
      "    2  MIN2             5.00       0.00      -5.00     -5.000      0.68224D+04\r\n";
  EXPECT_EQ(report, expected);
  EXPECT_EQ(cs.LOGQ(1), 666.0);
  EXPECT_EQ(cs.LOGQ(2), 0.0);
}

TEST_F(SaturationTestTest, EmptyMatrixWritesOnlyTheExcludedTable) {
  Mineral(1, -1.0);
  SaturationTest(cs, io);
  const std::string& report = io.REPORT.text();
  EXPECT_EQ(Count(report, "PRESENTLY IN MATRIX"), 0u);
  EXPECT_EQ(Count(report, "PRESENTLY EXCLUDED"), 1u);
  EXPECT_EQ(Count(report, "  MIN1  "), 1u);
}

}  // namespace
}  // namespace quon
