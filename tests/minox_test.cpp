// The MINOX table: one pass that ends at the record completing the set,
// the ITOT limit on every record read, duplicates on either side, and the
// messages of a reactant that is missing or names a component outside the
// run.
#include "thermo/Minox.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "io/Units.h"
#include "solver/ChemicalSystem.h"
#include "tests/FreshState.h"

namespace quon {
namespace {

// A reactant record: name 1-8, flag 9, weight 11-17, ITOT 18-19, pairs from 21.
std::string Rx(std::string name, const std::string& mw, const std::string& itot,
               const std::string& pairs, char flag = ' ') {
  name.resize(8, ' ');
  return name + flag + " " + mw + itot + " " + pairs + "\n";
}

const std::string kSio2 = Rx("SIO2", "  60.08", " 3", " 2.000 2-4.000 6 1.00014");
const std::string kFeo = Rx("FEO", "  71.84", " 3", " 1.000 2-2.000 5 1.00012");
// A record no reader may convert: it shows where reading stopped.
const std::string kGarbage = "GARBAGE  ###.##XX junk\n";

class MinoxTest : public ::testing::Test, protected test::State {
 protected:
  void SetUp() override {
    test::FreshState(cs, io);
    // Run components of database numbers 2 H2O, 5 HCL, 6 HF, 12 FECL2, 14 SIF4.
    const int saq[] = {2, 5, 6, 12, 14};
    cs.NCOMP = 5;
    for (int i = 1; i <= 5; ++i) {
      cs.SAQ(i) = saq[i - 1];
      cs.IMAP(saq[i - 1]) = i;
    }
  }
  void TearDown() override {
    io.REPORT.Clear();
    io.CONSOLE.Clear();
  }
  void Reactants(std::initializer_list<const char*> names) {
    for (const char* n : names) {
      ++cs.NOX;
      cs.NOMOX(cs.NOX) = Name(n);
      cs.WTPC(cs.NOX) = 10;
    }
  }
  void Read(const std::string& table) {
    io.MINOX.OpenText(table, "quonox.dat", 3);
    ReadMinox(cs, io);
  }
  void ReadStops(const std::string& table) {
    try {
      Read(table);
      ADD_FAILURE() << "the run did not stop";
    } catch (const io::RunStop& stop) {
      EXPECT_EQ(stop.status, io::kExitInputError);
    }
  }
  const std::string& Report() { return io.REPORT.text(); }
  const std::string& Console() { return io.CONSOLE.text(); }
};

TEST_F(MinoxTest, FoundInAnyOrderAndReadingEndsAtTheLastNeeded) {
  Reactants({"SIO2", "FEO"});
  Read(Rx("OTHER", "  10.00", " 1", " 1.000 7") + kFeo + Rx("X", "   1.00", " 0", "") + kSio2 +
       kGarbage + Rx("BIG", "   1.00", " 9", ""));
  EXPECT_EQ(cs.MWOX(1), 60.08);
  EXPECT_EQ(cs.ITOX(1), 3);
  // SIO2 = 2 H2O - 4 HF + SIF4, in run components 1, 3, 5.
  EXPECT_EQ(cs.COEFOX(1, 1), 2.0);
  EXPECT_EQ(cs.ICOMPOX(1, 1), 1);
  EXPECT_EQ(cs.COEFOX(1, 2), -4.0);
  EXPECT_EQ(cs.ICOMPOX(1, 2), 3);
  EXPECT_EQ(cs.COEFOX(1, 3), 1.0);
  EXPECT_EQ(cs.ICOMPOX(1, 3), 5);
  EXPECT_EQ(cs.MWOX(2), 71.84);
  EXPECT_EQ(cs.ITOX(2), 3);
  EXPECT_EQ(cs.ICOMPOX(2, 2), 2);
  EXPECT_EQ(cs.ICOMPOX(2, 3), 4);
  EXPECT_EQ(Report(), "");
  EXPECT_EQ(Console(), "");
}

// Pair 8 is F4.3 in columns 77-80 and I2 in 81-82; from column 83 on nothing
// is read, and neither is anything after the ITOT pairs.
TEST_F(MinoxTest, OnlyTheItotPairsAreRead) {
  const std::string p = " 1.000 2";
  Reactants({"EIGHT", "TWO"});
  Read(Rx("EIGHT", "  10.00", " 8", p + p + p + p + p + p + p + "2.5014 junk ###") +
       Rx("TWO", "  20.00", " 2", p + "-1.500 5 junk, ###"));
  EXPECT_EQ(cs.ITOX(1), 8);
  EXPECT_EQ(cs.COEFOX(1, 8), 2.5);
  EXPECT_EQ(cs.ICOMPOX(1, 8), 5);
  EXPECT_EQ(cs.ITOX(2), 2);
  EXPECT_EQ(cs.COEFOX(2, 2), -1.5);
  EXPECT_EQ(cs.ICOMPOX(2, 2), 2);
}

// Every record read is checked, listed or not, before its name is compared.
TEST_F(MinoxTest, TooManyPairsStopsOnAnyRecordRead) {
  Reactants({"SIO2", "FEO"});
  ReadStops(kSio2 + Rx("BIG9", "   1.00", " 9", "") + kFeo);
  EXPECT_EQ(Report(),
            "\r\n"
            "     SOLID BIG9     IN MINOX HAS TOO MANY COMPONENTS\r\n"
            "     ITOT FOR THAT SOLID IS   9 ; MAXIMUM IS   8\r\n"
            "\r\n"
            "\r\n");
  EXPECT_EQ(Console(), "");
}

TEST_F(MinoxTest, MissingReactantsAreReportedInListOrder) {
  Reactants({"ALBITE", "SIO2", "NEPHELIN"});
  ReadStops(kFeo + kSio2);
  const std::string messages =
      "\r\n     SOLID: ALBITE   NOT FOUND IN MINOX DATA FILE\r\n\r\n"
      "\r\n     SOLID: NEPHELIN NOT FOUND IN MINOX DATA FILE\r\n\r\n";
  EXPECT_EQ(Report(), messages);
  EXPECT_EQ(Console(), messages);
  EXPECT_EQ(cs.MWOX(2), 60.08);
}

// The second position of a name listed twice is never matched.
TEST_F(MinoxTest, ReactantListedTwiceIsNotFound) {
  Reactants({"FEO", "FEO"});
  ReadStops(kFeo + kSio2);
  const std::string message = "\r\n     SOLID: FEO      NOT FOUND IN MINOX DATA FILE\r\n\r\n";
  EXPECT_EQ(Report(), message);
  EXPECT_EQ(Console(), message);
  EXPECT_EQ(cs.MWOX(1), 71.84);
  EXPECT_EQ(cs.MWOX(2), 0.0);
}

// A record present twice is counted twice: the second one replaces the
// first, the count completes, and the other reactant keeps no data.
TEST_F(MinoxTest, RecordPresentTwiceInTheTableCountsTwice) {
  Reactants({"FEO", "SIO2"});
  Read(kFeo + Rx("FEO", "  72.00", " 1", " 1.000 5") + kSio2);
  EXPECT_EQ(cs.MWOX(1), 72.0);
  EXPECT_EQ(cs.ITOX(1), 1);
  EXPECT_EQ(cs.ICOMPOX(1, 1), 2);
  EXPECT_EQ(cs.MWOX(2), 0.0);
  EXPECT_EQ(cs.ITOX(2), 0);
  EXPECT_EQ(Report(), "");
}

TEST_F(MinoxTest, BlankOrZeroWeightReadsAsNotFound) {
  for (const char* mw : {"       ", "   0.00"}) {
    SetUp();
    Reactants({"FEO", "SIO2"});
    ReadStops(Rx("FEO", mw, " 1", " 1.000 2") + Rx("OTHER", "   1.00", " 1", " 1.000 2"));
    EXPECT_EQ(Report(),
              "\r\n     SOLID: FEO      NOT FOUND IN MINOX DATA FILE\r\n\r\n"
              "\r\n     SOLID: SIO2     NOT FOUND IN MINOX DATA FILE\r\n\r\n")
        << mw;
    EXPECT_EQ(cs.ITOX(1), 1);
  }
}

TEST_F(MinoxTest, EmptyReactantListReadsTheWholeTableAndStopsSilently) {
  ReadStops(kFeo + kSio2);
  EXPECT_EQ(Report(), "");
  EXPECT_EQ(Console(), "");
  // The whole table is read, so a bad record anywhere in it is found.
  io.MINOX.OpenText(kFeo + kSio2 + kGarbage, "quonox.dat", 3);
  EXPECT_THROW(ReadMinox(cs, io), io::ReadError);
}

TEST_F(MinoxTest, FlagColumnHasNoEffectAndEmptyFormulaCounts) {
  Reactants({"FEO", "NONE", "NEG"});
  Read(Rx("FEO", "  71.84", " 1", " 1.000 2", '*') + Rx("NONE", "   5.00", " 0", "junk") +
       Rx("NEG", "   6.00", "-1", "junk"));
  EXPECT_EQ(cs.MWOX(1), 71.84);
  EXPECT_EQ(cs.ITOX(1), 1);
  EXPECT_EQ(cs.MWOX(2), 5.0);
  EXPECT_EQ(cs.ITOX(2), 0);
  EXPECT_EQ(cs.MWOX(3), 6.0);
  EXPECT_EQ(cs.ITOX(3), -1);
}

TEST_F(MinoxTest, ComponentOutsideTheRunStops) {
  struct Case {
    std::string pairs;
    std::string message;
  };
  const Case cases[] = {
      {" 1.000 2 1.000 7",
       "\r\n     REACTANT FEO      CONTAINS SPECIES NUMBER  7 WHICH IS NOT\r\n"
       "     INCLUDED IN THE LIST OF COMPONENT SPECIES FOR THIS RUN.\r\n\r\n\r\n"},
      {" 1.000 2 1.00043",
       "\r\n     REACTANT FEO      IN MINOX NAMES COMPONENT NUMBER   43\r\n"
       "     COMPONENT NUMBERS MUST BE 1 TO  42\r\n\r\n\r\n"},
      {" 1.000 0",
       "\r\n     REACTANT FEO      IN MINOX NAMES COMPONENT NUMBER    0\r\n"
       "     COMPONENT NUMBERS MUST BE 1 TO  42\r\n\r\n\r\n"},
  };
  for (const Case& c : cases) {
    SetUp();
    Reactants({"FEO"});
    ReadStops(Rx("FEO", "  71.84", " 2", c.pairs));
    EXPECT_EQ(Report(), c.message) << c.pairs;
    EXPECT_EQ(Console(), c.message) << c.pairs;
  }
}

}  // namespace
}  // namespace quon
