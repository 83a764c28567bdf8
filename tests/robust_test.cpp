// Robust mode: the safeguarded iteration from hard starts, the phase rule of
// the saturation test (exchanges, the limit of the phase rule, one removal
// at a time, members rejoining their solution), and whole runs that settle
// where the literal algorithm stops, or end with the unsolvable point named.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "driver/Run.h"
#include "io/Units.h"
#include "phases/MineralUpdate.h"
#include "phases/PhaseRule.h"
#include "phases/Saturation.h"
#include "solver/ChemicalSystem.h"
#include "solver/Equilibrium.h"
#include "tests/FreshState.h"
#include "tests/RunFolder.h"
#include "tests/SolverTestSystems.h"

namespace quon {
namespace {

using test::Count;

namespace fs = std::filesystem;
using test::SetField;

// ---- the phase rule as linear algebra -------------------------------------

struct ReactionCase {
  const char* what;
  std::vector<std::vector<double>> cols;  // compositions over three components
  std::vector<double> v;
  bool dependent;
  std::vector<double> coef;  // expected when dependent
};

TEST(PhaseRule, ExpressAsReaction) {
  const ReactionCase cases[] = {
      {"2 enstatite = forsterite + quartz", {{2, 1, 0}, {0, 1, 0}}, {1, 1, 0}, true, {0.5, 0.5}},
      {"a composition off the span", {{2, 1, 0}, {0, 1, 0}}, {1, 1, 1e-6}, false, {}},
      {"a column parallel to an earlier one gets 0",
       {{1, 0, 0}, {3, 0, 0}, {0, 1, 0}},
       {2, 5, 0},
       true,
       {2, 0, 5}},
      {"negative coefficients", {{1, 1, 0}, {0, 1, 1}}, {1, 0, -1}, true, {1, -1}},
      {"the full space: every composition depends",
       {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
       {3, -2, 7},
       true,
       {3, -2, 7}},
      {"no columns", {}, {1, 0, 0}, false, {}},
  };
  for (const ReactionCase& c : cases) {
    SCOPED_TRACE(c.what);
    Mat<double, MAXC, MAXN> cols;
    for (size_t k = 0; k < c.cols.size(); ++k)
      for (int i = 1; i <= 3; ++i) cols(i, static_cast<int>(k) + 1) = c.cols[k][i - 1];
    Vec<double, MAXC> v;
    for (int i = 1; i <= 3; ++i) v(i) = c.v[i - 1];
    Vec<double, MAXN> coef;
    ASSERT_EQ(ExpressAsReaction(3, static_cast<int>(c.cols.size()), cols, v, coef), c.dependent);
    for (size_t k = 0; k < c.coef.size(); ++k)
      EXPECT_NEAR(coef(static_cast<int>(k) + 1), c.coef[k], 1e-12) << "column " << k + 1;
  }
}

struct RoomCase {
  const char* what;
  std::vector<std::vector<double>> minerals;  // coefficients of A, B, C, then log K
  double logk_d;                              // log K of D = 2 A
  bool member;                                // the first mineral a member of a solution
  double least;                               // expected; NaN: below log10 PFLUID (room)
  double moles_b = 0.2;                       // of B in the gas, the start of the minimisation
};

// The least pressure the pure minerals of the matrix leave to a gas of the
// components A, B and C (inert) and the species D = 2 A, at 1 atm: fixed
// by the minerals' log K alone, found by minimising over what they leave
// free, or unknown (minus infinity) when they hold nothing or contradict
// each other.
TEST(PhaseRule, LeastGasPressure) {
  const double kRoom = std::nan("");
  const double kNothing = -std::numeric_limits<double>::infinity();
  const RoomCase cases[] = {
      {"a mineral of A fixes it above the pressure", {{1, 0, 0, 2}}, 10, false, 2 + 4.3e-9},
      {"and D, made of A alone, adds to it", {{1, 0, 0, 2}}, 2, false, std::log10(200.0)},
      {"a mineral of A below the pressure", {{1, 0, 0, -1}}, 10, false, kRoom},
      {"A times B fixed: the least of A + B", {{1, 1, 0, 0}}, 10, false, std::log10(2.0)},
      {"A over B fixed: no least", {{1, -1, 0, 0}}, 10, false, kRoom},
      {"and from a gas far above the pressure", {{1, -1, 0, 0}}, 10, false, kRoom, 50},
      {"A times B fixed lower: room, none at the larger log K", {{1, 1, 0, -2}}, 10, false, kRoom},
      {"two minerals of A that contradict each other",
       {{1, 0, 0, 1}, {2, 0, 0, 3}},
       10,
       false,
       kNothing},
      {"a member of a solution fixes nothing", {{1, 0, 0, 2}}, 10, true, kNothing},
  };
  test::State state;
  ChemicalSystem& cs = state.cs;
  GasRoomMemo memo;
  for (const RoomCase& c : cases) {
    SCOPED_TRACE(c.what);
    test::ResetState(cs, state.io);
    test::SetComponent(cs, 1, "A", 1, 0.3);
    test::SetComponent(cs, 2, "B", 1, c.moles_b);
    test::SetComponent(cs, 3, "C", 1, 0.5);
    test::SetSpecies(cs, 4, "D", c.logk_d, {{1, 2.0}});
    cs.PFLUID = 1;
    cs.GASTOT = 1;
    int j = 0;
    for (const std::vector<double>& m : c.minerals) {
      ++j;
      test::SetMineral(cs, j, "M" + std::to_string(j), m[3], {{1, m[0]}, {2, m[1]}, {3, m[2]}});
      test::AddToMatrix(cs, j, 0.1);
    }
    if (c.member) {
      cs.SSIDX(1) = 1;
      cs.ACTSS(1) = 1;
    }
    const double least = LeastGasPressure(cs);
    if (std::isnan(c.least)) {
      EXPECT_LT(least, 0.0);
    } else if (std::isinf(c.least)) {
      EXPECT_EQ(least, c.least);
    } else {
      EXPECT_NEAR(least, c.least, 1e-9);
    }
    // With the memo of the cases before, and again at larger log K (the
    // same relations' compositions, whose reduction the memo keeps, and
    // where the last use may have found room): the same verdict, and where
    // there is no room the same least, bit for bit.
    for (int again = 0; again < 2; ++again) {
      const double fresh = LeastGasPressure(cs);
      const double kept = LeastGasPressure(cs, memo);
      EXPECT_EQ(kept < 0.0, fresh < 0.0) << "again " << again << ": " << kept << ", " << fresh;
      if (!(fresh < 0.0)) {
        EXPECT_EQ(std::bit_cast<uint64_t>(kept), std::bit_cast<uint64_t>(fresh)) << again;
      }
      for (int m = 1; m <= j; ++m) cs.LOGK(m) += 1.5;
      cs.LOGKSP(4) -= 0.5;
    }
  }
}

// ---- the saturation test in robust mode ------------------------------------

// Components with fugacity 1, so that a mineral's log(Q/K) is -LOGK; the
// gas holds `gas` moles of each component (the gas's own column of the
// phase rule).
class RobustSaturation : public ::testing::Test, protected test::State {
 protected:
  void SetUp() override { Reset(3, {100, 100, 100}); }

  void Reset(int ncomp, const std::vector<double>& gas) {
    test::FreshState(cs, io);
    cs.robust = true;
    cs.NCOMP = ncomp;
    cs.NS = ncomp;
    for (int c = 1; c <= ncomp; ++c) {
      cs.FUG(c) = 1.0;
      cs.MTOT0(c) = gas[static_cast<size_t>(c - 1)];
    }
    cs.TEMP = 1000;
    cs.TK = 1273.149993896484375;
    cs.SINC = -25;
    cs.STEP = -25;
  }

  // Mineral j of the given composition (over components 1..) and log(Q/K).
  void Mineral(int j, const std::string& name, const std::vector<double>& comp, double d) {
    cs.MINNAM(j) = Name(name);
    int e = 0;
    double sumnu = 0;
    for (size_t c = 0; c < comp.size(); ++c) {
      if (comp[c] == 0) continue;
      ++e;
      cs.ICOMPM(j, e) = static_cast<int>(c) + 1;
      cs.COEFM(j, e) = comp[c];
      sumnu += std::fabs(comp[c]);
    }
    cs.ITOTM(j) = e;
    cs.SUMNU(j) = sumnu;
    cs.LOGK(j) = -d;
    cs.B(j) = 1;
    if (j > cs.NMTOT) cs.NMTOT = j;
  }

  // Mineral j in the matrix after a solve that started at `start` moles
  // and ended at `moles`.
  void InMatrix(int j, double moles, double start = 1.0) {
    test::AddToMatrix(cs, j, moles);
    cs.MINSTART(j) = start;
  }

  std::vector<std::string> Matrix() {
    std::vector<std::string> names;
    for (int p = 1; p <= cs.NMIN; ++p) {
      std::string name(cs.MINNAM(cs.MINLST(p)).view());
      names.push_back(name.substr(0, name.find_last_not_of(' ') + 1));
    }
    return names;
  }

  // Moles of each component held in the matrix minerals.
  std::vector<double> Solids() {
    std::vector<double> s(static_cast<size_t>(cs.NCOMP), 0.0);
    for (int p = 1; p <= cs.NMIN; ++p) {
      const int j = cs.MINLST(p);
      for (int e = 1; e <= cs.ITOTM(j); ++e)
        s[static_cast<size_t>(cs.ICOMPM(j, e) - 1)] += cs.COEFM(j, e) * cs.MINTRY(j);
    }
    return s;
  }
};

struct ExchangeCase {
  const char* what;
  double forsterite, quartz;  // moles in the matrix
  std::vector<std::string> after;
  double enstatite, remaining;  // moles of the newcomer and of the mineral that stays
  const char* line;
};

// Three dependent minerals: 2 ENSTATIT = FORSTERI + QUARTZ. The newcomer
// takes the place of the mineral that the reaction consumes first, the
// other loses what the reaction takes from it, and the solids keep their
// composition (the mass balances still hold at the start of the next solve).
TEST_F(RobustSaturation, DependentNewcomerReplacesTheMineralConsumedFirst) {
  const ExchangeCase cases[] = {
      {"forsterite runs out first",
       1.0,
       3.0,
       {"QUARTZ", "ENSTATIT"},
       2.0,
       2.0,
       "     ENSTATIT REPLACES FORSTERI IN MATRIX (PHASE RULE)"},
      {"quartz runs out first",
       3.0,
       1.0,
       {"FORSTERI", "ENSTATIT"},
       2.0,
       2.0,
       "     ENSTATIT REPLACES QUARTZ   IN MATRIX (PHASE RULE)"},
  };
  for (const ExchangeCase& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    Mineral(1, "FORSTERI", {2, 1, 0}, 0);
    Mineral(2, "QUARTZ", {0, 1, 0}, 0);
    Mineral(3, "ENSTATIT", {1, 1, 0}, 0.2);
    InMatrix(1, c.forsterite);
    InMatrix(2, c.quartz);
    const std::vector<double> before = Solids();
    SaturationTest(cs, io);
    EXPECT_EQ(Matrix(), c.after);
    EXPECT_EQ(cs.STEP, 0);
    EXPECT_NEAR(cs.MINTRY(3), c.enstatite, 1e-12);
    EXPECT_NEAR(cs.MINTRY(cs.MINLST(1)), c.remaining, 1e-12);
    const std::vector<double> after = Solids();
    for (size_t i = 0; i < before.size(); ++i) EXPECT_NEAR(after[i], before[i], 1e-12);
    EXPECT_NE(io.REPORT.text().find(c.line), std::string::npos);
  }
}

// The literal test admits the dependent newcomer beside the two (and the
// next solve meets a singular matrix): the exchange is robust mode's alone.
TEST_F(RobustSaturation, LiteralModeAdmitsTheDependentMineral) {
  cs.robust = false;
  Mineral(1, "FORSTERI", {2, 1, 0}, 0);
  Mineral(2, "QUARTZ", {0, 1, 0}, 0);
  Mineral(3, "ENSTATIT", {1, 1, 0}, 0.2);
  InMatrix(1, 1.0);
  InMatrix(2, 3.0);
  SaturationTest(cs, io);
  EXPECT_EQ(Matrix(), (std::vector<std::string>{"FORSTERI", "QUARTZ", "ENSTATIT"}));
}

struct LimitCase {
  const char* what;
  std::vector<double> candidate;
  std::vector<std::string> after;
  double newcomer;  // its moles after the test
};

// Two components: the gas and one mineral are all the phases they allow.
// Any newcomer depends on them. When the reaction consumes the mineral, the
// newcomer takes its amount's worth; when it could only consume the gas
// (newcomer + mineral = gas), the mineral still makes room and the newcomer
// starts from nothing. Either way the number of phases stays at the limit.
TEST_F(RobustSaturation, AtTheLimitOfThePhaseRuleANewcomerReplacesAMineral) {
  const LimitCase cases[] = {
      {"newcomer = gas + mineral", {2, 1}, {"NEW"}, 0.5},
      {"newcomer + mineral = gas", {0, 1}, {"NEW"}, 0.0},
  };
  for (const LimitCase& c : cases) {
    SCOPED_TRACE(c.what);
    Reset(2, {1, 1});
    Mineral(1, "OLD", {1, 0}, 0);
    Mineral(2, "NEW", c.candidate, 0.1);
    InMatrix(1, 0.5);
    SaturationTest(cs, io);
    EXPECT_EQ(Matrix(), c.after);
    EXPECT_NEAR(cs.MINTRY(2), c.newcomer, 1e-12);
    EXPECT_EQ(cs.STEP, 0);
  }
  // Below the limit an independent newcomer joins.
  Reset(3, {1, 1, 1});
  Mineral(1, "OLD", {1, 0, 0}, 0);
  Mineral(2, "NEW", {0, 1, 0}, 0.1);
  InMatrix(1, 0.5);
  SaturationTest(cs, io);
  EXPECT_EQ(Matrix(), (std::vector<std::string>{"OLD", "NEW"}));
}

struct RemovalCase {
  const char* what;
  std::vector<double> start, end;  // amounts of minerals 1..3 at the start and end of the solve
  std::vector<std::string> after;
};

// Several amounts negative after a solve: only one mineral leaves, the one
// whose amount crossed zero first between the start and the end of the
// solve; a mineral that started from nothing leaves only when it is the
// only one negative, the most negative first.
TEST_F(RobustSaturation, OneRemovalAtATime) {
  const RemovalCase cases[] = {
      {"the first to cross zero leaves", {1, 1, 1}, {-0.1, -0.5, 2}, {"A", "C"}},
      {"the ratio decides, not the amount", {0.1, 10, 1}, {-0.1, -0.5, 2}, {"B", "C"}},
      {"one that started at nothing waits", {0, 1, 1}, {-5, -0.1, 2}, {"A", "C"}},
      {"newcomers only: the most negative", {0, 0, 1}, {-5, -0.1, 2}, {"B", "C"}},
  };
  for (const RemovalCase& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    const char* names[] = {"A", "B", "C"};
    for (int j = 1; j <= 3; ++j) {
      std::vector<double> comp(3, 0.0);
      comp[static_cast<size_t>(j - 1)] = 1;
      Mineral(j, names[j - 1], comp, 0);
      InMatrix(j, c.end[static_cast<size_t>(j - 1)], c.start[static_cast<size_t>(j - 1)]);
    }
    SaturationTest(cs, io);
    EXPECT_EQ(Matrix(), c.after);
    EXPECT_EQ(cs.STEP, 0);
  }
}

// A solid solution left with one member in the matrix: the missing member,
// whose equilibrium fraction is not negligible, rejoins with its share.
TEST_F(RobustSaturation, MissingMemberRejoinsItsSolution) {
  Mineral(1, "HALITE", {1, 0, 0}, std::log10(0.5));  // x = 0.5 at equilibrium
  Mineral(2, "SYLVITE", {0, 1, 0}, 0);
  cs.SSIDX(1) = 1;
  cs.SSIDX(2) = 1;
  cs.NMEM(1) = 2;
  cs.MEMBER(1, 1) = 1;
  cs.MEMBER(1, 2) = 2;
  InMatrix(2, 0.8);
  SaturationTest(cs, io);
  EXPECT_EQ(Matrix(), (std::vector<std::string>{"SYLVITE", "HALITE"}));
  EXPECT_NEAR(cs.MINTRY(1), 0.4, 1e-12);
  EXPECT_NE(cs.ACTSS(1), 0);
  EXPECT_EQ(cs.ACTSS(1), cs.ACTSS(2));
  EXPECT_EQ(cs.STEP, 0);
}

struct LeftSolutionCase {
  const char* what;
  bool robust;
  std::vector<std::string> after;
};

// A solid solution all of whose members have left the matrix is still
// counted in its active solution, whose total is then 0: the members'
// activity (1e-300 mol over 0) would put their log Q at minus infinity for
// good. In robust mode they are judged from the gas: here each alone is
// undersaturated (x = 0.6 at equilibrium) and together they are not, so
// the whole solution enters again. The literal test leaves it out.
TEST_F(RobustSaturation, SolutionWhoseMembersHaveAllLeftIsJudgedFromTheGas) {
  const LeftSolutionCase cases[] = {
      {"robust mode", true, {"HALITE", "SYLVITE"}},
      {"literal mode", false, {}},
  };
  for (const LeftSolutionCase& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    cs.robust = c.robust;
    Mineral(1, "HALITE", {1, 0, 0}, std::log10(0.6));
    Mineral(2, "SYLVITE", {0, 1, 0}, std::log10(0.6));
    for (int j : {1, 2}) {
      cs.SSIDX(j) = 1;
      cs.MEMBER(1, j) = j;
      cs.ACTSS(j) = 1;  // as the test that removed them left them
      cs.MINTRY(j) = 1e-300;
    }
    cs.NMEM(1) = 2;
    cs.SSTOT(1) = 0;
    SaturationTest(cs, io);
    EXPECT_EQ(Matrix(), c.after);
    if (!c.robust) continue;
    EXPECT_EQ(cs.STEP, 0);
    EXPECT_NEAR(cs.MINTRY(1) / (cs.MINTRY(1) + cs.MINTRY(2)), 0.5, 1e-12);
    EXPECT_GT(cs.SSTOT(1), 0);
  }
}

// The minerals given as present at the start keep their places while each
// is independent of the gas and those kept before it; a solid solution
// counts once.
TEST_F(RobustSaturation, DependentMineralsGivenAtTheStartAreLeftOut) {
  Mineral(1, "FORSTERI", {2, 1, 0}, 0);
  Mineral(2, "QUARTZ", {0, 1, 0}, 0);
  Mineral(3, "ENSTATIT", {1, 1, 0}, 0);
  Mineral(4, "HALITE", {1, 0, 0}, 0);
  Mineral(5, "SYLVITE", {0, 1, 0}, 0);
  cs.SSIDX(4) = 1;
  cs.SSIDX(5) = 1;
  cs.NMEM(1) = 2;
  cs.MEMBER(1, 1) = 4;
  cs.MEMBER(1, 2) = 5;
  for (int j : {1, 3, 2, 4, 5}) InMatrix(j, 0.5);
  cs.ACTSS(4) = 1;
  cs.ACTSS(5) = 1;
  ApplyPhaseRuleToMatrix(cs, io);
  // Quartz depends on forsterite and enstatite; the members of the
  // solution stay although each depends on the pure phases.
  EXPECT_EQ(Matrix(), (std::vector<std::string>{"FORSTERI", "ENSTATIT", "HALITE", "SYLVITE"}));
  EXPECT_EQ(cs.MINPOS(2), 0);
  EXPECT_EQ(cs.N, cs.NCOMP + 5);
  EXPECT_NE(io.REPORT.text().find("     QUARTZ   LEFT OUT OF MATRIX (PHASE RULE)"),
            std::string::npos);
}

struct MemberStepCase {
  const char* what;
  int step;         // the Newton step
  double delta;     // correction of halite's amount (it has 1.0)
  double other;     // correction of sylvite's amount (it has 1.0 too)
  double expected;  // halite's amount after the update; 0: the solution has left
};

// A solid-solution member moves in its logarithm, so that a step that
// overshoots in the solution's composition never empties it: it keeps
// exp(d / m) of its amount. The solution leaves whole only when the step
// would take its total to nothing (a member left behind alone would stand
// as a pure phase at x = 1), and not in the first three steps.
TEST_F(RobustSaturation, MemberMovesInItsLogarithmAndTheSolutionLeavesWhole) {
  const MemberStepCase cases[] = {
      {"a small step", 4, -0.25, 0.5, std::exp(-0.25)},
      {"an overshoot in the composition", 4, -3.0, 2.5, std::exp(-3.0)},
      {"the solution runs out in the first steps", 3, -3.0, -0.5, std::exp(-3.0)},
      {"the solution runs out", 4, -3.0, -0.5, 0.0},
  };
  for (const MemberStepCase& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    Mineral(1, "HALITE", {1, 0, 0}, 0);
    Mineral(2, "SYLVITE", {0, 1, 0}, 0);
    for (int j : {1, 2}) {
      cs.SSIDX(j) = 1;
      cs.ACTSS(j) = 1;
      InMatrix(j, 1.0);
    }
    cs.NMEM(1) = 2;
    cs.MEMBER(1, 1) = 1;
    cs.MEMBER(1, 2) = 2;
    cs.SSTOT(1) = 2.0;
    cs.DELTA(cs.NCOMP + 2) = c.delta;
    cs.DELTA(cs.NCOMP + 3) = c.other;
    UpdateMineralAmountsRobust(cs, io, c.step, 1.0);
    if (c.expected == 0) {
      EXPECT_EQ(Matrix(), (std::vector<std::string>{}));
      EXPECT_EQ(cs.ACTSS(2), 0);
      EXPECT_EQ(cs.MINPOS(2), 0);
    } else {
      EXPECT_EQ(Matrix(), (std::vector<std::string>{"HALITE", "SYLVITE"}));
      EXPECT_NEAR(cs.MINTRY(1), c.expected, 1e-15);
      EXPECT_NEAR(cs.SSTOT(1), c.expected + std::exp(c.other), 1e-15);
    }
  }
}

struct GasLossCase {
  const char* what;
  double gas_step;            // DELTA of GASTOT (GASTOT is 10)
  std::vector<double> steps;  // DELTA of minerals A, B, C (amounts 1, 2, 4)
  std::vector<std::string> after;
};

// The first step from balanced masses would take more than the whole gas:
// the pure mineral that the same step empties first leaves; a step that
// leaves some gas changes nothing, and so does one that empties no mineral.
TEST_F(RobustSaturation, MineralThatTheGasWouldLoseLeaves) {
  const GasLossCase cases[] = {
      {"the gas stays", -9.0, {-2, -1, 0}, {"A", "B", "C"}},
      {"A empties first", -11.0, {-2, -1, 0}, {"B", "C"}},
      {"B empties first", -11.0, {-1.5, -8, 0}, {"A", "C"}},
      {"no mineral empties", -11.0, {-0.5, -1, 3}, {"A", "B", "C"}},
  };
  for (const GasLossCase& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    cs.GASTOT = 10;
    const char* names[] = {"A", "B", "C"};
    const double amounts[] = {1, 2, 4};
    for (int j = 1; j <= 3; ++j) {
      std::vector<double> comp(3, 0.0);
      comp[static_cast<size_t>(j - 1)] = 1;
      Mineral(j, names[j - 1], comp, 0);
      InMatrix(j, amounts[j - 1]);
      cs.DELTA(cs.NCOMP + 1 + j) = c.steps[static_cast<size_t>(j - 1)];
    }
    cs.DELTA(cs.NCOMP + 1) = c.gas_step;
    EXPECT_EQ(RemoveMineralTheGasWouldLose(cs, io), c.after.size() < 3);
    EXPECT_EQ(Matrix(), c.after);
    if (c.after.size() < 3) {
      EXPECT_EQ(cs.N, cs.NCOMP + 3);
    }
  }
}

// ---- the safeguarded iteration -------------------------------------------

// A gas whose polymer S8 (= 4 S2) rises ten decades above its true amount
// when S2 starts five times too high, with sulfur in the matrix: the start
// the cooling gas meets below 200 C. The literal iteration does not
// converge from it; the robust one does, from every start, to the same
// equilibrium.
void SulfurGas(ChemicalSystem& cs, io::RunFiles& io, double s2try, double gastot) {
  test::ResetState(cs, io);
  test::SetComponent(cs, 1, "H2", 1.0, 1.0);
  test::SetComponent(cs, 2, "H2O", 80.0, 80.0);
  test::SetComponent(cs, 3, "S2", 5.0, s2try);
  test::SetComponent(cs, 4, "AR", 14.0, 14.0);
  test::SetSpecies(cs, 5, "S8", -6.0, {{3, 4.0}});
  test::SetSpecies(cs, 6, "H2S", 2.0, {{1, 1.0}, {3, 0.5}});
  test::SetMineral(cs, 1, "SULFUR", -1.0, {{3, 0.5}});
  test::AddToMatrix(cs, 1, 0.5);
  cs.PFLUID = 1;
  cs.LOGP = 0;
  cs.ERPC = 1e-12;
  cs.NLOOP = 200;
  cs.GASTOT = gastot;
  cs.GREF = gastot;
  cs.TEMP = 150;
  cs.TK = 423.149993896484375;
}

TEST(RobustIteration, ConvergesFromStartsTheLiteralIterationCannotLeave) {
  test::State state;
  ChemicalSystem& cs = state.cs;
  io::RunFiles& io = state.io;
  SulfurGas(cs, io, 5.0, 100.0);
  EXPECT_EQ(SolveEquilibrium(cs, io), 200) << "the literal iteration converged from the hard start";

  SulfurGas(cs, io, 0.9, 97.0);
  cs.robust = true;
  ASSERT_LT(SolveEquilibrium(cs, io), 20);
  const double s2 = cs.MTRY(3), s8 = cs.MTRY(5), sulfur = cs.MINTRY(1), gas = cs.GASTOT;
  EXPECT_NEAR(std::log10(s8), 4 * std::log10(s2 / gas) + 6 + std::log10(gas), 1e-10);
  EXPECT_NEAR(0.5 * std::log10(s2 / gas), -1.0, 1e-12);  // sulfur's mass action
  const struct {
    double s2try, gastot;
  } starts[] = {{5.0, 100.0}, {50.0, 100.0}, {0.005, 100.0}, {1.0, 1000.0}, {1.0, 5.0}};
  for (const auto& start : starts) {
    SCOPED_TRACE(start.s2try);
    SCOPED_TRACE(start.gastot);
    SulfurGas(cs, io, start.s2try, start.gastot);
    cs.robust = true;
    const int loops = SolveEquilibrium(cs, io);
    EXPECT_GT(loops, 0);
    EXPECT_LT(loops, 40);
    EXPECT_NEAR(cs.MTRY(3), s2, 1e-10 * s2);
    EXPECT_NEAR(cs.MTRY(5), s8, 1e-10 * s8);
    EXPECT_NEAR(cs.MINTRY(1), sulfur, 1e-10 * sulfur);
    EXPECT_NEAR(cs.GASTOT, gas, 1e-10 * gas);
  }
}

// Two pure minerals of the same composition make the matrix singular: the
// literal iteration stops the run, the robust one returns the failure to
// its caller.
TEST(RobustIteration, SingularMatrixIsReturnedNotAStop) {
  test::State state;
  ChemicalSystem& cs = state.cs;
  io::RunFiles& io = state.io;
  SulfurGas(cs, io, 0.9, 97.0);
  test::SetMineral(cs, 2, "SULFUR2", -1.0, {{3, 0.5}});
  test::AddToMatrix(cs, 2, 0.5);
  EXPECT_THROW(SolveEquilibrium(cs, io), io::RunStop);
  SulfurGas(cs, io, 0.9, 97.0);
  test::SetMineral(cs, 2, "SULFUR2", -1.0, {{3, 0.5}});
  test::AddToMatrix(cs, 2, 0.5);
  cs.robust = true;
  EXPECT_EQ(SolveEquilibrium(cs, io), kSolveFailed);
}

// ---- whole runs ------------------------------------------------------------

int RunIn(const test::RunFolder& f, bool robust) {
  FILE* console = std::fopen("/dev/null", "w");
  RunOptions options;
  options.robust = robust;
  return RunProgram(f.path().string(), console, options);
}

// The cooling example taken below its limit, SLIM 100: the literal run
// stops at 150 C with a singular matrix and leaves the pickup of 175 C in
// quonrun.dat. Resumed from that pickup in robust mode, the run settles
// 175, 150, 125 and 100 C, each point with its certificate.
TEST(RobustRun, ResumesWhereTheLiteralIterationStopped) {
  test::RunFolder f("cooling");
  std::string input = test::ReadText(f.path() / "quonrun.dat");
  test::WriteText(f.path() / "quonrun.dat", SetField(input, 5, 50, "     100.0"));
  ASSERT_EQ(RunIn(f, false), 2);
  std::string report = test::ReadText(f.path() / "quonout.dat");
  ASSERT_NE(report.find("COMPUTATIONAL SINGULARITY"), std::string::npos);
  std::string pickup = test::ReadText(f.path() / "quonrun.dat");
  ASSERT_NE(pickup.find(" 175.00000"), std::string::npos);

  ASSERT_EQ(RunIn(f, true), 0);
  report = test::ReadText(f.path() / "quonout.dat");
  EXPECT_EQ(Count(report, "CERTIFICATE PASSED"), 4);
  EXPECT_EQ(Count(report, "CERTIFICATE FAILED"), 0);
  EXPECT_EQ(Count(report, "NOT SETTLED"), 0);
  EXPECT_NE(report.find("TEMPERATURE REACHED GIVEN LIMIT OF  100.000"), std::string::npos);
  EXPECT_NE(test::ReadText(f.path() / "quonrun.dat").find(" 100.00000"), std::string::npos);
}

struct PathCase {
  const char* what;
  const char* example;
  int line;  // a field of the run input to change, 0 none
  size_t col;
  const char* field;
  int points;  // certified points to the limit
};

// Paths of the whole database that settle every point at the first try:
// the mixing gas from 1100 C, where a step takes O2 to the cap and the next
// one back again unless the step is shortened; and the cooling gas heated
// from 100 C, whose first point starts from trial values of 1100 C.
TEST(RobustRun, HardPathsSettleEveryPointAtTheFirstTry) {
  const PathCase cases[] = {
      {"mixing from 1100 C", "mixing", 5, 30, "1100.00000", 20},
      {"heating from 100 C", "cooling", 5, 30, " 100.00000  25.0     1100.0  ", 41},
  };
  for (const PathCase& c : cases) {
    SCOPED_TRACE(c.what);
    test::RunFolder f(c.example);
    std::string input = test::ReadText(f.path() / "quonrun.dat");
    input = input.substr(0, input.find("<SUPNAM>")) + "<SUPNAM>\n";
    if (c.line != 0) input = SetField(input, c.line, c.col, c.field);
    test::WriteText(f.path() / "quonrun.dat", input);
    ASSERT_EQ(RunIn(f, true), 0);
    std::string report = test::ReadText(f.path() / "quonout.dat");
    EXPECT_EQ(Count(report, "CERTIFICATE PASSED"), c.points);
    EXPECT_EQ(Count(report, "CERTIFICATE FAILED"), 0);
    EXPECT_EQ(Count(report, "NOT SETTLED"), 0);
  }
}

// A point that cannot be settled (here: two passes allowed, too few for any
// solve) is tried again from the gas alone and from its start, with the
// iteration's remedies, then ends the run with its conditions and the
// assemblage tried; quonrun.dat
// keeps the last settled pickup, here the run input itself.
TEST(RobustRun, UnsolvablePointEndsTheRunAndKeepsThePickup) {
  test::RunFolder f("cooling");
  std::string input = test::ReadText(f.path() / "quonrun.dat");
  input = SetField(input, 11, 15, "    2");  // NLOOP
  test::WriteText(f.path() / "quonrun.dat", input);
  ASSERT_EQ(RunIn(f, true), 2);
  std::string report = test::ReadText(f.path() / "quonout.dat");
  EXPECT_NE(report.find("POINT NOT SETTLED (NO CONVERGENCE) AT 1100.000 DEG.C.;     1.000 ATM"),
            std::string::npos);
  EXPECT_EQ(Count(report, "POINT NOT SETTLED (NO CONVERGENCE) AT 1100.000"), 5);
  EXPECT_EQ(Count(report, "TRIED AGAIN FROM THE GAS ALONE\r\n"), 1);
  EXPECT_EQ(Count(report, "TRIED AGAIN FROM THE GAS ALONE, WITH SHORTER STEPS"), 1);
  EXPECT_EQ(Count(report, "TRIED AGAIN FROM THE SAME START, WITH SHORTER STEPS"), 1);
  EXPECT_EQ(Count(report, "TRIED AGAIN FROM THE GAS ALONE, WITH A LINE SEARCH"), 1);
  const std::string message =
      "     ******** WARNING ********\r\n"
      "     NO SETTLED EQUILIBRIUM AT 1100.000 DEG.C.;     1.000 ATM; TOTMIX  0.000    \r\n"
      "     (NO CONVERGENCE) WITH THE ASSEMBLAGE:\r\n"
      "      GAS ONLY\r\n"
      "     EXECUTION ABORTED. QUONRUN.DAT HOLDS THE LAST SETTLED POINT.\r\n\r\n\r\n";
  ASSERT_GE(report.size(), message.size());
  EXPECT_EQ(report.substr(report.size() - message.size()), message);
  EXPECT_EQ(test::ReadText(f.path() / "quonrun.dat"), input);
}

struct BufferCase {
  const char* what;
  const char* fo2log;  // F10.5
  bool minerals;       // the database's minerals, or the gas alone
};

// The gas of examples/buffered held at a low oxygen fugacity: the buffer
// draws hydrogen from outside, so that at log fO2 -19 the gas holds 24
// times its water in H2 and at -40 some 1e14 moles. The equilibrium exists
// (the water, whose total is fixed, bounds the hydrogen), and every figure
// of it must be met relative to that size: the sum of the species' moles
// can no longer be formed to ERPC in moles, and a gas grown by ten decades
// is no sign of a point without solution.
TEST(RobustRun, GasAtALowImposedOxygenFugacityIsSettled) {
  const BufferCase cases[] = {
      {"log fO2 -19, with the minerals", "-19.00000", true},
      {"log fO2 -20, the gas alone", "-20.00000", false},
      {"log fO2 -25, the gas alone", "-25.00000", false},
      {"log fO2 -40, the gas alone", "-40.00000", false},
  };
  for (const BufferCase& c : cases) {
    SCOPED_TRACE(c.what);
    test::RunFolder f("buffered");
    std::string input = test::ReadText(f.path() / "quonrun.dat");
    test::WriteText(f.path() / "quonrun.dat", SetField(input, 5, 10, c.fo2log));
    if (!c.minerals) {
      const std::string db = test::ReadText(f.path() / "morvaxin.dat");
      const size_t end = db.find('\n', db.find("\nMINERALS") + 1);
      test::WriteText(f.path() / "morvaxin.dat", db.substr(0, end + 1) + "\n");
    }
    quon::Run run;
    FILE* console = std::fopen("/dev/null", "w");
    RunOptions options;
    options.robust = true;
    ASSERT_EQ(RunProgram(run, f.path().string(), console, options), 0);
    const ChemicalSystem& cs = run.cs();
    const std::string report = test::ReadText(f.path() / "quonout.dat");
    EXPECT_EQ(Count(report, "CERTIFICATE PASSED"), 1);
    EXPECT_EQ(Count(report, "NOT SETTLED"), 0);
    EXPECT_NEAR(std::log10(cs.FUG(cs.NCOMP + 1)), std::stod(c.fo2log), 1e-9);
    EXPECT_GT(cs.MTRY(1), 20 * cs.MTRY(2));  // the hydrogen drawn from the buffer
    if (!c.minerals) {
      EXPECT_EQ(cs.NMTOT, 0);
    }
  }
}

// A mixing path with LOOC 1 whose first point supersaturates several
// minerals: the literal search step goes back behind the start of the path,
// to a mixing fraction of -0.05 that takes out more nitrogen than the gas
// holds. In robust mode no search step goes behind the start: there the
// minerals are admitted one at a time, and the path goes on.
TEST(RobustRun, SearchStepNeverGoesBehindTheStartOfThePath) {
  test::RunFolder f("mixing");
  std::string input = test::ReadText(f.path() / "quonrun.dat");
  input = input.substr(0, input.find("<SUPNAM>")) + "<SUPNAM>\n";
  input = SetField(input, 5, 50, "0.3       ");  // SLIM
  input = SetField(input, 11, 30, "    1");      // LOOC
  test::WriteText(f.path() / "quonrun.dat", input);
  ASSERT_EQ(RunIn(f, true), 0);
  const std::string report = test::ReadText(f.path() / "quonout.dat");
  EXPECT_EQ(Count(report, "NEW MIXER FRACTION: -"), 0);
  EXPECT_EQ(Count(report, "NOT SETTLED"), 0);
  EXPECT_EQ(Count(report, "CERTIFICATE FAILED"), 0);
  EXPECT_GE(Count(report, "CERTIFICATE PASSED"), 3);
  EXPECT_NE(report.find("MIXING FRACTION REACHED GIVEN LIMIT OF"), std::string::npos);
}

// A single equilibrium (LOOC 3) of the whole database: the literal run
// reports the gas alone, supersaturated in a score of minerals; in robust
// mode the saturation test settles the point, its certificate passes, and,
// as for any single equilibrium, no pickup is written.
TEST(RobustRun, SingleEquilibriumIsSettled) {
  test::RunFolder f("single");
  std::string input = test::ReadText(f.path() / "quonrun.dat");
  input = input.substr(0, input.find("<SUPNAM>")) + "<SUPNAM>\n";
  test::WriteText(f.path() / "quonrun.dat", input);
  ASSERT_EQ(RunIn(f, true), 0);
  std::string report = test::ReadText(f.path() / "quonout.dat");
  EXPECT_EQ(Count(report, "CERTIFICATE PASSED"), 1);
  EXPECT_EQ(Count(report, "CERTIFICATE FAILED"), 0);
  EXPECT_NE(report.find("THE FOLLOWING MINERALS ARE PRESENTLY IN MATRIX"), std::string::npos);
  EXPECT_EQ(test::ReadText(f.path() / "quonrun.dat"), input);
  EXPECT_FALSE(fs::exists(f.path() / "quonrun.sav"));
}

// The robust main loop keeps and restores states of the run by
// CopyRunState, or by a HeldState that holds only what it copies. Into a
// state of the same run either must leave exactly the record a whole copy
// makes, the matrices A and ALU aside (each pass of a solve assembles and
// factors them before it reads them): here from the state where the
// cooling path, cut short, ended, to the state at its end, and back; a
// held state also reads back the amounts and positions of the minerals.
TEST(RobustRun, CopiedRunStateIsAWholeCopy) {
  auto run_to = [](const char* slim) {
    test::RunFolder f("cooling");
    auto run = std::make_unique<quon::Run>();
    RunOptions options;
    options.robust = true;
    if (slim != nullptr) options.settings.push_back(ParseSetting(slim));
    EXPECT_EQ(RunProgram(*run, f.path().string(), std::fopen("/dev/null", "w"), options), 0);
    return run;
  };
  // Byte for byte but for A and ALU (the record's fields lie in one block).
  auto same_but_matrices = [](const ChemicalSystem& a, const ChemicalSystem& b) {
    const auto* x = reinterpret_cast<const unsigned char*>(&a);
    const auto* y = reinterpret_cast<const unsigned char*>(&b);
    const size_t parts[][2] = {{0, offsetof(ChemicalSystem, A)},
                               {offsetof(ChemicalSystem, F), offsetof(ChemicalSystem, ALU)},
                               {offsetof(ChemicalSystem, IV), sizeof(ChemicalSystem)}};
    for (const auto& part : parts)
      if (std::memcmp(x + part[0], y + part[0], part[1] - part[0]) != 0) return false;
    return true;
  };
  const auto early = run_to("SLIM=900.0");
  const auto late = run_to(nullptr);
  ASSERT_EQ(early->cs().NS, late->cs().NS);
  ASSERT_NE(early->cs().NMIN, late->cs().NMIN);
  const std::pair<const ChemicalSystem*, const ChemicalSystem*> cases[] = {
      {&early->cs(), &late->cs()}, {&late->cs(), &early->cs()}};
  HeldState kept;  // used again from case to case, as the main loop does
  for (const bool by_held_state : {false, true}) {
    for (const auto& [into, from] : cases) {
      auto held = std::make_unique<ChemicalSystem>(*into);
      ASSERT_FALSE(same_but_matrices(*held, *from));
      if (by_held_state) {
        kept.Hold(*from);
        for (int j = 1; j <= from->NMTOT; ++j) {
          ASSERT_EQ(kept.MINTRY(j), from->MINTRY(j)) << j;
          ASSERT_EQ(kept.MINPOS(j), from->MINPOS(j)) << j;
        }
        kept.Restore(*held);
      } else {
        CopyRunState(*held, *from);
      }
      EXPECT_TRUE(same_but_matrices(*held, *from))
          << "from TEMP " << from->TEMP << (by_held_state ? ", by a held state" : "");
      EXPECT_EQ(held->MTRY(held->NS), from->MTRY(from->NS));
      EXPECT_EQ(held->MINTRY(held->NMTOT), from->MINTRY(from->NMTOT));
    }
  }
}

#ifndef NDEBUG
// Debug builds check that a held state goes back into a record that holds
// what it leaves out as the record it was held from did (here a formula of
// the database changed in between).
TEST(RobustRunDeathTest, HeldStateChecksWhatItLeavesOut) {
  auto cs = std::make_unique<ChemicalSystem>();
  cs->NS = 5;
  cs->NMTOT = 3;
  HeldState held;
  held.Hold(*cs);
  held.Restore(*cs);  // the same record: nothing to tell
  cs->COEF(4, 2) = 0.5;
  EXPECT_DEATH(held.Restore(*cs), "");
}
#endif

}  // namespace
}  // namespace quon
