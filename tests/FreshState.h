// Test support: every unit test starts from the start-of-run state, with
// nothing written to the output units.
#pragma once

#include "driver/Run.h"
#include "io/Units.h"
#include "solver/ChemicalSystem.h"

namespace quon::test {

// The state of one test's run: a chemical system at its start values and
// detached units, whose records stay in memory. A fixture derives from it,
// so that its tests see `cs` and `io`.
// A test that runs a whole run in-process hands it `run`, which holds the
// state the run ended with.
struct State {
  State() { Initialise(cs); }
  State(const State&) = delete;
  State& operator=(const State&) = delete;

  Run run;
  ChemicalSystem& cs = run.cs();
  io::RunFiles& io = run.files;
};

inline void FreshState(ChemicalSystem& cs, io::RunFiles& io) {
  Initialise(cs);  // a complete reset of the state record
  io.REPORT.Clear();
  io.CONSOLE.Clear();
  io.PLOT.Clear();
}

}  // namespace quon::test
