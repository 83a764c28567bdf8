// The report's first record and the data echo: the whole echo of a small
// run, the two-column tables for odd and even counts, the conditions of the
// solid-reactant lines and the end of an echo-only run.
#include "io/Echo.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "io/Units.h"
#include "solver/ChemicalSystem.h"
#include "tests/FreshState.h"

namespace quon {
namespace {

// Each test fills the chemical system by hand, calls one writer of the echo and compares the
// captured text byte for byte, with CR LF ending every record. The fixture inherits `cs` and `io`
// from test::State, so the writer reads the same objects the test has just set. Species and
// Minerals build numbered entries whose values reveal their index, and Lines cuts one table out of
// the report. A test must fill `cs` before calling the writer, and tests that loop over cases must
// reset the state between them.
class EchoTest : public ::testing::Test, protected test::State {
 protected:
  // The framework runs this once per test, not once per case, so the tests that loop over a case
  // table call it again themselves.
  void SetUp() override { test::FreshState(cs, io); }
  void TearDown() override {
    io.REPORT.Clear();
    io.CONSOLE.Clear();
  }
  // n derived species S<i> after two components, LOGKSP(i) = i + 0.5.
  void Species(int n) {
    // Two components put the first derived species at index 3, so S3 has log K 3.5 and S4 has 4.5.
    // With n = 0, NS stays 2 and the loop adds nothing.
    cs.NCOMP = 2;
    cs.NAME(1) = Name("H2");
    cs.NAME(2) = Name("H2O");
    cs.NS = 2 + n;
    for (int i = 3; i <= cs.NS; ++i) {
      cs.NAME(i) = Name("S" + std::to_string(i));
      cs.LOGKSP(i) = i + 0.5;
    }
  }
  // n minerals M<j>, LOGK(j) = -j, MINTRY(j) = j / 4.
  void Minerals(int n) {
    cs.NMTOT = n;
    for (int j = 1; j <= n; ++j) {
      cs.MINNAM(j) = Name("M" + std::to_string(j));
      cs.LOGK(j) = -j;
      // Dividing by 4.0 keeps the quarters; integer division would give 0 for the first three
      // minerals. The results 0.25, 0.5, 0.75 and 1 are exact in binary, so rounding cannot blur
      // the expected text.
      cs.MINTRY(j) = j / 4.0;
    }
  }
  // The records of the report from the first record that starts with
  // `from` up to (not including) the first that starts with `to` ("" for
  // the end).
  std::vector<std::string> Lines(const std::string& from, const std::string& to) {
    // The splitting relies on every record ending in CR LF: `e` is the end of the record's text
    // and e + 2 the start of the next. Empty records are kept as "" so that tests can check blank
    // lines.
    std::vector<std::string> all;
    const std::string& text = io.REPORT.text();
    for (size_t p = 0; p < text.size();) {
      size_t e = text.find("\r\n", p);
      all.push_back(text.substr(p, e - p));
      p = e + 2;
    }
    std::vector<std::string> out;
    bool on = false;
    for (const std::string& l : all) {
      // Calling rfind with position 0 tests for a prefix only. Once `on` is set it stays set, so
      // later records are kept whether or not they start with `from`.
      if (!on && l.rfind(from, 0) == 0) on = true;
      // A record matching both prefixes does not end the range, which lets `to` be a shorter form
      // of `from`.
      if (on && !to.empty() && l.rfind(to, 0) == 0 && l.rfind(from, 0) != 0) break;
      if (on) out.push_back(l);
    }
    return out;
  }
};

// The mark is a record of its own holding just "1", the new-page code of Fortran carriage control.
// It belongs to the report, so the console must stay empty.
TEST_F(EchoTest, PageStartIsTheEjectMark) {
  WritePageStart(io);
  EXPECT_EQ(io.REPORT.text(), "1\r\n");
  EXPECT_EQ(io.CONSOLE.text(), "");
}

// Fields not set here, such as TEMPC, SOLMIN and IFRAC, are expected to print as zero, so this
// test also depends on the state that SetUp leaves.
TEST_F(EchoTest, WholeEchoOfATitrationRun) {
  cs.TITLE1 = Title("BASALTIC GAS TEST");
  cs.TITLE2 = Title("SECOND TITLE LINE");
  cs.NCOMP = 2;
  cs.NAME(1) = Name("H2");
  cs.MTOT(1) = 2.85;
  cs.MTRY(1) = 1.5418;
  cs.GAMMA(1) = 1.0;
  cs.NAME(2) = Name("H2O");
  cs.MTOT(2) = 82.75;
  cs.MTRY(2) = 83.802;
  cs.GAMMA(2) = 0.95;
  // A negative value shows how the ten-character field makes room for the sign: -41.892 prints as
  // -.4189D+02, without the zero before the point that positive values have.
  cs.COMTOT(2) = -41.892;
  cs.ERPC = 1e-12;
  cs.FO2LOG = -12;
  cs.PFLUID = 1;
  cs.SLIM = 175;
  cs.TEMP = 1100;
  cs.SINC = -25;
  cs.TOTMIX = 0.5;
  cs.RM = 0.5;
  cs.GASGRM = 1800.5;
  // Exponent fields put the mantissa between 0.1 and 1, so 1e-10 prints as 0.1000D-09. The value
  // appears twice, among the parameters and in the sentence above the derived species.
  cs.SUPRNT = 1e-10;
  cs.GASTOT = 99.95412;
  cs.IPUNCH = 3;
  cs.NLOOP = 200;
  cs.LIMSOL = 1;
  cs.ITREF = 2;
  cs.IDEAL = 2;
  cs.MINSOL = 1;
  cs.OFLAG = 1;
  cs.NS = 5;
  const char* species[] = {"O2", "H", "OH"};
  const double logk[] = {4.7115, 0.1076, -0.5548};
  for (int i = 3; i <= 5; ++i) {
    cs.NAME(i) = Name(species[i - 3]);
    cs.LOGKSP(i) = logk[i - 3];
  }
  cs.NMTOT = 3;
  cs.MINNAM(1) = Name("QUARTZ");
  cs.LOGK(1) = -3.456;
  cs.MINTRY(1) = 0.5;
  cs.MINNAM(2) = Name("RUTILE");
  // Mineral log K values are rounded to three decimals, so 12.3456 prints as 12.346, while species
  // log K values keep four.
  cs.LOGK(2) = 12.3456;
  cs.MINNAM(3) = Name("ANHYDRIT");
  cs.LOGK(3) = 0.125;
  cs.NOX = 2;
  cs.NOMOX(1) = Name("SIO2");
  cs.WTPC(1) = 50.6;
  cs.NOMOX(2) = Name("TIO2");
  cs.WTPC(2) = 2.5;

  WriteDataEcho(cs, io);
  // This block is kept apart from the rest because it is expected twice: inside the report and as
  // the entire console text.
  const std::string parameters =
      "\r\n"
      "\r\n"
      "    THE FOLLOWING PARAMETERS WERE GIVEN:\r\n"
      "      ERPC  = 0.1000D-11  FO2LOG =  -12.00000  PFLUID =    1.00000\r\n"
      "      SLIM  =  175.0      TEMP   = 1100.00000  SINC   = -25.00    \r\n"
      "      TEMPC =    0.00000  TOTMIX = 0.5000      SOLMIN = 0.0000D+00\r\n"
      "      RM    =    0.50000  GASGRM = 1800.50000  SUPRNT = 0.1000D-09\r\n"
      "      GASTOT=   99.95412\r\n"
      "\r\n"
      "\r\n"
      "    THE FOLLOWING OPTIONS WERE SELECTED:\r\n"
      "      IFRAC =    0  IPUNCH =    3  NLOOP  =  200  ISTEP =    0\r\n"
      "      LIMSOL=    1  LOOC   =    0  ITREF  =    2  IDEAL =    2\r\n"
      "      INCREM=    0  INCP   =    0  MINSOL =    1  OFLAG =    1\r\n";
  // Three species and three minerals each give L = 2, so entry 1 shares a line with entry 3 and
  // entry 2 stands alone. In the closing lines the consumed amount 0.5 gives log10 0.5 = -0.3010
  // and the ratio 1800.5 / 0.5 = 3601.
  const std::string expected =
      "  ++++++++++++++++++++++++++++++++++++++++++++++++++++++++++++++++++++++++++++++\r\n"
      "\r\n"
      "\r\n"
      "  BASALTIC GAS TEST                                                               \r\n"
      "  SECOND TITLE LINE                                                               \r\n"
      "\r\n"
      "\r\n"
      "  ++++++++++++++++++++++++++++++++++++++++++++++++++++++++++++++++++++++++++++++\r\n"
      "\r\n"
      "\r\n"
      "  SPECIES    NO.    TOT.MOLES   MTRY           GAMMA   MIXING SOLUTION\r\n"
      "\r\n"
      "  H2          1     0.28500D+01 0.15418D+01    1.0000   0.0000D+00\r\n"
      "  H2O         2     0.82750D+02 0.83802D+02    0.9500   -.4189D+02\r\n" +
      parameters +
      "\r\n"
      "\r\n"
      "  OF THE DERIVED SPECIES LISTED BELOW, ONLY THOSE WITH\r\n"
      "  MOLE NUMBERS ABOVE 0.1000D-09 WILL APPEAR ON THE OUTPUT\r\n"
      "\r\n"
      "    SPECIES     NO.      LOG K             SPECIES     NO.      LOG K\r\n"
      "\r\n"
      "    O2            3       4.7115           OH            5      -0.5548\r\n"
      "    H             4       0.1076\r\n"
      "\r\n"
      " MINERAL   NO.    LOG K    TRIAL MOLES    MINERAL   NO.    LOG K    TRIAL MOLES\r\n"
      "\r\n"
      " QUARTZ     1     -3.456   0.5000D+00     ANHYDRIT   3      0.125   0.0000D+00\r\n"
      " RUTILE     2     12.346   0.0000D+00\r\n"
      "\r\n"
      " INITIAL COMPOSITION OF SOLID PHASE (WT%):\r\n"
      "\r\n"
      "  SIO2     = 0.5060D+02,  TIO2     = 0.2500D+01,\r\n"
      "  AMOUNT OF SOLID REACTANT CONSUMED:    0.500000 GRAMS    LOG=  -0.3010\r\n"
      "  AMOUNT OF ORIGINAL SOLUTION:       1800.500000 GRAMS\r\n"
      "  ORIGINAL SOLUTION / ROCK ADDED =      3601.0000 (= GAS/ROCK)\r\n"
      "\r\n";
  EXPECT_EQ(io.REPORT.text(), expected);
  EXPECT_EQ(io.CONSOLE.text(), parameters);
}

// Line l holds entry l and entry L + l, L = ceil(n/2); an odd count leaves
// the last line with its left entry only.
TEST_F(EchoTest, SpeciesTableRunsDownTheLeftColumnFirst) {
  // The counts cover both parities and the smallest table. For n = 5, L = 3: S3 pairs with S6, S4
  // with S7, and S5 is left alone without trailing blanks.
  struct Case {
    int n;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {1, {"    S3            3       3.5000"}},
      {2, {"    S3            3       3.5000           S4            4       4.5000"}},
      {4,
       {"    S3            3       3.5000           S5            5       5.5000",
        "    S4            4       4.5000           S6            6       6.5000"}},
      {5,
       {"    S3            3       3.5000           S6            6       6.5000",
        "    S4            4       4.5000           S7            7       7.5000",
        "    S5            5       5.5000"}},
  };
  for (const Case& c : cases) {
    // Lines reads from the first match to the end of the report, so records left from the previous
    // case would show up in this one.
    SetUp();
    Species(c.n);
    WriteDataEcho(cs, io);
    // An empty `to` is enough because, without minerals, the species table is the last thing in
    // the report.
    std::vector<std::string> lines = Lines("    S3 ", "");
    EXPECT_EQ(lines, c.lines) << c.n;
  }
}

// The heading and its blank line are still written when NS equals NCOMP, followed by one empty
// record where the entries would be.
TEST_F(EchoTest, NoDerivedSpeciesLeavesOneEmptyRecord) {
  Species(0);
  WriteDataEcho(cs, io);
  const std::string& text = io.REPORT.text();
  const std::string tail =
      "    SPECIES     NO.      LOG K             SPECIES     NO.      LOG K\r\n\r\n\r\n";
  // This has to be a fatal check: on a shorter text the unsigned subtraction below would wrap
  // around and substr would throw.
  ASSERT_GE(text.size(), tail.size());
  EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
}

TEST_F(EchoTest, MineralTableRunsDownTheLeftColumnFirst) {
  struct Case {
    int n;
    std::vector<std::string> lines;
  };
  // For n = 3, L = 2, so M1 pairs with M3 and M2 stands alone. The trial moles 0.25 and 1 print as
  // 0.2500D+00 and 0.1000D+01.
  const Case cases[] = {
      {1, {" M1         1     -1.000   0.2500D+00"}},
      {3,
       {" M1         1     -1.000   0.2500D+00     M3         3     -3.000   0.7500D+00",
        " M2         2     -2.000   0.5000D+00"}},
      {4,
       {" M1         1     -1.000   0.2500D+00     M3         3     -3.000   0.7500D+00",
        " M2         2     -2.000   0.5000D+00     M4         4     -4.000   0.1000D+01"}},
  };
  for (const Case& c : cases) {
    SetUp();
    Species(1);
    Minerals(c.n);
    WriteDataEcho(cs, io);
    EXPECT_EQ(Lines(" M1 ", ""), c.lines) << c.n;
  }
}

// Rows 16-21 need a mineral; the reactant lines also need MINSOL not 0,
// whose sign picks the heading.
TEST_F(EchoTest, SolidReactantLinesAndTheirHeading) {
  struct Case {
    int nmtot;
    int minsol;
    const char* heading;  // "" when rows 18-21 are absent
  };
  // The first two cases each lack one of the two conditions. The others place the change of
  // heading between 2 and 3: MINSOL -1, 1 and 2 give WT%, while 3 and 4 give MOLE%.
  const Case cases[] = {
      {0, 1, ""},
      {2, 0, ""},
      {2, 1, " INITIAL COMPOSITION OF SOLID PHASE (WT%):"},
      {2, 2, " INITIAL COMPOSITION OF SOLID PHASE (WT%):"},
      {2, -1, " INITIAL COMPOSITION OF SOLID PHASE (WT%):"},
      {2, 3, " INITIAL COMPOSITION OF SOLID PHASE (MOLE%):"},
      {2, 4, " INITIAL COMPOSITION OF SOLID PHASE (MOLE%):"},
  };
  for (const Case& c : cases) {
    SetUp();
    Species(1);
    Minerals(c.nmtot);
    cs.MINSOL = c.minsol;
    cs.NOX = 1;
    cs.NOMOX(1) = Name("FEO");
    cs.WTPC(1) = 100;
    WriteDataEcho(cs, io);
    const std::string& text = io.REPORT.text();
    const bool minerals = text.find(" MINERAL   NO.") != std::string::npos;
    EXPECT_EQ(minerals, c.nmtot != 0) << c.minsol;
    // Without the reactant lines, both the composition heading and the amounts after it must be
    // gone, so each is searched for in the whole report.
    if (*c.heading == '\0') {
      EXPECT_EQ(text.find("INITIAL COMPOSITION"), std::string::npos) << c.minsol;
      EXPECT_EQ(text.find("AMOUNT OF"), std::string::npos) << c.minsol;
    } else {
      // Stopping at the first reactant leaves the heading and exactly one blank record. The next
      // check shows that even a single, last reactant is followed by a comma.
      EXPECT_EQ(Lines(c.heading, "  FEO"), (std::vector<std::string>{c.heading, ""})) << c.minsol;
      EXPECT_EQ(Lines("  FEO ", "").front(), "  FEO      = 0.1000D+03,") << c.minsol;
    }
  }
}

// With nothing consumed, neither the logarithm nor the ratio can be computed: LOG prints as
// -100.0000 and the solution to rock ratio as 0.0000.
TEST_F(EchoTest, NoSolidConsumedYet) {
  Species(1);
  Minerals(1);
  cs.MINSOL = 3;
  // UNITOX replaces GRAMS on the consumed line only; the original solution stays in GRAMS.
  cs.UNITOX = Name("MOLES   ");
  cs.GASGRM = 1800;
  cs.NOX = 1;
  cs.NOMOX(1) = Name("FEO");
  WriteDataEcho(cs, io);
  EXPECT_EQ(Lines("  AMOUNT OF SOLID", ""),
            (std::vector<std::string>{
                "  AMOUNT OF SOLID REACTANT CONSUMED:    0.000000 MOLES    LOG=-100.0000",
                "  AMOUNT OF ORIGINAL SOLUTION:       1800.000000 GRAMS",
                "  ORIGINAL SOLUTION / ROCK ADDED =         0.0000 (= GAS/ROCK)",
                "",
            }));
}

// Reactants fill each line from left to right, unlike the two-column tables. Seven of them make
// lines of 3, 3 and 1, and the weights 1 to 7 expose any change of order.
TEST_F(EchoTest, ReactantsThreeToALine) {
  Species(1);
  Minerals(1);
  cs.MINSOL = 1;
  cs.NOX = 7;
  const char* names[] = {"SIO2", "TIO2", "AL2O3", "FE2O3", "FEO", "MGO", "CAO"};
  for (int r = 1; r <= 7; ++r) {
    cs.NOMOX(r) = Name(names[r - 1]);
    cs.WTPC(r) = r;
  }
  WriteDataEcho(cs, io);
  EXPECT_EQ(Lines(" INITIAL", "  AMOUNT"),
            (std::vector<std::string>{
                " INITIAL COMPOSITION OF SOLID PHASE (WT%):",
                "",
                "  SIO2     = 0.1000D+01,  TIO2     = 0.2000D+01,  AL2O3    = 0.3000D+01,",
                "  FE2O3    = 0.4000D+01,  FEO      = 0.5000D+01,  MGO      = 0.6000D+01,",
                "  CAO      = 0.7000D+01,",
            }));
}

TEST_F(EchoTest, EchoEndMessageConsoleThenReportAndStop) {
  // An earlier record shows that the message is appended to the report, and that the console
  // receives the message alone.
  io.REPORT.Write(io::Layout(R"("BEFORE")"));
  try {
    WriteEchoEnd(io);
    // WriteEchoEnd ends the run by throwing RunStop, so reaching this line means that it returned.
    // Catching the exception by hand lets the test check its status, which must be that of a
    // normal end.
    ADD_FAILURE() << "the run did not stop";
  } catch (const io::RunStop& stop) {
    EXPECT_EQ(stop.status, io::kExitOk);
  }
  const std::string message =
      "\r\n      END DATA ECHO. SET NLOOP > 0 TO START CALCULATIONS\r\n\r\n";
  // Both texts are checked after the exception has been caught, so the message must have been
  // written to each stream before the throw.
  EXPECT_EQ(io.CONSOLE.text(), message);
  EXPECT_EQ(io.REPORT.text(), "BEFORE\r\n" + message);
}

}  // namespace
}  // namespace quon
