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

const std::string kRn = "\r\n";

class ReportTest : public ::testing::Test {
 protected:
  // Values chosen to print exactly: fugacities are mole numbers over
  // GASTOT = 2 at 1 atm, and H2O has a fugacity coefficient of 0.8.
  void SetUp() override {
    test::ResetState();
    CS.TITLE1 = Title("TITLE ONE");
    CS.TITLE2 = Title("TITLE TWO");
    CS.NLOOP = 50;
    CS.TEMP = 1000.0;
    CS.PFLUID = 1.0;
    CS.GASTOT = 2.0;
    CS.SUPRNT = 1e-10;
    test::SetComponent(1, "H2", 1.0, 0.5);
    test::SetComponent(2, "H2O", 2.0, 1.25, 0.8);
    test::SetSpecies(3, "O2", 0, {{1, -2.0}, {2, 2.0}});
    test::SetSpecies(4, "OH", 0, {{1, -0.5}, {2, 1.0}});
    test::SetSpecies(5, "H", 0, {{1, 0.5}});
    CS.MWC(1) = 2.0;
    CS.MWC(2) = 18.0;
    CS.MTOT0(1) = 0.4;
    CS.MTOT0(2) = 1.5;
    const double moles[] = {0.5, 1.25, 1e-12, 1e-10, 9.99e-11};
    for (int i = 1; i <= 5; ++i) {
      CS.MTRY(i) = moles[i - 1];
      CS.FUG(i) = CS.GAMMA(i) * moles[i - 1] / 2.0;
    }
  }

  // QUARTZ, pure: 0.01 mol of 100 g/mol. HALITE: 0.03 mol of 50 g/mol in
  // an active solid solution holding 0.04 mol.
  static void Minerals() {
    test::SetMineral(1, "QUARTZ", 0.0, {{2, 1.0}}, 100.0);
    test::SetMineral(2, "HALITE", 0.0, {{1, 1.0}}, 50.0);
    test::AddToMatrix(1, 0.01);
    test::AddToMatrix(2, 0.03);
    CS.ACTSS(2) = 1;
    CS.SSTOT(1) = 0.04;
    CS.SOLMOL(1) = 0.6;
    CS.SOLMOL(2) = 0.5;
  }
};

const std::string kPageHead = "1" + kRn + "  TITLE ONE" + std::string(71, ' ') + kRn +
                              "  TITLE TWO" + std::string(71, ' ') + kRn + kRn + kRn + "  " +
                              std::string(78, '+') + kRn +
                              "  NUMBER OF LOOPS USED =    7   LOOP LIMIT =   50" + kRn + kRn + kRn;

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
  WriteEquilibriumReport(7);
  EXPECT_EQ(io::IO.REPORT.text(),
            kPageHead +
                " TEMPERATURE = 1000.000 C.; P(FLUID) =   1.000 ATM; MIXER FRACTION =  0.000    " +
                kRn + kRn + kSpecies +
                " AMOUNT OF SOLID PRODUCTS PRODUCED:    0.000000 GRAMS; VOLUME:    0.00000000 CM3" +
                kRn + "  IF UNKNOWN, MINERAL DENSITIES ARE ASSUMED TO BE 2.5" + kRn + kRn);
  EXPECT_EQ(io::IO.CONSOLE.text(), "");
  EXPECT_DOUBLE_EQ(CS.WTGAS, 27.8);
  EXPECT_EQ(CS.GASGRM, 0.0);  // only a page with minerals sets it
  EXPECT_EQ(CS.SOLGRM, 0.0);
  EXPECT_EQ(CS.SOLVOL, 0.0);
}

TEST_F(ReportTest, GasWithMinerals) {
  Minerals();
  WriteEquilibriumReport(7);
  const std::string minerals =
      "  QUARTZ     0.1000D-01   -2.000   0.1000D+01    0.000   0.4000D+02   0.4000D+00" + kRn +
      "  HALITE     0.3000D-01   -1.523   0.1500D+01    0.176   0.6000D+02   0.6000D+00" + kRn;
  const std::string heading =
      "  MINERAL      MOLES    LOG MOLES    GRAMS    LOG GRAMS  WT PERCENT   VOL (CM3)" + kRn + kRn;
  EXPECT_EQ(io::IO.REPORT.text(),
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
  EXPECT_EQ(io::IO.CONSOLE.text(), kRn + kRn + heading + minerals);
  EXPECT_DOUBLE_EQ(CS.GASGRM, 27.8);
  EXPECT_EQ(CS.SOLGRM, 2.5);
  EXPECT_DOUBLE_EQ(CS.SOLVOL, 1.0);
  EXPECT_EQ(CS.DENS(1), 2.5);
  EXPECT_EQ(CS.DENS(2), 2.5);
}

TEST_F(ReportTest, PrintThresholdOfDerivedSpecies) {
  // The first derived species is always printed; OH at exactly SUPRNT is
  // printed; H just below it is not.
  CS.SUPRNT = 1e-10;
  WriteEquilibriumReport(7);
  const std::string& text = io::IO.REPORT.text();
  EXPECT_NE(text.find("   3 O2 "), std::string::npos);
  EXPECT_NE(text.find("   4 OH "), std::string::npos);
  EXPECT_EQ(text.find("   5 H  "), std::string::npos);
}

TEST_F(ReportTest, WeightOfTheStartingGasIsSetOnceAndGivenDensitiesStay) {
  Minerals();
  CS.DENS(1) = 2.0;
  WriteEquilibriumReport(7);
  EXPECT_EQ(CS.DENS(1), 2.0);
  EXPECT_NE(io::IO.REPORT.text().find("   0.4000D+02   0.5000D+00"), std::string::npos);
  CS.MTOT0(2) = 1.0;  // the gas changes; its weight no longer matters
  WriteEquilibriumReport(7);
  EXPECT_DOUBLE_EQ(CS.WTGAS, 18.8);
  EXPECT_DOUBLE_EQ(CS.GASGRM, 27.8);
}

TEST_F(ReportTest, MineralsWithoutWeightPrintZeroPercentAndNoLogarithm) {
  Minerals();
  CS.MWMIN(1) = 0.0;
  CS.MWMIN(2) = 0.0;
  WriteEquilibriumReport(7);
  EXPECT_NE(io::IO.REPORT.text().find(
                "  QUARTZ     0.1000D-01   -2.000   0.0000D+00  *******   0.0000D+00   0.0000D+00"),
            std::string::npos);
  EXPECT_EQ(CS.SOLGRM, 0.0);
}

TEST_F(ReportTest, NegativeAmountPrintsOneForItsLogarithms) {
  Minerals();
  CS.MINTRY(1) = -0.01;
  WriteEquilibriumReport(7);
  EXPECT_NE(io::IO.REPORT.text().find("  QUARTZ     -.1000D-01    1.000   -.1000D+01    1.000"),
            std::string::npos);
}

struct PathCase {
  const char* what;
  double tempc;
  int minsol;
  double totmix;
  std::string lines;  // what follows the density note
  double gasrok;
};

TEST_F(ReportTest, MixingAndTitrationAmounts) {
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
    io::IO.REPORT.Clear();
    CS.TEMPC = c.tempc;
    CS.MINSOL = c.minsol;
    CS.TOTMIX = c.totmix;
    CS.GASGRM = 27.8;
    CS.GASROK = 12.5;
    CS.COMTOT(1) = 1.0;
    CS.COMTOT(2) = 2.0;
    WriteEquilibriumReport(7);
    const std::string& text = io::IO.REPORT.text();
    const std::string note = "  IF UNKNOWN, MINERAL DENSITIES ARE ASSUMED TO BE 2.5" + kRn + kRn;
    ASSERT_NE(text.find(note), std::string::npos);
    EXPECT_EQ(text.substr(text.find(note) + note.size()), c.lines);
    EXPECT_DOUBLE_EQ(CS.GASROK, c.gasrok);
    const bool mixing = c.tempc != 0;
    EXPECT_EQ(text.find(kRn + kRn + "  TOTAL FRACTION OF MIXING SOLUTION ADDED:     0.500000" +
                        kRn + " AMOUNT OF SOLID PRODUCTS") != std::string::npos,
              mixing);
  }
}

}  // namespace
}  // namespace quon
