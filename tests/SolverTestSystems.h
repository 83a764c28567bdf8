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
#include "tests/FreshState.h"

namespace quon::test {

using Entries = std::initializer_list<std::pair<int, double>>;  // {component, coefficient}

// A fresh state and empty report and console.
inline void ResetState(ChemicalSystem& cs, io::RunFiles& io) {
  cs = ChemicalSystem{};
  Initialise(cs);
  io.REPORT.Clear();
  io.CONSOLE.Clear();
}

// Component c, with its total and trial moles.
inline void SetComponent(ChemicalSystem& cs, int c, const std::string& name, double mtot,
                         double mtry, double gamma = 1.0) {
  cs.NAME(c) = Name(name);
  cs.MTOT(c) = mtot;
  cs.MTOT0(c) = mtot;
  cs.MTRY(c) = mtry;
  cs.GAMMA(c) = gamma;
  if (c > cs.NCOMP) cs.NCOMP = c;
}

// Derived species j: one mole dissociates into the components of
// `entries`, with log K = logk.
inline void SetSpecies(ChemicalSystem& cs, int j, const std::string& name, double logk,
                       Entries entries) {
  cs.NAME(j) = Name(name);
  cs.GAMMA(j) = 1.0;
  cs.LOGKSP(j) = logk;
  cs.COEF(j, 1) = -1.0;
  cs.ICOMP(j, 1) = j;
  int k = 1;
  double sum = 0.0;
  for (const auto& [c, v] : entries) {
    ++k;
    cs.ICOMP(j, k) = c;
    cs.COEF(j, k) = v;
    sum += v;
  }
  cs.ITOT(j) = k;
  cs.DNU(j) = sum - 1.0;
  if (j > cs.NS) cs.NS = j;
}

// Mineral j of the given formula, log K and molecular weight.
inline void SetMineral(ChemicalSystem& cs, int j, const std::string& name, double logk,
                       Entries entries, double mw = 100.0) {
  cs.MINNAM(j) = Name(name);
  cs.LOGK(j) = logk;
  cs.MWMIN(j) = mw;
  cs.B(j) = 1.0;
  int e = 0;
  double sumnu = 0.0;
  for (const auto& [c, v] : entries) {
    ++e;
    cs.ICOMPM(j, e) = c;
    cs.COEFM(j, e) = v;
    sumnu += std::fabs(v);
  }
  cs.ITOTM(j) = e;
  cs.SUMNU(j) = sumnu;
  if (j > cs.NMTOT) cs.NMTOT = j;
}

// Puts mineral j at the next matrix position with `moles`.
inline void AddToMatrix(ChemicalSystem& cs, int j, double moles) {
  ++cs.NMIN;
  cs.MINLST(cs.NMIN) = j;
  cs.MINPOS(j) = cs.NMIN;
  cs.MINTRY(j) = moles;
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
inline void HydrogenWaterGas(ChemicalSystem& cs, double h2tot, double h2otot, double h2try,
                             double h2otry, double argon = 0.0) {
  SetComponent(cs, 1, "H2", h2tot, h2try);
  SetComponent(cs, 2, "H2O", h2otot, h2otry);
  if (argon > 0.0) SetComponent(cs, 3, "AR", argon, argon);
  const int o2 = cs.NCOMP + 1;
  SetSpecies(cs, o2, "O2", kLogKO2, {{1, -2.0}, {2, 2.0}});
  SetSpecies(cs, o2 + 1, "OH", kLogKOH, {{1, -0.5}, {2, 1.0}});
  SetSpecies(cs, o2 + 2, "H", kLogKH, {{1, 0.5}});
  cs.PFLUID = 1.0;
  cs.LOGP = 0.0;
  cs.ERPC = 1e-12;
  cs.NLOOP = 100;
  cs.SUPRNT = 1e-10;
  cs.GASTOT = h2tot + h2otot + argon;
  cs.GREF = cs.GASTOT;
  cs.TEMP = 1000.0;
  cs.TK = 1273.149993896484375;
}

}  // namespace quon::test
