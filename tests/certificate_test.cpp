// The certificate of a settled point: converged states of the examples pass
// with figures near rounding, and each kind of fault in a state (a species,
// a mineral amount, a component total, a log K, a capped or floored species,
// a missing solid-solution member, a negative matrix amount) raises the
// figure that measures it and fails the certificate.
#include "solver/Certificate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "driver/Run.h"
#include "io/Units.h"
#include "solver/ChemicalSystem.h"
#include "solver/Equilibrium.h"
#include "tests/RunFolder.h"
#include "tests/SolverTestSystems.h"

namespace quon {
namespace {

namespace fs = std::filesystem;
using test::SetField;

// Runs an example in-process, in a scratch folder; `edit` may change its run
// input first. The state of the run's end stays in `run`.
int RunExample(Run& run, const std::string& example,
               const std::function<std::string(std::string)>& edit = nullptr) {
  test::RunFolder f;
  std::string text =
      test::ReadText(fs::path(QUON_SOURCE_DIR) / "examples" / example / "quonrun.dat");
  if (edit) text = edit(text);
  test::WriteText(f.path() / "quonrun.dat", text);
  FILE* console = std::fopen("/dev/null", "w");
  return RunProgram(run, f.path().string(), console);
}

// The minerals that the literal iteration's examples suppress by hand.
const char* const kSuppressed =
    "SPINEL  \nFORSTERI\nMULLITE \nCORUNDUM\nARCANITE\nPERICLAS\nQANDILIT\n";

// The settled equilibrium of `example` at `temp` (an F10.5 field): the run
// solves at fixed conditions until its assemblage is stable, then ends at
// its first path step, a pressure step from 1 atm to the limit of 1 atm.
// The state is the equilibrium at 1 atm once PFLUID is set back. A run
// input with no suppressed name gets the hand-suppressed minerals, which the
// literal iteration needs.
void SettleAt(Run& run, const std::string& example, const std::string& temp) {
  ChemicalSystem& cs = run.cs();
  ASSERT_EQ(RunExample(run, example,
                       [&](std::string text) {
                         text = SetField(text, 5, 30, temp);
                         text = SetField(text, 5, 40, "1.0       1.0       ");
                         text = SetField(text, 11, 50, "    1");  // INCP
                         text = SetField(text, 11, 30, "    0");  // LOOC
                         const std::string list = "<SUPNAM>\n";
                         if (text.ends_with(list)) text += kSuppressed;
                         return text;
                       }),
            0);
  ASSERT_EQ(cs.PFLUID, 2.0);
  cs.PFLUID = 1.0;
}

int Mineral(const ChemicalSystem& cs, const char* name) {
  for (int j = 1; j <= cs.NMTOT; ++j)
    if (cs.MINNAM(j) == Name(name)) return j;
  ADD_FAILURE() << "no mineral " << name;
  return 1;
}

int Species(const ChemicalSystem& cs, const char* name) {
  for (int i = 1; i <= cs.NS; ++i)
    if (cs.NAME(i) == Name(name)) return i;
  ADD_FAILURE() << "no species " << name;
  return 1;
}

// log10 Q of mineral j from the component fugacities the state holds.
double LogQ(const ChemicalSystem& cs, int j) {
  double logq = 0;
  for (int e = 1; e <= cs.ITOTM(j); ++e)
    logq += cs.COEFM(j, e) * std::log10(cs.FUG(cs.ICOMPM(j, e)));
  return logq;
}

// Takes mineral j out of the matrix; the minerals after it move up.
void TakeOut(ChemicalSystem& cs, int j) {
  int q = 0;
  for (int p = 1; p <= cs.NMIN; ++p) {
    const int i = cs.MINLST(p);
    if (i == j) continue;
    ++q;
    cs.MINLST(q) = i;
    cs.MINPOS(i) = q;
  }
  cs.MINLST(cs.NMIN) = 0;
  cs.NMIN = q;
  cs.MINPOS(j) = 0;
  cs.ACTSS(j) = 0;
}

// A mineral outside the matrix that is a pure phase with components.
int PureOutside(const ChemicalSystem& cs) {
  for (int j = 1; j <= cs.NMTOT; ++j)
    if (cs.MINPOS(j) == 0 && cs.SSIDX(j) == 0 && cs.SUMNU(j) > 0) return j;
  ADD_FAILURE() << "no pure mineral outside the matrix";
  return 1;
}

struct SettledCase {
  const char* example;
  const char* temp;  // F10.5
};

class SettledPoint : public ::testing::TestWithParam<SettledCase>, protected test::State {};

// A settled point of the literal iteration at ERPC 1e-12: every residual is
// at the level of rounding, far inside the tolerances.
TEST_P(SettledPoint, PassesWithFiguresNearRounding) {
  SettleAt(run, GetParam().example, GetParam().temp);
  const Certificate c = CertifyPoint(cs);
  EXPECT_TRUE(c.passed);
  EXPECT_LT(c.mass_balance, 1e-11);
  EXPECT_LT(c.mass_action, 1e-11);
  EXPECT_LT(c.outside, 1e-9);
  EXPECT_GT(c.outside, -999);  // some mineral is outside the matrix
  EXPECT_LT(c.inside, 1e-10);
  EXPECT_GT(cs.NMIN, 0);
}

INSTANTIATE_TEST_SUITE_P(Examples, SettledPoint,
                         ::testing::Values(SettledCase{"single", "1000.00000"},
                                           SettledCase{"cooling", "1100.00000"},
                                           // halite and sylvite in solution
                                           SettledCase{"cooling", " 650.00000"},
                                           // oxygen fugacity imposed
                                           SettledCase{"buffered", " 900.00000"}));

TEST(Certificate, SingleEquilibriumWithSupersaturatedMineralsFails) {
  test::State state;
  ChemicalSystem& cs = state.cs;
  // examples/single solves the gas alone (LOOC 3): minerals that the gas
  // supersaturates were never admitted, so it is no equilibrium of the phases.
  ASSERT_EQ(RunExample(state.run, "single"), 0);
  const Certificate c = CertifyPoint(cs);
  EXPECT_FALSE(c.passed);
  EXPECT_GT(c.outside, 1.0);
  EXPECT_LT(c.mass_balance, 1e-11);
  EXPECT_LT(c.mass_action, 1e-11);
}

enum Figure { kMassBalance, kMassAction, kOutside, kInside };

double Of(const Certificate& c, Figure f) {
  switch (f) {
    case kMassBalance:
      return c.mass_balance;
    case kMassAction:
      return c.mass_action;
    case kOutside:
      return c.outside;
    case kInside:
      return c.inside;
  }
  return 0;
}

// The expected value of the raised figure (NaN: only that it fails) and
// the name the certificate gives it (empty: not checked).
struct Expected {
  Expected(double v, std::string a = "") : value(v), at(std::move(a)) {}  // NOLINT
  double value;
  std::string at;
};

// The name behind figure f, without its trailing blanks.
std::string NameOf(const Certificate& c, Figure f) {
  const Name* names[] = {&c.mass_balance_name, &c.mass_action_name, &c.outside_name,
                         &c.inside_name};
  std::string name(names[f]->view());
  return name.substr(0, name.find_last_not_of(' ') + 1);
}

std::string Trim(const Name& n) {
  std::string name(n.view());
  return name.substr(0, name.find_last_not_of(' ') + 1);
}

struct FaultCase {
  const char* name;
  const char* example;
  const char* temp;
  // Puts the fault into the settled state; returns what the raised figure
  // is expected to show.
  std::function<Expected(ChemicalSystem& cs)> fault;
  Figure raised;
  std::vector<Figure> untouched;  // figures that must keep their values
};

class Fault : public ::testing::TestWithParam<FaultCase>, protected test::State {};

TEST_P(Fault, RaisesItsFigureAndFails) {
  const FaultCase& fc = GetParam();
  SettleAt(run, fc.example, fc.temp);
  const Certificate before = CertifyPoint(cs);
  ASSERT_TRUE(before.passed);
  const Expected expected = fc.fault(cs);
  const Certificate after = CertifyPoint(cs);
  EXPECT_FALSE(after.passed);
  if (std::isnan(expected.value)) {
    EXPECT_GT(Of(after, fc.raised), 1e-5);
  } else {
    EXPECT_NEAR(Of(after, fc.raised), expected.value, 1e-9 * std::fabs(expected.value) + 1e-12);
  }
  if (!expected.at.empty()) {
    EXPECT_EQ(NameOf(after, fc.raised), expected.at);
  }
  for (Figure f : fc.untouched) EXPECT_EQ(Of(after, f), Of(before, f)) << f;
}

const double kNaN = std::nan("");

std::vector<FaultCase> FaultCases() {
  return {
      {"SpeciesMoles",
       "cooling",
       "1100.00000",
       [](ChemicalSystem& cs) {
         cs.MTRY(Species(cs, "CO")) *= 1.001;
         return Expected(std::log10(1.001), "CO");
       },
       kMassAction,
       {kOutside, kInside}},
      {"MineralAmount",
       "cooling",
       "1100.00000",
       [](ChemicalSystem& cs) {
         cs.MINTRY(cs.MINLST(1)) *= 1.01;
         return kNaN;
       },
       kMassBalance,
       {kMassAction, kOutside, kInside}},
      {"ComponentTotal",
       "cooling",
       "1100.00000",
       [](ChemicalSystem& cs) {
         // HCl's own moles exceed its total (other species hold negative
         // shares of it): the residual is relative to the larger.
         const int c = Species(cs, "HCL");
         const double change = 1e-6 * cs.MTOT(c);
         cs.MTOT(c) += change;
         return Expected(change / std::max(cs.MTOT(c), cs.MTRY(c)), "HCL");
       },
       kMassBalance,
       {kMassAction, kOutside, kInside}},
      {"GasTotal",
       "cooling",
       "1100.00000",
       [](ChemicalSystem& cs) {
         // The species' moles no longer add up to GASTOT; as P / GASTOT
         // enters every mass action, those move too.
         cs.GASTOT *= 1 + 1e-6;
         return Expected(1e-6 / (1 + 1e-6), "GASTOT");
       },
       kMassBalance,
       {}},
      {"LogKOfMatrixMineral",
       "cooling",
       "1100.00000",
       [](ChemicalSystem& cs) {
         cs.LOGK(cs.MINLST(1)) += 1e-3;
         return Expected(1e-3, Trim(cs.MINNAM(cs.MINLST(1))));
       },
       kInside,
       {kMassBalance, kMassAction, kOutside}},
      {"LogKOfMineralOutside",
       "cooling",
       "1100.00000",
       [](ChemicalSystem& cs) {
         const int j = PureOutside(cs);
         cs.LOGK(j) = LogQ(cs, j) - 0.01;
         return Expected(0.01, Trim(cs.MINNAM(j)));
       },
       kOutside,
       {kMassBalance, kMassAction, kInside}},
      {"IterationStoppedShort",
       "cooling",
       "1100.00000",
       [](ChemicalSystem& cs) {
         // Every component 10 % off, and the iteration stopped after one
         // pass: the species follow their laws, the balances do not close.
         // (Two passes from 1 % off would close them to 1.5e-9, within
         // the tolerance.)
         for (int c = 1; c <= cs.NCOMP; ++c) cs.MTRY(c) *= 1.1;
         cs.NLOOP = 1;
         io::RunFiles io;  // what the iteration writes is not looked at
         EXPECT_EQ(SolveEquilibrium(cs, io), 1);
         return kNaN;
       },
       kMassBalance,
       {}},
      {"SpeciesAtTheCap",
       "cooling",
       "1100.00000",
       [](ChemicalSystem& cs) {
         // A log K fifty decades lower puts CO far above the cap of the
         // mole numbers, where the species evaluation holds it.
         const int j = Species(cs, "CO");
         const double l = std::log10(cs.MTRY(j)) + 50;
         cs.LOGKSP(j) -= 50;
         EvaluateSpecies(cs);
         EXPECT_EQ(cs.MTRY(j), std::pow(10.0, cs.LOGCAP));
         return Expected(l - cs.LOGCAP, "CO");
       },
       kMassAction,
       {}},
      {"SpeciesHeldAtTheFloor",
       "cooling",
       "1100.00000",
       [](ChemicalSystem& cs) {
         // CO at the floor of the mole numbers while its law puts it at
         // its equilibrium moles, far above.
         const int j = Species(cs, "CO");
         const double l = std::log10(cs.MTRY(j));
         cs.MTRY(j) = 1e-300;
         return Expected(l + 300, "CO");
       },
       kMassAction,
       {kOutside, kInside}},
      {"NegativeMatrixMineral",
       "cooling",
       "1100.00000",
       [](ChemicalSystem& cs) {
         cs.MINTRY(cs.MINLST(1)) = -1e-9;
         return Expected(kNaN, Trim(cs.MINNAM(cs.MINLST(1))));
       },
       kInside,
       {kMassAction, kOutside}},
      {"ZeroMatrixMineral",
       "cooling",
       "1100.00000",
       [](ChemicalSystem& cs) {
         cs.MINTRY(cs.MINLST(cs.NMIN)) = 0;
         return Expected(kNaN, Trim(cs.MINNAM(cs.MINLST(cs.NMIN))));
       },
       kInside,
       {kMassAction, kOutside}},
      {"MemberMissingFromItsSolution",
       "cooling",
       " 650.00000",
       [](ChemicalSystem& cs) {
         // Sylvite taken out of the halite-sylvite solution: at its own
         // log Q it would be present at its old mole fraction, so the
         // solution's fractions add up to 1 + x(sylvite).
         const int h = Mineral(cs, "HALITE"), s = Mineral(cs, "SYLVITE");
         const double xs = cs.MINTRY(s) / (cs.MINTRY(h) + cs.MINTRY(s));
         TakeOut(cs, s);
         return Expected(std::log10(1 + xs), "SYLVITE");
       },
       kOutside,
       {kMassAction}},
      {"InactiveSolutionSummed",
       "cooling",
       " 650.00000",
       [](ChemicalSystem& cs) {
         // Neither member in the matrix, each at 0.6 of its saturation:
         // as pure phases both are undersaturated, together they are not.
         // They are left as the saturation test leaves removed members:
         // 1e-300 mol, still counted in their (now empty) active solution.
         const int h = Mineral(cs, "HALITE"), s = Mineral(cs, "SYLVITE");
         EXPECT_EQ(cs.B(h), 1.0);
         EXPECT_EQ(cs.B(s), 1.0);
         const int k = cs.ACTSS(h);
         TakeOut(cs, h);
         TakeOut(cs, s);
         cs.ACTSS(h) = cs.ACTSS(s) = k;
         cs.MINTRY(h) = cs.MINTRY(s) = 1e-300;
         cs.SSTOT(k) = 0;
         cs.LOGK(h) = LogQ(cs, h) - std::log10(0.6);
         cs.LOGK(s) = LogQ(cs, s) - std::log10(0.6);
         // Equal fractions: the solution is named by its first member.
         return Expected(std::log10(1.2), h < s ? "HALITE" : "SYLVITE");
       },
       kOutside,
       {kMassAction}},
      {"MemberOffItsFraction",
       "cooling",
       " 650.00000",
       [](ChemicalSystem& cs) {
         const int h = Mineral(cs, "HALITE"), s = Mineral(cs, "SYLVITE");
         const double x = cs.MINTRY(h) / (cs.MINTRY(h) + cs.MINTRY(s));
         cs.MINTRY(h) *= 1.1;
         const double xn = cs.MINTRY(h) / (cs.MINTRY(h) + cs.MINTRY(s));
         // Sylvite's fraction moves as well; halite's moves more.
         return Expected(
             std::max(std::log10(xn / x), std::log10((1 - x) / (1 - xn))),
             std::log10(xn / x) > std::log10((1 - x) / (1 - xn)) ? "HALITE" : "SYLVITE");
       },
       kInside,
       {kMassAction, kOutside}},
      {"OxygenBufferRelation",
       "buffered",
       " 900.00000",
       [](ChemicalSystem& cs) {
         // With an imposed fugacity the buffer is the oxygen species' mass
         // action: a log K that no longer fits it shows there.
         cs.LOGKSP(cs.NCOMP + 1) += 1e-3;
         return Expected(1e-3, "O2");
       },
       kMassAction,
       {kMassBalance, kOutside, kInside}},
  };
}

INSTANTIATE_TEST_SUITE_P(Certificate, Fault, ::testing::ValuesIn(FaultCases()),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(Certificate, WhatIsNoFault) {
  test::State state;
  ChemicalSystem& cs = state.cs;
  // Three changes that leave the equilibrium's equations as they were: the
  // total of component 1 under an imposed oxygen fugacity (an output of
  // the calculation), a mineral without components (nothing to form it
  // from), and SOLMOL (the minerals' share is formed from their amounts).
  SettleAt(state.run, "buffered", " 900.00000");
  const Certificate before = CertifyPoint(cs);
  ASSERT_TRUE(before.passed);
  cs.MTOT(1) *= 2;
  const int j = ++cs.NMTOT;
  cs.MINNAM(j) = Name("NOTHING");
  cs.ITOTM(j) = 0;
  cs.SUMNU(j) = 0;
  cs.LOGK(j) = -5;
  cs.SOLMOL.Fill(1, MAXC, 0.0);
  const Certificate after = CertifyPoint(cs);
  EXPECT_TRUE(after.passed);
  EXPECT_EQ(after.mass_balance, before.mass_balance);
  EXPECT_EQ(after.outside, before.outside);
}

TEST(Certificate, SpeciesBelowTheFloorIsAtItsLaw) {
  test::State state;
  ChemicalSystem& cs = state.cs;
  // A log K 400 decades higher puts CO below the least mole number a double
  // holds: the species evaluation holds it at 1e-300 mol, as close to its
  // law as the state can be. (The balances, which lose what CO held, are
  // not the point here.)
  SettleAt(state.run, "cooling", "1100.00000");
  const Certificate before = CertifyPoint(cs);
  const int j = Species(cs, "CO");
  cs.LOGKSP(j) += 400;
  EvaluateSpecies(cs);
  ASSERT_EQ(cs.MTRY(j), 1e-300);
  const Certificate after = CertifyPoint(cs);
  EXPECT_EQ(after.mass_action, before.mass_action);
}

TEST(Certificate, ComponentWithZeroTotal) {
  test::State state;
  ChemicalSystem& cs = state.cs;
  io::RunFiles& io = state.io;
  // Argon with a total of 0 is held at the floor of the mole numbers; its
  // residual of 1e-300 is measured against the moles of gas, not against a
  // total of 0 (or against its own floor, which would make it 100 %).
  test::ResetState(cs, io);
  test::HydrogenWaterGas(cs, 1.0, 9.0, 1.0, 9.0, 1.0);
  cs.MTOT(3) = 0;
  cs.MTRY(3) = 1e-300;
  cs.GASTOT = 10.0;
  cs.GREF = 10.0;
  cs.N = cs.NCOMP + 1;
  // The iteration's own tolerance for argon, ERPC times its moles, lies
  // below the floor, so it runs to its pass limit; hydrogen and water have
  // long converged by then.
  cs.NLOOP = 40;
  SolveEquilibrium(cs, io);
  EXPECT_EQ(cs.MTRY(3), 1e-300);
  const Certificate c = CertifyPoint(cs);
  EXPECT_TRUE(c.passed);
  EXPECT_LT(c.mass_balance, 1e-14);
  EXPECT_LT(c.mass_action, 1e-14);
  EXPECT_EQ(c.outside, -999);  // no mineral at all
  EXPECT_EQ(c.inside, 0);
}

TEST(Certificate, ReportLines) {
  test::State state;
  io::RunFiles& io = state.io;
  io.REPORT.Clear();
  Certificate c;
  c.mass_balance = 1.5e-14;
  c.mass_action = 3e-15;
  c.outside = -999;
  c.inside = 2.25e-13;
  c.passed = true;
  c.mass_balance_name = Name("GASTOT");
  c.mass_action_name = Name("FE(OH)2");
  c.inside_name = Name("CHIOLITE");
  WriteCertificate(io, c);
  // Each figure is followed by the name of what gives it; nothing is
  // outside the matrix, so that figure has none.
  EXPECT_EQ(io.REPORT.text(),
            "\r\n"
            "  CERTIFICATE OF THE EQUILIBRIUM\r\n"
            "\r\n"
            "     LARGEST MASS-BALANCE RESIDUAL (RELATIVE)         0.1500D-13   TOLERANCE  0.10D-07"
            "   GASTOT  \r\n"
            "     LARGEST MASS-ACTION RESIDUAL OF A GAS (LOG)      0.3000D-14   TOLERANCE  0.10D-05"
            "   FE(OH)2 \r\n"
            "     LARGEST LOG(Q/K) OUTSIDE THE MATRIX             -0.9990D+03   TOLERANCE  0.10D-05"
            "           \r\n"
            "     LARGEST ABS(LOG(Q/K)) IN THE MATRIX              0.2250D-12   TOLERANCE  0.10D-05"
            "   CHIOLITE\r\n"
            "\r\n"
            "     CERTIFICATE PASSED\r\n"
            "\r\n");
  io.REPORT.Clear();
  c.inside = std::numeric_limits<double>::infinity();
  c.passed = false;
  WriteCertificate(io, c);
  const std::string text = io.REPORT.text();
  EXPECT_NE(text.find("IN THE MATRIX            ************   TOLERANCE"), std::string::npos)
      << text;
  EXPECT_NE(text.find("     CERTIFICATE FAILED\r\n"), std::string::npos);
  io.REPORT.Clear();
}

}  // namespace
}  // namespace quon
