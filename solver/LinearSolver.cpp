// Gaussian elimination with partial pivoting and iterative refinement
// against the unfactored matrix.
#include "solver/LinearSolver.h"

#include <algorithm>
#include <bit>
#include <cfenv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#endif

#include "io/FieldFormat.h"
#include "io/Units.h"
#include "solver/WideLoops.h"

namespace quon {
namespace {

const io::StaticLayout kSingular(
    R"%(/,5X,"******** WARNING ********",/,2X,"COMPUTATIONAL SINGULARITY, IV(N) = 0.0",/)%");
const io::StaticLayout kResidualHead(R"%(5X," RESIDUAL VECTOR (IER =",I2,")")%");
const io::StaticLayout kVector7(R"%("  ",7D11.4)%");
const io::StaticLayout kIllConditioned(
    R"%(2X,"*************** WARNING *******************",/,5X,"THE SYSTEM IS ILL-CONDITIONNED")%");
const io::StaticLayout kMatrixGap(R"%(/,/,/)%");
const io::StaticLayout kMatrixHead(R"%("  ","MATRIX OF A(I,I), F(I)  I=",I2,/,/)%");
const io::StaticLayout kRefinements(R"%(5X,"NUMBER OF ITERATIVE REFINEMENTS : ",I4)%");
const io::StaticLayout kTwoBreaks(R"%(/,/)%");

}  // namespace

namespace {

// Four doubles of a column, loaded from and stored to any address.
typedef double Lanes __attribute__((vector_size(32), aligned(8)));
// Two, for the rows left after groups of eight and four.
typedef double Lanes2 __attribute__((vector_size(16), aligned(8)));

// The pivot row of step k and its magnitude big, from the rows k..n of its
// column (xk: the element in row k): the first row with the largest
// magnitude, a later row having to be strictly larger to replace an
// earlier one, so that a row whose magnitude is not a number never
// replaces another and one at row k keeps row k. The largest magnitude of
// the rows below k is found four rows at a time, then the first row that
// has it.
[[gnu::always_inline]] inline int PivotRow(const double* xk, int k, int n, double& big) {
  const auto x = [xk, k](int i) { return xk + (i - k); };  // row i
  typedef long long Bits __attribute__((vector_size(32)));
  big = std::fabs(*x(k));
  if (std::isnan(big)) return k;
  const Bits magnitude = {0x7fffffffffffffffLL, 0x7fffffffffffffffLL, 0x7fffffffffffffffLL,
                          0x7fffffffffffffffLL};
  Lanes most = {big, big, big, big};
  int i = k + 1;
  for (; i + 3 <= n; i += 4) {
    Lanes v;
    std::memcpy(&v, x(i), sizeof v);
    const Lanes a = reinterpret_cast<Lanes>(reinterpret_cast<Bits>(v) & magnitude);
    most = a > most ? a : most;
  }
  double top = big;
  for (int q = 0; q < 4; ++q) top = most[q] > top ? most[q] : top;
  for (; i <= n; ++i) top = std::fabs(*x(i)) > top ? std::fabs(*x(i)) : top;
  if (!(top > big)) return k;
  big = top;
  // The first row below k with that magnitude, four rows at a time.
  const Lanes tops = {top, top, top, top};
  int m = k + 1;
  for (; m + 3 <= n; m += 4) {
    Lanes v;
    std::memcpy(&v, x(m), sizeof v);
    const Bits at = reinterpret_cast<Lanes>(reinterpret_cast<Bits>(v) & magnitude) == tops;
    if ((at[0] | at[1] | at[2] | at[3]) != 0) break;
  }
  while (std::fabs(*x(m)) != top) ++m;
  return m;
}

// Overwrites rows k+1..n of a column (xk: the element in row k) with their
// multipliers -x(i) / t and tells whether every one of them is at most 1 in
// magnitude (a multiplier that is not a number is not).
[[gnu::always_inline]] inline bool Multipliers(double* xk, int k, int n, double t) {
  const auto x = [xk, k](int i) { return xk + (i - k); };  // row i
  typedef long long Bits __attribute__((vector_size(32)));
  const Lanes one = {1.0, 1.0, 1.0, 1.0};
  Bits within = {-1, -1, -1, -1};
  int i = k + 1;
  for (; i + 3 <= n; i += 4) {
    Lanes v;
    std::memcpy(&v, x(i), sizeof v);
    v = -v / t;
    std::memcpy(x(i), &v, sizeof v);
    within &= (v <= one) & (v >= -one);
  }
  bool bounded = (within[0] & within[1] & within[2] & within[3]) != 0;
  for (; i <= n; ++i) {
    *x(i) = -*x(i) / t;
    bounded &= std::fabs(*x(i)) <= 1.0;
  }
  return bounded;
}

// Eight doubles of a column: one register where the processor has them
// that wide, two of four elsewhere.
typedef double Lanes8 __attribute__((vector_size(64), aligned(8)));

// x(i) = x(i) + a(i) * t for the rows of one group of lanes V from row i.
template <typename V>
[[gnu::always_inline]] inline void UpdateLanes(double* x, const double* a, int i, double t) {
  V xv, av;
  std::memcpy(&xv, x + i, sizeof xv);
  std::memcpy(&av, a + i, sizeof av);
  xv = xv + av * t;
  std::memcpy(x + i, &xv, sizeof xv);
}

// x(i) = (x(i) + a(i) * s) + b(i) * t for the rows of one group of lanes V
// from row i.
template <typename V>
[[gnu::always_inline]] inline void UpdateLanesTwice(double* x, const double* a, const double* b,
                                                    int i, double s, double t) {
  V xv, av, bv;
  std::memcpy(&xv, x + i, sizeof xv);
  std::memcpy(&av, a + i, sizeof av);
  std::memcpy(&bv, b + i, sizeof bv);
  xv = (xv + av * s) + bv * t;
  std::memcpy(x + i, &xv, sizeof xv);
}

// x(i) = x(i) + a(i) * t for the rows i = from..to of a column (x, a: the
// elements in one same row, that of index 0), eight rows at a time, then
// four, two and one, each row in the same two operations.
[[gnu::always_inline]] inline void Update(double* x, const double* a, int from, int to, double t) {
  int i = from;
  for (; i + 7 <= to; i += 8) UpdateLanes<Lanes8>(x, a, i, t);
  if (i + 3 <= to) {
    UpdateLanes<Lanes>(x, a, i, t);
    i += 4;
  }
  if (i + 1 <= to) {
    UpdateLanes<Lanes2>(x, a, i, t);
    i += 2;
  }
  if (i <= to) x[i] = x[i] + a[i] * t;
}

// x(i) = (x(i) + a(i) * s) + b(i) * t for the rows i = from..to: two
// consecutive steps on a column in one pass over it.
[[gnu::always_inline]] inline void UpdateTwice(double* x, const double* a, const double* b,
                                               int from, int to, double s, double t) {
  int i = from;
  for (; i + 7 <= to; i += 8) UpdateLanesTwice<Lanes8>(x, a, b, i, s, t);
  if (i + 3 <= to) {
    UpdateLanesTwice<Lanes>(x, a, b, i, s, t);
    i += 4;
  }
  if (i + 1 <= to) {
    UpdateLanesTwice<Lanes2>(x, a, b, i, s, t);
    i += 2;
  }
  if (i <= to) x[i] = (x[i] + a[i] * s) + b[i] * t;
}

// Overwrites b with the solution of the factorised system for right-hand
// side b: the recorded interchanges and multipliers forward, then the
// upper triangle backward, the rows of a column eight, four, two and one at
// a time (x - a t as x + a (-t): the same bits).
QUON_WIDE_LOOPS void SubstituteLoops(ChemicalSystem& cs, Vec<double, MAXN>& b) {
  const int n = cs.N;
  for (int k = 1; k <= n - 1; ++k) {
    const int m = cs.IV(k);
    std::swap(b(m), b(k));
    Update(&b(k + 1), &cs.ALU(k + 1, k), 0, n - k - 1, b(k));
  }
  b(n) = b(n) / cs.ALU(n, n);
  for (int k = n; k >= 2; --k) {
    Update(&b(1), &cs.ALU(1, k), 0, k - 2, -b(k));
    b(k - 1) = b(k - 1) / cs.ALU(k - 1, k - 1);
  }
}
QUON_WIDE_BUILDS(void, Substitute, (ChemicalSystem & cs, Vec<double, MAXN>& b), (cs, b))

// One step of the elimination, its column factored: the pivot row m, the
// rows first..last that hold every multiplier that is not 0, and whether
// the work that cannot change a bit may be left out for it (see Eliminate).
struct Step {
  int k, m;
  int first, last;
  bool bounded;
  bool active;  // false for a zero pivot: the step changes no other column

  // Whether the step leaves a column with pivot-row element t as it is.
  bool Skips(double t) const { return bounded && t == 0.0; }
  // The rows from..to, within lo..n, of a column with pivot-row element t
  // that the step must update when it does not skip it; any other rows of
  // lo..n may be taken as well (the update leaves those as they are).
  void Rows(double t, int lo, int n, int& from, int& to) const {
    const bool finite = std::fabs(t) <= std::numeric_limits<double>::max();
    from = bounded && finite ? std::max(first, lo) : lo;
    to = bounded && finite ? last : n;
  }
};

// Step k on its own column: the pivot search, the interchange, the
// multipliers and the record in IV.
template <bool skip>
[[gnu::always_inline]] inline Step FactorColumn(ChemicalSystem& cs, int k) {
  const int n = cs.N;
  Step step{k, k, k + 1, n, false, true};
  double big;
  step.m = PivotRow(&cs.ALU(k, k), k, n, big);
  cs.IV(k) = step.m;
  if (step.m != k) {
    cs.IV(n) = -cs.IV(n);
    std::swap(cs.ALU(step.m, k), cs.ALU(k, k));
  }
  if (big == 0.0) {
    cs.IV(n) = 0;
    step.active = false;
    return step;
  }
  const bool within = Multipliers(&cs.ALU(k, k), k, n, cs.ALU(k, k));
  if constexpr (skip) {
    step.bounded = within;
    while (step.first <= n && cs.ALU(step.first, k) == 0.0) ++step.first;
    while (step.last > k && cs.ALU(step.last, k) == 0.0) --step.last;
  }
  return step;
}

// Step s on column j > k: the interchange, then the update.
[[gnu::always_inline]] inline void UpdateColumn(ChemicalSystem& cs, const Step& s, int j) {
  const int n = cs.N, k = s.k;
  double* x = &cs.ALU(k, j);
  if (s.m != k) std::swap(x[s.m - k], x[0]);
  const double t = x[0];
  if (s.Skips(t)) return;
  int from, to;
  s.Rows(t, k + 1, n, from, to);
  if (from > to) return;
  Update(x, &cs.ALU(k, k), from - k, to - k, t);
}

// Steps s and u = s + 1 (both with a pivot) on column j > u, in one pass
// over the rows below u. Rows k + 1 and m, which u interchanges, get their
// values of step s first (t of u is the one that lands in row k + 1),
// whether or not s need update them: one it need not update gains a zero
// and keeps its value. So does each row in the pass that follows, which
// takes the rows from the first to the last that either step updates
// through both steps, or through the one that does not skip the column.
// Row m takes its place in the pass like the others and then gets its
// value: that of row k + 1 after step s, with step u (written before row
// k + 1 itself, which is row m when u interchanges nothing).
[[gnu::always_inline]] inline void UpdateColumnTwice(ChemicalSystem& cs, const Step& s,
                                                     const Step& u, int j) {
  const int n = cs.N, k = s.k;
  double* x = &cs.ALU(k, j);
  const double* a = &cs.ALU(k, k);
  const double* b = &cs.ALU(k, k + 1);
  if (s.m != k) std::swap(x[s.m - k], x[0]);
  const double ts = x[0];
  const bool by_s = !s.Skips(ts);
  double next = x[1], tu = x[u.m - k];
  if (by_s) {
    next = next + a[1] * ts;
    tu = tu + a[u.m - k] * ts;
  }
  const bool by_u = !u.Skips(tu);
  int from, to;
  if (by_s && by_u) {
    int sfrom, sto, ufrom, uto;
    s.Rows(ts, k + 2, n, sfrom, sto);
    u.Rows(tu, k + 2, n, ufrom, uto);
    from = std::min(sfrom, ufrom);
    to = std::max(sto, uto);
    if (from <= to) UpdateTwice(x, a, b, from - k, to - k, ts, tu);
  } else if (by_s) {
    s.Rows(ts, k + 2, n, from, to);
    if (from <= to) Update(x, a, from - k, to - k, ts);
  } else if (by_u) {
    u.Rows(tu, k + 2, n, from, to);
    if (from <= to) Update(x, b, from - k, to - k, tu);
  }
  x[u.m - k] = by_u ? next + b[u.m - k] * tu : next;
  x[1] = tu;
}

// Gaussian elimination of ALU (a copy of A) with partial pivoting, the
// recorded interchanges in IV and the sign of the permutation in IV(N) (0
// for a zero pivot). With `skip`, it leaves out the work that cannot change
// a bit: x + l t is x exactly when l t is a zero and x is not -0, so for a
// pivot-row element t of 0 the column keeps its values, and for a finite t
// the update is taken only over the rows from the first to the last
// multiplier that is not 0, provided every multiplier is finite (at most 1
// in magnitude, the pivot being the largest of its column). The caller
// makes sure that no element below and right of a pivot is -0 (see
// Factorize). The steps are taken two at a time on the columns right of
// both: step k on column k + 1, then step k + 1 on its own column, then
// both on each further column in one pass (each element getting the same
// operations in the same order as one step after the other).
template <bool skip>
[[gnu::always_inline]] inline void Eliminate(ChemicalSystem& cs) {
  const int n = cs.N;
  cs.IV(n) = 1;
  int k = 1;
  while (k <= n - 1) {
    const Step s = FactorColumn<skip>(cs, k);
    if (!s.active) {
      ++k;
      continue;
    }
    if (k == n - 1) {
      UpdateColumn(cs, s, n);
      break;
    }
    UpdateColumn(cs, s, k + 1);
    const Step u = FactorColumn<skip>(cs, k + 1);
    if (u.active) {
      for (int j = k + 2; j <= n; ++j) UpdateColumnTwice(cs, s, u, j);
    } else {
      for (int j = k + 2; j <= n; ++j) UpdateColumn(cs, s, j);
    }
    k += 2;
  }
  if (cs.ALU(n, n) == 0.0) cs.IV(n) = 0;
}

// Built apart, each for its processor (the two have different loops).
QUON_WIDE_LOOPS void EliminateAllLoops(ChemicalSystem& cs) {
  Eliminate<false>(cs);
}
QUON_WIDE_BUILDS(void, EliminateAll, (ChemicalSystem & cs), (cs))
QUON_WIDE_LOOPS void EliminateSkippingLoops(ChemicalSystem& cs) {
  Eliminate<true>(cs);
}
QUON_WIDE_BUILDS(void, EliminateSkipping, (ChemicalSystem & cs), (cs))

// Copies A into ALU.
void CopyMatrix(ChemicalSystem& cs) {
  const int n = cs.N;
  for (int j = 1; j <= n; ++j)
    for (int i = 1; i <= n; ++i) cs.ALU(i, j) = cs.A(i, j);
}

// Copies A into ALU and tells whether some entry is not finite, is -0 or
// is subnormal. Told by the bits, as the run's mode compares a subnormal
// equal to 0: an exponent field of all ones is not finite, one of zeros
// with any other bit set is -0 or a subnormal. Four entries at a time,
// then one at a time.
QUON_WIDE_LOOPS bool CopyMatrixOddLoops(ChemicalSystem& cs) {
  const int n = cs.N;
  typedef long long Bits __attribute__((vector_size(32), aligned(8)));
  const Bits exponent4 = {0x7ff0000000000000LL, 0x7ff0000000000000LL, 0x7ff0000000000000LL,
                          0x7ff0000000000000LL};
  Bits odd4 = {0, 0, 0, 0};
  uint64_t odd = 0;
  for (int j = 1; j <= n; ++j) {
    const double* a = &cs.A(1, j);
    double* alu = &cs.ALU(1, j);
    int i = 0;
    for (; i + 3 < n; i += 4) {
      Bits bits;
      std::memcpy(&bits, a + i, sizeof bits);
      std::memcpy(alu + i, &bits, sizeof bits);
      const Bits e = bits & exponent4;
      odd4 |= (e == exponent4) | ((e == 0) & (bits != 0));
    }
    for (; i < n; ++i) {
      alu[i] = a[i];
      const uint64_t bits = std::bit_cast<uint64_t>(a[i]);
      const uint64_t exponent = bits & 0x7ff0000000000000ULL;
      odd |= static_cast<uint64_t>(exponent == 0x7ff0000000000000ULL) |
             (static_cast<uint64_t>(exponent == 0) & static_cast<uint64_t>(bits != 0));
    }
  }
  odd |= static_cast<uint64_t>(odd4[0] | odd4[1] | odd4[2] | odd4[3]);
  return odd != 0;
}
QUON_WIDE_BUILDS(bool, CopyMatrixOdd, (ChemicalSystem & cs), (cs))

}  // namespace

// Below this size the elimination is taken in full: the savings of
// skipping do not pay for looking for them.
constexpr int kSkipFrom = 32;

// The processor's record of an underflow, cleared while an object of this
// class lives and then put back as it was.
class UnderflowFlag {
 public:
#if defined(__SSE__) || defined(__x86_64__)
  UnderflowFlag() : saved_(_mm_getcsr()) {
    _mm_setcsr(saved_ & ~kUnderflow);
  }
  ~UnderflowFlag() {
    _mm_setcsr((_mm_getcsr() & ~kUnderflow) | (saved_ & kUnderflow));
  }
  bool Raised() const {
    return (_mm_getcsr() & kUnderflow) != 0;
  }

 private:
  static constexpr unsigned kUnderflow = 0x10;  // UE, in MXCSR
  unsigned saved_;
#else
  UnderflowFlag() {
    std::fegetexceptflag(&saved_, FE_UNDERFLOW);
    std::feclearexcept(FE_UNDERFLOW);
  }
  ~UnderflowFlag() {
    std::fesetexceptflag(&saved_, FE_UNDERFLOW);
  }
  bool Raised() const {
    return std::fetestexcept(FE_UNDERFLOW) != 0;
  }

 private:
  std::fexcept_t saved_;
#endif
  UnderflowFlag(const UnderflowFlag&) = delete;
  UnderflowFlag& operator=(const UnderflowFlag&) = delete;
};

// The elimination skips the work that cannot change a bit when no element
// below and right of a pivot is ever -0. None is at the start when every
// entry of A is a finite double, no zero of A is negative and none is
// subnormal (which the run reads as a signed zero); and a sum or a product
// of such elements is -0 only when it underflows (the run flushes an
// underflow to a zero of its sign). So the elimination skips work when A is
// such, and is taken again in full when an operation underflowed on the way
// (which the processor records in its floating-point status).
void Factorize(ChemicalSystem& cs) {
  if (cs.N < kSkipFrom) {
    CopyMatrix(cs);
    EliminateAll(cs);
    return;
  }
  if (CopyMatrixOdd(cs)) {
    EliminateAll(cs);
    return;
  }
  const UnderflowFlag flag;
  EliminateSkipping(cs);
  if (flag.Raised()) {
    CopyMatrix(cs);
    EliminateAll(cs);
  }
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
