// One-based fixed-size arrays and fixed-length blank-padded texts.
//
// Every table of the run is indexed from 1, as the formulas are written:
// MTRY(i), COEF(j, k), A(r, c). Parentheses always mean a 1-based index;
// there is no operator[], so no "i - 1" is ever written by a caller.
#pragma once

#include <algorithm>
#include <array>
#include <cassert>
#include <cstring>
#include <string_view>

namespace quon {

// Vec<T, N>: elements 1..N (slot 0 is unused storage).
template <typename T, int N>
class Vec {
 public:
  constexpr Vec() : v_{} {}
  explicit Vec(const T& fill) { v_.fill(fill); }

  T& operator()(int i) {
    assert(i >= 1 && i <= N);
    return v_[static_cast<size_t>(i)];
  }
  const T& operator()(int i) const {
    assert(i >= 1 && i <= N);
    return v_[static_cast<size_t>(i)];
  }
  // Sets elements lo..hi to x.
  void Fill(int lo, int hi, const T& x) {
    for (int i = lo; i <= hi; ++i) (*this)(i) = x;
  }
  static constexpr int size() { return N; }

 private:
  std::array<T, N + 1> v_;
};

// Mat<T, R, C>: elements (1..R, 1..C), stored row by row, or column by
// column when ByColumn is set (the Newton-Raphson matrices, whose
// elimination runs down the columns).
template <typename T, int R, int C, bool ByColumn = false>
class Mat {
 public:
  constexpr Mat() : v_{} {}
  explicit Mat(const T& fill) { v_.fill(fill); }

  T& operator()(int i, int j) {
    assert(i >= 1 && i <= R && j >= 1 && j <= C);
    return v_[Offset(i, j)];
  }
  const T& operator()(int i, int j) const {
    assert(i >= 1 && i <= R && j >= 1 && j <= C);
    return v_[Offset(i, j)];
  }

 private:
  static size_t Offset(int i, int j) {
    return ByColumn ? static_cast<size_t>((j - 1) * R + (i - 1))
                    : static_cast<size_t>((i - 1) * C + (j - 1));
  }
  std::array<T, static_cast<size_t>(R) * C> v_;
};

// Text<L>: exactly L characters, blank-padded, compared over all L
// characters with blanks and letter case significant.
template <int L>
struct Text {
  std::array<char, L> c;

  constexpr Text() : c{} { c.fill(' '); }
  // From a literal or any text: the first L characters, blank-padded.
  Text(std::string_view s) {  // NOLINT(google-explicit-constructor)
    c.fill(' ');
    std::copy_n(s.data(), std::min<size_t>(s.size(), L), c.begin());
  }

  std::string_view view() const { return {c.data(), static_cast<size_t>(L)}; }
  bool IsBlank() const {
    return std::all_of(c.begin(), c.end(), [](char x) { return x == ' '; });
  }
  friend bool operator==(const Text& a, const Text& b) { return a.c == b.c; }
  friend bool operator!=(const Text& a, const Text& b) { return a.c != b.c; }
};

using Name = Text<8>;    // species, mineral, component and reactant names
using Title = Text<80>;  // a title line of the run

}  // namespace quon
