// The run sequence. Start-up opens the six files, reads the run input, the
// solid-reactant table and the database and writes the data echo; the main
// loop then solves, reports, tests the assemblage, writes the plot and
// pickup files and steps along the path, driven by STEP: SINC (nothing
// changed: a normal step), 0 (the assemblage changed: solve again at the
// same conditions) or a search step near a phase boundary.
#include "driver/Run.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "io/Echo.h"
#include "io/Pickup.h"
#include "io/Plot.h"
#include "io/Report.h"
#include "io/Results.h"
#include "io/RunInput.h"
#include "io/Units.h"
#include "path/StepPath.h"
#include "phases/MineralUpdate.h"
#include "phases/PhaseRule.h"
#include "phases/Saturation.h"
#include "phases/SolidSolution.h"
#include "solver/Certificate.h"
#include "solver/ChemicalSystem.h"
#include "solver/Equilibrium.h"
#include "solver/FloatMode.h"
#include "solver/GasAlone.h"
#include "thermo/Database.h"
#include "thermo/Minox.h"

namespace quon {

namespace {

using io::Layout;
using io::StaticLayout;

const StaticLayout kNonConvergence(
    R"~(/,/,5X,"NUMBER OF ITERATIONS REACHED THE GIVEN LIMIT (",I4,")",/,5X,"NON-CONVERGENCE ASSUMED. EXECUTION ABORTED.",/,/)~");
const StaticLayout kTwoEmpty("/");
const StaticLayout kPickupWritten(R"~(/,5X,"PICKUP FILE WRITTEN ON DISK")~");
const StaticLayout kLogFO2(R"~(/,5X,"THE LOG(FO2) IS: ",F7.2)~");
const StaticLayout kCalculationsDone(
    R"~(/,1X,"CALCULATIONS DONE FOR ",F8.3," DEG.C.;",1X,F8.3," ATM")~");
const StaticLayout kCycles(
    R"~(/,5X,"MINERAL ASSEMBLAGE CYCLES AT THE SAME CONDITIONS.",/,5X,"EXECUTION ABORTED.",/,/)~");
const StaticLayout kProgramMessage("A");
const StaticLayout kNotSettled(
    R"~(/,5X,"POINT NOT SETTLED (",A,") AT ",F8.3," DEG.C.;",1X,F9.3," ATM; TOTMIX ",G10.4)~");
const StaticLayout kRestart(
    R"~(5X,"RESTARTED FROM THE LAST SETTLED POINT AT ",F8.3," DEG.C.;",1X,F9.3," ATM; TOTMIX ",G10.4,/,5X,"WITH A PATH STEP OF ",G10.4,/)~");
const StaticLayout kRetry(R"~(5X,"TRIED AGAIN ",A,A,/)~");
const StaticLayout kUnsolved(
    R"~(/,5X,"******** WARNING ********",/,5X,"NO SETTLED EQUILIBRIUM AT ",F8.3," DEG.C.;",1X,F9.3," ATM; TOTMIX ",G10.4,/,5X,"(",A,") WITH THE ASSEMBLAGE:")~");
const StaticLayout kAssemblageRow(R"~(5X,8(1X,A8))~");
const StaticLayout kGasOnly(R"~(6X,"GAS ONLY")~");
const StaticLayout kUnsolvedEnd(
    R"~(5X,"EXECUTION ABORTED. QUONRUN.DAT HOLDS THE LAST SETTLED POINT.",/,/)~");
const StaticLayout kNoRoomLine(
    R"~(/,5X,"THE PURE MINERALS OF THE MATRIX HOLD THE GAS AT ",D10.4," ATM OR MORE (PFLUID ",G10.4,")")~");
// Standard error, when a run in the literal mode ends with status 2.
const StaticLayout kNoEquilibrium(
    R"~("quon: no equilibrium found at ",A," DEG.C., ",A," ATM (",A,"); quon --robust solves such points")~");
const StaticLayout kCondition("F12.3");

// Creates an output file, replacing the previous run's. A regular file of
// that name that the run may write, with no other name, is removed first:
// ext4 writes a file that was cut to nothing and written again out to the
// disk when it is closed, and a new file it need not (the report of a run
// that the next run in the folder replaces may never reach the disk at
// all). A link, or a file the run may not write, is opened as it is.
FILE* CreateOutput(const std::string& path, const char* name, int unit) {
  struct stat st;
  if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1 &&
      ::access(path.c_str(), W_OK) == 0) {
    ::unlink(path.c_str());
  }
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) {
    throw io::WriteError(std::string("cannot create ") + name + " (unit " + std::to_string(unit) +
                         "): " + std::strerror(errno));
  }
  return f;
}

// Opens the six files in their order; the input files must exist.
void OpenFiles(io::RunFiles& io, const std::string& folder) {
  io.folder = folder;
  io.DB.Open(folder + "morvaxin.dat", 1);
  io.PLOT.Attach(CreateOutput(folder + "quonplot.dat", "quonplot.dat", 2), "quonplot.dat", 2);
  io.MINOX.Open(folder + "quonox.dat", 3);
  io.RUNIN.Open(folder + "quonrun.dat", 4);
  io.REPORT.Attach(CreateOutput(folder + "quonout.dat", "quonout.dat", 5), "quonout.dat", 5);
  // quonrun.sav is replaced: the previous run's file goes now (to be
  // written over by this run's first intermediate pickup), and each pickup
  // of this run replaces it whole (so it is never left part-written).
  std::string error;
  if (!io.PICKUP.Retire(folder + "quonrun.sav", error)) {
    throw io::WriteError("cannot replace quonrun.sav (unit 6): " + error);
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

std::string NoConvergence(const ChemicalSystem& cs) {
  return "no convergence within NLOOP = " + std::to_string(cs.NLOOP) + " passes";
}

// The line that names a point the literal mode could not solve, and the
// mode that can: the conditions as the console's step lines give them.
std::string NoEquilibriumLine(const ChemicalSystem& cs, const std::string& reason) {
  auto condition = [](double x) {
    std::string f;
    io::Format(kCondition, {x}, f, io::FFit::FewerDecimals);
    const size_t b = f.find_first_not_of(' ');
    const size_t e = f.find_last_not_of(" \r\n");
    return b == std::string::npos || e < b ? f : f.substr(b, e - b + 1);
  };
  const std::string temp = condition(cs.TEMP);
  const std::string pressure = condition(cs.PFLUID);
  std::string line;
  io::Format(kNoEquilibrium,
             {std::string_view(temp), std::string_view(pressure), std::string_view(reason)}, line);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  return line + "\n";
}

// The minerals of the matrix, sorted by number.
std::vector<int> Assemblage(const ChemicalSystem& cs) {
  std::vector<int> m;
  for (int p = 1; p <= cs.NMIN; ++p) m.push_back(cs.MINLST(p));
  std::sort(m.begin(), m.end());
  return m;
}

// One change of the matrix by the saturation test: as solved, as left.
using Change = std::pair<std::vector<int>, std::vector<int>>;

// Adds the passes of a solve that returned `loops` to `passes` (a solve
// that failed in robust mode counts the passes up to NLOOP it may have
// taken as none: its count is not known).
void Count(int& passes, int loops, const ChemicalSystem& cs) {
  if (loops > 0) passes += std::min(loops, cs.NLOOP);
}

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
const char* const kNoRoom = "NO ROOM FOR A GAS";
// How far, in log10 atm, the least pressure of the gas must lie above PFLUID
// before a point is not tried: far above the error of its minimisation.
constexpr double kNoRoomMargin = 1e-6;

// The value of the path variable: pressure, amount of solid or mixing
// fraction, or temperature.
double PathVariable(const ChemicalSystem& cs) {
  if (cs.INCP != 0) return cs.PFLUID;
  if (cs.MINSOL != 0 || cs.TEMPC != 0) return cs.TOTMIX;
  return cs.TEMP;
}

void WriteBoth(io::RunFiles& io, const Layout& layout, std::initializer_list<io::Value> values) {
  io.REPORT.Write(layout, values);
  io.CONSOLE.Write(layout, values);
}

[[noreturn]] void StopUnsolved(ChemicalSystem& cs, io::RunFiles& io, const char* why) {
  WriteBoth(io, kUnsolved, {cs.TEMP, cs.PFLUID, cs.TOTMIX, std::string_view(why)});
  std::vector<int> minerals = Assemblage(cs);
  if (minerals.empty()) WriteBoth(io, kGasOnly, {});
  for (size_t k = 0; k < minerals.size(); k += 8) {
    std::vector<io::Value> names;
    for (size_t i = k; i < minerals.size() && i < k + 8; ++i)
      names.emplace_back(cs.MINNAM(minerals[i]));
    io.REPORT.Write(kAssemblageRow, names);
    io.CONSOLE.Write(kAssemblageRow, names);
  }
  WriteBoth(io, kUnsolvedEnd, {});
  io::Stop(io::kExitComputation);
}

// The iteration's settings for a try: -1 the plain iteration for a point
// that settled, 0 the plain iteration, 1 shorter steps (a change of a log
// mole number of 1 at most in a pass), 2 a line search; the try is written
// to the report and the console (the start is said from `gas_alone`).
void UseRemedy(ChemicalSystem& cs, io::RunFiles& io, int remedy, bool gas_alone) {
  cs.LOGSTEP = remedy == 1 ? kShortLogStep : kLogStep;
  cs.SEARCH = remedy == 2;
  if (remedy < 0) return;
  const char* const how[] = {"", ", WITH SHORTER STEPS", ", WITH A LINE SEARCH"};
  WriteBoth(io, kRetry, {gas_alone ? "FROM THE GAS ALONE" : "FROM THE SAME START", how[remedy]});
}

// A start from the gas alone: every component in the gas with its total,
// no mineral in the matrix, and the gas solved for it by its element
// potentials (the Newton iteration of the point, whose step is bounded and
// whose species are capped, stalls from some such starts).
void GasOnlyStart(ChemicalSystem& cs) {
  cs.MINLST.Fill(1, MAXMIN, 0);
  cs.MINPOS.Fill(1, MAXMIN, 0);
  cs.MINTRY.Fill(1, MAXMIN, 0);
  cs.NMIN = 0;
  cs.ACTSS.Fill(1, MAXMIN, 0);
  StartFromGasAlone(cs);
  UpdateActiveSolidSolutions(cs);
}

// A path step of `step` that is not a normal one: no fractionation, and
// the end of the phase-boundary search is left to the normal steps.
void TakeStep(ChemicalSystem& cs, io::RunFiles& io, double step) {
  const int looc = cs.LOOC;
  cs.STEP = step;
  StepPath(cs, io);
  cs.LOOC = looc;
}

// The log(Q/K) of pure mineral j at the present gas.
double SaturationIndex(const ChemicalSystem& cs, int j) {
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
// solve returned (the solve at l = 1, or kSolveFailed). `prev` holds the
// last stage solved (a held state of the run, made again here).
int AdmitByContinuation(ChemicalSystem& cs, io::RunFiles& io, int j, int& passes, HeldState& prev,
                        std::optional<SpeciesTerms>& terms) {
  const double si0 = SaturationIndex(cs, j);
  if (!(si0 > 0) || !std::isfinite(si0)) return kSolveFailed;
  cs.MINTRY(j) = 0;
  prev.Hold(cs);  // the last stage solved
  double l = 0;
  double dl = kFirstStage;
  int loops = kSolveFailed;
  for (int stage = 0; stage < kMaxStages && l < 1; ++stage) {
    const double next = std::min(1.0, l + dl);
    cs.SISHIFT(j) = (1 - next) * si0;
    loops = SolveEquilibrium(cs, io, terms);
    Count(passes, loops, cs);
    if (loops == kSolveFailed || loops >= cs.NLOOP) {
      prev.Restore(cs);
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
      prev.Restore(cs);
      RemoveFromMatrix(cs, io, leaving);
      prev.Hold(cs);
      continue;
    }
    l = next;
    prev.Hold(cs);
    dl = std::min(2 * dl, kFirstStage);
  }
  cs.SISHIFT(j) = 0;
  return l >= 1 ? loops : kSolveFailed;
}

// The one pure mineral the last change of the matrix admitted, or 0.
int Newcomer(const ChemicalSystem& cs, const std::vector<Change>& seen) {
  if (seen.empty()) return 0;
  const Change& last = seen.back();
  int newcomer = 0;
  for (int j : last.second) {
    if (std::find(last.first.begin(), last.first.end(), j) != last.first.end()) continue;
    if (newcomer != 0) return 0;
    newcomer = j;
  }
  return newcomer != 0 && cs.ACTSS(newcomer) == 0 && cs.MINPOS(newcomer) != 0 ? newcomer : 0;
}

// The states of a run that the robust main loop goes back to, each held
// when it is first needed and then held again in the same buffer (a single
// equilibrium that settles at its first try holds no settled state), and
// what it keeps from point to point of the least pressure of the gas.
struct HeldStates {
  HeldState settled;                  // the state of the last settled point
  HeldState first;                    // the start of the first point
  HeldState start;                    // the start of a solve after an admission
  HeldState stage;                    // the last stage of an admission by continuation
  GasRoomMemo gas_room;               // what the relations of the last point's matrix gave
  std::optional<SpeciesTerms> terms;  // the species' formulas as the solves take them
};

// Whether a search step from the present point would take the path
// variable behind `path_start`, the value it had where the path began: a step
// back from the first point (STEP 0: half of SINC back), or one longer than
// the way come so far.
bool SearchWouldPassStart(const ChemicalSystem& cs, double path_start) {
  const double step = cs.STEP != 0 ? -0.5 * cs.STEP : -0.5 * cs.SINC;
  return (PathVariable(cs) + step - path_start) * cs.SINC < 0;
}

// Solves and tests the assemblage until the point settles, or a search step
// or a failure ends it. Returns nullptr when the point is settled (STEP is
// SINC, its certificate written) or a search step is due (STEP another value
// than 0 and SINC); otherwise the reason it was not settled. `path_start` is the
// path variable where the path began: no search step goes behind it (there
// the composition or the conditions may have no equilibrium at all, as a
// mixing fraction below 0 takes out more air than the gas holds), so a test
// that would step there admits its minerals one at a time instead, as with
// LOOC 0. The Newton passes of its solves are added to `passes`; `held`
// gives the start of a solve after an admission and the stages of a
// continuation.
const char* SettlePoint(ChemicalSystem& cs, io::RunFiles& io, io::ResultsTable& results,
                        double path_start, int& passes, HeldStates& held) {
  // A single equilibrium (LOOC 3) is settled like any point, its minerals
  // tested without search steps (as with LOOC 0); the run ends there.
  const bool single = cs.LOOC == 3;
  std::vector<Change> seen;
  // The assemblage the point starts with (the last point's, or the one the
  // run input gives) may leave no room for a gas at these conditions: its
  // pure minerals fix log fugacities that add up to more than PFLUID.
  // Then no solve can converge with it, and the point is not tried.
  const double least = LeastGasPressure(cs, held.gas_room);
  if (least > std::log10(cs.PFLUID) + kNoRoomMargin) {
    WriteBoth(io, kNoRoomLine, {std::pow(10.0, least), cs.PFLUID});
    return kNoRoom;
  }
  while (true) {
    // A solve after an admission that fails is taken again by continuation
    // in the newcomer's saturation, from the same start.
    const int newcomer = Newcomer(cs, seen);
    if (newcomer != 0) held.start.Hold(cs);
    int loops = SolveEquilibrium(cs, io, held.terms);
    Count(passes, loops, cs);
    if (newcomer != 0 && (loops == kSolveFailed || loops >= cs.NLOOP)) {
      held.start.Restore(cs);
      loops = AdmitByContinuation(cs, io, newcomer, passes, held.stage, held.terms);
    }
    if (loops == kSolveFailed) return kSingular;
    if (loops >= cs.NLOOP) return kNoConvergence;
    WriteEquilibriumReport(cs, io, loops);
    std::vector<int> solved = Assemblage(cs);
    const int looc = cs.LOOC;
    if (single || (looc != 0 && SearchWouldPassStart(cs, path_start))) cs.LOOC = 0;
    SaturationTest(cs, io);
    cs.LOOC = looc;
    io.REPORT.Write(kTwoEmpty);
    if (cs.STEP == 0) {
      Change change{std::move(solved), Assemblage(cs)};
      if (std::find(seen.begin(), seen.end(), change) != seen.end()) return kCycling;
      seen.push_back(std::move(change));
      if (!single && WritePickup(cs, io)) io.CONSOLE.Write(kPickupWritten);
      continue;
    }
    if (cs.STEP != cs.SINC) {
      // A search step near a phase boundary: the point is not settled and
      // its pickup goes to quonrun.sav.
      if (WritePickup(cs, io)) io.CONSOLE.Write(kPickupWritten);
      return nullptr;
    }
    Certificate cert = CertifyPoint(cs);
    WriteCertificate(io, cert);
    if (!cert.passed) return kUncertified;
    if (cs.IPUNCH != 0) WritePlotRecords(cs, io);
    results.WriteRow(cs, &cert);
    if (single) io::Stop(io::kExitOk);  // no pickup after a single equilibrium
    if (WritePickup(cs, io)) io.CONSOLE.Write(kPickupWritten);
    return nullptr;
  }
}

// The main loop of robust mode (see SettlePoint above).
void MainLoopRobust(ChemicalSystem& cs, io::RunFiles& io, io::ResultsTable& results, int& passes) {
  ApplyPhaseRuleToMatrix(cs, io);
  HeldStates held;
  bool have_settled = false;
  int first_tries = 0;   // retries of the first point so far
  int gas_alone = 0;     // tries of a later point from the gas alone
  int halvings = 0;      // of the path step since the last settled point on SINC's grid
  double target = 0;     // the path variable of that grid's next point, while halvings > 0
  double last_step = 0;  // the path step that led to the present point
  bool step_first = cs.INCREM != 0;
  const double path_start = PathVariable(cs);  // where the path begins
  while (true) {
    if (!step_first) {
      if (!have_settled && first_tries == 0) held.first.Hold(cs);
      const char* why = SettlePoint(cs, io, results, path_start, passes, held);
      if (why != nullptr) {
        WriteBoth(io, kNotSettled, {std::string_view(why), cs.TEMP, cs.PFLUID, cs.TOTMIX});
        if (!have_settled) {
          if (first_tries >= kFirstRetries) StopUnsolved(cs, io, why);
          const auto& next = kFirstTries[first_tries++];
          held.first.Restore(cs);
          if (next.gas_alone) GasOnlyStart(cs);
          UseRemedy(cs, io, next.remedy, next.gas_alone);
          continue;
        }
        if (halvings >= kMaxHalvings) {
          // The smallest step did not settle it either: last tries from the
          // gas alone at these conditions, plainly and with shorter steps.
          if (++gas_alone > 2) StopUnsolved(cs, io, why);
          GasOnlyStart(cs);
          UseRemedy(cs, io, gas_alone == 1 ? 0 : 1, true);
          continue;
        }
        // Back to the last settled point, then on with half the step.
        held.settled.Restore(cs);
        const bool normal = halvings == 0 && last_step == cs.SINC;
        if (halvings == 0) target = PathVariable(cs) + last_step;
        ++halvings;
        last_step = last_step * 0.5;
        WriteBoth(io, kRestart, {cs.TEMP, cs.PFLUID, cs.TOTMIX, last_step});
        TakeStep(cs, io, last_step);
        // The solids that the normal step would have left behind leave now.
        if (normal) Fractionate(cs, io);
        continue;
      }
      if (cs.STEP == cs.SINC) {
        UseRemedy(cs, io, -1, false);
        held.settled.Hold(cs);
        have_settled = true;
        gas_alone = 0;
        if (halvings > 0 &&
            std::fabs(PathVariable(cs) - target) <= 1e-9 * std::max(1.0, std::fabs(target))) {
          halvings = 0;
        }
      }
      io.CONSOLE.Write(kLogFO2, {std::log10(cs.FUG(cs.NCOMP + 1))});
    }
    step_first = false;
    io.CONSOLE.Write(kCalculationsDone, {cs.TEMP, cs.PFLUID});
    if (cs.INCREM != 0) cs.STEP = cs.SINC;
    if (halvings > 0 && cs.STEP == cs.SINC) {
      // On the way to the grid's next point in the smaller steps.
      const double rest = target - PathVariable(cs);
      last_step = std::fabs(rest) < std::fabs(last_step) ? rest : last_step;
      TakeStep(cs, io, last_step);
      continue;
    }
    last_step = cs.STEP;
    StepPath(cs, io);
  }
}

}  // namespace

// The main loop, entered at the first solve, or with INCREM not 0 at the
// path step before it.
void MainLoop(Run& run) {
  ChemicalSystem& cs = run.cs();
  io::RunFiles& io = run.files;
  if (cs.robust) {
    MainLoopRobust(cs, io, run.results, run.passes);
    return;
  }
  std::vector<Change> seen;           // changes of the matrix since the last path step
  std::optional<SpeciesTerms> terms;  // the species' formulas as the solves take them
  bool step_first = cs.INCREM != 0;
  while (true) {
    if (!step_first) {
      int loops = SolveEquilibrium(cs, io, terms);
      Count(run.passes, loops, cs);
      WriteEquilibriumReport(cs, io, loops);
      if (cs.LOOC != 3) {
        std::vector<int> solved = Assemblage(cs);
        SaturationTest(cs, io);
        io.REPORT.Write(kTwoEmpty);
        if (loops >= cs.NLOOP) {
          io.REPORT.Write(kNonConvergence, {cs.NLOOP});
          io.CONSOLE.Write(kNonConvergence, {cs.NLOOP});
          io::Stop(io::kExitComputation, NoConvergence(cs));
        }
        if (cs.STEP == cs.SINC) {
          if (cs.IPUNCH != 0) WritePlotRecords(cs, io);
          run.results.WriteRow(cs, nullptr);  // robust mode: the point's certificate
        }
        if (WritePickup(cs, io)) io.CONSOLE.Write(kPickupWritten);
        if (cs.STEP == 0) {
          // At fixed conditions the test may admit and remove the same
          // minerals forever; the second time a change repeats, the run ends.
          Change change{std::move(solved), Assemblage(cs)};
          if (std::find(seen.begin(), seen.end(), change) != seen.end()) {
            io.REPORT.Write(kCycles);
            io.CONSOLE.Write(kCycles);
            io::Stop(io::kExitComputation, "mineral assemblage cycles");
          }
          seen.push_back(std::move(change));
          continue;
        }
      } else {
        if (cs.IPUNCH != 0) WritePlotRecords(cs, io);
        run.results.WriteRow(cs, nullptr);  // robust mode: the point's certificate
        // A single equilibrium: no saturation test and no pickup.
        if (loops >= cs.NLOOP) io::Stop(io::kExitComputation, NoConvergence(cs));
        io::Stop(io::kExitOk);
      }
      io.CONSOLE.Write(kLogFO2, {std::log10(cs.FUG(cs.NCOMP + 1))});
    }
    step_first = false;
    io.CONSOLE.Write(kCalculationsDone, {cs.TEMP, cs.PFLUID});
    if (cs.INCREM != 0) cs.STEP = cs.SINC;
    seen.clear();
    StepPath(cs, io);
  }
}

namespace {

// Writes one line of the program's own to the console.
void ProgramMessage(io::RunFiles& io, const std::string& text) {
  io.CONSOLE.Write(kProgramMessage, {std::string_view("quon: " + text)});
}

}  // namespace

void StartFromGasAlone(ChemicalSystem& cs) {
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
  SolveGasAlone(cs);
}

void StartUp(Run& run) {
  ChemicalSystem& cs = run.cs();
  io::RunFiles& io = run.files;
  const RunOptions& options = run.options;
  Initialise(cs);
  cs.robust = options.robust;
  ReadRunInput(cs, io, options.settings);
  if (cs.MINSOL != 0) ReadMinox(cs, io);
  WritePageStart(io);
  if (run.tables != nullptr) {
    SelectFromRecords(*run.tables, cs, io);
  } else {
    ReadDatabase(cs, io);
  }
  std::vector<std::string> set_texts;
  for (const Setting& s : options.settings) set_texts.push_back(s.text);
  WriteDataEcho(cs, io, set_texts);
  GroupSolidSolutions(cs, io);
  run.results.WriteHeader(cs);
  if (cs.NLOOP == 0) WriteEchoEnd(io);
}

namespace {

// The run from the opening of its files (by `open`) to its end, and the
// closing of its files and tables: the exit status. A literal run that
// could not go on leaves in `error` the line for standard error that names
// the point and the mode that can solve it.
int Execute(Run& run, const std::function<void()>& open, std::string& error) {
  io::RunFiles& io = run.files;
  int status = io::kExitOk;
  std::string advice;  // for standard error, after every file is closed
  try {
    open();
    StartUp(run);
    MainLoop(run);
  } catch (const io::RunStop& stop) {
    status = stop.status;
    if (status == io::kExitComputation && !run.options.robust) {
      advice = NoEquilibriumLine(run.cs(), stop.reason);
    }
  } catch (const io::ReadError& e) {
    ProgramMessage(io, e.what());
    status = io::kExitInputError;
  } catch (const io::WriteError& e) {
    ProgramMessage(io, e.what());
    status = io::kExitWriteError;
  } catch (const std::exception& e) {
    ProgramMessage(io, std::string("internal error: ") + e.what());
    status = io::kExitInternal;
  }
  // The files are closed in any case; a failure to complete an output file
  // is a failed run.
  try {
    run.results.Close();
  } catch (const io::WriteError& e) {
    try {
      ProgramMessage(io, e.what());
    } catch (const io::WriteError&) {
    }
    status = io::kExitWriteError;
  }
  // The last pickups are sent to the disk; their spare files go.
  io.PICKUP.Close();
  for (io::OutUnit* unit : {&io.REPORT, &io.PLOT, &io.CONSOLE}) {
    try {
      unit->Close();
    } catch (const io::WriteError& e) {
      if (unit != &io.CONSOLE) {
        try {
          ProgramMessage(io, e.what());
          io.CONSOLE.Flush();
        } catch (const io::WriteError&) {
        }
      }
      status = io::kExitWriteError;
    }
  }
  for (io::InUnit* unit : {&io.DB, &io.MINOX, &io.RUNIN}) unit->Close();
  while (!advice.empty() && advice.back() == '\n') advice.pop_back();
  error = advice;
  return status;
}

}  // namespace

int RunProgram(const std::string& folder, FILE* console, const RunOptions& options) {
  Run run;
  return RunProgram(run, folder, console, options);
}

int RunProgram(Run& run, const std::string& folder, FILE* console, const RunOptions& options) {
  std::string error;
  const int status = RunProgram(run, folder, console, options, error);
  if (!error.empty()) std::fprintf(stderr, "%s\n", error.c_str());
  return status;
}

int RunProgram(Run& run, const std::string& folder, FILE* console, const RunOptions& options,
               std::string& error) {
  io::RunFiles& io = run.files;
  error.clear();
  const std::string dir = folder.empty() || folder.back() == '/' ? folder : folder + "/";
  // The settings are checked before any file is created or replaced; a
  // setting that cannot be used is an error of the command line.
  RunOptions checked = options;
  if (!checked.results.empty() && checked.results.front() != '/') {
    checked.results = dir + checked.results;
  }
  int refused = io::kExitOk;
  try {
    ResolveSettings(checked.settings, dir);
    if (!checked.results.empty()) CheckResultsPath(checked.results, dir, options.results);
  } catch (const io::ReadError& e) {
    error = std::string("quon: ") + e.what();
    refused = io::kExitInputError;
  } catch (const std::exception& e) {
    error = std::string("quon: internal error: ") + e.what();
    refused = io::kExitInternal;
  }
  // The run owns its console file from here, refused or not.
  io.CONSOLE.Attach(console, "console", 6);
  if (refused != io::kExitOk) {
    io.CONSOLE.Close();
    return refused;
  }
  FlushToZero ftz;
  // Without a console file only its last lines are kept.
  if (console == nullptr) io.CONSOLE.KeepTail(4096);
  return Execute(
      run,
      [&] {
        OpenFiles(io, dir);
        if (!checked.results.empty()) run.results.Open(checked.results, checked.robust);
        run.options = std::move(checked);
      },
      error);
}

int RunInMemory(Run& run, const DatabaseRecords& tables, std::string run_input,
                std::string reactants, const RunOptions& options, std::string& error) {
  io::RunFiles& io = run.files;
  error.clear();
  RunOptions checked = options;
  checked.results.clear();
  try {
    io::InUnit in;
    in.OpenText(run_input, "quonrun.dat", 4);
    ResolveSettings(checked.settings, in, [&tables](int) { return tables.Names(); });
    // The tables were read with their own number of component records. (A
    // header that does not read fails the start-up, as in a folder.)
    in.OpenText(run_input, "quonrun.dat", 4);
    RunRecords r;
    bool read = true;
    try {
      ReadRunHeader(in, r);
    } catch (const io::ReadError&) {
      read = false;
    }
    if (read && r.bsto != static_cast<int>(tables.components.size())) {
      throw io::ReadError("the run input's bsto (" + std::to_string(r.bsto) +
                          ") is not the number of the database's component records (" +
                          std::to_string(tables.components.size()) + ")");
    }
  } catch (const io::ReadError& e) {
    error = std::string("quon: ") + e.what();
    return io::kExitInputError;
  } catch (const std::exception& e) {
    error = std::string("quon: internal error: ") + e.what();
    return io::kExitInternal;
  }
  FlushToZero ftz;
  return Execute(
      run,
      [&] {
        io.in_memory = true;
        io.REPORT.Discard();
        io.PLOT.Discard();
        io.CONSOLE.KeepTail(4096);
        io.RUNIN.OpenText(std::move(run_input), "quonrun.dat", 4);
        io.MINOX.OpenText(std::move(reactants), "quonox.dat", 3);
        run.tables = &tables;
        run.results.OpenInMemory(checked.robust);
        run.options = std::move(checked);
      },
      error);
}

}  // namespace quon
