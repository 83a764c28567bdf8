// The results table's rows from a small state, and the settings applied to
// the records of a run input.
#include "io/Results.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "io/RunInput.h"
#include "io/Settings.h"
#include "solver/ChemicalSystem.h"
#include "tests/FreshState.h"

namespace quon {
namespace {

TEST(Results, NumbersAndFields) {
  struct Case {
    double x;
    const char* text;
  };
  const Case numbers[] = {
      {0.1, "0.1"},
      {-25, "-25"},
      {1e-300, "1e-300"},
      {0x1.fffffffffffffp+1023, "1.7976931348623157e+308"},
      {std::numeric_limits<double>::quiet_NaN(), "nan"},
      {-std::numeric_limits<double>::quiet_NaN(), "nan"},
      {std::numeric_limits<double>::infinity(), "inf"},
      {-std::numeric_limits<double>::infinity(), "-inf"},
  };
  for (const Case& c : numbers) EXPECT_EQ(io::CsvNumber(c.x), c.text) << c.text;
  EXPECT_EQ(io::CsvField("mol:FE(OH)2"), "mol:FE(OH)2");
  EXPECT_EQ(io::CsvField("min:A,B"), "\"min:A,B\"");
  EXPECT_EQ(io::CsvField("say \"x\""), "\"say \"\"x\"\"\"");
  EXPECT_EQ(io::CsvField("a\nb"), "\"a\nb\"");
}

// Two components, one derived species with a comma in its name, two
// minerals of which the second is in the matrix.
void SmallRun(ChemicalSystem& cs, io::RunFiles& io) {
  test::FreshState(cs, io);
  ChemicalSystem& s = cs;
  s.NCOMP = 2;
  s.NS = 3;
  s.NAME(1) = Name("H2O");
  s.NAME(2) = Name("FE(OH)2");
  s.NAME(3) = Name("O2,X");
  s.MTRY(1) = 80.5;
  s.MTRY(2) = 1e-5;
  s.MTRY(3) = 2.5e-9;
  s.FUG(1) = 100;
  s.FUG(2) = 0;
  s.FUG(3) = 1e-12;
  s.NMTOT = 2;
  s.MINNAM(1) = Name("QUARTZ");
  s.MINNAM(2) = Name("MAGNETIT");
  s.MINTRY(1) = 3;  // left from an earlier matrix: not in it now
  s.MINTRY(2) = 0.125;
  s.MINPOS(2) = 1;
  s.TEMP = 850;
  s.PFLUID = 1;
  s.GASTOT = 99.5;
  s.TOTMIX = 0.3;
}

TEST(Results, HeaderAndRowOfASmallRun) {
  test::State state;
  ChemicalSystem& cs = state.cs;
  io::RunFiles& io = state.io;
  SmallRun(cs, io);
  EXPECT_EQ(io::ResultsHeader(cs, false),
            "point,temp_c,pfluid_atm,log_fo2,gastot_mol,totmix,mol:H2O,mol:FE(OH)2,\"mol:O2,X\","
            "logf:H2O,logf:FE(OH)2,\"logf:O2,X\",min:QUARTZ,min:MAGNETIT\n");
  const std::string values = "850,1,-12,99.5,";
  const std::string species = ",80.5,1e-05,2.5e-09,2,-300,-12";
  // TOTMIX counts only on a mixing or titration path.
  EXPECT_EQ(io::ResultsRow(cs, 7, false, nullptr), "7," + values + "0" + species + ",0,0.125\n");
  cs.TEMPC = 25;
  EXPECT_EQ(io::ResultsRow(cs, 8, false, nullptr), "8," + values + "0.3" + species + ",0,0.125\n");
  cs.TEMPC = 0;
  cs.MINSOL = 1;
  EXPECT_EQ(io::ResultsRow(cs, 9, false, nullptr), "9," + values + "0.3" + species + ",0,0.125\n");
}

TEST(Results, CertificateColumnsInRobustMode) {
  test::State state;
  ChemicalSystem& cs = state.cs;
  io::RunFiles& io = state.io;
  SmallRun(cs, io);
  const std::string header = io::ResultsHeader(cs, true);
  EXPECT_EQ(header.substr(header.find(",min:MAGNETIT")),
            ",min:MAGNETIT,cert_mass_balance,cert_mass_action,cert_outside,cert_inside,"
            "cert_passed,cert_mass_balance_name,cert_mass_action_name,cert_outside_name,"
            "cert_inside_name\n");
  Certificate cert;
  cert.mass_balance = 3.5e-15;
  cert.mass_action = 0.25;
  cert.inside = 1e-9;
  cert.passed = true;
  cert.mass_balance_name = Name("GASTOT");
  cert.mass_action_name = Name("O2,X");
  cert.inside_name = Name("MAGNETIT");
  // The names without their trailing blanks, quoted where CSV needs it, and
  // empty for the figure that nothing gives (nothing outside the matrix).
  std::string row = io::ResultsRow(cs, 1, true, &cert);
  EXPECT_EQ(row.substr(row.rfind(",0.125,")),
            ",0.125,3.5e-15,0.25,-999,1e-09,1,GASTOT,\"O2,X\",,MAGNETIT\n");
  cert.passed = false;
  row = io::ResultsRow(cs, 1, true, &cert);
  EXPECT_NE(row.find(",1e-09,0,GASTOT,"), std::string::npos);
  // Without a certificate the columns are there, empty.
  row = io::ResultsRow(cs, 1, true, nullptr);
  EXPECT_EQ(row.substr(row.rfind(",0.125,")), ",0.125,,,,,,,,,\n");
}

// The suppressed-name list under SUPPRESS and ALLOW, in command-line order.
TEST(Settings, SuppressAndAllowEditTheListInOrder) {
  RunRecords r;
  r.NSUPNM = 3;
  r.SUPNAM(1) = Name("SPINEL");
  r.SUPNAM(2) = Name("MULLITE");
  r.SUPNAM(3) = Name("RUTILE");
  const Setting s[] = {ParseSetting("suppress=QUARTZ,RUTILE"), ParseSetting("ALLOW=MULLITE"),
                       ParseSetting("SUPPRESS=MULLITE")};
  ApplyListSettings(r, s);
  ASSERT_EQ(r.NSUPNM, 4);
  EXPECT_EQ(r.SUPNAM(1), Name("SPINEL"));
  EXPECT_EQ(r.SUPNAM(2), Name("RUTILE"));
  EXPECT_EQ(r.SUPNAM(3), Name("QUARTZ"));
  EXPECT_EQ(r.SUPNAM(4), Name("MULLITE"));

  // The reader keeps at most MAXSUP names, and so must a setting.
  r.NSUPNM = MAXSUP;
  for (int k = 1; k <= MAXSUP; ++k) r.SUPNAM(k) = Name("N" + std::to_string(k));
  const Setting more[] = {ParseSetting("SUPPRESS=N3,QUARTZ")};
  try {
    ApplyListSettings(r, more);
    ADD_FAILURE() << "a 21st suppressed name was accepted";
  } catch (const SettingError& e) {
    EXPECT_STREQ(e.what(), "--set SUPPRESS=N3,QUARTZ: more than 20 suppressed names");
  }
}

TEST(Settings, ValuesReachTheRecordsAsTheFieldsHoldThem) {
  RunRecords r;
  r.NCOMP = 2;
  Setting mtot = ParseSetting("MTOT(H2O)=8.275D+01");
  mtot.record = 2;
  const Setting s[] = {ParseSetting("TEMP=+900"), ParseSetting("ERPC=1e-12"),
                       ParseSetting("sinc=-2.5"), ParseSetting("NLOOP=-9999"),
                       ParseSetting("OFLAG=99999"), mtot,
                       // Written back with four decimals, as the pickup writes it.
                       ParseSetting("PFLUID=12345.6789")};
  EXPECT_EQ(s[0].text, "TEMP=+900");
  EXPECT_EQ(s[2].text, "SINC=-2.5");
  EXPECT_EQ(s[5].text, "MTOT(H2O)=8.275D+01");
  ApplyHeaderSettings(r, s);
  ApplyListSettings(r, s);
  EXPECT_EQ(r.TEMP, 900.0);
  EXPECT_EQ(r.ERPC, 1e-12);
  EXPECT_EQ(r.SINC, -2.5);
  EXPECT_EQ(r.NLOOP, -9999);
  EXPECT_EQ(r.OFLAG, 99999);
  EXPECT_EQ(r.PFLUID, 12345.6789);
  EXPECT_EQ(r.MTOT(2), 82.75);
  EXPECT_EQ(r.MTOT(1), 0.0);
  // The component name is compared as the database spells it.
  EXPECT_EQ(ParseSetting("gamma(fecl2)=1").component, Name("fecl2"));
}

}  // namespace
}  // namespace quon
