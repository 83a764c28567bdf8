// The run sequence: start-up, the main loop and every way a run ends.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "io/Results.h"
#include "io/Settings.h"
#include "io/Units.h"
#include "solver/ChemicalSystem.h"
#include "thermo/Database.h"

namespace quon {

// What the command line asks of a run beyond the files of its folder. The
// defaults are a run started with no arguments.
struct RunOptions {
  bool robust = false;  // --robust: phase-rule admission, safeguarded iteration, certificates
  std::vector<Setting> settings;  // --set NAME=VALUE, in command-line order
  std::string results;            // --results FILE; empty for none; relative to the run's folder
};

// One run: the state of its chemical system, its files and console, its
// results table and its options. A run is used by one thread at a time; a
// process may hold any number of runs, on any threads.
struct Run {
  // Default-initialised: the record's own initialisers give every member its
  // start value, without a first pass that clears its whole size.
  Run() : system(std::make_unique_for_overwrite<ChemicalSystem>()) {}
  Run(const Run&) = delete;
  Run& operator=(const Run&) = delete;

  std::unique_ptr<ChemicalSystem> system;   // the state record (large: held on the heap)
  io::RunFiles files;                       // the six files and the console
  io::ResultsTable results;                 // --results FILE, when one is asked for
  RunOptions options;                       // what the command line asks of the run
  const DatabaseRecords* tables = nullptr;  // a database read once; null: read from DB
  int passes = 0;                           // Newton-Raphson passes of every solve so far

  ChemicalSystem& cs() { return *system; }
};

// Runs one job on the files of `folder` ("" for the current folder) and
// returns the exit status: 0 for an end the run asked for, non-zero for an
// error stop (see io::ExitStatus). Console messages go to `console`. The
// settings are checked against the run input and the database before any
// file is created, so a setting that cannot be used leaves every file as
// it was. The run's state lives in a Run of its own, on the heap; the
// calling thread's floating-point mode is set for the run and restored.
int RunProgram(const std::string& folder, FILE* console = stdout, const RunOptions& options = {});

// The same on the given run, which afterwards holds the state the run ended
// with (its last point, its units closed).
int RunProgram(Run& run, const std::string& folder, FILE* console = stdout,
               const RunOptions& options = {});

// The same, with the line that the program writes to standard error (a
// setting that cannot be used, a point the literal mode could not solve)
// given in `error` instead (empty when there is none): nothing goes to
// standard error. The run owns `console` (unless it is stdout) and closes
// it, also when it refuses its settings; without one (nullptr) the
// console's last lines stay in run.files.CONSOLE.
int RunProgram(Run& run, const std::string& folder, FILE* console, const RunOptions& options,
               std::string& error);

// The job of the run input `run_input` (the text of a quonrun.dat) on the
// database `tables` and the solid-reactant table `reactants` (the text of a
// quonox.dat), in memory: no file is read or written. The report and the
// plot file are dropped unformatted, no pickup is formed, the console keeps
// its last lines (run.files.CONSOLE) and the
// results table is kept in memory (run.results.text()). Returns the exit
// status the run would have in a folder; `error` as RunProgram gives it.
// The run input's bsto must be the number of the tables' components.
int RunInMemory(Run& run, const DatabaseRecords& tables, std::string run_input,
                std::string reactants, const RunOptions& options, std::string& error);

// The start of a point from its gas alone, the matrix left as it is: every
// component in the gas with its total (one whose total is not positive as a
// trace of the gas), GASTOT and GREF their sum, and the gas solved for
// these totals by its element potentials where that succeeds.
void StartFromGasAlone(ChemicalSystem& cs);

// The start-up of a run on units already open (run.files): initialise the
// state, read the run input, the solid-reactant table and the database
// (or select from run.tables),
// write the data echo and group the solid solutions, and the results
// table's header when one is open. Stops the run (by io::RunStop) after the
// echo when NLOOP is 0. The settings of run.options must have been resolved.
void StartUp(Run& run);

// The main loop from the first solve (or, with INCREM not 0, from the path
// step before it) to the end of the run, which is always a stop.
void MainLoop(Run& run);

}  // namespace quon
