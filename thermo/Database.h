// The thermodynamic database morvaxin.dat: the run's component names and
// weights, and the derived gas species and minerals its components can form.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "io/Units.h"
#include "solver/Arrays.h"
#include "solver/ChemicalSystem.h"

namespace quon {

// Reads io.DB once, from its first record to the end of its mineral
// block, and fills the species and mineral tables of `cs` with the entries
// the run's components can form and the run does not suppress, with their
// log K at TK. Places the minerals listed in the run input into the matrix
// (MINLST, MINPOS, MINTRY; NMIN = NLIST). Suppressed entries are reported on
// the console and in the report; a fatal condition writes its message and
// stops the run.
void ReadDatabase(ChemicalSystem& cs, io::RunFiles& io);

// The names a database offers a run: the component name of each database
// component number, and the names of every species and mineral entry,
// suppressed in the file or not.
struct DatabaseNames {
  Vec<Name, MAXC> components;
  std::vector<Name> entries;
};

// Reads the names from a unit of its own (positioned at the first record),
// with `bsto` records in the component block; the run's tables are not
// touched. A file that ends inside its blocks throws io::ReadError.
DatabaseNames ReadDatabaseNames(io::InUnit& db, int bsto);

// The records of the component block, as the file shows them: the records
// after the header that hold a name and, after it, only a molecular weight
// written with its decimal point (a species record goes on with ITOT and
// its pairs). A run input
// gives this number as bsto; a file read without one (a gas analysis turned
// into a run input) takes it from here. Reads `db` from its first record.
int CountComponentRecords(io::InUnit& db);

// A gas species as its record gives it: the name, whether the file
// suppresses it, and its formula in database component numbers: one mole
// of it is COEF(k) moles of component COMP(k), k = 1..NPAIR (pairs 2..ITOT
// of the record; pair 1 stands for the species itself).
struct DatabaseSpecies {
  Name name;
  bool suppressed = false;
  int npair = 0;
  Vec<double, MAXITOT> coef;
  Vec<int, MAXITOT> comp;
};

// Everything a gas analysis is checked against: the component names, and
// every species and mineral entry, suppressed in the file or not.
struct DatabaseGases {
  Vec<Name, MAXC> components;  // by database component number 1..bsto
  std::vector<DatabaseSpecies> species;
  std::vector<Name> minerals;
};

// Reads the component block of `bsto` records, the species block and the
// names of the mineral block from a unit of its own (at its first record);
// the run's tables are not touched. A file that ends inside its blocks, a
// field that does not convert or a species with more than 8 pairs throws
// io::ReadError.
DatabaseGases ReadDatabaseGases(io::InUnit& db, int bsto);

// One species or mineral record as read, before a run decides whether to
// keep it. Pair k is (coef(k), comp(k)) with a database component number; a
// mineral's pair ITOT+1 holds its B and SSIDX. Only a kept entry is copied
// into a run's tables, so they never hold a rejected one.
struct DatabaseEntry {
  Name name;
  Text<1> flag;
  double mw = 0;
  int itot = 0;
  Vec<double, MAXITOT + 1> coef;
  Vec<int, MAXITOT + 1> comp;
  double a = 0, b = 0, c = 0, d = 0, e = 0;  // the log K coefficients
  std::string logk_error;                    // a mineral's log K record that did not convert: why
};

// A database read once and kept, for any number of runs and equilibria at
// once: the records of its component block, species block and mineral block
// in file order, with nothing selected. It is not changed after it is read;
// each run selects from it what ReadDatabase would select from the file.
struct DatabaseRecords {
  struct Component {
    Name name;
    double mw = 0;
    std::string error;  // a weight that did not convert: why
  };
  std::vector<Component> components;  // database component numbers 1, 2, ...
  std::vector<DatabaseEntry> species;
  std::vector<DatabaseEntry> minerals;

  // The names a run's settings are checked against (ReadDatabaseNames).
  DatabaseNames Names() const;
};

// Reads the tables from a unit of its own, from its first record to the end
// of its mineral block, converting each record as ReadDatabase does.
// `components` is the number of records of the component block (a run
// input's bsto, 1 to 42; CountComponentRecords finds it in a file). A record
// that does not convert, the end of the file inside the blocks or an entry
// with too many pairs throws io::ReadError.
DatabaseRecords ReadDatabaseRecords(io::InUnit& db, int components);

// The selection of ReadDatabase from the tables instead of the file, for the
// run in `cs` (its bsto must be the tables' component count): the same
// species and mineral tables, matrix and log K, the same messages and stops;
// the failure kept with an entry the run uses is thrown as io::ReadError.
// The names suppressed are those of the run input, or `suppressed`.
void SelectFromRecords(const DatabaseRecords& t, ChemicalSystem& cs, io::RunFiles& io);
void SelectFromRecords(const DatabaseRecords& t, ChemicalSystem& cs, io::RunFiles& io,
                       std::span<const Name> suppressed);

}  // namespace quon
