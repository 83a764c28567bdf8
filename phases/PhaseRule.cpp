// Least squares of a composition on the compositions of other phases, by
// Gram-Schmidt orthogonalisation with a second pass (which keeps the basis
// orthogonal to working precision even for nearly parallel columns).
#include "phases/PhaseRule.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace quon {
namespace {

constexpr double kDependent = 1e-9;      // relative residual of a dependent composition
constexpr double kNewDirection = 1e-10;  // least relative norm of a column's new direction

// A square matrix of order n, 1-based, held only as large as it is (the
// matrices here are of the order of the components or of the free
// directions, mostly a few, at most MAXC).
class Square {
 public:
  explicit Square(int n) : n_(n), v_(static_cast<size_t>(n * n), 0.0) {}
  double& operator()(int i, int j) {
    assert(i >= 1 && i <= n_ && j >= 1 && j <= n_);
    return v_[static_cast<size_t>((i - 1) * n_ + j - 1)];
  }
  double operator()(int i, int j) const {
    assert(i >= 1 && i <= n_ && j >= 1 && j <= n_);
    return v_[static_cast<size_t>((i - 1) * n_ + j - 1)];
  }

 private:
  int n_;
  std::vector<double> v_;
};

double Norm(int m, const Vec<double, MAXC>& x) {
  double s = 0;
  for (int c = 1; c <= m; ++c) s += x(c) * x(c);
  return std::sqrt(s);
}

}  // namespace

bool ExpressAsReaction(int m, int n, const Mat<double, MAXC, MAXN>& cols,
                       const Vec<double, MAXC>& v, Vec<double, MAXN>& coef) {
  // Orthonormal basis q(., 1..r) of the columns; basis(b) is the column
  // that gave direction b, and column basis(b) = sum over i <= b of
  // rmat(i, b) q(., i) in the columns' own scale. There are m directions
  // at most, m <= MAXC (held only as large as that: m is mostly small).
  Square q(m);
  Square rmat(m);
  Vec<int, MAXC> basis;
  int r = 0;
  for (int k = 1; k <= n; ++k) {
    coef(k) = 0;
    Vec<double, MAXC> w;
    for (int c = 1; c <= m; ++c) w(c) = cols(c, k);
    const double size = Norm(m, w);
    if (size == 0 || r == m) continue;
    Vec<double, MAXC> proj;
    for (int sweep = 0; sweep < 2; ++sweep) {
      for (int i = 1; i <= r; ++i) {
        double d = 0;
        for (int c = 1; c <= m; ++c) d += q(c, i) * w(c);
        proj(i) += d;
        for (int c = 1; c <= m; ++c) w(c) -= d * q(c, i);
      }
    }
    const double rest = Norm(m, w);
    if (rest <= kNewDirection * size) continue;  // no new direction
    ++r;
    basis(r) = k;
    for (int c = 1; c <= m; ++c) q(c, r) = w(c) / rest;
    for (int i = 1; i < r; ++i) rmat(i, r) = proj(i);
    rmat(r, r) = rest;
  }

  // The part of v outside the span of the columns.
  Vec<double, MAXC> w = v;
  const double size = Norm(m, v);
  if (size == 0) return false;
  Vec<double, MAXC> z;
  for (int sweep = 0; sweep < 2; ++sweep) {
    for (int i = 1; i <= r; ++i) {
      double d = 0;
      for (int c = 1; c <= m; ++c) d += q(c, i) * w(c);
      z(i) += d;
      for (int c = 1; c <= m; ++c) w(c) -= d * q(c, i);
    }
  }
  if (Norm(m, w) > kDependent * size) return false;

  // rmat x = z by back substitution gives the coefficients of the basis
  // columns.
  for (int b = r; b >= 1; --b) {
    double x = z(b);
    for (int i = b + 1; i <= r; ++i) x -= rmat(b, i) * coef(basis(i));
    coef(basis(b)) = x / rmat(b, b);
  }
  return true;
}

namespace {

constexpr double kLn10 = 2.302585092994045684;
constexpr double kNothingKnown = -std::numeric_limits<double>::infinity();
constexpr double kZeroPivot = 1e-12;    // relative to the largest coefficient
constexpr double kInconsistent = 1e-9;  // relative residual of a relation left over
constexpr double kStationary = 1e-10;   // gradient of the log10 sum, per decade
constexpr int kMinimisationSteps = 200;
constexpr double kLongestStep = 10;  // decades of a log fugacity in one step

// Solves (h + ridge) x = r for the symmetric positive semidefinite h of
// order n, the ridge raised until the Cholesky factorisation succeeds.
bool SolveRidged(const Square& h, Vec<double, MAXC>& x, int n) {
  double scale = 0;
  for (int i = 1; i <= n; ++i) scale = std::max(scale, std::fabs(h(i, i)));
  if (!std::isfinite(scale)) return false;
  if (!(scale > 0)) scale = 1;
  const Vec<double, MAXC> r = x;
  double ridge = 1e-14 * scale;
  for (int attempt = 0; attempt < 8; ++attempt, ridge *= 100) {
    Square l(n);
    bool ok = true;
    for (int k = 1; k <= n && ok; ++k) {
      double d = h(k, k) + ridge;
      for (int m = 1; m < k; ++m) d -= l(k, m) * l(k, m);
      if (!(d > 0)) {
        ok = false;
        break;
      }
      l(k, k) = std::sqrt(d);
      for (int i = k + 1; i <= n; ++i) {
        double v = h(i, k);
        for (int m = 1; m < k; ++m) v -= l(i, m) * l(k, m);
        l(i, k) = v / l(k, k);
      }
    }
    if (!ok) continue;
    for (int i = 1; i <= n; ++i) {
      double v = r(i);
      for (int m = 1; m < i; ++m) v -= l(i, m) * x(m);
      x(i) = v / l(i, i);
    }
    for (int i = n; i >= 1; --i) {
      double v = x(i);
      for (int m = i + 1; m <= n; ++m) v -= l(m, i) * x(m);
      x(i) = v / l(i, i);
    }
    return true;
  }
  return false;
}

// The gas species the relations hold, as log10(fugacity / GAMMA) =
// c(i) + g(i, .) z over the k free directions z of the relations (g held
// row by row, k to a row, so that only what is used is set).
struct HeldSpecies {
  int n = 0;
  int k = 0;
  std::vector<double> c;
  std::vector<double> g;
  mutable std::vector<double> l;  // scratch of LogSum
  double G(int i, int f) const { return g[static_cast<size_t>((i - 1) * k + (f - 1))]; }
};

// log10 of the sum of 10^(c + g z) and, with `grad`, its gradient and
// Hessian in z.
double LogSum(const HeldSpecies& sp, int k, const Vec<double, MAXC>& z,
              Vec<double, MAXC>* grad = nullptr, Square* hess = nullptr) {
  std::vector<double>& l = sp.l;
  l.resize(static_cast<size_t>(sp.n));
  double top = -std::numeric_limits<double>::infinity();
  for (int i = 1; i <= sp.n; ++i) {
    double v = sp.c[static_cast<size_t>(i - 1)];
    for (int f = 1; f <= k; ++f) v += sp.G(i, f) * z(f);
    l[static_cast<size_t>(i - 1)] = v;
    top = std::max(top, v);
  }
  double sum = 0;
  for (double& v : l) sum += (v = std::exp(kLn10 * (v - top)));
  if (grad != nullptr) {
    Vec<double, MAXC> mean;
    Square second(k);
    for (int i = 1; i <= sp.n; ++i) {
      const double w = l[static_cast<size_t>(i - 1)] / sum;
      const double* gi = &sp.g[static_cast<size_t>((i - 1) * k)];  // g(i, 1..k)
      for (int f = 1; f <= k; ++f) {
        const double wg = w * gi[f - 1];
        mean(f) += wg;
        for (int e = 1; e <= f; ++e) second(f, e) += wg * gi[e - 1];
      }
    }
    for (int f = 1; f <= k; ++f) {
      (*grad)(f) = mean(f);
      for (int e = 1; e <= f; ++e) {
        (*hess)(f, e) = kLn10 * (second(f, e) - mean(f) * mean(e));
        (*hess)(e, f) = (*hess)(f, e);
      }
    }
  }
  return top + std::log10(sum);
}

}  // namespace

double LeastGasPressure(const ChemicalSystem& cs) {
  GasRoomMemo memo;
  return LeastGasPressure(cs, memo);
}

// The relations a y = b over the log fugacities y of the components, one a
// mineral and one for the buffer at most, as they are formed (the key of
// the memo), and what their compositions give: the operations of the
// reduction on b, the pivots, the free directions and the held species.
struct GasRoomMemo::Parts {
  // ---- the relations as formed ----
  int nc = -1;               // components
  int ns = -1;               // species
  int nr = 0;                // relations
  std::vector<double> rows;  // nr rows of nc coefficients
  bool known = false;        // whether what follows is of `rows`
  // ---- the reduction, replayed on b ----
  struct Pivot {
    int rank;         // the row it becomes
    int best;         // the row it comes from
    double d;         // the pivot, by which its row is divided
    int first, last;  // its eliminations elims[first..last)
  };
  struct Elim {
    int r;     // row
    double f;  // its multiple of the pivot row taken off
  };
  std::vector<Pivot> pivots;
  std::vector<Elim> elims;
  int rank = 0;
  Vec<bool, MAXC> held;      // components the relations hold
  Vec<int, MAXC> pivot;      // the row of component c's pivot; 0 free
  int k = 0;                 // free directions
  Vec<int, MAXC> free;       // free(f): the component of free direction f
  std::vector<int> species;  // the held species, in the order of sp
  HeldSpecies sp;            // their g from the reduction, their c from each use
  // ---- what the uses found ----
  bool room_known = false;    // whether a use found room for the gas at room_at
  Vec<double, MAXC> room_at;  // the free directions' z where it did
  // ---- scratch of a use ----
  std::vector<double> formed;  // the rows of this use
  std::vector<double> rhs;     // b
};

GasRoomMemo::GasRoomMemo() : parts_(std::make_unique<Parts>()) {}
GasRoomMemo::~GasRoomMemo() = default;

namespace {

// Forms what the relations' compositions give (m.rows) into `m`.
void Reduce(const ChemicalSystem& cs, GasRoomMemo::Parts& m) {
  const int nc = m.nc;
  const int nr = m.nr;
  std::vector<double> rows = m.rows;
  auto a = [&](int r, int c) -> double& { return rows[static_cast<size_t>((r - 1) * nc + c - 1)]; };
  m.pivots.clear();
  m.elims.clear();
  m.held = Vec<bool, MAXC>();
  m.pivot = Vec<int, MAXC>();
  m.free = Vec<int, MAXC>();

  // Reduced row echelon form with partial pivoting by columns: pivot(c) is
  // the row of component c's pivot, 0 for a free component (held or not).
  double largest = 0;
  for (int r = 1; r <= nr; ++r)
    for (int c = 1; c <= nc; ++c) largest = std::max(largest, std::fabs(a(r, c)));
  for (int r = 1; r <= nr; ++r)
    for (int c = 1; c <= nc; ++c)
      if (a(r, c) != 0) m.held(c) = true;
  int rank = 0;
  for (int c = 1; c <= nc && rank < nr; ++c) {
    if (!m.held(c)) continue;
    int best = rank + 1;
    for (int r = rank + 2; r <= nr; ++r)
      if (std::fabs(a(r, c)) > std::fabs(a(best, c))) best = r;
    if (!(std::fabs(a(best, c)) > kZeroPivot * largest)) continue;
    ++rank;
    for (int e = 1; e <= nc; ++e) std::swap(a(rank, e), a(best, e));
    const double d = a(rank, c);
    for (int e = 1; e <= nc; ++e) a(rank, e) /= d;
    GasRoomMemo::Parts::Pivot piv{rank, best, d, static_cast<int>(m.elims.size()), 0};
    for (int r = 1; r <= nr; ++r) {
      if (r == rank || a(r, c) == 0) continue;
      const double f = a(r, c);
      for (int e = 1; e <= nc; ++e) a(r, e) -= f * a(rank, e);
      m.elims.push_back({r, f});
    }
    piv.last = static_cast<int>(m.elims.size());
    m.pivots.push_back(piv);
    m.pivot(c) = rank;
  }
  m.rank = rank;

  // y = y0 + sum over the free held components f of z(f) (unit in f, minus
  // the pivot rows' coefficients in the pivot components).
  m.k = 0;
  for (int c = 1; c <= nc; ++c)
    if (m.held(c) && m.pivot(c) == 0) m.free(++m.k) = c;
  const int k = m.k;
  auto dy = [&](int c, int f) {
    if (c == m.free(f)) return 1.0;
    return m.pivot(c) != 0 ? -a(m.pivot(c), m.free(f)) : 0.0;
  };

  // The species made of held components alone (told first, so that the
  // others cost no more than a look at their components).
  m.species.clear();
  m.sp.k = k;
  m.sp.g.clear();
  for (int i = 1; i <= cs.NS; ++i) {
    bool all_held = i <= nc ? m.held(i) : true;
    for (int e = 2; i > nc && e <= cs.ITOT(i) && all_held; ++e) all_held = m.held(cs.ICOMP(i, e));
    if (!all_held) continue;
    Vec<double, MAXC> g;
    if (i <= nc) {
      for (int f = 1; f <= k; ++f) g(f) = dy(i, f);
    } else {
      for (int e = 2; e <= cs.ITOT(i); ++e) {
        const int c = cs.ICOMP(i, e);
        for (int f = 1; f <= k; ++f) g(f) += cs.COEF(i, e) * dy(c, f);
      }
    }
    m.species.push_back(i);
    for (int f = 1; f <= k; ++f) m.sp.g.push_back(g(f));
  }
  m.room_known = false;
  m.known = true;
}

}  // namespace

double LeastGasPressure(const ChemicalSystem& cs, GasRoomMemo& memo) {
  GasRoomMemo::Parts& m = *memo.parts_;
  // The relations, one a mineral and one for the buffer at most.
  const int nc = cs.NCOMP;
  std::vector<double>& rows = m.formed;
  std::vector<double>& rhs = m.rhs;
  rows.assign(static_cast<size_t>((cs.NMIN + 1) * nc), 0.0);
  rhs.assign(static_cast<size_t>(cs.NMIN + 1), 0.0);
  auto a = [&](int r, int c) -> double& { return rows[static_cast<size_t>((r - 1) * nc + c - 1)]; };
  auto b = [&](int r) -> double& { return rhs[static_cast<size_t>(r - 1)]; };
  int nr = 0;
  for (int p = 1; p <= cs.NMIN; ++p) {
    const int j = cs.MINLST(p);
    if ((cs.ACTSS(j) != 0 && cs.B(j) != 0) || cs.SUMNU(j) == 0) continue;
    ++nr;
    for (int e = 1; e <= cs.ITOTM(j); ++e) a(nr, cs.ICOMPM(j, e)) += cs.COEFM(j, e);
    b(nr) = cs.LOGK(j) + cs.SISHIFT(j);
  }
  if (cs.FO2 != 0.0 && cs.NCOMP >= 2) {
    ++nr;
    a(nr, 1) = -1;
    a(nr, 2) = 1;
    b(nr) = 0.5 * (cs.FO2LOG + cs.LOGKSP(cs.NCOMP + 1));
  }
  if (nr == 0) return kNothingKnown;
  rows.resize(static_cast<size_t>(nr * nc));
  const bool same = m.known && m.nc == nc && m.ns == cs.NS && m.nr == nr &&
                    std::memcmp(m.rows.data(), rows.data(), rows.size() * sizeof(double)) == 0;
  if (!same) {
    m.nc = nc;
    m.ns = cs.NS;
    m.nr = nr;
    m.rows = rows;
    Reduce(cs, m);
  }

  // The reduction's operations on b, in their order.
  for (const GasRoomMemo::Parts::Pivot& piv : m.pivots) {
    std::swap(b(piv.rank), b(piv.best));
    b(piv.rank) /= piv.d;
    for (int q = piv.first; q < piv.last; ++q) {
      const GasRoomMemo::Parts::Elim& el = m.elims[static_cast<size_t>(q)];
      b(el.r) -= el.f * b(piv.rank);
    }
  }
  double bmax = 1;
  for (int r = 1; r <= nr; ++r) bmax = std::max(bmax, std::fabs(b(r)));
  for (int r = m.rank + 1; r <= nr; ++r)
    if (std::fabs(b(r)) > kInconsistent * bmax) return kNothingKnown;

  const int k = m.k;
  auto y0 = [&](int c) { return m.pivot(c) != 0 ? b(m.pivot(c)) : 0.0; };
  HeldSpecies& sp = m.sp;
  sp.n = 0;
  sp.c.clear();
  for (int i : m.species) {
    double c0 = 0;
    if (i <= nc) {
      c0 = y0(i);
    } else {
      c0 = -cs.LOGKSP(i);
      for (int e = 2; e <= cs.ITOT(i); ++e) c0 += cs.COEF(i, e) * y0(cs.ICOMP(i, e));
    }
    ++sp.n;
    // An ideal species (GAMMA 1) spares a logarithm: log10(1) is 0.
    sp.c.push_back(cs.GAMMA(i) == 1.0 ? c0 : c0 - std::log10(cs.GAMMA(i)));
  }
  if (sp.n == 0) return kNothingKnown;

  // Newton steps with a backtracking line search on the convex log10 sum,
  // from the free components' present log fugacities (at a point near a
  // settled one the gas's own, which have room); a value below PFLUID on
  // the way already shows that there is room.
  const double room = std::log10(cs.PFLUID);
  Vec<double, MAXC> z;
  for (int f = 1; f <= k; ++f) {
    const int c = m.free(f);
    const double fug = cs.GAMMA(c) * cs.MTRY(c) * cs.PFLUID / cs.GASTOT;
    if (fug > 0 && std::isfinite(fug)) z(f) = std::log10(fug);
  }
  double value = LogSum(sp, k, z);
  // Where the last use of the same relations found room for the gas, at
  // log K a point apart, there is mostly room still: a value below PFLUID
  // there is an answer as good as one the minimisation finds on its way.
  // (Had the relations no state below PFLUID, that value would not be
  // below it; so when it is, the least is below too, and the minimisation
  // could end at no value above PFLUID.)
  if (!(value < room) && k > 0 && m.room_known) {
    const double there = LogSum(sp, k, m.room_at);
    if (there < room) return there;
  }
  for (int step = 0; step <= kMinimisationSteps; ++step) {
    if (value < room || k == 0) {
      if (value < room && k > 0) {
        m.room_at = z;
        m.room_known = true;
      }
      return value;
    }
    Vec<double, MAXC> grad;
    Square hess(k);
    LogSum(sp, k, z, &grad, &hess);
    double slope = 0, size = 0;
    for (int f = 1; f <= k; ++f) size = std::max(size, std::fabs(grad(f)));
    if (size <= kStationary) return value;
    Vec<double, MAXC> d = grad;
    for (int f = 1; f <= k; ++f) d(f) = -d(f);
    if (!SolveRidged(hess, d, k)) {
      // Far from the least the sum is one species' fugacity, linear in z:
      // its Hessian vanishes, and the step is the steepest descent.
      for (int f = 1; f <= k; ++f) d(f) = -grad(f) / size;
    }
    // No step longer than kLongestStep decades in any direction.
    double longest = 0;
    for (int f = 1; f <= k; ++f) longest = std::max(longest, std::fabs(d(f)));
    if (!std::isfinite(longest)) return kNothingKnown;
    if (longest > kLongestStep)
      for (int f = 1; f <= k; ++f) d(f) *= kLongestStep / longest;
    for (int f = 1; f <= k; ++f) slope += grad(f) * d(f);
    if (!(slope < 0)) return kNothingKnown;
    double t = 1;
    bool moved = false;
    for (int back = 0; back < 60; ++back, t *= 0.5) {
      Vec<double, MAXC> trial = z;
      for (int f = 1; f <= k; ++f) trial(f) += t * d(f);
      const double v = LogSum(sp, k, trial);
      if (v <= value + 1e-4 * t * slope) {
        z = trial;
        value = v;
        moved = true;
        break;
      }
    }
    if (!moved) return kNothingKnown;
  }
  return kNothingKnown;
}

}  // namespace quon
