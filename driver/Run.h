// The run sequence: start-up, the main loop and every way a run ends.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "io/Settings.h"

namespace quon {

// What the command line asks of a run beyond the files of its folder. The
// defaults are a run started with no arguments.
struct RunOptions {
  bool robust = false;  // --robust: phase-rule admission, safeguarded iteration, certificates
  std::vector<Setting> settings;  // --set NAME=VALUE, in command-line order
  std::string results;            // --results FILE; empty for none; relative to the run's folder
};

// Runs one job on the files of `folder` ("" for the current folder) and
// returns the exit status: 0 for an end the run asked for, non-zero for an
// error stop (see io::ExitStatus). Console messages go to `console`. The
// settings are checked against the run input and the database before any
// file is created, so a setting that cannot be used leaves every file as
// it was.
int RunProgram(const std::string& folder, FILE* console = stdout, const RunOptions& options = {});

// The start-up of a run on units already open (io::IO): initialise the
// state, read the run input, the solid-reactant table and the database,
// write the data echo and group the solid solutions, and the results
// table's header when one is open. Stops the run (by io::RunStop) after the
// echo when NLOOP is 0. The settings must have been resolved.
void StartUp(const RunOptions& options = {});

// The main loop from the first solve (or, with INCREM not 0, from the path
// step before it) to the end of the run, which is always a stop.
void MainLoop();

}  // namespace quon
