// The page of the report that describes one computed equilibrium.
#pragma once

#include "io/Units.h"
#include "solver/ChemicalSystem.h"

namespace quon {

// Appends the equilibrium page to the report (the mineral table also to the
// console), with `loops` printed as the passes used. Forms WTGAS, SOLGRM,
// SOLVOL and, on the mixing and titration paths, GASROK; sets GASGRM to
// the weight of the gas at the first page that has minerals when it is 0,
// and the density of a printed mineral to 2.5 when none is given.
void WriteEquilibriumReport(ChemicalSystem& cs, io::RunFiles& io, int loops);

}  // namespace quon
