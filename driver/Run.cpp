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
#include <memory>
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
#include "phases/MineralUpdate.h"
#include "phases/Saturation.h"
#include "phases/SolidSolution.h"
#include "solver/Certificate.h"
#include "solver/ChemicalSystem.h"
#include "solver/Equilibrium.h"
#include "solver/GasAlone.h"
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
const Layout kNotSettled(
    R"~(/,5X,"POINT NOT SETTLED (",A,") AT ",F8.3," DEG.C.;",1X,F9.3," ATM; TOTMIX ",G10.4)~");
const Layout kRestart(
    R"~(5X,"RESTARTED FROM THE LAST SETTLED POINT AT ",F8.3," DEG.C.;",1X,F9.3," ATM; TOTMIX ",G10.4,/,5X,"WITH A PATH STEP OF ",G10.4,/)~");
const Layout kRetry(R"~(5X,"TRIED AGAIN ",A,A,/)~");
const Layout kUnsolved(
    R"~(/,5X,"******** WARNING ********",/,5X,"NO SETTLED EQUILIBRIUM AT ",F8.3," DEG.C.;",1X,F9.3," ATM; TOTMIX ",G10.4,/,5X,"(",A,") WITH THE ASSEMBLAGE:")~");
const Layout kAssemblageRow(R"~(5X,8(1X,A8))~");
const Layout kGasOnly(R"~(6X,"GAS ONLY")~");
const Layout kUnsolvedEnd(
    R"~(5X,"EXECUTION ABORTED. QUONRUN.DAT HOLDS THE LAST SETTLED POINT.",/,/)~");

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

namespace {

// The robust main loop: a point is settled only when the saturation test
// changes nothing and its certificate passes. A point that cannot be
// settled (no convergence, a singular matrix, an assemblage that cycles, a
// failed certificate) is approached again from the last settled point with
// half the path step, down to 1/64 of SINC, and then from the gas alone at
// its conditions, plainly and with shorter steps. The first point of a run,
// which has no settled point before it, is tried again from the gas alone,
// plainly and with shorter steps, from its own start with shorter steps, and
// from the gas alone with a line search. When every remedy fails the run
// ends with the conditions and the assemblage tried. Only a settled point
// writes quonrun.dat.

constexpr int kMaxHalvings = 6;        // the smallest path step is SINC / 2^6
constexpr double kLogStep = 2.7;       // the iteration's largest change of a log mole number
constexpr double kShortLogStep = 1.0;  // the same in a retry with shorter steps

// The retries of a first point: from the gas alone, plainly and with
// shorter steps; from its own start with shorter steps; from the gas alone
// with a line search.
struct Retry {
  bool gas_alone;
  int remedy;  // see UseRemedy
};
constexpr Retry kFirstTries[] = {{true, 0}, {true, 1}, {false, 1}, {true, 2}};
constexpr int kFirstRetries = 4;

// Why a point was not settled.
const char* const kNoConvergence = "NO CONVERGENCE";
const char* const kSingular = "SINGULAR MATRIX";
const char* const kCycling = "ASSEMBLAGE CYCLES";
const char* const kUncertified = "CERTIFICATE FAILED";

// The value of the path variable: pressure, amount of solid or mixing
// fraction, or temperature.
double PathVariable() {
  if (CS.INCP != 0) return CS.PFLUID;
  if (CS.MINSOL != 0 || CS.TEMPC != 0) return CS.TOTMIX;
  return CS.TEMP;
}

void WriteBoth(const Layout& layout, std::initializer_list<io::Value> values) {
  IO.REPORT.Write(layout, values);
  IO.CONSOLE.Write(layout, values);
}

[[noreturn]] void StopUnsolved(const char* why) {
  WriteBoth(kUnsolved, {CS.TEMP, CS.PFLUID, CS.TOTMIX, std::string_view(why)});
  std::vector<int> minerals = Assemblage();
  if (minerals.empty()) WriteBoth(kGasOnly, {});
  for (size_t k = 0; k < minerals.size(); k += 8) {
    std::vector<io::Value> names;
    for (size_t i = k; i < minerals.size() && i < k + 8; ++i)
      names.emplace_back(CS.MINNAM(minerals[i]));
    IO.REPORT.Write(kAssemblageRow, names);
    IO.CONSOLE.Write(kAssemblageRow, names);
  }
  WriteBoth(kUnsolvedEnd, {});
  io::Stop(io::kExitComputation);
}

// The iteration's settings for a try: -1 the plain iteration for a point
// that settled, 0 the plain iteration, 1 shorter steps (a change of a log
// mole number of 1 at most in a pass), 2 a line search; the try is written
// to the report and the console (the start is said from `gas_alone`).
void UseRemedy(int remedy, bool gas_alone) {
  CS.LOGSTEP = remedy == 1 ? kShortLogStep : kLogStep;
  CS.SEARCH = remedy == 2;
  if (remedy < 0) return;
  const char* const how[] = {"", ", WITH SHORTER STEPS", ", WITH A LINE SEARCH"};
  WriteBoth(kRetry, {gas_alone ? "FROM THE GAS ALONE" : "FROM THE SAME START", how[remedy]});
}

// A start from the gas alone: every component in the gas with its total,
// no mineral in the matrix, and the gas solved for it by its element
// potentials (the Newton iteration of the point, whose step is bounded and
// whose species are capped, stalls from some such starts).
void GasOnlyStart() {
  ChemicalSystem& cs = CS;
  cs.MINLST.Fill(1, MAXMIN, 0);
  cs.MINPOS.Fill(1, MAXMIN, 0);
  cs.MINTRY.Fill(1, MAXMIN, 0);
  cs.NMIN = 0;
  cs.ACTSS.Fill(1, MAXMIN, 0);
  // A component whose total is not positive (a negative share of it in the
  // species, as H2 in an oxidised gas) starts as a trace of the gas.
  double total = 0;
  for (int c = 1; c <= cs.NCOMP; ++c)
    if (cs.MTOT(c) > 0) total += cs.MTOT(c);
  for (int c = 1; c <= cs.NCOMP; ++c) cs.MTRY(c) = cs.MTOT(c) > 0 ? cs.MTOT(c) : 1e-6 * total;
  total = 0;
  for (int c = 1; c <= cs.NCOMP; ++c) total += cs.MTRY(c);
  cs.GASTOT = total;
  cs.GREF = total;
  SolveGasAlone();
  UpdateActiveSolidSolutions();
}

// A path step of `step` that is not a normal one: no fractionation, and
// the end of the phase-boundary search is left to the normal steps.
void TakeStep(double step) {
  const int looc = CS.LOOC;
  CS.STEP = step;
  StepPath();
  CS.LOOC = looc;
}

// The log(Q/K) of pure mineral j at the present gas.
double SaturationIndex(int j) {
  const ChemicalSystem& cs = CS;
  double q = 0;
  for (int e = 1; e <= cs.ITOTM(j); ++e) {
    const int c = cs.ICOMPM(j, e);
    q += cs.COEFM(j, e) * std::log10(cs.GAMMA(c) * cs.MTRY(c) * cs.PFLUID / cs.GASTOT);
  }
  return q - cs.LOGK(j);
}

constexpr double kFirstStage = 0.25;        // of the newcomer's supersaturation
constexpr double kLeastStage = 1.0 / 1024;  // below it the continuation gives up
constexpr int kMaxStages = 200;

// Admits the pure mineral j, whose solve from the start with it failed, by
// continuation: from the equilibrium without it, where j has a
// supersaturation si0 and no amount, its mass action is held at (1 - l) si0
// for l rising from 0 to 1, every stage solved from the last. A matrix
// mineral that a stage takes below zero is the one the admission consumes
// first (as the ratio of amount to reaction coefficient of a pivot would
// choose it): it leaves, and the stage is solved again without it. So an
// assemblage that cannot coexist with a gas is never tried whole. A stage
// that does not converge is taken again shorter. Returns what the last
// solve returned (the solve at l = 1, or kSolveFailed).
int AdmitByContinuation(int j) {
  ChemicalSystem& cs = CS;
  const double si0 = SaturationIndex(j);
  if (!(si0 > 0) || !std::isfinite(si0)) return kSolveFailed;
  cs.MINTRY(j) = 0;
  ChemicalSystem prev = cs;  // the last stage solved
  double l = 0;
  double dl = kFirstStage;
  int loops = kSolveFailed;
  for (int stage = 0; stage < kMaxStages && l < 1; ++stage) {
    const double next = std::min(1.0, l + dl);
    cs.SISHIFT(j) = (1 - next) * si0;
    loops = SolveEquilibrium();
    if (loops == kSolveFailed || loops >= cs.NLOOP) {
      cs = prev;
      dl = 0.5 * dl;
      loops = kSolveFailed;
      if (dl < kLeastStage) break;
      continue;
    }
    int leaving = 0;
    double first = 2;
    for (int p = 1; p <= cs.NMIN; ++p) {
      const int k = cs.MINLST(p);
      if (k == j || cs.ACTSS(k) != 0 || !(cs.MINTRY(k) < 0) || prev.MINPOS(k) == 0) continue;
      const double m = prev.MINTRY(k);
      const double ratio = m > 0 ? m / (m - cs.MINTRY(k)) : 0;
      if (ratio < first) {
        first = ratio;
        leaving = k;
      }
    }
    if (leaving != 0 && next < 1) {
      cs = prev;
      RemoveFromMatrix(leaving);
      prev = cs;
      continue;
    }
    l = next;
    prev = cs;
    dl = std::min(2 * dl, kFirstStage);
  }
  cs.SISHIFT(j) = 0;
  return l >= 1 ? loops : kSolveFailed;
}

// The one pure mineral the last change of the matrix admitted, or 0.
int Newcomer(const std::vector<Change>& seen) {
  if (seen.empty()) return 0;
  const Change& last = seen.back();
  int newcomer = 0;
  for (int j : last.second) {
    if (std::find(last.first.begin(), last.first.end(), j) != last.first.end()) continue;
    if (newcomer != 0) return 0;
    newcomer = j;
  }
  return newcomer != 0 && CS.ACTSS(newcomer) == 0 && CS.MINPOS(newcomer) != 0 ? newcomer : 0;
}

// Whether a search step from the present point would take the path
// variable behind `path_start`, the value it had where the path began: a step
// back from the first point (STEP 0: half of SINC back), or one longer than
// the way come so far.
bool SearchWouldPassStart(double path_start) {
  const double step = CS.STEP != 0 ? -0.5 * CS.STEP : -0.5 * CS.SINC;
  return (PathVariable() + step - path_start) * CS.SINC < 0;
}

// Solves and tests the assemblage until the point settles, or a search step
// or a failure ends it. Returns nullptr when the point is settled (STEP is
// SINC, its certificate written) or a search step is due (STEP another value
// than 0 and SINC); otherwise the reason it was not settled. `path_start` is the
// path variable where the path began: no search step goes behind it (there
// the composition or the conditions may have no equilibrium at all, as a
// mixing fraction below 0 takes out more air than the gas holds), so a test
// that would step there admits its minerals one at a time instead, as with
// LOOC 0.
const char* SettlePoint(double path_start) {
  // A single equilibrium (LOOC 3) is settled like any point, its minerals
  // tested without search steps (as with LOOC 0); the run ends there.
  const bool single = CS.LOOC == 3;
  std::vector<Change> seen;
  while (true) {
    // A solve after an admission that fails is taken again by continuation
    // in the newcomer's saturation, from the same start.
    const int newcomer = Newcomer(seen);
    std::unique_ptr<ChemicalSystem> start;
    if (newcomer != 0) start = std::make_unique<ChemicalSystem>(CS);
    int loops = SolveEquilibrium();
    if (newcomer != 0 && (loops == kSolveFailed || loops >= CS.NLOOP)) {
      CS = *start;
      loops = AdmitByContinuation(newcomer);
    }
    if (loops == kSolveFailed) return kSingular;
    if (loops >= CS.NLOOP) return kNoConvergence;
    WriteEquilibriumReport(loops);
    std::vector<int> solved = Assemblage();
    const int looc = CS.LOOC;
    if (single || (looc != 0 && SearchWouldPassStart(path_start))) CS.LOOC = 0;
    SaturationTest();
    CS.LOOC = looc;
    IO.REPORT.Write(kTwoEmpty);
    if (CS.STEP == 0) {
      Change change{std::move(solved), Assemblage()};
      if (std::find(seen.begin(), seen.end(), change) != seen.end()) return kCycling;
      seen.push_back(std::move(change));
      if (!single && WritePickup()) IO.CONSOLE.Write(kPickupWritten);
      continue;
    }
    if (CS.STEP != CS.SINC) {
      // A search step near a phase boundary: the point is not settled and
      // its pickup goes to quonrun.sav.
      if (WritePickup()) IO.CONSOLE.Write(kPickupWritten);
      return nullptr;
    }
    Certificate cert = CertifyPoint();
    WriteCertificate(cert);
    if (!cert.passed) return kUncertified;
    if (CS.IPUNCH != 0) WritePlotRecords();
    io::RESULTS.WriteRow(&cert);
    if (single) io::Stop(io::kExitOk);  // no pickup after a single equilibrium
    if (WritePickup()) IO.CONSOLE.Write(kPickupWritten);
    return nullptr;
  }
}

// The main loop of robust mode (see SettlePoint above).
void MainLoopRobust() {
  ApplyPhaseRuleToMatrix();
  ChemicalSystem settled;  // the state of the last settled point
  bool have_settled = false;
  ChemicalSystem first;  // the start of the first point
  int first_tries = 0;   // retries of the first point so far
  int gas_alone = 0;     // tries of a later point from the gas alone
  int halvings = 0;      // of the path step since the last settled point on SINC's grid
  double target = 0;     // the path variable of that grid's next point, while halvings > 0
  double last_step = 0;  // the path step that led to the present point
  bool step_first = CS.INCREM != 0;
  const double path_start = PathVariable();  // where the path begins
  while (true) {
    if (!step_first) {
      if (!have_settled && first_tries == 0) first = CS;
      const char* why = SettlePoint(path_start);
      if (why != nullptr) {
        WriteBoth(kNotSettled, {std::string_view(why), CS.TEMP, CS.PFLUID, CS.TOTMIX});
        if (!have_settled) {
          if (first_tries >= kFirstRetries) StopUnsolved(why);
          const auto& next = kFirstTries[first_tries++];
          CS = first;
          if (next.gas_alone) GasOnlyStart();
          UseRemedy(next.remedy, next.gas_alone);
          continue;
        }
        if (halvings >= kMaxHalvings) {
          // The smallest step did not settle it either: last tries from the
          // gas alone at these conditions, plainly and with shorter steps.
          if (++gas_alone > 2) StopUnsolved(why);
          GasOnlyStart();
          UseRemedy(gas_alone == 1 ? 0 : 1, true);
          continue;
        }
        // Back to the last settled point, then on with half the step.
        CS = settled;
        const bool normal = halvings == 0 && last_step == CS.SINC;
        if (halvings == 0) target = PathVariable() + last_step;
        ++halvings;
        last_step = last_step * 0.5;
        WriteBoth(kRestart, {CS.TEMP, CS.PFLUID, CS.TOTMIX, last_step});
        TakeStep(last_step);
        // The solids that the normal step would have left behind leave now.
        if (normal) Fractionate();
        continue;
      }
      if (CS.STEP == CS.SINC) {
        UseRemedy(-1, false);
        settled = CS;
        have_settled = true;
        gas_alone = 0;
        if (halvings > 0 &&
            std::fabs(PathVariable() - target) <= 1e-9 * std::max(1.0, std::fabs(target))) {
          halvings = 0;
        }
      }
      IO.CONSOLE.Write(kLogFO2, {std::log10(CS.FUG(CS.NCOMP + 1))});
    }
    step_first = false;
    IO.CONSOLE.Write(kCalculationsDone, {CS.TEMP, CS.PFLUID});
    if (CS.INCREM != 0) CS.STEP = CS.SINC;
    if (halvings > 0 && CS.STEP == CS.SINC) {
      // On the way to the grid's next point in the smaller steps.
      const double rest = target - PathVariable();
      last_step = std::fabs(rest) < std::fabs(last_step) ? rest : last_step;
      TakeStep(last_step);
      continue;
    }
    last_step = CS.STEP;
    StepPath();
  }
}

}  // namespace

// The main loop, entered at the first solve, or with INCREM not 0 at the
// path step before it.
void MainLoop() {
  if (CS.robust) {
    MainLoopRobust();
    return;
  }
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
