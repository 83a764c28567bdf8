// The certificate of a settled point in robust mode: how far the reported
// state is from satisfying every equation of the equilibrium.
#pragma once

#include "io/Units.h"
#include "solver/Arrays.h"
#include "solver/ChemicalSystem.h"

namespace quon {

// Each figure with the name of what gives it: a component (or GASTOT, the
// gas total's own equation), a derived species, a mineral (a solid solution
// by its member that adds most to it) and a matrix mineral; blank when
// nothing gives the figure (no mineral outside the matrix, say).
struct Certificate {
  double mass_balance = 0;  // largest |mass-balance residual| relative to its component total
  double mass_action = 0;   // largest |mass-action residual| of a gas species, log10 units
  double outside = -999;    // largest log10(Q/K) of a mineral outside the matrix; -999 none
  double inside = 0;        // largest |log10(Q/K)| of a matrix mineral (log Q - log x, member)
  bool passed = false;      // every figure within its tolerance
  Name mass_balance_name;   // the component of mass_balance, or GASTOT
  Name mass_action_name;    // the derived species of mass_action
  Name outside_name;        // the mineral of outside
  Name inside_name;         // the matrix mineral of inside
};

// The certificate of the current state, after a solve and a saturation test
// that changed nothing.
Certificate CertifyPoint(const ChemicalSystem& cs);

// The certificate's lines in the report, after the mineral tables.
void WriteCertificate(io::RunFiles& io, const Certificate& cert);

}  // namespace quon
