// The run sequence. Start-up opens the six files, reads the run input, the
// solid-reactant table and the database and writes the data echo; the main
// loop then solves, reports, tests the assemblage, writes the plot and
// pickup files and steps along the path, driven by STEP: SINC (nothing
// changed: a normal step), 0 (the assemblage changed: solve again at the
// same conditions) or a search step near a phase boundary.
#include "driver/Run.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#endif

#include "io/Echo.h"
#include "io/Pickup.h"
#include "io/Plot.h"
#include "io/Report.h"
#include "io/Results.h"
#include "io/RunInput.h"
#include "io/Units.h"
#include "path/StepPath.h"
#include "phases/Saturation.h"
#include "phases/SolidSolution.h"
#include "solver/ChemicalSystem.h"
#include "solver/Equilibrium.h"
#include "thermo/Database.h"
#include "thermo/Minox.h"

namespace quon {

namespace {

using io::IO;
using io::Layout;

const Layout kNonConvergence(
    R"~(/,/,5X,"NUMBER OF ITERATIONS REACHED THE GIVEN LIMIT (",I4,")",/,5X,"NON-CONVERGENCE ASSUMED. EXECUTION ABORTED.",/,/)~");
const Layout kTwoEmpty("/");
const Layout kPickupWritten(R"~(/,5X,"PICKUP FILE WRITTEN ON DISK")~");
const Layout kLogFO2(R"~(/,5X,"THE LOG(FO2) IS: ",F7.2)~");
const Layout kCalculationsDone(R"~(/,1X,"CALCULATIONS DONE FOR ",F8.3," DEG.C.;",1X,F8.3," ATM")~");
const Layout kCycles(
    R"~(/,5X,"MINERAL ASSEMBLAGE CYCLES AT THE SAME CONDITIONS.",/,5X,"EXECUTION ABORTED.",/,/)~");
const Layout kProgramMessage("A");

// Subnormal results and operands are treated as zero for the whole run;
// the previous mode is restored when the run ends.
class FlushToZero {
 public:
  FlushToZero() {
#if defined(__SSE__) || defined(__x86_64__)
    saved_ = _mm_getcsr();
    _mm_setcsr(saved_ | 0x8040);  // FTZ and DAZ
#endif
  }
  ~FlushToZero() {
#if defined(__SSE__) || defined(__x86_64__)
    _mm_setcsr(saved_);
#endif
  }
  FlushToZero(const FlushToZero&) = delete;
  FlushToZero& operator=(const FlushToZero&) = delete;

 private:
  unsigned saved_ = 0;
};

FILE* CreateOutput(const std::string& path, const char* name, int unit) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) {
    throw io::WriteError(std::string("cannot create ") + name + " (unit " + std::to_string(unit) +
                         "): " + std::strerror(errno));
  }
  return f;
}

// Opens the six files in their order; the input files must exist.
void OpenFiles(const std::string& folder) {
  IO.folder = folder;
  IO.DB.Open(folder + "morvaxin.dat", 1);
  IO.PLOT.Attach(CreateOutput(folder + "quonplot.dat", "quonplot.dat", 2), "quonplot.dat", 2);
  IO.MINOX.Open(folder + "quonox.dat", 3);
  IO.RUNIN.Open(folder + "quonrun.dat", 4);
  IO.REPORT.Attach(CreateOutput(folder + "quonout.dat", "quonout.dat", 5), "quonout.dat", 5);
  // quonrun.sav is replaced: the previous run's file goes now, and each
  // pickup of this run replaces it whole (so it is never left part-written).
  std::string sav = folder + "quonrun.sav";
  if (::unlink(sav.c_str()) != 0 && errno != ENOENT) {
    throw io::WriteError("cannot replace quonrun.sav (unit 6): " +
                         std::string(std::strerror(errno)));
  }
}

// The results table must not replace a file of the run (its run input, say).
// `given` is the path as the command line gave it.
void CheckResultsPath(const std::string& results, const std::string& folder,
                      const std::string& given) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path table = fs::weakly_canonical(results, ec);
  for (const char* name : {"morvaxin.dat", "quonplot.dat", "quonox.dat", "quonrun.dat",
                           "quonout.dat", "quonrun.sav"}) {
    std::error_code ec2;
    if (!ec && table == fs::weakly_canonical(folder + name, ec2) && !ec2) {
      throw io::ReadError("--results " + given + ": that is the run's " + name);
    }
  }
}

// The minerals of the matrix, sorted by number.
std::vector<int> Assemblage() {
  std::vector<int> m;
  for (int p = 1; p <= CS.NMIN; ++p) m.push_back(CS.MINLST(p));
  std::sort(m.begin(), m.end());
  return m;
}

// One change of the matrix by the saturation test: as solved, as left.
using Change = std::pair<std::vector<int>, std::vector<int>>;

}  // namespace

// The main loop, entered at the first solve, or with INCREM not 0 at the
// path step before it.
void MainLoop() {
  std::vector<Change> seen;  // changes of the matrix since the last path step
  bool step_first = CS.INCREM != 0;
  while (true) {
    if (!step_first) {
      int loops = SolveEquilibrium();
      WriteEquilibriumReport(loops);
      if (CS.LOOC != 3) {
        std::vector<int> solved = Assemblage();
        SaturationTest();
        IO.REPORT.Write(kTwoEmpty);
        if (loops >= CS.NLOOP) {
          IO.REPORT.Write(kNonConvergence, {CS.NLOOP});
          IO.CONSOLE.Write(kNonConvergence, {CS.NLOOP});
          io::Stop(io::kExitComputation);
        }
        if (CS.STEP == CS.SINC) {
          if (CS.IPUNCH != 0) WritePlotRecords();
          io::RESULTS.WriteRow(nullptr);  // robust mode: the point's certificate
        }
        if (WritePickup()) IO.CONSOLE.Write(kPickupWritten);
        if (CS.STEP == 0) {
          // At fixed conditions the test may admit and remove the same
          // minerals forever; the second time a change repeats, the run ends.
          Change change{std::move(solved), Assemblage()};
          if (std::find(seen.begin(), seen.end(), change) != seen.end()) {
            IO.REPORT.Write(kCycles);
            IO.CONSOLE.Write(kCycles);
            io::Stop(io::kExitComputation);
          }
          seen.push_back(std::move(change));
          continue;
        }
      } else {
        if (CS.IPUNCH != 0) WritePlotRecords();
        io::RESULTS.WriteRow(nullptr);  // robust mode: the point's certificate
        // A single equilibrium: no saturation test and no pickup.
        io::Stop(loops >= CS.NLOOP ? io::kExitComputation : io::kExitOk);
      }
      IO.CONSOLE.Write(kLogFO2, {std::log10(CS.FUG(CS.NCOMP + 1))});
    }
    step_first = false;
    IO.CONSOLE.Write(kCalculationsDone, {CS.TEMP, CS.PFLUID});
    if (CS.INCREM != 0) CS.STEP = CS.SINC;
    seen.clear();
    StepPath();
  }
}

namespace {

// Writes one line of the program's own to the console.
void ProgramMessage(const std::string& text) {
  IO.CONSOLE.Write(kProgramMessage, {std::string_view("quon: " + text)});
}

}  // namespace

void StartUp(const RunOptions& options) {
  Initialise();
  CS.robust = options.robust;
  ReadRunInput(options.settings);
  if (CS.MINSOL != 0) ReadMinox();
  WritePageStart();
  ReadDatabase();
  std::vector<std::string> set_texts;
  for (const Setting& s : options.settings) set_texts.push_back(s.text);
  WriteDataEcho(set_texts);
  GroupSolidSolutions();
  io::RESULTS.WriteHeader();
  if (CS.NLOOP == 0) WriteEchoEnd();
}

int RunProgram(const std::string& folder, FILE* console, const RunOptions& options) {
  const std::string dir = folder.empty() || folder.back() == '/' ? folder : folder + "/";
  // The settings are checked before any file is created or replaced; a
  // setting that cannot be used is an error of the command line.
  RunOptions checked = options;
  if (!checked.results.empty() && checked.results.front() != '/') {
    checked.results = dir + checked.results;
  }
  try {
    ResolveSettings(checked.settings, dir);
    if (!checked.results.empty()) CheckResultsPath(checked.results, dir, options.results);
  } catch (const io::ReadError& e) {
    std::fprintf(stderr, "quon: %s\n", e.what());
    return io::kExitInputError;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "quon: internal error: %s\n", e.what());
    return io::kExitInternal;
  }
  FlushToZero ftz;
  IO.CONSOLE.Attach(console, "console", 6);
  int status = io::kExitOk;
  try {
    OpenFiles(dir);
    if (!checked.results.empty()) io::RESULTS.Open(checked.results, checked.robust);
    StartUp(checked);
    MainLoop();
  } catch (const io::RunStop& stop) {
    status = stop.status;
  } catch (const io::ReadError& e) {
    ProgramMessage(e.what());
    status = io::kExitInputError;
  } catch (const io::WriteError& e) {
    ProgramMessage(e.what());
    status = io::kExitWriteError;
  } catch (const std::exception& e) {
    ProgramMessage(std::string("internal error: ") + e.what());
    status = io::kExitInternal;
  }
  // The files are closed in any case; a failure to complete an output file
  // is a failed run.
  try {
    io::RESULTS.Close();
  } catch (const io::WriteError& e) {
    try {
      ProgramMessage(e.what());
    } catch (const io::WriteError&) {
    }
    status = io::kExitWriteError;
  }
  for (io::OutUnit* unit : {&IO.REPORT, &IO.PLOT, &IO.CONSOLE}) {
    try {
      unit->Close();
    } catch (const io::WriteError& e) {
      if (unit != &IO.CONSOLE) {
        try {
          ProgramMessage(e.what());
          IO.CONSOLE.Flush();
        } catch (const io::WriteError&) {
        }
      }
      status = io::kExitWriteError;
    }
  }
  for (io::InUnit* unit : {&IO.DB, &IO.MINOX, &IO.RUNIN}) unit->Close();
  return status;
}

}  // namespace quon
