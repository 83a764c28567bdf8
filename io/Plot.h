// The plot file: per normal path point (and for a single equilibrium), the
// numbers a user plots against temperature, pressure, oxygen fugacity and
// the amount of gas or rock added. IPUNCH chooses the content: 1 log
// fugacities, 2 log mole numbers of the species (with log amounts of the
// minerals), 3 a heading and then number blocks, 4 number blocks only.
#pragma once

#include "io/Units.h"
#include "solver/ChemicalSystem.h"

namespace quon {

// The two title records, written at start-up when IPUNCH is 1 or 2.
void WriteTitles(ChemicalSystem& cs, io::RunFiles& io);

// The records of one point for the present IPUNCH. With IPUNCH 3 the
// heading is written first and IPUNCH becomes 4, so that a run resumed from
// the pickup does not write it again. The log of a value that is not
// positive is written as -300; the log of the gas-to-rock ratio is written
// as 0 when no ratio has been formed (TOTMIX 0, or GASROK not positive); the
// weight percent of a mineral is 0 when the solids weigh nothing.
void WritePlotRecords(ChemicalSystem& cs, io::RunFiles& io);

}  // namespace quon
