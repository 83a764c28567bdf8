// The step control of a reaction path: moves the path variable by STEP,
// stops the run at the path's limit, leaves the solids behind when asked
// and ends the phase-boundary search once the step has become small.
#pragma once

#include "io/Units.h"
#include "solver/ChemicalSystem.h"

namespace quon {

// Moves the path by STEP: the pressure when INCP is not 0, else the
// titrated solid when MINSOL is not 0, else the mixing gas when TEMPC is
// not 0, else the temperature. Stops the run (after the path's message to
// the report and the console) when the variable passes SLIM, or when the
// temperature rises above 1227 C. Re-evaluates log K after a temperature
// change; on a normal step (STEP == SINC) applies the fractionation option
// IFRAC; sets LOOC to 0 when a search step has become small.
void StepPath(ChemicalSystem& cs, io::RunFiles& io);

// The fractionation of a normal step: with IFRAC 1 or more the solids
// formed so far leave the system (MTOT less SOLMOL), otherwise the solids
// are carried; either is said in the report (and the former on the
// console).
void Fractionate(ChemicalSystem& cs, io::RunFiles& io);

}  // namespace quon
