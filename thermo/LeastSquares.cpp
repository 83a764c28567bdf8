#include "thermo/LeastSquares.h"

#include <algorithm>
#include <cmath>

namespace quon {

LeastSquares::LeastSquares(int rows, int cols)
    : m_(rows),
      n_(cols),
      a_(static_cast<size_t>(rows) * cols, 0.0),
      qr_(a_.size()),
      rhs_(static_cast<size_t>(rows)),
      scale_(static_cast<size_t>(cols)),
      diag_(static_cast<size_t>(cols)),
      sw_(static_cast<size_t>(rows)) {}

bool LeastSquares::Solve(std::span<const double> b, std::span<const double> w,
                         std::span<double> x) {
  const size_t m = static_cast<size_t>(m_);
  const size_t n = static_cast<size_t>(n_);
  if (m < n) return false;
  for (size_t i = 0; i < m; ++i) sw_[i] = w.empty() ? 1.0 : std::sqrt(w[i]);

  // Weighted rows, each column scaled to unit length: the factorisation
  // then sees columns of one size whatever the units of the terms.
  for (size_t j = 0; j < n; ++j) {
    double* q = qr_.data() + j * m;
    const double* a = a_.data() + j * m;
    double sum = 0;
    for (size_t i = 0; i < m; ++i) {
      q[i] = sw_[i] * a[i];
      sum += q[i] * q[i];
    }
    const double norm = std::sqrt(sum);
    if (!(norm > 0) || !std::isfinite(norm)) return false;
    scale_[j] = 1.0 / norm;
    for (size_t i = 0; i < m; ++i) q[i] *= scale_[j];
  }
  for (size_t i = 0; i < m; ++i) rhs_[i] = sw_[i] * b[i];

  // Householder reflections, column by column; the diagonal of R is kept
  // in place of the first element of each reflector's column.
  double rmax = 0;
  std::vector<double>& diag = diag_;
  for (size_t k = 0; k < n; ++k) {
    double* v = qr_.data() + k * m;
    double sum = 0;
    for (size_t i = k; i < m; ++i) sum += v[i] * v[i];
    const double norm = std::sqrt(sum);
    if (!(norm > 0)) return false;
    const double alpha = v[k] > 0 ? -norm : norm;
    v[k] -= alpha;  // v = x - alpha e1, with |v|^2 = 2 norm (norm + |x1|)
    const double vv = norm * (norm + std::abs(v[k] + alpha));
    for (size_t j = k + 1; j < n; ++j) {
      double* c = qr_.data() + j * m;
      double s = 0;
      for (size_t i = k; i < m; ++i) s += v[i] * c[i];
      s /= vv;
      for (size_t i = k; i < m; ++i) c[i] -= s * v[i];
    }
    double s = 0;
    for (size_t i = k; i < m; ++i) s += v[i] * rhs_[i];
    s /= vv;
    for (size_t i = k; i < m; ++i) rhs_[i] -= s * v[i];
    diag[k] = alpha;
    rmax = std::max(rmax, std::abs(alpha));
  }
  // Columns of unit length whose R has a diagonal element this small are
  // dependent to the working precision.
  for (size_t k = 0; k < n; ++k) {
    if (std::abs(diag[k]) <= 1e-12 * rmax) return false;
  }
  for (size_t k = n; k-- > 0;) {
    double s = rhs_[k];
    for (size_t j = k + 1; j < n; ++j) s -= qr_[j * m + k] * x[j];
    x[k] = s / diag[k];
  }
  for (size_t j = 0; j < n; ++j) x[j] *= scale_[j];
  return true;
}

}  // namespace quon
