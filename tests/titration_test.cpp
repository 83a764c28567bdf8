// Solid titration: moles of each reactant in a step, the equilibrated
// reactants, the zero molecular weight and the messages of a step.
#include "path/Titration.h"

#include <gtest/gtest.h>

#include <string>

#include "io/Units.h"
#include "solver/ChemicalSystem.h"
#include "tests/FreshState.h"

namespace quon {
namespace {

class TitrateStepTest : public ::testing::Test, protected test::State {
 protected:
  void SetUp() override {
    test::FreshState(cs, io);
    cs.NCOMP = 3;
    cs.STEP = 10;
    // Reactant 1: 50 percent, 100 g/mol, one mole of component 1 and two
    // of component 3 per mole.
    cs.NOX = 1;
    cs.NOMOX(1) = Name("CALCITE");
    cs.WTPC(1) = 50;
    cs.MWOX(1) = 100;
    cs.ITOX(1) = 2;
    cs.ICOMPOX(1, 1) = 1;
    cs.COEFOX(1, 1) = 1;
    cs.ICOMPOX(1, 2) = 3;
    cs.COEFOX(1, 2) = 2;
  }

  // A second reactant of `share` percent, one mole of component 1.
  void SecondReactant(double share, double mw) {
    cs.NOX = 2;
    cs.NOMOX(2) = Name("QUARTZ");
    cs.WTPC(2) = share;
    cs.MWOX(2) = mw;
    cs.ITOX(2) = 1;
    cs.ICOMPOX(2, 1) = 1;
    cs.COEFOX(2, 1) = 1;
  }

  // Mineral 1 of the matrix is named `name`.
  void MatrixMineral(const char* name) {
    cs.NMTOT = 1;
    cs.MINNAM(1) = Name(name);
    cs.NMIN = 1;
    cs.MINLST(1) = 1;
    cs.MINPOS(1) = 1;
  }

  static bool Has(const io::OutUnit& unit, const std::string& what) {
    return unit.text().find(what) != std::string::npos;
  }
};

TEST_F(TitrateStepTest, MolesOfEachReactant) {
  // The share uses 0.01 held in single precision: (10 * 0.0099999997764...)
  // * 50 = 4.999999888241291, divided by 100 g/mol when the amounts are
  // grams.
  struct {
    const char* what;
    int minsol;
    const char* matrix;  // name of the mineral in the matrix, or nullptr
    double moles;        // moles of reactant 1 added
  } const cases[] = {
      {"grams", 1, nullptr, 0.04999999888241291},
      {"moles, whatever the molecular weight", 3, nullptr, 4.999999888241291},
      {"grams: a reactant in the matrix is still added", 1, "CALCITE", 0.04999999888241291},
      {"MINSOL 2: a reactant in the matrix is equilibrated", 2, "CALCITE", 0},
      {"MINSOL 4: likewise in moles", 4, "CALCITE", 0},
      {"MINSOL 2: names differ in a blank", 2, "CALCITE.", 0.04999999888241291},
      {"MINSOL 3: no equilibrated test", 3, "CALCITE", 4.999999888241291},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    cs.MINSOL = c.minsol;
    cs.MTOT(2) = 7;
    if (c.matrix != nullptr) MatrixMineral(c.matrix);
    TitrateStep(cs, io);
    EXPECT_EQ(cs.MTOT(1), c.moles);
    EXPECT_EQ(cs.MTOT(2), 7.0);
    EXPECT_EQ(cs.MTOT(3), 2 * c.moles);
    EXPECT_EQ(cs.TOTMIX, 10.0);
    const std::string equilibrated = "  REACTANT  CALCITE   NOT TITRATED BECAUSE EQUILIBRATED\r\n";
    EXPECT_EQ(Has(io.REPORT, equilibrated), c.moles == 0);
    EXPECT_EQ(Has(io.CONSOLE, equilibrated), c.moles == 0);
  }
}

TEST_F(TitrateStepTest, ContributionsToOneComponentAddUp) {
  cs.MINSOL = 1;
  SecondReactant(50, 50);
  TitrateStep(cs, io);
  const double m1 = (10 * 0.009999999776482582) * 50 / 100;
  const double m2 = (10 * 0.009999999776482582) * 50 / 50;
  EXPECT_EQ(cs.MTOT(1), 0 + (1 * m1 + 1 * m2));
  EXPECT_EQ(cs.MTOT(3), 2 * m1);
}

TEST_F(TitrateStepTest, ZeroMolecularWeight) {
  // In grams the reactant's moles are unknown: warned, and nothing added.
  // In moles the weight is not needed: warned, and added.
  const std::string warning =
      "\r\n\r\n     WARNING, MOLECULAR WEIGHT OF REACTANT QUARTZ   IS 0.\r\n"
      "     CHECK MINOX DATA FILE FOR ERRORS OR DOUBLE ENTRIES.\r\n\r\n\r\n";
  for (int minsol : {1, 3}) {
    SCOPED_TRACE(minsol);
    SetUp();
    cs.MINSOL = minsol;
    SecondReactant(50, 0);
    TitrateStep(cs, io);
    const double m1 = minsol == 1 ? 0.04999999888241291 : 4.999999888241291;
    const double m2 = minsol == 1 ? 0.0 : 4.999999888241291;
    EXPECT_EQ(cs.MTOT(1), 0 + (1 * m1 + 1 * m2));
    EXPECT_TRUE(Has(io.REPORT, warning)) << io.REPORT.text();
    EXPECT_FALSE(Has(io.CONSOLE, "WARNING"));
  }
}

TEST_F(TitrateStepTest, MessagesAndUnits) {
  struct {
    int minsol;
    const char* unit;
  } const cases[] = {{1, "GRAMS   "}, {2, "GRAMS   "}, {3, "MOLES   "}, {4, "MOLES   "}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.minsol);
    SetUp();
    cs.MINSOL = c.minsol;
    cs.STEP = 0.1;
    TitrateStep(cs, io);
    EXPECT_EQ(cs.UNITOX, Name(c.unit));
    const std::string u = c.unit;
    const std::string increment =
        "\r\n     NEXT SOLID TITRATION INCREMENT OF:         0.1000000 " + u + "\r\n";
    const std::string totals = "     CURRENT TOTAL AMOUNT OF SOLID ADDED:       0.0000000 " + u +
                               "\r\n     NEW TOTAL AMOUNT OF SOLID ADDED:           0.1000000 " +
                               u + "\r\n\r\n\r\n";
    EXPECT_EQ(io.REPORT.text(), increment + totals);
    EXPECT_EQ(io.CONSOLE.text(), increment + totals);
  }
}

}  // namespace
}  // namespace quon
