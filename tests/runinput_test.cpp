// The run-input reader: defaults in their order, the list endings and
// limits, and the pickup layout reading back as a run input.
#include "io/RunInput.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "io/Units.h"
#include "solver/ChemicalSystem.h"
#include "tests/FreshState.h"

namespace quon {
namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string Example(const std::string& name) {
  return ReadFile(std::string(QUON_SOURCE_DIR) + "/examples/" + name + "/quonrun.dat");
}

// Builds a run input from its parts: the three data lines of the header and
// the list records (each list given as its records, without end record).
std::string RunText(const std::string& par1, const std::string& par2, const std::string& opts,
                    const std::string& comps, const std::string& minerals = "",
                    const std::string& reactants = "", const std::string& names = "") {
  return "TITLE ONE\nTITLE TWO\n\nheading\n" + par1 + "\n\nheading\n" + par2 + "\n\nheading\n" +
         opts + "\n\nheading\n" + comps + "\nheading\n" + minerals + "\nheading\n" + reactants +
         "\nheading\n" + names;
}

const char* kPar1 = "0.1000D-11   0.00000   1.00000 900.00000-25.00     100.0      99.95412";
const char* kPar2 = "   0.00000 0.000    0.0000D+00   0.00000   0.000000.1000D-09";
const char* kOpts = "   18    0    0  200    0    1    0    0    0    0    0    0    1";
const char* kComps =
    "    1 H2           0.285000000D+01 0.598900000D+00  1.0000  0.0000D+00\n"
    "    2 H2O          0.827500000D+02 0.839790000D+02  1.0000  0.0000D+00\n";

class RunInputTest : public ::testing::Test, protected test::State {
 protected:
  void SetUp() override {
    Initialise(cs);
    io.REPORT.Clear();
    io.CONSOLE.Clear();
    io.PLOT.Clear();
  }
  void Read(const std::string& text) {
    io.RUNIN.OpenText(text, "quonrun.dat", 4);
    ReadRunInput(cs, io);
  }
  // Reads and expects a stop with the input-error status.
  void ReadStops(const std::string& text) {
    try {
      Read(text);
      FAIL() << "no stop";
    } catch (const io::RunStop& s) {
      EXPECT_EQ(s.status, io::kExitInputError);
    }
  }
};

TEST_F(RunInputTest, CoolingExample) {
  Read(Example("cooling"));
  EXPECT_EQ(cs.TITLE1.view().substr(0, 26), "BASALTIC VOLCANIC GAS COOL");
  EXPECT_EQ(cs.NCOMP, 18);
  EXPECT_EQ(cs.ERPC, 1e-12);
  EXPECT_EQ(cs.TEMP, 1100.0);
  EXPECT_EQ(cs.SINC, -25.0);
  EXPECT_EQ(cs.SLIM, 175.0);
  EXPECT_EQ(cs.GASTOT, 99.95412);
  EXPECT_EQ(cs.GREF, 99.95412);
  EXPECT_EQ(cs.SUPRNT, 1e-10);
  EXPECT_EQ(cs.bsto, 18);
  EXPECT_EQ(cs.IPUNCH, 3);
  EXPECT_EQ(cs.NLOOP, 200);
  EXPECT_EQ(cs.LIMSOL, 1);
  EXPECT_EQ(cs.SAQ(18), 18);
  EXPECT_EQ(cs.IMAP(13), 13);
  EXPECT_EQ(cs.MTOT(2), 82.75);
  EXPECT_EQ(cs.MTRY(13), 0.21499e-9);
  EXPECT_EQ(cs.GAMMA(5), 1.0);
  EXPECT_EQ(cs.NLIST, 0);
  EXPECT_EQ(cs.NOX, 0);
  ASSERT_EQ(cs.NSUPNM, 7);
  EXPECT_EQ(cs.SUPNAM(1), Name("SPINEL"));
  EXPECT_EQ(cs.SUPNAM(7), Name("QANDILIT"));
  EXPECT_EQ(cs.TK, 1100.0 + 273.149993896484375);
  EXPECT_EQ(cs.UNITOX, Name("GRAMS"));
  EXPECT_TRUE(io.REPORT.text().empty());
}

TEST_F(RunInputTest, ParameterDefaults) {
  // ERPC, PFLUID, SUPRNT and GASTOT given as 0; SINC and SLIM 0 on a
  // temperature path; the digits 100 in the TEMP columns without a point.
  Read(RunText("                                     100                             ",
               "   0.00000 0.000    0.0000D+00   0.00000   0.00000          ", kOpts, kComps));
  EXPECT_EQ(cs.ERPC, 1e-12);
  EXPECT_EQ(cs.PFLUID, 1.0);
  EXPECT_EQ(cs.SUPRNT, 1e-10);
  EXPECT_EQ(cs.TEMP, 0.001);
  EXPECT_EQ(cs.GASTOT, 2.85 + 82.75);
  EXPECT_EQ(cs.SINC, -5.0);
  EXPECT_EQ(cs.SLIM, 25.0);
  EXPECT_EQ(cs.FO2, 0.0);
}

TEST_F(RunInputTest, PathDefaultsAndOptionRules) {
  struct {
    const char* sinc;  // columns 41-50
    const char* tempc;
    const char* opts;
    double sinc_expected, slim_expected;
    int ifrac, minsol;
    const char* unitox;
  } cases[] = {
      // Titration: SINC 0.1 in single precision, SLIM left at 0.
      {"          ", "   0.00000",
       "   18    1    0  200    0    1    0    0    0    0    0    1    1",
       static_cast<double>(0.1f), 0, 1, 1, "GRAMS   "},
      // A heating path of 10 degrees ends at 1227.
      {"10.       ", "   0.00000",
       "   18    0    0  200    0    1    0    0    0    0    0    0    1", 10, 1227, 0, 0,
       "GRAMS   "},
      // INCREM 1 turns fractionation off.
      {"-25.      ", "   0.00000",
       "   18    1    0  200    0    1    0    0    0    1    0    0    1", -25, 25, 0, 0,
       "GRAMS   "},
      // Mixing wins over titration, after UNITOX has become MOLES.
      {"          ", " 200.00000",
       "   18    0    0  200    0    1    0    0    0    0    0    3    1",
       static_cast<double>(0.1f), 0, 0, 0, "MOLES   "},
  };
  for (const auto& c : cases) {
    SetUp();
    std::string par1 =
        "0.1000D-11   0.00000   1.00000 900.00000" + std::string(c.sinc) + "                    ";
    std::string par2 = std::string(c.tempc) + " 0.000    0.0000D+00   0.00000   0.000000.1000D-09";
    Read(RunText(par1, par2, c.opts, kComps));
    EXPECT_EQ(cs.SINC, c.sinc_expected) << c.opts;
    EXPECT_EQ(cs.SLIM, c.slim_expected) << c.opts;
    EXPECT_EQ(cs.IFRAC, c.ifrac) << c.opts;
    EXPECT_EQ(cs.MINSOL, c.minsol) << c.opts;
    EXPECT_EQ(cs.UNITOX, Name(c.unitox)) << c.opts;
  }
}

TEST_F(RunInputTest, ComponentAndMineralDefaults) {
  Read(RunText(kPar1, kPar2, kOpts,
               "    1 H2           0.285000000D+01-0.100000000D+01  0.0000  0.0000D+00\n"
               "    2 H2O          0.827500000D+02 0.839790000D+02  1.2000  0.0000D+00\n"
               "    1 H2           0.300000000D+01 0.598900000D+00  1.0000  0.0000D+00\n",
               "QUARTZ    0.0000D+00\nRUTILE    -.1000D-02\n", "SIO2      0.5000D+02\n"));
  EXPECT_EQ(cs.NCOMP, 3);
  EXPECT_EQ(cs.MTRY(1), 1e-10);
  EXPECT_EQ(cs.GAMMA(1), 1.0);
  EXPECT_EQ(cs.GAMMA(2), 1.2);
  EXPECT_EQ(cs.IMAP(1), 3);  // the later of two components with the same number
  ASSERT_EQ(cs.NLIST, 2);
  EXPECT_EQ(cs.LISTTRY(1), 1e-9);
  EXPECT_EQ(cs.LISTTRY(2), -0.001);
  ASSERT_EQ(cs.NOX, 1);
  EXPECT_EQ(cs.NOMOX(1), Name("SIO2"));
  EXPECT_EQ(cs.WTPC(1), 50.0);
  EXPECT_EQ(cs.NSUPNM, 0);  // the file ends after the heading of the names
}

std::string Components(int n, int first_saq = 1) {
  std::string s;
  for (int i = 0; i < n; ++i) {
    char buf[100];
    std::snprintf(buf, sizeof buf,
                  "%5d H2           0.100000000D+01 0.100000000D+01  1.0000  0.0000D+00\n",
                  first_saq + i % 42);
    s += buf;
  }
  return s;
}

std::string Named(int n, const char* stem) {
  std::string s;
  for (int i = 1; i <= n; ++i) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%s%02d  0.1000D-02\n", stem, i);
    s += buf;
  }
  return s;
}

TEST_F(RunInputTest, ListLimitsAtTheirEdges) {
  Read(RunText(kPar1, kPar2, kOpts, Components(42), Named(42, "MINER"), Named(42, "REACT")));
  EXPECT_EQ(cs.NCOMP, 42);
  EXPECT_EQ(cs.NLIST, 42);
  EXPECT_EQ(cs.NOX, 42);

  struct {
    std::string text;
    std::string message;
  } stops[] = {
      {RunText(kPar1, kPar2, kOpts, Components(43)),
       "\r\n\r\n     WARNING! THE NUMBER OF COMPONENTS GIVEN IN QUONRUN EXCEEDS THE\r\n"
       "     CURRENT ARRAY DIMENSION (42).  CHECK QUONRUN DATA FILE.\r\n\r\n"},
      {RunText(kPar1, kPar2, kOpts, Components(3, 41)),
       "\r\n\r\n     WARNING! SAQ( 3) =   43;  MAXIMUM VALUE ALLOWED IS  42\r\n\r\n"},
      {RunText(kPar1, kPar2, kOpts, "   -1 H2           0.1D+01\n"),
       "\r\n\r\n     WARNING! SAQ( 1) =   -1;  MAXIMUM VALUE ALLOWED IS  42\r\n\r\n"},
      {RunText(kPar1, kPar2, kOpts, kComps, Named(43, "MINER")),
       "\r\n     TOO MANY SATURATED MINERALS SPECIFIED IN QUONRUN. LIMIT = 42\r\n\r\n\r\n"},
      {RunText(kPar1, kPar2, kOpts, kComps, "", Named(43, "REACT")),
       "\r\n     TOO MANY SOLID REACTANTS SPECIFIED IN QUONRUN. LIMIT = 42\r\n\r\n\r\n"},
  };
  for (const auto& s : stops) {
    SetUp();
    ReadStops(s.text);
    EXPECT_EQ(io.REPORT.text(), s.message);
    EXPECT_EQ(io.CONSOLE.text(), s.message);
  }
}

TEST_F(RunInputTest, AtMostTwentySuppressedNames) {
  Read(RunText(kPar1, kPar2, kOpts, kComps, "", "", Named(25, "NAME")));
  EXPECT_EQ(cs.NSUPNM, 20);
  EXPECT_EQ(cs.SUPNAM(20), Name("NAME20"));
  SetUp();
  Read(RunText(kPar1, kPar2, kOpts, kComps, "", "", "NAME01\n\nNAME03\n"));
  EXPECT_EQ(cs.NSUPNM, 1);
}

TEST_F(RunInputTest, PlotTitlesForSpeciesRecords) {
  Read(RunText(kPar1, kPar2, "   18    0    1  200    0    1    0    0    0    0    0    0    1",
               kComps));
  std::string t1 = "TITLE ONE" + std::string(71, ' ');
  std::string t2 = "TITLE TWO" + std::string(71, ' ');
  EXPECT_EQ(io.PLOT.text(), t1 + "\r\n" + t2 + "\r\n");
}

TEST_F(RunInputTest, ReadFailuresNameFileLineColumnsAndField) {
  struct {
    std::string text;
    std::string message;
  } cases[] = {
      {RunText(kPar1, kPar2, kOpts, kComps).substr(0, 40),
       "end of file during a read: quonrun.dat (unit 4), after line 5"},
      {RunText("0.1000D-11   0.00000   1.00000 9x0.00000", kPar2, kOpts, kComps),
       "input conversion error: quonrun.dat (unit 4), line 5, columns 31-40, field F10.5: "
       "\" 9x0.00000\""},
      {RunText(kPar1, kPar2, "   18    0    0  2.0", kComps),
       "input conversion error: quonrun.dat (unit 4), line 11, columns 16-20, field I5: \"  2.0\""},
      {RunText(kPar1, kPar2, kOpts, kComps)
           .substr(0, RunText(kPar1, kPar2, kOpts, kComps).size() - 10),
       "end of file during a read"},
  };
  for (const auto& c : cases) {
    SetUp();
    try {
      Read(c.text);
      FAIL() << "no error";
    } catch (const io::ReadError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

TEST_F(RunInputTest, AwkwardFilesReadOrFailCleanly) {
  std::string good = RunText(kPar1, kPar2, kOpts, kComps);
  // CR LF line ends and no final line end read the same.
  std::string crlf;
  for (char c : good) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  Read(crlf);
  EXPECT_EQ(cs.NCOMP, 2);
  EXPECT_EQ(cs.TEMP, 900.0);
  SetUp();
  Read(good.substr(0, good.size()));
  EXPECT_EQ(cs.NCOMP, 2);
  // Inputs that must end with a read error, not a crash.
  std::string huge = std::string(1 << 20, '7');
  std::string garbage("\x00\xff\x01\x80quon\x00\n\n\n", 12);
  for (const std::string& bad : {std::string(), huge, garbage,
                                 RunText("++++++++++----------..........", kPar2, kOpts, kComps)}) {
    SetUp();
    EXPECT_THROW(Read(bad), io::ReadError);
  }
  // A 1 MB record reads its first columns like any other.
  SetUp();
  Read(RunText(huge, kPar2, kOpts, kComps));
  EXPECT_EQ(cs.ERPC, 777777.7777);
  EXPECT_EQ(cs.GASTOT, 77777.77777);
}

TEST_F(RunInputTest, PickupLayoutReproducesTheRunInput) {
  // The example run inputs are written in the pickup layout: reading one and
  // formatting the state again gives the same records.
  for (const char* name : {"cooling", "mixing", "titration", "buffered"}) {
    SetUp();
    std::string text = Example(name);
    Read(text);
    // Names come from the database; the file holds them for the eye only.
    std::istringstream lines(text);
    std::string line;
    for (int k = 0; k < 13; ++k) std::getline(lines, line);
    for (int i = 1; i <= cs.NCOMP; ++i) {
      std::getline(lines, line);
      cs.NAME(i) = Name(line.substr(6, 8));
    }
    for (int k = 1; k <= cs.NLIST; ++k) {
      cs.MINNAM(k) = cs.LISTNAM(k);
      cs.MINTRY(k) = cs.LISTTRY(k);
      cs.MINLST(k) = k;
    }
    cs.NMIN = cs.NLIST;
    std::string out;
    EXPECT_TRUE(FormatRunInput(cs, out));
    std::string expected;
    for (char c : text) {
      if (c == '\n') expected += '\r';
      expected += c;
    }
    EXPECT_EQ(out, expected) << name;
  }
}

TEST_F(RunInputTest, WideValuesLoseDecimalsUntilTheyDoNotFit) {
  // F10.5 holds at most 9999.99999 with five decimals; the pickup then
  // writes fewer, down to "123456789.", and reports a value wider than that.
  struct {
    double pfluid;
    const char* field;  // columns 21-30 of the parameter record, "" when it does not fit
  } const cases[] = {
      {9999.99999, "9999.99999"},  {10000.0, "10000.0000"},     {99999.999999, "100000.000"},
      {12345678.4, "12345678.4"},  {123456789.4, "123456789."}, {-12345678.4, "-12345678."},
      {999999999.4, "999999999."}, {999999999.6, ""},           {1e10, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pfluid);
    SetUp();
    Read(Example("cooling"));
    cs.PFLUID = c.pfluid;
    std::string out;
    const bool fits = FormatRunInput(cs, out);
    EXPECT_EQ(fits, *c.field != 0);
    if (!fits) continue;
    const size_t at = out.find("< GASTOT >\r\n") + 12;
    EXPECT_EQ(out.substr(at + 20, 10), c.field);
    // It reads back as the value written.
    SetUp();
    Read(out);
    EXPECT_EQ(cs.PFLUID, std::stod(c.field));
  }
}

}  // namespace
}  // namespace quon

namespace quon {
namespace {

// Settings of the command line replace the values as read, so every value
// the reader derives follows from them as from the file's own.
TEST_F(RunInputTest, SettingsActBeforeTheDefaultsAreDerived) {
  struct Case {
    const char* name;
    std::vector<const char*> settings;
    std::function<void()> check;
  };
  const Case cases[] = {
      {"path defaults of a mixing path",
       {"SINC=0", "SLIM=0", "TEMPC=200", "MINSOL=3"},
       [this] {
         EXPECT_EQ(cs.SINC, static_cast<double>(0.1f));
         EXPECT_EQ(cs.SLIM, 0.0);
         EXPECT_EQ(cs.MINSOL, 0);
         EXPECT_EQ(cs.UNITOX, Name("MOLES   "));
       }},
      {"parameter defaults and TK",
       {"ERPC=0", "PFLUID=0", "SUPRNT=0", "FO2LOG=-12", "TEMP=25"},
       [this] {
         EXPECT_EQ(cs.ERPC, 1e-12);
         EXPECT_EQ(cs.PFLUID, 1.0);
         EXPECT_EQ(cs.SUPRNT, 1e-10);
         EXPECT_EQ(cs.FO2, std::pow(10.0, -12.0));
         EXPECT_EQ(cs.TK, 25 + 273.149993896484375);
       }},
      {"GASTOT from the totals set",
       {"GASTOT=0", "MTOT(H2O)=80"},
       [this] {
         EXPECT_EQ(cs.MTOT(2), 80.0);
         EXPECT_EQ(cs.GASTOT, 2.85 + 80.0);
         EXPECT_EQ(cs.GREF, cs.GASTOT);
       }},
      {"component defaults",
       {"MTRY(H2)=0", "GAMMA(H2O)=-1", "COMTOT(H2)=0.5"},
       [this] {
         EXPECT_EQ(cs.MTRY(1), 1e-10);
         EXPECT_EQ(cs.GAMMA(2), 1.0);
         EXPECT_EQ(cs.COMTOT(1), 0.5);
       }},
      {"options",
       {"INCREM=1", "IFRAC=1", "IPUNCH=1", "SUPPRESS=QUARTZ"},
       [this] {
         EXPECT_EQ(cs.IFRAC, 0);
         EXPECT_EQ(cs.INCREM, 1);
         EXPECT_EQ(io.PLOT.text().substr(0, 9), "TITLE ONE");  // IPUNCH 1 writes the titles
         ASSERT_EQ(cs.NSUPNM, 1);
         EXPECT_EQ(cs.SUPNAM(1), Name("QUARTZ"));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    std::vector<Setting> settings;
    for (const char* s : c.settings) {
      settings.push_back(ParseSetting(s));
      // Components of this input: H2 is record 1, H2O record 2.
      if (settings.back().kind == Setting::Kind::Component) {
        settings.back().record = settings.back().component == Name("H2") ? 1 : 2;
      }
    }
    io.RUNIN.OpenText(RunText(kPar1, kPar2, kOpts, kComps), "quonrun.dat", 4);
    ReadRunInput(cs, io, settings);
    c.check();
  }
}

}  // namespace
}  // namespace quon
