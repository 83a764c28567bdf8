#include "thermo/Database.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "io/FieldFormat.h"
#include "io/Units.h"
#include "solver/ChemicalSystem.h"
#include "thermo/DatabaseRecords.h"
#include "thermo/LogK.h"

namespace quon {
namespace {

// ---- records of morvaxin.dat ----------------------------------------------
const io::Layout& kHeaderRecord = kDatabaseHeaderRecord;
const io::Layout& kComponentRecord = kDatabaseComponentRecord;
const io::Layout& kSpeciesRecord = kDatabaseSpeciesRecord;
const io::Layout& kMineralRecord = kDatabaseMineralRecord;
const io::Layout& kLogKRecord = kDatabaseLogKRecord;

// ---- messages ----------------------------------------------------------------
const io::Layout kSuppressedInFile(R"(5X,A8," IS SUPPRESSED IN MORVAXIN DATA FILE")");
const io::Layout kSuppressedInRun(R"(5X,A8," IS SUPPRESSED IN THIS RUN")");
const io::Layout kSpeciesTooMany(
    R"(/,5X,"SPECIES ",A8," IN MORVAXIN HAS TOO MANY COMPONENTS",/,5X,"ITOT FOR THAT SPECIES IS ",I3," ; MAXIMUM IS ",I3,/,/)");
const io::Layout kSpeciesOverflow(
    R"~(/,5X,"NUMBER OF SPECIES READ IN MORVAXIN EXCEEDS MAXIMUM"," OF ",I3,/,5X,"LAST NAME READ IS:  ",A8," (NS=",I3,")",/,/)~");
const io::Layout kSpeciesBadComponent(
    R"(/,5X,"SPECIES ",A8," IN MORVAXIN NAMES COMPONENT NUMBER ",I4,/,5X,"COMPONENT NUMBERS MUST BE 1 TO ",I3,/,/)");
const io::Layout kMineralTooMany(
    R"(/,5X,"MINERAL ",A8," IN MORVAXIN HAS TOO MANY COMPONENTS",/,5X,"ITOT FOR THAT MINERAL IS ",I3," ; MAXIMUM IS ",I3,/,/)");
const io::Layout kMineralOverflow(
    R"(/,5X,"NUMBER OF MINERALS READ IN MORVAXIN EXCEEDS MAXIMUM"," OF ",I3,/,5X,"LAST NAME READ IS:  ",A8,/,/)");
const io::Layout kMineralBadComponent(
    R"(/,5X,"MINERAL ",A8," IN MORVAXIN NAMES COMPONENT NUMBER ",I4,/,5X,"COMPONENT NUMBERS MUST BE 1 TO ",I3,/,/)");
const io::Layout kListedNotFound(
    R"(/,3X,A8,", SPECIFIED IN QUONRUN,"," WAS NOT FOUND IN MORVAXIN. CHECK SPELLING.",/,/)");

// One species or mineral record as read, before the run decides whether to
// keep it. Pair k is (coef(k), comp(k)) with a database component number; a
// mineral's pair ITOT+1 holds its B and SSIDX. Only a kept entry is copied
// into the tables, so the tables never hold a rejected one.
struct Entry {
  Name name;
  Text<1> flag;
  double mw = 0;
  int itot = 0;
  Vec<double, MAXITOT + 1> coef;
  Vec<int, MAXITOT + 1> comp;
  Vec<int, MAXITOT + 1> mapped;  // run component of pair k
  double a = 0, b = 0, c = 0, d = 0, e = 0;
};

// The read list of a species record: name, flag, ITOT, then the pairs; a
// read of 3 + 2 ITOT targets converts exactly the fields the record holds.
std::vector<io::Target> SpeciesTargets(Entry& x) {
  std::vector<io::Target> t{x.name, x.flag, x.itot};
  for (int k = 1; k <= MAXITOT; ++k) {
    t.emplace_back(x.coef(k));
    t.emplace_back(x.comp(k));
  }
  return t;
}

// The read list of a mineral record: name, flag, weight, ITOT, the pairs and
// the pair that follows them (B, SSIDX): 4 + 2 (ITOT + 1) targets.
std::vector<io::Target> MineralTargets(Entry& x) {
  std::vector<io::Target> t{x.name, x.flag, x.mw, x.itot};
  for (int k = 1; k <= MAXITOT + 1; ++k) {
    t.emplace_back(x.coef(k));
    t.emplace_back(x.comp(k));
  }
  return t;
}

// The next record of the database. The file must not end inside its blocks:
// at the end, a read through the unit raises the end-of-file failure.
std::string_view NextRecordOrFail(io::InUnit& db) {
  std::string_view rec;
  if (!db.NextRecord(rec)) db.Read(kHeaderRecord);
  return rec;
}

void SkipRecords(io::RunFiles& io, int n) {
  for (int k = 1; k <= n; ++k) NextRecordOrFail(io.DB);
}

// Reads the three records of a log K block into the entry.
void ReadLogKBlock(io::RunFiles& io, Entry& x) {
  SkipRecords(io, 2);
  io.DB.Read(kLogKRecord, {x.a, x.b, x.c, x.d, x.e});
}

bool SuppressedInRun(const ChemicalSystem& cs, const Name& name) {
  for (int k = 1; k <= cs.NSUPNM; ++k) {
    if (cs.SUPNAM(k) == name) return true;
  }
  return false;
}

// Console first, then the report.
void Notice(io::RunFiles& io, const io::Layout& layout, const Name& name) {
  io.CONSOLE.Write(layout, {name});
  io.REPORT.Write(layout, {name});
}

// The run component of database component n, or 0 when the run does not
// use it. IMAP has one entry per database component number 1..MAXC; any
// other number in a formula is a fault of the database and ends the run.
int MapComponent(const ChemicalSystem& cs, io::RunFiles& io, const io::Layout& bad,
                 const Name& entry, int n) {
  if (n < 1 || n > MAXC) {
    io.REPORT.Write(bad, {entry, n, MAXC});
    io.CONSOLE.Write(bad, {entry, n, MAXC});
    io::Stop(io::kExitInputError);
  }
  return cs.IMAP(n);
}

void SkipHeader(io::InUnit& db) {
  Name tag;
  do {
    db.Read(kHeaderRecord, {tag});
  } while (tag != Name("********"));
}

void ReadHeaderAndComponents(ChemicalSystem& cs, io::RunFiles& io) {
  ChemicalSystem& s = cs;
  SkipHeader(io.DB);

  s.LOGP = std::log10(s.PFLUID);

  // Component records are numbered by position; a run component takes the
  // name and weight of the record its SAQ points at.
  for (int n = 1; n <= s.bsto; ++n) {
    std::string_view rec = NextRecordOrFail(io.DB);
    int i = n <= MAXC ? s.IMAP(n) : 0;
    if (i != 0) io.DB.Parse(rec, kComponentRecord, {s.NAME(i), s.MWC(i)});
  }
}

// The species block. Each entry's log K block is read and evaluated before
// the suppression and formula tests; an entry the run cannot use leaves its
// slot free for the next one.
void ReadSpecies(ChemicalSystem& cs, io::RunFiles& io) {
  ChemicalSystem& s = cs;
  Entry x;
  const std::vector<io::Target> targets = SpeciesTargets(x);
  s.NS = s.NCOMP + 1;
  while (true) {
    std::string_view rec = NextRecordOrFail(io.DB);
    io.DB.Parse(rec, kSpeciesRecord, {x.name});
    if (x.name.IsBlank()) break;
    io.DB.Parse(rec, kSpeciesRecord, std::span(targets.data(), 3));
    if (x.itot > MAXITOT) {
      io.REPORT.Write(kSpeciesTooMany, {x.name, x.itot, MAXITOT});
      io::Stop(io::kExitInputError);
    }
    const size_t nread = 3 + 2 * static_cast<size_t>(std::max(x.itot, 0));
    io.DB.Parse(rec, kSpeciesRecord, std::span(targets.data(), nread));

    ReadLogKBlock(io, x);
    const double logk = EvalLogK(x.a, x.b, x.c, x.d, x.e, s.TK);

    if (x.flag.c[0] != ' ') {
      Notice(io, kSuppressedInFile, x.name);
      continue;
    }
    if (SuppressedInRun(cs, x.name)) {
      Notice(io, kSuppressedInRun, x.name);
      continue;
    }
    // Pair 1 stands for the species itself; pairs 2..ITOT are its formula.
    bool formed = true;
    for (int k = 2; k <= x.itot; ++k) {
      x.mapped(k) = MapComponent(cs, io, kSpeciesBadComponent, x.name, x.comp(k));
      if (x.mapped(k) == 0) {
        formed = false;
        break;
      }
    }
    if (!formed) continue;

    const int i = s.NS;
    s.NAME(i) = x.name;
    s.ITOT(i) = x.itot;
    s.ICOMP(i, 1) = i;
    s.COEF(i, 1) = -1.0;
    double sum = 0;
    for (int k = 2; k <= x.itot; ++k) {
      s.ICOMP(i, k) = x.mapped(k);
      s.COEF(i, k) = x.coef(k);
      sum += x.coef(k);
    }
    s.DNU(i) = sum - 1.0;
    s.GAMMA(i) = 1.0;
    s.KCOEF(i, 1) = x.a;
    s.KCOEF(i, 2) = x.b;
    s.KCOEF(i, 3) = x.c;
    s.KCOEF(i, 4) = x.d;
    s.KCOEF(i, 5) = x.e;
    s.LOGKSP(i) = logk;
    CheckLogK(cs, io, x.name, logk);
    if (i == MAXSP) {
      io.REPORT.Write(kSpeciesOverflow, {MAXSP, x.name, MAXSP});
      io::Stop(io::kExitInputError);
    }
    ++s.NS;
  }
  --s.NS;
}

// The mineral block. A mineral's log K block is read only once the mineral
// is accepted; otherwise its three records are skipped unread.
void ReadMinerals(ChemicalSystem& cs, io::RunFiles& io) {
  ChemicalSystem& s = cs;
  Entry x;
  const std::vector<io::Target> targets = MineralTargets(x);
  int j = 1;
  while (true) {
    std::string_view rec = NextRecordOrFail(io.DB);
    io.DB.Parse(rec, kMineralRecord, {x.name});
    if (x.name.IsBlank()) break;
    io.DB.Parse(rec, kMineralRecord, std::span(targets.data(), 4));
    if (x.itot > MAXITOT) {
      io.REPORT.Write(kMineralTooMany, {x.name, x.itot, MAXITOT});
      io::Stop(io::kExitInputError);
    }
    const int npairs = std::max(x.itot, 0);
    io.DB.Parse(rec, kMineralRecord,
                std::span(targets.data(), 4 + 2 * static_cast<size_t>(npairs + 1)));

    if (x.flag.c[0] != ' ') {
      Notice(io, kSuppressedInFile, x.name);
      SkipRecords(io, 3);
      continue;
    }
    if (SuppressedInRun(cs, x.name)) {
      Notice(io, kSuppressedInRun, x.name);
      SkipRecords(io, 3);
      continue;
    }
    bool formed = true;
    for (int k = 1; k <= x.itot; ++k) {
      x.mapped(k) = MapComponent(cs, io, kMineralBadComponent, x.name, x.comp(k));
      if (x.mapped(k) == 0) {
        formed = false;
        break;
      }
    }
    if (!formed) {
      SkipRecords(io, 3);
      continue;
    }

    s.MINNAM(j) = x.name;
    s.MWMIN(j) = x.mw;
    s.ITOTM(j) = x.itot;
    double sumnu = 0;
    for (int k = 1; k <= x.itot; ++k) {
      s.ICOMPM(j, k) = x.mapped(k);
      s.COEFM(j, k) = x.coef(k);
      sumnu += std::abs(x.coef(k));
    }
    s.SUMNU(j) = sumnu;
    s.B(j) = x.coef(npairs + 1);
    s.SSIDX(j) = x.comp(npairs + 1);
    for (int k = 1; k <= s.NLIST; ++k) {
      if (s.LISTNAM(k) == x.name) {
        s.MINLST(k) = j;
        break;
      }
    }
    ReadLogKBlock(io, x);
    s.KCOEFM(j, 1) = x.a;
    s.KCOEFM(j, 2) = x.b;
    s.KCOEFM(j, 3) = x.c;
    s.KCOEFM(j, 4) = x.d;
    s.KCOEFM(j, 5) = x.e;
    s.LOGK(j) = EvalLogK(x.a, x.b, x.c, x.d, x.e, s.TK);
    CheckLogK(cs, io, x.name, s.LOGK(j));
    if (s.LIMSOL == 0) s.SSIDX(j) = 0;
    if (j == MAXMIN) {
      io.REPORT.Write(kMineralOverflow, {MAXMIN, x.name});
      io::Stop(io::kExitInputError);
    }
    ++j;
  }
  s.NMTOT = j - 1;
}

// Names of the entries of a block up to its blank record; each entry is its
// record and the three records of its log K block.
void ReadBlockNames(io::InUnit& db, std::vector<Name>& names) {
  while (true) {
    Name name;
    db.Parse(NextRecordOrFail(db), kHeaderRecord, {name});
    if (name.IsBlank()) return;
    names.push_back(name);
    for (int k = 1; k <= 3; ++k) NextRecordOrFail(db);
  }
}

}  // namespace

DatabaseNames ReadDatabaseNames(io::InUnit& db, int bsto) {
  DatabaseNames d;
  SkipHeader(db);
  for (int n = 1; n <= bsto; ++n) {
    std::string_view rec = NextRecordOrFail(db);
    if (n <= MAXC) db.Parse(rec, kComponentRecord, {d.components(n)});
  }
  ReadBlockNames(db, d.entries);
  NextRecordOrFail(db);
  ReadBlockNames(db, d.entries);
  return d;
}

int CountComponentRecords(io::InUnit& db) {
  SkipHeader(db);
  int n = 0;
  std::string_view rec;
  while (db.NextRecord(rec)) {
    // After the name a component record holds its weight alone, a number
    // with its decimal point; a species record holds ITOT and its pairs.
    if (rec.size() <= 8) break;
    std::string_view rest = rec.substr(8);
    const size_t b = rest.find_first_not_of(' ');
    if (b == std::string_view::npos) break;
    rest = rest.substr(b, rest.find_last_not_of(' ') - b + 1);
    double token = 0;
    const auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), token);
    if (ec != std::errc() || end != rest.data() + rest.size() ||
        rest.find('.') == std::string_view::npos || !(token > 0)) {
      break;
    }
    // And the reader of the component block takes it as one.
    Name name;
    double weight = 0;
    try {
      db.Parse(rec, kComponentRecord, {name, weight});
    } catch (const io::ReadError&) {
      break;
    }
    if (name.IsBlank() || !(weight > 0)) break;
    ++n;
  }
  return n;
}

DatabaseGases ReadDatabaseGases(io::InUnit& db, int bsto) {
  DatabaseGases d;
  SkipHeader(db);
  for (int n = 1; n <= bsto; ++n) {
    std::string_view rec = NextRecordOrFail(db);
    if (n <= MAXC) db.Parse(rec, kComponentRecord, {d.components(n)});
  }
  Entry x;
  const std::vector<io::Target> targets = SpeciesTargets(x);
  while (true) {
    std::string_view rec = NextRecordOrFail(db);
    db.Parse(rec, kSpeciesRecord, {x.name});
    if (x.name.IsBlank()) break;
    db.Parse(rec, kSpeciesRecord, std::span(targets.data(), 3));
    if (x.itot > MAXITOT) {
      throw io::ReadError(db.name() + ", line " + std::to_string(db.line()) + ": species " +
                          std::string(x.name.view()) + " has ITOT " + std::to_string(x.itot) +
                          "; at most " + std::to_string(MAXITOT) + " pairs");
    }
    const size_t nread = 3 + 2 * static_cast<size_t>(std::max(x.itot, 0));
    db.Parse(rec, kSpeciesRecord, std::span(targets.data(), nread));
    DatabaseSpecies sp;
    sp.name = x.name;
    sp.suppressed = x.flag.c[0] != ' ';
    for (int k = 2; k <= x.itot; ++k) {
      ++sp.npair;
      sp.coef(sp.npair) = x.coef(k);
      sp.comp(sp.npair) = x.comp(k);
    }
    d.species.push_back(sp);
    for (int k = 1; k <= 3; ++k) NextRecordOrFail(db);
  }
  NextRecordOrFail(db);
  ReadBlockNames(db, d.minerals);
  return d;
}

// Outline: header up to "********"; LOGP; the bsto component records; the
// species block; the separator; the start-of-run gas and solid-solution
// sums; the mineral block; then the listed minerals enter the matrix.
void ReadDatabase(ChemicalSystem& cs, io::RunFiles& io) {
  ChemicalSystem& s = cs;
  ReadHeaderAndComponents(cs, io);
  ReadSpecies(cs, io);

  SkipRecords(io, 1);
  for (int i = 1; i <= s.NCOMP; ++i) {
    s.MTOT0(i) = s.MTOT(i);
    s.SOLMOL(i) = 0;
  }
  s.SUMX.Fill(1, MAXSS, 0.0);

  ReadMinerals(cs, io);

  if (s.IDEAL > 2) s.IDEAL = 2;
  // The minerals the run input lists as present start in the matrix, in
  // list order, with their trial amounts.
  s.NMIN = s.NLIST;
  for (int k = 1; k <= s.NMIN; ++k) {
    const int j = s.MINLST(k);
    if (j == 0) {
      io.REPORT.Write(kListedNotFound, {s.LISTNAM(k)});
      io.CONSOLE.Write(kListedNotFound, {s.LISTNAM(k)});
      io::Stop(io::kExitInputError);
    }
    s.MINPOS(j) = k;
    s.MINTRY(j) = s.LISTTRY(k);
  }
}

}  // namespace quon
