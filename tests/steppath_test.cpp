// The step control: the four paths and their limits, the temperature cap,
// fractionation on normal steps, the end of the search and OFLAG.
#include "path/StepPath.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "io/Units.h"
#include "solver/ChemicalSystem.h"
#include "tests/FreshState.h"
#include "thermo/LogK.h"

namespace quon {
namespace {

// The tests' own name for the four ways a step can go. StepPath takes no such value; Choose turns
// it into the INCP, MINSOL and TEMPC that StepPath goes by.
enum class Path { Temperature, Pressure, Titration, Mixing };

// The base state is a cooling run at 100 C with its limit far off at -200, so a test that changes
// nothing else takes one ordinary temperature step. The tables of cases call SetUp again for each
// row, because a step changes the state and adds to the report and console that the next row
// searches.
class StepPathTest : public ::testing::Test, protected test::State {
 protected:
  void SetUp() override {
    test::FreshState(cs, io);
    cs.NCOMP = 2;
    cs.NS = 3;
    cs.NMTOT = 1;
    cs.TEMP = 100;
    cs.TK = 100 + kKelvin;
    cs.PFLUID = 1;
    // STEP equal to SINC makes a normal step. A STEP that differs from SINC is a step of the
    // search, which neither fractionates nor reports solids carried.
    cs.SINC = -5;
    cs.STEP = -5;
    cs.SLIM = -200;
    // Species 3 and mineral 1: log K = -2.5 + 3000 / T.
    cs.KCOEF(3, 1) = -2.5;
    cs.KCOEF(3, 2) = 3000;
    cs.KCOEFM(1, 1) = -2.5;
    cs.KCOEFM(1, 2) = 3000;
  }

  // Sets all three selectors each time, so exactly one path applies whatever was chosen before.
  // Temperature is what remains when all three are zero.
  void Choose(Path path) {
    cs.INCP = path == Path::Pressure ? 1 : 0;
    cs.MINSOL = path == Path::Titration ? 1 : 0;
    cs.TEMPC = path == Path::Mixing ? 50 : 0;
  }

  // Runs StepPath; the exit status when it stops the run, else -1.
  int StepOrStop() {
    // A stop arrives as an io::RunStop exception. Anything else that is thrown passes through and
    // fails the test.
    try {
      StepPath(cs, io);
    } catch (const io::RunStop& stop) {
      return stop.status;
    }
    return -1;
  }

  static bool Has(const io::OutUnit& unit, const std::string& what) {
    return unit.text().find(what) != std::string::npos;
  }
};

TEST_F(StepPathTest, TemperatureStepMessagesAndNewConstants) {
  cs.TEMP = 30;
  // The step from 30 lands exactly on the limit, which does not stop the run; only going past it
  // does.
  cs.SLIM = 25;
  EXPECT_EQ(StepOrStop(), -1);
  EXPECT_EQ(cs.TEMP, 25.0);
  // 25 plus 273.15 held in single precision, which is 273.149993896484375. A double 273.15 would
  // fail this exact comparison.
  EXPECT_EQ(cs.TK, 298.149993896484375);
  // 3000 / 298.149994 is 10.062050, less 2.5 gives 7.562050. The species and the mineral have the
  // same coefficients, so both must give this number.
  EXPECT_NEAR(cs.LOGKSP(3), 7.562049510024741, 1e-14);
  EXPECT_NEAR(cs.LOGK(1), 7.562049510024741, 1e-14);
  EXPECT_EQ(io.REPORT.text(),
            "  TEMPERATURE CHANGED BY   -5.000 DEGREES TO   25.000 DEGREES C.\r\n\r\n"
            "     SOLIDS AND GASES CARRIED\r\n");
  EXPECT_EQ(io.CONSOLE.text(), "      NEXT TEMPERATURE CHANGE OF   -5.000DEG.C.\r\n\r\n\r\n\r\n");
}

// One step of `sinc` from `start`. `reached` holds for the stopping cases too, because the step is
// applied before the limit is tested.
struct LimitCase {
  const char* what;
  Path path;
  double start;  // TEMP, PFLUID or TOTMIX
  double sinc;
  double slim;
  double reached;
  const char* stop_message;  // nullptr: the path goes on
};

TEST_F(StepPathTest, LimitsAndTemperatureCap) {
  const char* kTempLimit =
      "\r\n\r\n\r\n     TEMPERATURE REACHED GIVEN LIMIT OF   25.000\r\n"
      "     TEMP =   20.000  EXECUTION STOPPED.\r\n\r\n\r\n";
  const char* kCap =
      "\r\n\r\n\r\n     TEMPERATURE GREATER THAN 1227 C. TEMP =1230.000\r\n"
      "     EXECUTION STOPPED.\r\n\r\n\r\n";
  const char* kPressureLimit =
      "\r\n\r\n\r\n     PRESSURE REACHED GIVEN LIMIT OF 1000.000\r\n"
      "     PFLUID = 1100.000  EXECUTION STOPPED.\r\n\r\n\r\n";
  // The rows sit on both sides of each edge: a value equal to the limit or the cap goes on, the
  // next step beyond stops. Past the limit means below it when cooling and above it when heating.
  // The step from 1220 to 1230 with limit 1225 passes both limit and cap, so only the message
  // tells which was tested first.
  const LimitCase cases[] = {
      {"cooling 35 -> 30", Path::Temperature, 35, -5, 25, 30, nullptr},
      {"cooling 30 -> 25 reaches the limit and goes on", Path::Temperature, 30, -5, 25, 25,
       nullptr},
      {"cooling 25 -> 20 passes the limit", Path::Temperature, 25, -5, 25, 20, kTempLimit},
      {"heating to 1227 exactly goes on", Path::Temperature, 1217, 10, 2000, 1227, nullptr},
      {"heating above 1227 stops below the limit", Path::Temperature, 1220, 10, 2000, 1230, kCap},
      {"the cap is tested before the limit", Path::Temperature, 1220, 10, 1225, 1230, kCap},
      {"pressure 900 -> 1000 goes on", Path::Pressure, 900, 100, 1000, 1000, nullptr},
      {"pressure 1000 -> 1100 stops", Path::Pressure, 1000, 100, 1000, 1100, kPressureLimit},
      {"titration 1 -> 2 reaches the limit", Path::Titration, 1, 1, 2, 2, nullptr},
      {"titration 2 -> 3 stops", Path::Titration, 2, 1, 2, 3,
       "MIXING FRACTION REACHED GIVEN LIMIT OF  2.000    \r\n"
       "     TOTMIX =  3.000      EXECUTION STOPPED.\r\n\r\n\r\n"},
      {"mixing 2 -> 3 stops", Path::Mixing, 2, 1, 2, 3,
       "MIXING FRACTION REACHED GIVEN LIMIT OF  2.000    \r\n"
       "     TOTMIX =  3.000      EXECUTION STOPPED.\r\n\r\n\r\n"},
  };
  for (const LimitCase& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    Choose(c.path);
    // Bound to the field the chosen path advances, so one line sets the start and another reads
    // the value reached.
    double& v = c.path == Path::Temperature ? cs.TEMP
                : c.path == Path::Pressure  ? cs.PFLUID
                                            : cs.TOTMIX;
    v = c.start;
    cs.SINC = c.sinc;
    cs.STEP = c.sinc;
    cs.SLIM = c.slim;
    const int status = StepOrStop();
    EXPECT_EQ(v, c.reached);
    if (c.stop_message == nullptr) {
      EXPECT_EQ(status, -1);
      // These words occur in each of the stop messages above, so their absence rules all of them
      // out.
      EXPECT_FALSE(Has(io.REPORT, "EXECUTION STOPPED"));
    } else {
      EXPECT_EQ(status, io::kExitOk);
      // The message ends the report and the console; nothing follows it.
      const std::string m = c.stop_message;
      const std::string& report = io.REPORT.text();
      const std::string& console = io.CONSOLE.text();
      // The sizes are unsigned: with a text shorter than the message the subtraction below would
      // wrap round and substr would throw.
      ASSERT_GE(report.size(), m.size());
      ASSERT_GE(console.size(), m.size());
      EXPECT_EQ(report.substr(report.size() - m.size()), m);
      EXPECT_EQ(console.substr(console.size() - m.size()), m);
    }
  }
}

TEST_F(StepPathTest, PressureStepKeepsTheConstants) {
  Choose(Path::Pressure);
  cs.PFLUID = 900;
  cs.SINC = cs.STEP = 100;
  cs.SLIM = 1000;
  // A marker no evaluation would give: at 100 C the coefficients yield about 5.54. It survives
  // only if the step leaves the constants alone.
  cs.LOGK(1) = 99;
  EXPECT_EQ(StepOrStop(), -1);
  // The logarithm belongs to the new pressure, 900 + 100 = 1000, not to the one before the step.
  EXPECT_EQ(cs.LOGP, 3.0);
  EXPECT_EQ(cs.LOGK(1), 99.0);
  EXPECT_EQ(io.REPORT.text(),
            "  PRESSURE CHANGED BY  100.000 ATM TO 1000.000 ATM\r\n\r\n"
            "     SOLIDS AND GASES CARRIED\r\n");
  EXPECT_EQ(io.CONSOLE.text(), "      NEXT PRESSURE CHANGE OF  100.000 ATM\r\n\r\n\r\n\r\n");
}

// Each row also sets the selectors of the paths that come later, so it shows which one wins and
// not merely that each works alone.
TEST_F(StepPathTest, FirstMatchingPathIsTaken) {
  struct {
    const char* what;
    int incp, minsol;
    double tempc;
    Path taken;
  } const cases[] = {
      {"pressure before titration and mixing", 1, 1, 50, Path::Pressure},
      {"titration before mixing", 0, 1, 50, Path::Titration},
      {"mixing", 0, 0, 50, Path::Mixing},
      {"temperature", 0, 0, 0, Path::Temperature},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    cs.INCP = c.incp;
    cs.MINSOL = c.minsol;
    cs.TEMPC = c.tempc;
    // Far beyond one step of 1 on any path, so no row stops at its limit.
    cs.SLIM = 1e6;
    cs.SINC = cs.STEP = 1;
    EXPECT_EQ(StepOrStop(), -1);
    EXPECT_EQ(cs.PFLUID, c.taken == Path::Pressure ? 2.0 : 1.0);
    // Titration and mixing both advance TOTMIX from 0 to 1, so this cannot tell them apart; the
    // report texts below do.
    EXPECT_EQ(cs.TOTMIX, c.taken == Path::Titration || c.taken == Path::Mixing ? 1.0 : 0.0);
    EXPECT_EQ(Has(io.REPORT, "NEXT SOLID TITRATION"), c.taken == Path::Titration);
    EXPECT_EQ(Has(io.REPORT, "MIXER FRACTION"), c.taken == Path::Mixing);
    EXPECT_EQ(Has(io.REPORT, "TEMPERATURE CHANGED"), c.taken == Path::Temperature);
  }
}

TEST_F(StepPathTest, ConstantsFollowTheTemperatureOnTheMixingPath) {
  // The mixing gas at the system's temperature: no change, no re-evaluation.
  Choose(Path::Mixing);
  cs.TEMP = cs.TEMPC = 50;
  cs.SLIM = 10;
  cs.SINC = cs.STEP = 1;
  cs.LOGK(1) = 99;
  EXPECT_EQ(StepOrStop(), -1);
  EXPECT_EQ(cs.TEMP, 50.0);
  EXPECT_EQ(cs.LOGK(1), 99.0);

  // A hotter system cools towards the mixing gas and takes new constants.
  cs.TEMP = 500;
  cs.TEMPC = 100;
  // The step before left TOTMIX at 1. From 0 again, one unit of gas at 100 joins the system at
  // 500, and equal parts give the midpoint, 300.
  cs.TOTMIX = 0;
  EXPECT_EQ(StepOrStop(), -1);
  EXPECT_EQ(cs.TEMP, 300.0);
  EXPECT_EQ(cs.TK, 300 + kKelvin);
  // Computed by the same function from the same numbers, hence the exact comparison. The three
  // zeros are the coefficients the fixture does not set.
  EXPECT_EQ(cs.LOGK(1), EvalLogK(-2.5, 3000, 0, 0, 0, 300 + kKelvin));

  // Titration leaves the temperature and the constants alone.
  SetUp();
  Choose(Path::Titration);
  cs.SLIM = 10;
  cs.SINC = cs.STEP = 1;
  cs.LOGK(1) = 99;
  EXPECT_EQ(StepOrStop(), -1);
  EXPECT_EQ(cs.LOGK(1), 99.0);
}

// Fractionation takes SOLMOL from MTOT: 1.0 - 0.25 = 0.75 and 0.5 - 0.125 = 0.375. These are
// binary fractions, so the results compare exactly.
TEST_F(StepPathTest, FractionationOnNormalStepsOnly) {
  struct {
    const char* what;
    int ifrac;
    double step;
    double mtot1, mtot2;
    const char* report;   // expected message in the report, or nullptr
    const char* console;  // expected message on the console, or nullptr
  } const cases[] = {
      {"normal step leaves the solids behind", 1, -5, 0.75, 0.375, "SOLIDS ONLY LEFT BEHIND",
       "SOLIDS ONLY LEFT BEHIND"},
      {"search step: no fractionation", 1, 2.5, 1.0, 0.5, nullptr, nullptr},
      {"IFRAC 0 carries the solids", 0, -5, 1.0, 0.5, "SOLIDS AND GASES CARRIED", nullptr},
      {"IFRAC 0 on a search step says nothing", 0, 2.5, 1.0, 0.5, nullptr, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    cs.IFRAC = c.ifrac;
    // SINC stays at -5 from SetUp, so -5 is a normal step and 2.5 a search step.
    cs.STEP = c.step;
    cs.MTOT(1) = 1.0;
    cs.MTOT(2) = 0.5;
    cs.SOLMOL(1) = 0.25;
    cs.SOLMOL(2) = 0.125;
    EXPECT_EQ(StepOrStop(), -1);
    EXPECT_EQ(cs.MTOT(1), c.mtot1);
    EXPECT_EQ(cs.MTOT(2), c.mtot2);
    // Both messages are looked for in both units, so a message in the wrong place fails as well as
    // a lacking one. The null test comes first because a string must not be compared with a null
    // pointer.
    for (const char* m : {"SOLIDS ONLY LEFT BEHIND", "SOLIDS AND GASES CARRIED"}) {
      const std::string msg = m;
      EXPECT_EQ(Has(io.REPORT, msg), c.report != nullptr && msg == c.report) << msg;
      EXPECT_EQ(Has(io.CONSOLE, msg), c.console != nullptr && msg == c.console) << msg;
    }
  }
}

// LOOC goes from 1 to 0 in two cases: the step is below 0.05 in size and runs against SINC, or its
// size is below 0.24 of SINC's. For -0.04 with SINC 0.1 the ratio is 0.4, so only the first case
// ends the search; for -0.625 with -5 the ratio is 0.125, so only the second does.
TEST_F(StepPathTest, SearchEndRule) {
  struct {
    double step, sinc;
    int looc_before, looc_after;
  } const cases[] = {
      {-0.04, 0.1, 1, 0},       // small and against SINC
      {-0.05, 0.1, 1, 0},       // 0.05 is below 0.05 held in single precision
      {-0.0500001, 0.1, 1, 1},  // not small; ratio 0.5
      {0.04, 0.1, 1, 1},        // small but along SINC; ratio 0.4
      {1.25, -5, 1, 1},         // ratio 0.25
      {-1.2, -5, 1, 1},         // ratio 0.24, above 0.24 held in single precision
      {-0.625, -5, 1, 0},       // ratio 0.125
      {-5, -5, 1, 1},           // a normal step
      {-5, -5, 0, 0},           // once 0, LOOC stays 0
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "STEP " << c.step << " SINC " << c.sinc);
    SetUp();
    cs.STEP = c.step;
    cs.SINC = c.sinc;
    // The limit must lie on the side SINC points to, or the run would stop before LOOC could be
    // checked.
    cs.SLIM = c.sinc > 0 ? 1000 : -200;
    cs.LOOC = c.looc_before;
    EXPECT_EQ(StepOrStop(), -1);
    EXPECT_EQ(cs.LOOC, c.looc_after);
  }
}

// FO2LOG and FO2 hold one fugacity in two forms, so they must be cleared together. That takes both
// a temperature step and OFLAG 0; each row but the first lacks one of the two.
TEST_F(StepPathTest, OflagEndsTheFixedOxygenFugacityOnTemperatureSteps) {
  struct {
    Path path;
    int oflag;
    bool still_fixed;
  } const cases[] = {
      {Path::Temperature, 0, false}, {Path::Temperature, 1, true}, {Path::Pressure, 0, true},
      {Path::Titration, 0, true},    {Path::Mixing, 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.path));
    SetUp();
    Choose(c.path);
    cs.SINC = cs.STEP = 1;
    cs.SLIM = 1e6;
    cs.OFLAG = c.oflag;
    cs.FO2LOG = -20;
    cs.FO2 = 1e-20;
    EXPECT_EQ(StepOrStop(), -1);
    EXPECT_EQ(cs.FO2LOG, c.still_fixed ? -20.0 : 0.0);
    EXPECT_EQ(cs.FO2, c.still_fixed ? 1e-20 : 0.0);
  }
}

}  // namespace
}  // namespace quon
