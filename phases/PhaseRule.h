// The phase rule as linear algebra: whether the composition of a phase (its
// moles of each component) is a combination of the compositions of phases
// already present, and with which coefficients (the reaction between them).
#pragma once

#include <memory>

#include "solver/ChemicalSystem.h"

namespace quon {

// Columns 1..n of `cols` hold compositions over the components 1..m. When
// `v` is a combination of them within a relative residual of 1e-9, returns
// true and stores in coef(1..n) the coefficients of v = sum coef(k)
// cols(., k); a column that itself depends on the columns before it gets
// the coefficient 0. Otherwise returns false (coef is then undefined).
bool ExpressAsReaction(int m, int n, const Mat<double, MAXC, MAXN>& cols,
                       const Vec<double, MAXC>& v, Vec<double, MAXN>& coef);

// The least pressure that the pure minerals of the matrix leave to the gas,
// as log10 atm. Each pure mineral in the matrix fixes a combination of the
// components' log fugacities (its mass action, log Q = log K, whatever its
// amount), and so does an imposed oxygen fugacity; the gas species made of
// the components those relations hold alone (the components themselves
// included) then have fugacities whose sum, divided by their GAMMA, no gas
// at equilibrium with these minerals can fall below, since its species'
// fugacities over GAMMA add up to PFLUID. The least of that sum over the
// log fugacities the relations allow is a convex minimisation (a log-sum-
// exp over an affine set). When it is above PFLUID, no state of the matrix
// has a gas: no solve can converge with it, and the assemblage must change.
// Returns minus infinity when the relations leave the sum no lower bound,
// are inconsistent (the matrix is then singular), or the minimisation does
// not settle: nothing is known then.
double LeastGasPressure(const ChemicalSystem& cs);

// What LeastGasPressure forms from the compositions of the relations alone
// (their row echelon, the gas species they hold and how these vary over
// what the relations leave free), kept from point to point of one run:
// while the matrix holds the same pure minerals only the relations' log K
// and the gas are taken anew. It also keeps where a use last found room
// for the gas. One run's: the species' formulas are taken to be the same
// at every use.
class GasRoomMemo {
 public:
  GasRoomMemo();
  ~GasRoomMemo();
  GasRoomMemo(const GasRoomMemo&) = delete;
  GasRoomMemo& operator=(const GasRoomMemo&) = delete;
  struct Parts;

 private:
  friend double LeastGasPressure(const ChemicalSystem& cs, GasRoomMemo& memo);
  std::unique_ptr<Parts> parts_;
};

// The same, with what the relations' compositions give taken from `memo`
// when they are those of its last use, and the sum tried first where the
// memo last found room: the same verdict, and where there is no room (a
// value above log10 PFLUID) the same value, bit for bit; where there is
// room, a value below log10 PFLUID, not always the one found without the
// memo.
double LeastGasPressure(const ChemicalSystem& cs, GasRoomMemo& memo);

}  // namespace quon
