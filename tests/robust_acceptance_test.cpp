// Acceptance of the robust mode through the program itself: the cooling gas
// with the whole database runs from 1100 to 100 C, and every temperature
// matches the independent Gibbs-energy minimiser's equilibrium of
// tests/data/cooling-full (mineral set, mineral amounts, gas moles); the
// mixing and titration examples with no suppressed mineral run to their
// limits. Every settled point carries a certificate that passed.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "io/FieldFormat.h"
#include "tests/RunFolder.h"

namespace quon {
namespace {

namespace fs = std::filesystem;

// ---- the report, page by page ------------------------------------------

// One equilibrium page of the report and the lines written after it up to
// the next page: the conditions, the species table, the mineral table and
// the certificate's verdict.
struct Page {
  std::string conditions;                 // the " TEMPERATURE = ..." line
  double temp = 0;                        // its temperature, C
  std::map<std::string, double> species;  // name (trailing blanks removed) -> moles
  std::map<std::string, double> minerals;
  int certificate = 0;  // 1 passed, -1 failed, 0 none written
};

std::string TrimRight(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// A D-field number such as "0.12345D-03".
double Number(const std::string& field) {
  std::string s = field;
  for (char& ch : s)
    if (ch == 'D') ch = 'E';
  return std::stod(s);
}

// The pages of a report. A page starts at its conditions line; the species
// rows follow the heading "  SPECIES     MOLE NUMBER..." (layout
// 1X,I3,1X,A8,1X,4(D11.5,1X),...: the name in columns 6-13, the moles in
// 15-25) up to the first empty line after them; the mineral rows follow
// "  MINERAL      MOLES    LOG MOLES..." (2X,A8,3X,D10.4,...: the name in
// columns 3-10, the moles in 14-23) the same way; the certificate's verdict
// is the line "     CERTIFICATE PASSED" or "... FAILED".
std::vector<Page> ReadPages(const std::string& report) {
  enum class Table { None, Species, Minerals };
  std::vector<Page> pages;
  std::istringstream in(report);
  std::string line;
  Table table = Table::None;
  bool rows = false;  // a row of the current table has been read
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind(" TEMPERATURE = ", 0) == 0) {
      pages.emplace_back();
      pages.back().conditions = line;
      pages.back().temp = std::stod(line.substr(15, 8));
      table = Table::None;
      continue;
    }
    if (pages.empty()) continue;
    Page& page = pages.back();
    if (line.rfind("  SPECIES     MOLE NUMBER", 0) == 0) {
      table = Table::Species;
      rows = false;
    } else if (line.rfind("  MINERAL      MOLES    LOG MOLES", 0) == 0) {
      table = Table::Minerals;
      rows = false;
    } else if (line == "     CERTIFICATE PASSED") {
      page.certificate = 1;
    } else if (line == "     CERTIFICATE FAILED") {
      page.certificate = -1;
    } else if (table != Table::None) {
      if (TrimRight(line).empty()) {
        if (rows) table = Table::None;
      } else if (table == Table::Species && line.size() >= 25) {
        page.species[TrimRight(line.substr(5, 8))] = Number(line.substr(14, 11));
        rows = true;
      } else if (table == Table::Minerals && line.size() >= 23) {
        page.minerals[TrimRight(line.substr(2, 8))] = Number(line.substr(13, 10));
        rows = true;
      }
    }
  }
  return pages;
}

// The last page of each point of the path, by its conditions line, in the
// order the points were first reached.
std::vector<Page> LastPages(const std::vector<Page>& pages) {
  std::vector<Page> last;
  std::map<std::string, size_t> at;
  for (const Page& p : pages) {
    auto it = at.find(p.conditions);
    if (it == at.end()) {
      at[p.conditions] = last.size();
      last.push_back(p);
    } else {
      last[it->second] = p;
    }
  }
  return last;
}

// ---- the reference -------------------------------------------------------

// name -> moles per temperature, from a table of the reference (tab
// separated: temperature, name, moles, ...; lines starting with # are notes).
std::map<int, std::map<std::string, double>> ReadReference(const fs::path& file) {
  std::map<int, std::map<std::string, double>> ref;
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string t, name, moles;
    std::getline(fields, t, '\t');
    std::getline(fields, name, '\t');
    std::getline(fields, moles, '\t');
    ref[std::stoi(t)][name] = std::stod(moles);
  }
  return ref;
}

// Everything in which page p departs from the reference at its temperature.
std::string Departures(const Page& p, const std::map<std::string, double>& minerals,
                       const std::map<std::string, double>& gas) {
  constexpr double kMineralTol = 2e-3;  // relative: four printed digits
  constexpr double kGasTol = 2e-4;      // relative: five printed digits
  std::ostringstream out;
  std::set<std::string> want, got;
  for (const auto& [name, moles] : minerals) want.insert(name);
  for (const auto& [name, moles] : p.minerals) got.insert(name);
  if (want != got) {
    out << " minerals {";
    for (const auto& n : got) out << " " << n;
    out << " } instead of {";
    for (const auto& n : want) out << " " << n;
    out << " };";
  } else {
    for (const auto& [name, moles] : minerals) {
      const double m = p.minerals.at(name);
      if (!(std::fabs(m - moles) <= kMineralTol * moles))
        out << " " << name << " " << m << " mol instead of " << moles << ";";
    }
  }
  for (const auto& [name, moles] : gas) {
    auto it = p.species.find(name);
    if (it == p.species.end()) {
      out << " no gas species " << name << ";";
    } else if (!(std::fabs(it->second - moles) <= kGasTol * moles)) {
      out << " " << name << " " << it->second << " mol instead of " << moles << ";";
    }
  }
  if (p.certificate != 1) out << (p.certificate == 0 ? " no certificate;" : " certificate failed;");
  return out.str();
}

// The end of the console of a run, for the message of a failed run.
std::string ConsoleEnd(const test::RunFolder& f) {
  const std::string text = test::ReadText(f.path() / "console.txt");
  return text.size() > 2000 ? text.substr(text.size() - 2000) : text;
}

// A run input with its list of suppressed names emptied.
std::string WithoutSuppression(const std::string& text) {
  const std::string list = "<SUPNAM>\n";
  const size_t at = text.find(list);
  return at == std::string::npos ? text : text.substr(0, at + list.size());
}

// A field of a run input to replace: 1-based line, 0-based column, text.
struct Field {
  int line;
  size_t col;
  const char* text;
};

// The text with `field` written over its columns.
std::string SetField(const std::string& text, const Field& field) {
  return test::SetField(text, field.line, field.col, field.text);
}

// A cold start: every component's trial moles set to its total (columns
// 20-34 copied to 36-50 on the component lines, which follow the heading
// " saq>" up to the first empty line), no mineral given.
std::string ColdStart(const std::string& text) {
  std::istringstream in(text);
  std::string out, l;
  bool components = false;
  while (std::getline(in, l)) {
    if (l.rfind(" saq>", 0) == 0) {
      components = true;
    } else if (l.empty()) {
      components = false;
    } else if (components && l.size() >= 50) {
      l.replace(35, 15, l.substr(19, 15));
    }
    out += l + "\n";
  }
  return out;
}

struct ReferenceCase {
  const char* name;
  int start;  // first temperature, C
  bool cold;  // from the run's composition instead of the run input's trial values
};

// Test names show the case's name, not its bytes.
void PrintTo(const ReferenceCase& c, std::ostream* os) {
  *os << c.name;
}

class RobustReference : public ::testing::TestWithParam<ReferenceCase> {};

// The cooling gas with the whole database: from its start to 100 C, the last
// page of every temperature holds the reference's minerals and gas.
TEST_P(RobustReference, CoolingWithTheWholeDatabaseMatchesTheReference) {
  const ReferenceCase& rc = GetParam();
  const fs::path data = fs::path(QUON_SOURCE_DIR) / "tests" / "data" / "cooling-full";
  std::string text = test::ReadText(data / "quonrun.dat");
  std::string temp;
  io::Format(io::Layout("F10.5"), {static_cast<double>(rc.start)}, temp);
  text = SetField(text, {5, 30, temp.substr(0, 10).c_str()});
  if (rc.cold) text = ColdStart(text);
  test::RunFolder f;
  test::WriteText(f.path() / "quonrun.dat", text);
  // The points reached are compared even when the run stops early.
  EXPECT_EQ(f.Run("--robust"), 0) << ConsoleEnd(f);
  const std::string report = test::ReadText(f.path() / "quonout.dat");
  EXPECT_NE(report.find("TEMPERATURE REACHED GIVEN LIMIT OF  100.000"), std::string::npos);

  const auto minerals = ReadReference(data / "minerals.tsv");
  const auto gas = ReadReference(data / "gas.tsv");
  std::map<int, Page> last;
  for (const Page& p : LastPages(ReadPages(report)))
    last[static_cast<int>(std::lround(p.temp))] = p;
  std::string unreached;
  for (int t = rc.start; t >= 100; t -= 25) {
    ASSERT_TRUE(minerals.count(t) && gas.count(t)) << "reference lacks " << t << " C";
    auto it = last.find(t);
    if (it == last.end()) {
      unreached += " " + std::to_string(t);
      continue;
    }
    const std::string d = Departures(it->second, minerals.at(t), gas.at(t));
    EXPECT_TRUE(d.empty()) << t << " C:" << d;
  }
  EXPECT_TRUE(unreached.empty()) << "no report page at" << unreached << " C";
  for (const auto& [t, p] : last)
    EXPECT_TRUE(minerals.count(t)) << "a point off the 25 C grid: " << p.conditions;
}

INSTANTIATE_TEST_SUITE_P(RobustAcceptance, RobustReference,
                         ::testing::Values(
                             // The reference's own run input, 41 temperatures.
                             ReferenceCase{"From1100", 1100, false},
                             // Started cold where the minimiser itself needed the previous
                             // point's solution (400 C), and where the literal iteration stops.
                             ReferenceCase{"ColdFrom400", 400, true},
                             ReferenceCase{"ColdFrom150", 150, true}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

struct PathCase {
  const char* name;
  const char* input;  // run input, from the source folder
  std::vector<Field> fields;
  const char* limit;  // the limit message the run ends with
};

// Test names show the case's name, not its bytes.
void PrintTo(const PathCase& c, std::ostream* os) {
  *os << c.name;
}

class RobustPath : public ::testing::TestWithParam<PathCase> {};

// A path with no suppressed mineral runs to its limit in robust mode, and
// the last page of every point carries a certificate that passed.
TEST_P(RobustPath, RunsToItsLimitWithEveryPointCertified) {
  const PathCase& pc = GetParam();
  test::RunFolder f;
  std::string text = test::ReadText(fs::path(QUON_SOURCE_DIR) / pc.input);
  for (const Field& field : pc.fields) text = SetField(text, field);
  test::WriteText(f.path() / "quonrun.dat", WithoutSuppression(text));
  EXPECT_EQ(f.Run("--robust"), 0) << ConsoleEnd(f);
  const std::string report = test::ReadText(f.path() / "quonout.dat");
  EXPECT_NE(report.find(pc.limit), std::string::npos);
  const std::vector<Page> points = LastPages(ReadPages(report));
  EXPECT_GT(points.size(), 5u);
  for (const Page& p : points) EXPECT_EQ(p.certificate, 1) << p.conditions;
}

// Fields of the run input: line 5 holds ERPC, LOGFO2, PFLUID, TEMP, SINC,
// SLIM (F10 fields from column 0); line 11 the options bsto, ifra, ipun,
// nloo, iste, lims, looc, itre, idea, incr, incp, mins, ofla (I5).
const char* const kCoolingFull = "tests/data/cooling-full/quonrun.dat";
const char* const kTemperatureLimit = "TEMPERATURE REACHED GIVEN LIMIT OF";
const char* const kMixingLimit = "MIXING FRACTION REACHED GIVEN LIMIT OF";

INSTANTIATE_TEST_SUITE_P(
    Paths, RobustPath,
    ::testing::Values(
        PathCase{"Mixing", "examples/mixing/quonrun.dat", {}, kMixingLimit},
        PathCase{"Titration", "examples/titration/quonrun.dat", {}, kMixingLimit},
        // Solids left behind at every step.
        PathCase{"CoolingFractionated", kCoolingFull, {{11, 5, "    1"}}, kTemperatureLimit},
        PathCase{
            "MixingFractionated", "examples/mixing/quonrun.dat", {{11, 5, "    1"}}, kMixingLimit},
        PathCase{"TitrationFractionated",
                 "examples/titration/quonrun.dat",
                 {{11, 5, "    1"}},
                 kMixingLimit},
        // Other pressures, a start near the temperature cap, a path on to
        // 25 C, smaller steps.
        PathCase{"CoolingAtATenthAtm", kCoolingFull, {{5, 20, "   0.10000"}}, kTemperatureLimit},
        PathCase{"CoolingAt100Atm", kCoolingFull, {{5, 20, " 100.00000"}}, kTemperatureLimit},
        PathCase{"CoolingFrom1200", kCoolingFull, {{5, 30, "1200.00000"}}, kTemperatureLimit},
        PathCase{"CoolingTo25", kCoolingFull, {{5, 50, "25.0      "}}, kTemperatureLimit},
        PathCase{"CoolingBy10", kCoolingFull, {{5, 40, "-10.0     "}}, kTemperatureLimit},
        // A loose ERPC: the robust iteration converges to its own tolerance
        // all the same, so every point meets its certificate.
        PathCase{"LooseTolerance", kCoolingFull, {{5, 0, "0.1000D-05"}}, kTemperatureLimit},
        // Other gases: five times the hydrogen, a tenth of the water, five
        // times the sulfur dioxide (line 14 on: one component a line, MTOT
        // at column 19).
        PathCase{"ReducedGas", kCoolingFull, {{14, 19, "0.142500000D+02"}}, kTemperatureLimit},
        PathCase{"DryGas", kCoolingFull, {{15, 19, "0.827500000D+01"}}, kTemperatureLimit},
        PathCase{"SulfurRichGas", kCoolingFull, {{17, 19, "0.280000000D+02"}}, kTemperatureLimit},
        // Decompression at 700 C from 100 atm to 1 atm.
        PathCase{"Decompression",
                 kCoolingFull,
                 {{5, 20, " 100.00000"},
                  {5, 30, " 700.00000"},
                  {5, 40, "-10.0     "},
                  {5, 50, "1.0       "},
                  {11, 50, "    1"}},
                 "PRESSURE REACHED GIVEN LIMIT OF"},
        // The buffered gas cooled with its oxygen fugacity held (OFLAG 1).
        PathCase{"CoolingBuffered",
                 "examples/buffered/quonrun.dat",
                 {{11, 30, "    0"}, {11, 60, "    1"}},
                 kTemperatureLimit}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
}  // namespace quon
