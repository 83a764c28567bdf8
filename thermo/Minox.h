// The MINOX table quonox.dat: molecular weight and formula of the solid
// reactants that a titration adds to the system.
#pragma once

#include "io/Units.h"
#include "solver/ChemicalSystem.h"

namespace quon {

// Looks every reactant NOMOX(1..NOX) up in io.MINOX, in one pass from
// the first record, and sets MWOX, ITOX and the formula pairs COEFOX and
// ICOMPOX (run component numbers). Reading ends at the record that
// completes the set; reaching the end of the table reports every reactant
// still without a molecular weight and stops the run.
void ReadMinox(ChemicalSystem& cs, io::RunFiles& io);

}  // namespace quon
