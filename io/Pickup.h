// The pickup: the current state of the run in the run-input layout, so
// that a run can resume from the point reached.
#pragma once

#include <string>

#include "io/Units.h"
#include "solver/ChemicalSystem.h"

namespace quon {

// Writes the pickup into quonrun.dat after a normal path step (STEP equal
// to SINC) and into quonrun.sav otherwise, replacing the file's contents.
// The file is replaced whole or not at all: the pickup is formatted in
// memory, checked to read back as a run input, written to a spare file in
// the same folder and put in the target's place in one step
// (io::PickupFiles). A value that cannot be written readably leaves the
// previous file and writes a warning. Returns true when the file was
// replaced. A run held in memory (io.in_memory) forms and writes none, and
// returns true.
bool WritePickup(const ChemicalSystem& cs, io::RunFiles& io);

}  // namespace quon
