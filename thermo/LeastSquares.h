// Small dense linear least squares: min |W^(1/2) (A x - b)| for a tall
// matrix of a few columns (the five terms of a log K fit, the components of
// a formula), by Householder QR of the column-scaled matrix.
//
// The normal equations would square the condition number of the matrix:
// the five terms 1, 1/T, T, 1/T^2 and log10 T are nearly dependent over a
// few hundred kelvin, and their squared condition would leave too few
// digits for coefficients that are written to seven.
#pragma once

#include <span>
#include <vector>

namespace quon {

class LeastSquares {
 public:
  // A matrix of `rows` rows, filled column by column with Column(j).
  LeastSquares(int rows, int cols);

  int rows() const { return m_; }
  int cols() const { return n_; }
  // Column j (0-based storage; j = 0..cols-1) of A.
  std::span<double> Column(int j) { return {a_.data() + static_cast<size_t>(j) * m_, size_t(m_)}; }
  std::span<const double> Column(int j) const {
    return {a_.data() + static_cast<size_t>(j) * m_, size_t(m_)};
  }

  // Solves for x (size cols) with row weights w (empty for none; every weight
  // at least 0). Returns false, leaving x unset, when the weighted columns
  // are dependent to within the rounding of the factorisation.
  bool Solve(std::span<const double> b, std::span<const double> w, std::span<double> x);

 private:
  int m_, n_;
  std::vector<double> a_;      // A by columns
  std::vector<double> qr_;     // workspace: the weighted, scaled A, then its factors
  std::vector<double> rhs_;    // workspace: the weighted b, then Q^T b
  std::vector<double> scale_;  // column scale factors
  std::vector<double> diag_;   // diagonal of R
  std::vector<double> sw_;     // square roots of the weights
};

}  // namespace quon
