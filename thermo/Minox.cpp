#include "thermo/Minox.h"

#include <algorithm>
#include <span>
#include <string_view>
#include <vector>

#include "io/FieldFormat.h"
#include "io/Units.h"
#include "solver/ChemicalSystem.h"

namespace quon {
namespace {

// Reactant record, in the layout of the database's mineral record: name,
// an unused flag, molecular weight, ITOT and ITOT (coefficient, database
// component) pairs; columns 83 on are not read.
const io::StaticLayout kReactantRecord(R"(A8,A1,1X,F7.2,I2,1X,7(F6.3,I2),F4.3,I2,F6.3,I2,F6.3)");

const io::StaticLayout kSolidTooMany(
    R"(/,5X,"SOLID ",A8," IN MINOX HAS TOO MANY COMPONENTS",/,5X,"ITOT FOR THAT SOLID IS ",I3," ; MAXIMUM IS ",I3,/,/)");
const io::StaticLayout kReactantNotInRun(
    R"(/,5X,"REACTANT ",A8," CONTAINS SPECIES NUMBER ",I2," WHICH IS NOT",/,5X,"INCLUDED IN THE LIST OF COMPONENT SPECIES"," FOR THIS RUN.",/,/)");
const io::StaticLayout kReactantBadComponent(
    R"(/,5X,"REACTANT ",A8," IN MINOX NAMES COMPONENT NUMBER ",I4,/,5X,"COMPONENT NUMBERS MUST BE 1 TO ",I3,/,/)");
const io::StaticLayout kSolidNotFound(R"(/,5X,"SOLID: ",A8," NOT FOUND IN MINOX DATA FILE",/)");

// One reactant record as read: pair k is (coef(k), comp(k)).
struct Reactant {
  Name name;
  Text<1> flag;
  double mw = 0;
  int itot = 0;
  Vec<double, MAXITOT> coef;
  Vec<int, MAXITOT> comp;
};

}  // namespace

void ReadMinox(ChemicalSystem& cs, io::RunFiles& io) {
  ChemicalSystem& s = cs;
  io::InUnit& table = io.MINOX;
  Reactant x;
  std::vector<io::Target> targets{x.name, x.flag, x.mw, x.itot};
  for (int k = 1; k <= MAXITOT; ++k) {
    targets.emplace_back(x.coef(k));
    targets.emplace_back(x.comp(k));
  }

  int found = 0;
  std::string_view rec;
  while (table.NextRecord(rec)) {
    table.Parse(rec, kReactantRecord, std::span(targets.data(), 4));
    if (x.itot > MAXITOT) {
      io.REPORT.Write(kSolidTooMany, {x.name, x.itot, MAXITOT});
      io::Stop(io::kExitInputError);
    }
    const size_t npairs = static_cast<size_t>(std::max(x.itot, 0));
    table.Parse(rec, kReactantRecord, std::span(targets.data(), 4 + 2 * npairs));

    int r = 1;
    while (r <= s.NOX && s.NOMOX(r) != x.name) ++r;
    if (r > s.NOX) continue;

    // Only the first reactant of that name takes the record; a record that
    // appears twice in the table is counted, and taken, twice.
    s.MWOX(r) = x.mw;
    s.ITOX(r) = x.itot;
    for (int k = 1; k <= x.itot; ++k) {
      s.COEFOX(r, k) = x.coef(k);
      const int n = x.comp(k);
      // IMAP has one entry per database component number 1..MAXC.
      if (n < 1 || n > MAXC) {
        io.REPORT.Write(kReactantBadComponent, {s.NOMOX(r), n, MAXC});
        io.CONSOLE.Write(kReactantBadComponent, {s.NOMOX(r), n, MAXC});
        io::Stop(io::kExitInputError);
      }
      if (s.IMAP(n) == 0) {
        io.REPORT.Write(kReactantNotInRun, {s.NOMOX(r), n});
        io.CONSOLE.Write(kReactantNotInRun, {s.NOMOX(r), n});
        io::Stop(io::kExitInputError);
      }
      s.ICOMPOX(r, k) = s.IMAP(n);
    }
    ++found;
    if (found >= s.NOX) return;
  }

  // The end of the table with the set incomplete: a reactant is missing, or
  // is listed twice in the run input.
  for (int r = 1; r <= s.NOX; ++r) {
    if (s.MWOX(r) == 0) {
      io.REPORT.Write(kSolidNotFound, {s.NOMOX(r)});
      io.CONSOLE.Write(kSolidNotFound, {s.NOMOX(r)});
    }
  }
  io::Stop(io::kExitInputError);
}

}  // namespace quon
