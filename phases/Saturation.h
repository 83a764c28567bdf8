// The mineral saturation test that follows every equilibrium solve: it
// decides which minerals are unknowns of the next solve (the matrix) and
// whether the path goes on, solves again or searches a phase boundary.
#pragma once

#include "io/Units.h"
#include "solver/ChemicalSystem.h"

namespace quon {

// Compares every mineral's log Q with its log K at the solved gas
// composition. Keeps the matrix minerals at zero affinity, removes the
// others, admits at most one new phase (the most supersaturated mineral
// with the missing members of its solid solution, or one whole solid
// solution), sets STEP (SINC: nothing changed; 0: solve again; other: a
// search step), re-forms the active solid solutions and writes the matrix
// and excluded-mineral tables to the report.
//
// A mineral without components (SUMNU 0) cannot form from the gas: its
// log(Q/K)/S is taken as 0, so it is never supersaturated. A solid-solution
// member with B = 0 has activity 1 whatever its mole fraction, so it is a
// pure phase for its equilibrium mole fraction (1 when supersaturated, else
// 1e-300) and its log Q is not corrected for its activity.
void SaturationTest(ChemicalSystem& cs, io::RunFiles& io);

// Robust mode, before the first solve of a run: the minerals given as
// present keep their places in the order given while each one's
// composition is independent of the gas and the minerals kept before it
// (a solid solution counts once, as one phase); a dependent one is left
// out, with a line in the report and on the console.
void ApplyPhaseRuleToMatrix(ChemicalSystem& cs, io::RunFiles& io);

}  // namespace quon
