// The thermodynamic database morvaxin.dat: the run's component names and
// weights, and the derived gas species and minerals its components can form.
#pragma once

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

}  // namespace quon
