// Gaussian elimination with partial pivoting and iterative refinement
// against the unfactored matrix.
#include "solver/LinearSolver.h"

#include <cmath>
#include <utility>
#include <vector>

#include "io/FieldFormat.h"
#include "io/Units.h"

namespace quon {
namespace {

const io::Layout kSingular(
    R"%(/,5X,"******** WARNING ********",/,2X,"COMPUTATIONAL SINGULARITY, IV(N) = 0.0",/)%");
const io::Layout kResidualHead(R"%(5X," RESIDUAL VECTOR (IER =",I2,")")%");
const io::Layout kVector7(R"%("  ",7D11.4)%");
const io::Layout kIllConditioned(
    R"%(2X,"*************** WARNING *******************",/,5X,"THE SYSTEM IS ILL-CONDITIONNED")%");
const io::Layout kMatrixGap(R"%(/,/,/)%");
const io::Layout kMatrixHead(R"%("  ","MATRIX OF A(I,I), F(I)  I=",I2,/,/)%");
const io::Layout kRefinements(R"%(5X,"NUMBER OF ITERATIVE REFINEMENTS : ",I4)%");
const io::Layout kTwoBreaks(R"%(/,/)%");

// Overwrites b with the solution of the factorised system for right-hand
// side b: the recorded interchanges and multipliers forward, then the
// upper triangle backward.
void Substitute(ChemicalSystem& cs, Vec<double, MAXN>& b) {
  const int n = cs.N;
  for (int k = 1; k <= n - 1; ++k) {
    const int m = cs.IV(k);
    std::swap(b(m), b(k));
    const double t = b(k);
    for (int i = k + 1; i <= n; ++i) b(i) = b(i) + cs.ALU(i, k) * t;
  }
  b(n) = b(n) / cs.ALU(n, n);
  for (int k = n; k >= 2; --k) {
    for (int i = 1; i <= k - 1; ++i) b(i) = b(i) - cs.ALU(i, k) * b(k);
    b(k - 1) = b(k - 1) / cs.ALU(k - 1, k - 1);
  }
}

}  // namespace

void Factorize(ChemicalSystem& cs) {
  const int n = cs.N;
  for (int j = 1; j <= n; ++j)
    for (int i = 1; i <= n; ++i) cs.ALU(i, j) = cs.A(i, j);
  cs.IV(n) = 1;
  for (int k = 1; k <= n - 1; ++k) {
    // The first row with the largest magnitude wins: a later row must be
    // strictly larger to replace it.
    int m = k;
    double big = std::fabs(cs.ALU(k, k));
    for (int i = k + 1; i <= n; ++i) {
      if (std::fabs(cs.ALU(i, k)) > big) {
        big = std::fabs(cs.ALU(i, k));
        m = i;
      }
    }
    cs.IV(k) = m;
    if (m != k) {
      cs.IV(n) = -cs.IV(n);
      std::swap(cs.ALU(m, k), cs.ALU(k, k));
    }
    if (big == 0.0) {
      cs.IV(n) = 0;
      continue;
    }
    double t = cs.ALU(k, k);
    for (int i = k + 1; i <= n; ++i) cs.ALU(i, k) = -cs.ALU(i, k) / t;
    for (int j = k + 1; j <= n; ++j) {
      std::swap(cs.ALU(m, j), cs.ALU(k, j));
      t = cs.ALU(k, j);
      for (int i = k + 1; i <= n; ++i) cs.ALU(i, j) = cs.ALU(i, j) + cs.ALU(i, k) * t;
    }
  }
  if (cs.ALU(n, n) == 0.0) cs.IV(n) = 0;
}

void SolveSystem(ChemicalSystem& cs, io::RunFiles& io, Vec<double, MAXN>& x) {
  const int n = cs.N;
  for (int i = 1; i <= n; ++i) {
    cs.BRHS(i) = -cs.F(i);
    x(i) = cs.BRHS(i);
  }
  if (cs.IV(n) == 0) {
    io.REPORT.Write(kSingular);
    io::Stop(io::kExitComputation, "computational singularity");
  }
  Substitute(cs, x);
  if (cs.ITREF == 0) return;

  // Refinement: the residual of the unfactored system is solved with the
  // same factors and subtracted, as long as each correction is at most half
  // the previous one relative to the solution, until it no longer changes
  // the solution at single-precision resolution.
  double rprev = 1.0;
  cs.IER = 0;
  for (;;) {
    for (int i = 1; i <= n; ++i) {
      double sum = 0.0;
      for (int j = 1; j <= n; ++j) sum = sum + cs.A(i, j) * x(j);
      cs.RESV(i) = sum - cs.BRHS(i);
    }
    if (cs.ITREF == 1) return;
    Substitute(cs, cs.RESV);
    cs.IER = cs.IER + 1;
    if (cs.ISTEP == 1) {
      io.REPORT.Write(kResidualHead, {cs.IER});
      std::vector<io::Value> values;
      for (int i = 1; i <= n; ++i) values.emplace_back(cs.RESV(i));
      io.REPORT.Write(kVector7, values);
    }
    double sx = 0.0;
    double sc = 0.0;
    for (int i = 1; i <= n; ++i) {
      sx = sx + std::fabs(x(i));
      sc = sc + std::fabs(cs.RESV(i));
    }
    for (int i = 1; i <= n; ++i) x(i) = x(i) - cs.RESV(i);
    const double r = sx > 0.0 ? sc / sx : sc;
    // A ratio that is not a number can neither shrink nor pass the
    // resolution test; it ends the refinement like a growing correction.
    if (!std::isfinite(r) || 2.0 * r > rprev) {
      io.REPORT.Write(kIllConditioned);
      return;
    }
    rprev = r;
    if (1.0f + static_cast<float>(r) == 1.0f) return;
  }
}

void PrintMatrix(const ChemicalSystem& cs, io::RunFiles& io) {
  const int n = cs.N;
  io.REPORT.Write(kMatrixGap);
  io.REPORT.Write(kMatrixHead, {n});
  std::vector<io::Value> row;
  for (int i = 1; i <= n; ++i) {
    row.clear();
    for (int j = 1; j <= n; ++j) row.emplace_back(cs.A(i, j));
    row.emplace_back(cs.F(i));
    io.REPORT.Write(kVector7, row);
  }
}

void PrintRefinements(ChemicalSystem& cs, io::RunFiles& io) {
  io.REPORT.Write(kRefinements, {cs.IER});
  io.REPORT.Write(kTwoBreaks);
}

}  // namespace quon
