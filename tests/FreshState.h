// Test support: every unit test starts from the start-of-run state, with
// nothing written to the output units.
#pragma once

#include "io/Units.h"
#include "solver/ChemicalSystem.h"

namespace quon::test {

inline void FreshState() {
  Initialise();  // a complete reset of the state record
  io::IO.REPORT.Clear();
  io::IO.CONSOLE.Clear();
  io::IO.PLOT.Clear();
}

}  // namespace quon::test
