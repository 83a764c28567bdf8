// The command line through the real binary: help and version, every kind
// of bad option (one line on standard error, status 1, no file touched),
// --set against a run input edited by hand, and the results table of the
// cooling example read back against what the run prints in its report, on
// the console and in its pickup.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "io/FieldFormat.h"
#include "tests/RunFolder.h"

namespace quon {
namespace {

namespace fs = std::filesystem;
using test::Lines;
using test::ReadText;
using test::RunFolder;
using test::WriteText;

// Splits one line of the results table at the commas outside double quotes. The quotes themselves
// are dropped, so "a,b",c gives the two fields a,b and c. A line with n such commas gives n + 1
// fields, and an empty line gives one empty field.
std::vector<std::string> SplitCsv(const std::string& line) {
  std::vector<std::string> f;
  std::string cur;
  bool quoted = false;
  for (char c : line) {
    // A quote only switches the state and is not copied, which leaves the field ready to compare
    // with a bare name.
    if (c == '"') {
      quoted = !quoted;
    } else if (c == ',' && !quoted) {
      f.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  // The last field has no comma after it, so it is added here; a line ending in a comma thus keeps
  // its empty last field and the column count stays right.
  f.push_back(cur);
  return f;
}

// One numeric field formatted as the run prints it.
std::string Field(const char* code, double x) {
  std::string out;
  // Going through the program's own formatter means the tests compare printed text, with the same
  // rounding and padding, and need no tolerance.
  io::Format(io::Layout(code), {x}, out);
  return out.substr(0, out.size() - 2);  // without CR LF
}

// All three runs share one folder, so the check at the end that no report exists covers both help
// runs as well as the version run.
TEST(CommandLine, HelpListsEveryOptionAndTheExitStatuses) {
  RunFolder f;
  ASSERT_EQ(f.RunWith("--help"), 0);
  const std::string help = ReadText(f.path() / "console.txt");
  // Searching backwards from position 0 can only match at the start, which makes this a prefix
  // test.
  EXPECT_EQ(help.rfind("Usage: quon [OPTION]...\n", 0), 0u) << help;
  // These are plain substring checks. The status entries include the line break and the indent, so
  // that a digit elsewhere in the text cannot satisfy them.
  for (const char* word : {"-C DIR",         "--set NAME=VALUE",
                           "--results FILE", "--robust",
                           "--help",         "--version",
                           "TEMP",           "PFLUID",
                           "SINC",           "SLIM",
                           "FO2LOG",         "GASTOT",
                           "TEMPC",          "TOTMIX",
                           "SOLMIN",         "RM",
                           "GASGRM",         "SUPRNT",
                           "ERPC",           "IFRAC",
                           "IPUNCH",         "NLOOP",
                           "ISTEP",          "LIMSOL",
                           "LOOC",           "ITREF",
                           "IDEAL",          "INCREM",
                           "INCP",           "MINSOL",
                           "OFLAG",          "MTOT(c)",
                           "MTRY(c)",        "GAMMA(c)",
                           "COMTOT(c)",      "SUPPRESS",
                           "ALLOW",          "Exit status:",
                           "\n  0  ",        "\n  1  ",
                           "\n  2  ",        "\n  3  ",
                           "\n  4  "}) {
    EXPECT_NE(help.find(word), std::string::npos) << word;
  }
  EXPECT_EQ(ReadText(f.path() / "stderr.txt"), "");
  // Help wins over the options beside it, and nothing is run.
  EXPECT_EQ(f.RunWith("--robust -h"), 0);
  // The whole text must equal that of the first help run, which also shows that -h and --help do
  // the same.
  EXPECT_EQ(ReadText(f.path() / "console.txt"), help);

  ASSERT_EQ(f.RunWith("--version"), 0);
  const std::string version = ReadText(f.path() / "console.txt");
  EXPECT_EQ(version.rfind("quon ", 0), 0u);
  EXPECT_EQ(Lines(version).size(), 1u) << version;
  EXPECT_FALSE(fs::exists(f.path() / "quonout.dat"));
}

// Each case runs in a fresh copy of the cooling example, so a file left by one case cannot hide or
// cause a failure in the next.
TEST(CommandLine, BadOptionIsOneLineStatusOneAndTouchesNoFile) {
  struct Case {
    const char* args;
    const char* message;
  };
  // Single quotes in the arguments do not reach the program, as the messages show. Several cases
  // turn on field width: 100000 has six digits for the five columns of I5, and 12345.678901 keeps
  // only 12345.6789, which already fills ten columns. The doubled ALLOW=SPINEL shows that settings
  // apply in order: the first takes the name off the list, so the second no longer finds it.
  const Case cases[] = {
      {"--bogus", "quon: unknown option: --bogus"},
      {"stray", "quon: unexpected argument: stray"},
      {"-- --set", "quon: unexpected argument: --set"},
      {"--set", "quon: option --set needs a value"},
      {"--robust --results", "quon: option --results needs a value"},
      {"--set TEMP", "quon: --set TEMP: expected NAME=VALUE"},
      {"--set TEMP=", "quon: --set TEMP=: no value"},
      {"--set WARMTH=900", "quon: --set WARMTH=900: unknown name WARMTH"},
      {"--set 'TEMP(H2O)=900'", "quon: --set TEMP(H2O)=900: unknown name TEMP(H2O)"},
      {"--set MTOT=82.7", "quon: --set MTOT=82.7: MTOT needs a component: MTOT(NAME)"},
      {"--set 'MTOT(H2O2)=1'",
       "quon: --set MTOT(H2O2)=1: H2O2 is not a component of this run (H2 H2O CO2 SO2 HCL HF N2 "
       "NACL KCL CACL2 MGCL2 FECL2 ALF3 SIF4 TICL4 CUCL PBCL2 AR)"},
      {"--set 'GAMMA(LONGNAME9)=1'",
       "quon: --set GAMMA(LONGNAME9)=1: component name 'LONGNAME9' is longer than 8 characters"},
      {"--set TEMP=9x0", "quon: --set TEMP=9x0: '9x0' is not a number"},
      {"--set TEMP=nan", "quon: --set TEMP=nan: the value is not a finite number"},
      {"--set TEMP=-300",
       "quon: --set TEMP=-300: a temperature at or below absolute zero (-273.15 C)"},
      {"--set ERPC=1e-400",
       "quon: --set ERPC=1e-400: the value does not fit the D10.4 field of ERPC in quonrun.dat"},
      {"--set PFLUID=1e10",
       "quon: --set PFLUID=1e10: the value does not fit the F10.5 field of PFLUID in quonrun.dat"},
      {"--set PFLUID=12345.678901",
       "quon: --set PFLUID=12345.678901: the F10.5 field of PFLUID in quonrun.dat holds "
       "12345.6789, not 12345.678901"},
      {"--set TEMP=900.1234567",
       "quon: --set TEMP=900.1234567: the F10.5 field of TEMP in quonrun.dat holds 900.12346, not "
       "900.1234567"},
      {"--set 'MTOT(H2O)=82.71234567891'",
       "quon: --set MTOT(H2O)=82.71234567891: the D16.9 field of MTOT(H2O) in quonrun.dat holds "
       "0.827123457D+02, not 82.71234567891"},
      {"--set NLOOP=2.5", "quon: --set NLOOP=2.5: '2.5' is not an integer"},
      {"--set NLOOP=100000",
       "quon: --set NLOOP=100000: the value does not fit the I5 field of NLOOP in quonrun.dat"},
      {"--set SUPPRESS=QUARTZ,QUARTX",
       "quon: --set SUPPRESS=QUARTZ,QUARTX: QUARTX is not a species or mineral of morvaxin.dat"},
      {"--set SUPPRESS=QUARTZ,", "quon: --set SUPPRESS=QUARTZ,: empty species or mineral name"},
      {"--set ALLOW=QUARTZ",
       "quon: --set ALLOW=QUARTZ: QUARTZ is not a suppressed name of this run"},
      {"--set ALLOW=SPINEL --set ALLOW=SPINEL",
       "quon: --set ALLOW=SPINEL: SPINEL is not a suppressed name of this run"},
      {"-C nowhere", "quon: -C nowhere: No such file or directory"},
      {"-C . --results ./quonrun.dat",
       "quon: --results ./quonrun.dat: that is the run's quonrun.dat"},
      {"-C quonrun.dat", "quon: -C quonrun.dat: not a folder"},
  };
  for (const Case& c : cases) {
    RunFolder f("cooling");
    // Read before the run, since the cases include one that names quonrun.dat itself as the
    // results table.
    const std::string input = ReadText(f.path() / "quonrun.dat");
    EXPECT_EQ(f.RunWith(c.args), 1) << c.args;
    // Equality with the whole of standard error, not a search in it, is what proves that there is
    // just one line.
    EXPECT_EQ(ReadText(f.path() / "stderr.txt"), std::string(c.message) + "\n") << c.args;
    EXPECT_EQ(ReadText(f.path() / "console.txt"), "") << c.args;
    EXPECT_EQ(ReadText(f.path() / "quonrun.dat"), input) << c.args;
    for (const char* out : {"quonout.dat", "quonplot.dat", "quonrun.sav"}) {
      EXPECT_FALSE(fs::exists(f.path() / out)) << c.args << ": " << out;
    }
  }
}

// Returns `text` with the first occurrence of `what` replaced by `with`.
std::string Replaced(std::string text, const std::string& what, const std::string& with) {
  const size_t at = text.find(what);
  // This expectation records a failure but does not stop, so the test below is still needed:
  // replacing at npos would throw. The text then comes back unchanged.
  EXPECT_NE(at, std::string::npos) << what;
  if (at != std::string::npos) text.replace(at, what.size(), with);
  return text;
}

// Runs the cooling example twice, once with --set and once with the same change made in the text
// of quonrun.dat. After the echo of the settings is cut out, each output must match byte for byte.
TEST(CommandLine, SettingActsAsTheRunInputEditedByHand) {
  struct Case {
    const char* args;    // --set options
    const char* echo;    // their lines in the echo
    const char* field;   // the run input's text ...
    const char* edited;  // ... and the same edited by hand
  };
  // The run input is read by columns, so an edited number must keep its width. 1100.00000 fills
  // its ten columns and touches the number before it, while 900.00000 has nine characters and
  // needs a leading blank; both texts are 17 characters long. In the second case the second number
  // is the same on both sides and only helps to pin the place. The lower case mtot is echoed in
  // capitals.
  const Case cases[] = {
      {"--set TEMP=900", "      TEMP=900\r\n", "1.000001100.00000", "1.00000 900.00000"},
      {"--set 'mtot(H2O)=80' --set SINC=-50", "      MTOT(H2O)=80\r\n      SINC=-50\r\n",
       " 0.827500000D+02 0.838020000D+02", " 0.800000000D+02 0.838020000D+02"},
      {"--set SUPPRESS=QUARTZ,SPINEL --set ALLOW=MULLITE",
       "      SUPPRESS=QUARTZ,SPINEL\r\n      ALLOW=MULLITE\r\n", "MULLITE \n", ""},
  };
  for (const Case& c : cases) {
    RunFolder set("cooling");
    RunFolder edited;
    std::string input = ReadText(set.path() / "quonrun.dat");
    // A case holds one replacement only, so the second setting of the SINC case is edited here,
    // again with ten characters on both sides.
    if (std::string(c.args).find("SINC") != std::string::npos) {
      input = Replaced(input, "-25.00    ", "-50.00    ");
    }
    input = Replaced(input, c.field, c.edited);
    // Only QUARTZ is added, padded to eight characters, because SPINEL is already suppressed in
    // this example: naming it again must not add a second record.
    if (std::string(c.args).find("SUPPRESS") != std::string::npos) input += "QUARTZ  \n";
    WriteText(edited.path() / "quonrun.dat", input);

    ASSERT_EQ(set.RunWith(c.args), 0) << c.args;
    ASSERT_EQ(edited.RunWith(""), 0) << c.args;
    EXPECT_EQ(ReadText(set.path() / "stderr.txt"), "");
    const std::string block =
        "\r\n    THESE VALUES WERE SET ON THE COMMAND LINE:\r\n" + std::string(c.echo);
    for (const char* out : test::kOutputs) {
      std::string got = ReadText(set.path() / out);
      const std::string want = ReadText(edited.path() / out);
      // Only the report and the console carry the echo; the other outputs must match as they are.
      if (std::string(out) == "quonout.dat" || std::string(out) == "console.txt") {
        // The echo names the settings right after the options block.
        const size_t at = got.find(block);
        ASSERT_NE(at, std::string::npos) << c.args << ": " << out;
        // The 16 characters before the block are the whole OFLAG line with its CR LF, so this pins
        // the place of the echo and not just its presence.
        EXPECT_EQ(got.substr(at - 16, 16), "  OFLAG =    0\r\n") << "after the options";
        got.erase(at, block.size());
      }
      // Comparing inside EXPECT_TRUE keeps whole files out of the failure message.
      EXPECT_TRUE(got == want) << c.args << ": " << out << " differs";
    }
  }
}

// Checks the table in three ways: its header, each row against the console and report of the same
// run, and the last row against the final pickup. A second run without the table then shows that
// writing it changes nothing else.
TEST(CommandLine, ResultsTableOfTheCoolingPath) {
  RunFolder f("cooling");
  // The folder must exist for sub/.. to resolve; it leads back to the run folder, where out.csv is
  // then expected although --results comes before -C.
  fs::create_directory(f.path() / "sub");
  // -C and the results path relative to it, with --robust among them.
  ASSERT_EQ(f.RunWith("--results out.csv -C sub/.. --robust"), 0);
  const std::string csv = ReadText(f.path() / "out.csv");
  ASSERT_FALSE(csv.empty());
  EXPECT_EQ(csv.back(), '\n');
  EXPECT_EQ(csv.find('\r'), std::string::npos);
  const std::vector<std::string> lines = Lines(csv);
  const std::vector<std::string> head = SplitCsv(lines.at(0));
  std::map<std::string, size_t> col;
  for (size_t k = 0; k < head.size(); ++k) col[head[k]] = k;
  // A repeated name would overwrite its entry in the map and make it smaller than the header. The
  // lookups by name below depend on this.
  ASSERT_EQ(col.size(), head.size()) << "column names are unique";
  const std::vector<std::string> first{"point",      "temp_c", "pfluid_atm", "log_fo2",
                                       "gastot_mol", "totmix", "mol:H2",     "mol:H2O"};
  EXPECT_EQ(std::vector<std::string>(head.begin(), head.begin() + 8), first);
  for (const char* name : {"logf:H2O", "logf:O2", "min:QUARTZ", "mol:FE(OH)2", "cert_passed"}) {
    EXPECT_EQ(col.count(name), 1u) << name;
  }
  const std::vector<std::string> certificate{
      "cert_mass_balance",     "cert_mass_action",  "cert_outside",
      "cert_inside",           "cert_passed",       "cert_mass_balance_name",
      "cert_mass_action_name", "cert_outside_name", "cert_inside_name"};
  EXPECT_EQ(std::vector<std::string>(head.end() - 9, head.end()), certificate);

  // One row per normal path point: the console shows each one's log fO2
  // and conditions.
  std::vector<std::string> fo2, done;
  for (const std::string& l : Lines(ReadText(f.path() / "console.txt"))) {
    // The prefix is 22 characters long and the value after it 7 wide, the width of the F7.2 used
    // in the comparison below.
    if (l.rfind("     THE LOG(FO2) IS: ", 0) == 0) fo2.push_back(l.substr(22, 7));
    if (l.rfind(" CALCULATIONS DONE FOR ", 0) == 0) done.push_back(l.substr(23));
  }
  ASSERT_EQ(done.size(), 38u);  // 1100 C down to 175 C in steps of 25
  ASSERT_EQ(lines.size(), done.size() + 1);
  // The report's last equilibrium at each temperature is that point's
  // settled state: its total moles of gas and its H2O row.
  struct Printed {
    std::string gastot, h2o_moles, h2o_logf;
  };
  std::map<std::string, Printed> report;
  // Temperature text of the block being read. A later block at the same temperature overwrites the
  // earlier figures, which leaves those of the last equilibrium.
  std::string at;
  for (const std::string& l : Lines(ReadText(f.path() / "quonout.dat"))) {
    if (l.rfind(" TEMPERATURE = ", 0) == 0) at = l.substr(15, 8);
    if (l.rfind("         TOTAL MOLES OF GAS = ", 0) == 0) report[at].gastot = l.substr(30, 12);
    if (l.rfind("   2 H2O      ", 0) == 0) {
      report[at].h2o_moles = l.substr(14, 11);
      report[at].h2o_logf = l.substr(62, 9);
    }
  }
  for (size_t p = 1; p < lines.size(); ++p) {
    const std::vector<std::string> row = SplitCsv(lines[p]);
    ASSERT_EQ(row.size(), head.size()) << "row " << p;
    EXPECT_EQ(row[0], std::to_string(p));
    const double t = std::stod(row[col["temp_c"]]);
    // Exact equality holds because multiples of 25 are exact in a double: row 1 gives 1100 and row
    // 38 gives 1100 - 25 * 37 = 175.
    EXPECT_EQ(t, 1100.0 - 25.0 * static_cast<double>(p - 1));
    EXPECT_EQ(
        Field("F8.3", t) + " DEG.C.; " + Field("F8.3", std::stod(row[col["pfluid_atm"]])) + " ATM",
        done[p - 1]);
    EXPECT_EQ(Field("F7.2", std::stod(row[col["log_fo2"]])), fo2[p - 1]);
    // The key is the temperature as printed, eight characters wide, so no floating-point numbers
    // are matched. A temperature the report lacks yields empty texts, and the comparisons fail.
    const Printed& printed = report[Field("F8.3", t)];
    EXPECT_EQ(Field("D12.7", std::stod(row[col["gastot_mol"]])), printed.gastot) << t;
    EXPECT_EQ(Field("D11.5", std::stod(row[col["mol:H2O"]])), printed.h2o_moles) << t;
    EXPECT_EQ(Field("F9.4", std::stod(row[col["logf:H2O"]])), printed.h2o_logf) << t;
    EXPECT_EQ(std::stod(row[col["logf:O2"]]), std::stod(row[col["log_fo2"]]));
    EXPECT_EQ(row[col["totmix"]], "0");
    // Every row is a settled point with its certificate.
    EXPECT_EQ(row[col["cert_passed"]], "1");
    EXPECT_LE(std::stod(row[col["cert_mass_balance"]]), 1e-8);
    EXPECT_LE(std::stod(row[col["cert_inside"]]), 1e-6);
    // Its figures name what gives them: the worst matrix mineral is in the
    // matrix, the mineral nearest to saturation outside it.
    EXPECT_GT(std::stod(row.at(col.at("min:" + row[col["cert_inside_name"]]))), 0) << t;
    // Lookup with at() throws on a name that has no column, where the map's brackets would quietly
    // give column 0. The amount must be the text 0, not merely a small number.
    EXPECT_EQ(row.at(col.at("min:" + row[col["cert_outside_name"]])), "0") << t;
    EXPECT_EQ(col.count("mol:" + row[col["cert_mass_action_name"]]), 1u) << t;
  }
  // The last row is the state that the last pickup carries.
  const std::vector<std::string> last = SplitCsv(lines.back());
  const std::vector<std::string> pickup = Lines(ReadText(f.path() / "quonrun.dat"));
  // The fifth record holds the temperature in columns 31-40 and the moles of gas in columns 61-70.
  EXPECT_EQ(pickup.at(4).substr(30, 10), Field("F10.5", std::stod(last[col["temp_c"]])));
  EXPECT_EQ(pickup.at(4).substr(60, 10), Field("F10.5", std::stod(last[col["gastot_mol"]])));
  // Confirms that this record is the H2O one before its amount is compared.
  EXPECT_EQ(pickup.at(14).substr(6, 4), "H2O ");
  EXPECT_EQ(pickup.at(14).substr(34, 16), Field("D16.9", std::stod(last[col["mol:H2O"]])));
  // A mineral of the matrix at the last point has its amount.
  size_t minerals_in = 0;
  // The 18 component records take indexes 13 to 30 and two more records follow, so the minerals
  // start at index 33 and run to the first empty line.
  for (size_t k = 13 + 18 + 2; k < pickup.size() && !pickup[k].empty(); ++k) {
    std::string name = pickup[k].substr(0, 8);
    while (!name.empty() && name.back() == ' ') name.pop_back();
    ASSERT_EQ(col.count("min:" + name), 1u) << name;
    EXPECT_EQ(pickup[k].substr(10, 10), Field("D10.4", std::stod(last[col["min:" + name]])));
    ++minerals_in;
  }
  // Without this, a wrong start index that lands on an empty line would let the loop above check
  // nothing and pass.
  EXPECT_GT(minerals_in, 0u);

  // The table does not change the other outputs.
  RunFolder plain("cooling");
  ASSERT_EQ(plain.RunWith("--robust"), 0);
  for (const char* out : {"quonout.dat", "quonplot.dat", "quonrun.dat", "quonrun.sav"}) {
    EXPECT_TRUE(ReadText(f.path() / out) == ReadText(plain.path() / out)) << out;
  }
}

TEST(CommandLine, ResultsTotmixOfTheMixingPath) {
  RunFolder f("mixing");
  ASSERT_EQ(f.RunWith("--results t.csv"), 0);
  const std::vector<std::string> lines = Lines(ReadText(f.path() / "t.csv"));
  const std::vector<std::string> head = SplitCsv(lines.at(0));
  // Pins the column that the rows below read by its number.
  ASSERT_EQ(head.at(5), "totmix");
  // The fraction mixed in, as the report prints it for the last
  // equilibrium at each temperature.
  std::map<std::string, std::string> fraction;
  // The temperature and the fraction stand on the same line of the report; later lines for a
  // temperature replace earlier ones.
  for (const std::string& l : Lines(ReadText(f.path() / "quonout.dat"))) {
    if (l.rfind(" TEMPERATURE = ", 0) == 0) fraction[l.substr(15, 8)] = l.substr(69, 10);
  }
  ASSERT_GT(lines.size(), 3u);
  // Starts below zero so that a first row with nothing mixed in still counts as an increase.
  double previous = -1;
  for (size_t p = 1; p < lines.size(); ++p) {
    const std::vector<std::string> row = SplitCsv(lines[p]);
    const double totmix = std::stod(row[5]);
    EXPECT_GT(totmix, previous) << "row " << p;
    previous = totmix;
    EXPECT_EQ(Field("G10.4", totmix), fraction[Field("F8.3", std::stod(row[1]))]) << "row " << p;
  }
}

// A run of one equilibrium gives a header and one row. Without --robust the header has no
// certificate columns, unlike that of the cooling test.
TEST(CommandLine, ResultsOfASingleEquilibriumAndAnUnwritableTable) {
  RunFolder f("single");
  ASSERT_EQ(f.RunWith("--results t.csv"), 0);
  const std::vector<std::string> lines = Lines(ReadText(f.path() / "t.csv"));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(SplitCsv(lines[0]).size(), SplitCsv(lines[1]).size());
  EXPECT_EQ(lines[0].find("cert_"), std::string::npos);

  RunFolder g("single");
  // A table that cannot be created ends with status 3 and a message on the console, not with the
  // status 1 of a bad option. The search stops before the system's own error text.
  EXPECT_EQ(g.RunWith("--results no/such/folder/t.csv"), 3);
  EXPECT_NE(ReadText(g.path() / "console.txt")
                .find("quon: cannot create the results table no/such/folder/t.csv: "),
            std::string::npos);
}

// A run in the literal mode that cannot go on names its point, why, and the
// mode that solves such points, on one line of standard error; its console
// and files are those of the run without that line (its own message last).
// In robust mode the same inputs settle, or end with robust mode's own
// warning and nothing on standard error.
TEST(CommandLine, LiteralRunThatCannotGoOnNamesItsPointAndRobustMode) {
  struct Case {
    const char* args;
    int status;
    const char* err;
    const char* console_end;
  };
  // The two literal runs stop for different reasons, a singular matrix and the limit on passes.
  // With --robust, SLIM=100 runs on to 75 degrees and ends with status 0, while three passes are
  // too few even there and give status 2 with standard error empty.
  const Case cases[] = {
      {"--set SLIM=100", 2,
       "quon: no equilibrium found at 150.000 DEG.C., 1.000 ATM (computational singularity); "
       "quon --robust solves such points\n",
       "     LOOP NO.   8  GASTOT:   0.9923796D+01\r\n"},
      {"--set NLOOP=15", 2,
       "quon: no equilibrium found at 275.000 DEG.C., 1.000 ATM (no convergence within NLOOP = 15 "
       "passes); quon --robust solves such points\n",
       "     NON-CONVERGENCE ASSUMED. EXECUTION ABORTED.\r\n\r\n\r\n"},
      {"--robust --set SLIM=100", 0, "", "     TEMP =   75.000  EXECUTION STOPPED.\r\n\r\n\r\n"},
      {"--robust --set NLOOP=3", 2, "",
       "     EXECUTION ABORTED. QUONRUN.DAT HOLDS THE LAST SETTLED POINT.\r\n\r\n\r\n"},
  };
  for (const Case& c : cases) {
    RunFolder f("cooling");
    EXPECT_EQ(f.RunWith(c.args), c.status) << c.args;
    EXPECT_EQ(ReadText(f.path() / "stderr.txt"), c.err) << c.args;
    const std::string console = ReadText(f.path() / "console.txt");
    const std::string end = c.console_end;
    // Stops the test when the console is shorter than the expected ending, since the subtraction
    // below would wrap around and substr would throw.
    ASSERT_GE(console.size(), end.size()) << c.args;
    EXPECT_EQ(console.substr(console.size() - end.size()), end) << c.args;
  }
}

}  // namespace
}  // namespace quon
