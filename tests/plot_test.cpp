// The plot file: title records, species records (IPUNCH 1 and 2) and
// number blocks (IPUNCH 3 and 4).
#include "io/Plot.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "io/Units.h"
#include "solver/ChemicalSystem.h"
#include "tests/FreshState.h"

namespace quon {
namespace {

// These tests fill a small chemical system with made-up species and minerals, call WriteTitles or
// WritePlotRecords, and compare the text left in io.PLOT record by record. SetUp gives the state
// and the two titles, Species adds species whose logarithms are whole numbers, and Records cuts
// the text at each CR LF. IPUNCH picks the form of the output, and the writer itself moves it from
// 3 to 4. State and plot text both outlast a call, so a test with several cases clears the plot or
// runs SetUp again between them.
class PlotTest : public ::testing::Test, protected test::State {
 protected:
  void SetUp() override {
    // Some tests call SetUp again inside a loop, so it must rebuild the whole state and also empty
    // the plot; otherwise the records of one case would be counted in the next.
    cs = ChemicalSystem{};
    Initialise(cs);
    io.PLOT.Clear();
    cs.TITLE1 = Title("FIRST TITLE");
    cs.TITLE2 = Title("SECOND TITLE OF THE RUN");
    cs.TEMP = 25;
    cs.PFLUID = 1;
  }

  // Species 1..ns named S1.., with fugacity 10**-i and moles 10**-(i+1);
  // species NCOMP+1 has fugacity 1e-20.
  void Species(int ncomp, int ns) {
    cs.NCOMP = ncomp;
    cs.NS = ns;
    for (int i = 1; i <= ns; ++i) {
      cs.NAME(i) = Name("S" + std::to_string(i));
      cs.FUG(i) = std::pow(10.0, -i);
      cs.MTRY(i) = std::pow(10.0, -(i + 1));
    }
    // Comes after the loop because it must replace the 10**-i given to that species when ns
    // exceeds ncomp. Its logarithm is the -20.00000 of every species record, and a number block
    // shows it as 0.1000D-19.
    cs.FUG(ncomp + 1) = 1e-20;
  }

  // Blank records are kept as empty strings, so the counts in the tests include them. Text after
  // the last CR LF is not returned, but it fails the check at the end.
  std::vector<std::string> Records() {
    std::vector<std::string> records;
    const std::string& text = io.PLOT.text();
    size_t at = 0;
    for (size_t end = text.find("\r\n"); end != std::string::npos; end = text.find("\r\n", at)) {
      records.push_back(text.substr(at, end - at));
      at = end + 2;
    }
    EXPECT_EQ(at, text.size()) << "every record ends with CR LF";
    return records;
  }
};

TEST_F(PlotTest, TitlesOnlyForSpeciesRecords) {
  for (int ipunch : {0, 1, 2, 3, 4, 5}) {
    SCOPED_TRACE(ipunch);
    SetUp();
    cs.IPUNCH = ipunch;
    WriteTitles(cs, io);
    if (ipunch == 1 || ipunch == 2) {
      EXPECT_EQ(Records(), (std::vector<std::string>{std::string(cs.TITLE1.view()),
                                                     std::string(cs.TITLE2.view())}));
    } else {
      // With IPUNCH 3 the titles are part of the heading that WritePlotRecords writes, so
      // WriteTitles must stay silent or they would appear twice.
      EXPECT_EQ(io.PLOT.text(), "");
    }
  }
}

TEST_F(PlotTest, SpeciesRecords) {
  Species(2, 10);
  cs.NMTOT = 3;
  cs.MINNAM(1) = Name("NEVER");
  cs.MINNAM(2) = Name("CALCITE");
  cs.MINNAM(3) = Name("NEGATIVE");
  cs.MINTRY(2) = 0.01;
  cs.MINTRY(3) = -1e-5;
  cs.IPUNCH = 1;
  WriteTitles(cs, io);
  WritePlotRecords(cs, io);
  const std::vector<std::string> records = Records();
  // Two titles, one blank record, then ten species and three minerals.
  ASSERT_EQ(records.size(), 2u + 1 + 13);
  EXPECT_EQ(records[2], "");
  EXPECT_EQ(records[3], "S1        -1.00000  25.00000   1.00000 -20.00000   0.00000");
  EXPECT_EQ(records[12], "S10      -10.00000  25.00000   1.00000 -20.00000   0.00000");
  // NEVER has no amount, and a zero or negative amount has no logarithm, so both print the floor
  // of -300. CALCITE at 0.01 mol gives -2.
  EXPECT_EQ(records[13], "NEVER   -300.00000  25.00000   1.00000 -20.00000   0.00000");
  EXPECT_EQ(records[14], "CALCITE   -2.00000  25.00000   1.00000 -20.00000   0.00000");
  // The name takes eight columns and the number ten, so a full name and -300.00000 meet without a
  // blank.
  EXPECT_EQ(records[15], "NEGATIVE-300.00000  25.00000   1.00000 -20.00000   0.00000");

  // IPUNCH 2 plots the mole numbers; a zero amount prints the floor.
  io.PLOT.Clear();
  cs.IPUNCH = 2;
  cs.MTRY(2) = 0;
  WritePlotRecords(cs, io);
  const std::vector<std::string> moles = Records();
  ASSERT_EQ(moles.size(), 14u);
  EXPECT_EQ(moles[1], "S1        -2.00000  25.00000   1.00000 -20.00000   0.00000");
  EXPECT_EQ(moles[2], "S2      -300.00000  25.00000   1.00000 -20.00000   0.00000");
}

TEST_F(PlotTest, LogOfTheGasToRockRatio) {
  struct {
    double totmix, gasrok;
    const char* ratio;
  } const cases[] = {
      {0, 100, "   0.00000"},  // nothing added yet
      {2, 100, "   2.00000"},
      {2, 0, "**********"},      // not yet formed: log10 0 is no number
      {-0.5, -3, "**********"},  // a titration searched below 0
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ratio);
    SetUp();
    Species(1, 2);
    cs.IPUNCH = 1;
    // A zero TOTMIX prints 0.00000 even though GASROK is 100, so the ratio's logarithm counts only
    // once something has been added.
    cs.TOTMIX = c.totmix;
    cs.GASROK = c.gasrok;
    WritePlotRecords(cs, io);
    EXPECT_EQ(Records()[1],
              std::string("S1        -1.00000  25.00000   1.00000 -20.00000") + c.ratio);
  }
}

TEST_F(PlotTest, NumberBlocksWithoutMinerals) {
  Species(3, 12);
  cs.IPUNCH = 3;
  for (int c = 1; c <= 3; ++c) {
    cs.MTOT(c) = 2.0 * c;
    cs.MTOT0(c) = 1.5 * c;
  }
  WritePlotRecords(cs, io);
  // The writer moves IPUNCH on to 4 after the heading, which is how the next call knows to leave
  // the heading out.
  EXPECT_EQ(cs.IPUNCH, 4);
  const std::vector<std::string> first = Records();
  ASSERT_EQ(first.size(), 11u);
  EXPECT_EQ(first[0], "    3   12    1");
  EXPECT_EQ(first[1], std::string(cs.TITLE1.view()));
  EXPECT_EQ(first[2], std::string(cs.TITLE2.view()));
  // The fields have fixed widths and no separators: 1.00000 is followed directly by 0.1000D-19.
  EXPECT_EQ(first[3], "  25.00000   1.000000.1000D-190.0000D+00");
  // Mole numbers go eight to a record, so twelve species fill one record and put four in the next.
  EXPECT_EQ(first[4],
            "0.1000D-010.1000D-020.1000D-030.1000D-040.1000D-050.1000D-060.1000D-070.1000D-08");
  EXPECT_EQ(first[5], "0.1000D-090.1000D-100.1000D-110.1000D-12");
  EXPECT_EQ(first[6], "0.2000D+010.4000D+010.6000D+01");
  EXPECT_EQ(first[7], "0.1500D+010.3000D+010.4500D+01");
  EXPECT_EQ(first[8], "  1     bogus     0.00000");
  EXPECT_EQ(first[9], "");
  EXPECT_EQ(first[10], "");

  // The next point: the same block without the heading.
  io.PLOT.Clear();
  WritePlotRecords(cs, io);
  const std::vector<std::string> next = Records();
  // The eleven records of the first point less the counts and the two titles.
  ASSERT_EQ(next.size(), 8u);
  EXPECT_EQ(next[0], first[3]);
  EXPECT_EQ(next[5], first[8]);
}

TEST_F(PlotTest, NumberBlockMinerals) {
  Species(1, 1);
  cs.IPUNCH = 4;
  cs.NMTOT = 3;
  cs.MINNAM(2) = Name("CALCITE");
  cs.MINNAM(3) = Name("DOLOMITE");
  cs.MINTRY(2) = 0.5;
  cs.MWMIN(2) = 100;
  cs.MINTRY(3) = 1.5;
  cs.MWMIN(3) = 100;
  cs.ACTSS(3) = 1;
  cs.SSTOT(1) = 2;
  cs.NMIN = 2;
  // The list sets the order of printing, so DOLOMITE, mineral 3, comes before CALCITE.
  cs.MINLST(1) = 3;
  cs.MINLST(2) = 2;
  struct {
    double solgrm;
    const char* calcite;
    const char* dolomite;
  } const cases[] = {
      {200, "  2  CALCITE   .50000D+00.50000D+02.25000D+02.10000D+01",
       "  3  DOLOMITE  .15000D+01.15000D+03.75000D+02.75000D+00"},
      // Solids of no weight: the weight percent is printed as 0.
      {0, "  2  CALCITE   .50000D+00.50000D+02.00000D+00.10000D+01",
       "  3  DOLOMITE  .15000D+01.15000D+03.00000D+00.75000D+00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.solgrm);
    io.PLOT.Clear();
    // SOLGRM is taken as given, not summed here. CALCITE weighs 0.5 * 100 = 50 g, which is 25
    // percent of 200 g; DOLOMITE's last figure is 1.5 / 2 = 0.75.
    cs.SOLGRM = c.solgrm;
    WritePlotRecords(cs, io);
    const std::vector<std::string> records = Records();
    ASSERT_EQ(records.size(), 9u);
    EXPECT_EQ(records[4], "  1     bogus     0.00000");
    EXPECT_EQ(records[5], c.dolomite);
    EXPECT_EQ(records[6], c.calcite);
  }
}

TEST_F(PlotTest, OtherValuesWriteNothing) {
  Species(1, 2);
  for (int ipunch : {0, 5, -1}) {
    cs.IPUNCH = ipunch;
    WritePlotRecords(cs, io);
    EXPECT_EQ(io.PLOT.text(), "");
    // The step from 3 to 4 must not touch other values either.
    EXPECT_EQ(cs.IPUNCH, ipunch);
  }
}

}  // namespace
}  // namespace quon
