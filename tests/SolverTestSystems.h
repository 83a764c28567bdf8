// Small chemical systems built by hand for the solver's tests and
// benchmarks: species and minerals are given by their formulas, so every
// expected value can be worked out from the formulas alone.
#pragma once

#include <cmath>
#include <initializer_list>
#include <string>
#include <utility>

#include "io/Units.h"
#include "solver/ChemicalSystem.h"

namespace quon::test {

using Entries = std::initializer_list<std::pair<int, double>>;  // {component, coefficient}

// A fresh state and empty report and console.
inline void ResetState() {
  CS = ChemicalSystem{};
  Initialise();
  io::IO.REPORT.Clear();
  io::IO.CONSOLE.Clear();
}

// Component c, with its total and trial moles.
inline void SetComponent(int c, const std::string& name, double mtot, double mtry,
                         double gamma = 1.0) {
  CS.NAME(c) = Name(name);
  CS.MTOT(c) = mtot;
  CS.MTOT0(c) = mtot;
  CS.MTRY(c) = mtry;
  CS.GAMMA(c) = gamma;
  if (c > CS.NCOMP) CS.NCOMP = c;
}

// Derived species j: one mole dissociates into the components of
// `entries`, with log K = logk.
inline void SetSpecies(int j, const std::string& name, double logk, Entries entries) {
  CS.NAME(j) = Name(name);
  CS.GAMMA(j) = 1.0;
  CS.LOGKSP(j) = logk;
  CS.COEF(j, 1) = -1.0;
  CS.ICOMP(j, 1) = j;
  int k = 1;
  double sum = 0.0;
  for (const auto& [c, v] : entries) {
    ++k;
    CS.ICOMP(j, k) = c;
    CS.COEF(j, k) = v;
    sum += v;
  }
  CS.ITOT(j) = k;
  CS.DNU(j) = sum - 1.0;
  if (j > CS.NS) CS.NS = j;
}

// Mineral j of the given formula, log K and molecular weight.
inline void SetMineral(int j, const std::string& name, double logk, Entries entries,
                       double mw = 100.0) {
  CS.MINNAM(j) = Name(name);
  CS.LOGK(j) = logk;
  CS.MWMIN(j) = mw;
  CS.B(j) = 1.0;
  int e = 0;
  double sumnu = 0.0;
  for (const auto& [c, v] : entries) {
    ++e;
    CS.ICOMPM(j, e) = c;
    CS.COEFM(j, e) = v;
    sumnu += std::fabs(v);
  }
  CS.ITOTM(j) = e;
  CS.SUMNU(j) = sumnu;
  if (j > CS.NMTOT) CS.NMTOT = j;
}

// Puts mineral j at the next matrix position with `moles`.
inline void AddToMatrix(int j, double moles) {
  ++CS.NMIN;
  CS.MINLST(CS.NMIN) = j;
  CS.MINPOS(j) = CS.NMIN;
  CS.MINTRY(j) = moles;
}

// Log K of the hydrogen-water gas below.
constexpr double kLogKO2 = 1.0;
constexpr double kLogKOH = 1.0;
constexpr double kLogKH = 1.5;

// A hydrogen-water gas at 1 atm with three derived species:
//   O2 = 2 H2O - 2 H2,  OH = H2O - 0.5 H2,  H = 0.5 H2,
// with log K values that give every species a sizeable share, so that a
// wrong derivative or mass balance shows in the solution. With `argon`
// above 0, an inert component 3 dilutes the gas, so that solids taking up
// hydrogen or water lower their fugacities. The derived species follow
// the components: O2 is species NCOMP + 1.
inline void HydrogenWaterGas(double h2tot, double h2otot, double h2try, double h2otry,
                             double argon = 0.0) {
  SetComponent(1, "H2", h2tot, h2try);
  SetComponent(2, "H2O", h2otot, h2otry);
  if (argon > 0.0) SetComponent(3, "AR", argon, argon);
  const int o2 = CS.NCOMP + 1;
  SetSpecies(o2, "O2", kLogKO2, {{1, -2.0}, {2, 2.0}});
  SetSpecies(o2 + 1, "OH", kLogKOH, {{1, -0.5}, {2, 1.0}});
  SetSpecies(o2 + 2, "H", kLogKH, {{1, 0.5}});
  CS.PFLUID = 1.0;
  CS.LOGP = 0.0;
  CS.ERPC = 1e-12;
  CS.NLOOP = 100;
  CS.SUPRNT = 1e-10;
  CS.GASTOT = h2tot + h2otot + argon;
  CS.GREF = CS.GASTOT;
  CS.TEMP = 1000.0;
  CS.TK = 1273.149993896484375;
}

}  // namespace quon::test
