// The gas alone by its element potentials.
//
// With v(c) = ln MTRY(c) every derived species obeys
//   ln n(j) = alpha(j) + sum_c a(j,c) v(c),
//   alpha(j) = ln 10 (-log10 GAMMA(j) - LOGKSP(j) + sum_k COEF(j,k) log10 GAMMA(c_k)
//                     + DNU(j) log10(PFLUID / G)),
// so at a fixed gas total G the function
//   Phi(v) = sum_c exp v(c) + sum_j n(j) - sum_c MTOT(c) v(c)
// has the mass-balance residuals as its gradient and the positive definite
// Hessian diag(n(c)) + sum_j n(j) a(j) a(j)^T. Its minimum is found by
// Newton steps, at most kMaxLogStep long in any log mole number, with a
// backtracking line search on Phi: no cap and no clipping is needed, and no
// start is too far. The gas total is then the root of ln(sum of the moles)
// - ln G, found by a secant kept inside the bracket of the root.
#include "solver/GasAlone.h"

#include <cmath>
#include <limits>

#include "solver/ChemicalSystem.h"

namespace quon {
namespace {

constexpr double kLn10 = 2.302585092994045684;
constexpr double kMaxLogStep = 4.0;   // largest change of a natural log mole number in a step
constexpr double kMaxExponent = 650;  // beyond it sums of mole numbers may overflow
constexpr int kInnerSteps = 200;
constexpr int kOuterSteps = 100;
constexpr double kBalanceTol = 1e-14;  // mass balances, relative to their largest term
constexpr double kGasTol = 1e-14;      // ln(sum of the moles) - ln G

// The gas at a fixed total: log mole numbers of the components and the
// constant part of each derived species' log mole number.
struct Gas {
  Vec<double, MAXC> v;
  Vec<double, MAXSP> alpha;
  Vec<double, MAXSP> n;  // mole numbers, components included
};

// a(j, c): the mass-action coefficient of component c in species j.
using Coefficients = Mat<double, MAXSP, MAXC>;

// The mole numbers at v + t d; false when one of them is not a double.
bool Moles(const ChemicalSystem& cs, const Coefficients& a, Gas& gas, const Vec<double, MAXC>& d,
           double t) {
  for (int c = 1; c <= cs.NCOMP; ++c) {
    const double e = gas.v(c) + t * d(c);
    if (e > kMaxExponent) return false;
    gas.n(c) = std::exp(e);
  }
  for (int j = cs.NCOMP + 1; j <= cs.NS; ++j) {
    double e = gas.alpha(j);
    for (int c = 1; c <= cs.NCOMP; ++c)
      if (a(j, c) != 0.0) e += a(j, c) * (gas.v(c) + t * d(c));
    if (!(e <= kMaxExponent)) return false;
    gas.n(j) = std::exp(e);
  }
  return true;
}

double Phi(const ChemicalSystem& cs, const Gas& gas, const Vec<double, MAXC>& d, double t) {
  double sum = 0;
  for (int j = 1; j <= cs.NS; ++j) sum += gas.n(j);
  for (int c = 1; c <= cs.NCOMP; ++c) sum -= cs.MTOT(c) * (gas.v(c) + t * d(c));
  return sum;
}

// Solves H x = r (H symmetric positive definite, order n) in place by
// Cholesky; false when a pivot is not positive.
bool Cholesky(Mat<double, MAXC, MAXC>& h, Vec<double, MAXC>& r, int n) {
  for (int k = 1; k <= n; ++k) {
    double p = h(k, k);
    for (int m = 1; m < k; ++m) p -= h(k, m) * h(k, m);
    if (!(p > 0)) return false;
    h(k, k) = std::sqrt(p);
    for (int i = k + 1; i <= n; ++i) {
      double s = h(i, k);
      for (int m = 1; m < k; ++m) s -= h(i, m) * h(k, m);
      h(i, k) = s / h(k, k);
    }
  }
  for (int i = 1; i <= n; ++i) {
    double s = r(i);
    for (int m = 1; m < i; ++m) s -= h(i, m) * r(m);
    r(i) = s / h(i, i);
  }
  for (int i = n; i >= 1; --i) {
    double s = r(i);
    for (int m = i + 1; m <= n; ++m) s -= h(m, i) * r(m);
    r(i) = s / h(i, i);
  }
  return true;
}

// Minimises Phi at the gas total G: the mass balances hold on return true.
bool BalanceAt(const ChemicalSystem& cs, const Coefficients& a, Gas& gas, double g) {
  const int nc = cs.NCOMP;
  const double lpg = std::log10(cs.PFLUID / g);
  for (int j = nc + 1; j <= cs.NS; ++j) {
    double l = -std::log10(cs.GAMMA(j)) - cs.LOGKSP(j) + cs.DNU(j) * lpg;
    for (int k = 2; k <= cs.ITOT(j); ++k) l += cs.COEF(j, k) * std::log10(cs.GAMMA(cs.ICOMP(j, k)));
    gas.alpha(j) = kLn10 * l;
  }
  Vec<double, MAXC> zero{};
  // A start at which some mole number is not a double is moved down.
  int lowered = 0;
  while (!Moles(cs, a, gas, zero, 0)) {
    if (++lowered > 60) return false;
    for (int c = 1; c <= nc; ++c) gas.v(c) -= 10;
  }
  double phi = Phi(cs, gas, zero, 0);
  for (int step = 0; step < kInnerSteps; ++step) {
    Vec<double, MAXC> grad;
    Vec<double, MAXC> scale;
    Mat<double, MAXC, MAXC> h;
    for (int c = 1; c <= nc; ++c) {
      grad(c) = gas.n(c) - cs.MTOT(c);
      scale(c) = gas.n(c) + std::fabs(cs.MTOT(c));
      for (int d = 1; d <= nc; ++d) h(c, d) = c == d ? gas.n(c) : 0.0;
    }
    for (int j = nc + 1; j <= cs.NS; ++j) {
      for (int c = 1; c <= nc; ++c) {
        const double ac = a(j, c);
        if (ac == 0.0) continue;
        grad(c) += ac * gas.n(j);
        scale(c) += std::fabs(ac) * gas.n(j);
        for (int d = 1; d <= c; ++d)
          if (a(j, d) != 0.0) h(c, d) += ac * a(j, d) * gas.n(j);
      }
    }
    bool balanced = true;
    for (int c = 1; c <= nc; ++c)
      if (!(std::fabs(grad(c)) <= kBalanceTol * scale(c))) balanced = false;
    if (balanced) return true;
    // Equilibrated rows: the Newton step of D H D (D y = d) with D the
    // inverse root of the diagonal, for a factorisation free of the scale.
    Vec<double, MAXC> root;
    for (int c = 1; c <= nc; ++c) root(c) = std::sqrt(std::fmax(h(c, c), 1e-300));
    for (int c = 1; c <= nc; ++c)
      for (int d = 1; d <= c; ++d) h(c, d) = h(c, d) / (root(c) * root(d));
    // Far from the minimum the mole numbers span hundreds of decades and the
    // scaled Hessian may be positive definite in exact arithmetic only: a
    // ridge, raised until the factorisation succeeds, keeps the step one of
    // descent.
    Vec<double, MAXC> dir;
    bool factored = false;
    for (double ridge = 0; ridge <= 1; ridge = ridge == 0 ? 1e-12 : 1e3 * ridge) {
      Mat<double, MAXC, MAXC> hr = h;
      for (int c = 1; c <= nc; ++c) {
        hr(c, c) = hr(c, c) + ridge;
        dir(c) = -grad(c) / root(c);
      }
      if (Cholesky(hr, dir, nc)) {
        factored = true;
        break;
      }
    }
    if (!factored) return false;
    double largest = 0;
    double slope = 0;
    for (int c = 1; c <= nc; ++c) {
      dir(c) = dir(c) / root(c);
      largest = std::fmax(largest, std::fabs(dir(c)));
      slope += grad(c) * dir(c);
    }
    if (!std::isfinite(largest)) return false;
    double t = largest > kMaxLogStep ? kMaxLogStep / largest : 1.0;
    // Backtracking on Phi; near the minimum Phi no longer resolves the
    // decrease, and the Newton step is then taken as it is.
    double total = 0;
    for (int j = 1; j <= cs.NS; ++j) total += gas.n(j);
    const bool resolved = -slope > 1e-12 * total;
    Gas trial = gas;
    bool accepted = false;
    for (int k = 0; k < 60; ++k, t *= 0.5) {
      if (!Moles(cs, a, trial, dir, t)) continue;
      const double phi_t = Phi(cs, trial, dir, t);
      if (!resolved || phi_t <= phi + 1e-4 * t * slope) {
        phi = phi_t;
        accepted = true;
        break;
      }
    }
    if (!accepted) return false;
    for (int c = 1; c <= nc; ++c) trial.v(c) = trial.v(c) + t * dir(c);
    gas = trial;
  }
  return false;
}

double SumOfMoles(const ChemicalSystem& cs, const Gas& gas) {
  double sum = 0;
  for (int j = 1; j <= cs.NS; ++j) sum += gas.n(j);
  return sum;
}

}  // namespace

bool SolveGasAlone(ChemicalSystem& cs) {
  if (cs.FO2 != 0.0 || cs.FO2LOG != 0.0) return false;
  const int nc = cs.NCOMP;
  Gas gas;
  Coefficients a;
  for (int j = nc + 1; j <= cs.NS; ++j)
    for (int k = 2; k <= cs.ITOT(j); ++k) a(j, cs.ICOMP(j, k)) += cs.COEF(j, k);
  for (int c = 1; c <= nc; ++c) gas.v(c) = std::log(cs.MTRY(c));
  // The secant on h(u) = ln(sum of the moles at G = exp u) - u, inside the
  // bracket [lo, hi] of its root (h(lo) > 0 > h(hi)).
  const double inf = std::numeric_limits<double>::infinity();
  double lo = -inf, hi = inf;
  double u = std::log(cs.GASTOT);
  double u_prev = 0, h_prev = 0;
  bool have_prev = false;
  for (int step = 0; step < kOuterSteps; ++step) {
    if (!BalanceAt(cs, a, gas, std::exp(u))) return false;
    const double fixed = std::log(SumOfMoles(cs, gas));
    const double h = fixed - u;
    if (!std::isfinite(h)) return false;
    if (std::fabs(h) <= kGasTol || hi - lo <= 1e-15 * std::fmax(1.0, std::fabs(u))) {
      for (int c = 1; c <= nc; ++c) {
        if (!(gas.n(c) > 0)) return false;
        cs.MTRY(c) = gas.n(c);
      }
      cs.GASTOT = std::exp(u);
      cs.GREF = cs.GASTOT;
      return true;
    }
    if (h > 0) lo = u;
    if (h < 0) hi = u;
    // The secant where it stays inside the bracket, else the fixed point
    // u = ln(sum of the moles), else the bracket's middle.
    double next = fixed;
    if (have_prev && h != h_prev) {
      const double secant = u - h * (u - u_prev) / (h - h_prev);
      if (secant > lo && secant < hi) next = secant;
    }
    if (!(next > lo && next < hi))
      next = std::isfinite(lo) && std::isfinite(hi) ? 0.5 * (lo + hi) : fixed;
    if (!(next > lo && next < hi)) next = h > 0 ? u + 1 : u - 1;
    u_prev = u;
    h_prev = h;
    have_prev = true;
    u = next;
  }
  return false;
}

}  // namespace quon
