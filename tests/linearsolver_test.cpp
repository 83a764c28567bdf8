// Gaussian elimination with partial pivoting and iterative refinement:
// small systems whose factors and solutions are exact in binary floating
// point, the singular cases, the refinement modes and one large system;
// and the elimination against the full elimination of before on random
// matrices with many zeros.
#include "solver/LinearSolver.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "io/Units.h"
#include "solver/ChemicalSystem.h"
#include "solver/FloatMode.h"
#include "tests/SolverTestSystems.h"

namespace quon {
namespace {

using Matrix = std::vector<std::vector<double>>;

// Loads A and F = -A x (so the solution of A x = -F is x).
void Load(ChemicalSystem& cs, const Matrix& a, const std::vector<double>& x) {
  cs.N = static_cast<int>(a.size());
  for (int i = 1; i <= cs.N; ++i) {
    double b = 0.0;
    for (int j = 1; j <= cs.N; ++j) {
      cs.A(i, j) = a[i - 1][j - 1];
      b += a[i - 1][j - 1] * x[j - 1];
    }
    cs.F(i) = -b;
  }
}

class LinearSolverTest : public ::testing::Test, protected test::State {
 protected:
  void SetUp() override { test::ResetState(cs, io); }
};

struct ExactCase {
  const char* what;
  Matrix a;
  std::vector<double> x;
  std::vector<int> iv;  // IV(1..N) after factorisation
};

// Multipliers are powers of two, so factors and solutions are exact.
TEST_F(LinearSolverTest, ExactSystemsAndPivotRecord) {
  const std::vector<ExactCase> cases = {
      {"N = 1: no elimination step", {{4}}, {2}, {1}},
      {"a row swap flips the sign", {{1, 2}, {2, 2}}, {1, 1}, {2, -1}},
      {"a pivot tie keeps the upper row and the sign", {{2, 1}, {-2, 3}}, {1, 1}, {1, 1}},
      {"two swaps restore the sign", {{0, 1, 1}, {1, 0, 1}, {2, 1, 0}}, {1, 2, 3}, {3, 3, 1}},
  };
  for (const ExactCase& c : cases) {
    SCOPED_TRACE(c.what);
    Load(cs, c.a, c.x);
    const Matrix a_before = c.a;
    Factorize(cs);
    for (int k = 1; k <= cs.N; ++k) EXPECT_EQ(cs.IV(k), c.iv[k - 1]) << "IV(" << k << ")";
    Vec<double, MAXN> x;
    SolveSystem(cs, io, x);
    for (int i = 1; i <= cs.N; ++i) EXPECT_EQ(x(i), c.x[i - 1]) << "x(" << i << ")";
    for (int i = 1; i <= cs.N; ++i)
      for (int j = 1; j <= cs.N; ++j) EXPECT_EQ(cs.A(i, j), a_before[i - 1][j - 1]);
  }
  EXPECT_EQ(io.REPORT.text(), "");
}

TEST_F(LinearSolverTest, FactorsOfTwoSwapsAreTheNegatedMultipliers) {
  Load(cs, {{0, 1, 1}, {1, 0, 1}, {2, 1, 0}}, {1, 2, 3});
  Factorize(cs);
  const Matrix alu = {{2, 1, 0}, {-0.5, 1, 1}, {0, 0.5, 1.5}};
  for (int i = 1; i <= 3; ++i)
    for (int j = 1; j <= 3; ++j) EXPECT_EQ(cs.ALU(i, j), alu[i - 1][j - 1]) << i << "," << j;
}

struct SingularCase {
  const char* what;
  Matrix a;
  std::vector<int> iv;
};

TEST_F(LinearSolverTest, ZeroPivotIsRecordedAndTheSolveStops) {
  const std::vector<SingularCase> cases = {
      {"N = 1 with A(1,1) = 0", {{0}}, {0}},
      // The elimination goes on past the zero column: IV(2) still records
      // its pivot row.
      {"a zero first column", {{0, 1, 2}, {0, 3, 4}, {0, 5, 7}}, {1, 3, 0}},
      {"a zero last pivot", {{1, 2}, {2, 4}}, {2, 0}},
  };
  for (const SingularCase& c : cases) {
    SCOPED_TRACE(c.what);
    io.REPORT.Clear();
    Load(cs, c.a, std::vector<double>(c.a.size(), 1.0));
    Factorize(cs);
    for (int k = 1; k <= cs.N; ++k) EXPECT_EQ(cs.IV(k), c.iv[k - 1]) << "IV(" << k << ")";
    Vec<double, MAXN> x;
    try {
      SolveSystem(cs, io, x);
      ADD_FAILURE() << "a singular system must stop the run";
    } catch (const io::RunStop& stop) {
      EXPECT_EQ(stop.status, io::kExitComputation);
    }
    EXPECT_EQ(io.REPORT.text(),
              "\r\n     ******** WARNING ********\r\n"
              "  COMPUTATIONAL SINGULARITY, IV(N) = 0.0\r\n\r\n");
  }
}

// A 4 x 4 system without exact factors, where refinement has work to do.
const Matrix kRounded = {
    {4, 1, 0.3, 0.1}, {1, 3, 0.7, 0.2}, {0.3, 0.7, 5, 1.1}, {0.1, 0.2, 1.1, 6}};
const std::vector<double> kRoundedX = {0.1, -1.0 / 3.0, 2.7, 1e-3};

TEST_F(LinearSolverTest, RefinementModes) {
  Load(cs, kRounded, kRoundedX);
  Factorize(cs);
  Vec<double, MAXN> plain, residual_only, full;
  cs.ITREF = 0;
  SolveSystem(cs, io, plain);
  cs.ITREF = 1;
  SolveSystem(cs, io, residual_only);
  EXPECT_EQ(cs.IER, 0);
  cs.ITREF = 2;
  SolveSystem(cs, io, full);
  EXPECT_GE(cs.IER, 1);
  EXPECT_LE(cs.IER, 2);
  for (int i = 1; i <= 4; ++i) {
    EXPECT_EQ(residual_only(i), plain(i)) << "ITREF 1 only forms the residual";
    EXPECT_NEAR(full(i), kRoundedX[i - 1], 1e-15);
  }
  // Without the trace option the refinement writes nothing.
  EXPECT_EQ(io.REPORT.text(), "");
}

TEST_F(LinearSolverTest, TracedRefinementWritesEachCorrection) {
  Load(cs, kRounded, kRoundedX);
  Factorize(cs);
  cs.ITREF = 2;
  cs.ISTEP = 1;
  Vec<double, MAXN> x;
  SolveSystem(cs, io, x);
  const std::string& text = io.REPORT.text();
  for (int ier = 1; ier <= cs.IER; ++ier) {
    EXPECT_NE(text.find("      RESIDUAL VECTOR (IER = " + std::to_string(ier) + ")\r\n"),
              std::string::npos);
  }
  EXPECT_EQ(text.find("WARNING"), std::string::npos);
}

TEST_F(LinearSolverTest, ZeroRightHandSideStopsAfterOneCorrection) {
  Load(cs, kRounded, {0, 0, 0, 0});
  Factorize(cs);
  cs.ITREF = 2;
  Vec<double, MAXN> x;
  SolveSystem(cs, io, x);
  EXPECT_EQ(cs.IER, 1);
  for (int i = 1; i <= 4; ++i) EXPECT_EQ(x(i), 0.0);
  EXPECT_EQ(io.REPORT.text(), "");
}

// The Hilbert matrix of order 14 is so ill-conditioned that the first
// correction is more than half the size of the solution.
TEST_F(LinearSolverTest, GrowingCorrectionIsReportedAndKept) {
  Matrix h(14, std::vector<double>(14));
  for (int i = 0; i < 14; ++i)
    for (int j = 0; j < 14; ++j) h[i][j] = 1.0 / (i + j + 1);
  Load(cs, h, std::vector<double>(14, 1.0));
  Factorize(cs);
  cs.ITREF = 2;
  Vec<double, MAXN> x;
  SolveSystem(cs, io, x);
  EXPECT_EQ(cs.IER, 1);
  EXPECT_EQ(io.REPORT.text(),
            "  *************** WARNING *******************\r\n"
            "     THE SYSTEM IS ILL-CONDITIONNED\r\n");
}

// A solution that overflows makes the ratio of the correction to the
// solution inf / inf: the refinement must end (with the warning) instead of
// iterating on a ratio that can never pass its tests.
TEST_F(LinearSolverTest, RatioThatIsNotANumberEndsTheRefinement) {
  cs.N = 1;
  cs.A(1, 1) = 1e-300;
  cs.F(1) = -1e300;
  Factorize(cs);
  cs.ITREF = 2;
  Vec<double, MAXN> x;
  SolveSystem(cs, io, x);
  EXPECT_EQ(cs.IER, 1);
  EXPECT_FALSE(std::isfinite(x(1)));
  EXPECT_EQ(io.REPORT.text(),
            "  *************** WARNING *******************\r\n"
            "     THE SYSTEM IS ILL-CONDITIONNED\r\n");
}

TEST_F(LinearSolverTest, LargestSystemSolvesToItsResidual) {
  // A deterministic, diagonally weighted 85 x 85 system.
  uint64_t state = 12345;
  auto next = [&state] {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<double>(state >> 11) / 9007199254740992.0 - 0.5;
  };
  Matrix a(MAXN, std::vector<double>(MAXN));
  std::vector<double> xt(MAXN);
  for (int i = 0; i < MAXN; ++i) {
    xt[i] = next() * 1e3;
    for (int j = 0; j < MAXN; ++j) a[i][j] = next() + (i == j ? 10.0 : 0.0);
  }
  Load(cs, a, xt);
  Factorize(cs);
  cs.ITREF = 2;
  Vec<double, MAXN> x;
  SolveSystem(cs, io, x);
  for (int i = 1; i <= MAXN; ++i) EXPECT_NEAR(x(i), xt[i - 1], 1e-10) << i;
  EXPECT_EQ(io.REPORT.text(), "");
}

TEST_F(LinearSolverTest, TracePrints) {
  Load(cs, {{1, 2}, {-3, 4}}, {0, 0});
  cs.F(1) = 5;
  cs.F(2) = 6;
  PrintMatrix(cs, io);
  cs.IER = 2;
  PrintRefinements(cs, io);
  EXPECT_EQ(io.REPORT.text(),
            "\r\n\r\n\r\n\r\n"
            "  MATRIX OF A(I,I), F(I)  I= 2\r\n\r\n\r\n"
            "   0.1000D+01 0.2000D+01 0.5000D+01\r\n"
            "  -0.3000D+01 0.4000D+01 0.6000D+01\r\n"
            "     NUMBER OF ITERATIVE REFINEMENTS :    2\r\n\r\n\r\n\r\n");
}

TEST_F(LinearSolverTest, MatrixRowsLongerThanSevenValuesContinue) {
  cs.N = 7;
  for (int i = 1; i <= 7; ++i)
    for (int j = 1; j <= 7; ++j) cs.A(i, j) = i == j ? 1.0 : 0.0;
  PrintMatrix(cs, io);
  const std::string& text = io.REPORT.text();
  // Each row of seven entries and its F takes two records, the second
  // holding F alone.
  EXPECT_NE(text.find("   0.1000D+01 0.0000D+00 0.0000D+00 0.0000D+00 0.0000D+00 0.0000D+00 "
                      "0.0000D+00\r\n   0.0000D+00\r\n"),
            std::string::npos);
}

}  // namespace
}  // namespace quon

namespace quon {
namespace {

std::string HexOf(double v) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%a", v);
  return buf;
}

// The elimination as it was before it skipped work: every column of every
// step updated over every row below the pivot.
void FullFactorize(ChemicalSystem& cs) {
  const int n = cs.N;
  for (int j = 1; j <= n; ++j)
    for (int i = 1; i <= n; ++i) cs.ALU(i, j) = cs.A(i, j);
  cs.IV(n) = 1;
  for (int k = 1; k <= n - 1; ++k) {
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

// The elimination gives the factors and the pivot record of the full
// elimination bit for bit (a NaN for a NaN: which NaN an operation on NaNs
// gives depends on the order of its operands, which the compiler may
// choose): on random matrices of every size up to MAXN with
// zero blocks (the mineral rows and columns of a run), scattered zeros,
// entries spread over many decades, zero and repeated columns, and now and
// then an entry that makes it eliminate in full (-0, a subnormal, an
// infinity, a NaN) or that overflows on the way; with and without the run's
// flushing of subnormals.
TEST(FactorizeTest, SameFactorsAsTheFullElimination) {
  test::State full, fast;
  std::mt19937_64 rng(85);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  int bad = 0;
  for (int t = 0; t < 600; ++t) {
    const int n = 1 + static_cast<int>(rng() % MAXN);
    const int block = static_cast<int>(rng() % (n + 1));  // rows and columns of a sparse block
    const double fill = static_cast<double>(rng() % 100) / 100;
    const int decades = static_cast<int>(rng() % 30);
    full.cs.N = n;
    for (int j = 1; j <= n; ++j) {
      for (int i = 1; i <= n; ++i) {
        const bool sparse = i > n - block || j > n - block;
        double a =
            unit(rng) * std::pow(10.0, static_cast<double>(rng() % (decades + 1)) - decades / 2);
        if ((sparse && rng() % 5 != 0) || unit(rng) > 2 * fill - 1) a = 0.0;
        full.cs.A(i, j) = a;
      }
    }
    if (rng() % 10 == 0) {  // a zero column or a repeated one
      const int j = 1 + static_cast<int>(rng() % n), c = 1 + static_cast<int>(rng() % n);
      for (int i = 1; i <= n; ++i) full.cs.A(i, j) = rng() % 2 ? 0.0 : full.cs.A(i, c);
    }
    const int i = 1 + static_cast<int>(rng() % n), j = 1 + static_cast<int>(rng() % n);
    switch (rng() % 12) {
      case 0:
        full.cs.A(i, j) = -0.0;
        break;
      case 1:
        full.cs.A(i, j) = 1e-310;
        break;
      case 2:
        full.cs.A(i, j) = HUGE_VAL;
        break;
      case 3:
        full.cs.A(i, j) = std::nan("");
        break;
      case 4:
        full.cs.A(i, j) = 1e300;
        full.cs.A(j, i) = -1e300;
        break;  // growth
      default:
        break;
    }
    fast.cs.N = n;
    fast.cs.A = full.cs.A;
    for (bool flush : {false, true}) {
      if (flush) {
        FlushToZero ftz;
        FullFactorize(full.cs);
        Factorize(fast.cs);
      } else {
        FullFactorize(full.cs);
        Factorize(fast.cs);
      }
      auto same_bits = [](double a, double b) {
        return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b) ||
               (std::isnan(a) && std::isnan(b));
      };
      bool same = full.cs.IV(n) == fast.cs.IV(n);
      for (int c = 1; c <= n && same; ++c) {
        same = full.cs.IV(c) == fast.cs.IV(c);
        for (int r = 1; r <= n && same; ++r) same = same_bits(full.cs.ALU(r, c), fast.cs.ALU(r, c));
      }
      if (!same && ++bad <= 5) {
        std::string where;
        for (int c = 1; c <= n && where.empty(); ++c) {
          if (full.cs.IV(c) != fast.cs.IV(c))
            where = "IV(" + std::to_string(c) + ") " + std::to_string(full.cs.IV(c)) + " vs " +
                    std::to_string(fast.cs.IV(c));
          for (int r = 1; r <= n && where.empty(); ++r)
            if (!same_bits(full.cs.ALU(r, c), fast.cs.ALU(r, c)))
              where = "ALU(" + std::to_string(r) + "," + std::to_string(c) + ") " +
                      HexOf(full.cs.ALU(r, c)) + " vs " + HexOf(fast.cs.ALU(r, c));
        }
        ADD_FAILURE() << "case " << t << ", N = " << n << ", flush " << flush << ": " << where;
      }
    }
  }
  EXPECT_EQ(bad, 0);
}

}  // namespace
}  // namespace quon

namespace quon {
namespace {

// One kind of matrix for the table below: fills A(1..n, 1..n).
struct MatrixKind {
  const char* what;
  void (*fill)(Mat<double, MAXN, MAXN, true>& a, int n, std::mt19937_64& rng);
};

double Unit(std::mt19937_64& rng) {
  return std::uniform_real_distribution<double>(-1.0, 1.0)(rng);
}

void Dense(Mat<double, MAXN, MAXN, true>& a, int n, std::mt19937_64& rng) {
  for (int j = 1; j <= n; ++j)
    for (int i = 1; i <= n; ++i) a(i, j) = Unit(rng);
}

// Mostly zeros, so that many pivot-row elements and multipliers are 0.
void Sparse(Mat<double, MAXN, MAXN, true>& a, int n, std::mt19937_64& rng) {
  for (int j = 1; j <= n; ++j)
    for (int i = 1; i <= n; ++i) a(i, j) = i == j || rng() % 8 == 0 ? Unit(rng) : 0.0;
}

// A zero column in the middle (an exact zero pivot) and a repeated column.
void Singular(Mat<double, MAXN, MAXN, true>& a, int n, std::mt19937_64& rng) {
  Sparse(a, n, rng);
  for (int i = 1; i <= n; ++i) a(i, (n + 1) / 2) = 0.0;
  if (n >= 3)
    for (int i = 1; i <= n; ++i) a(i, n) = a(i, 1);
}

// Entries whose products underflow on the way.
void Tiny(Mat<double, MAXN, MAXN, true>& a, int n, std::mt19937_64& rng) {
  Dense(a, n, rng);
  for (int j = 1; j <= n; ++j)
    for (int i = 1; i <= n; ++i)
      if (rng() % 3 == 0) a(i, j) *= 1e-160;
}

template <int kWhat>
void Odd(Mat<double, MAXN, MAXN, true>& a, int n, std::mt19937_64& rng) {
  Sparse(a, n, rng);
  const double odd[] = {-0.0, 4e-320, -HUGE_VAL, std::nan("")};
  for (int c = 0; c < 3; ++c)
    a(1 + static_cast<int>(rng() % n), 1 + static_cast<int>(rng() % n)) = odd[kWhat];
}

// The rows of a sparse matrix whose columns are diagonally dominant, so
// that the pivot of step k is its row k, put in an order mixing rows left
// in place, neighbours exchanged and rows sent far: pivot rows at k, at
// k + 1 and further down, in either of two consecutive steps.
void Permuted(Mat<double, MAXN, MAXN, true>& a, int n, std::mt19937_64& rng) {
  Mat<double, MAXN, MAXN, true> d;
  Sparse(d, n, rng);
  for (int j = 1; j <= n; ++j) {
    double sum = 1.0;
    for (int i = 1; i <= n; ++i) sum += i == j ? 0.0 : std::fabs(d(i, j));
    d(j, j) = d(j, j) < 0.0 ? -sum : sum;
  }
  std::vector<int> row(n + 1);
  for (int i = 1; i <= n; ++i) row[i] = i;
  for (int i = 1; i < n; ++i) {
    switch (rng() % 3) {
      case 0:
        std::swap(row[i], row[i + 1]);
        break;
      case 1:
        std::swap(row[i], row[i + 1 + static_cast<int>(rng() % (n - i))]);
        break;
      default:
        break;
    }
  }
  for (int j = 1; j <= n; ++j)
    for (int i = 1; i <= n; ++i) a(row[i], j) = d(i, j);
}

// Finite entries whose first step overflows to an infinite element in row
// r of column 3 (r = 2 for an odd N, else N, which the second step then
// interchanges with row 2), which the second step, with multipliers at
// most 1 and many of them 0, takes as its pivot-row element: 0 times
// infinity is not a number, so no row may be left out of that update.
void Overflow(Mat<double, MAXN, MAXN, true>& a, int n, std::mt19937_64& rng) {
  Sparse(a, n, rng);
  if (n < 3) return;
  const int r = n % 2 == 1 ? 2 : n;
  for (int i = 1; i <= n; ++i) a(i, 1) = 0.0;
  a(1, 1) = 1.0;
  a(r, 1) = 0.5;
  a(1, 2) = a(2, 2) = a(n, 2) = 0.0;
  a(r, 2) = 1.0;
  a(1, 3) = 1e308;
  a(r, 3) = -1.7e308;
}

// The factors and the pivot record of Factorize are those of the textbook
// loop to the last bit (compared as memory), and so are the solutions
// computed from them, for each kind of matrix at sizes around the sizes
// where the elimination changes its way of working (32, the rows taken
// eight and four at a time, and the steps taken two at a time, the last
// step alone for an even N), with and without the run's flushing of
// subnormals. Only where the factors hold a NaN may it come out as another
// NaN (which of two NaNs an addition gives depends on the order of its
// operands), and there the solutions are not compared.
TEST(FactorizeTest, SameBitsAsTheTextbookLoopOnATableOfMatrices) {
  const MatrixKind kinds[] = {
      {"dense", Dense},       {"sparse", Sparse},     {"singular", Singular}, {"tiny", Tiny},
      {"-0", Odd<0>},         {"subnormal", Odd<1>},  {"infinity", Odd<2>},   {"NaN", Odd<3>},
      {"permuted", Permuted}, {"overflow", Overflow},
  };
  const int sizes[] = {1, 2, 3, 4, 5, 8, 9, 12, 13, 19, 31, 32, 33, 63, 64, 85};
  test::State ref, fast;
  std::mt19937_64 rng(19);
  bool seen[5] = {};
  for (const MatrixKind& kind : kinds) {
    for (const int n : sizes) {
      for (bool flush : {false, true}) {
        SCOPED_TRACE(std::string(kind.what) + ", N = " + std::to_string(n) +
                     (flush ? ", flushed" : ""));
        ref.cs.N = fast.cs.N = n;
        kind.fill(ref.cs.A, n, rng);
        fast.cs.A = ref.cs.A;
        for (int i = 1; i <= n; ++i) ref.cs.F(i) = fast.cs.F(i) = Unit(rng);
        ref.cs.ITREF = fast.cs.ITREF = 2;
        Vec<double, MAXN> x_ref, x_fast;
        {
          const std::optional<FlushToZero> ftz =
              flush ? std::optional<FlushToZero>(std::in_place) : std::nullopt;
          FullFactorize(ref.cs);
          Factorize(fast.cs);
          if (ref.cs.IV(n) != 0) {
            SolveSystem(ref.cs, ref.io, x_ref);
            SolveSystem(fast.cs, fast.io, x_fast);
          }
        }
        bool nan = false;
        for (int k = 1; k <= n; ++k)
          for (int i = 1; i <= n; ++i) nan |= std::isnan(ref.cs.ALU(i, k));
        for (int k = 1; k <= n; ++k) {
          ASSERT_EQ(ref.cs.IV(k), fast.cs.IV(k)) << "IV(" << k << ")";
          if (!nan) {
            ASSERT_EQ(std::memcmp(&ref.cs.ALU(1, k), &fast.cs.ALU(1, k), n * sizeof(double)), 0)
                << "column " << k;
            continue;
          }
          for (int i = 1; i <= n; ++i) {
            const double r = ref.cs.ALU(i, k), f = fast.cs.ALU(i, k);
            ASSERT_TRUE(std::bit_cast<uint64_t>(r) == std::bit_cast<uint64_t>(f) ||
                        (std::isnan(r) && std::isnan(f)))
                << "ALU(" << i << "," << k << ") " << HexOf(r) << " vs " << HexOf(f);
          }
        }
        if (ref.cs.IV(n) != 0 && !nan) {
          EXPECT_EQ(std::memcmp(&x_ref(1), &x_fast(1), n * sizeof(double)), 0);
          EXPECT_EQ(ref.cs.IER, fast.cs.IER);
        }
        if (std::string(kind.what) == "singular") {
          EXPECT_EQ(fast.cs.IV(n), 0) << "a zero column is a zero pivot";
        }
        if (std::string(kind.what) == "permuted" && n >= 32) {
          // Steps k, k + 1 (k odd, no pivot being 0) as the elimination
          // pairs them: where their pivot rows are, and which of their
          // pivot-row elements t (row k, k + 1 of U) are 0.
          for (int k = 1; k + 2 <= n; k += 2) {
            seen[0] |= ref.cs.IV(k) == k + 1;
            seen[1] |= ref.cs.IV(k) != k && ref.cs.IV(k + 1) == k + 1;
            seen[2] |= ref.cs.IV(k + 1) > k + 1;
            for (int j = k + 2; j <= n; ++j) {
              seen[3] |= ref.cs.ALU(k, j) == 0.0 && ref.cs.ALU(k + 1, j) != 0.0;
              seen[4] |= ref.cs.ALU(k, j) != 0.0 && ref.cs.ALU(k + 1, j) == 0.0;
            }
          }
        }
      }
    }
  }
  const char* what[] = {"a pivot row k + 1 in the first step",
                        "a pivot row k + 1 in the second step only",
                        "an interchange in the second step", "t = 0 in the first step only",
                        "t = 0 in the second step only"};
  for (int c = 0; c < 5; ++c) EXPECT_TRUE(seen[c]) << "the table has no case of " << what[c];
}

}  // namespace
}  // namespace quon
