// The certificate of a settled point: every equation of the equilibrium is
// evaluated again from the reported state (mole numbers, GASTOT, mineral
// amounts, log K), with none of the iteration's own residuals, caps or
// bookkeeping, so that a fault in the solver cannot hide in its own check.
//
// Outline:
//   (a) mass balances: gas share + matrix minerals against MTOT, and GASTOT
//       against the sum of the species' moles, relative;
//   (b) mass action of every derived gas species, log10 units;
//   (c) log10(Q/K) of every phase outside the matrix (a solid solution as a
//       whole: the log of its members' equilibrium fractions summed);
//   (d) |log10(Q/K)| of every matrix mineral (log Q - log x for a member),
//       and every matrix amount positive.
#include "solver/Certificate.h"

#include <cmath>
#include <limits>

#include "io/FieldFormat.h"
#include "io/Units.h"
#include "solver/ChemicalSystem.h"
#include "solver/LibmPow.h"

namespace quon {
namespace {

// Tolerances of the four figures. The report prints five significant digits
// of a mole number (5e-5 relative at worst) and log fugacities to 1e-4, and
// an independent Gibbs-energy minimiser accepts its own solutions at 1e-7
// relative and 1e-5 log units.
// The iteration at ERPC 1e-12 leaves residuals near 1e-13, so the bounds
// below are four to six decades above rounding (nothing converged ever fails
// by noise) and ten times tighter than the independent check (a point that
// stopped short of convergence, or a wrong phase, fails).
constexpr double kMassBalanceTol = 1e-8;  // relative to the component total
constexpr double kMassActionTol = 1e-6;   // log10 of a gas species' mole number
constexpr double kOutsideTol = 1e-6;      // log10(Q/K) of a phase outside the matrix
constexpr double kInsideTol = 1e-6;       // |log10(Q/K)| of a matrix mineral
constexpr double kNone = -999;            // the outside figure when no phase is outside
constexpr double kLogFloor = -300;        // log10 of the least mole number of a species
constexpr double kFloorSlack = 1e-9;      // log10 of 1e-300 may differ from -300 in its last bits

const io::StaticLayout kHeading(R"%(/,"  ","CERTIFICATE OF THE EQUILIBRIUM",/)%");
const io::StaticLayout kMassBalanceLine(
    R"%(5X,"LARGEST MASS-BALANCE RESIDUAL (RELATIVE)       ",D12.4,"   TOLERANCE",D10.2,3X,A8)%");
const io::StaticLayout kMassActionLine(
    R"%(5X,"LARGEST MASS-ACTION RESIDUAL OF A GAS (LOG)    ",D12.4,"   TOLERANCE",D10.2,3X,A8)%");
const io::StaticLayout kOutsideLine(
    R"%(5X,"LARGEST LOG(Q/K) OUTSIDE THE MATRIX            ",D12.4,"   TOLERANCE",D10.2,3X,A8)%");
const io::StaticLayout kInsideLine(
    R"%(5X,"LARGEST ABS(LOG(Q/K)) IN THE MATRIX            ",D12.4,"   TOLERANCE",D10.2,3X,A8)%");
const io::StaticLayout kVerdict(R"%(/,5X,"CERTIFICATE ",A6,/)%");

constexpr double kInf = std::numeric_limits<double>::infinity();

// A figure and the name of what gives it.
struct Worst {
  double value;
  Name at;
};

// The larger of a figure and a new value, with the name of what gives it
// (the first name offered when the figure does not move); a value that is
// not a number counts as infinitely large, so that it can never pass.
void Raise(Worst& figure, double value, const Name& name) {
  if (std::isnan(value)) value = kInf;
  if (value > figure.value || (value >= figure.value && figure.at.IsBlank())) {
    figure.value = value;
    figure.at = name;
  }
}

// The logarithms the equations are written in, formed once for a
// certificate: log10(GAMMA(c) MTRY(c)) of every component and
// log10(PFLUID / GASTOT); a component's log fugacity is their sum.
struct Logs {
  Vec<double, MAXC> lgm;
  double lpg = 0;
};

Logs FormLogs(const ChemicalSystem& cs) {
  Logs logs;
  for (int c = 1; c <= cs.NCOMP; ++c) logs.lgm(c) = cs.GAMMA(c) * cs.MTRY(c);
  if (cs.NCOMP >= 1) CommonLogs(&logs.lgm(1), &logs.lgm(1), cs.NCOMP);
  logs.lpg = std::log10(cs.PFLUID / cs.GASTOT);
  return logs;
}

// log10 Q of mineral j from the components' fugacities.
double LogQ(const ChemicalSystem& cs, int j, const Logs& logs) {
  double logq = 0;
  for (int e = 1; e <= cs.ITOTM(j); ++e)
    logq += cs.COEFM(j, e) * (logs.lgm(cs.ICOMPM(j, e)) + logs.lpg);
  return logq;
}

// Whether entry k of derived species j is the first naming its component:
// a repeated entry is not part of the species' mass balance.
bool FirstEntry(const ChemicalSystem& cs, int j, int k) {
  for (int kk = 2; kk < k; ++kk)
    if (cs.ICOMP(j, kk) == cs.ICOMP(j, k)) return false;
  return true;
}

// (a) The largest relative mass-balance residual. The gas share of a
// component is its own moles and its share of every derived species (first
// entry); the matrix minerals add their amounts times every formula pair.
// MTOT already excludes what fractionation has left behind, and SOLMOL is
// not used: the minerals' share is formed from their amounts here. With an
// imposed oxygen fugacity component 1 has no balance (its total is an
// output); its equation is the buffer, checked with the oxygen species in
// (b). A component with total 0 is measured against the gas total, the
// scale of the system, since it has no scale of its own.
Worst MassBalance(const ChemicalSystem& cs) {
  Vec<double, MAXC> sum;
  Vec<double, MAXC> largest;  // largest |term|: the scale of cancellation
  for (int c = 1; c <= cs.NCOMP; ++c) {
    sum(c) = cs.MTRY(c);
    largest(c) = std::fabs(cs.MTRY(c));
  }
  for (int j = cs.NCOMP + 1; j <= cs.NS; ++j) {
    for (int k = 2; k <= cs.ITOT(j); ++k) {
      if (!FirstEntry(cs, j, k)) continue;
      const int c = cs.ICOMP(j, k);
      const double t = cs.COEF(j, k) * cs.MTRY(j);
      sum(c) += t;
      if (std::fabs(t) > largest(c)) largest(c) = std::fabs(t);
    }
  }
  for (int p = 1; p <= cs.NMIN; ++p) {
    const int j = cs.MINLST(p);
    for (int e = 1; e <= cs.ITOTM(j); ++e) {
      const int c = cs.ICOMPM(j, e);
      const double t = cs.COEFM(j, e) * cs.MINTRY(j);
      sum(c) += t;
      if (std::fabs(t) > largest(c)) largest(c) = std::fabs(t);
    }
  }
  Worst worst{0, Name()};
  const int first = cs.FO2 != 0.0 ? 2 : 1;
  for (int c = first; c <= cs.NCOMP; ++c) {
    double scale = std::fabs(cs.MTOT(c));
    if (scale == 0.0) scale = cs.GASTOT;
    if (largest(c) > scale) scale = largest(c);
    Raise(worst, std::fabs(sum(c) - cs.MTOT(c)) / scale, cs.NAME(c));
  }
  double species = 0;
  for (int i = 1; i <= cs.NS; ++i) species += cs.MTRY(i);
  Raise(worst, std::fabs(species - cs.GASTOT) / cs.GASTOT, Name("GASTOT"));
  return worst;
}

// (b) The largest mass-action residual of a derived species:
//   log10 MTRY(j) - [sum of COEF log10(GAMMA MTRY) of its components
//                    - log10 GAMMA(j) - LOGKSP(j) + DNU(j) log10(PFLUID/GASTOT)].
// A species held at the cap of the mole numbers, or the oxygen species held
// at an imposed fugacity, shows its distance from its own mass action. The
// floor of 1e-300 mol is the end of what a double holds (with subnormals
// flushed): a species there whose law puts it lower still is as close to
// its law as the state can be, and its moles enter no balance; one whose
// law puts it above the floor shows its distance.
Worst MassAction(const ChemicalSystem& cs, const Logs& logs) {
  Worst worst{0, Name()};
  // log10 MTRY(j) of every derived species, formed together.
  const int first = cs.NCOMP + 1;
  Vec<double, MAXSP> logms;
  if (first <= cs.NS) CommonLogs(&cs.MTRY(first), &logms(first), cs.NS - first + 1);
  for (int j = first; j <= cs.NS; ++j) {
    // An ideal species (GAMMA 1) spares a logarithm.
    const double lg = cs.GAMMA(j) == 1.0 ? 0.0 : std::log10(cs.GAMMA(j));
    double l = -lg - cs.LOGKSP(j) + cs.DNU(j) * logs.lpg;
    for (int k = 2; k <= cs.ITOT(j); ++k) l += cs.COEF(j, k) * logs.lgm(cs.ICOMP(j, k));
    const double logm = logms(j);
    if (logm <= kLogFloor + kFloorSlack && l <= logm) continue;
    Raise(worst, std::fabs(logm - l), cs.NAME(j));
  }
  return worst;
}

// log10 of the activity of matrix mineral j: B log10(GAMMIN x) for a member
// of an active solid solution, x its amount over the matrix amounts of the
// members counted in the same solution; 0 for a pure phase.
double LogActivity(const ChemicalSystem& cs, int j) {
  const int k = cs.ACTSS(j);
  if (k == 0) return 0;
  double total = 0;
  for (int p = 1; p <= cs.NMIN; ++p) {
    const int i = cs.MINLST(p);
    if (cs.ACTSS(i) == k) total += cs.MINTRY(i);
  }
  return cs.B(j) * std::log10(cs.GAMMIN(j) * cs.MINTRY(j) / total);
}

// (c) The largest log10(Q/K) of a phase outside the matrix. A pure mineral
// counts by itself; one without components (SUMNU 0) has nothing to form
// from and is not a phase that can appear. A solid solution counts as one
// phase: each member outside the matrix would be present at the mole
// fraction (Q/K)^(1/B) / GAMMIN, each member in the matrix is present at its
// own x, and the solution is supersaturated when these add up to more than
// 1 (log10 of the sum above 0). With no member in the matrix this is the
// saturation test's sum of equilibrium fractions; with some members in it,
// a missing member shows as log10(1 + its fraction). A member with B = 0
// has activity 1 at any fraction and counts as a pure phase. A solution is
// named by its missing member of the largest fraction.
Worst Outside(const ChemicalSystem& cs, const Logs& logs) {
  Worst worst{kNone, Name()};
  Vec<double, MAXSS> sumx;
  Vec<int, MAXSS> missing;      // the missing member of index h of the largest fraction
  Vec<double, MAXSS> xmissing;  // its fraction
  for (int j = 1; j <= cs.NMTOT; ++j) {
    const int h = cs.SSIDX(j);
    const bool member = h != 0 && cs.NMEM(h) >= 2 && cs.B(j) != 0;
    if (cs.MINPOS(j) != 0) {
      if (member) sumx(h) += std::pow(10.0, LogActivity(cs, j) / cs.B(j)) / cs.GAMMIN(j);
      continue;
    }
    if (cs.SUMNU(j) == 0) continue;
    const double d = LogQ(cs, j, logs) - cs.LOGK(j);
    if (member) {
      const double x = std::pow(10.0, d / cs.B(j)) / cs.GAMMIN(j);
      sumx(h) += x;
      if (missing(h) == 0 || x > xmissing(h)) {
        missing(h) = j;
        xmissing(h) = x;
      }
    } else {
      Raise(worst, d, cs.MINNAM(j));
    }
  }
  for (int h = 1; h <= MAXSS; ++h)
    if (missing(h) != 0) Raise(worst, std::log10(sumx(h)), cs.MINNAM(missing(h)));
  return worst;
}

// (d) The largest |log10(Q/K)| of a matrix mineral, log Q - log a for a
// member of an active solution. A matrix amount that is not positive is no
// equilibrium of that phase: the figure is then infinite.
Worst Inside(const ChemicalSystem& cs, const Logs& logs) {
  Worst worst{0, Name()};
  for (int p = 1; p <= cs.NMIN; ++p) {
    const int j = cs.MINLST(p);
    if (!(cs.MINTRY(j) > 0.0)) {
      Raise(worst, kInf, cs.MINNAM(j));
      continue;
    }
    Raise(worst, std::fabs(LogQ(cs, j, logs) - LogActivity(cs, j) - cs.LOGK(j)), cs.MINNAM(j));
  }
  return worst;
}

}  // namespace

Certificate CertifyPoint(const ChemicalSystem& cs) {
  Certificate cert;
  const Logs logs = FormLogs(cs);
  const Worst balance = MassBalance(cs);
  const Worst action = MassAction(cs, logs);
  const Worst outside = Outside(cs, logs);
  const Worst inside = Inside(cs, logs);
  cert.mass_balance = balance.value;
  cert.mass_balance_name = balance.at;
  cert.mass_action = action.value;
  cert.mass_action_name = action.at;
  cert.outside = outside.value;
  cert.outside_name = outside.at;
  cert.inside = inside.value;
  cert.inside_name = inside.at;
  cert.passed = cert.mass_balance <= kMassBalanceTol && cert.mass_action <= kMassActionTol &&
                cert.outside <= kOutsideTol && cert.inside <= kInsideTol;
  return cert;
}

void WriteCertificate(io::RunFiles& io, const Certificate& cert) {
  io::OutUnit& out = io.REPORT;
  out.Write(kHeading);
  out.Write(kMassBalanceLine, {cert.mass_balance, kMassBalanceTol, cert.mass_balance_name});
  out.Write(kMassActionLine, {cert.mass_action, kMassActionTol, cert.mass_action_name});
  out.Write(kOutsideLine, {cert.outside, kOutsideTol, cert.outside_name});
  out.Write(kInsideLine, {cert.inside, kInsideTol, cert.inside_name});
  out.Write(kVerdict, {cert.passed ? "PASSED" : "FAILED"});
}

}  // namespace quon
