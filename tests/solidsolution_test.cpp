// Solid-solution grouping: the table of pass 1, the limits at their edges,
// single-member indices turning into pure phases, the numbering of the
// active solutions in index order and their totals over the matrix.
#include "phases/SolidSolution.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "io/Units.h"
#include "solver/ChemicalSystem.h"
#include "tests/FreshState.h"

namespace quon {
namespace {

const char* kHeading =
    "\r\n"
    "      THE FOLLOWING MINERALS AND/OR GASES WITH IDENTICAL\r\n"
    "      INDEX ARE IN SOLID SOLUTION:\r\n"
    "\r\n"
    "        MINERAL    INDEX    B(NM)\r\n";

class SolidSolutionTest : public ::testing::Test, protected test::State {
 protected:
  void SetUp() override { test::FreshState(cs, io); }
  void TearDown() override {
    io.REPORT.Clear();
    io.CONSOLE.Clear();
  }
  // Minerals 1..n named M<j> with the given indices, B = 1.
  void Minerals(const std::vector<int>& index) {
    cs.NMTOT = static_cast<int>(index.size());
    for (int j = 1; j <= cs.NMTOT; ++j) {
      cs.MINNAM(j) = Name("M" + std::to_string(j));
      cs.SSIDX(j) = index[static_cast<size_t>(j - 1)];
      cs.B(j) = 1.0;
    }
  }
  // Mineral j in the matrix at the next position with `moles`.
  void InMatrix(int j, double moles) {
    ++cs.NMIN;
    cs.MINLST(cs.NMIN) = j;
    cs.MINPOS(j) = cs.NMIN;
    cs.MINTRY(j) = moles;
  }
  void GroupStops() {
    try {
      GroupSolidSolutions(cs, io);
      ADD_FAILURE() << "the run did not stop";
    } catch (const io::RunStop& stop) {
      EXPECT_EQ(stop.status, io::kExitInputError);
    }
  }
};

TEST_F(SolidSolutionTest, NoIndexWritesTheHeadingOnly) {
  Minerals({0, 0, 0});
  cs.SUMX(3) = 1;
  GroupSolidSolutions(cs, io);
  EXPECT_EQ(io.REPORT.text(), kHeading);
  EXPECT_EQ(io.CONSOLE.text(), "");
  for (int h = 1; h <= MAXSS; ++h) EXPECT_EQ(cs.NMEM(h), 0);
  EXPECT_EQ(cs.SUMX(3), 0.0);
}

// Three members of index 4 and one of index 7: four rows; index 7 is a
// pure phase from now on and index 4 is active solution 1.
TEST_F(SolidSolutionTest, SingleMemberIndexBecomesAPurePhase) {
  Minerals({4, 0, 7, 4, 4});
  cs.B(3) = 0.5;
  cs.B(5) = 12.25;
  InMatrix(1, 0.25);
  InMatrix(3, 1.0);
  InMatrix(5, 0.5);
  cs.ACTSS(2) = 9;  // cleared by pass 1
  GroupSolidSolutions(cs, io);
  EXPECT_EQ(io.REPORT.text(), std::string(kHeading) +
                                  "        M1             4    1.000\r\n"
                                  "        M3             7    0.500\r\n"
                                  "        M4             4    1.000\r\n"
                                  "        M5             4   12.250\r\n");
  EXPECT_EQ(cs.NMEM(4), 3);
  EXPECT_EQ(cs.MEMBER(4, 1), 1);
  EXPECT_EQ(cs.MEMBER(4, 2), 4);
  EXPECT_EQ(cs.MEMBER(4, 3), 5);
  EXPECT_EQ(cs.NMEM(7), 0);
  EXPECT_EQ(cs.MEMBER(7, 1), 0);
  EXPECT_EQ(cs.SSIDX(3), 0);
  EXPECT_EQ(cs.SSIDX(1), 4);
  EXPECT_EQ(cs.SSTOT(1), 0.75);
  EXPECT_EQ(cs.ACTSS(1), 1);
  EXPECT_EQ(cs.ACTSS(5), 1);
  EXPECT_EQ(cs.ACTSS(4), 0);  // not in the matrix
  EXPECT_EQ(cs.ACTSS(3), 0);
  EXPECT_EQ(cs.ACTSS(2), 0);
}

// Active solutions are numbered in index order, not by the index.
TEST_F(SolidSolutionTest, ActiveSolutionsNumberedInIndexOrder) {
  Minerals({9, 2, 9, 2, 5, 5});
  InMatrix(1, 1.0);
  InMatrix(3, 2.0);
  InMatrix(2, 0.125);
  GroupSolidSolutions(cs, io);
  // Index 2 (minerals 2, 4) is K 1; index 5 (5, 6) K 2; index 9 (1, 3) K 3.
  EXPECT_EQ(cs.SSTOT(1), 0.125);
  EXPECT_EQ(cs.SSTOT(2), 0.0);  // an active solution with no member in the matrix
  EXPECT_EQ(cs.SSTOT(3), 3.0);
  EXPECT_EQ(cs.ACTSS(2), 1);
  EXPECT_EQ(cs.ACTSS(4), 0);
  EXPECT_EQ(cs.ACTSS(5), 0);
  EXPECT_EQ(cs.ACTSS(6), 0);
  EXPECT_EQ(cs.ACTSS(1), 3);
  EXPECT_EQ(cs.ACTSS(3), 3);
}

// Pass 2 follows the matrix; the membership of pass 1 stays, and a member
// that left the matrix keeps its ACTSS.
TEST_F(SolidSolutionTest, UpdateFollowsTheMatrix) {
  Minerals({3, 3, 3, 8});
  InMatrix(1, 1.0);
  GroupSolidSolutions(cs, io);
  EXPECT_EQ(cs.SSTOT(1), 1.0);
  io.REPORT.Clear();

  cs.MINPOS(1) = 0;  // mineral 1 leaves, 2 and 3 enter
  cs.MINTRY(1) = 0;
  InMatrix(2, 0.5);
  InMatrix(3, 0.25);
  cs.SUMX(3) = 0.9;
  UpdateActiveSolidSolutions(cs);
  EXPECT_EQ(cs.SSTOT(1), 0.75);
  EXPECT_EQ(cs.ACTSS(1), 1);
  EXPECT_EQ(cs.ACTSS(2), 1);
  EXPECT_EQ(cs.ACTSS(3), 1);
  EXPECT_EQ(cs.NMEM(3), 3);
  EXPECT_EQ(cs.NMEM(8), 0);
  EXPECT_EQ(cs.SSIDX(4), 0);
  EXPECT_EQ(cs.SUMX(3), 0.0);
  EXPECT_EQ(io.REPORT.text(), "");
}

TEST_F(SolidSolutionTest, IndexLimit) {
  Minerals({15, 15});
  GroupSolidSolutions(cs, io);
  EXPECT_EQ(cs.NMEM(15), 2);

  for (int bad : {16, -1}) {
    SetUp();
    Minerals({1, bad, 1});
    GroupStops();
    const std::string message = bad == 16 ? " 16" : " -1";
    EXPECT_EQ(io.REPORT.text(), std::string(kHeading) + "        M1             1    1.000\r\n" +
                                    "\r\n"
                                    "     M2       HAS A TOO LARGE SOLID SOLUTION INDEX (" +
                                    message +
                                    ")\r\n"
                                    "     MAXIMUM VALUE ALLOWED IS  15\r\n"
                                    "\r\n"
                                    "\r\n")
        << bad;
  }
}

TEST_F(SolidSolutionTest, MemberLimit) {
  Minerals(std::vector<int>(20, 6));
  GroupSolidSolutions(cs, io);
  EXPECT_EQ(cs.NMEM(6), 20);
  EXPECT_EQ(cs.MEMBER(6, 20), 20);

  SetUp();
  Minerals(std::vector<int>(21, 6));
  GroupStops();
  const std::string& text = io.REPORT.text();
  const std::string message =
      "        M20            6    1.000\r\n"
      "\r\n"
      "     M21      IS PART OF A SOLID SOLUTION WITH TOO MANY END MEMBERS ( 21)\r\n"
      "     MAXIMUM NUMBER ALLOWED IS  20\r\n"
      "\r\n"
      "\r\n";
  ASSERT_GE(text.size(), message.size());
  EXPECT_EQ(text.substr(text.size() - message.size()), message);
  // Heading and twenty rows before the message.
  EXPECT_EQ(text.size(), std::string(kHeading).size() + 20 * 35 + message.size() - 35);
}

}  // namespace
}  // namespace quon
