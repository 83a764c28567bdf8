// Gas mixing: the system takes up a second gas of fixed composition and
// temperature, STEP units at a time.
#pragma once

#include "io/Units.h"
#include "solver/ChemicalSystem.h"

namespace quon {

// Adds STEP units of the mixing gas (one unit holds COMTOT(c) moles of each
// component; the starting gas counts as one unit) to the component totals,
// moves the temperature towards TEMPC weighted by units, and raises TOTMIX
// by STEP. A negative step takes mixing gas out again.
void MixStep(ChemicalSystem& cs, io::RunFiles& io);

}  // namespace quon
