// One gas-solid equilibrium by Newton-Raphson on the component mole
// numbers, the total moles of gas and the amounts of the minerals in the
// matrix, the derived gas species eliminated through their mass action.
#pragma once

namespace quon {

// Solves the equilibrium at the current temperature, pressure and bulk
// composition, starting from the present values of the variables. Returns
// the passes used: the pass that converged (at least 6), or NLOOP when the
// limit was reached first.
int SolveEquilibrium();

// The steps of one pass, in the order SolveEquilibrium runs them; they are
// exposed for the tests and the benchmarks.

// Mole numbers and log fugacities (LOGFUG) of the derived species from the
// components (mass action), capped at LOGCAP and floored at 1e-300; the
// oxygen species and its fugacity from the imposed fugacity when there is
// one.
void EvaluateSpecies();

// FUG of the derived species from LOGFUG. No pass of the iteration reads
// them, so the solve forms them only for its intermediate report and at its
// end: one power of ten a species less in every pass.
void FormSpeciesFugacities();

// The residuals F and exact Jacobian A of the components' mass balances
// and of the gas total.
void AssembleSystem();

// Scales down the residual of every equation that did not shrink since the
// previous pass, by a factor that falls geometrically while it does not;
// effective only for 0 < RM < 1.
void DampResiduals();

// Applies the Newton step DELTA to the component mole numbers (refusing a
// step above PFLUID times GREF, halving one that would not stay positive)
// and to GASTOT (kept within 0.1 and 10 times GREF).
void UpdateComponentsAndGas();

}  // namespace quon
