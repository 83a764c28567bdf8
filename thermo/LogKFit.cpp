#include "thermo/LogKFit.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "io/FieldFormat.h"
#include "thermo/LeastSquares.h"
#include "thermo/LogK.h"

namespace quon {
namespace {

const io::StaticLayout kCoefficientField(R"(D14.7)");

// The five terms of log K at T.
double Term(int j, double T) {
  switch (j) {
    case 0:
      return 1.0;
    case 1:
      return 1.0 / T;
    case 2:
      return T;
    case 3:
      return 1.0 / (T * T);
    default:
      return std::log10(T);
  }
}

// Least squares in the terms `free` for y less the terms already fixed.
bool Refit(std::span<const double> T, std::span<const double> y, std::span<const double> w,
           const std::vector<int>& free, const std::array<double, 5>& fixed,
           const std::vector<int>& fixed_terms, std::vector<double>& x) {
  const int m = static_cast<int>(T.size());
  LeastSquares ls(m, static_cast<int>(free.size()));
  std::vector<double> rhs(y.begin(), y.end());
  for (size_t k = 0; k < free.size(); ++k) {
    std::span<double> col = ls.Column(static_cast<int>(k));
    for (int i = 0; i < m; ++i)
      col[static_cast<size_t>(i)] = Term(free[k], T[static_cast<size_t>(i)]);
  }
  for (int j : fixed_terms) {
    for (int i = 0; i < m; ++i)
      rhs[static_cast<size_t>(i)] -=
          fixed[static_cast<size_t>(j)] * Term(j, T[static_cast<size_t>(i)]);
  }
  x.assign(free.size(), 0.0);
  return ls.Solve(rhs, w, x);
}

// Lawson's iteration: each weight is multiplied by the size of its residual,
// which drives the weighted least-squares fit towards the fit of the
// smallest largest deviation. It converges slowly but surely; it stops when
// a hundred iterations have lowered the largest deviation by less than
// kSettled log units, and returns the weights of the best fit met.
std::vector<double> LawsonWeights(std::span<const double> y, LeastSquares& ls,
                                  std::array<double, 5> x, double dev) {
  constexpr int kMaxIterations = 3000;
  constexpr int kRound = 100;
  constexpr double kSettled = 1e-5;
  const size_t m = y.size();
  std::vector<double> w(m, 1.0 / static_cast<double>(m));
  std::vector<double> best = w;
  std::vector<double> r(m);
  double best_dev = dev;
  double round_dev = dev;
  for (int it = 1; it <= kMaxIterations; ++it) {
    // The residuals from the columns of the terms (the deviation that is
    // reported is evaluated as the program evaluates log K).
    std::fill(r.begin(), r.end(), 0.0);
    for (int j = 0; j < 5; ++j) {
      std::span<const double> col = std::as_const(ls).Column(j);
      for (size_t i = 0; i < m; ++i) r[i] += x[static_cast<size_t>(j)] * col[i];
    }
    double sum = 0;
    double d = 0;
    for (size_t i = 0; i < m; ++i) {
      r[i] = std::abs(r[i] - y[i]);
      d = std::max(d, r[i]);
      sum += w[i] * r[i];
    }
    if (d < best_dev) {
      best_dev = d;
      best = w;
    }
    if (it % kRound == 0) {
      if (round_dev - best_dev < kSettled) break;
      round_dev = best_dev;
    }
    if (!(sum > 0)) break;
    for (size_t i = 0; i < m; ++i) w[i] = w[i] * r[i] / sum;
    if (!ls.Solve(y, w, x)) break;
  }
  return best;
}

// Fixes the coefficients one at a time, the one whose rounding moves log
// K most first, each at the value its field holds, refitting the others
// with the weights w after each.
bool FixCoefficients(std::span<const double> T, std::span<const double> y,
                     std::span<const double> w, std::array<double, 5>& coef) {
  std::vector<int> free{0, 1, 2, 3, 4};
  std::vector<int> fixed_terms;
  std::array<double, 5> fixed{};
  std::vector<double> x;
  while (!free.empty()) {
    if (!Refit(T, y, w, free, fixed, fixed_terms, x)) return false;
    size_t pick = 0;
    double largest = -1;
    for (size_t k = 0; k < free.size(); ++k) {
      double size = 0;
      for (double t : T) size = std::max(size, std::abs(x[k] * Term(free[k], t)));
      if (size > largest) {
        largest = size;
        pick = k;
      }
    }
    const int j = free[pick];
    fixed[static_cast<size_t>(j)] = HeldByD14(x[pick]);
    fixed_terms.push_back(j);
    free.erase(free.begin() + static_cast<long>(pick));
  }
  coef = fixed;
  return true;
}

}  // namespace

double HeldByD14(double v) {
  std::string text;
  io::Format(kCoefficientField, {v}, text);
  double held = 0;
  io::ConvertReal(std::string_view(text).substr(0, 14), 7, held);
  return held;
}

double LargestDeviation(const std::array<double, 5>& coef, std::span<const double> T,
                        std::span<const double> y) {
  double dev = 0;
  for (size_t i = 0; i < T.size(); ++i) {
    const double d = std::abs(EvalLogK(coef[0], coef[1], coef[2], coef[3], coef[4], T[i]) - y[i]);
    dev = std::max(dev, d);
  }
  return dev;
}

bool FitLogK(std::span<const double> T, std::span<const double> y, LogKFit& fit) {
  const int m = static_cast<int>(T.size());
  if (m < 5) return false;
  LeastSquares ls(m, 5);
  for (int j = 0; j < 5; ++j) {
    std::span<double> col = ls.Column(j);
    for (int i = 0; i < m; ++i) col[static_cast<size_t>(i)] = Term(j, T[static_cast<size_t>(i)]);
  }
  std::array<double, 5> x{};
  if (!ls.Solve(y, {}, x)) return false;
  fit.plain = LargestDeviation(x, T, y);
  fit.minimax = false;
  if (!FixCoefficients(T, y, {}, fit.coef)) return false;
  fit.maxdev = LargestDeviation(fit.coef, T, y);
  if (fit.plain <= kMinimaxAbove) return true;

  // The reweighted fit, kept only where its rounded coefficients deviate
  // less than those of the plain fit.
  const std::vector<double> w = LawsonWeights(y, ls, x, fit.plain);
  std::array<double, 5> coef{};
  if (!FixCoefficients(T, y, w, coef)) return true;
  const double dev = LargestDeviation(coef, T, y);
  if (dev < fit.maxdev) {
    fit.coef = coef;
    fit.maxdev = dev;
    fit.minimax = true;
  }
  return true;
}

}  // namespace quon
