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

TEST(RobustAcceptance, CoolingWithTheWholeDatabaseMatchesTheReference) {
  const fs::path data = fs::path(QUON_SOURCE_DIR) / "tests" / "data" / "cooling-full";
  test::RunFolder f;
  fs::copy_file(data / "quonrun.dat", f.path() / "quonrun.dat",
                fs::copy_options::overwrite_existing);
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
  for (int t = 1100; t >= 100; t -= 25) {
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

class RobustExample : public ::testing::TestWithParam<const char*> {};

TEST_P(RobustExample, RunsToItsLimitWithEveryPointCertified) {
  const std::string name = GetParam();
  test::RunFolder f;
  const std::string text =
      test::ReadText(fs::path(QUON_SOURCE_DIR) / "examples" / name / "quonrun.dat");
  test::WriteText(f.path() / "quonrun.dat", WithoutSuppression(text));
  EXPECT_EQ(f.Run("--robust"), 0) << ConsoleEnd(f);
  const std::string report = test::ReadText(f.path() / "quonout.dat");
  EXPECT_NE(report.find("MIXING FRACTION REACHED GIVEN LIMIT OF"), std::string::npos);
  const std::vector<Page> points = LastPages(ReadPages(report));
  EXPECT_GT(points.size(), 10u);
  for (const Page& p : points) EXPECT_EQ(p.certificate, 1) << p.conditions;
}

INSTANTIATE_TEST_SUITE_P(Paths, RobustExample, ::testing::Values("mixing", "titration"));

}  // namespace
}  // namespace quon
