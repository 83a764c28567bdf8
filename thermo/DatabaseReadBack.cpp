/*
 * Runs the program's own reader over a database text held in memory and copies what it stored into
 * plain tables. A fresh state is initialised and given its component count, numbering and
 * conditions before ReadDatabase fills it. The copying loops then walk components, species and
 * minerals in stored order. A stop or read error inside that stretch becomes a message, thrown as
 * DatabaseUnreadable once the try block is left, so no partly filled tables are returned.
 */
#include "thermo/DatabaseReadBack.h"

#include <memory>
#include <string_view>

#include "io/Units.h"
#include "solver/Arrays.h"
#include "solver/ChemicalSystem.h"
#include "thermo/Database.h"
#include "thermo/LogK.h"

namespace quon {
namespace {

std::string Trimmed(const Name& n) {
  std::string_view v = n.view();
  while (!v.empty() && v.back() == ' ') v.remove_suffix(1);
  return std::string(v);
}

// The message the reader wrote, on one line.
std::string LastMessage(const std::string& report) {
  // Line ends and runs of blanks collapse to one blank and the ends are trimmed: "A\r\n  B " gives
  // "A B".
  std::string m;
  for (size_t k = 0; k < report.size(); ++k) {
    const char c = report[k];
    if (c == '\r' || c == '\n') {
      if (!m.empty() && m.back() != ' ') m += ' ';
    } else if (c != ' ' || (!m.empty() && m.back() != ' ')) {
      m += c;
    }
  }
  while (!m.empty() && m.back() == ' ') m.pop_back();
  return m;
}

}  // namespace

DatabaseTables ReadDatabaseTables(const std::string& text, const std::string& name, int ncomp) {
  if (ncomp < 1 || ncomp > MAXC) {
    throw DatabaseUnreadable(name + ": a database has 1 to " + std::to_string(MAXC) +
                             " components, not " + std::to_string(ncomp));
  }
  // The reader fills a run's state from the run's database unit: a run
  // that uses database components 1..ncomp, at 25 C and 1 atm, with solid
  // solutions on and nothing suppressed or listed. Its units stay in
  // memory.
  auto system = std::make_unique<ChemicalSystem>();
  ChemicalSystem& s = *system;
  Initialise(s);
  io::RunFiles files;
  s.NCOMP = ncomp;
  s.bsto = ncomp;
  // Run and database numbering are made identical, so the component numbers in ICOMP and ICOMPM
  // can be returned unconverted.
  for (int c = 1; c <= ncomp; ++c) {
    s.SAQ(c) = c;
    s.IMAP(c) = c;
  }
  s.PFLUID = 1.0;
  s.TEMP = 25.0;
  s.TK = s.TEMP + kKelvin;
  s.LIMSOL = 1;
  files.DB.OpenText(text, name, 1);

  DatabaseTables t;
  std::string failure;
  try {
    ReadDatabase(s, files);
    for (int c = 1; c <= s.NCOMP; ++c) {
      DatabaseTables::Entry e;
      e.name = Trimmed(s.NAME(c));
      e.mw = s.MWC(c);
      t.components.push_back(e);
    }
    // Species share NAME with the components and follow them: with NCOMP 10, the first species is
    // 11.
    for (int i = s.NCOMP + 1; i <= s.NS; ++i) {
      DatabaseTables::Entry e;
      e.name = Trimmed(s.NAME(i));
      // Species terms start at slot 2 but mineral terms at slot 1: a count of 3 gives two pairs
      // here, three there.
      for (int k = 2; k <= s.ITOT(i); ++k) e.formula.emplace_back(s.ICOMP(i, k), s.COEF(i, k));
      for (int k = 1; k <= 5; ++k) e.coef[static_cast<size_t>(k - 1)] = s.KCOEF(i, k);
      t.species.push_back(e);
    }
    for (int j = 1; j <= s.NMTOT; ++j) {
      DatabaseTables::Entry e;
      e.name = Trimmed(s.MINNAM(j));
      e.mw = s.MWMIN(j);
      for (int k = 1; k <= s.ITOTM(j); ++k) e.formula.emplace_back(s.ICOMPM(j, k), s.COEFM(j, k));
      for (int k = 1; k <= 5; ++k) e.coef[static_cast<size_t>(k - 1)] = s.KCOEFM(j, k);
      e.exponent = s.B(j);
      e.solution = s.SSIDX(j);
      t.minerals.push_back(e);
    }
  } catch (const io::RunStop&) {
    failure = LastMessage(files.REPORT.text());
    // An empty failure means success below, so a stop that left no report text still needs a
    // message.
    if (failure.empty()) failure = "the reader stopped";
  } catch (const io::ReadError& e) {
    failure = e.what();
  }
  if (!failure.empty()) throw DatabaseUnreadable(failure);
  return t;
}

}  // namespace quon
