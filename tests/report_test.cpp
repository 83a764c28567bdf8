// The equilibrium page of the report, written out in full for a gas alone
// and for a gas with a pure mineral and a solid-solution member, and the
// rules of its parts: the print threshold, the GASGRM default, the weight
// percent without solids, the mixing and titration amounts.
#include "io/Report.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "io/Units.h"
#include "solver/ChemicalSystem.h"
#include "tests/SolverTestSystems.h"

namespace quon {
namespace {

// The tests build a state by hand, let WriteEquilibriumReport write its page, and compare the text
// in io.REPORT and io.CONSOLE in full or by the lines that matter. They also check the figures
// that the writer stores back in the system, such as weights, densities and the gas to rock ratio.
// SetUp makes a gas of two components and three derived species, and Minerals, called after it,
// adds two solids. Some stored figures carry over to the next page, so a test that writes several
// pages depends on what it resets between them. kRn is a std::string so that literals can be
// joined to it with +.
const std::string kRn = "\r\n";

class ReportTest : public ::testing::Test, protected test::State {
 protected:
  // Values chosen to print exactly: fugacities are mole numbers over
  // GASTOT = 2 at 1 atm, and H2O has a fugacity coefficient of 0.8.
  void SetUp() override {
    test::ResetState(cs, io);
    cs.TITLE1 = Title("TITLE ONE");
    cs.TITLE2 = Title("TITLE TWO");
    cs.NLOOP = 50;
    cs.TEMP = 1000.0;
    cs.PFLUID = 1.0;
    cs.GASTOT = 2.0;
    cs.SUPRNT = 1e-10;
    test::SetComponent(cs, 1, "H2", 1.0, 0.5);
    test::SetComponent(cs, 2, "H2O", 2.0, 1.25, 0.8);
    test::SetSpecies(cs, 3, "O2", 0, {{1, -2.0}, {2, 2.0}});
    test::SetSpecies(cs, 4, "OH", 0, {{1, -0.5}, {2, 1.0}});
    test::SetSpecies(cs, 5, "H", 0, {{1, 0.5}});
    cs.MWC(1) = 2.0;
    cs.MWC(2) = 18.0;
    cs.MTOT0(1) = 0.4;
    cs.MTOT0(2) = 1.5;
    // The last three amounts test the print threshold of 1e-10: O2 is far below it, OH exactly on
    // it and H just under it.
    const double moles[] = {0.5, 1.25, 1e-12, 1e-10, 9.99e-11};
    for (int i = 1; i <= 5; ++i) {
      cs.MTRY(i) = moles[i - 1];
      // GAMMA must already be set by the calls above. H2O gets 0.8 * 1.25 / 2 = 0.5, so its
      // fugacity differs from its partial pressure of 0.625.
      cs.FUG(i) = cs.GAMMA(i) * moles[i - 1] / 2.0;
    }
  }

  // QUARTZ, pure: 0.01 mol of 100 g/mol. HALITE: 0.03 mol of 50 g/mol in
  // an active solid solution holding 0.04 mol.
  void Minerals() {
    test::SetMineral(cs, 1, "QUARTZ", 0.0, {{2, 1.0}}, 100.0);
    test::SetMineral(cs, 2, "HALITE", 0.0, {{1, 1.0}}, 50.0);
    test::AddToMatrix(cs, 1, 0.01);
    test::AddToMatrix(cs, 2, 0.03);
    cs.ACTSS(2) = 1;
    cs.SSTOT(1) = 0.04;
    // Set by hand and not derived from the mineral amounts. With the gas moles they make up the
    // totals on the page: 0.4 + 0.6 = 1 and 1.5 + 0.5 = 2.
    cs.SOLMOL(1) = 0.6;
    cs.SOLMOL(2) = 0.5;
  }
};

// Each title is padded to 80 columns, here 9 letters and 71 blanks. The 7 is the loop count passed
// to the writer and the 50 is NLOOP.
const std::string kPageHead = "1" + kRn + "  TITLE ONE" + std::string(71, ' ') + kRn +
                              "  TITLE TWO" + std::string(71, ' ') + kRn + kRn + kRn + "  " +
                              std::string(78, '+') + kRn +
                              "  NUMBER OF LOOPS USED =    7   LOOP LIMIT =   50" + kRn + kRn + kRn;

// H is missing because its amount is below SUPRNT. The block is the same with and without
// minerals, so both full-page tests share it.
const std::string kSpecies =
    "         TOTAL MOLES OF GAS = .2000000D+01" + kRn + kRn + kRn +
    "                             MOLE      PARTIAL" + kRn +
    "  SPECIES     MOLE NUMBER  FRACTION    PRESSURE    FUGACITY     LOG(F)    GAMMA" + kRn + kRn +
    "   1 H2       0.50000D+00 0.25000D+00 0.25000D+00 0.25000D+00   -0.6021  1.00000" + kRn +
    "   2 H2O      0.12500D+01 0.62500D+00 0.62500D+00 0.50000D+00   -0.3010  0.80000" + kRn +
    "   3 O2       0.10000D-11 0.50000D-12 0.50000D-12 0.50000D-12  -12.3010  1.00000" + kRn +
    "   4 OH       0.10000D-09 0.50000D-10 0.50000D-10 0.50000D-10  -10.3010  1.00000" + kRn + kRn +
    kRn;

TEST_F(ReportTest, GasAlone) {
  WriteEquilibriumReport(cs, io, 7);
  EXPECT_EQ(io.REPORT.text(),
            kPageHead +
                " TEMPERATURE = 1000.000 C.; P(FLUID) =   1.000 ATM; MIXER FRACTION =  0.000    " +
                kRn + kRn + kSpecies +
                " AMOUNT OF SOLID PRODUCTS PRODUCED:    0.000000 GRAMS; VOLUME:    0.00000000 CM3" +
                kRn + "  IF UNKNOWN, MINERAL DENSITIES ARE ASSUMED TO BE 2.5" + kRn + kRn);
  // The console gets the mineral table, so a gas alone leaves it empty.
  EXPECT_EQ(io.CONSOLE.text(), "");
  // 0.4 mol of 2 g/mol and 1.5 mol of 18 g/mol: 0.8 + 27 = 27.8 g.
  EXPECT_DOUBLE_EQ(cs.WTGAS, 27.8);
  EXPECT_EQ(cs.GASGRM, 0.0);  // only a page with minerals sets it
  EXPECT_EQ(cs.SOLGRM, 0.0);
  EXPECT_EQ(cs.SOLVOL, 0.0);
}

TEST_F(ReportTest, GasWithMinerals) {
  Minerals();
  WriteEquilibriumReport(cs, io, 7);
  // QUARTZ is 0.01 * 100 = 1 g and HALITE 0.03 * 50 = 1.5 g, so they are 40 and 60 percent of 2.5
  // g. At the assumed density of 2.5 they take 0.4 and 0.6 cm3.
  const std::string minerals =
      "  QUARTZ     0.1000D-01   -2.000   0.1000D+01    0.000   0.4000D+02   0.4000D+00" + kRn +
      "  HALITE     0.3000D-01   -1.523   0.1500D+01    0.176   0.6000D+02   0.6000D+00" + kRn;
  const std::string heading =
      "  MINERAL      MOLES    LOG MOLES    GRAMS    LOG GRAMS  WT PERCENT   VOL (CM3)" + kRn + kRn;
  // HALITE's mole fraction is 0.03 / 0.04 = 0.75, with logarithm -0.125, while QUARTZ as a pure
  // mineral has 1. The PPM column is by weight: H2 gives 0.8 / 27.8, or about 28777.
  EXPECT_EQ(io.REPORT.text(),
            kPageHead +
                " TEMPERATURE = 1000.000 C.; P(FLUID) =   1.000 ATM; MIXER FRACTION =  0.000    " +
                kRn + kRn + kSpecies +  //
                "  COMPONENT     MOLE NUMBER     MOLE FRACTION         PPM" + kRn +
                "                                   (TOTAL)" + kRn + kRn +
                "  1 H2        0.500000000D+00  0.200000000D+00  0.287769784D+05" + kRn +
                "  2 H2O       0.125000000D+01  0.750000000D+00  0.971223022D+06" + kRn + kRn +
                "                WEIGHT OF GASEOUS SOLUTION:    27.800000 GRAMS" + kRn + kRn + kRn +
                "  COMPONENT     TOTAL MOLES    GAS PHASE MOLES   SOLID MOLES" + kRn + kRn +
                "  1 H2        0.100000000D+01  0.400000000D+00  0.600000000D+00" + kRn +
                "  2 H2O       0.200000000D+01  0.150000000D+01  0.500000000D+00" + kRn + kRn +
                kRn + heading + minerals + kRn + kRn +
                "  MINERAL      MOLE FRACTION      ACTIVITY     ACTIVITY COEF  LOG ACTIVITY" + kRn +
                kRn + "  QUARTZ         0.1000D+01      0.1000D+01       1.0000          0.000" +
                std::string(9, ' ') + kRn +
                "  HALITE         0.7500D+00      0.7500D+00       1.0000         -0.125" +
                std::string(9, ' ') + kRn + kRn + kRn +
                " AMOUNT OF SOLID PRODUCTS PRODUCED:    2.500000 GRAMS; VOLUME:    1.00000000 CM3" +
                kRn + "  IF UNKNOWN, MINERAL DENSITIES ARE ASSUMED TO BE 2.5" + kRn + kRn);
  // The console repeats the mineral table alone, with the same heading and lines as the page.
  EXPECT_EQ(io.CONSOLE.text(), kRn + kRn + heading + minerals);
  EXPECT_DOUBLE_EQ(cs.GASGRM, 27.8);
  EXPECT_EQ(cs.SOLGRM, 2.5);
  EXPECT_DOUBLE_EQ(cs.SOLVOL, 1.0);
  // The assumed density is stored in the system, not just used for the volume.
  EXPECT_EQ(cs.DENS(1), 2.5);
  EXPECT_EQ(cs.DENS(2), 2.5);
}

TEST_F(ReportTest, PrintThresholdOfDerivedSpecies) {
  // The first derived species is always printed; OH at exactly SUPRNT is
  // printed; H just below it is not.
  cs.SUPRNT = 1e-10;
  WriteEquilibriumReport(cs, io, 7);
  const std::string& text = io.REPORT.text();
  EXPECT_NE(text.find("   3 O2 "), std::string::npos);
  EXPECT_NE(text.find("   4 OH "), std::string::npos);
  // The species number and the blanks after the name keep the search from matching H2 or H2O.
  EXPECT_EQ(text.find("   5 H  "), std::string::npos);
}

TEST_F(ReportTest, WeightOfTheStartingGasIsSetOnceAndGivenDensitiesStay) {
  Minerals();
  cs.DENS(1) = 2.0;
  WriteEquilibriumReport(cs, io, 7);
  EXPECT_EQ(cs.DENS(1), 2.0);
  // 1 g of QUARTZ at the given density of 2.0 takes 0.5 cm3, not the 0.4 of the assumed density.
  EXPECT_NE(io.REPORT.text().find("   0.4000D+02   0.5000D+00"), std::string::npos);
  cs.MTOT0(2) = 1.0;  // the gas changes; its weight no longer matters
  WriteEquilibriumReport(cs, io, 7);
  // WTGAS follows the gas on every page, now 0.8 + 18 = 18.8 g, but GASGRM keeps the 27.8 g of the
  // first page with minerals.
  EXPECT_DOUBLE_EQ(cs.WTGAS, 18.8);
  EXPECT_DOUBLE_EQ(cs.GASGRM, 27.8);
}

TEST_F(ReportTest, MineralsWithoutWeightPrintZeroPercentAndNoLogarithm) {
  Minerals();
  cs.MWMIN(1) = 0.0;
  cs.MWMIN(2) = 0.0;
  WriteEquilibriumReport(cs, io, 7);
  // The moles still have a logarithm, but zero grams do not and fill the field with asterisks. The
  // percentage would be 0 / 0 and is printed as 0.
  EXPECT_NE(io.REPORT.text().find(
                "  QUARTZ     0.1000D-01   -2.000   0.0000D+00  *******   0.0000D+00   0.0000D+00"),
            std::string::npos);
  EXPECT_EQ(cs.SOLGRM, 0.0);
}

TEST_F(ReportTest, NegativeAmountPrintsOneForItsLogarithms) {
  Minerals();
  cs.MINTRY(1) = -0.01;
  WriteEquilibriumReport(cs, io, 7);
  EXPECT_NE(io.REPORT.text().find("  QUARTZ     -.1000D-01    1.000   -.1000D+01    1.000"),
            std::string::npos);
}

// A nonzero tempc makes a mixing path and a nonzero minsol a titration; gasrok is the GASROK
// expected after the page is written.
struct PathCase {
  const char* what;
  double tempc;
  int minsol;
  double totmix;
  std::string lines;  // what follows the density note
  double gasrok;
};

TEST_F(ReportTest, MixingAndTitrationAmounts) {
  // The titration of 2 g gives 27.8 / 2 = 13.9 and log10 2 = 0.3010. The last case has a TOTMIX of
  // 0.5 but is on neither path, so GASROK keeps its 12.5.
  const std::vector<PathCase> cases = {
      {"titration, nothing added yet: the previous ratio", 0, 1, 0.0,
       "  AMOUNT OF SOLID REACTANT CONSUMED:    0.000000 GRAMS    LOG=-100.0000" + kRn +
           "  AMOUNT OF ORIGINAL SOLUTION:         27.800000 GRAMS" + kRn +
           "  ORIGINAL SOLUTION / ROCK ADDED =        12.5000 (= GAS/ROCK)" + kRn + kRn,
       12.5},
      {"titration", 0, 1, 2.0,
       "  AMOUNT OF SOLID REACTANT CONSUMED:    2.000000 GRAMS    LOG=   0.3010" + kRn +
           "  AMOUNT OF ORIGINAL SOLUTION:         27.800000 GRAMS" + kRn +
           "  ORIGINAL SOLUTION / ROCK ADDED =        13.9000 (= GAS/ROCK)" + kRn + kRn,
       13.9},
      // Half a unit of a gas of 1 H2 + 2 H2O: 19 g.
      {"mixing", 25.0, 0, 0.5, "", 27.8 / 19.0},
      {"neither", 0, 0, 0.5, "", 12.5},
  };
  for (const PathCase& c : cases) {
    SCOPED_TRACE(c.what);
    // The report grows with each page, and the searches below would otherwise find the first page
    // again.
    io.REPORT.Clear();
    cs.TEMPC = c.tempc;
    cs.MINSOL = c.minsol;
    cs.TOTMIX = c.totmix;
    cs.GASGRM = 27.8;
    // Set anew for each case because the writer may have replaced it; 12.5 matches none of the
    // computed ratios, so a kept value can be told from a new one.
    cs.GASROK = 12.5;
    cs.COMTOT(1) = 1.0;
    cs.COMTOT(2) = 2.0;
    WriteEquilibriumReport(cs, io, 7);
    const std::string& text = io.REPORT.text();
    const std::string note = "  IF UNKNOWN, MINERAL DENSITIES ARE ASSUMED TO BE 2.5" + kRn + kRn;
    // Must stop the test here: without the note, the offset used in the next check would be
    // meaningless.
    ASSERT_NE(text.find(note), std::string::npos);
    EXPECT_EQ(text.substr(text.find(note) + note.size()), c.lines);
    EXPECT_DOUBLE_EQ(cs.GASROK, c.gasrok);
    const bool mixing = c.tempc != 0;
    // The added fraction is printed just before the solid products, and only on a mixing path; a
    // titration or neither must not show it.
    EXPECT_EQ(text.find(kRn + kRn + "  TOTAL FRACTION OF MIXING SOLUTION ADDED:     0.500000" +
                        kRn + " AMOUNT OF SOLID PRODUCTS") != std::string::npos,
              mixing);
  }
}

}  // namespace
}  // namespace quon
