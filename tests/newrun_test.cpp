// quon new: the run input of a gas analysis, read back with the run-input
// reader (totals against the hand computation through the database's
// formulas, the components and their order, the conditions and defaults),
// then run; every refusal of the command line (one line, status 1, nothing
// written); --force; and the database it reads by default.
#include "driver/NewRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "io/RunInput.h"
#include "io/Units.h"
#include "tests/RunFolder.h"

namespace quon {
namespace {

namespace fs = std::filesystem;
using test::ReadText;
using test::RunFolder;
using test::WriteText;

const std::string kDatabase = std::string(QUON_SOURCE_DIR) + "/examples/morvaxin.dat";

// A published analysis of a high-temperature volcanic gas, mol%, with a trace
// of sodium chloride.
const std::vector<std::pair<std::string, double>> kGas = {
    {"H2O", 88.87}, {"H2", 1.54},  {"CO2", 5.58}, {"CO", 0.07}, {"SO2", 1.30},
    {"S2", 0.03},   {"H2S", 0.83}, {"HCL", 0.52}, {"HF", 0.05}, {"NACL", 0.002}};
const char* const kGasArgs =
    "--gas H2O=88.87 --gas H2=1.54 --gas CO2=5.58 --gas CO=0.07 --gas SO2=1.30 --gas S2=0.03 "
    "--gas H2S=0.83 --gas HCL=0.52 --gas HF=0.05 --gas NACL=0.002";

RunRecords ReadBack(const std::string& text) {
  io::InUnit in;
  in.OpenText(text, "quonrun.dat", 4);
  RunRecords r;
  ReadRunHeader(in, r);
  ReadRunLists(in, r);
  return r;
}

std::string Trim(std::string_view s) {
  const size_t b = s.find_first_not_of(' ');
  return b == std::string_view::npos ? ""
                                     : std::string(s.substr(b, s.find_last_not_of(' ') - b + 1));
}

TEST(NewRunTest, TotalsAreFormedThroughTheDatabaseFormulas) {
  GasAnalysis a;
  a.gas = kGas;
  a.temp = 915;
  const NewRunInput made = FormatNewRun(a, kDatabase);
  const RunRecords r = ReadBack(made.text);
  // CO = H2 - H2O + CO2, H2S = 3 H2 - 2 H2O + SO2, S2 = 4 H2 - 4 H2O + 2 SO2:
  // the components with a total, H2 and H2O first, then database order (N2,
  // number 7, and the metals have none).
  struct Total {
    int saq;
    const char* name;
    double mtot;
  };
  const Total expected[] = {
      {1, "H2", 1.54 + 0.07 + 3 * 0.83 + 4 * 0.03},
      {2, "H2O", 88.87 - 0.07 - 2 * 0.83 - 4 * 0.03},
      {3, "CO2", 5.58 + 0.07},
      {4, "SO2", 1.30 + 0.83 + 2 * 0.03},
      {5, "HCL", 0.52},
      {6, "HF", 0.05},
      {8, "NACL", 0.002},
  };
  ASSERT_EQ(r.NCOMP, 7);
  ASSERT_EQ(made.components.size(), 7u);
  for (int i = 1; i <= 7; ++i) {
    const Total& t = expected[i - 1];
    EXPECT_EQ(r.SAQ(i), t.saq) << t.name;
    EXPECT_EQ(made.components[static_cast<size_t>(i - 1)], t.name);
    // D16.9: nine significant digits.
    EXPECT_NEAR(r.MTOT(i), t.mtot, 5e-10 * t.mtot) << t.name;
    EXPECT_GT(r.MTRY(i), 0) << t.name;
    EXPECT_EQ(r.GAMMA(i), 1.0);
    EXPECT_EQ(r.COMTOT(i), 0.0);
  }
  EXPECT_NEAR(4.22, expected[0].mtot, 1e-12);  // the hand computation itself
  EXPECT_NEAR(87.02, expected[1].mtot, 1e-12);
  // The name written beside SAQ is the database's.
  EXPECT_NE(made.text.find("    2 H2O          0.870200000D+02"), std::string::npos) << made.text;

  // A single equilibrium at 915 C and 1 atm; the rest the run input's defaults
  // as a pickup writes them.
  EXPECT_EQ(r.TEMP, 915);
  EXPECT_EQ(r.PFLUID, 1);
  EXPECT_EQ(r.LOOC, 3);
  EXPECT_EQ(r.NLOOP, 200);
  EXPECT_EQ(r.bsto, 18);
  EXPECT_EQ(r.ERPC, 1e-12);
  EXPECT_EQ(r.SUPRNT, 1e-10);
  EXPECT_EQ(r.FO2LOG, 0);
  EXPECT_EQ(r.TEMPC, 0);
  EXPECT_EQ(r.LIMSOL, 0);
  EXPECT_EQ(r.IPUNCH, 0);
  EXPECT_EQ(r.NLIST + r.NOX + r.NSUPNM, 0);
  EXPECT_EQ(Trim(r.TITLE1.view()), "THE GAS AT 915 C AND 1 ATM, SINGLE EQUILIBRIUM");
  EXPECT_EQ(Trim(r.TITLE2.view()).rfind("MOLES: H2O 88.87 H2 1.54 CO2 5.58 CO 0.07 SO2 1.3 ", 0),
            0u);

  // The trial moles and the gas total are the gas alone's: the derived
  // species hold the rest of the gas.
  EXPECT_NEAR(r.GASTOT, made.gastot, 5e-6);
  double sum = 0;
  for (int i = 1; i <= 7; ++i) sum += r.MTRY(i);
  EXPECT_LT(sum, r.GASTOT);
}

TEST(NewRunTest, ConditionsAndTitles) {
  struct Case {
    const char* what;
    std::optional<double> to, step;
    double pressure;
    const char* title;
    double sinc, slim;
    int looc;
    const char* title1;
  };
  const Case cases[] = {
      {"cooling path", 100.0, -25.0, 1, "", -25, 100, 0,
       "THE GAS FROM 915 C TO 100 C IN STEPS OF -25 C, 1 ATM"},
      {"default step down",
       500.0,
       {},
       1,
       "",
       -5,
       500,
       0,
       "THE GAS FROM 915 C TO 500 C IN STEPS OF -5 C, 1 ATM"},
      {"default step up",
       1100.0,
       {},
       10,
       "",
       5,
       1100,
       0,
       "THE GAS FROM 915 C TO 1100 C IN STEPS OF 5 C, 10 ATM"},
      {"title and pressure",
       {},
       {},
       0.5,
       "A FUMAROLE GAS, 0.5 ATM",
       -5,
       25,
       3,
       "A FUMAROLE GAS, 0.5 ATM"},
  };
  for (const Case& c : cases) {
    GasAnalysis a;
    a.gas = kGas;
    a.temp = 915;
    a.to = c.to;
    a.step = c.step;
    a.pressure = c.pressure;
    a.title = c.title;
    const RunRecords r = ReadBack(FormatNewRun(a, kDatabase).text);
    EXPECT_EQ(r.SINC, c.sinc) << c.what;
    EXPECT_EQ(r.SLIM, c.slim) << c.what;
    EXPECT_EQ(r.LOOC, c.looc) << c.what;
    EXPECT_EQ(r.PFLUID, c.pressure) << c.what;
    EXPECT_EQ(Trim(r.TITLE1.view()), c.title1) << c.what;
  }
}

TEST(NewRunTest, ComponentsBeyondTheNonZeroTotals) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, double>> gas;
    std::vector<std::pair<int, double>> totals;  // SAQ and MTOT of each component
  };
  const Case cases[] = {
      // H2 and H2O come first even when one has no total.
      {"dry", {{"H2", 5}, {"CO2", 10}}, {{1, 5}, {2, 0}, {3, 10}}},
      {"no hydrogen", {{"CO2", 10}, {"H2O", 90}}, {{1, 0}, {2, 90}, {3, 10}}},
      // O2 = 2 H2O - 2 H2: an oxidised gas has a negative H2 total.
      {"oxidised", {{"H2O", 1}, {"O2", 1}}, {{1, -2}, {2, 3}}},
      // NAOH = H2O - HCL + NACL and FEO = H2O - 2 HCL + FECL2: the HCL total
      // cancels (0.3 - 0.1 - 2 x 0.1 leaves -2.8e-17 in doubles, written as 0),
      // and HCL stays a component, for the species of the gas that name it.
      {"cancelled total",
       {{"H2O", 1}, {"HCL", 0.3}, {"NAOH", 0.1}, {"FEO", 0.1}},
       {{1, 0}, {2, 1.2}, {5, 0}, {8, 0.1}, {12, 0.1}}},
  };
  for (const Case& c : cases) {
    GasAnalysis a;
    a.gas = c.gas;
    a.temp = 900;
    const RunRecords r = ReadBack(FormatNewRun(a, kDatabase).text);
    ASSERT_EQ(r.NCOMP, static_cast<int>(c.totals.size())) << c.what;
    for (int i = 1; i <= r.NCOMP; ++i) {
      const auto [saq, mtot] = c.totals[static_cast<size_t>(i - 1)];
      EXPECT_EQ(r.SAQ(i), saq) << c.what;
      EXPECT_NEAR(r.MTOT(i), mtot, 5e-10 * std::fabs(mtot)) << c.what << " " << saq;
      EXPECT_GT(r.MTRY(i), 0) << c.what;
    }
  }
}

TEST(NewRunTest, RefusalsOfTheCore) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, double>> gas;
    double temp;
    const char* message;
  };
  const Case cases[] = {
      {"no moles", {{"H2O", 0}}, 900, "--gas: the gas has no moles"},
      {"no hydrogen or water",
       {{"N2", 1}, {"AR", 1}},
       900,
       "--gas: the gas has neither H2 nor H2O (both totals are 0); a run's first two components "
       "are H2 and H2O, and one of them must be in the gas"},
      {"not finite", {{"H2O", NAN}}, 900, "--gas H2O: the amount is not a finite number"},
      {"below absolute zero",
       {{"H2O", 1}},
       -274,
       "--temp -274: the temperature must lie above absolute zero"},
  };
  for (const Case& c : cases) {
    GasAnalysis a;
    a.gas = c.gas;
    a.temp = c.temp;
    try {
      FormatNewRun(a, kDatabase);
      ADD_FAILURE() << c.what << ": not refused";
    } catch (const NewRunError& e) {
      EXPECT_EQ(std::string(e.what()), c.message) << c.what;
      EXPECT_EQ(e.status, 1) << c.what;
    }
  }
}

// Runs `quon new ARGS` in the folder; standard output and error in
// console.txt and stderr.txt.
int New(const RunFolder& f, const std::string& args) {
  return f.RunWith("new " + args);
}

std::vector<std::string> Listing(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) {
    const std::string n = e.path().filename().string();
    if (n != "console.txt" && n != "stderr.txt") names.push_back(n);
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST(NewRunCommand, EveryRefusalIsOneLineStatusOneAndWritesNothing) {
  struct Case {
    std::string args;
    std::string message;
  };
  const std::string gas = kGasArgs;
  const std::vector<Case> cases = {
      {gas + " --temp 915 --gas CH5=1",
       "quon: --gas CH5: morvaxin.dat has no gas species CH5 (close names: CH4)"},
      {gas + " --temp 915 --gas H2s=1",
       "quon: --gas H2s: morvaxin.dat has no gas species H2s (close names: H2S H2 H2O H2SO4)"},
      {"--gas HCl=1 --gas H2O=1 --temp 915",
       "quon: --gas HCl: morvaxin.dat has no gas species HCl (close names: HCL KCL HCN SCL CL "
       "HOCL)"},
      {"--gas WATERVAPOUR=1 --temp 915",
       "quon: --gas WATERVAPOUR: morvaxin.dat has no gas species WATERVAPOUR"},
      {"--gas QUARTZ=1 --temp 915",
       "quon: --gas QUARTZ: QUARTZ is a mineral of morvaxin.dat, not a gas species"},
      {"--gas H2O=-1 --temp 915", "quon: --gas H2O=-1: a negative amount"},
      {"--gas H2O=1x --temp 915", "quon: --gas H2O=1x: '1x' is not a number of moles"},
      {"--gas H2O=nan --temp 915", "quon: --gas H2O=nan: 'nan' is not a number of moles"},
      {"--gas H2O --temp 915", "quon: --gas H2O: expected NAME=MOLES"},
      {"--gas H2O=1 --gas H2O=2 --temp 915", "quon: --gas H2O: H2O is given twice"},
      {"--temp 915", "quon: no gas: give the analysis as --gas NAME=MOLES, once per species"},
      {gas, "quon: new: --temp is required (the temperature of the analysis, deg C)"},
      {gas + " --temp hot", "quon: --temp hot: 'hot' is not a number"},
      {gas + " --temp 915.1234567",
       "quon: --temp 915.1234567: the F10.5 field of TEMP in quonrun.dat holds 915.12346, not "
       "915.1234567"},
      {gas + " --temp -300",
       "quon: --temp -300: a temperature at or below absolute zero (-273.15 C)"},
      {gas + " --temp 915 --step -25", "quon: --step needs --to, the end of the path"},
      {gas + " --temp 915 --to 100 --step 25",
       "quon: --step 25: the path goes from 915 C to 100 C"},
      {gas + " --temp 915 --to 915", "quon: --to 915: the path ends where it starts"},
      {gas + " --temp 915 --pressure 0", "quon: --pressure 0: the pressure must be above 0 atm"},
      {gas + " --temp 915 --title " + std::string(81, 'X'),
       "quon: --title: 81 characters; a title line holds 80 at most"},
      {gas + " --temp 915 --bogus", "quon: new: unknown option: --bogus"},
      {gas + " --temp 915 stray", "quon: new: unexpected argument: stray"},
      {gas + " --temp", "quon: option --temp needs a value"},
      {gas + " --temp 915 --database nowhere.dat",
       "quon: cannot read the database nowhere.dat: No such file or directory"},
  };
  RunFolder f;
  const std::vector<std::string> before = Listing(f.path());
  for (const Case& c : cases) {
    EXPECT_EQ(New(f, c.args), 1) << c.args;
    EXPECT_EQ(ReadText(f.path() / "stderr.txt"), c.message + "\n") << c.args;
    EXPECT_EQ(ReadText(f.path() / "console.txt"), "") << c.args;
    EXPECT_EQ(Listing(f.path()), before) << c.args;
  }
}

TEST(NewRunCommand, SpeciesTheComponentsCannotFormAndAFolderWithoutDatabase) {
  RunFolder f;
  // Two components; XO names a third one that the file does not have.
  WriteText(f.path() / "small.dat",
            "SMALL\n********\n"
            "H2               2.0159\n"
            "H2O             18.0153\n"
            "XO              3-1.000 0 1.000 1 1.000 3\n"
            "text\ntext\n"
            "         0.1000000D+01 0.0000000D+00 0.0000000D+00 0.0000000D+00 0.0000000D+00\n"
            "\nseparator\n\n");
  EXPECT_EQ(New(f, "--gas H2O=1 --gas XO=1 --temp 900 --database small.dat"), 1);
  EXPECT_EQ(ReadText(f.path() / "stderr.txt"),
            "quon: --gas XO: XO cannot be formed from the components of small.dat: its formula "
            "names component number 3, and the file has 2\n");
  EXPECT_FALSE(fs::exists(f.path() / "quonrun.dat"));
  // The same file without XO is a database of two components for H2 and H2O.
  EXPECT_EQ(New(f, "--gas H2O=1 --gas H2=0.01 --temp 900 --database small.dat"), 0)
      << ReadText(f.path() / "stderr.txt");
  EXPECT_EQ(ReadBack(ReadText(f.path() / "quonrun.dat")).bsto, 2);

  // Neither the folder of -o nor the current folder has a database.
  fs::create_directory(f.path() / "run");
  fs::remove(f.path() / "morvaxin.dat");
  EXPECT_EQ(New(f, "--gas H2O=1 --temp 900 -o run/quonrun.dat"), 1);
  EXPECT_EQ(ReadText(f.path() / "stderr.txt"),
            "quon: no database: run/morvaxin.dat cannot be read (--database FILE names one)\n");
  EXPECT_FALSE(fs::exists(f.path() / "run" / "quonrun.dat"));
}

TEST(NewRunCommand, AnExistingFileIsReplacedOnlyWithForce) {
  RunFolder f("cooling");
  const std::string cooling = ReadText(f.path() / "quonrun.dat");
  const std::string args = std::string(kGasArgs) + " --temp 915";
  EXPECT_EQ(New(f, args), 1);
  EXPECT_EQ(ReadText(f.path() / "stderr.txt"), "quon: quonrun.dat exists; --force replaces it\n");
  EXPECT_EQ(ReadText(f.path() / "quonrun.dat"), cooling);

  EXPECT_EQ(New(f, args + " --force"), 0);
  EXPECT_EQ(ReadText(f.path() / "stderr.txt"), "");
  EXPECT_EQ(ReadText(f.path() / "console.txt"),
            "quon: wrote quonrun.dat: a single equilibrium at 915 C, 7 components (H2 H2O CO2 "
            "SO2 HCL HF NACL)\n");
  const std::string made = ReadText(f.path() / "quonrun.dat");
  EXPECT_EQ(ReadBack(made).TEMP, 915);
  EXPECT_FALSE(fs::exists(f.path() / "quonrun.dat.new"));
  // The same command gives the same bytes.
  EXPECT_EQ(New(f, args + " --force"), 0);
  EXPECT_EQ(ReadText(f.path() / "quonrun.dat"), made);

  // A folder is never replaced.
  fs::create_directory(f.path() / "run");
  EXPECT_EQ(New(f, args + " --force -o run"), 1);
  EXPECT_EQ(ReadText(f.path() / "stderr.txt"), "quon: -o run: that is a folder\n");
}

TEST(NewRunCommand, TheDatabaseBesideTheRunInputComesFirst) {
  RunFolder f;
  fs::create_directory(f.path() / "run");
  // A database of the two water components only, beside the run input.
  WriteText(f.path() / "run" / "morvaxin.dat",
            "WATER\n********\nH2               2.0159\nH2O             18.0153\n\nseparator\n\n");
  EXPECT_EQ(New(f, "--gas H2O=1 --gas H2=0.01 --temp 900 -o run/quonrun.dat"), 0);
  EXPECT_EQ(ReadBack(ReadText(f.path() / "run" / "quonrun.dat")).bsto, 2);
  // Without one there, the current folder's.
  fs::remove(f.path() / "run" / "morvaxin.dat");
  EXPECT_EQ(New(f, "--gas H2O=1 --gas H2=0.01 --temp 900 -o run/quonrun.dat --force"), 0);
  EXPECT_EQ(ReadBack(ReadText(f.path() / "run" / "quonrun.dat")).bsto, 18);
}

// The run inputs that quon new writes run: the published analysis as a
// single equilibrium, which starts at the gas's own answer, a short path,
// and a single equilibrium at 25 C, where the gas alone is found from a
// hotter one.
TEST(NewRunCommand, WhatItWritesRuns) {
  struct Case {
    std::string args;
    int points;
  };
  const Case cases[] = {
      {" --temp 915", 1},
      {" --temp 915 --to 865 --step -25", 3},
      {" --temp 25", 1},
  };
  for (const Case& c : cases) {
    RunFolder f;
    ASSERT_EQ(New(f, kGasArgs + c.args), 0) << ReadText(f.path() / "stderr.txt");
    const std::string made = ReadText(f.path() / "quonrun.dat");
    EXPECT_EQ(f.Run("--results table.csv"), 0) << c.args << ReadText(f.path() / "stderr.txt");
    EXPECT_EQ(ReadText(f.path() / "stderr.txt"), "") << c.args;
    const std::string table = ReadText(f.path() / "table.csv");
    EXPECT_EQ(test::Count(table, "\n"), c.points + 1) << c.args;
    if (c.points == 1) {
      // The gas alone is the answer: the iteration converges at once, and
      // the report's gas total is the file's.
      const std::string console = ReadText(f.path() / "console.txt");
      EXPECT_LE(test::Count(console, "LOOP NO."), 6) << c.args;
      const RunRecords r = ReadBack(made);
      std::string gastot;
      io::Format(io::Layout("D15.7"), {r.GASTOT}, gastot);
      EXPECT_NE(console.find("GASTOT: " + gastot.substr(0, 15)), std::string::npos)
          << c.args << gastot;
    }
  }
}

// The analysis with the trace-metal chlorides of the bundled examples, on a
// cooling path to 100 C: the literal mode stops at its first point, and
// says so on standard error; robust mode settles and certifies every point.
TEST(NewRunCommand, AnAnalysisTheLiteralModeCannotStartRunsInRobustMode) {
  RunFolder f;
  ASSERT_EQ(New(f, std::string(kGasArgs) +
                       " --gas KCL=0.0008 --gas CACL2=5e-5 --gas MGCL2=3e-5 --gas FECL2=5e-4 "
                       "--gas ALF3=2e-5 --gas SIF4=2e-4 --gas TICL4=1e-6 --gas CUCL=1e-5 "
                       "--gas PBCL2=1e-5 --temp 915 --to 100 --step -25"),
            0)
      << ReadText(f.path() / "stderr.txt");
  const std::string made = ReadText(f.path() / "quonrun.dat");
  EXPECT_EQ(ReadBack(made).NCOMP, 16);
  EXPECT_EQ(f.Run(), 2);
  EXPECT_EQ(ReadText(f.path() / "stderr.txt"),
            "quon: no equilibrium found at 915.000 DEG.C., 1.000 ATM (computational singularity); "
            "quon --robust solves such points\n");
  EXPECT_EQ(ReadText(f.path() / "quonrun.dat"), made);  // no point was reached

  EXPECT_EQ(f.Run("--robust --results table.csv"), 0);
  EXPECT_EQ(ReadText(f.path() / "stderr.txt"), "");
  const std::string table = ReadText(f.path() / "table.csv");
  // 915 C down to 115 C in steps of 25 C, every point certified (its
  // cert_passed 1; the names of the certificate follow it, and no name has
  // a comma).
  EXPECT_EQ(test::Count(table, "\n"), 34);
  std::vector<std::vector<std::string>> rows;
  for (size_t at = 0, end; (end = table.find('\n', at)) != std::string::npos; at = end + 1) {
    std::vector<std::string> fields;
    const std::string line = table.substr(at, end - at);
    for (size_t from = 0, comma;; from = comma + 1) {
      comma = line.find(',', from);
      fields.push_back(line.substr(from, comma == std::string::npos ? comma : comma - from));
      if (comma == std::string::npos) break;
    }
    rows.push_back(fields);
  }
  const auto passed = std::find(rows[0].begin(), rows[0].end(), "cert_passed");
  ASSERT_NE(passed, rows[0].end());
  for (size_t r = 1; r < rows.size(); ++r)
    EXPECT_EQ(rows[r].at(static_cast<size_t>(passed - rows[0].begin())), "1") << r;
  EXPECT_NE(table.find("\n33,115,"), std::string::npos);
}

TEST(NewRunCommand, HelpListsEveryOption) {
  RunFolder f;
  ASSERT_EQ(New(f, "--help"), 0);
  const std::string help = ReadText(f.path() / "console.txt");
  EXPECT_EQ(help.rfind("Usage: quon new --gas NAME=MOLES... --temp T [OPTION]...\n", 0), 0u);
  for (const char* word :
       {"--gas NAME=MOLES", "--temp T", "--to T", "--step S", "--pressure P", "--title TEXT",
        "--database FILE", "-o FILE", "--force", "Exit status:"}) {
    EXPECT_NE(help.find(word), std::string::npos) << word;
  }
  EXPECT_TRUE(Listing(f.path()) == std::vector<std::string>({"morvaxin.dat", "quonox.dat"}));
}

}  // namespace
}  // namespace quon
