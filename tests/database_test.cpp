// The database reader: selection through the run's components, the order
// of its tests, the fields it reads and the ones it must leave unread, its
// limits at their exact edges and every fatal message.
#include "thermo/Database.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "io/Units.h"
#include "solver/ChemicalSystem.h"
#include "tests/FreshState.h"
#include "thermo/LogK.h"

namespace quon {
namespace {

// ---- fixture text ------------------------------------------------------------

// Header, the "********" record and a component block of four records:
// 1 H2, 2 H2O, 3 CO2, 4 SO2.
std::string Head() {
  return "TEST DATABASE\n"
         "  free text; only columns 1-8 are examined: *******  ********\n"
         "******** end of header\n"
         "H2              2.0159\n"
         "H2O            18.0153\n"
         "CO2            44.0095\n"
         "SO2            64.0638\n";
}

// A species record: name in columns 1-8, flag in 16, then ITOT in 17 and
// the pairs from column 18, given as written.
std::string Sp(std::string name, const std::string& itot_pairs, char flag = ' ') {
  name.resize(15, ' ');
  return name + flag + itot_pairs + "\n";
}

// A mineral record: name 1-8, flag 9, weight 11-17, ITOT 18-19, pairs from 21.
std::string Mn(std::string name, const std::string& mw, const std::string& itot,
               const std::string& pairs, char flag = ' ') {
  name.resize(8, ' ');
  return name + flag + " " + mw + itot + " " + pairs + "\n";
}

// A log K block: two free records and the coefficients in 8X,5D14.7.
std::string LK(double a, double b = 0, double c = 0, double d = 0, double e = 0) {
  std::string s = "  formula text\n  source text 1.2.3 ,,, xx\n        ";
  for (double v : {a, b, c, d, e}) {
    char f[32];
    std::snprintf(f, sizeof f, "%14.7E", v);
    s += f;
  }
  return s + "\n";
}

// A log K block whose coefficient record cannot be converted: a reader that
// converts it fails, so it shows that a block was skipped unread.
const char* kUnreadableLK = "  formula\n  source\n        not a number at all\n";

const char* kSeparator = "MINERALS  name flag weight ITOT pairs B SSIDX\n";

// A database from its species and mineral entries (each ended here).
std::string Db(const std::string& species, const std::string& minerals) {
  return Head() + species + "\n" + kSeparator + minerals + "\n" + "rest of file: not read ###\n";
}

// ---- fixture state -------------------------------------------------------------

class DatabaseTest : public ::testing::Test, protected test::State {
 protected:
  void SetUp() override {
    test::FreshState(cs, io);
    // Run components: 1 = H2O (database 2), 2 = H2 (database 1), 3 = SO2
    // (database 4); CO2 (database 3) is not used by the run.
    cs.bsto = 4;
    cs.NCOMP = 3;
    const int saq[] = {2, 1, 4};
    for (int i = 1; i <= 3; ++i) {
      cs.SAQ(i) = saq[i - 1];
      cs.IMAP(saq[i - 1]) = i;
      cs.MTOT(i) = 10.0 * i;
    }
    cs.TEMP = 25;
    cs.TK = cs.TEMP + kKelvin;
    cs.PFLUID = 10;
    cs.LIMSOL = 1;
  }
  void TearDown() override {
    io.REPORT.Clear();
    io.CONSOLE.Clear();
  }

  void Read(const std::string& text) {
    io.DB.OpenText(text, "morvaxin.dat", 1);
    ReadDatabase(cs, io);
  }
  // Reads and expects the run to stop with the input-error status.
  void ReadStops(const std::string& text) {
    try {
      Read(text);
      ADD_FAILURE() << "the run did not stop";
    } catch (const io::RunStop& stop) {
      EXPECT_EQ(stop.status, io::kExitInputError);
    }
  }
  void Suppress(std::initializer_list<const char*> names) {
    for (const char* n : names) cs.SUPNAM(++cs.NSUPNM) = Name(n);
  }
  void List(const char* name, double moles) {
    ++cs.NLIST;
    cs.LISTNAM(cs.NLIST) = Name(name);
    cs.LISTTRY(cs.NLIST) = moles;
  }
  const std::string& Report() { return io.REPORT.text(); }
  const std::string& Console() { return io.CONSOLE.text(); }
};

// ---- components and start-of-run state ------------------------------------------

TEST_F(DatabaseTest, ComponentsTakeNameAndWeightThroughSaq) {
  cs.MTOT0(2) = 99;
  cs.SOLMOL(1) = 5;
  cs.SUMX(15) = 3;
  Read(Db("", ""));
  EXPECT_EQ(cs.NAME(1), Name("H2O"));
  EXPECT_EQ(cs.NAME(2), Name("H2"));
  EXPECT_EQ(cs.NAME(3), Name("SO2"));
  EXPECT_EQ(cs.MWC(1), 18.0153);
  EXPECT_EQ(cs.MWC(2), 2.0159);
  EXPECT_EQ(cs.MWC(3), 64.0638);
  EXPECT_EQ(cs.NS, 3);
  EXPECT_EQ(cs.NMTOT, 0);
  EXPECT_EQ(cs.LOGP, 1.0);
  for (int i = 1; i <= 3; ++i) {
    EXPECT_EQ(cs.MTOT0(i), cs.MTOT(i));
    EXPECT_EQ(cs.SOLMOL(i), 0.0);
  }
  EXPECT_EQ(cs.SUMX(15), 0.0);
  EXPECT_EQ(Report(), "");
  EXPECT_EQ(Console(), "");
}

// A component record the run does not use is discarded unconverted.
TEST_F(DatabaseTest, UnusedComponentRecordIsNotConverted) {
  std::string text = Db("", "");
  text.replace(text.find("CO2            44.0095"), 22, "CO2          ??bad??");
  Read(text);
  EXPECT_EQ(cs.NAME(3), Name("SO2"));
}

TEST_F(DatabaseTest, HeaderEndsOnlyAtEightAsterisksInColumnsOneToEight) {
  const std::string text =
      " ********\n*******\n*******x\n" + Db(Sp("H", "2-1.000 0 0.500 2") + LK(1), "");
  Read(text);
  EXPECT_EQ(cs.NS, 4);
  EXPECT_EQ(cs.NAME(4), Name("H"));
}

// ---- species ---------------------------------------------------------------------

TEST_F(DatabaseTest, SpeciesSelectionAndStorage) {
  Suppress({"HO2", "OFF"});
  const std::string species =
      Sp("O2", "3-1.000 0-2.000 1 2.000 2") + LK(4.7, 24833) +  // H2 H2O: kept
      Sp("CO", "4-1.000 0 1.000 1-1.000 2 1.000 3") + LK(1) +   // CO2: dropped
      Sp("H", "2 1.000 5 0.500 1") + LK(0.1, 11250) +           // pair 1 ignored
      Sp("OFF", "2-1.000 0 0.500 1", '*') + LK(2) +             // flag and SUPNAM
      Sp("HO2", "3-1.000 0-1.500 1 2.000 2") + LK(3) +          // SUPNAM
      Sp("SELF1", "1-1.000 0") + LK(5) +                        // ITOT 1
      Sp("SELF0", "0") + LK(6) +                                // ITOT 0
      Sp("H2S", "4-1.000 0 3.000 1-2.000 2 1.000 4") + LK(7, 0, 0.001, 0, 1);
  Read(Db(species, ""));

  ASSERT_EQ(cs.NS, 8);
  const char* names[] = {"O2", "H", "SELF1", "SELF0", "H2S"};
  for (int k = 0; k < 5; ++k) EXPECT_EQ(cs.NAME(4 + k), Name(names[k])) << k;

  // O2 = -2 H2 + 2 H2O, in run components: H2 is 2, H2O is 1.
  EXPECT_EQ(cs.ITOT(4), 3);
  EXPECT_EQ(cs.ICOMP(4, 1), 4);
  EXPECT_EQ(cs.COEF(4, 1), -1.0);
  EXPECT_EQ(cs.ICOMP(4, 2), 2);
  EXPECT_EQ(cs.COEF(4, 2), -2.0);
  EXPECT_EQ(cs.ICOMP(4, 3), 1);
  EXPECT_EQ(cs.COEF(4, 3), 2.0);
  EXPECT_EQ(cs.DNU(4), -1.0);
  EXPECT_EQ(cs.KCOEF(4, 1), 4.7);
  EXPECT_EQ(cs.KCOEF(4, 2), 24833);
  EXPECT_EQ(cs.LOGKSP(4), EvalLogK(4.7, 24833, 0, 0, 0, cs.TK));

  // H: pair 1 written as (1.000, 5) is not used.
  EXPECT_EQ(cs.ICOMP(5, 1), 5);
  EXPECT_EQ(cs.COEF(5, 1), -1.0);
  EXPECT_EQ(cs.ICOMP(5, 2), 2);
  EXPECT_EQ(cs.COEF(5, 2), 0.5);
  EXPECT_EQ(cs.DNU(5), -0.5);

  for (int i : {6, 7}) {
    EXPECT_EQ(cs.ICOMP(i, 1), i);
    EXPECT_EQ(cs.COEF(i, 1), -1.0);
    EXPECT_EQ(cs.DNU(i), -1.0);
  }
  EXPECT_EQ(cs.ITOT(6), 1);
  EXPECT_EQ(cs.ITOT(7), 0);

  // H2S = 3 H2 - 2 H2O + SO2.
  EXPECT_EQ(cs.ITOT(8), 4);
  EXPECT_EQ(cs.ICOMP(8, 2), 2);
  EXPECT_EQ(cs.ICOMP(8, 3), 1);
  EXPECT_EQ(cs.ICOMP(8, 4), 3);
  EXPECT_EQ(cs.DNU(8), 1.0);
  EXPECT_DOUBLE_EQ(cs.LOGKSP(8), EvalLogK(7, 0, 0.001, 0, 1, cs.TK));
  for (int i = 4; i <= 8; ++i) EXPECT_EQ(cs.GAMMA(i), 1.0);

  // A dropped species leaves no trace; the suppressed ones are reported,
  // a flagged one only as suppressed in the file.
  const std::string notes =
      "     OFF      IS SUPPRESSED IN MORVAXIN DATA FILE\r\n"
      "     HO2      IS SUPPRESSED IN THIS RUN\r\n";
  EXPECT_EQ(Console(), notes);
  EXPECT_EQ(Report(), notes);
}

// The values in pair 1 of a species record have no effect.
TEST_F(DatabaseTest, SpeciesPairOneIsNotUsed) {
  for (const char* pair1 : {" 1.000 5", " 0.000 0", "-1.000 0", "      99"}) {
    SetUp();
    Read(Db(Sp("OH", std::string("3") + pair1 + "-0.500 1 1.000 2") + LK(0.5), ""));
    ASSERT_EQ(cs.NS, 4) << pair1;
    EXPECT_EQ(cs.ICOMP(4, 1), 4);
    EXPECT_EQ(cs.COEF(4, 1), -1.0);
    EXPECT_EQ(cs.ICOMP(4, 2), 2);
    EXPECT_EQ(cs.ICOMP(4, 3), 1);
    EXPECT_EQ(cs.DNU(4), -0.5);
  }
}

// Only the first ITOT pairs are converted: whatever stands after them, and
// after the name of an end record, is never read as a number.
TEST_F(DatabaseTest, SpeciesColumnsAfterTheLastPairAreUnread) {
  const std::string species = Sp("H", "2-1.000 0 0.500 1 rubbish ... ,,, 1.2.3") + LK(1) +
                              Sp("SELF0", "0 not a pair") + LK(2);
  Read(Db(species, ""));
  EXPECT_EQ(cs.NS, 5);
}

TEST_F(DatabaseTest, SpeciesWithEightPairsUsesTheNarrowLastField) {
  // Pair 8 is F5.3 in columns 74-78 and I2 in 79-80.
  const std::string pairs = "8-1.000 0 1.000 1 1.000 1 1.000 1 1.000 1 1.000 1 1.000 12.500 4";
  Read(Db(Sp("BIG8", pairs) + LK(1), ""));
  ASSERT_EQ(cs.NS, 4);
  EXPECT_EQ(cs.ITOT(4), 8);
  EXPECT_EQ(cs.COEF(4, 8), 2.5);
  EXPECT_EQ(cs.ICOMP(4, 8), 3);
  EXPECT_EQ(cs.DNU(4), 6.0 + 2.5 - 1.0);
}

TEST_F(DatabaseTest, SpeciesWithNinePairsStops) {
  Suppress({"BIG9"});  // the test comes before the suppression tests
  ReadStops(Db(Sp("H", "2-1.000 0 0.500 1") + LK(1) + Sp("BIG9", "9") + LK(1), ""));
  EXPECT_EQ(Report(),
            "\r\n"
            "     SPECIES BIG9     IN MORVAXIN HAS TOO MANY COMPONENTS\r\n"
            "     ITOT FOR THAT SPECIES IS   9 ; MAXIMUM IS   8\r\n"
            "\r\n"
            "\r\n");
  EXPECT_EQ(Console(), "");
}

// The species log K block is read before the suppression and formula
// tests, so a suppressed or unformable species with a broken block stops
// the run; a mineral's block is skipped unread.
TEST_F(DatabaseTest, SpeciesLogKBlockIsReadBeforeTheTests) {
  Suppress({"HO2"});
  for (const std::string& entry :
       {Sp("OFF", "2-1.000 0 0.500 1", '*'), Sp("HO2", "2-1.000 0 0.500 1"),
        Sp("CO", "3-1.000 0 1.000 1 1.000 3")}) {
    io.DB.OpenText(Db(entry + kUnreadableLK, ""), "morvaxin.dat", 1);
    EXPECT_THROW(ReadDatabase(cs, io), io::ReadError) << entry;
  }
}

TEST_F(DatabaseTest, SpeciesSlotLimit) {
  // Components 1..3 occupy slots 1..3; 646 derived species fill the tables
  // to NS 649, one more is accepted into slot 650 and stops the run.
  std::string ok;
  for (int k = 1; k <= 646; ++k) ok += Sp("S" + std::to_string(k), "2-1.000 0 1.000 1") + LK(k);
  Read(Db(ok, ""));
  EXPECT_EQ(cs.NS, 649);
  EXPECT_EQ(cs.NAME(649), Name("S646"));
  EXPECT_EQ(cs.KCOEF(649, 1), 646.0);

  SetUp();
  // Rejected entries do not use slots: a dropped species in between changes nothing.
  ReadStops(Db(ok + Sp("CO", "2-1.000 0 1.000 3") + LK(1) + Sp("LAST", "2-1.000 0 1.000 1") +
                   LK(1) + Sp("NEVER", "2-1.000 0 1.000 1") + LK(1),
               ""));
  EXPECT_EQ(Report(),
            "\r\n"
            "     NUMBER OF SPECIES READ IN MORVAXIN EXCEEDS MAXIMUM OF 650\r\n"
            "     LAST NAME READ IS:  LAST     (NS=650)\r\n"
            "\r\n"
            "\r\n");
  EXPECT_EQ(Console(), "");
}

// ---- minerals ----------------------------------------------------------------------

TEST_F(DatabaseTest, MineralSelectionAndStorage) {
  Suppress({"RUNOFF"});
  const std::string minerals =
      Mn("GRAPHITE", "  12.01", " 3", " 2.000 2-2.000 1 1.000 3 1.000 0") + kUnreadableLK +
      Mn("SULFUR", "  32.06", " 3", " 2.000 1-2.000 2 1.000 4 1.500 3") + LK(-6.1, -8438) +
      Mn("FLAGGED", "  10.00", " 1", " 1.000 1 1.000 0", 'x') + kUnreadableLK +
      Mn("RUNOFF", "  10.00", " 1", " 1.000 1 1.000 0") + kUnreadableLK +
      Mn("ICE", "  18.02", " 1", " 1.000 2 1.000 0") + LK(2.5);
  Read(Db("", minerals));

  ASSERT_EQ(cs.NMTOT, 2);
  EXPECT_EQ(cs.MINNAM(1), Name("SULFUR"));
  EXPECT_EQ(cs.MWMIN(1), 32.06);
  EXPECT_EQ(cs.ITOTM(1), 3);
  // SULFUR = 2 H2 - 2 H2O + SO2 in run components 2, 1, 3.
  EXPECT_EQ(cs.ICOMPM(1, 1), 2);
  EXPECT_EQ(cs.COEFM(1, 1), 2.0);
  EXPECT_EQ(cs.ICOMPM(1, 2), 1);
  EXPECT_EQ(cs.COEFM(1, 2), -2.0);
  EXPECT_EQ(cs.ICOMPM(1, 3), 3);
  EXPECT_EQ(cs.COEFM(1, 3), 1.0);
  EXPECT_EQ(cs.SUMNU(1), 5.0);
  EXPECT_EQ(cs.B(1), 1.5);
  EXPECT_EQ(cs.SSIDX(1), 3);
  EXPECT_EQ(cs.KCOEFM(1, 1), -6.1);
  EXPECT_EQ(cs.KCOEFM(1, 2), -8438);
  EXPECT_EQ(cs.LOGK(1), EvalLogK(-6.1, -8438, 0, 0, 0, cs.TK));
  EXPECT_EQ(cs.MINNAM(2), Name("ICE"));
  EXPECT_EQ(cs.ICOMPM(2, 1), 1);
  EXPECT_EQ(cs.LOGK(2), 2.5);
  EXPECT_EQ(cs.MINTRY(1), 0.0);
  EXPECT_EQ(cs.MINPOS(1), 0);

  const std::string notes =
      "     FLAGGED  IS SUPPRESSED IN MORVAXIN DATA FILE\r\n"
      "     RUNOFF   IS SUPPRESSED IN THIS RUN\r\n";
  EXPECT_EQ(Console(), notes);
  EXPECT_EQ(Report(), notes);
}

// B and SSIDX stand in the field pair after the ITOT pairs; for ITOT 7 and
// 8 the narrow pair 8 and the wide pair 9 hold them.
TEST_F(DatabaseTest, MineralExponentAndIndexFollowTheLastPair) {
  struct Case {
    const char* itot;
    std::string pairs;
    double b;
    int ssidx;
  };
  const std::string p = " 1.000 1";
  const Case cases[] = {
      {" 0", " 0.250 7", 0.25, 7},
      {" 3", p + p + p + " 2.000 5", 2.0, 5},                          // columns 45-50, 51-52
      {" 7", p + p + p + p + p + p + p + "3.5015", 3.5, 15},           // columns 77-80, 81-82
      {" 8", p + p + p + p + p + p + p + "1.00 1 1.25016", 1.25, 16},  // 83-88, 89-90
      {"-1", " 0.500 2", 0.5, 2},                                      // no pairs: as for ITOT 0
      {" 2", p + p + "            rest never converted", 0.0, 0},      // blank: pure phase
  };
  for (const Case& c : cases) {
    SetUp();
    Read(Db("", Mn("M", "  10.00", c.itot, c.pairs + " junk ###") + LK(1)));
    ASSERT_EQ(cs.NMTOT, 1) << c.itot;
    EXPECT_EQ(cs.B(1), c.b) << c.itot;
    EXPECT_EQ(cs.SSIDX(1), c.ssidx) << c.itot;
  }
  EXPECT_EQ(cs.SUMNU(1), 2.0);
}

TEST_F(DatabaseTest, SolidSolutionsOffClearsEveryIndex) {
  cs.LIMSOL = 0;
  Read(Db("", Mn("HALITE", "  58.44", " 1", " 1.000 1 1.000 1") + LK(1) +
                  Mn("SYLVITE", "  74.55", " 1", " 1.000 1 1.000 9") + LK(1)));
  ASSERT_EQ(cs.NMTOT, 2);
  EXPECT_EQ(cs.SSIDX(1), 0);
  EXPECT_EQ(cs.SSIDX(2), 0);
  EXPECT_EQ(cs.B(1), 1.0);
}

TEST_F(DatabaseTest, MineralWithNinePairsStops) {
  ReadStops(Db("", Mn("GOOD", "  10.00", " 1", " 1.000 1 1.000 0") + LK(1) +
                       Mn("BIG9", "  10.00", " 9", "", '*') + LK(1)));
  EXPECT_EQ(Report(),
            "\r\n"
            "     MINERAL BIG9     IN MORVAXIN HAS TOO MANY COMPONENTS\r\n"
            "     ITOT FOR THAT MINERAL IS   9 ; MAXIMUM IS   8\r\n"
            "\r\n"
            "\r\n");
  EXPECT_EQ(Console(), "");
}

TEST_F(DatabaseTest, MineralSlotLimit) {
  std::string ok;
  for (int k = 1; k <= 449; ++k)
    ok += Mn("M" + std::to_string(k), "  10.00", " 1", " 1.000 1") + LK(k);
  Read(Db("", ok));
  EXPECT_EQ(cs.NMTOT, 449);
  EXPECT_EQ(cs.MINNAM(449), Name("M449"));
  EXPECT_EQ(cs.LOGK(449), 449.0);

  SetUp();
  ReadStops(Db("", ok + Mn("CO2ICE", "  44.00", " 1", " 1.000 3") + kUnreadableLK +
                       Mn("LAST", "  10.00", " 1", " 1.000 1") + LK(1) +
                       Mn("NEVER", "  10.00", " 1", " 1.000 1") + LK(1)));
  EXPECT_EQ(Report(),
            "\r\n"
            "     NUMBER OF MINERALS READ IN MORVAXIN EXCEEDS MAXIMUM OF 450\r\n"
            "     LAST NAME READ IS:  LAST    \r\n"
            "\r\n"
            "\r\n");
}

// ---- component numbers outside the map -----------------------------------------------

TEST_F(DatabaseTest, ComponentNumberOutsideTheMapStops) {
  struct Case {
    std::string db;
    std::string message;
  };
  const Case cases[] = {
      {Db(Sp("XX", "3-1.000 0 1.000 1 1.00043") + LK(1), ""),
       "\r\n     SPECIES XX       IN MORVAXIN NAMES COMPONENT NUMBER   43\r\n"
       "     COMPONENT NUMBERS MUST BE 1 TO  42\r\n\r\n\r\n"},
      {Db(Sp("XX", "2-1.000 0 1.000 0") + LK(1), ""),
       "\r\n     SPECIES XX       IN MORVAXIN NAMES COMPONENT NUMBER    0\r\n"
       "     COMPONENT NUMBERS MUST BE 1 TO  42\r\n\r\n\r\n"},
      {Db("", Mn("YY", "  10.00", " 2", " 1.000 1-1.000-3") + LK(1)),
       "\r\n     MINERAL YY       IN MORVAXIN NAMES COMPONENT NUMBER   -3\r\n"
       "     COMPONENT NUMBERS MUST BE 1 TO  42\r\n\r\n\r\n"},
  };
  for (const Case& c : cases) {
    SetUp();
    ReadStops(c.db);
    EXPECT_EQ(Report(), c.message);
    EXPECT_EQ(Console(), c.message);
  }
  // The number is judged where the formula is mapped: an entry already
  // dropped at an earlier pair, or suppressed, is not examined.
  SetUp();
  Read(
      Db(Sp("XX", "3-1.000 0 1.000 3 1.00043") + LK(1) + Sp("ZZ", "2-1.000 0 1.00099", '*') + LK(1),
         ""));
  EXPECT_EQ(cs.NS, 3);
}

// ---- the run's mineral list ------------------------------------------------------------

TEST_F(DatabaseTest, ListedMineralsEnterTheMatrixInListOrder) {
  List("B", 0.25);
  List("A", 2.0);
  cs.IDEAL = 7;
  Read(Db("", Mn("A", "  10.00", " 1", " 1.000 1") + LK(1) + Mn("C", "  10.00", " 1", " 1.000 2") +
                  LK(1) + Mn("B", "  10.00", " 1", " 1.000 4") + LK(1)));
  EXPECT_EQ(cs.NMIN, 2);
  EXPECT_EQ(cs.MINLST(1), 3);
  EXPECT_EQ(cs.MINLST(2), 1);
  EXPECT_EQ(cs.MINPOS(3), 1);
  EXPECT_EQ(cs.MINPOS(1), 2);
  EXPECT_EQ(cs.MINPOS(2), 0);
  EXPECT_EQ(cs.MINTRY(3), 0.25);
  EXPECT_EQ(cs.MINTRY(1), 2.0);
  EXPECT_EQ(cs.MINTRY(2), 0.0);
  EXPECT_EQ(cs.IDEAL, 2);
}

TEST_F(DatabaseTest, IdealUpToTwoIsKept) {
  for (int ideal : {-1, 0, 1, 2}) {
    SetUp();
    cs.IDEAL = ideal;
    Read(Db("", ""));
    EXPECT_EQ(cs.IDEAL, ideal);
  }
}

// A listed mineral that is absent, suppressed, unformable or listed twice
// stops the run with the first unmatched name, to the report then the console.
TEST_F(DatabaseTest, ListedMineralNotFoundStops) {
  struct Case {
    std::vector<const char*> list;
    const char* missing;
  };
  const Case cases[] = {
      {{"A", "NOSUCH"}, "NOSUCH  "}, {{"OFF", "NOSUCH"}, "OFF     "}, {{"SUPP"}, "SUPP    "},
      {{"CO2ICE", "A"}, "CO2ICE  "}, {{"A", "A"}, "A       "},
  };
  for (const Case& c : cases) {
    SetUp();
    Suppress({"SUPP"});
    for (const char* n : c.list) List(n, 1.0);
    ReadStops(Db("", Mn("A", "  10.00", " 1", " 1.000 1") + LK(1) +
                         Mn("OFF", "  10.00", " 1", " 1.000 1", '*') + LK(1) +
                         Mn("SUPP", "  10.00", " 1", " 1.000 1") + LK(1) +
                         Mn("CO2ICE", "  44.00", " 1", " 1.000 3") + LK(1)));
    const std::string message = std::string("\r\n   ") + c.missing +
                                ", SPECIFIED IN QUONRUN, WAS NOT FOUND IN MORVAXIN. CHECK "
                                "SPELLING.\r\n\r\n\r\n";
    const std::string& report = Report();
    ASSERT_GE(report.size(), message.size()) << c.missing;
    EXPECT_EQ(report.substr(report.size() - message.size()), message);
    const std::string& console = Console();
    ASSERT_GE(console.size(), message.size());
    EXPECT_EQ(console.substr(console.size() - message.size()), message);
  }
}

TEST_F(DatabaseTest, EmptyMineralListResolvesNothing) {
  Read(Db("", Mn("A", "  10.00", " 1", " 1.000 1") + LK(1)));
  EXPECT_EQ(cs.NMIN, 0);
  EXPECT_EQ(cs.MINPOS(1), 0);
}

// ---- ends of the file ----------------------------------------------------------------

TEST_F(DatabaseTest, FileEndingInsideABlockIsAReadFailure) {
  // The file cut at the start of each part that must be there.
  const std::vector<std::string> parts = {
      "HEADER\n",
      "******** end of header\nH2              2.0159\nH2O            18.0153\n",
      "CO2            44.0095\nSO2            64.0638\n",
      Sp("H", "2-1.000 0 0.500 1"),
      "  formula\n",
      "  source\n        " + LK(1).substr(LK(1).rfind("\n        ") + 9),
      "\n",
      kSeparator,
      Mn("A", "  10.00", " 1", " 1.000 1"),
      LK(1),
      "\n",
  };
  std::string whole;
  for (const std::string& part : parts) whole += part;
  Read(whole);
  EXPECT_EQ(cs.NS, 4);
  EXPECT_EQ(cs.NMTOT, 1);
  for (size_t cut = 1; cut < parts.size(); ++cut) {
    std::string text;
    for (size_t k = 0; k < cut; ++k) text += parts[k];
    io.DB.OpenText(text, "morvaxin.dat", 1);
    EXPECT_THROW(ReadDatabase(cs, io), io::ReadError) << "cut before part " << cut;
  }
}

// A species end record needs only blank columns 1-8; the separator may hold
// anything; CR LF line ends read like LF.
TEST_F(DatabaseTest, EndRecordsSeparatorAndCrLfLineEnds) {
  const std::string text = Head() + Sp("H", "2-1.000 0 0.500 1") + LK(1) +
                           "        free text after a blank name\n" + "        x 1.2.3 ?\n" +
                           Mn("A", "  10.00", " 1", " 1.000 1") + LK(1) + "\n";
  std::string crlf;
  for (char ch : text) {
    if (ch == '\n') crlf += '\r';
    crlf += ch;
  }
  Read(crlf);
  EXPECT_EQ(cs.NS, 4);
  EXPECT_EQ(cs.NMTOT, 1);
  EXPECT_EQ(cs.MINNAM(1), Name("A"));
}

// ---- the real database ---------------------------------------------------------------

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The cooling example: all 18 components and seven suppressed minerals.
TEST_F(DatabaseTest, RealDatabaseWithTheCoolingRun) {
  cs = ChemicalSystem{};
  Initialise(cs);
  cs.bsto = 18;
  cs.NCOMP = 18;
  for (int i = 1; i <= 18; ++i) {
    cs.SAQ(i) = i;
    cs.IMAP(i) = i;
  }
  cs.TEMP = 1100;
  cs.TK = cs.TEMP + kKelvin;
  cs.PFLUID = 1;
  cs.LIMSOL = 1;
  Suppress({"SPINEL", "FORSTERI", "MULLITE", "CORUNDUM", "ARCANITE", "PERICLAS", "QANDILIT"});
  Read(ReadFile(std::string(QUON_SOURCE_DIR) + "/examples/morvaxin.dat"));

  EXPECT_EQ(cs.NS, 18 + 138);
  EXPECT_EQ(cs.NMTOT, 58 - 7);
  EXPECT_EQ(cs.NAME(1), Name("H2"));
  EXPECT_EQ(cs.NAME(18), Name("AR"));
  EXPECT_EQ(cs.MWC(18), 39.948);
  EXPECT_EQ(cs.NAME(19), Name("O2"));
  EXPECT_EQ(cs.NAME(156), Name("PBS"));
  EXPECT_EQ(cs.MINNAM(1), Name("GRAPHITE"));
  EXPECT_EQ(cs.MINNAM(51), Name("CHIOLITE"));
  int indexed = 0;
  for (int j = 1; j <= cs.NMTOT; ++j) {
    if (cs.SSIDX(j) != 0) {
      ++indexed;
      EXPECT_TRUE(cs.MINNAM(j) == Name("HALITE") || cs.MINNAM(j) == Name("SYLVITE"));
      EXPECT_EQ(cs.B(j), 1.0);
    }
  }
  EXPECT_EQ(indexed, 2);
  // O2 = -2 H2 + 2 H2O: the species the oxygen buffer relies on.
  EXPECT_EQ(cs.ITOT(19), 3);
  EXPECT_EQ(cs.ICOMP(19, 2), 1);
  EXPECT_EQ(cs.COEF(19, 2), -2.0);
  EXPECT_EQ(cs.ICOMP(19, 3), 2);
  EXPECT_EQ(cs.DNU(19), -1.0);
  const std::string notes =
      "     CORUNDUM IS SUPPRESSED IN THIS RUN\r\n"
      "     PERICLAS IS SUPPRESSED IN THIS RUN\r\n"
      "     SPINEL   IS SUPPRESSED IN THIS RUN\r\n"
      "     QANDILIT IS SUPPRESSED IN THIS RUN\r\n"
      "     FORSTERI IS SUPPRESSED IN THIS RUN\r\n"
      "     MULLITE  IS SUPPRESSED IN THIS RUN\r\n"
      "     ARCANITE IS SUPPRESSED IN THIS RUN\r\n";
  EXPECT_EQ(Console(), notes);
  EXPECT_EQ(Report(), notes);
}

// A run with fewer components keeps only what they can form.
TEST_F(DatabaseTest, RealDatabaseWithHydrogenAndWaterOnly) {
  cs = ChemicalSystem{};
  Initialise(cs);
  cs.bsto = 18;
  cs.NCOMP = 2;
  cs.SAQ(1) = 1;
  cs.SAQ(2) = 2;
  cs.IMAP(1) = 1;
  cs.IMAP(2) = 2;
  cs.TEMP = 1000;
  cs.TK = cs.TEMP + kKelvin;
  cs.PFLUID = 1;
  Read(ReadFile(std::string(QUON_SOURCE_DIR) + "/examples/morvaxin.dat"));
  // O2 H O OH HO2 H2O2 are the species of H and O alone; no mineral.
  ASSERT_EQ(cs.NS, 8);
  const char* names[] = {"O2", "H", "O", "OH", "HO2", "H2O2"};
  for (int k = 0; k < 6; ++k) EXPECT_EQ(cs.NAME(3 + k), Name(names[k]));
  EXPECT_EQ(cs.NMTOT, 0);
}

}  // namespace
}  // namespace quon
