// One gas-solid equilibrium by Newton-Raphson on the component mole
// numbers, the total moles of gas and the amounts of the minerals in the
// matrix, the derived gas species eliminated through their mass action.
#pragma once

#include "io/Units.h"
#include "solver/ChemicalSystem.h"

namespace quon {

// Solves the equilibrium at the current temperature, pressure and bulk
// composition, starting from the present values of the variables. Returns
// the passes used: the pass that converged (at least 6), or NLOOP when the
// limit was reached first.
//
// In robust mode (cs.robust) the iteration is safeguarded (a common step
// factor on the logarithms of the components and GASTOT, a Jacobian
// consistent with the cap on the derived species, no damping) and a
// singular matrix or a step that is not a number returns kSolveFailed
// instead of stopping the run.
int SolveEquilibrium(ChemicalSystem& cs, io::RunFiles& io);

// What SolveEquilibrium returns in robust mode for a calculation that met a
// singular matrix or a step that is not a number.
constexpr int kSolveFailed = -1;

// The steps of one pass, in the order SolveEquilibrium runs them; they are
// exposed for the tests and the benchmarks.

// Mole numbers and log fugacities (LOGFUG) of the derived species from the
// components (mass action), capped at LOGCAP and floored at 1e-300; the
// oxygen species and its fugacity from the imposed fugacity when there is
// one.
void EvaluateSpecies(ChemicalSystem& cs);

// FUG of the derived species from LOGFUG. No pass of the iteration reads
// them, so the solve forms them only for its intermediate report and at its
// end: one power of ten a species less in every pass.
void FormSpeciesFugacities(ChemicalSystem& cs);

// The residuals F and exact Jacobian A of the components' mass balances
// and of the gas total.
void AssembleSystem(ChemicalSystem& cs);

// Scales down the residual of every equation that did not shrink since the
// previous pass, by a factor that falls geometrically while it does not;
// effective only for 0 < RM < 1.
void DampResiduals(ChemicalSystem& cs);

// Applies the Newton step DELTA to the component mole numbers (refusing a
// step above PFLUID times GREF, halving one that would not stay positive)
// and to GASTOT (kept within 0.1 and 10 times GREF).
void UpdateComponentsAndGas(ChemicalSystem& cs, io::RunFiles& io);

}  // namespace quon
