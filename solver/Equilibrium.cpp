// Newton-Raphson iteration for one gas-solid equilibrium.
//
// Outline of a calculation:
//   tolerances, LOGCAP; then passes s = 0, 1, ...:
//   derived species -> (s > 0: console line, pass limit, component
//   fugacities, trace, gas-phase totals) -> assembly with mineral rows and
//   oxygen buffer -> damping -> convergence test (s >= 5) -> solve ->
//   bounded update of components and GASTOT -> mineral amounts.
#include "solver/Equilibrium.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <tuple>
#include <vector>

#include "io/FieldFormat.h"
#include "io/Report.h"
#include "io/Units.h"
#include "phases/MineralUpdate.h"
#include "solver/ChemicalSystem.h"
#include "solver/LibmPow.h"
#include "solver/LinearSolver.h"
#include "solver/MineralRows.h"
#include "solver/WideLoops.h"

namespace quon {
namespace {

const io::StaticLayout kLoopLine(R"%(5X,"LOOP NO.",I4,"  GASTOT: ",D15.7)%");
const io::StaticLayout kTraceLoops(R"%("  ","NO. OF LOOPS = ",I3,5X,"MOLES OF GAS=",D12.7)%");
const io::StaticLayout kTraceComponent(R"%(1X,I3,1X,A8,1X,4(D11.5,1X),F9.4,1X,F8.5)%");
const io::StaticLayout kVector7(R"%("  ",7D11.4)%");
const io::StaticLayout kStepNotFinite(
    R"%(/,5X,"******** WARNING ********",/,2X,"NEWTON STEP NOT FINITE AT LOOP NO.",I4,/,5X,"EXECUTION ABORTED.",/,/)%");

constexpr double kLogFloor = -300.0;  // least log mole number or fugacity of a species
constexpr double kDampFloor = 1e-4;   // least damping weight

// The robust mode converges at least this tightly whatever ERPC says, so
// that a converged point also meets its certificate's tolerances.
constexpr double kRobustTolerance = 1e-10;

// The convergence tolerance of this calculation: ERPC, in robust mode no
// looser than kRobustTolerance.
double Tolerance(const ChemicalSystem& cs) {
  return cs.robust && !(cs.ERPC <= kRobustTolerance) ? kRobustTolerance : cs.ERPC;
}

// The per-equation tolerances of this calculation.
void SetTolerances(ChemicalSystem& cs) {
  const double e = Tolerance(cs);
  for (int i = 1; i <= cs.NCOMP; ++i) {
    if (std::fabs(cs.MTRY(i)) > std::fabs(cs.MTOT(i))) {
      cs.FTOL(i) = e * std::fabs(cs.MTRY(i));
    } else if (cs.MTOT(i) != 0.0) {
      cs.FTOL(i) = e * std::fabs(cs.MTOT(i));
    } else {
      cs.FTOL(i) = e;
    }
  }
  // Row 1 is then a relation between log fugacities, measured on log K.
  if (cs.FO2 != 0.0) cs.FTOL(1) = e * std::fabs(cs.LOGKSP(cs.NCOMP + 1));
  cs.FTOL(cs.NCOMP + 1) = e * cs.GREF;
  for (int p = 1; p <= cs.NMIN; ++p) {
    const double logk = cs.LOGK(cs.MINLST(p));
    cs.FTOL(cs.NCOMP + 1 + p) = logk != 0.0 ? e * std::fabs(logk) : 10.0 * e;
  }
}

// The entries 2..ITOT of a derived species, taken in order: whether an
// entry is the first naming its component. A repeated entry is not counted
// in mass balances.
class FirstEntries {
 public:
  bool First(int c) {
    static_assert(MAXC < 64, "a component is a bit of a 64-bit word");
    const uint64_t bit = uint64_t{1} << c;
    const bool first = (seen_ & bit) == 0;
    seen_ |= bit;
    return first;
  }

 private:
  uint64_t seen_ = 0;  // the components of the entries taken so far
};

// MTOT0(i): the moles of component i held in the gas, its own species and
// its first-entry share of every derived species. Summed species by
// species; each total still receives its terms in ascending species order.
void GasPhaseTotals(ChemicalSystem& cs, const SpeciesTerms& terms) {
  for (int i = 1; i <= cs.NCOMP; ++i) cs.MTOT0(i) = cs.MTRY(i);
  terms.AddGasShares(cs);
}

// The largest single term of each component's mass balance at the present
// iterate: its own moles, its share of a derived species, a matrix
// mineral's share. A balance whose terms cancel cannot be formed more
// closely than the rounding of its largest one.
Vec<double, MAXC> LargestTerms(const ChemicalSystem& cs) {
  Vec<double, MAXC> largest;
  for (int i = 1; i <= cs.NCOMP; ++i) largest(i) = std::fabs(cs.MTRY(i));
  for (int j = cs.NCOMP + 1; j <= cs.NS; ++j) {
    for (int k = 2; k <= cs.ITOT(j); ++k) {
      const int i = cs.ICOMP(j, k);
      largest(i) = std::max(largest(i), std::fabs(cs.COEF(j, k) * cs.MTRY(j)));
    }
  }
  for (int p = 1; p <= cs.NMIN; ++p) {
    const int j = cs.MINLST(p);
    for (int e = 1; e <= cs.ITOTM(j); ++e) {
      const int i = cs.ICOMPM(j, e);
      largest(i) = std::max(largest(i), std::fabs(cs.COEFM(j, e) * cs.MINTRY(j)));
    }
  }
  return largest;
}

bool Converged(const ChemicalSystem& cs) {
  double sum = 0.0;
  for (int i = 1; i <= cs.NS; ++i) sum = sum + cs.MTRY(i);
  if (!cs.robust) {
    if (!(std::fabs(cs.GASTOT - sum) <= Tolerance(cs))) return false;
    for (int i = 1; i <= cs.N; ++i)
      if (!(std::fabs(cs.F(i)) <= cs.FTOL(i))) return false;
    return true;
  }
  // The literal test holds the gas total to ERPC in moles and each mass
  // balance to ERPC times its total or moles at the start of the solve;
  // robust mode measures both on what they are made of now: above a few
  // thousand moles the sum of the species' moles cannot be formed to
  // 1e-12 mol, and a gas grown far beyond GREF (hydrogen drawn from an
  // imposed low oxygen fugacity, or the minerals giving out their
  // components) makes terms far larger than the totals.
  const double e = Tolerance(cs);
  if (!(std::fabs(cs.GASTOT - sum) <= e * std::max(1.0, cs.GASTOT))) return false;
  const int g = cs.NCOMP + 1;
  const int first = cs.FO2LOG != 0.0 ? 2 : 1;  // row 1 is then the oxygen buffer's
  bool scaled = false;
  Vec<double, MAXC> largest;
  for (int i = 1; i <= cs.N; ++i) {
    double tol = cs.FTOL(i);
    if (i == g) tol = std::max(tol, e * cs.GASTOT);
    if (std::fabs(cs.F(i)) <= tol) continue;
    if (i < first || i > cs.NCOMP) return false;
    if (!scaled) {
      largest = LargestTerms(cs);
      scaled = true;
    }
    if (!(std::fabs(cs.F(i)) <= e * largest(i))) return false;
  }
  return true;
}

// The fugacities of the components, FUG(i) = 10^(log10 MTRY(i) +
// log10(GAMMA(i) PFLUID / GASTOT)), as of the last pass that formed them.
// No pass reads them, so a pass only notes the values they are formed
// from, and they are formed once, when the calculation ends however it
// ends (and before an intermediate report): two logarithms and a power of
// ten a component less in every pass, with the same results.
class ComponentFugacities {
 public:
  explicit ComponentFugacities(ChemicalSystem& cs) : cs_(cs) {}
  ComponentFugacities(const ComponentFugacities&) = delete;
  ComponentFugacities& operator=(const ComponentFugacities&) = delete;
  ~ComponentFugacities() { Form(); }

  // The values of this pass (FUG(1) is the buffer's with an imposed FO2).
  void Note() {
    first_ = cs_.FO2 != 0.0 ? 2 : 1;
    for (int i = first_; i <= cs_.NCOMP; ++i) mtry_(i) = cs_.MTRY(i);
    pfluid_ = cs_.PFLUID;
    gastot_ = cs_.GASTOT;
    noted_ = true;
  }
  // FUG(i) from the values noted last.
  void Form() {
    if (!noted_) return;
    for (int i = first_; i <= cs_.NCOMP; ++i) {
      cs_.FUG(i) =
          std::pow(10.0, std::log10(mtry_(i)) + std::log10(cs_.GAMMA(i) * pfluid_ / gastot_));
    }
    noted_ = false;
  }

 private:
  ChemicalSystem& cs_;
  Vec<double, MAXC> mtry_;
  double pfluid_ = 0, gastot_ = 0;
  int first_ = 1;
  bool noted_ = false;
};

void WriteVector(io::RunFiles& io, const Vec<double, MAXN>& v, int n) {
  std::vector<io::Value> values;
  values.reserve(static_cast<size_t>(n));
  for (int i = 1; i <= n; ++i) values.emplace_back(v(i));
  io.REPORT.Write(kVector7, values);
}

}  // namespace

namespace {

// The second half of EvaluateSpecies for the derived species j = start..NS,
// each species on its own, four at a time (built for the processor at
// hand): MTRY(j) holds the sum l without its gas term and LOGFUG(j)
// log10(GAMMA(j) PFLUID / GASTOT); they become the capped exponent of the
// moles (whose power of ten follows), log10 of the fugacity and CAPPED.
// Every operation is done on every lane, then the results are chosen.
template <typename D, typename B, typename I>
[[gnu::always_inline]] inline void CapLanes(D& m, D& f, I& capped, const D& dnu, double lpg,
                                            double cap, const I& one) {
  const D l = m + dnu * lpg;
  const D with_gas = l + f;
  const B over = l > cap, under = l < cap;
  const D lc = over ? cap : l;
  const B floored = (under ? l : cap) <= kLogFloor;
  m = lc < kLogFloor ? kLogFloor : lc;
  f = floored ? kLogFloor : under ? with_gas : cap;
  capped = over ? one : I{};
}

QUON_WIDE_LOOPS void CapSpeciesLoops(ChemicalSystem& cs, int start, double lpg) {
  typedef double D4 __attribute__((vector_size(32)));  // locals: loaded and stored by memcpy
  typedef long long B4 __attribute__((vector_size(32)));
  typedef int I4 __attribute__((vector_size(16)));
  const double cap = cs.LOGCAP;
  double* m = &cs.MTRY(start);
  double* f = &cs.LOGFUG(start);
  int* capped = &cs.CAPPED(start);
  const double* dnu = &cs.DNU(start);
  const int count = cs.NS - start + 1;
  int i = 0;
  for (; i + 4 <= count; i += 4) {
    D4 mv, fv, dv;
    std::memcpy(&mv, m + i, sizeof mv);
    std::memcpy(&fv, f + i, sizeof fv);
    std::memcpy(&dv, dnu + i, sizeof dv);
    B4 over;
    CapLanes<D4, B4, B4>(mv, fv, over, dv, lpg, cap, B4{1, 1, 1, 1});
    const I4 cv = __builtin_convertvector(over, I4);
    std::memcpy(m + i, &mv, sizeof mv);
    std::memcpy(f + i, &fv, sizeof fv);
    std::memcpy(capped + i, &cv, sizeof cv);
  }
  for (; i < count; ++i) {
    int c = 0;
    CapLanes<double, bool, int>(m[i], f[i], c, dnu[i], lpg, cap, 1);
    capped[i] = c;
  }
}
QUON_WIDE_BUILDS(void, CapSpecies, (ChemicalSystem & cs, int start, double lpg), (cs, start, lpg))

// l + COEF(j,k) lgm(ICOMP(j,k)) for k = 2..ITOT(j), in that order: a sum
// made for each count of entries, without a loop over them.
template <int K>
[[gnu::always_inline]] inline double SumOf(const ChemicalSystem& cs, int j,
                                           const Vec<double, MAXC>& lgm, double l) {
  [&]<int... k>(std::integer_sequence<int, k...>) {
    ((l = l + cs.COEF(j, k + 2) * lgm(cs.ICOMP(j, k + 2))), ...);
  }
  (std::make_integer_sequence<int, K - 1>{});
  return l;
}

double SumOfEntries(const ChemicalSystem& cs, int j, const Vec<double, MAXC>& lgm, double l) {
  static_assert(MAXITOT == 8);
  switch (cs.ITOT(j)) {
    case 2:
      return SumOf<2>(cs, j, lgm, l);
    case 3:
      return SumOf<3>(cs, j, lgm, l);
    case 4:
      return SumOf<4>(cs, j, lgm, l);
    case 5:
      return SumOf<5>(cs, j, lgm, l);
    case 6:
      return SumOf<6>(cs, j, lgm, l);
    case 7:
      return SumOf<7>(cs, j, lgm, l);
    case 8:
      return SumOf<8>(cs, j, lgm, l);
    default:  // no entry but the species itself
      return l;
  }
}

}  // namespace

void EvaluateSpecies(ChemicalSystem& cs) {
  int start = cs.NCOMP + 1;
  if (cs.FO2 != 0.0) {
    // The oxygen species is held at the imposed fugacity.
    const int j0 = cs.NCOMP + 1;
    cs.MTRY(j0) = cs.FO2 * cs.GASTOT / (cs.GAMMA(j0) * cs.PFLUID);
    cs.FUG(j0) = cs.GAMMA(j0) * cs.PFLUID / cs.GASTOT * cs.MTRY(j0);
    cs.FUG(1) = cs.PFLUID * cs.MTRY(1) * cs.GAMMA(1) / cs.GASTOT;
    cs.CAPPED(j0) = 0;
    start = cs.NCOMP + 2;
  }
  if (start > cs.NS) return;
  // log10(GAMMA(c) MTRY(c)) of every component, formed once per pass.
  Vec<double, MAXC> lgm;
  for (int c = 1; c <= cs.NCOMP; ++c) lgm(c) = cs.GAMMA(c) * cs.MTRY(c);
  CommonLogs(&lgm(1), &lgm(1), cs.NCOMP);
  const double lpg = std::log10(cs.PFLUID / cs.GASTOT);
  // For each derived species, in turn:
  //   l  = -log10 GAMMA(j) - LOGKSP(j) + sum COEF(j,k) lgm(ICOMP(j,k)) + DNU(j) lpg
  //   MTRY(j)   = 10^l, with l capped at LOGCAP and floored at kLogFloor
  //   LOGFUG(j) = l + log10(GAMMA(j) PFLUID / GASTOT), at most LOGCAP, or
  //               kLogFloor when the capped l is at the floor
  //   CAPPED(j) = l > LOGCAP
  // The sums here, the rest in CapSpecies and the powers in PowersOfTen.
  for (int j = start; j <= cs.NS; ++j) {
    // A derived species is ideal unless the database says otherwise; with
    // GAMMA = 1 both logarithms below are known exactly (-log10 1 = -0 and
    // 1 P / G = P / G), which spares two logarithms a species in every pass.
    const bool ideal = cs.GAMMA(j) == 1.0;
    const double l0 = (ideal ? -0.0 : -std::log10(cs.GAMMA(j))) - cs.LOGKSP(j);
    cs.MTRY(j) = SumOfEntries(cs, j, lgm, l0);
    cs.LOGFUG(j) = ideal ? lpg : std::log10(cs.GAMMA(j) * cs.PFLUID / cs.GASTOT);
  }
  CapSpecies(cs, start, lpg);
  PowersOfTen(&cs.MTRY(start), &cs.MTRY(start), cs.NS - start + 1);
}

void FormSpeciesFugacities(ChemicalSystem& cs) {
  const int start = cs.FO2 != 0.0 ? cs.NCOMP + 2 : cs.NCOMP + 1;
  if (start <= cs.NS) PowersOfTen(&cs.LOGFUG(start), &cs.FUG(start), cs.NS - start + 1);
}

SpeciesTerms::SpeciesTerms(ChemicalSystem& cs)
    : owner_(&cs), ncomp_(cs.NCOMP), ns_(cs.NS), buffered_(cs.FO2LOG != 0.0) {
  const int g = cs.NCOMP + 1;
  const bool buffered = buffered_;
  const int count = std::max(0, cs.NS - g + 1);
  size_t entries_in_all = 0;
  for (int j = g; j <= cs.NS; ++j) entries_in_all += static_cast<size_t>(cs.ITOT(j) - 1);
  species_.resize(static_cast<size_t>(count));
  firsts_.reserve(entries_in_all);
  shares_.reserve(entries_in_all);
  share_ends_.reserve(static_cast<size_t>(count));
  if (count > 0) {
    // The species' formulas as they are now, row by row.
    const auto n = static_cast<size_t>(count);
    itot_.assign(&cs.ITOT(g), &cs.ITOT(g) + n);
    coef_.assign(&cs.COEF(g, 1), &cs.COEF(g, 1) + n * MAXITOT);
    icomp_.assign(&cs.ICOMP(g, 1), &cs.ICOMP(g, 1) + n * MAXITOT);
  }
  for (int j = g; j <= cs.NS; ++j) {
    Species& sp = species_[static_cast<size_t>(j - g)];
    sp.first_begin = static_cast<int>(firsts_.size());
    sp.entries = cs.ITOT(j) - 1;
    // Lane 0 (DNU, set in each pass), lane 1 (the factor 1), then the
    // entries; unused lanes 0.
    sp.factor[1] = 1.0;
    FirstEntries entries;
    for (int k = 2; k <= cs.ITOT(j); ++k) {
      const int c = cs.ICOMP(j, k);
      const double coef = cs.COEF(j, k);
      sp.factor[static_cast<size_t>(k)] = coef;
      sp.moles[static_cast<size_t>(k - 2)] = &cs.MTRY(c);
      sp.column[static_cast<size_t>(k - 2)] = &cs.A(1, c);
      if (!entries.First(c)) continue;
      shares_.push_back({coef, &cs.MTOT0(c)});
      if (c == 1 && buffered) continue;
      firsts_.push_back({coef, c - 1, &cs.MTRY(c), &cs.F(c), &cs.A(c, g), &cs.A(g, c)});
    }
    sp.first_end = static_cast<int>(firsts_.size());
    share_ends_.push_back(static_cast<int>(shares_.size()));
  }
}

bool SpeciesTerms::FormedFrom(const ChemicalSystem& cs) const {
  if (&cs != owner_ || cs.NCOMP != ncomp_ || cs.NS != ns_ || (cs.FO2LOG != 0.0) != buffered_)
    return false;
  if (itot_.empty()) return true;
  // The formulas' rows the same bit for bit (a row's unused entries
  // included: a change there forms the terms anew, needlessly but rightly).
  const int g = cs.NCOMP + 1;
  return std::memcmp(itot_.data(), &cs.ITOT(g), itot_.size() * sizeof(int)) == 0 &&
         std::memcmp(coef_.data(), &cs.COEF(g, 1), coef_.size() * sizeof(double)) == 0 &&
         std::memcmp(icomp_.data(), &cs.ICOMP(g, 1), icomp_.size() * sizeof(int)) == 0;
}

namespace {

// The shares of one species, N of them, in their order.
template <typename Share, int N>
[[gnu::always_inline]] inline void AddShares(const Share* sh, double mj) {
  [&]<int... i>(std::integer_sequence<int, i...>) {
    ((*sh[i].total = *sh[i].total + sh[i].coef * mj), ...);
  }
  (std::make_integer_sequence<int, N>{});
}

}  // namespace

void SpeciesTerms::AddGasShares(const ChemicalSystem& cs) const {
  assert(&cs == owner_);
  int j = cs.NCOMP + 1;
  size_t k = 0;
  for (const int end : share_ends_) {
    const double mj = cs.MTRY(j++);
    const Share* sh = shares_.data() + k;
    // A sum made for each count of shares, without a loop over them.
    switch (static_cast<size_t>(end) - k) {
      case 0:
        break;
      case 1:
        AddShares<Share, 1>(sh, mj);
        break;
      case 2:
        AddShares<Share, 2>(sh, mj);
        break;
      case 3:
        AddShares<Share, 3>(sh, mj);
        break;
      case 4:
        AddShares<Share, 4>(sh, mj);
        break;
      case 5:
        AddShares<Share, 5>(sh, mj);
        break;
      default:
        for (size_t e = k; e < static_cast<size_t>(end); ++e)
          *shares_[e].total = *shares_[e].total + shares_[e].coef * mj;
        break;
    }
    k = static_cast<size_t>(end);
  }
}

void AssembleSystem(ChemicalSystem& cs) {
  const SpeciesTerms terms(cs);
  AssembleSystem(cs, terms);
}

// The terms of the first entries of a species of E (3 to 7) entries, with
// the factors f01 and denominators d01 of lanes 0..7 (lane 1's set for each
// first entry) and the seventh entry's moles m6: for each first entry in
// turn, its quotients, then the sums of A(i,g), A(g,i), the entries' A(i,c)
// in their order and F(i), as AssembleSystem describes.
template <int E>
[[gnu::always_inline]] inline void SpeciesTerms::AddFirstEntries(const Species& sp,
                                                                 const First* firsts, double mj,
                                                                 const Lanes8& f01,
                                                                 const Lanes8& denominators,
                                                                 double m6) {
  static_assert(E >= 3 && E <= 7);
  Lanes8 d01 = denominators;
  std::array<double*, E> column;
  for (int e = 0; e < E; ++e) column[static_cast<size_t>(e)] = sp.column[static_cast<size_t>(e)];
  Lanes f2 = {};
  if constexpr (E > 6) std::memcpy(&f2, &sp.factor[8], sizeof f2);
  const Lanes d2 = {m6, 1.0, 1.0, 1.0};
  for (int f = sp.first_begin; f < sp.first_end; ++f) {
    const First& fe = firsts[f];
    const double t = fe.coef * mj;
    d01[1] = *fe.moles;
    const Lanes8 q01 = f01 * t / d01;
    *fe.a_ig = *fe.a_ig - q01[0];
    *fe.a_gi = *fe.a_gi + q01[1];
    [&]<size_t... e>(std::index_sequence<e...>) {
      ((column[e][fe.row] = column[e][fe.row] + q01[e + 2]), ...);
    }
    (std::make_index_sequence<(E < 6 ? E : 6)>{});
    if constexpr (E > 6) {
      const Lanes q2 = f2 * t / d2;
      double& a = column[6][fe.row];
      a = a + q2[0];
    }
    *fe.f = *fe.f + t;
  }
}

// Built for the processor at hand: the quotients of a first entry are
// formed four or eight at a time, each correctly rounded as one at a time
// would be.
QUON_WIDE_LOOPS void AssembleSystemLoops(ChemicalSystem& cs, const SpeciesTerms& terms) {
  assert(&cs == terms.owner_);
  const int n = cs.N;
  const int g = cs.NCOMP + 1;
  const bool buffered = cs.FO2LOG != 0.0;
  for (int j = 1; j <= n; ++j) {
    cs.F(j) = 0.0;
    for (int i = 1; i <= n; ++i) cs.A(i, j) = 0.0;
    cs.A(j, j) = 1.0;
  }
  cs.A(g, g) = -1.0;
  cs.F(g) = -cs.GASTOT;
  for (int i = 1; i <= cs.NCOMP; ++i) {
    cs.F(g) = cs.F(g) + cs.MTRY(i);
    cs.A(g, i) = 1.0;
    if (i == 1 && buffered) continue;  // row 1 is the oxygen buffer's
    cs.F(i) = cs.MTRY(i) - cs.MTOT(i);
  }
  // The derived species' terms of each mass balance, taken species by
  // species: every entry still receives its terms in ascending species
  // order, as a component-by-component sweep would add them.
  //   d MTRY(j) / d MTRY(c) = COEF(j,k) MTRY(j) / MTRY(c)
  //   d MTRY(j) / d GASTOT  = -DNU(j) MTRY(j) / GASTOT
  // In robust mode a species held at the cap is a constant of the pass: it
  // adds its moles to the residuals but nothing to the derivatives, so that
  // the Newton direction is one of descent for the residuals it reduces.
  // For a first entry with t = COEF(j,k) MTRY(j), the quotients
  //   lane 0: (DNU(j) t) / GASTOT       subtracted from A(i,g)
  //   lane 1: (1 t) / MTRY(i)           added to A(g,i)   (1 t is t)
  //   lane e: (COEF(j,e) t) / MTRY(c)   added to A(i,c), entry by entry
  // are formed together (unused lanes are 0 / 1), then added in that order.
  const bool consistent = cs.robust;
  const SpeciesTerms::First* firsts = terms.firsts_.data();
  using Lanes = SpeciesTerms::Lanes;
  using Lanes8 = SpeciesTerms::Lanes8;
  int j = g;
  for (const SpeciesTerms::Species& sp : terms.species_) {
    const double mj = cs.MTRY(j);
    const bool constant = consistent && cs.CAPPED(j) != 0;
    const double dnu = cs.DNU(j);
    ++j;
    if (constant) {
      for (int f = sp.first_begin; f < sp.first_end; ++f)
        *firsts[f].f = *firsts[f].f + firsts[f].coef * mj;
      continue;
    }
    // Lanes 0..3, 4..7 and 8..11, their numerator factors and denominators
    // (two lanes and at most seven entries: three groups of four). A
    // species of at most two entries needs the first group alone; one of
    // more takes the first two as one group of eight.
    static_assert(MAXITOT - 1 <= 7 && std::tuple_size_v<decltype(sp.factor)> == 12);
    const auto m = [&](int e) { return e < sp.entries ? *sp.moles[static_cast<size_t>(e)] : 1.0; };
    if (sp.entries <= 2) {
      Lanes f0;
      std::memcpy(&f0, &sp.factor[0], sizeof f0);
      f0[0] = dnu;
      Lanes d0 = {cs.GASTOT, 1.0, m(0), m(1)};
      for (int f = sp.first_begin; f < sp.first_end; ++f) {
        const SpeciesTerms::First& fe = firsts[f];
        const double t = fe.coef * mj;
        d0[1] = *fe.moles;
        const Lanes q0 = f0 * t / d0;
        *fe.a_ig = *fe.a_ig - q0[0];
        *fe.a_gi = *fe.a_gi + q0[1];
        if (sp.entries >= 1) {
          double& a = sp.column[0][fe.row];
          a = a + q0[2];
        }
        if (sp.entries >= 2) {
          double& a = sp.column[1][fe.row];
          a = a + q0[3];
        }
        *fe.f = *fe.f + t;
      }
      continue;
    }
    Lanes8 f01;
    std::memcpy(&f01, &sp.factor[0], sizeof f01);
    f01[0] = dnu;
    const Lanes8 d01 = {cs.GASTOT, 1.0, m(0), m(1), m(2), m(3), m(4), m(5)};
    // The entries' count as a constant of the loop: their columns held and
    // the quotients taken from their lanes without a loop over them.
    switch (sp.entries) {
      case 3:
        SpeciesTerms::AddFirstEntries<3>(sp, firsts, mj, f01, d01, m(6));
        break;
      case 4:
        SpeciesTerms::AddFirstEntries<4>(sp, firsts, mj, f01, d01, m(6));
        break;
      case 5:
        SpeciesTerms::AddFirstEntries<5>(sp, firsts, mj, f01, d01, m(6));
        break;
      case 6:
        SpeciesTerms::AddFirstEntries<6>(sp, firsts, mj, f01, d01, m(6));
        break;
      default:
        SpeciesTerms::AddFirstEntries<7>(sp, firsts, mj, f01, d01, m(6));
        break;
    }
  }
  // The gas total's residual and its own derivative, each summed in a
  // register rather than through memory: nothing else in the loop writes
  // them.
  double fg = cs.F(g), agg = cs.A(g, g);
  const double gastot = cs.GASTOT;
  for (int jj = g; jj <= cs.NS; ++jj) {
    fg = fg + cs.MTRY(jj);
    if (consistent && cs.CAPPED(jj) != 0) continue;
    agg = agg - cs.MTRY(jj) * cs.DNU(jj) / gastot;
  }
  cs.F(g) = fg;
  cs.A(g, g) = agg;
}
QUON_WIDE_BUILDS(void, AssembleSystem, (ChemicalSystem & cs, const SpeciesTerms& terms),
                 (cs, terms))

void DampResiduals(ChemicalSystem& cs) {
  if (!(cs.RM > 0.0 && cs.RM < 1.0)) return;
  for (int i = 1; i <= cs.N; ++i) {
    const double r = cs.F(i);
    if (std::fabs(cs.FPREV(i)) > std::fabs(r)) {
      cs.WDAMP(i) = 1.0;
    } else {
      const double w = cs.WDAMP(i) * cs.RM;
      cs.F(i) = w * r;
      cs.WDAMP(i) = w > kDampFloor ? w : kDampFloor;
    }
    cs.FPREV(i) = r;
  }
}

void UpdateComponentsAndGas(ChemicalSystem& cs, io::RunFiles& io) {
  cs.LOGCAP = std::log10(cs.PFLUID * cs.GREF);
  const double cap = cs.PFLUID * cs.GREF;
  for (int i = 1; i <= cs.NCOMP; ++i) {
    const double x = cs.MTRY(i);
    double d = cs.DELTA(i);
    double y = x + d;
    if (y > cap) y = x;  // the step of this component is refused
    // A mole number stays positive: the correction is halved until it
    // does (or until it has no effect left, when the floor takes over).
    while (y <= 0.0 && d != 0.0) {
      d = d * 0.5;
      y = x + d;
    }
    cs.MTRY(i) = y;
    FloorComponentMoles(cs, io, i);
  }
  const int g = cs.NCOMP + 1;
  double gastot = cs.GASTOT + cs.DELTA(g);
  if (gastot > 10.0 * cs.GREF) gastot = 10.0 * cs.GREF;
  if (gastot < 0.1 * cs.GREF) gastot = 0.1 * cs.GREF;
  cs.GASTOT = gastot;
}

namespace {

constexpr double kCapOverGas = 10;    // robust mode: the cap over the gas total
constexpr double kGasAdrift = 1e-10;  // robust mode: the gas's least share of GREF

// The safeguarded step of the robust iteration. Components and GASTOT are
// positive quantities whose useful scale is their logarithm: they move as
// x exp(t dx / x), and so do the members of solid solutions; pure minerals
// move linearly as m + t dm. One common factor t
// that keeps the largest change of a logarithm within LOGSTEP (2.7, a
// factor of about 15, unless a remedy of the driver asks for less). The
// common factor keeps the direction of the Newton step; clipping variables
// one at a time would not (the mineral amounts would absorb what the
// clipped variables could not take, and swing by orders of magnitude).
double RobustStepFactor(const ChemicalSystem& cs) {
  double largest = 0.0;
  for (int i = 1; i <= cs.NCOMP; ++i) {
    const double u = std::fabs(cs.DELTA(i) / cs.MTRY(i));
    if (u > largest) largest = u;
  }
  const double ug = std::fabs(cs.DELTA(cs.NCOMP + 1) / cs.GASTOT);
  if (ug > largest) largest = ug;
  // A mineral's change is measured on the most of it the bulk could hold
  // (or on its amount, when larger): near a phase-rule limit the Newton step
  // of nearly dependent minerals swings by hundreds of times the bulk, which
  // no step of the components shows.
  for (int p = 1; p <= cs.NMIN; ++p) {
    const int j = cs.MINLST(p);
    // A solid-solution member moves in its logarithm (see
    // UpdateMineralAmountsRobust): its change is that of a logarithm.
    if (cs.ACTSS(j) != 0 && cs.B(j) != 0 && cs.MINTRY(j) > 0) {
      const double u = std::fabs(cs.DELTA(cs.NCOMP + 1 + p) / cs.MINTRY(j));
      if (u > largest) largest = u;
      continue;
    }
    double most = std::numeric_limits<double>::infinity();
    for (int e = 1; e <= cs.ITOTM(j); ++e) {
      const double v = cs.COEFM(j, e);
      const double total = cs.MTOT(cs.ICOMPM(j, e));
      if (v > 0 && total > 0) most = std::min(most, total / v);
    }
    if (!std::isfinite(most)) continue;
    const double u =
        std::fabs(cs.DELTA(cs.NCOMP + 1 + p)) / std::max(std::fabs(cs.MINTRY(j)), most);
    if (u > largest) largest = u;
  }
  return largest > cs.LOGSTEP ? cs.LOGSTEP / largest : 1.0;
}

// The cap on the log mole numbers of the derived species in robust mode.
// It is the literal one, PFLUID times GREF, which keeps far starts finite
// and steers them, until the iteration has converged with a species at the
// cap: that is no solution when the gas has grown beyond GREF, and the cap
// is then ten times the present gas total (times the pressure above 1 atm)
// for the rest of the calculation. No species can hold more than the whole
// gas, so that cap never binds at a solution.
double RobustCap(const ChemicalSystem& cs, bool loose) {
  if (!loose) return std::log10(cs.PFLUID * cs.GREF);
  return std::log10(kCapOverGas * std::max(1.0, cs.PFLUID) * cs.GASTOT);
}

// Whether the mass balances and the gas total hold to a millionth of their
// scale (a million times their tolerances).
bool BalancesHold(const ChemicalSystem& cs) {
  for (int i = 1; i <= cs.NCOMP + 1; ++i)
    if (!(std::fabs(cs.F(i)) <= 1e6 * cs.FTOL(i))) return false;
  return true;
}

bool AnyCapped(const ChemicalSystem& cs) {
  for (int j = cs.NCOMP + 1; j <= cs.NS; ++j)
    if (cs.CAPPED(j) != 0) return true;
  return false;
}

void RobustUpdate(ChemicalSystem& cs, io::RunFiles& io, double t, bool loose) {
  for (int i = 1; i <= cs.NCOMP; ++i) {
    cs.MTRY(i) = cs.MTRY(i) * std::exp(t * cs.DELTA(i) / cs.MTRY(i));
    FloorComponentMoles(cs, io, i);
  }
  const int g = cs.NCOMP + 1;
  cs.GASTOT = cs.GASTOT * std::exp(t * cs.DELTA(g) / cs.GASTOT);
  cs.LOGCAP = RobustCap(cs, loose);
}

// The merit of an iterate: the sum of squares of the residuals, each
// component's and the gas total's relative to the scale of its tolerance,
// a mineral's mass action in log units.
double Merit(const ChemicalSystem& cs) {
  double sum = 0;
  for (int i = 1; i <= cs.N; ++i) {
    double w = 1.0;
    if (i <= cs.NCOMP + 1) w = cs.FTOL(i) / Tolerance(cs);
    if (!(w > 0)) w = 1.0;
    const double r = cs.F(i) / w;
    sum += r * r;
  }
  return std::isfinite(sum) ? sum : std::numeric_limits<double>::infinity();
}

// The variables of an iterate, kept so that a step can be taken again
// shorter.
struct Iterate {
  Vec<double, MAXC> mtry;
  double gastot = 0;
  Vec<double, MAXN> mintry;
  int nmin = 0;
};

void Keep(const ChemicalSystem& cs, Iterate& x) {
  for (int i = 1; i <= cs.NCOMP; ++i) x.mtry(i) = cs.MTRY(i);
  x.gastot = cs.GASTOT;
  x.nmin = cs.NMIN;
  for (int p = 1; p <= cs.NMIN; ++p) x.mintry(p) = cs.MINTRY(cs.MINLST(p));
}

void Restore(ChemicalSystem& cs, const Iterate& x) {
  for (int i = 1; i <= cs.NCOMP; ++i) cs.MTRY(i) = x.mtry(i);
  cs.GASTOT = x.gastot;
  for (int p = 1; p <= cs.NMIN; ++p) cs.MINTRY(cs.MINLST(p)) = x.mintry(p);
}

// The pure mineral of `start`'s matrix that the failed iterate in `cs` took
// below zero first, as a pivot would choose it: the least ratio of its
// amount at the start to its fall; 0 when none went below zero.
int FirstToGoNegative(const ChemicalSystem& cs, const ChemicalSystem& start) {
  int leaving = 0;
  double first = std::numeric_limits<double>::infinity();
  for (int p = 1; p <= cs.NMIN; ++p) {
    const int j = cs.MINLST(p);
    const double m0 = start.MINTRY(j);
    const double m = cs.MINTRY(j);
    if (cs.ACTSS(j) != 0 || start.MINPOS(j) == 0 || !(m < 0)) continue;
    const double ratio = m0 > 0 ? m0 / (m0 - m) : 0;
    if (ratio < first) {
      first = ratio;
      leaving = j;
    }
  }
  return leaving;
}

constexpr int kMaxBacktracks = 8;  // shortenings of one step
constexpr int kMeritMemory = 5;    // accepted merits a step is compared with
constexpr double kNoMerit = std::numeric_limits<double>::infinity();
constexpr double kSufficientDecrease = 1e-4;

// The robust iteration: the passes of the literal one without its damping,
// trace and intermediate report, with a Jacobian consistent with the cap
// on the derived species and the safeguarded step above. A step that takes
// a species to the cap, and with a line search (SEARCH) a step that does not
// lower the merit enough, is taken again from the same iterate at half its
// length (up to kMaxBacktracks times; a step that changed the matrix is
// accepted as it is). Convergence is tested from the
// first pass after a solve. A singular matrix or a step that is not a
// number ends the calculation without stopping the run: the caller decides
// what to do with a point it could not solve.
//
// A start whose mass balances do not hold (the minerals of the run input,
// or the last point's after a path step) may lie far from its solution at
// the phase-rule limit: when the minerals are as many as the components
// (their compositions span them) their amounts are the small differences
// of the bulk and the gas, and an error of the start's fugacities swings
// them by hundreds of times their size. The step then takes the gas to
// nothing (the minerals holding the whole bulk, one of them negative: a
// root of no state), or a solution out of the matrix, and the solve fails.
// It is then taken again from the same start without the pure mineral the
// failed iterate took below zero first; the saturation test admits that
// mineral again, from a settled point, when the gas supersaturates it.
int SolveEquilibriumRobust(ChemicalSystem& cs, io::RunFiles& io, const SpeciesTerms& terms) {
  ComponentFugacities fugacities(cs);
  CheckMatrixSize(cs, io);
  if (cs.NMIN == 0) cs.SOLMOL.Fill(1, MAXC, 0.0);
  for (int p = 1; p <= cs.NMIN; ++p) cs.MINSTART(cs.MINLST(p)) = cs.MINTRY(cs.MINLST(p));
  SetTolerances(cs);
  bool loose = false;  // the cap on the gas total rather than GREF
  cs.LOGCAP = RobustCap(cs, loose);
  int s = 0;
  int loops = 0;
  Iterate previous;
  double merit_previous = std::numeric_limits<double>::infinity();
  Vec<double, kMeritMemory> merits{std::numeric_limits<double>::infinity()};
  double t = 1.0;
  int backtracks = 0;
  bool capped_previous = false;  // a species was at the cap at the accepted iterate
  bool balanced_start = false;   // the mass balances held at the start
  // A start whose mass balances do not hold, at the phase-rule limit, kept:
  // a solve from it that fails is taken again from it without a mineral
  // (see above).
  std::unique_ptr<ChemicalSystem> unbalanced;
  auto again_without_a_mineral = [&]() {
    const int j = unbalanced != nullptr ? FirstToGoNegative(cs, *unbalanced) : 0;
    if (j == 0) return false;
    const double fell_to = cs.MINTRY(j);
    cs = *unbalanced;
    cs.MINTRY(j) = fell_to;  // the removal reports the amount it fell to
    RemoveFromMatrix(cs, io, j);
    *unbalanced = cs;
    loose = false;
    cs.LOGCAP = RobustCap(cs, loose);
    s = 0;
    t = 1.0;
    backtracks = 0;
    capped_previous = false;
    merits.Fill(1, kMeritMemory, merit_previous = kNoMerit);
    return true;
  };
  for (;;) {
    EvaluateSpecies(cs);
    if (s > 0) {
      io.CONSOLE.Write(kLoopLine, {s, cs.GASTOT});
      if (s >= cs.NLOOP) {
        if (again_without_a_mineral()) continue;
        loops = cs.NLOOP;
        break;
      }
      fugacities.Note();
      GasPhaseTotals(cs, terms);
      if (cs.FO2 != 0.0) RecomputeBufferedTotal(cs);
    }
    AssembleSystem(cs, terms);
    if (cs.NMIN != 0) AddMineralRows(cs, io);
    if (cs.FO2LOG != 0.0) ApplyOxygenBuffer(cs, io);
    if (s >= 1 && Converged(cs)) {
      if (!AnyCapped(cs)) {
        loops = s + 1;
        break;
      }
      if (!loose) {
        loose = true;
        cs.LOGCAP = RobustCap(cs, loose);
        continue;  // the same iterate again, under the loose cap
      }
    }
    const double merit = Merit(cs);
    double reference = merit_previous;
    for (int k = 1; k <= kMeritMemory; ++k) reference = std::max(reference, merits(k));
    // A step that takes a species to the cap overshoots along that species
    // (its log mole number is linear in the variables, so the step predicts
    // it exactly): taken whole, the next Jacobian lacks the species and the
    // step after it overshoots back, pass after pass.
    const bool capped = AnyCapped(cs);
    const bool newly_capped = capped && !capped_previous && cs.NMIN == previous.nmin;
    const bool poor = cs.SEARCH && !(merit <= (1 - kSufficientDecrease * t) * reference);
    if (s >= 1 && backtracks < kMaxBacktracks && (newly_capped || poor)) {
      // The same step again from the previous iterate, half as long.
      Restore(cs, previous);
      t = 0.5 * t;
      ++backtracks;
      RobustUpdate(cs, io, t, loose);
      if (cs.NMIN != 0) UpdateMineralAmountsRobust(cs, io, s, t);
      if (cs.NMIN != previous.nmin) merits.Fill(1, kMeritMemory, merit_previous = kNoMerit);
      continue;
    }
    // A start whose mass balances hold (a settled point and a newcomer): its
    // first step is a prediction worth acting on.
    if (s == 0) {
      balanced_start = BalancesHold(cs);
      if (!balanced_start && cs.NMIN >= cs.NCOMP && unbalanced == nullptr)
        unbalanced = std::make_unique<ChemicalSystem>(cs);
    }
    backtracks = 0;
    capped_previous = capped;
    merit_previous = merit;
    merits(1 + s % kMeritMemory) = merit;
    Keep(cs, previous);
    s = s + 1;
    Factorize(cs);
    if (cs.IV(cs.N) == 0) return kSolveFailed;
    SolveSystem(cs, io, cs.DELTA);
    for (int i = 1; i <= cs.N; ++i)
      if (!std::isfinite(cs.DELTA(i))) return kSolveFailed;
    if (s == 1 && balanced_start && cs.NMIN != 0 && RemoveMineralTheGasWouldLose(cs, io)) {
      s = 0;  // the calculation starts again without the mineral
      merits.Fill(1, kMeritMemory, merit_previous = kNoMerit);
      continue;
    }
    t = RobustStepFactor(cs);
    RobustUpdate(cs, io, t, loose);
    if (cs.NMIN != 0) UpdateMineralAmountsRobust(cs, io, s, t);
    if (cs.NMIN != previous.nmin) merits.Fill(1, kMeritMemory, merit_previous = kNoMerit);
    // A gas that has emptied or swollen by ten decades is on its way to no
    // solution (the minerals taking up or giving out everything): the
    // calculation ends as not converged rather than at the pass limit.
    // With an imposed oxygen fugacity the gas may grow by many decades (the
    // hydrogen the buffer supplies) and still have a solution: the water it
    // holds bounds it.
    const bool swollen = cs.FO2 == 0.0 && !(cs.GASTOT < cs.GREF / kGasAdrift);
    if (!(cs.GASTOT > kGasAdrift * cs.GREF) || swollen) {
      if (again_without_a_mineral()) continue;
      loops = cs.NLOOP;
      break;
    }
  }
  cs.GREF = cs.GASTOT;
  FormSpeciesFugacities(cs);
  if (cs.FO2 != 0.0) {
    cs.FUG(1) = cs.GAMMA(1) * cs.MTRY(1) * cs.PFLUID / cs.GASTOT;
    RecomputeBufferedTotal(cs);
  }
  return loops;
}

}  // namespace

int SolveEquilibrium(ChemicalSystem& cs, io::RunFiles& io) {
  std::optional<SpeciesTerms> terms;
  return SolveEquilibrium(cs, io, terms);
}

int SolveEquilibrium(ChemicalSystem& cs, io::RunFiles& io, std::optional<SpeciesTerms>& kept) {
  if (!kept || !kept->FormedFrom(cs)) kept.emplace(cs);
  const SpeciesTerms& terms = *kept;
  if (cs.robust) return SolveEquilibriumRobust(cs, io, terms);
  ComponentFugacities fugacities(cs);
  CheckMatrixSize(cs, io);
  // With no mineral in the matrix nothing is held in the solids.
  if (cs.NMIN == 0) cs.SOLMOL.Fill(1, MAXC, 0.0);
  SetTolerances(cs);
  cs.LOGCAP = std::log10(cs.PFLUID * cs.GREF);
  int s = 0;
  int loops = 0;
  for (;;) {
    EvaluateSpecies(cs);
    if (s > 0) {
      io.CONSOLE.Write(kLoopLine, {s, cs.GASTOT});
      // A negative pass limit is a limit reached at once: the iteration
      // must not go on without one.
      if (s >= cs.NLOOP) {
        loops = cs.NLOOP;
        break;
      }
      fugacities.Note();
      if (cs.ISTEP == 1) io.REPORT.Write(kTraceLoops, {s, cs.GASTOT});
      if (cs.ISTEP != 0) {
        for (int i = 1; i <= cs.NCOMP; ++i)
          io.REPORT.Write(kTraceComponent, {i, cs.NAME(i), cs.MTRY(i)});
        WriteVector(io, cs.DELTA, cs.N);
      }
      GasPhaseTotals(cs, terms);
      if (cs.FO2 != 0.0) RecomputeBufferedTotal(cs);
    }

    AssembleSystem(cs, terms);
    if (cs.NMIN != 0) AddMineralRows(cs, io);
    if (cs.FO2LOG != 0.0) ApplyOxygenBuffer(cs, io);
    DampResiduals(cs);
    if (s >= 5 && Converged(cs)) {
      loops = s + 1;
      break;
    }

    const bool intermediate = cs.ISTEP != 0 && s == 1;
    if (intermediate) {
      fugacities.Form();
      FormSpeciesFugacities(cs);
      WriteEquilibriumReport(cs, io, 2);
      PrintMatrix(cs, io);
    }
    s = s + 1;
    if (s == 1 && cs.ISTEP == 1) PrintMatrix(cs, io);
    Factorize(cs);
    SolveSystem(cs, io, cs.DELTA);
    if (s == 1 && cs.ISTEP == 1) WriteVector(io, cs.DELTA, cs.N);
    if (intermediate && cs.ISTEP == 1) PrintRefinements(cs, io);
    // A step that is not a number would spread through every variable.
    for (int i = 1; i <= cs.N; ++i) {
      if (!std::isfinite(cs.DELTA(i))) {
        io.REPORT.Write(kStepNotFinite, {s});
        io.CONSOLE.Write(kStepNotFinite, {s});
        io::Stop(io::kExitComputation, "Newton step not finite");
      }
    }

    UpdateComponentsAndGas(cs, io);
    if (cs.NMIN != 0) UpdateMineralAmounts(cs, io, s);
  }

  cs.GREF = cs.GASTOT;
  FormSpeciesFugacities(cs);
  if (cs.FO2 != 0.0) {
    cs.FUG(1) = cs.GAMMA(1) * cs.MTRY(1) * cs.PFLUID / cs.GASTOT;
    RecomputeBufferedTotal(cs);
  }
  return loops;
}

}  // namespace quon
