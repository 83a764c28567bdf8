// The single equilibrium from memory. The input is checked first, each
// fault with a message that names its field and value; then the state of a
// run input with LOOC 3 is formed through the run input's own derivations
// (defaults, IMAP, GASTOT, GREF, TK), the species and minerals are selected
// from the database's tables as from the file, the start is set (the trial
// values, a previous equilibrium, or the gas alone solved), and the main
// loop of a run settles the point on units that keep nothing. A stop whose
// message is wanted is taken again on units that keep their last lines.
#include "driver/Equilibrate.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "driver/Run.h"
#include "io/Results.h"
#include "io/RunInput.h"
#include "io/Units.h"
#include "phases/SolidSolution.h"
#include "solver/ChemicalSystem.h"
#include "solver/FloatMode.h"
#include "thermo/LogK.h"

namespace quon {

void Equilibrium::Clear() {
  status = -1;
  message.clear();
  tables = nullptr;
  robust = false;
  temp_c = p_atm = gastot = 0;
  passes = 0;
  certificate = Certificate{};
  certificate_names.clear();
  species.clear();
  moles.clear();
  logf.clear();
  components.clear();
  gas.clear();
  solid.clear();
  minerals.clear();
  mineral_moles.clear();
  fractions.clear();
  solutions.clear();
  start_gas.clear();
  start_matrix.clear();
}

namespace {

constexpr int kDefaultLoops = 200;  // NLOOP of the examples
const Name kGasTotal("GASTOT");

// A fault of the input; its message names the field and the value.
struct BadInput {
  std::string message;
};

std::string Trimmed(const Name& n) {
  std::string_view v = n.view();
  while (!v.empty() && v.back() == ' ') v.remove_suffix(1);
  return std::string(v);
}

std::string Number(double x) {
  return io::CsvNumber(x);
}

// A name of the input as the 8-character name of the files.
Name NameOf(const std::string& text, const char* what) {
  std::string_view v = text;
  while (!v.empty() && v.back() == ' ') v.remove_suffix(1);
  if (v.empty()) throw BadInput{std::string(what) + " \"" + text + "\": an empty name"};
  if (v.size() > 8) {
    throw BadInput{std::string(what) + " " + text + ": a name has at most 8 characters"};
  }
  return Name(v);
}

// The checked input: the components by database number with their totals
// and trial values, the names suppressed, and the minerals to start with.
struct Plan {
  Vec<int, MAXC> given;     // 1 for a database component of the system
  Vec<double, MAXC> total;  // by database component number
  Vec<double, MAXC> trial;  // 0: none
  bool component_trials = false;
  double gastot = 0;  // trial GASTOT; 0: none
  std::vector<Name> suppressed;
  std::vector<std::pair<Name, double>> minerals;  // trial minerals, in order
};

int ComponentNumber(const DatabaseRecords& t, const Name& n) {
  for (size_t k = 0; k < t.components.size() && k < static_cast<size_t>(MAXC); ++k)
    if (t.components[k].name == n) return static_cast<int>(k) + 1;
  return 0;
}

const DatabaseEntry* FindEntry(const std::vector<DatabaseEntry>& entries, const Name& n) {
  for (const DatabaseEntry& x : entries)
    if (x.name == n) return &x;
  return nullptr;
}

bool Suppressed(const Plan& plan, const DatabaseEntry& x) {
  return x.flag.c[0] != ' ' ||
         std::find(plan.suppressed.begin(), plan.suppressed.end(), x.name) != plan.suppressed.end();
}

// Whether the system's components form the entry: its formula pairs from
// `first` on name components of the system only.
bool Formed(const Plan& plan, const DatabaseEntry& x, int first) {
  for (int k = first; k <= x.itot; ++k) {
    const int n = x.comp(k);
    if (n < 1 || n > MAXC || plan.given(n) == 0) return false;
  }
  return true;
}

// Whether a species or mineral the system can hold carries database
// component n with a negative coefficient, so that its total may be below 0.
bool HeldNegatively(const DatabaseRecords& t, const Plan& plan, int n) {
  auto negative = [&](const DatabaseEntry& x, int first) {
    if (Suppressed(plan, x) || !Formed(plan, x, first)) return false;
    for (int k = first; k <= x.itot; ++k)
      if (x.comp(k) == n && x.coef(k) < 0) return true;
    return false;
  };
  for (const DatabaseEntry& x : t.species)
    if (negative(x, 2)) return true;
  for (const DatabaseEntry& x : t.minerals)
    if (negative(x, 1)) return true;
  return false;
}

std::string KnownComponents(const DatabaseRecords& t) {
  std::string known;
  for (const DatabaseRecords::Component& c : t.components)
    known += (known.empty() ? "" : " ") + Trimmed(c.name);
  return known;
}

Plan Check(const DatabaseRecords& t, const EquilibriumInput& in) {
  Plan plan;
  if (!std::isfinite(in.temp_c)) {
    throw BadInput{"temperature " + Number(in.temp_c) + " C: not a finite number"};
  }
  if (!(in.temp_c + kKelvin > 0)) {
    throw BadInput{"temperature " + Number(in.temp_c) + " C: at or below 0 K"};
  }
  if (!std::isfinite(in.p_atm)) {
    throw BadInput{"pressure " + Number(in.p_atm) + " atm: not a finite number"};
  }
  if (!(in.p_atm > 0)) throw BadInput{"pressure " + Number(in.p_atm) + " atm: not above 0"};
  if (!(std::isfinite(in.tolerance) && in.tolerance >= 0)) {
    throw BadInput{"tolerance " + Number(in.tolerance) + ": not a finite number of at least 0"};
  }
  if (in.max_iterations < 0) {
    throw BadInput{"max_iterations " + std::to_string(in.max_iterations) + ": below 0"};
  }
  if (in.solid_solutions < 0) {
    throw BadInput{"solid_solutions " + std::to_string(in.solid_solutions) + ": below 0"};
  }
  if (in.totals.empty()) throw BadInput{"no components: give the total of at least one"};

  for (const std::string& s : in.suppressed) {
    const Name n = NameOf(s, "suppressed name");
    if (FindEntry(t.species, n) == nullptr && FindEntry(t.minerals, n) == nullptr) {
      throw BadInput{"suppressed name " + Trimmed(n) +
                     " is not a species or mineral of the database"};
    }
    plan.suppressed.push_back(n);
  }

  std::vector<int> negative;
  for (const auto& [text, value] : in.totals) {
    const Name n = NameOf(text, "component");
    const int d = ComponentNumber(t, n);
    if (d == 0) {
      throw BadInput{"component " + Trimmed(n) + " is not a component of the database (" +
                     KnownComponents(t) + ")"};
    }
    if (plan.given(d) != 0) throw BadInput{"component " + Trimmed(n) + " is given twice"};
    if (!std::isfinite(value)) {
      throw BadInput{"total of " + Trimmed(n) + ": " + Number(value) + " is not a finite number"};
    }
    plan.given(d) = 1;
    plan.total(d) = value;
    if (value < 0) negative.push_back(d);
  }
  for (int d : negative) {
    if (!HeldNegatively(t, plan, d)) {
      const std::string name = Trimmed(t.components[static_cast<size_t>(d) - 1].name);
      throw BadInput{"total of " + name + ": " + Number(plan.total(d)) +
                     " mol, below 0, and no species or mineral of the system holds " + name +
                     " with a negative coefficient"};
    }
  }

  for (const auto& [text, value] : in.trials) {
    const Name n = NameOf(text, "trial name");
    if (!std::isfinite(value)) {
      throw BadInput{"trial value of " + Trimmed(n) + ": " + Number(value) +
                     " is not a finite number"};
    }
    if (n == kGasTotal) {
      if (!(value > 0)) throw BadInput{"trial value of GASTOT: " + Number(value) + ", not above 0"};
      plan.gastot = value;
      continue;
    }
    const int d = ComponentNumber(t, n);
    if (d != 0) {
      if (plan.given(d) == 0) {
        throw BadInput{"trial value of " + Trimmed(n) + ": not a component of this equilibrium"};
      }
      if (!(value > 0)) {
        throw BadInput{"trial value of " + Trimmed(n) + ": " + Number(value) + " mol, not above 0"};
      }
      plan.trial(d) = value;
      plan.component_trials = true;
      continue;
    }
    const DatabaseEntry* m = FindEntry(t.minerals, n);
    if (m == nullptr) {
      throw BadInput{"trial name " + Trimmed(n) +
                     " is neither GASTOT nor a component or mineral of the database"};
    }
    if (!(value >= 0)) {
      throw BadInput{"trial value of " + Trimmed(n) + ": " + Number(value) + " mol, below 0"};
    }
    if (Suppressed(plan, *m)) throw BadInput{"trial mineral " + Trimmed(n) + " is suppressed"};
    if (!Formed(plan, *m, 1)) {
      throw BadInput{"trial mineral " + Trimmed(n) +
                     " cannot be formed from the components of this equilibrium"};
    }
    for (const auto& [name, moles] : plan.minerals) {
      if (name == n) throw BadInput{"trial mineral " + Trimmed(n) + " is given twice"};
    }
    if (static_cast<int>(plan.minerals.size()) == MAXPHASE) {
      throw BadInput{"more than " + std::to_string(MAXPHASE) + " trial minerals"};
    }
    plan.minerals.emplace_back(n, value);
  }
  return plan;
}

// The state of the start of the call: the run input's records formed from
// the plan (and the warm start's matrix), the selection, the start values.
void FormState(const DatabaseRecords& t, const EquilibriumInput& in, const Plan& plan,
               const Equilibrium* warm, Run& run) {
  // The run is new: its state is at the start values (Initialise).
  ChemicalSystem& cs = run.cs();
  io::RunFiles& io = run.files;
  cs.robust = in.robust;

  RunRecords r;
  r.ERPC = in.tolerance;
  r.PFLUID = in.p_atm;
  r.TEMP = in.temp_c;
  r.GASTOT = plan.gastot;
  r.bsto = static_cast<int>(t.components.size());
  r.NLOOP = in.max_iterations != 0 ? in.max_iterations : kDefaultLoops;
  r.LIMSOL = in.solid_solutions;
  r.LOOC = 3;
  int i = 0;
  for (int d = 1; d <= MAXC; ++d) {
    if (plan.given(d) == 0) continue;
    ++i;
    r.SAQ(i) = d;
    r.MTOT(i) = plan.total(d);
    r.MTRY(i) = plan.trial(d);
    r.GAMMA(i) = 1.0;
  }
  r.NCOMP = i;
  // The matrix to start with: the trial minerals, else the warm start's
  // (those the system can hold).
  std::vector<std::pair<Name, double>> matrix = plan.minerals;
  if (matrix.empty() && warm != nullptr) {
    for (const auto& [name, moles] : warm->start_matrix) {
      const DatabaseEntry* m = FindEntry(t.minerals, name);
      if (m != nullptr && !Suppressed(plan, *m) && Formed(plan, *m, 1))
        matrix.emplace_back(name, moles);
    }
  }
  r.NLIST = static_cast<int>(matrix.size());
  for (int k = 1; k <= r.NLIST; ++k) {
    r.LISTNAM(k) = matrix[static_cast<size_t>(k) - 1].first;
    r.LISTTRY(k) = matrix[static_cast<size_t>(k) - 1].second;
  }
  UseRunHeader(cs, io, r);
  UseRunLists(cs, io, r);
  SelectFromRecords(t, cs, io, plan.suppressed);

  if (warm != nullptr) {
    // The gas of the warm start, component by component; a component it
    // lacks starts from its total as the gas alone would.
    double total = 0;
    for (int c = 1; c <= cs.NCOMP; ++c)
      if (cs.MTOT(c) > 0) total += cs.MTOT(c);
    for (int c = 1; c <= cs.NCOMP; ++c) {
      if (plan.trial(cs.SAQ(c)) > 0) continue;
      double moles = cs.MTOT(c) > 0 ? cs.MTOT(c) : 1e-6 * total;
      for (const auto& [name, m] : warm->start_gas)
        if (name == cs.NAME(c)) moles = m;
      cs.MTRY(c) = moles;
    }
    if (plan.gastot == 0) cs.GASTOT = warm->gastot;
    cs.GREF = cs.GASTOT;
  } else if (!plan.component_trials && plan.gastot == 0) {
    StartFromGasAlone(cs);
  } else if (plan.component_trials) {
    // A component without a trial value starts from its total.
    double total = 0;
    for (int c = 1; c <= cs.NCOMP; ++c)
      if (cs.MTOT(c) > 0) total += cs.MTOT(c);
    for (int c = 1; c <= cs.NCOMP; ++c) {
      if (plan.trial(cs.SAQ(c)) == 0) cs.MTRY(c) = cs.MTOT(c) > 0 ? cs.MTOT(c) : 1e-6 * total;
    }
  }
  GroupSolidSolutions(cs, io);
}

// The equilibrium of the state a settled call leaves.
void Extract(const ChemicalSystem& cs, int passes, Equilibrium& out) {
  out.robust = cs.robust;
  out.temp_c = cs.TEMP;
  out.p_atm = cs.PFLUID;
  out.gastot = cs.GASTOT;
  out.passes = passes;
  out.certificate = cs.robust ? CertifyPoint(cs) : Certificate{};
  out.certificate_names.clear();
  if (cs.robust) {
    const Certificate& c = out.certificate;
    for (const Name* n :
         {&c.mass_balance_name, &c.mass_action_name, &c.outside_name, &c.inside_name})
      out.certificate_names.push_back(Trimmed(*n));
  }
  const size_t ns = static_cast<size_t>(cs.NS), nc = static_cast<size_t>(cs.NCOMP),
               nm = static_cast<size_t>(cs.NMTOT);
  out.species.resize(ns);
  out.moles.resize(ns);
  out.logf.resize(ns);
  for (int i = 1; i <= cs.NS; ++i) {
    const size_t k = static_cast<size_t>(i) - 1;
    out.species[k] = Trimmed(cs.NAME(i));
    out.moles[k] = cs.MTRY(i);
    out.logf[k] = cs.FUG(i) > 0 ? std::log10(cs.FUG(i)) : -300.0;
  }
  // The components' shares as the certificate forms them: the gas (its own
  // moles and the first entry of each derived species that names it) and
  // the matrix minerals (every formula pair).
  out.components.resize(nc);
  out.gas.assign(nc, 0.0);
  out.solid.assign(nc, 0.0);
  out.start_gas.resize(nc);
  for (int c = 1; c <= cs.NCOMP; ++c) {
    const size_t k = static_cast<size_t>(c) - 1;
    out.components[k] = Trimmed(cs.NAME(c));
    out.gas[k] = cs.MTRY(c);
    out.start_gas[k] = {cs.NAME(c), cs.MTRY(c)};
  }
  for (int j = cs.NCOMP + 1; j <= cs.NS; ++j) {
    for (int k = 2; k <= cs.ITOT(j); ++k) {
      bool first = true;
      for (int kk = 2; kk < k; ++kk) first = first && cs.ICOMP(j, kk) != cs.ICOMP(j, k);
      if (first) out.gas[static_cast<size_t>(cs.ICOMP(j, k)) - 1] += cs.COEF(j, k) * cs.MTRY(j);
    }
  }
  out.start_matrix.clear();
  for (int p = 1; p <= cs.NMIN; ++p) {
    const int j = cs.MINLST(p);
    for (int e = 1; e <= cs.ITOTM(j); ++e)
      out.solid[static_cast<size_t>(cs.ICOMPM(j, e)) - 1] += cs.COEFM(j, e) * cs.MINTRY(j);
    out.start_matrix.emplace_back(cs.MINNAM(j), cs.MINTRY(j));
  }
  out.minerals.resize(nm);
  out.mineral_moles.resize(nm);
  out.fractions.resize(nm);
  out.solutions.resize(nm);
  for (int j = 1; j <= cs.NMTOT; ++j) {
    const size_t k = static_cast<size_t>(j) - 1;
    const bool present = cs.MINPOS(j) != 0;
    out.minerals[k] = Trimmed(cs.MINNAM(j));
    out.mineral_moles[k] = present ? cs.MINTRY(j) : 0.0;
    // As the report prints it: a member's share of its active solution.
    out.fractions[k] = !present           ? 0.0
                       : cs.ACTSS(j) != 0 ? cs.MINTRY(j) / cs.SSTOT(cs.ACTSS(j))
                                          : 1.0;
    out.solutions[k] = cs.SSIDX(j);
  }
  out.gastot = cs.GASTOT;
}

// The last paragraph of a report or console: its last lines up to the
// blank line before them, trimmed and joined; the lines that say the
// program ends (a call does not) are left out.
std::string LastParagraph(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();  // the files' CR LF
    lines.push_back(line);
  }
  auto blank = [](const std::string& l) { return l.find_first_not_of(' ') == std::string::npos; };
  while (!lines.empty() && blank(lines.back())) lines.pop_back();
  size_t from = lines.size();
  while (from > 0 && !blank(lines[from - 1])) --from;
  std::string out;
  for (size_t k = from; k < lines.size(); ++k) {
    const std::string& l = lines[k];
    const size_t first = l.find_first_not_of(' ');
    std::string part = l.substr(first, l.find_last_not_of(' ') - first + 1);
    if (part.rfind("EXECUTION ABORTED", 0) == 0 || part == "******** WARNING ********") continue;
    // Runs of blanks inside a line (a row of names) become one.
    std::string squeezed;
    for (char ch : part)
      if (ch != ' ' || squeezed.empty() || squeezed.back() != ' ') squeezed += ch;
    out += (out.empty() ? "" : " ") + squeezed;
  }
  return out;
}

// One attempt of the call; `capture` keeps the last lines the run writes
// (for the message of a stop), else nothing is kept. Returns the status.
int Attempt(const DatabaseRecords& t, const EquilibriumInput& in, const Plan& plan,
            const Equilibrium* warm, bool capture, Equilibrium& out) {
  Run run;
  io::RunFiles& io = run.files;
  io.in_memory = true;
  io.PLOT.Discard();
  if (capture) {
    io.REPORT.KeepTail(1 << 14);
    io.CONSOLE.KeepTail(1 << 14);
  } else {
    io.REPORT.Discard();
    io.CONSOLE.Discard();
  }
  int status = io::kExitInternal;
  std::string reason;  // of a computation that could not go on, when its stop says
  try {
    FormState(t, in, plan, warm, run);
    MainLoop(run);  // a single equilibrium ends with a stop
  } catch (const io::RunStop& stop) {
    status = stop.status;
    reason = stop.reason;
  } catch (const io::ReadError& e) {
    out.message = e.what();
    return io::kExitInputError;
  } catch (const std::exception& e) {
    out.message = std::string("internal error: ") + e.what();
    return io::kExitInternal;
  }
  if (status == io::kExitOk) {
    Extract(run.cs(), run.passes, out);
    return status;
  }
  if (status == io::kExitComputation && !reason.empty()) {
    out.message = reason + " at " + Number(in.temp_c) + " C, " + Number(in.p_atm) + " atm";
  } else if (capture) {
    std::string said = LastParagraph(io.REPORT.text());
    if (said.empty()) said = LastParagraph(io.CONSOLE.text());
    out.message =
        said.empty() ? "the computation stopped (status " + std::to_string(status) + ")" : said;
  }
  return status;
}

}  // namespace

int Equilibrate(const DatabaseRecords& tables, const EquilibriumInput& in, const Equilibrium* start,
                Equilibrium& out) {
  FlushToZero ftz;
  // The start is read before the result is cleared: it may be the result.
  std::unique_ptr<Equilibrium> warm;
  if (start != nullptr) {
    if (!start->ok() || start->tables != &tables) {
      out.Clear();
      out.status = kBadStart;
      out.message = start->ok() ? "the start is an equilibrium of another database"
                                : "the start holds no equilibrium";
      return out.status;
    }
    warm = std::make_unique<Equilibrium>();
    warm->gastot = start->gastot;
    warm->start_gas = start->start_gas;
    warm->start_matrix = start->start_matrix;
  }
  out.Clear();
  out.tables = &tables;
  Plan plan;
  try {
    plan = Check(tables, in);
  } catch (const BadInput& bad) {
    out.message = bad.message;
    out.status = io::kExitInputError;
    return out.status;
  }
  int status = Attempt(tables, in, plan, warm.get(), false, out);
  if (status != io::kExitOk && out.message.empty()) {
    // The same call again, deterministically to the same stop, keeping its
    // words this time.
    Equilibrium again;
    status = Attempt(tables, in, plan, warm.get(), true, again);
    out.message = again.message;
  }
  if (status != io::kExitOk) {
    const std::string message = out.message;
    out.Clear();
    out.message = message;
  }
  out.tables = &tables;
  out.status = status;
  return status;
}

}  // namespace quon
