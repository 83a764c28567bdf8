// The assembly of the Newton-Raphson system as it was first written: each
// quotient formed, one at a time, where its term is added; and the gas-phase
// totals. The test of the
// assembly holds the one of the program to it bit for bit.
#pragma once

#include <cstdint>

#include "solver/ChemicalSystem.h"

namespace quon::reference {

class FirstEntries {
 public:
  bool First(int c) {
    static_assert(MAXC < 64, "a component is a bit of a 64-bit word");
    const uint64_t bit = uint64_t{1} << c;
    const bool first = (seen_ & bit) == 0;
    seen_ |= bit;
    return first;
  }

 private:
  uint64_t seen_ = 0;  // the components of the entries taken so far
};

inline void AssembleSystem(ChemicalSystem& cs) {
  const int n = cs.N;
  const int g = cs.NCOMP + 1;
  const bool buffered = cs.FO2LOG != 0.0;
  for (int j = 1; j <= n; ++j) {
    cs.F(j) = 0.0;
    for (int i = 1; i <= n; ++i) cs.A(i, j) = 0.0;
    cs.A(j, j) = 1.0;
  }
  cs.A(g, g) = -1.0;
  cs.F(g) = -cs.GASTOT;
  for (int i = 1; i <= cs.NCOMP; ++i) {
    cs.F(g) = cs.F(g) + cs.MTRY(i);
    cs.A(g, i) = 1.0;
    if (i == 1 && buffered) continue;  // row 1 is the oxygen buffer's
    cs.F(i) = cs.MTRY(i) - cs.MTOT(i);
  }
  // The derived species' terms of each mass balance, taken species by
  // species: every entry still receives its terms in ascending species
  // order, as a component-by-component sweep would add them.
  //   d MTRY(j) / d MTRY(c) = COEF(j,k) MTRY(j) / MTRY(c)
  //   d MTRY(j) / d GASTOT  = -DNU(j) MTRY(j) / GASTOT
  // In robust mode a species held at the cap is a constant of the pass: it
  // adds its moles to the residuals but nothing to the derivatives, so that
  // the Newton direction is one of descent for the residuals it reduces.
  const bool consistent = cs.robust;
  for (int j = g; j <= cs.NS; ++j) {
    FirstEntries entries;
    for (int k = 2; k <= cs.ITOT(j); ++k) {
      const int i = cs.ICOMP(j, k);
      if (!entries.First(i) || (i == 1 && buffered)) continue;
      const double t = cs.COEF(j, k) * cs.MTRY(j);
      if (consistent && cs.CAPPED(j) != 0) {
        cs.F(i) = cs.F(i) + t;
        continue;
      }
      cs.A(i, g) = cs.A(i, g) - cs.DNU(j) * t / cs.GASTOT;
      cs.A(g, i) = cs.A(g, i) + t / cs.MTRY(i);
      for (int kk = 2; kk <= cs.ITOT(j); ++kk) {
        const int c = cs.ICOMP(j, kk);
        cs.A(i, c) = cs.A(i, c) + cs.COEF(j, kk) * t / cs.MTRY(c);
      }
      cs.F(i) = cs.F(i) + t;
    }
  }
  for (int j = g; j <= cs.NS; ++j) {
    cs.F(g) = cs.F(g) + cs.MTRY(j);
    if (consistent && cs.CAPPED(j) != 0) continue;
    cs.A(g, g) = cs.A(g, g) - cs.MTRY(j) * cs.DNU(j) / cs.GASTOT;
  }
}

// The gas-phase totals MTOT0 as they were first written.
inline void GasPhaseTotals(ChemicalSystem& cs) {
  for (int i = 1; i <= cs.NCOMP; ++i) cs.MTOT0(i) = cs.MTRY(i);
  // Summed species by species; each total still receives its terms in
  // ascending species order.
  for (int j = cs.NCOMP + 1; j <= cs.NS; ++j) {
    FirstEntries entries;
    for (int k = 2; k <= cs.ITOT(j); ++k) {
      const int i = cs.ICOMP(j, k);
      if (!entries.First(i)) continue;
      cs.MTOT0(i) = cs.MTOT0(i) + cs.COEF(j, k) * cs.MTRY(j);
    }
  }
}

}  // namespace quon::reference
