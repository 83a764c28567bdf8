#include "thermo/Database.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <span>
#include <sstream>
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
const io::StaticLayout kSuppressedInFile(R"(5X,A8," IS SUPPRESSED IN MORVAXIN DATA FILE")");
const io::StaticLayout kSuppressedInRun(R"(5X,A8," IS SUPPRESSED IN THIS RUN")");
const io::StaticLayout kSpeciesTooMany(
    R"(/,5X,"SPECIES ",A8," IN MORVAXIN HAS TOO MANY COMPONENTS",/,5X,"ITOT FOR THAT SPECIES IS ",I3," ; MAXIMUM IS ",I3,/,/)");
const io::StaticLayout kSpeciesOverflow(
    R"~(/,5X,"NUMBER OF SPECIES READ IN MORVAXIN EXCEEDS MAXIMUM"," OF ",I3,/,5X,"LAST NAME READ IS:  ",A8," (NS=",I3,")",/,/)~");
const io::StaticLayout kSpeciesBadComponent(
    R"(/,5X,"SPECIES ",A8," IN MORVAXIN NAMES COMPONENT NUMBER ",I4,/,5X,"COMPONENT NUMBERS MUST BE 1 TO ",I3,/,/)");
const io::StaticLayout kMineralTooMany(
    R"(/,5X,"MINERAL ",A8," IN MORVAXIN HAS TOO MANY COMPONENTS",/,5X,"ITOT FOR THAT MINERAL IS ",I3," ; MAXIMUM IS ",I3,/,/)");
const io::StaticLayout kMineralOverflow(
    R"(/,5X,"NUMBER OF MINERALS READ IN MORVAXIN EXCEEDS MAXIMUM"," OF ",I3,/,5X,"LAST NAME READ IS:  ",A8,/,/)");
const io::StaticLayout kMineralBadComponent(
    R"(/,5X,"MINERAL ",A8," IN MORVAXIN NAMES COMPONENT NUMBER ",I4,/,5X,"COMPONENT NUMBERS MUST BE 1 TO ",I3,/,/)");
const io::StaticLayout kListedNotFound(
    R"(/,3X,A8,", SPECIFIED IN QUONRUN,"," WAS NOT FOUND IN MORVAXIN. CHECK SPELLING.",/,/)");

// The read list of a species record: name, flag, ITOT, then the pairs; a
// read of 3 + 2 ITOT targets converts exactly the fields the record holds.
std::vector<io::Target> SpeciesTargets(DatabaseEntry& x) {
  std::vector<io::Target> t{x.name, x.flag, x.itot};
  for (int k = 1; k <= MAXITOT; ++k) {
    t.emplace_back(x.coef(k));
    t.emplace_back(x.comp(k));
  }
  return t;
}

// The read list of a mineral record: name, flag, weight, ITOT, the pairs and
// the pair that follows them (B, SSIDX): 4 + 2 (ITOT + 1) targets.
std::vector<io::Target> MineralTargets(DatabaseEntry& x) {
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

void SkipRecords(io::InUnit& db, int n) {
  for (int k = 1; k <= n; ++k) NextRecordOrFail(db);
}

// Reads the three records of a log K block into the entry.
void ReadLogKBlock(io::InUnit& db, DatabaseEntry& x) {
  SkipRecords(db, 2);
  db.Read(kLogKRecord, {x.a, x.b, x.c, x.d, x.e});
}

// What a species or mineral record holds: the end of its block (a blank
// name), an entry with more pairs than a record may hold (only its name,
// flag and ITOT converted), or an entry.
enum class Record { End, TooMany, Entry };

// Converts a species record read whole: the name, and unless it is blank the
// flag, ITOT and the ITOT pairs.
Record ParseSpeciesRecord(io::InUnit& db, std::string_view rec, DatabaseEntry& x,
                          const std::vector<io::Target>& targets) {
  db.Parse(rec, kSpeciesRecord, {x.name});
  if (x.name.IsBlank()) return Record::End;
  db.Parse(rec, kSpeciesRecord, std::span(targets.data(), 3));
  if (x.itot > MAXITOT) return Record::TooMany;
  const size_t nread = 3 + 2 * static_cast<size_t>(std::max(x.itot, 0));
  db.Parse(rec, kSpeciesRecord, std::span(targets.data(), nread));
  return Record::Entry;
}

// Converts a mineral record read whole: the name, and unless it is blank the
// flag, weight, ITOT, the ITOT pairs and the pair of B and SSIDX after them.
Record ParseMineralRecord(io::InUnit& db, std::string_view rec, DatabaseEntry& x,
                          const std::vector<io::Target>& targets) {
  db.Parse(rec, kMineralRecord, {x.name});
  if (x.name.IsBlank()) return Record::End;
  db.Parse(rec, kMineralRecord, std::span(targets.data(), 4));
  if (x.itot > MAXITOT) return Record::TooMany;
  const int npairs = std::max(x.itot, 0);
  db.Parse(rec, kMineralRecord, std::span(targets.data(), 4 + 2 * static_cast<size_t>(npairs + 1)));
  return Record::Entry;
}

bool SuppressedInRun(std::span<const Name> suppressed, const Name& name) {
  return std::find(suppressed.begin(), suppressed.end(), name) != suppressed.end();
}

// The names the run input suppresses.
std::vector<Name> RunSuppressed(const ChemicalSystem& cs) {
  std::vector<Name> names;
  for (int k = 1; k <= cs.NSUPNM; ++k) names.push_back(cs.SUPNAM(k));
  return names;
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

// The selection of one species entry, its log K at the run's temperature
// given: a species suppressed in the file or in the run is reported and
// left out, one that a run component does not form is left out silently;
// any other takes the next species slot NS.
void SelectSpecies(ChemicalSystem& cs, io::RunFiles& io, const DatabaseEntry& x, double logk,
                   std::span<const Name> suppressed) {
  ChemicalSystem& s = cs;
  if (x.flag.c[0] != ' ') {
    Notice(io, kSuppressedInFile, x.name);
    return;
  }
  if (SuppressedInRun(suppressed, x.name)) {
    Notice(io, kSuppressedInRun, x.name);
    return;
  }
  // Pair 1 stands for the species itself; pairs 2..ITOT are its formula.
  Vec<int, MAXITOT + 1> mapped;  // run component of pair k
  for (int k = 2; k <= x.itot; ++k) {
    mapped(k) = MapComponent(cs, io, kSpeciesBadComponent, x.name, x.comp(k));
    if (mapped(k) == 0) return;
  }

  const int i = s.NS;
  s.NAME(i) = x.name;
  s.ITOT(i) = x.itot;
  s.ICOMP(i, 1) = i;
  s.COEF(i, 1) = -1.0;
  double sum = 0;
  for (int k = 2; k <= x.itot; ++k) {
    s.ICOMP(i, k) = mapped(k);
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

// Whether the run keeps a mineral entry, as for a species; a kept one has
// the run component of each formula pair in `mapped`.
bool AcceptMineral(const ChemicalSystem& cs, io::RunFiles& io, const DatabaseEntry& x,
                   std::span<const Name> suppressed, Vec<int, MAXITOT + 1>& mapped) {
  if (x.flag.c[0] != ' ') {
    Notice(io, kSuppressedInFile, x.name);
    return false;
  }
  if (SuppressedInRun(suppressed, x.name)) {
    Notice(io, kSuppressedInRun, x.name);
    return false;
  }
  for (int k = 1; k <= x.itot; ++k) {
    mapped(k) = MapComponent(cs, io, kMineralBadComponent, x.name, x.comp(k));
    if (mapped(k) == 0) return false;
  }
  return true;
}

// A kept mineral into slot j, up to its log K: name, weight, formula, B and
// SSIDX, and its place in the run input's list of minerals present.
void StoreMineral(ChemicalSystem& cs, const DatabaseEntry& x, const Vec<int, MAXITOT + 1>& mapped,
                  int j) {
  ChemicalSystem& s = cs;
  const int npairs = std::max(x.itot, 0);
  s.MINNAM(j) = x.name;
  s.MWMIN(j) = x.mw;
  s.ITOTM(j) = x.itot;
  double sumnu = 0;
  for (int k = 1; k <= x.itot; ++k) {
    s.ICOMPM(j, k) = mapped(k);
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
}

// The log K of mineral j from the coefficients of its entry, once its log K
// block has been read; the mineral slots' limit.
void StoreMineralLogK(ChemicalSystem& cs, io::RunFiles& io, const DatabaseEntry& x, int j) {
  ChemicalSystem& s = cs;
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
  const std::vector<Name> suppressed = RunSuppressed(cs);
  DatabaseEntry x;
  const std::vector<io::Target> targets = SpeciesTargets(x);
  s.NS = s.NCOMP + 1;
  while (true) {
    const Record r = ParseSpeciesRecord(io.DB, NextRecordOrFail(io.DB), x, targets);
    if (r == Record::End) break;
    if (r == Record::TooMany) {
      io.REPORT.Write(kSpeciesTooMany, {x.name, x.itot, MAXITOT});
      io::Stop(io::kExitInputError);
    }
    ReadLogKBlock(io.DB, x);
    const double logk = EvalLogK(x.a, x.b, x.c, x.d, x.e, s.TK);
    SelectSpecies(cs, io, x, logk, suppressed);
  }
  --s.NS;
}

// The mineral block. A mineral's log K block is read only once the mineral
// is accepted; otherwise its three records are skipped unread.
void ReadMinerals(ChemicalSystem& cs, io::RunFiles& io) {
  ChemicalSystem& s = cs;
  const std::vector<Name> suppressed = RunSuppressed(cs);
  DatabaseEntry x;
  const std::vector<io::Target> targets = MineralTargets(x);
  int j = 1;
  while (true) {
    const Record r = ParseMineralRecord(io.DB, NextRecordOrFail(io.DB), x, targets);
    if (r == Record::End) break;
    if (r == Record::TooMany) {
      io.REPORT.Write(kMineralTooMany, {x.name, x.itot, MAXITOT});
      io::Stop(io::kExitInputError);
    }
    Vec<int, MAXITOT + 1> mapped;
    if (!AcceptMineral(cs, io, x, suppressed, mapped)) {
      SkipRecords(io.DB, 3);
      continue;
    }
    StoreMineral(cs, x, mapped, j);
    ReadLogKBlock(io.DB, x);
    StoreMineralLogK(cs, io, x, j);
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

// Between the two blocks, after the species: the start-of-run gas and
// solid-solution sums.
void StartSums(ChemicalSystem& cs) {
  for (int i = 1; i <= cs.NCOMP; ++i) {
    cs.MTOT0(i) = cs.MTOT(i);
    cs.SOLMOL(i) = 0;
  }
  cs.SUMX.Fill(1, MAXSS, 0.0);
}

// After the mineral block: IDEAL held to 2, and the minerals the run input
// lists as present start in the matrix, in list order, with their trial
// amounts.
void PlaceListedMinerals(ChemicalSystem& cs, io::RunFiles& io) {
  ChemicalSystem& s = cs;
  if (s.IDEAL > 2) s.IDEAL = 2;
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

// The text of a message layout on one line: its lines trimmed and joined.
std::string OneLine(const io::Layout& layout, std::initializer_list<io::Value> values) {
  std::string text;
  io::Format(layout, values, text);
  std::string line, out;
  std::istringstream in(text);
  while (std::getline(in, line)) {
    const size_t first = line.find_first_not_of(' ');
    if (first == std::string::npos) continue;
    const size_t last = line.find_last_not_of(' ');
    if (!out.empty()) out += "; ";
    out += line.substr(first, last - first + 1);
  }
  return out;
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
  DatabaseEntry x;
  const std::vector<io::Target> targets = SpeciesTargets(x);
  while (true) {
    const Record r = ParseSpeciesRecord(db, NextRecordOrFail(db), x, targets);
    if (r == Record::End) break;
    if (r == Record::TooMany) {
      throw io::ReadError(db.name() + ", line " + std::to_string(db.line()) + ": species " +
                          std::string(x.name.view()) + " has ITOT " + std::to_string(x.itot) +
                          "; at most " + std::to_string(MAXITOT) + " pairs");
    }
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
  ReadHeaderAndComponents(cs, io);
  ReadSpecies(cs, io);
  SkipRecords(io.DB, 1);
  StartSums(cs);
  ReadMinerals(cs, io);
  PlaceListedMinerals(cs, io);
}

// The tables as ReadDatabase meets them in the file, each entry converted
// as it converts it. What ReadDatabase converts only for the entries a run
// uses (a component's weight, the log K of a mineral not suppressed in the
// file) is kept with the failure to convert it, if any, which a selection
// that uses the entry raises then.
DatabaseRecords ReadDatabaseRecords(io::InUnit& db, int components) {
  if (components < 1 || components > MAXC) {
    throw io::ReadError(db.name() + ": " + std::to_string(components) +
                        " components: a database has 1 to " + std::to_string(MAXC) +
                        " component records");
  }
  DatabaseRecords t;
  SkipHeader(db);
  for (int n = 1; n <= components; ++n) {
    std::string_view rec = NextRecordOrFail(db);
    DatabaseRecords::Component c;
    db.Parse(rec, kComponentRecord, {c.name});
    try {
      db.Parse(rec, kComponentRecord, {c.name, c.mw});
    } catch (const io::ReadError& e) {
      c.error = e.what();
    }
    t.components.push_back(std::move(c));
  }

  DatabaseEntry x;
  const std::vector<io::Target> species = SpeciesTargets(x);
  while (true) {
    const Record r = ParseSpeciesRecord(db, NextRecordOrFail(db), x, species);
    if (r == Record::End) break;
    if (r == Record::TooMany) {
      throw io::ReadError(db.name() + ": " + OneLine(kSpeciesTooMany, {x.name, x.itot, MAXITOT}));
    }
    ReadLogKBlock(db, x);
    t.species.push_back(x);
  }
  SkipRecords(db, 1);
  x = DatabaseEntry{};
  const std::vector<io::Target> minerals = MineralTargets(x);
  while (true) {
    const Record r = ParseMineralRecord(db, NextRecordOrFail(db), x, minerals);
    if (r == Record::End) break;
    if (r == Record::TooMany) {
      throw io::ReadError(db.name() + ": " + OneLine(kMineralTooMany, {x.name, x.itot, MAXITOT}));
    }
    SkipRecords(db, 2);
    std::string_view rec = NextRecordOrFail(db);
    x.a = x.b = x.c = x.d = x.e = 0;
    x.logk_error.clear();
    if (x.flag.c[0] == ' ') {
      try {
        db.Parse(rec, kLogKRecord, {x.a, x.b, x.c, x.d, x.e});
      } catch (const io::ReadError& e) {
        x.logk_error = e.what();
      }
    }
    t.minerals.push_back(x);
  }
  return t;
}

DatabaseNames DatabaseRecords::Names() const {
  DatabaseNames d;
  for (size_t n = 0; n < components.size(); ++n)
    d.components(static_cast<int>(n) + 1) = components[n].name;
  for (const DatabaseEntry& x : species) d.entries.push_back(x.name);
  for (const DatabaseEntry& x : minerals) d.entries.push_back(x.name);
  return d;
}

// The same steps as ReadDatabase, on the entries of the tables.
void SelectFromRecords(const DatabaseRecords& t, ChemicalSystem& cs, io::RunFiles& io,
                       std::span<const Name> suppressed) {
  ChemicalSystem& s = cs;
  s.LOGP = std::log10(s.PFLUID);
  for (int n = 1; n <= s.bsto && n <= static_cast<int>(t.components.size()); ++n) {
    const int i = n <= MAXC ? s.IMAP(n) : 0;
    if (i == 0) continue;
    const DatabaseRecords::Component& c = t.components[static_cast<size_t>(n) - 1];
    if (!c.error.empty()) throw io::ReadError(c.error);
    s.NAME(i) = c.name;
    s.MWC(i) = c.mw;
  }
  s.NS = s.NCOMP + 1;
  const double log10t = std::log10(s.TK);
  for (const DatabaseEntry& x : t.species) {
    SelectSpecies(cs, io, x, EvalLogK(x.a, x.b, x.c, x.d, x.e, s.TK, log10t), suppressed);
  }
  --s.NS;
  StartSums(cs);
  int j = 1;
  for (const DatabaseEntry& x : t.minerals) {
    Vec<int, MAXITOT + 1> mapped;
    if (!AcceptMineral(cs, io, x, suppressed, mapped)) continue;
    StoreMineral(cs, x, mapped, j);
    if (!x.logk_error.empty()) throw io::ReadError(x.logk_error);
    StoreMineralLogK(cs, io, x, j);
    ++j;
  }
  s.NMTOT = j - 1;
  PlaceListedMinerals(cs, io);
}

void SelectFromRecords(const DatabaseRecords& t, ChemicalSystem& cs, io::RunFiles& io) {
  const std::vector<Name> suppressed = RunSuppressed(cs);
  SelectFromRecords(t, cs, io, suppressed);
}

}  // namespace quon
