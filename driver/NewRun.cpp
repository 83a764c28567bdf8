// quon new. The analysis is checked against the database's own records:
// every name must be a component or a gas species whose formula uses the
// components of the file. The run input is then formed as the program itself would hold
// it: its records with the totals and no trial moles are written and read
// back through the run-input reader (which applies the defaults) and the
// database reader (which selects the species the components can form), the
// gas alone is solved at the starting temperature for the trial moles and
// the gas total, and the state is written in the run-input layout, as a
// pickup is, and read back once more as a check.
#include "driver/NewRun.h"

#include <sys/stat.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "io/FileReplace.h"
#include "io/RunInput.h"
#include "io/Settings.h"
#include "io/Units.h"
#include "solver/ChemicalSystem.h"
#include "solver/GasAlone.h"
#include "thermo/Database.h"
#include "thermo/LogK.h"

namespace quon {

namespace {

constexpr int kLoops = 200;           // NLOOP: the passes the bundled examples allow
constexpr double kDefaultStep = 5;    // deg C, the run input's default step
constexpr double kCancelled = 1e-12;  // a total below this share of its terms is 0
constexpr size_t kMostSuggestions = 8;
constexpr double kWarmer = 100;   // deg C, the steps up to a temperature where the gas converges
constexpr int kWarmerTries = 20;  // of them
constexpr double kCooler = 50;    // deg C, the first step down from there
constexpr double kCoolest = 0.5;  // deg C, the shortest one

const char* const kHelp = R"(Usage: quon new --gas NAME=MOLES... --temp T [OPTION]...
Writes the run input quonrun.dat of a gas analysis: the moles (or mol%, they
are only relative amounts) of gas species of the database, components or
derived species. The component totals are formed through the database's
formulas (CO=1 gives 1 CO2, 1 H2 and -1 H2O), the run's components are H2,
H2O and the components with a total, the trial moles and the gas total are
the equilibrium of the gas alone at T, and every other value is the run
input's default. Without --to the run input asks for a single equilibrium.

Options:
  --gas NAME=MOLES  moles of a gas species of the database (repeatable)
  --temp T          starting temperature, deg C
  --to T            end of a temperature path, deg C
  --step S          step of the path, deg C (default 5 towards --to)
  --pressure P      pressure, atm (default 1)
  --title TEXT      first title line, at most 80 characters (default: the
                    conditions; the second line lists the analysis)
  --database FILE   the database (default: morvaxin.dat in the folder of -o,
                    else in the current folder)
  -o FILE           the run input to write (default quonrun.dat)
  --force           replace FILE when it exists
  -h, --help        show this text and exit

Exit status:
  0  the run input was written
  1  bad input: a bad option or value, an unknown species, a species the
     database's components cannot form, a negative amount, a database that
     cannot be read, an existing FILE without --force
  2  the gas alone has no equilibrium at T (nothing is written)
  3  FILE could not be written
)";

[[noreturn]] void Fail(const std::string& what, int status = io::kExitInputError) {
  throw NewRunError(what, status);
}

std::string Trimmed(std::string_view s) {
  const size_t b = s.find_first_not_of(' ');
  if (b == std::string_view::npos) return "";
  return std::string(s.substr(b, s.find_last_not_of(' ') - b + 1));
}

std::string Upper(std::string_view s) {
  std::string u(s);
  for (char& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return u;
}

// The shortest text that reads back to x.
std::string Shortest(double x) {
  char buf[32];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, x);
  return ec == std::errc() ? std::string(buf, end) : "?";
}

// The edit distance of two names (insertions, deletions, substitutions).
size_t Distance(std::string_view a, std::string_view b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diag = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t up = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diag + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diag = up;
    }
  }
  return row[b.size()];
}

// The gas names of the database close to `given`, closest first: the same
// letters in another case, one or two letters off (one for short names),
// or names that begin with it.
std::string CloseNames(const std::string& given, const std::vector<std::string>& names) {
  const std::string g = Upper(given);
  const size_t most = g.size() <= 3 ? 1 : 2;
  std::vector<std::pair<size_t, size_t>> close;  // distance, position in `names`
  for (size_t k = 0; k < names.size(); ++k) {
    const std::string n = Upper(names[k]);
    size_t d = Distance(g, n);
    if (d > most && !(g.size() >= 2 && n.rfind(g, 0) == 0)) continue;
    if (std::find_if(close.begin(), close.end(),
                     [&](const auto& c) { return names[c.second] == names[k]; }) != close.end()) {
      continue;
    }
    close.emplace_back(d, k);
  }
  std::stable_sort(close.begin(), close.end(),
                   [](const auto& x, const auto& y) { return x.first < y.first; });
  std::string text;
  for (size_t k = 0; k < close.size() && k < kMostSuggestions; ++k) {
    text += (k == 0 ? "" : " ") + names[close[k].second];
  }
  return text;
}

// The title lines: the first names the conditions unless one is given, the
// second lists the analysis as far as it fits.
std::string DefaultTitle(const GasAnalysis& a, double step) {
  const std::string p = Shortest(a.pressure) + " ATM";
  if (!a.to) return "THE GAS AT " + Shortest(a.temp) + " C AND " + p + ", SINGLE EQUILIBRIUM";
  return "THE GAS FROM " + Shortest(a.temp) + " C TO " + Shortest(*a.to) + " C IN STEPS OF " +
         Shortest(step) + " C, " + p;
}

std::string AnalysisTitle(const GasAnalysis& a) {
  std::string t = "MOLES:";
  for (size_t k = 0; k < a.gas.size(); ++k) {
    const std::string entry = " " + a.gas[k].first + " " + Shortest(a.gas[k].second);
    const bool last = k + 1 == a.gas.size();
    if (t.size() + entry.size() + (last ? 0 : 4) > 80) {
      t += " ...";
      break;
    }
    t += entry;
  }
  return t;
}

// The step of the path: as given, or 5 degrees towards its end.
double PathStep(const GasAnalysis& a) {
  if (!a.to) return 0;
  if (a.step) return *a.step;
  return *a.to < a.temp ? -kDefaultStep : kDefaultStep;
}

void CheckConditions(const GasAnalysis& a) {
  if (!std::isfinite(a.temp) || !(a.temp + kKelvin > 0)) {
    Fail("--temp " + Shortest(a.temp) + ": the temperature must lie above absolute zero");
  }
  if (!std::isfinite(a.pressure) || !(a.pressure > 0)) {
    Fail("--pressure " + Shortest(a.pressure) + ": the pressure must be above 0 atm");
  }
  if (a.step && !a.to) Fail("--step needs --to, the end of the path");
  if (a.to) {
    const double to = *a.to;
    if (!std::isfinite(to) || !(to + kKelvin > 0)) {
      Fail("--to " + Shortest(to) + ": the temperature must lie above absolute zero");
    }
    if (to == a.temp) Fail("--to " + Shortest(to) + ": the path ends where it starts");
    const double step = PathStep(a);
    if (!std::isfinite(step) || step == 0 || (step < 0) != (to < a.temp)) {
      Fail("--step " + Shortest(step) + ": the path goes from " + Shortest(a.temp) + " C to " +
           Shortest(to) + " C");
    }
  }
  if (a.title.size() > 80) {
    Fail("--title: " + std::to_string(a.title.size()) +
         " characters; a title line holds 80 at most");
  }
  for (char c : a.title) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
      Fail("--title: a title line holds no control characters (a line end, a tab)");
    }
  }
}

// The text of the messages a stop of the readers wrote, on one line.
std::string StopMessage(const io::RunFiles& io) {
  std::string text = io.REPORT.text() + io.CONSOLE.text();
  std::string line, joined;
  for (size_t at = 0; at <= text.size(); ++at) {
    if (at < text.size() && text[at] != '\n') {
      if (text[at] != '\r') line += text[at];
      continue;
    }
    const std::string t = Trimmed(line);
    line.clear();
    if (t.empty() || t.find(" IS SUPPRESSED IN ") != std::string::npos) continue;
    if (joined.find(t) != std::string::npos) continue;  // the report's copy on the console
    joined += (joined.empty() ? "" : " ") + t;
  }
  return joined;
}

// The gas alone at TEMP, from MTRY and GASTOT. From the totals it converges
// down to some hundred degrees; below that, the gas of a hotter temperature
// is a start from which it does: the temperature is raised until a solve
// converges and then lowered to TEMP in steps, each solve starting from the
// last. Log K is left at TEMP.
bool SolveGasAloneAt(ChemicalSystem& cs, io::RunFiles& io) {
  const double temp = cs.TEMP;
  // The states are kept on the heap: each is a whole run's record.
  const auto start = std::make_unique<ChemicalSystem>(cs);
  if (SolveGasAlone(cs)) return true;
  bool solved = false;
  try {
    double at = temp;
    for (int k = 1; k <= kWarmerTries && !solved; ++k) {
      cs = *start;
      cs.TEMP = temp + k * kWarmer;
      RecomputeLogK(cs, io);
      solved = SolveGasAlone(cs);
      at = cs.TEMP;
    }
    auto warm = std::make_unique<ChemicalSystem>();
    double step = kCooler;
    while (solved && at > temp) {
      *warm = cs;
      cs.TEMP = std::max(temp, at - step);
      RecomputeLogK(cs, io);
      if (SolveGasAlone(cs)) {
        at = cs.TEMP;
        step = std::min(2 * step, kWarmer);
        continue;
      }
      cs = *warm;
      step = 0.5 * step;
      solved = step >= kCoolest;
    }
  } catch (const io::RunStop&) {  // a log K that is not a number on the way
    solved = false;
  }
  // Log K and TK as the run will form them at TEMP.
  Vec<double, MAXC> mtry;
  for (int c = 1; c <= cs.NCOMP; ++c) mtry(c) = cs.MTRY(c);
  const double gastot = cs.GASTOT;
  cs = *start;
  RecomputeLogK(cs, io);
  if (!solved) return false;
  for (int c = 1; c <= cs.NCOMP; ++c) cs.MTRY(c) = mtry(c);
  cs.GASTOT = gastot;
  cs.GREF = gastot;
  return true;
}

}  // namespace

NewRunInput FormatNewRun(const GasAnalysis& a, const std::string& database) {
  CheckConditions(a);
  if (a.gas.empty()) Fail("no gas: give the analysis as --gas NAME=MOLES, once per species");

  // The database's components and gas species.
  if (FILE* f = std::fopen(database.c_str(), "rb")) {
    std::fclose(f);
  } else {
    Fail("cannot read the database " + database + ": " + std::strerror(errno));
  }
  int bsto = 0;
  DatabaseGases db;
  try {
    io::InUnit in;
    in.Open(database, 1);
    bsto = CountComponentRecords(in);
    if (bsto == 0) Fail(database + ": no component record follows the header");
    if (bsto > MAXC) {
      Fail(database + ": " + std::to_string(bsto) + " component records; a run takes at most " +
           std::to_string(MAXC));
    }
    in.Open(database, 1);
    db = ReadDatabaseGases(in, bsto);
  } catch (const io::ReadError& e) {
    Fail(e.what());
  }
  std::vector<std::string> names;  // the gas names, for the close ones
  for (int d = 1; d <= bsto; ++d) names.push_back(Trimmed(db.components(d).view()));
  for (const DatabaseSpecies& s : db.species) names.push_back(Trimmed(s.name.view()));

  // The totals, in database component numbers, in the order given.
  Vec<double, MAXC> total, scale;
  Vec<int, MAXC> needed;  // named by a species of the gas
  double moles = 0;
  for (size_t g = 0; g < a.gas.size(); ++g) {
    const auto& [given, amount] = a.gas[g];
    const std::string where = "--gas " + given;
    if (!std::isfinite(amount)) Fail(where + ": the amount is not a finite number");
    if (amount < 0) Fail(where + "=" + Shortest(amount) + ": a negative amount");
    for (size_t h = 0; h < g; ++h) {
      if (a.gas[h].first == given) Fail(where + ": " + given + " is given twice");
    }
    const Name name(given);
    int component = 0;
    if (given.size() <= 8 && !given.empty()) {
      for (int d = 1; d <= bsto && component == 0; ++d) {
        if (db.components(d) == name) component = d;
      }
    }
    const DatabaseSpecies* species = nullptr;
    if (component == 0 && given.size() <= 8 && !given.empty()) {
      for (const DatabaseSpecies& s : db.species) {
        if (s.name != name) continue;
        if (species == nullptr || (species->suppressed && !s.suppressed)) species = &s;
      }
    }
    if (component == 0 && species == nullptr) {
      if (given.size() <= 8 &&
          std::find(db.minerals.begin(), db.minerals.end(), name) != db.minerals.end()) {
        Fail(where + ": " + given + " is a mineral of " + database + ", not a gas species");
      }
      const std::string close = CloseNames(given, names);
      Fail(where + ": " + database + " has no gas species " + given +
           (close.empty() ? "" : " (close names: " + close + ")"));
    }
    moles += amount;
    if (component != 0) {
      total(component) += amount;
      scale(component) += amount;
      if (amount > 0) needed(component) = 1;
      continue;
    }
    for (int k = 1; k <= species->npair; ++k) {
      const int d = species->comp(k);
      if (d < 1 || d > bsto) {
        Fail(where + ": " + given + " cannot be formed from the components of " + database +
             ": its formula names component number " + std::to_string(d) + ", and the file has " +
             std::to_string(bsto));
      }
    }
    for (int k = 1; k <= species->npair; ++k) {
      const int d = species->comp(k);
      const double share = species->coef(k) * amount;
      total(d) += share;
      scale(d) += std::fabs(share);
      if (amount > 0 && species->coef(k) != 0) needed(d) = 1;
    }
  }
  if (!(moles > 0)) Fail("--gas: the gas has no moles");
  // Totals that cancel but for rounding are 0.
  for (int d = 1; d <= bsto; ++d) {
    if (std::fabs(total(d)) <= kCancelled * scale(d)) total(d) = 0;
  }

  // The components: H2 and H2O first, as the oxygen species and the report
  // require, then those of the gas in database order.
  int h2 = 0, h2o = 0;
  for (int d = 1; d <= bsto; ++d) {
    if (db.components(d) == Name("H2")) h2 = d;
    if (db.components(d) == Name("H2O")) h2o = d;
  }
  for (auto [d, n] : {std::pair{h2, "H2"}, std::pair{h2o, "H2O"}}) {
    if (d == 0) {
      Fail(database + " has no component " + n + ": a run's first two components are H2 and H2O");
    }
  }
  // Without either the gas has no oxygen species and no hydrogen to carry
  // it: both would be traces, and no iteration resolves them.
  if (total(h2) == 0 && total(h2o) == 0) {
    Fail(
        "--gas: the gas has neither H2 nor H2O (both totals are 0); a run's first two "
        "components are H2 and H2O, and one of them must be in the gas");
  }
  std::vector<int> order{h2, h2o};
  for (int d = 1; d <= bsto; ++d) {
    if (d != h2 && d != h2o && (total(d) != 0 || needed(d) != 0)) order.push_back(d);
  }

  // The records as given, read back as a run would read them.
  const double step = PathStep(a);
  // The run's state and its files, of this formation alone (the units are
  // not attached: what the readers write stays in memory).
  const auto system = std::make_unique<ChemicalSystem>();
  ChemicalSystem& cs = *system;
  io::RunFiles files;
  Initialise(cs);
  cs.TITLE1 = Title(a.title.empty() ? DefaultTitle(a, step) : a.title);
  cs.TITLE2 = Title(AnalysisTitle(a));
  cs.PFLUID = a.pressure;
  cs.TEMP = a.temp;
  cs.SINC = step;
  cs.SLIM = a.to ? *a.to : 0;
  cs.LOOC = a.to ? 0 : 3;
  cs.bsto = bsto;
  cs.NLOOP = kLoops;
  cs.NCOMP = static_cast<int>(order.size());
  for (int i = 1; i <= cs.NCOMP; ++i) {
    const int d = order[static_cast<size_t>(i - 1)];
    cs.SAQ(i) = d;
    cs.NAME(i) = db.components(d);
    cs.MTOT(i) = total(d);
  }
  std::string records;
  if (!FormatRunInput(cs, records)) Fail("a total of the gas is too large for its field");
  Initialise(cs);
  try {
    files.RUNIN.OpenText(records, "quonrun.dat", 4);
    ReadRunInput(cs, files);
    files.DB.Open(database, 1);
    ReadDatabase(cs, files);
  } catch (const io::RunStop&) {
    Fail(database + ": " + StopMessage(files));
  } catch (const io::ReadError& e) {
    Fail(e.what());
  }

  // The gas alone, from every total in the gas (a component whose total is
  // not positive starts as a trace).
  double positive = 0;
  for (int c = 1; c <= cs.NCOMP; ++c) {
    if (cs.MTOT(c) > 0) positive += cs.MTOT(c);
  }
  double sum = 0;
  for (int c = 1; c <= cs.NCOMP; ++c) {
    cs.MTRY(c) = cs.MTOT(c) > 0 ? cs.MTOT(c) : 1e-6 * positive;
    sum += cs.MTRY(c);
  }
  cs.GASTOT = sum;
  cs.GREF = sum;
  if (!SolveGasAloneAt(cs, files)) {
    Fail("the gas alone has no equilibrium at " + Shortest(a.temp) + " C and " +
             Shortest(a.pressure) + " atm with these totals",
         io::kExitComputation);
  }

  NewRunInput made;
  if (!FormatRunInput(cs, made.text)) {
    Fail("the gas total of " + Shortest(cs.GASTOT) + " mol is too large for its field");
  }
  made.gastot = cs.GASTOT;
  for (int i = 1; i <= cs.NCOMP; ++i) made.components.push_back(Trimmed(cs.NAME(i).view()));

  // What was written reads back as a run input with the values asked for.
  RunRecords r;
  try {
    io::InUnit in;
    in.OpenText(made.text, "quonrun.dat", 4);
    ReadRunHeader(in, r);
    ReadRunLists(in, r);
  } catch (const io::ReadError& e) {
    Fail(std::string("the run input does not read back: ") + e.what());
  }
  bool same = r.limit == RunRecords::Limit::None && r.NCOMP == cs.NCOMP && r.TEMP == a.temp &&
              r.PFLUID == a.pressure && r.NLIST == 0 && r.NOX == 0 && r.NSUPNM == 0;
  if (a.to) same = same && r.SLIM == *a.to && r.SINC == step;
  for (int i = 1; same && i <= cs.NCOMP; ++i) {
    same = r.SAQ(i) == cs.SAQ(i) &&
           std::fabs(r.MTOT(i) - cs.MTOT(i)) <= 1e-8 * std::fabs(cs.MTOT(i)) && r.MTRY(i) > 0;
  }
  if (!same) {
    Fail("a value does not fit its field of the run input: TEMP " + Shortest(r.TEMP) + ", PFLUID " +
         Shortest(r.PFLUID) + ", SINC " + Shortest(r.SINC) + ", SLIM " + Shortest(r.SLIM) +
         " read back");
  }
  return made;
}

namespace {

// A temperature, pressure or step: a number that the run input's field for
// it holds exactly, checked as --set checks it.
double FieldValue(const std::string& option, const std::string& value, const char* name) {
  const std::string setting = std::string(name) + "=" + value;
  try {
    return ParseSetting(setting).real;
  } catch (const SettingError& e) {
    std::string m = e.what();
    const std::string prefix = "--set " + setting;
    if (m.rfind(prefix, 0) == 0) m = option + " " + value + m.substr(prefix.size());
    Fail(m);
  }
}

// NAME=MOLES of --gas.
std::pair<std::string, double> GasAmount(const std::string& text) {
  const size_t eq = text.find('=');
  if (eq == std::string::npos || eq == 0) Fail("--gas " + text + ": expected NAME=MOLES");
  const std::string name = text.substr(0, eq);
  const std::string value = text.substr(eq + 1);
  double x = 0;
  const char* begin = value.data();
  if (!value.empty() && value[0] == '+') ++begin;
  auto [end, ec] = std::from_chars(begin, value.data() + value.size(), x);
  if (value.empty() || ec != std::errc() || end != value.data() + value.size() ||
      !std::isfinite(x)) {
    Fail("--gas " + text + ": '" + value + "' is not a number of moles");
  }
  if (x < 0) Fail("--gas " + text + ": a negative amount");
  return {name, x};
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

bool Readable(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The first word of a CLI11 message names the option ("--gas: ...").
std::string OptionOf(const std::string& what) {
  const size_t colon = what.find(':');
  return colon == std::string::npos ? what : what.substr(0, colon);
}

int Run(int argc, const char* const* argv, FILE* out) {
  bool help = false;
  bool force = false;
  std::vector<std::string> gas, temp, to, step, pressure, title, database, output;
  CLI::App app("quon new");
  app.set_help_flag();
  app.allow_extras();
  app.add_flag("-h,--help", help);
  app.add_flag("--force", force);
  const auto all = CLI::MultiOptionPolicy::TakeAll;
  app.add_option("--gas", gas)->expected(1)->allow_extra_args(false)->multi_option_policy(all);
  app.add_option("--temp", temp)->expected(1)->allow_extra_args(false)->multi_option_policy(all);
  app.add_option("--to", to)->expected(1)->allow_extra_args(false)->multi_option_policy(all);
  app.add_option("--step", step)->expected(1)->allow_extra_args(false)->multi_option_policy(all);
  app.add_option("--pressure", pressure)
      ->expected(1)
      ->allow_extra_args(false)
      ->multi_option_policy(all);
  app.add_option("--title", title)->expected(1)->allow_extra_args(false)->multi_option_policy(all);
  app.add_option("--database", database)
      ->expected(1)
      ->allow_extra_args(false)
      ->multi_option_policy(all);
  app.add_option("-o", output)->expected(1)->allow_extra_args(false)->multi_option_policy(all);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ArgumentMismatch& e) {
    Fail("option " + OptionOf(e.what()) + " needs a value");
  } catch (const CLI::ParseError& e) {
    Fail(e.what());
  }
  std::vector<std::string> extras = app.remaining();
  if (extras.size() == 1 && extras.front() == "--") extras.clear();
  if (!extras.empty()) {
    const bool after_dashes = extras.front() == "--" && extras.size() > 1;
    const std::string& x = after_dashes ? extras[1] : extras.front();
    const bool option = !after_dashes && x.size() > 1 && x[0] == '-';
    Fail((option ? "new: unknown option: " : "new: unexpected argument: ") + x);
  }
  if (help) {
    std::fputs(kHelp, out);
    return io::kExitOk;
  }

  // The last of an option given twice counts, as in the run's own options.
  GasAnalysis a;
  if (temp.empty()) Fail("new: --temp is required (the temperature of the analysis, deg C)");
  a.temp = FieldValue("--temp", temp.back(), "TEMP");
  if (!to.empty()) a.to = FieldValue("--to", to.back(), "SLIM");
  if (!step.empty()) a.step = FieldValue("--step", step.back(), "SINC");
  if (!pressure.empty()) a.pressure = FieldValue("--pressure", pressure.back(), "PFLUID");
  if (!title.empty()) a.title = title.back();
  for (const std::string& g : gas) a.gas.push_back(GasAmount(g));

  const std::string file = output.empty() ? "quonrun.dat" : output.back();
  if (file.empty()) Fail("-o: empty file name");
  struct stat st {};
  if (::stat(file.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) Fail("-o " + file + ": that is a folder");
    if (!force) Fail(file + " exists; --force replaces it");
  }
  std::string db;
  if (!database.empty()) {
    db = database.back();
    if (db.empty()) Fail("--database: empty file name");
  } else {
    // The database the run will read, beside its run input; else the
    // current folder's.
    db = FolderOf(file) + "morvaxin.dat";
    if (!Readable(db) && Readable("morvaxin.dat")) db = "morvaxin.dat";
    if (!Readable(db)) {
      Fail("no database: " + db + " cannot be read (--database FILE names one)");
    }
  }

  const NewRunInput made = FormatNewRun(a, db);
  std::string error;
  if (!io::ReplaceFileWhole(file, made.text, error)) {
    Fail("cannot write " + file + ": " + error, io::kExitWriteError);
  }
  std::string components;
  for (const std::string& c : made.components) components += " " + c;
  const std::string what = a.to ? "a path from " + Shortest(a.temp) + " C to " + Shortest(*a.to) +
                                      " C in steps of " + Shortest(PathStep(a)) + " C"
                                : "a single equilibrium at " + Shortest(a.temp) + " C";
  std::fprintf(out, "quon: wrote %s: %s, %zu components (%s)\n", file.c_str(), what.c_str(),
               made.components.size(), components.c_str() + 1);
  return io::kExitOk;
}

}  // namespace

int NewRunMain(int argc, const char* const* argv, FILE* out, FILE* err) {
  try {
    return Run(argc, argv, out);
  } catch (const NewRunError& e) {
    std::fprintf(err, "quon: %s\n", e.what());
    return e.status;
  } catch (const std::exception& e) {
    std::fprintf(err, "quon: internal error: %s\n", e.what());
    return io::kExitInternal;
  }
}

}  // namespace quon
