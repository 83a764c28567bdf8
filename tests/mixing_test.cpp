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

class MixStepTest : public ::testing::Test, protected test::State {
 protected:
  void SetUp() override {
    test::FreshState(cs, io);
    cs.NCOMP = 3;
    cs.MTOT(1) = 1.0;
    cs.MTOT(2) = 2.0;
    cs.MTOT(3) = 3.0;
    cs.COMTOT(1) = 0.5;
    cs.COMTOT(2) = 0.25;
    cs.COMTOT(3) = 0;  // not in the mixing gas
    cs.TEMP = 500;
    cs.TEMPC = 100;
    cs.STEP = 1;
  }
};

TEST_F(MixStepTest, TemperatureIsWeightedByUnits) {
  MixStep(cs, io);
  EXPECT_EQ(cs.TEMP, 300.0);
  EXPECT_EQ(cs.TOTMIX, 1.0);
  MixStep(cs, io);
  // (100 * 1 + 300 * 2) / 3
  EXPECT_EQ(cs.TEMP, 700.0 / 3.0);
  EXPECT_EQ(cs.TOTMIX, 2.0);
  EXPECT_EQ(cs.MTOT(1), 2.0);
  EXPECT_EQ(cs.MTOT(2), 2.5);
  EXPECT_EQ(cs.MTOT(3), 3.0);

  // A search step backwards takes the gas out by the same weighting.
  cs.STEP = -0.5;
  MixStep(cs, io);
  EXPECT_EQ(cs.TEMP, (100 * -0.5 + (700.0 / 3.0) * 3) / 2.5);
  EXPECT_EQ(cs.TOTMIX, 1.5);
  EXPECT_EQ(cs.MTOT(1), 1.75);
}

TEST_F(MixStepTest, GasAtTheSameTemperatureLeavesItUnchanged) {
  cs.TEMP = cs.TEMPC = 123.456;
  MixStep(cs, io);
  MixStep(cs, io);
  EXPECT_EQ(cs.TEMP, 123.456);
  EXPECT_EQ(cs.TOTMIX, 2.0);
}

TEST_F(MixStepTest, MessagesInTheirOrder) {
  MixStep(cs, io);
  const std::string old_fraction = "\r\n     MIXER FRACTION:  0.000    \r\n\r\n";
  const std::string new_fraction =
      "     NEW MIXER FRACTION:  1.000    \r\n     RESULTING TEMPERATURE:  300.000 DEG.C.\r\n\r\n";
  EXPECT_EQ(io.REPORT.text(), old_fraction + new_fraction);
  EXPECT_EQ(io.CONSOLE.text(), old_fraction + new_fraction);
}

}  // namespace
}  // namespace quon
