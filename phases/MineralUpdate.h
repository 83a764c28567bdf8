// The minerals' amounts inside the equilibrium iteration: the limits on the
// size of the matrix, the update of the amounts after each Newton step with
// the removal of minerals whose amounts became unacceptable, and the floor
// on the moles of the component species.
#pragma once

#include "io/Units.h"
#include "solver/ChemicalSystem.h"

namespace quon {

// Sets N = NCOMP + NMIN + 1 and stops the run when the system would exceed
// 85 equations or the matrix would hold more than 42 minerals.
void CheckMatrixSize(ChemicalSystem& cs, io::RunFiles& io);

// Adds the corrections DELTA(NCOMP+2..) of Newton step s (1 for the first)
// to the amounts of the minerals in the matrix, re-forms SSTOT and removes
// at once the minerals that may not stay; the list closes up and the
// per-equation tolerances and residuals of the minerals move with it.
void UpdateMineralAmounts(ChemicalSystem& cs, io::RunFiles& io, int s);

// The robust mode's update after Newton step s with the corrections
// t DELTA(NCOMP+2..) (t the common step factor of the iteration): a pure
// phase takes its correction linearly and stays whatever its amount; a
// solid-solution member moves as m exp(t dm / m), so that it stays
// positive; a solution whose total the linear step would take to nothing
// leaves the matrix whole from the fourth step on. SOLMIN plays no part.
void UpdateMineralAmountsRobust(ChemicalSystem& cs, io::RunFiles& io, int s, double t);

// Robust mode, after the first solve of a calculation: when the Newton step
// would take more than the whole gas (GASTOT + DELTA below 0), the phases
// cannot stay together with a gas; the pure mineral whose amount the same
// step takes to zero first leaves the matrix (with its message), and the
// calculation goes on without it. Returns whether a mineral left.
bool RemoveMineralTheGasWouldLose(ChemicalSystem& cs, io::RunFiles& io);

// Takes mineral j out of the matrix (with its message), as the update does.
void RemoveFromMatrix(ChemicalSystem& cs, io::RunFiles& io, int j);

// Holds the moles of component species i at 1e-300 at least, warning on
// the console when the update took them there or below.
void FloorComponentMoles(ChemicalSystem& cs, io::RunFiles& io, int i);

}  // namespace quon
