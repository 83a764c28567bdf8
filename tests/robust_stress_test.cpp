// Stress tests of the robust mode on synthetic systems with a known
// equilibrium (tests/SyntheticSystems.h): at the size limits, with a major
// component the literal update caps, with poor trial values and tens of
// minerals, with solid-solution members that must vanish, along a path
// whose assemblage changes at many points, and a single equilibrium with
// given minerals that must go. Each run must end with status 0, every
// settled point certified, and the known assemblage, mineral amounts and
// gas moles to 1e-6 relative.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "driver/Run.h"
#include "phases/MineralUpdate.h"
#include "solver/ChemicalSystem.h"
#include "solver/Equilibrium.h"
#include "solver/GasAlone.h"
#include "tests/FreshState.h"
#include "tests/RunFolder.h"
#include "tests/SyntheticSystems.h"

namespace quon {
namespace {

using test::Count;

// The figures of the last certificate in a report, for the failure messages.
std::string LastCertificate(const std::string& report) {
  const size_t at = report.rfind("CERTIFICATE OF THE EQUILIBRIUM");
  if (at == std::string::npos) return "no certificate";
  const size_t end = report.find("CERTIFICATE ", at + 30);
  return report.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

struct Outcome {
  int status = -1;
  std::string report;
};

// With QUON_STRESS_REPORTS set to a folder, the report of a run that did not
// settle every point is kept there as <case>-<seed>.txt, for the findings.
void KeepReport(const Outcome& out, const std::string& name) {
  const char* dir = std::getenv("QUON_STRESS_REPORTS");
  if (dir == nullptr || (out.status == 0 && Count(out.report, "NOT SETTLED") == 0)) return;
  std::string file = name;
  std::replace(file.begin(), file.end(), ' ', '-');
  std::replace(file.begin(), file.end(), ',', '-');
  test::WriteText(test::fs::path(dir) / (file + ".txt"), out.report);
}

// Writes the system into a scratch folder and runs it in-process; `run` then
// holds the state of the last point.
Outcome RunSynthetic(Run& run, const test::SyntheticSystem& sys, bool robust = true) {
  test::RunFolder f;
  test::WriteText(f.path() / "morvaxin.dat", sys.database);
  test::WriteText(f.path() / "quonrun.dat", sys.runinput);
  FILE* console = std::fopen("/dev/null", "w");
  RunOptions options;
  options.robust = robust;
  Outcome out;
  out.status = RunProgram(run, f.path().string(), console, options);
  out.report = test::ReadText(f.path() / "quonout.dat");
  return out;
}

// The state in `cs` against the known equilibrium: the same assemblage, and
// every amount within 1e-6 of the known one or within the known state's own
// uncertainty, when larger (the nearly dependent minerals of the size
// limits, whose amounts the equations determine to a few 1e-6 only).
void ExpectKnownEquilibrium(const ChemicalSystem& cs, const test::SyntheticSystem& sys) {
  std::map<std::string, double> found;
  for (int p = 1; p <= cs.NMIN; ++p) {
    const int j = cs.MINLST(p);
    std::string name(cs.MINNAM(j).view());
    name.erase(name.find_last_not_of(' ') + 1);
    found[name] = cs.MINTRY(j);
  }
  std::map<std::string, double> known, uncertain;
  for (const test::KnownMineral& m : sys.assemblage) {
    known[m.name] = m.moles;
    uncertain[m.name] = m.uncertainty;
  }
  std::string found_names, known_names;
  for (const auto& [n, v] : found) found_names += n + " ";
  for (const auto& [n, v] : known) known_names += n + " ";
  ASSERT_EQ(found_names, known_names);
  for (const auto& [n, v] : known) EXPECT_NEAR(found[n], v, std::max(1e-6 * v, uncertain[n])) << n;
  for (int c = 1; c <= cs.NCOMP; ++c) {
    const double v = sys.gas[c - 1];
    EXPECT_NEAR(cs.MTRY(c), v, std::max(1e-6, sys.gas_uncertainty[c - 1]) * v) << sys.names[c - 1];
  }
  EXPECT_NEAR(cs.GASTOT, sys.gastot, std::max(1e-6, sys.gastot_uncertainty) * sys.gastot);
}

struct StressCase {
  const char* what;
  test::SyntheticPlan plan;
  std::vector<uint64_t> seeds;
};

test::SyntheticPlan Limits() {  // 42 components, 649 species, N = 85
  test::SyntheticPlan s;
  s.ncomp = 42;
  s.inert = false;
  s.nspecies = 649 - 42;
  s.npure = 40;
  s.nmembers = 2;
  s.nouter = 300;
  return s;
}

test::SyntheticPlan FrozenMajor() {  // GREF half the gas: the major above the cap
  test::SyntheticPlan s;
  s.ncomp = 12;
  s.inert = false;
  s.nspecies = 60;
  s.npure = 6;
  s.nouter = 40;
  s.gastot_trial = 0.4;
  return s;
}

test::SyntheticPlan PoorStart() {  // tens of minerals given, trial values off
  test::SyntheticPlan s;
  s.ncomp = 32;
  s.nspecies = 250;
  s.npure = 28;
  s.nouter = 120;
  s.trial_decades = 0.5;
  return s;
}

test::SyntheticPlan SolutionThatVanishes(int limsol) {  // members given, must go
  test::SyntheticPlan s;
  s.ncomp = 10;
  s.nspecies = 40;
  s.npure = 4;
  s.nmembers = 2;
  s.nouter = 30;
  s.nouter_members = 2;
  s.list_outer_members = true;
  s.limsol = limsol;
  return s;
}

test::SyntheticPlan GivenMineralsMustGo() {  // a single equilibrium, many given
  test::SyntheticPlan s;
  s.ncomp = 20;
  s.nspecies = 120;
  s.npure = 12;
  s.nouter = 80;
  s.list_outer = 28;
  return s;
}

// Why the first try of a run's first unsettled point failed, as the report
// says it ("NO CONVERGENCE", "NO ROOM FOR A GAS", ...); empty when every
// point settled at its first try.
std::string FirstRetry(const std::string& report) {
  const std::string mark = "POINT NOT SETTLED (";
  const size_t at = report.find(mark);
  if (at == std::string::npos) return "";
  const size_t from = at + mark.size();
  return report.substr(from, report.find(')', from) - from);
}

// The sweep's count of the seeds that settled only through a retry, by case
// and reason.
using Retries = std::map<std::string, std::vector<uint64_t>>;

// One single equilibrium: status 0, its certificate passed, the known state;
// with `first_try`, settled by its first solve (no retry). A draw the
// generator rejects fails the test, except in the sweep, which only counts
// it. `retry` receives the reason of a retry, if there was one.
void ExpectSolved(Run& run, const test::SyntheticPlan& plan, const std::string& name, bool sweep,
                  bool first_try = false, std::string* retry = nullptr) {
  ChemicalSystem& cs = run.cs();
  test::SyntheticSystem sys;
  try {
    sys = test::MakeSynthetic(plan);
  } catch (const std::runtime_error& e) {
    if (!sweep) ADD_FAILURE() << "draw rejected: " << e.what();
    std::printf("draw rejected (seed %llu): %s\n", static_cast<unsigned long long>(plan.seed),
                e.what());
    return;
  }
  const Outcome out = RunSynthetic(run, sys);
  KeepReport(out, name);
  if (retry != nullptr) *retry = FirstRetry(out.report);
  SCOPED_TRACE(LastCertificate(out.report));
  ASSERT_EQ(out.status, 0);
  EXPECT_EQ(Count(out.report, "CERTIFICATE PASSED"), 1);
  EXPECT_EQ(Count(out.report, "CERTIFICATE FAILED"), 0);
  if (first_try) {
    EXPECT_EQ(Count(out.report, "NOT SETTLED"), 0);
  }
  ExpectKnownEquilibrium(cs, sys);
}

void ExpectSolvedCases(Run& run, const std::vector<StressCase>& cases, bool sweep = false,
                       Retries* retries = nullptr) {
  for (const StressCase& c : cases) {
    for (uint64_t seed : c.seeds) {
      const std::string name = std::string(c.what) + ", seed " + std::to_string(seed);
      SCOPED_TRACE(name);
      test::SyntheticPlan plan = c.plan;
      plan.seed = seed;
      std::string retry;
      ExpectSolved(run, plan, name, sweep, false, &retry);
      if (retries != nullptr && !retry.empty())
        (*retries)[c.what + (" (" + retry + ")")].push_back(seed);
    }
  }
}

// Among them, solutions one of whose members turns negative after the first
// steps of a solve: the solution leaves whole (a member left alone would
// stand as a pure phase), and the saturation test admits it again when it
// belongs (limits seed 1) or leaves it out when it must vanish.
TEST(RobustStress, SyntheticSingleEquilibriaAreFoundAndCertified) {
  test::State state;
  quon::Run& run = state.run;
  ExpectSolvedCases(run, {
                             {"limits", Limits(), {1, 2}},
                             {"frozen major", FrozenMajor(), {1, 2, 3}},
                             {"poor start", PoorStart(), {1, 2, 3}},
                             {"solution vanishes, LIMSOL 1", SolutionThatVanishes(1), {1, 2, 3}},
                             {"solution vanishes, LIMSOL 2", SolutionThatVanishes(2), {1, 2, 3}},
                             {"given minerals must go", GivenMineralsMustGo(), {1, 2, 3}},
                         });
}

// Limits seeds 28 and 41: the run input gives the known assemblage, 40
// pure minerals and a solution of two members for 42 components, and
// trial values up to 0.3 decades off. The minerals' compositions span the
// components, so their amounts are the small differences of the bulk and
// the gas's share of it, and the error of the start swings them by hundreds
// of times their size: in seed 28 the gas drains towards nothing (the
// minerals holding the whole bulk, MX035 at -0.39 mol; without it the gas
// drains again, MX040 at -3.1 mol), in seed 41 the solution leaves in the
// first steps and the rest stalls at the pass limit (MX040 at -17 mol).
// Each failed solve is taken again from the run input's start without the
// pure mineral it took below zero first; the solve converges, the
// saturation test admits the minerals again from settled points, and the
// point settles at its first try, with no retry from the gas alone.
TEST(RobustStress, LimitsStartFarFromItsSolutionSettlesAtTheFirstTry) {
  test::State state;
  quon::Run& run = state.run;
  const struct {
    uint64_t seed;
    const char* removal;  // the pure mineral the failed solve took below zero first
  } cases[] = {{28, "     MX035    MINTRY= -0.390D+00 MINERAL REMOVED FROM MATRIX"},
               {41, "     MX040    MINTRY= -0.171D+02 MINERAL REMOVED FROM MATRIX"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.seed);
    test::SyntheticPlan plan = Limits();
    plan.seed = c.seed;
    const test::SyntheticSystem sys = test::MakeSynthetic(plan);
    const Outcome out = RunSynthetic(run, sys);
    ASSERT_EQ(out.status, 0);
    EXPECT_EQ(Count(out.report, "NOT SETTLED"), 0);
    EXPECT_EQ(Count(out.report, "CERTIFICATE PASSED"), 1);
    // The removal comes before the first equilibrium: in the first solve.
    const size_t removal = out.report.find(c.removal);
    ASSERT_NE(removal, std::string::npos);
    EXPECT_LT(removal, out.report.find("NUMBER OF LOOPS USED"));
    ExpectKnownEquilibrium(run.cs(), sys);
  }
}

// Seed 151: the solution of the known assemblage, admitted again and again
// by the saturation test, overshot in its composition after four steps and
// left whole each time, until the assemblage cycled. Its members move in
// their logarithms and the point settles at its first try.
TEST(RobustStress, SolutionAdmittedAgainSettlesAtTheFirstTry) {
  test::State state;
  quon::Run& run = state.run;
  for (int limsol : {1, 2}) {
    SCOPED_TRACE(limsol);
    test::SyntheticPlan plan = SolutionThatVanishes(limsol);
    plan.seed = 151;
    ExpectSolved(run, plan, "solution vanishes, seed 151", false, true);
  }
}

// Twenty components (one inert), 40 minerals given of which 28 must go:
// the matrix starts at the phase-rule limit (19 minerals, the rest left out
// by the phase rule), where the minerals fix every log fugacity. In these
// seeds the fugacities they fix add up to 7e4 to 5e64 atm: that assemblage
// has no gas at 1 atm, no solve can converge with it, and it is not tried
// ("NO ROOM FOR A GAS"). The retry from the gas alone must start from a
// solved gas: with every total in the gas some 40 derived species lie far
// above the cap and the common step factor of the iteration falls to 1e-9
// (seeds 16, 22, 24); in seed 65 the mole numbers of that start span so
// many decades that the gas's Hessian is positive definite in exact
// arithmetic only.
TEST(RobustStress, GivenMineralsAtThePhaseRuleLimitAreSettled) {
  test::State state;
  quon::Run& run = state.run;
  std::string retry;
  for (uint64_t seed : {16, 22, 24, 65}) {
    SCOPED_TRACE(seed);
    test::SyntheticPlan plan = GivenMineralsMustGo();
    plan.seed = seed;
    ExpectSolved(run, plan, "given minerals must go, seed " + std::to_string(seed), false, false,
                 &retry);
    EXPECT_EQ(retry, "NO ROOM FOR A GAS");
  }
}

// Seeds 32 and 47: the given minerals fix fugacities adding up to 0.99 and
// 0.89 atm, which leaves the inert component the rest: the gas of that
// assemblage is fifty times the moles given, and the minerals' amounts
// hundreds of times theirs, of both signs. Its mass balances, whose terms
// cancel, are met to the rounding of their largest terms, and the solve
// converges at its first try (the saturation test then takes the minerals
// out one at a time).
TEST(RobustStress, GivenMineralsThatSwellTheGasSettleAtTheFirstTry) {
  test::State state;
  quon::Run& run = state.run;
  for (uint64_t seed : {32, 47}) {
    SCOPED_TRACE(seed);
    test::SyntheticPlan plan = GivenMineralsMustGo();
    plan.seed = seed;
    ExpectSolved(run, plan, "given minerals must go, seed " + std::to_string(seed), false, true);
  }
}

// The gas alone solved by its element potentials, from the start of a retry
// (every total in the gas) and from a start ten decades off: its mass
// balances and gas total hold to rounding with no species capped, on the
// systems whose retries stalled under the cap. With an imposed oxygen
// fugacity it declines and leaves the variables alone.
TEST(RobustStress, GasAloneIsSolvedFromFarStarts) {
  test::State state;
  quon::Run& run = state.run;
  ChemicalSystem& cs = state.cs;
  io::RunFiles& io = state.io;
  for (uint64_t seed : {16, 65}) {
    SCOPED_TRACE(seed);
    test::SyntheticPlan plan = GivenMineralsMustGo();
    plan.seed = seed;
    ASSERT_EQ(RunSynthetic(run, test::MakeSynthetic(plan)).status, 0);
    for (double offset : {1.0, 1e-10, 1e10}) {
      SCOPED_TRACE(offset);
      cs.NMIN = 0;
      cs.GASTOT = 0;
      for (int c = 1; c <= cs.NCOMP; ++c) {
        cs.MTRY(c) = offset * (cs.MTOT(c) > 0 ? cs.MTOT(c) : 1e-6);
        cs.GASTOT += cs.MTRY(c);
      }
      ASSERT_TRUE(SolveGasAlone(cs));
      EXPECT_EQ(cs.GREF, cs.GASTOT);
      cs.LOGCAP = 300;  // nothing capped: the residuals of the gas itself
      EvaluateSpecies(cs);
      CheckMatrixSize(cs, io);
      AssembleSystem(cs);
      for (int c = 1; c <= cs.NCOMP; ++c) {
        double largest = std::fabs(cs.MTOT(c));
        for (int j = 1; j <= cs.NS; ++j)
          for (int k = j <= cs.NCOMP ? 1 : 2; k <= cs.ITOT(j); ++k)
            if (cs.ICOMP(j, k) == c) largest = std::max(largest, std::fabs(cs.MTRY(j)));
        EXPECT_LE(std::fabs(cs.F(c)), 1e-12 * largest) << cs.NAME(c).view();
      }
      EXPECT_LE(std::fabs(cs.F(cs.NCOMP + 1)), 1e-12 * cs.GASTOT);
    }
  }
  cs.FO2 = 1e-12;
  const double gastot = cs.GASTOT;
  cs.GASTOT = 2 * gastot;
  EXPECT_FALSE(SolveGasAlone(cs));
  EXPECT_EQ(cs.GASTOT, 2 * gastot);
}

test::SyntheticPlan BusyPath(uint64_t seed) {
  test::SyntheticPlan s;
  s.seed = seed;
  s.ncomp = 10;
  s.nspecies = 60;
  s.npure = 5;
  s.nouter = 80;
  s.looc = 0;
  s.temp = 900;
  s.sinc = -25;
  s.slim = 300;
  s.design_temp = 300;
  s.b_mineral = 8000;
  s.b_species = 3000;
  s.list_matrix = false;
  return s;
}

// A cooling path over a system whose log K vary with 1/T, so that minerals
// appear and leave at many points; the known equilibrium is the last point.
// Every point settles at its first try, except where the assemblage of the
// point before leaves no room for a gas at the new temperature: no solve
// can converge with it, and the point is approached again from the last one
// in shorter steps, across the phase change that lies between them.
void ExpectBusyPathSettled(Run& run, uint64_t seed, Retries* retries = nullptr) {
  ChemicalSystem& cs = run.cs();
  SCOPED_TRACE(seed);
  const test::SyntheticSystem sys = test::MakeSynthetic(BusyPath(seed));
  const Outcome out = RunSynthetic(run, sys);
  KeepReport(out, "busy path, seed " + std::to_string(seed));
  const std::string retry = FirstRetry(out.report);
  if (retries != nullptr && !retry.empty())
    retries->operator[]("busy path (" + retry + ")").push_back(seed);
  ASSERT_EQ(out.status, 0);
  EXPECT_NE(out.report.find("TEMPERATURE REACHED GIVEN LIMIT OF  300.000"), std::string::npos);
  EXPECT_GE(Count(out.report, "CERTIFICATE PASSED"), 25);
  EXPECT_EQ(Count(out.report, "CERTIFICATE FAILED"), 0);
  EXPECT_EQ(Count(out.report, "NOT SETTLED"), Count(out.report, "NOT SETTLED (NO ROOM FOR A GAS)"));
  ExpectKnownEquilibrium(cs, sys);
}

TEST(RobustStress, BusyPathSettlesEveryPointAndEndsAtTheKnownEquilibrium) {
  test::State state;
  quon::Run& run = state.run;
  for (uint64_t seed : {1, 2}) ExpectBusyPathSettled(run, seed);
}

// Seed 3: at 300 C MX003 is admitted to six minerals three of which must
// then leave; solved whole, that assemblage has no gas (the gas swells
// without bound), and the point must settle at the first try all the same
// (seed 37 likewise), with no restart from the point before.
TEST(RobustStress, BusyPathSettlesAtTheFirstTryAfterManyChanges) {
  test::State state;
  quon::Run& run = state.run;
  for (uint64_t seed : {3, 37}) ExpectBusyPathSettled(run, seed);
}

// Seed 124: at 300 C the seven minerals of 325 C fix log fugacities whose
// gas species add up to 3.2 atm at least: that assemblage has no gas at
// 1 atm, and the point is not tried with it but approached again from
// 325 C in two steps of 12.5, across the phase change between them.
TEST(RobustStress, BusyPathPointWithoutRoomForAGasIsApproachedInShorterSteps) {
  test::State state;
  quon::Run& run = state.run;
  const test::SyntheticSystem sys = test::MakeSynthetic(BusyPath(124));
  const Outcome out = RunSynthetic(run, sys);
  ASSERT_EQ(out.status, 0);
  EXPECT_EQ(Count(out.report, "POINT NOT SETTLED"), 1);
  EXPECT_NE(out.report.find("     THE PURE MINERALS OF THE MATRIX HOLD THE GAS AT 0.3155D+01 ATM "
                            "OR MORE (PFLUID  1.000    )\r\n\r\n"
                            "     POINT NOT SETTLED (NO ROOM FOR A GAS) AT  300.000 DEG.C."),
            std::string::npos);
  EXPECT_NE(out.report.find("RESTARTED FROM THE LAST SETTLED POINT AT  325.000"),
            std::string::npos);
  EXPECT_EQ(Count(out.report, "CERTIFICATE FAILED"), 0);
  ExpectKnownEquilibrium(run.cs(), sys);
}

// Seed 30: at the first point (900 C, no mineral given) the saturation test
// admits a ninth mineral to eight, at the phase-rule limit of the nine
// components minerals can hold; solved whole, the nine empty the gas, and
// with no point before it the first point has no restart to fall back on.
TEST(RobustStress, BusyPathFirstPointAtThePhaseRuleLimitIsSettled) {
  test::State state;
  quon::Run& run = state.run;
  ExpectBusyPathSettled(run, 30);
}

// The larger sweep, outside ctest: every case over the seeds
// QUON_STRESS_FIRST..QUON_STRESS_LAST (default 1..40), run with
//   quon_tests --gtest_also_run_disabled_tests --gtest_filter=RobustStress.DISABLED_Sweep
TEST(RobustStress, DISABLED_Sweep) {
  test::State state;
  quon::Run& run = state.run;
  auto env = [](const char* name, uint64_t fallback) {
    const char* v = std::getenv(name);
    return v != nullptr ? std::strtoull(v, nullptr, 10) : fallback;
  };
  const uint64_t first = env("QUON_STRESS_FIRST", 1), last = env("QUON_STRESS_LAST", 40);
  Retries retries;
  std::vector<uint64_t> seeds;
  for (uint64_t s = first; s <= last; ++s) seeds.push_back(s);
  ExpectSolvedCases(run,
                    {
                        {"limits", Limits(), seeds},
                        {"frozen major", FrozenMajor(), seeds},
                        {"poor start", PoorStart(), seeds},
                        {"solution vanishes, LIMSOL 1", SolutionThatVanishes(1), seeds},
                        {"solution vanishes, LIMSOL 2", SolutionThatVanishes(2), seeds},
                        {"given minerals must go", GivenMineralsMustGo(), seeds},
                    },
                    true, &retries);
  for (uint64_t seed : seeds) ExpectBusyPathSettled(run, seed, &retries);
  // The seeds that settled only through a retry, by case and reason.
  for (const auto& [what, list] : retries) {
    std::string line = "retried: " + what + ": " + std::to_string(list.size()) + " seeds:";
    for (uint64_t seed : list) line += " " + std::to_string(seed);
    std::printf("%s\n", line.c_str());
  }
}

}  // namespace
}  // namespace quon
