// The thermodynamic database morvaxin.dat: the run's component names and
// weights, and the derived gas species and minerals its components can form.
#pragma once

namespace quon {

// Reads io::IO.DB once, from its first record to the end of its mineral
// block, and fills the species and mineral tables of CS with the entries
// the run's components can form and the run does not suppress, with their
// log K at TK. Places the minerals listed in the run input into the matrix
// (MINLST, MINPOS, MINTRY; NMIN = NLIST). Suppressed entries are reported on
// the console and in the report; a fatal condition writes its message and
// stops the run.
void ReadDatabase();

}  // namespace quon
