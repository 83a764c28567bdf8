// Least squares of a composition on the compositions of other phases, by
// Gram-Schmidt orthogonalisation with a second pass (which keeps the basis
// orthogonal to working precision even for nearly parallel columns).
#include "phases/PhaseRule.h"

#include <cmath>

namespace quon {
namespace {

constexpr double kDependent = 1e-9;      // relative residual of a dependent composition
constexpr double kNewDirection = 1e-10;  // least relative norm of a column's new direction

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
  // rmat(i, b) q(., i) in the columns' own scale.
  Mat<double, MAXC, MAXN> q;
  Mat<double, MAXN, MAXN> rmat;
  Vec<int, MAXN> basis;
  int r = 0;
  for (int k = 1; k <= n; ++k) {
    coef(k) = 0;
    Vec<double, MAXC> w;
    for (int c = 1; c <= m; ++c) w(c) = cols(c, k);
    const double size = Norm(m, w);
    if (size == 0 || r == m) continue;
    Vec<double, MAXN> proj;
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
  Vec<double, MAXN> z;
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

}  // namespace quon
