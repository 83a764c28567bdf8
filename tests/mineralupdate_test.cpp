// Mineral amounts after each Newton step: the removal rules for pure
// minerals and solid-solution members, the closing-up of the matrix list,
// the pressure cap, the matrix-size limits and the component floor.
#include "phases/MineralUpdate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "io/Units.h"
#include "solver/ChemicalSystem.h"
#include "tests/SolverTestSystems.h"

namespace quon {
namespace {

// Drives the mineral update, the matrix-size check and the component floor directly, on a small
// hand-built state instead of a full solver run. The fixture resets the shared state and defines
// two components and four one-component minerals. A test then puts minerals into the matrix, sets
// a correction for each position, calls the update with a step number, and checks amounts, list
// order and messages. Corrections go by matrix position but amounts by mineral number, and the two
// part ways once a mineral leaves. Tables of cases rebuild or clear the state between entries,
// because an update changes the lists and writes to the units.
class MineralUpdateTest : public ::testing::Test, protected test::State {
 protected:
  void SetUp() override {
    test::ResetState(cs, io);
    test::SetComponent(cs, 1, "H2", 1, 1);
    test::SetComponent(cs, 2, "H2O", 1, 1);
    cs.PFLUID = 1;
    cs.LIMSOL = 1;
    for (int j = 1; j <= 4; ++j)
      test::SetMineral(cs, j, "MIN" + std::to_string(j), 1.0, {{2, 1.0}});
  }
  // The correction of the mineral at matrix position p.
  double& Correction(int p) { return cs.DELTA(cs.NCOMP + 1 + p); }
};

// For a removed mineral, amount is the value that is judged and printed; MINTRY itself then ends
// at 1e-300.
struct PureCase {
  const char* what;
  int s;
  double solmin;
  double amount;  // MINTRY after the update
  bool removed;
};

TEST_F(MineralUpdateTest, PureMineralLeavesOnlyBelowANegativeSolminFromTheFifthStep) {
  const std::vector<PureCase> cases = {
      {"fourth step", 4, -1e-8, -2e-8, false},
      {"fifth step", 5, -1e-8, -2e-8, true},
      {"SOLMIN 0 never removes", 9, 0.0, -5.0, false},
      {"a positive SOLMIN never removes", 9, 1e-3, -5.0, false},
      {"exactly at SOLMIN stays", 5, -1e-8, -1e-8, false},
  };
  for (const PureCase& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    cs.SOLMIN = c.solmin;
    test::AddToMatrix(cs, 1, 1e-3);
    // The update adds this to the starting 1e-3, so the sum lands on c.amount up to rounding. The
    // check for a kept mineral repeats the same arithmetic so that it can compare exactly.
    Correction(1) = c.amount - 1e-3;
    UpdateMineralAmounts(cs, io, c.s);
    if (c.removed) {
      EXPECT_EQ(cs.NMIN, 0);
      EXPECT_EQ(cs.MINPOS(1), 0);
      EXPECT_EQ(cs.MINTRY(1), 1e-300);
      // N counts the components, the minerals and one more unknown: 2 + 0 + 1 = 3.
      EXPECT_EQ(cs.N, 3);
      const std::string line = "     MIN1     MINTRY= -0.200D-07 MINERAL REMOVED FROM MATRIX\r\n";
      EXPECT_EQ(io.CONSOLE.text(), line);
      EXPECT_EQ(io.REPORT.text(), line);
    } else {
      EXPECT_EQ(cs.NMIN, 1);
      EXPECT_EQ(cs.MINTRY(1), 1e-3 + (c.amount - 1e-3));
      EXPECT_EQ(io.REPORT.text(), "");
    }
  }
}

TEST_F(MineralUpdateTest, ConsecutiveRemovalsCloseUpTheList) {
  cs.SOLMIN = -1e-8;
  for (int j = 1; j <= 4; ++j) test::AddToMatrix(cs, j, 1.0);
  for (int p = 1; p <= 4; ++p) {
    // Each position gets its own values, so the checks below can tell an entry that moved with its
    // mineral from one that stayed in place.
    cs.FTOL(cs.NCOMP + 1 + p) = 10.0 * p;
    cs.F(cs.NCOMP + 1 + p) = 100.0 * p;
    cs.WDAMP(cs.NCOMP + 1 + p) = 0.5 * p;
  }
  // The amounts become 1 - 2 = -1 and 1 - 3 = -2. The two are neighbours on purpose: a loop that
  // closed the gap and then stepped on would skip MIN2, which has just slid into position 1.
  Correction(1) = -2.0;  // MIN1 and MIN2 fall below SOLMIN
  Correction(2) = -3.0;
  // MIN3 ends at position 1 but must still get this 0.25; reading the correction at its new
  // position would give it -2.0. Binary fractions keep the sums exact.
  Correction(3) = 0.25;
  Correction(4) = 0.5;
  UpdateMineralAmounts(cs, io, 6);

  EXPECT_EQ(cs.NMIN, 2);
  EXPECT_EQ(cs.N, cs.NCOMP + 3);
  EXPECT_EQ(cs.MINLST(1), 3);
  EXPECT_EQ(cs.MINLST(2), 4);
  EXPECT_EQ(cs.MINLST(3), 0);
  EXPECT_EQ(cs.MINPOS(3), 1);
  EXPECT_EQ(cs.MINPOS(4), 2);
  EXPECT_EQ(cs.MINPOS(1), 0);
  EXPECT_EQ(cs.MINPOS(2), 0);
  // Each mineral received the correction computed for its own variable.
  EXPECT_EQ(cs.MINTRY(3), 1.25);
  EXPECT_EQ(cs.MINTRY(4), 1.5);
  EXPECT_EQ(cs.MINTRY(1), 1e-300);
  EXPECT_EQ(cs.MINTRY(2), 1e-300);
  // Tolerances and residuals follow their minerals; damping weights stay
  // with the equation numbers.
  EXPECT_EQ(cs.FTOL(cs.NCOMP + 2), 30.0);
  EXPECT_EQ(cs.FTOL(cs.NCOMP + 3), 40.0);
  EXPECT_EQ(cs.F(cs.NCOMP + 2), 300.0);
  EXPECT_EQ(cs.F(cs.NCOMP + 3), 400.0);
  // Had the weights moved with MIN3 and MIN4, these would read 1.5 and 2.0.
  EXPECT_EQ(cs.WDAMP(cs.NCOMP + 2), 0.5);
  EXPECT_EQ(cs.WDAMP(cs.NCOMP + 3), 1.0);
  EXPECT_EQ(io.REPORT.text(),
            "     MIN1     MINTRY= -0.100D+01 MINERAL REMOVED FROM MATRIX\r\n"
            "     MIN2     MINTRY= -0.200D+01 MINERAL REMOVED FROM MATRIX\r\n");
}

TEST_F(MineralUpdateTest, RemovingTheOnlyMineralEmptiesTheMatrixAndTheSolids) {
  cs.SOLMIN = -1e-8;
  test::AddToMatrix(cs, 2, 1.0);
  // SOLMOL goes by mineral number, so this is entry 2 although the mineral sits at matrix position
  // 1. The update must clear it, or the removed mineral would still count as a solid.
  cs.SOLMOL(2) = 1.0;
  Correction(1) = -3.0;
  UpdateMineralAmounts(cs, io, 5);
  EXPECT_EQ(cs.NMIN, 0);
  EXPECT_EQ(cs.MINLST(1), 0);
  EXPECT_EQ(cs.N, cs.NCOMP + 1);
  EXPECT_EQ(cs.SOLMOL(2), 0.0);
}

// Minerals 1 and 2 form active solid solution 1 (index 3); mineral 3 is
// pure.
class SolidSolutionUpdateTest : public MineralUpdateTest {
 protected:
  void SetUp() override {
    MineralUpdateTest::SetUp();
    cs.NMEM(3) = 2;
    cs.MEMBER(3, 1) = 1;
    cs.MEMBER(3, 2) = 2;
    for (int j = 1; j <= 2; ++j) {
      // A solution has two numbers: SSIDX leads to its member list at index 3, while ACTSS gives
      // its active number 1, which indexes SSTOT.
      cs.SSIDX(j) = 3;
      cs.ACTSS(j) = 1;
    }
    test::AddToMatrix(cs, 1, 0.25);
    test::AddToMatrix(cs, 2, 0.5);
    test::AddToMatrix(cs, 3, 2.0);
    // Must match the members' starting amounts, 0.25 + 0.5.
    cs.SSTOT(1) = 0.75;
  }
};

struct MemberCase {
  const char* what;
  int s;
  int limsol;
  bool removed;
};

TEST_F(SolidSolutionUpdateTest, MemberWithoutAmount) {
  const std::vector<MemberCase> cases = {
      {"held before the seventh step", 6, 2, false},
      {"held with LIMSOL 1", 9, 1, false},
      {"leaves from the seventh step with LIMSOL 2", 7, 2, true},
  };
  for (const MemberCase& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    cs.LIMSOL = c.limsol;
    Correction(1) = -0.25;  // member 1 reaches exactly 0
    Correction(2) = 0.125;
    Correction(3) = 1.0;
    UpdateMineralAmounts(cs, io, c.s);
    // Checked for held and removed cases alike: the other minerals get their own corrections, 0.5
    // + 0.125 and 2 + 1, whatever happens to member 1.
    EXPECT_EQ(cs.MINTRY(2), 0.625);
    EXPECT_EQ(cs.MINTRY(3), 3.0);
    if (!c.removed) {
      EXPECT_EQ(cs.NMIN, 3);
      // A held member is set to a tiny positive amount rather than 0, and SSTOT is summed from
      // that replaced value.
      EXPECT_EQ(cs.MINTRY(1), 1e-20);
      EXPECT_EQ(cs.SSTOT(1), 1e-20 + 0.625);
      EXPECT_EQ(io.REPORT.text(), "");
      continue;
    }
    EXPECT_EQ(cs.NMIN, 2);
    EXPECT_EQ(cs.MINLST(1), 2);
    EXPECT_EQ(cs.MINLST(2), 3);
    EXPECT_EQ(cs.ACTSS(1), 0);
    // The remaining member is a pure phase from now on, already for the
    // rest of this update: it no longer counts in SSTOT.
    EXPECT_EQ(cs.ACTSS(2), 0);
    EXPECT_EQ(cs.SSTOT(1), 0.0);
    EXPECT_EQ(io.REPORT.text(),
              "     MIN1     MINTRY=  0.000D+00 MINERAL REMOVED FROM MATRIX\r\n"
              "     MIN2     NOT IN SOLID SOLUTION ANYMORE\r\n");
    EXPECT_EQ(io.CONSOLE.text(),
              "     MIN1     MINTRY=  0.000D+00 MINERAL REMOVED FROM MATRIX\r\n"
              "     MIN2     NOT IN SOLID SOLUTION ANYMORE\r\n");
  }
}

TEST_F(MineralUpdateTest, PressureIsCappedWhileMineralsArePresent) {
  const std::vector<std::pair<double, double>> cases = {{20000, 10000}, {10000, 10000}, {50, 50}};
  for (const auto& [given, used] : cases) {
    SetUp();
    test::AddToMatrix(cs, 1, 1.0);
    cs.PFLUID = given;
    // A stale value that none of the cases expects, so the check on LOGP shows that it is
    // recomputed from the pressure in use, even when no cap applies.
    cs.LOGP = 0;
    UpdateMineralAmounts(cs, io, 1);
    EXPECT_EQ(cs.PFLUID, used);
    EXPECT_EQ(cs.LOGP, std::log10(used));
  }
}

struct SizeCase {
  int ncomp;
  int nmin;
  const char* message;  // "" when the size is accepted
};

TEST_F(MineralUpdateTest, MatrixLimitsAtTheirEdges) {
  // N is ncomp + nmin + 1. 42 and 42 give 85, just accepted; 40 and 44 also give 85 but break the
  // phase limit; 42 and 43 break both limits, and the size message is the one reported.
  const std::vector<SizeCase> cases = {
      {42, 42, ""},
      {40, 44,
       "\r\n     TOO MANY PHASES IN MATRIX ( 44); MAXIMUM NUMBER ALLOWED IS  42\r\n\r\n\r\n"},
      {42, 43, "\r\n     SIZE OF MATRIX REACHED LIMIT.  N =  86  MAXIMUM SIZE IS  85\r\n\r\n\r\n"},
      {2, 42, ""},
      {2, 43,
       "\r\n     TOO MANY PHASES IN MATRIX ( 43); MAXIMUM NUMBER ALLOWED IS  42\r\n\r\n\r\n"},
  };
  for (const SizeCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.ncomp) + " components, " + std::to_string(c.nmin) + " minerals");
    // SetUp is not repeated in this loop, so the text of an earlier case has to be cleared here.
    io.REPORT.Clear();
    cs.NCOMP = c.ncomp;
    cs.NMIN = c.nmin;
    bool stopped = false;
    try {
      CheckMatrixSize(cs, io);
    } catch (const io::RunStop& stop) {
      stopped = true;
      EXPECT_EQ(stop.status, io::kExitComputation);
    }
    // N is updated even when the check stops the run.
    EXPECT_EQ(cs.N, c.ncomp + c.nmin + 1);
    // The conversion to std::string makes this compare text; two const char pointers would compare
    // addresses.
    EXPECT_EQ(stopped, std::string(c.message) != "");
    EXPECT_EQ(io.REPORT.text(), c.message);
  }
}

TEST_F(MineralUpdateTest, ComponentFloor) {
  // The floor includes its own boundary: exactly 1e-300 still warns although its value does not
  // change, while 2e-300 passes untouched.
  const std::vector<std::pair<double, bool>> cases = {
      {1e-300, true}, {0.0, true}, {-1.0, true}, {2e-300, false}};
  for (const auto& [moles, warned] : cases) {
    io.CONSOLE.Clear();
    cs.MTRY(2) = moles;
    FloorComponentMoles(cs, io, 2);
    EXPECT_EQ(cs.MTRY(2), warned ? 1e-300 : moles);
    // 0.100-299 is 0.1 x 10^-299, that is 1e-300; with a three-digit exponent the Fortran form
    // drops the letter D.
    EXPECT_EQ(io.CONSOLE.text(),
              warned ? "     ** WARNING !  MOLALITY OF H2O      LESS THAN  0.100-299\r\n" : "");
  }
}

}  // namespace
}  // namespace quon
