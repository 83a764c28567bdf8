// The equilibrium of the gas alone, every component's total in the gas, by
// its element potentials: a start from which the Newton iteration of a
// point has nothing left to do in the gas.
#pragma once

#include "solver/ChemicalSystem.h"

namespace quon {

// Solves the homogeneous gas at the present temperature, pressure and
// totals MTOT and stores it in MTRY (components) and GASTOT (also GREF).
// The unknowns are the logarithms of the component mole numbers and of the
// gas total; for a fixed gas total the mass balances are the gradient of a
// strictly convex function, minimised by Newton steps with a line search,
// and the gas total is then found by a safeguarded secant on the sum of the
// moles. Returns false, leaving the variables as they were, when there is
// an imposed oxygen fugacity (the buffer is not a mass balance) or no
// solution was found.
bool SolveGasAlone(ChemicalSystem& cs);

}  // namespace quon
