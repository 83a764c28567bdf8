// Whole runs through the driver's own code, checked against the chemistry
// rather than against the solver's code: mass action of every species and
// mineral, mass balances including the solids, the imposed oxygen fugacity,
// the halite-sylvite solution, a resumed path, and the stop of an
// assemblage that cycles.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "driver/Run.h"
#include "io/Units.h"
#include "solver/ChemicalSystem.h"
#include "tests/FreshState.h"
#include "tests/RunFolder.h"

namespace quon {
namespace {

namespace fs = std::filesystem;
using test::SetField;

int RunIn(Run& run, const test::RunFolder& f) {
  FILE* console = std::fopen("/dev/null", "w");
  return RunProgram(run, f.path().string(), console);
}

// log10 of the fugacity of species i as the state holds it.
double LogF(const ChemicalSystem& cs, int i) {
  return std::log10(cs.FUG(i));
}

// Every derived species satisfies log f = sum of coefficients times log f of
// its components - log K; every mass balance (gas and solids) closes.
// With `assemblage` the minerals are checked too (runs with a saturation test).
void ExpectEquilibrium(const ChemicalSystem& cs, double tol, bool assemblage = true) {
  const ChemicalSystem& C = cs;
  for (int j = C.NCOMP + 1; j <= C.NS; ++j) {
    if (C.MTRY(j) <= 1e-280) continue;  // held at the floor of the mole numbers
    double rhs = -C.LOGKSP(j);
    for (int k = 2; k <= C.ITOT(j); ++k) rhs += C.COEF(j, k) * LogF(cs, C.ICOMP(j, k));
    if (C.FO2 != 0 && j == C.NCOMP + 1) continue;  // held at the imposed value
    EXPECT_NEAR(LogF(cs, j), rhs, 1e-8) << C.NAME(j).view();
    // The fugacity is the mole fraction times the pressure.
    EXPECT_NEAR(C.FUG(j), C.MTRY(j) / C.GASTOT * C.PFLUID, 1e-9 * C.FUG(j) + 1e-300);
  }
  double total = 0;
  for (int i = 1; i <= C.NS; ++i) total += C.MTRY(i);
  EXPECT_NEAR(total, C.GASTOT, tol * C.GASTOT);
  for (int c = 1; c <= C.NCOMP; ++c) {
    if (C.FO2 != 0 && c == 1) continue;  // component 1 is an output then
    double sum = C.MTRY(c);
    for (int j = C.NCOMP + 1; j <= C.NS; ++j) {
      for (int k = 2; k <= C.ITOT(j); ++k) {
        if (C.ICOMP(j, k) == c) {
          sum += C.COEF(j, k) * C.MTRY(j);
          break;
        }
      }
    }
    for (int p = 1; p <= C.NMIN; ++p) {
      int m = C.MINLST(p);
      for (int k = 1; k <= C.ITOTM(m); ++k) {
        if (C.ICOMPM(m, k) == c) sum += C.COEFM(m, k) * C.MINTRY(m);
      }
    }
    EXPECT_NEAR(sum, C.MTOT(c), tol * std::max(std::fabs(C.MTOT(c)), 1e-30)) << C.NAME(c).view();
  }
  // Every mineral in the matrix: log Q - log a = log K; none outside it is
  // supersaturated.
  if (!assemblage) return;
  for (int m = 1; m <= C.NMTOT; ++m) {
    double logq = 0;
    for (int k = 1; k <= C.ITOTM(m); ++k) logq += C.COEFM(m, k) * LogF(cs, C.ICOMPM(m, k));
    if (C.MINPOS(m) != 0) {
      double loga = 0;
      if (C.ACTSS(m) != 0) loga = C.B(m) * std::log10(C.MINTRY(m) / C.SSTOT(C.ACTSS(m)));
      EXPECT_NEAR(logq - loga, C.LOGK(m), 1e-8) << C.MINNAM(m).view();
      EXPECT_GT(C.MINTRY(m), 0) << C.MINNAM(m).view();
    } else {
      EXPECT_LT((logq - C.LOGK(m)) / C.SUMNU(m), 1e-6) << C.MINNAM(m).view() << " supersaturated";
    }
  }
}

// A run input at `temp` that solves at fixed conditions until the
// assemblage is stable, then ends at the first path step: a pressure path
// of one step from 1 atm to a limit of 1 atm.
std::string FixedConditions(const std::string& example, const std::string& temp) {
  std::string text =
      test::ReadText(fs::path(QUON_SOURCE_DIR) / "examples" / example / "quonrun.dat");
  text = SetField(text, 5, 30, temp);
  text = SetField(text, 5, 40, "1.0       1.0       ");
  return SetField(text, 11, 50, "    1");  // INCP
}

TEST(WholeRun, StableAssemblageAtFixedConditions) {
  test::State state;
  ChemicalSystem& cs = state.cs;
  test::RunFolder f;
  test::WriteText(f.path() / "quonrun.dat", FixedConditions("cooling", " 900.00000"));
  ASSERT_EQ(RunIn(state.run, f), 0);
  // The run ended at the step to 2 atm; the state is the equilibrium at 1.
  EXPECT_EQ(cs.PFLUID, 2.0);
  cs.PFLUID = 1.0;
  EXPECT_GE(cs.NMIN, 4);
  ExpectEquilibrium(cs, 1e-9);
  std::string report = test::ReadText(f.path() / "quonout.dat");
  EXPECT_NE(report.find("PRESSURE REACHED GIVEN LIMIT OF"), std::string::npos);
}

TEST(WholeRun, HaliteSylviteSolidSolution) {
  test::State state;
  ChemicalSystem& cs = state.cs;
  test::RunFolder f;
  test::WriteText(f.path() / "quonrun.dat", FixedConditions("cooling", " 650.00000"));
  ASSERT_EQ(RunIn(state.run, f), 0);
  cs.PFLUID = 1.0;
  int halite = 0, sylvite = 0;
  for (int j = 1; j <= cs.NMTOT; ++j) {
    if (cs.MINNAM(j) == Name("HALITE")) halite = j;
    if (cs.MINNAM(j) == Name("SYLVITE")) sylvite = j;
  }
  ASSERT_NE(halite, 0);
  ASSERT_NE(sylvite, 0);
  ASSERT_NE(cs.MINPOS(halite), 0);
  ASSERT_NE(cs.MINPOS(sylvite), 0);
  ASSERT_NE(cs.ACTSS(halite), 0);
  EXPECT_EQ(cs.ACTSS(halite), cs.ACTSS(sylvite));
  double xh = cs.MINTRY(halite) / cs.SSTOT(cs.ACTSS(halite));
  double xs = cs.MINTRY(sylvite) / cs.SSTOT(cs.ACTSS(sylvite));
  EXPECT_NEAR(xh + xs, 1.0, 1e-12);
  EXPECT_GT(xh, 0.01);
  EXPECT_GT(xs, 0.01);
  ExpectEquilibrium(cs, 1e-9);
}

TEST(WholeRun, BufferedExampleHoldsTheOxygenFugacity) {
  test::State state;
  ChemicalSystem& cs = state.cs;
  test::RunFolder f("buffered");
  ASSERT_EQ(RunIn(state.run, f), 0);
  EXPECT_NEAR(LogF(cs, cs.NCOMP + 1), -12.0, 1e-12);
  // Component 1's total is an output: the hydrogen of the gas.
  double h2 = cs.MTRY(1);
  for (int j = cs.NCOMP + 1; j <= cs.NS; ++j) {
    for (int k = 2; k <= cs.ITOT(j); ++k) {
      if (cs.ICOMP(j, k) == 1) {
        h2 += cs.COEF(j, k) * cs.MTRY(j);
        break;
      }
    }
  }
  EXPECT_NEAR(cs.MTOT(1), h2, 1e-9 * std::fabs(h2));
  EXPECT_GT(std::fabs(cs.MTOT(1) - 2.85), 1e-3);  // not the run input's total
  ExpectEquilibrium(cs, 1e-9, false);
}

TEST(WholeRun, GasOnlyExamplesAreTrueEquilibria) {
  test::State state;
  ChemicalSystem& cs = state.cs;
  test::RunFolder f("single");
  ASSERT_EQ(RunIn(state.run, f), 0);
  EXPECT_EQ(cs.NMIN, 0);
  ExpectEquilibrium(cs, 1e-10, false);
}

// The species mole numbers of the last page of each temperature in a report.
std::map<std::string, std::map<std::string, double>> SpeciesByTemperature(
    const std::string& report) {
  std::map<std::string, std::map<std::string, double>> pages;
  std::istringstream in(report);
  std::string line, temp;
  std::map<std::string, double> page;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind(" TEMPERATURE = ", 0) == 0) {
      if (!temp.empty()) pages[temp] = page;
      temp = line.substr(15, 8);
      page.clear();
    } else if (!temp.empty() && line.size() >= 26 && line[0] == ' ' && line[4] == ' ' &&
               std::isdigit(static_cast<unsigned char>(line[3])) && line[13] == ' ' &&
               line.find('D', 14) == 21) {
      std::string num = line.substr(14, 11);
      num[num.find('D')] = 'E';
      page[line.substr(5, 8)] = std::stod(num);
    }
  }
  if (!temp.empty()) pages[temp] = page;
  return pages;
}

// The cooling gas with every amount (component totals, trial moles and
// GASTOT) multiplied by ten: about 1000 mol and 20 kg of gas, whose weight
// GASGRM no longer fits its F10.5 field with five decimals.
std::string HeavyCoolingGas(const std::string& text) {
  std::istringstream in(text);
  std::string out, l;
  for (int n = 1; std::getline(in, l); ++n) {
    if (n == 5) l.replace(60, 10, "  999.5412");
    // A component record: totals and trial moles in two D16.9 fields.
    if (l.size() >= 50 && l[30] == 'D' && l[46] == 'D') {
      for (size_t col : {18, 34}) {
        char field[32];
        std::string d = l.substr(col, 16);
        d[12] = 'E';
        std::snprintf(field, sizeof field, "%16.9E", 10 * std::stod(d));
        l.replace(col, 16, field);
      }
    }
    out += l + "\n";
  }
  return out;
}

TEST(WholeRun, ResumedPathReachesTheSameEquilibria) {
  // The whole cooling path, and the same path stopped at 600 C and resumed
  // from the pickup it left in quonrun.dat; for the bundled gas and for one
  // so heavy that the pickup writes its weight with fewer decimals.
  const std::string bundled =
      test::ReadText(fs::path(QUON_SOURCE_DIR) / "examples/cooling/quonrun.dat");
  for (bool heavy : {false, true}) {
    SCOPED_TRACE(heavy ? "heavy gas" : "bundled gas");
    const std::string text = heavy ? HeavyCoolingGas(bundled) : bundled;
    test::RunFolder whole;
    test::WriteText(whole.path() / "quonrun.dat", text);
    ASSERT_EQ(whole.Run(), 0);
    test::RunFolder part;
    test::WriteText(part.path() / "quonrun.dat", SetField(text, 5, 50, "600.0     "));
    ASSERT_EQ(part.Run(), 0);
    EXPECT_EQ(test::ReadText(part.path() / "quonout.dat").find("WARNING"), std::string::npos);
    std::string pickup = test::ReadText(part.path() / "quonrun.dat");
    EXPECT_NE(pickup.find(" 600.00000"), std::string::npos);
    if (heavy) {
      // GASGRM, columns 41-50 of the second parameter record: four decimals.
      const size_t at = pickup.find("< SUPRNT >\r\n") + 12;
      EXPECT_EQ(pickup.substr(at + 40, 10).find('.'), 5u) << pickup.substr(at, 60);
    }
    test::WriteText(part.path() / "quonrun.dat", SetField(pickup, 5, 50, "175.0     "));
    ASSERT_EQ(part.Run(), 0);

    auto a = SpeciesByTemperature(test::ReadText(whole.path() / "quonout.dat"));
    auto b = SpeciesByTemperature(test::ReadText(part.path() / "quonout.dat"));
    int compared = 0;
    for (const auto& [temp, species] : b) {
      if (temp == " 600.000") continue;  // the resumed run's first point is solved again
      ASSERT_TRUE(a.count(temp)) << temp;
      for (const auto& [name, moles] : species) {
        ASSERT_TRUE(a[temp].count(name)) << temp << " " << name;
        // Five printed digits: at most one unit of the last one apart.
        EXPECT_NEAR(moles, a[temp][name], 1.0001e-5 * std::fabs(moles)) << temp << " " << name;
        ++compared;
      }
    }
    EXPECT_EQ(b.size(), 18u);  // 600 C down to 175 C
    EXPECT_GT(compared, 400);
    // The continued plot file has number blocks and no heading.
    std::string plot = test::ReadText(part.path() / "quonplot.dat");
    EXPECT_EQ(plot.find("BASALTIC"), std::string::npos);
  }
}

TEST(WholeRun, AssemblageThatCyclesStopsTheRun) {
  // A mineral whose formula names water twice (-1 and +2) converges only
  // slowly, as its row and column of the Jacobian carry the later
  // coefficient alone; with a loose tolerance it ends its solve off
  // equilibrium, is removed, is supersaturated again in the gas alone, is
  // admitted again... at the same conditions.
  test::RunFolder f;
  test::WriteText(f.path() / "morvaxin.dat",
                  "TWO-COMPONENT DATABASE\n"
                  "********\n"
                  "H2               2.0159\n"
                  "H2O             18.0153\n"
                  "\n"
                  "separator\n"
                  "DUPWATER    36.03 2 -1.000 2 2.000 2 1.000 0\n"
                  "text\n"
                  "text\n"
                  "        -0.4800000D-01 0.0000000D+00 0.0000000D+00 0.0000000D+00 0.0000000D+00\n"
                  "\n");
  test::WriteText(f.path() / "quonrun.dat",
                  "CYCLE\nCYCLE\n\nhead\n"
                  "0.1000D-03   0.00000   1.000001000.00000-25.00     100.0       0.00000\n"
                  "\nhead\n"
                  "   0.00000 0.000    0.0000D+00   0.00000   0.000000.1000D-09\n"
                  "\nhead\n"
                  "    2    0    0  200    0    1    0    0    0    0    0    0    1\n"
                  "\nhead\n"
                  "    1 H2           0.100000000D+00 0.100000000D+00  1.0000  0.0000D+00\n"
                  "    2 H2O          0.900000000D+00 0.900000000D+00  1.0000  0.0000D+00\n"
                  "\nhead\n\nhead\n\nhead\n");
  EXPECT_EQ(f.Run(), 2);
  std::string report = test::ReadText(f.path() / "quonout.dat");
  std::string message =
      "\r\n     MINERAL ASSEMBLAGE CYCLES AT THE SAME CONDITIONS.\r\n     EXECUTION "
      "ABORTED.\r\n\r\n\r\n";
  ASSERT_GE(report.size(), message.size());
  EXPECT_EQ(report.substr(report.size() - message.size()), message);
  std::string console = test::ReadText(f.path() / "console.txt");
  EXPECT_EQ(console.substr(console.size() - message.size()), message);
  EXPECT_NE(report.find("DUPWATER DOES NOT SATISFY ANYMORE THE MASS ACTION EQUATION"),
            std::string::npos);
}

}  // namespace
}  // namespace quon

namespace quon {
namespace {

TEST(WholeRun, PickupThatWouldNotReadBackKeepsThePreviousFile) {
  // A pressure path from 999999990 to 1e9 atm: at 1e9 atm,
  // PFLUID no longer fits the F10.5 field of the run input even with no
  // decimals left.
  test::RunFolder f;
  test::WriteText(f.path() / "quonrun.dat",
                  "HIGH PRESSURE\nH2-H2O\n\nhead\n"
                  "0.1000D-11   0.00000999999990. 900.000005.0       1.000000E9   0.00000\n"
                  "\nhead\n"
                  "   0.00000 0.000    0.0000D+00   0.00000   0.000000.1000D-09\n"
                  "\nhead\n"
                  "   18    0    0  200    0    1    0    0    0    0    1    0    1\n"
                  "\nhead\n"
                  "    1 H2           0.100000000D+01 0.100000000D+01  1.0000  0.0000D+00\n"
                  "    2 H2O          0.900000000D+01 0.900000000D+01  1.0000  0.0000D+00\n"
                  "\nhead\n\nhead\n\nhead\n");
  ASSERT_EQ(f.Run(), 0);
  std::string report = test::ReadText(f.path() / "quonout.dat");
  EXPECT_NE(report.find("PRESSURE REACHED GIVEN LIMIT OF"), std::string::npos);
  std::string warning =
      "     THE PICKUP WOULD NOT READ BACK AS A RUN INPUT (A VALUE\r\n"
      "     TOO LARGE FOR ITS FIELD): quonrun.dat KEEPS ITS PREVIOUS CONTENTS.\r\n";
  EXPECT_NE(report.find(warning), std::string::npos);
  EXPECT_NE(test::ReadText(f.path() / "console.txt").find(warning), std::string::npos);
  // The file holds the last pickup that reads back: the point at 999999995
  // atm, written with no decimals left.
  std::string pickup = test::ReadText(f.path() / "quonrun.dat");
  EXPECT_NE(pickup.find("0.1000D-11   0.00000999999995. 900.00000"), std::string::npos);
  EXPECT_FALSE(fs::exists(f.path() / "quonrun.dat.new"));
}

}  // namespace
}  // namespace quon
