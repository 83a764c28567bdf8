// Solid titration: a rock of fixed make-up is added to the system in
// increments of STEP grams (MINSOL 1 or 2) or moles (MINSOL 3 or more).
#pragma once

#include "io/Units.h"
#include "solver/ChemicalSystem.h"

namespace quon {

// Raises TOTMIX by STEP and adds to the component totals the moles of each
// solid reactant in STEP units of rock (WTPC percent of it, converted to
// moles through MWOX when the amounts are grams). With MINSOL 2 or 4 a
// reactant that is a mineral of the matrix is already equilibrated with the
// gas and is not added. A reactant whose molecular weight is 0 draws a
// warning; when the amounts are grams it adds nothing (its moles are
// unknown).
void TitrateStep(ChemicalSystem& cs, io::RunFiles& io);

}  // namespace quon
