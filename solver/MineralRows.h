// The parts of the Newton-Raphson system that minerals and an imposed
// oxygen fugacity add to the gas equations.
#pragma once

#include "io/Units.h"
#include "solver/ChemicalSystem.h"

namespace quon {

// Rows and columns of the minerals in the matrix: their share of the mass
// balances, their mass-action equations (with the mixing term of
// solid-solution members) and the derivatives of both. Sets
// N = NCOMP + NMIN + 1 and rebuilds SOLMOL.
void AddMineralRows(ChemicalSystem& cs, io::RunFiles& io);

// Replaces the mass balance of component 1 by the relation that the
// imposed fugacity of the oxygen species (species NCOMP+1, formed from
// components 1 and 2) fixes between the fugacities of components 1 and 2.
void ApplyOxygenBuffer(ChemicalSystem& cs, io::RunFiles& io);

// Under an imposed oxygen fugacity the total of component 1 is an output:
// MTOT(1) = MTRY(1) + the component-1 share of the derived species (their
// second formula entry) + SOLMOL(1).
void RecomputeBufferedTotal(ChemicalSystem& cs);

}  // namespace quon
