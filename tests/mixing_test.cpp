// Gas mixing: component totals, the unit-weighted temperature and the
// messages of a step.
#include "path/Mixing.h"

#include <gtest/gtest.h>

#include <string>

#include "io/Units.h"
#include "solver/ChemicalSystem.h"
#include "tests/FreshState.h"

namespace quon {
namespace {

class MixStepTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::FreshState();
    CS.NCOMP = 3;
    CS.MTOT(1) = 1.0;
    CS.MTOT(2) = 2.0;
    CS.MTOT(3) = 3.0;
    CS.COMTOT(1) = 0.5;
    CS.COMTOT(2) = 0.25;
    CS.COMTOT(3) = 0;  // not in the mixing gas
    CS.TEMP = 500;
    CS.TEMPC = 100;
    CS.STEP = 1;
  }
};

TEST_F(MixStepTest, TemperatureIsWeightedByUnits) {
  MixStep();
  EXPECT_EQ(CS.TEMP, 300.0);
  EXPECT_EQ(CS.TOTMIX, 1.0);
  MixStep();
  // (100 * 1 + 300 * 2) / 3
  EXPECT_EQ(CS.TEMP, 700.0 / 3.0);
  EXPECT_EQ(CS.TOTMIX, 2.0);
  EXPECT_EQ(CS.MTOT(1), 2.0);
  EXPECT_EQ(CS.MTOT(2), 2.5);
  EXPECT_EQ(CS.MTOT(3), 3.0);

  // A search step backwards takes the gas out by the same weighting.
  CS.STEP = -0.5;
  MixStep();
  EXPECT_EQ(CS.TEMP, (100 * -0.5 + (700.0 / 3.0) * 3) / 2.5);
  EXPECT_EQ(CS.TOTMIX, 1.5);
  EXPECT_EQ(CS.MTOT(1), 1.75);
}

TEST_F(MixStepTest, GasAtTheSameTemperatureLeavesItUnchanged) {
  CS.TEMP = CS.TEMPC = 123.456;
  MixStep();
  MixStep();
  EXPECT_EQ(CS.TEMP, 123.456);
  EXPECT_EQ(CS.TOTMIX, 2.0);
}

TEST_F(MixStepTest, MessagesInTheirOrder) {
  MixStep();
  const std::string old_fraction = "\r\n     MIXER FRACTION:  0.000    \r\n\r\n";
  const std::string new_fraction =
      "     NEW MIXER FRACTION:  1.000    \r\n     RESULTING TEMPERATURE:  300.000 DEG.C.\r\n\r\n";
  EXPECT_EQ(io::IO.REPORT.text(), old_fraction + new_fraction);
  EXPECT_EQ(io::IO.CONSOLE.text(), old_fraction + new_fraction);
}

}  // namespace
}  // namespace quon
