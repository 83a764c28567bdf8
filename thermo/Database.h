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

}  // namespace quon
