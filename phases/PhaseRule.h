// The phase rule as linear algebra: whether the composition of a phase (its
// moles of each component) is a combination of the compositions of phases
// already present, and with which coefficients (the reaction between them).
#pragma once

#include "solver/ChemicalSystem.h"

namespace quon {

// Columns 1..n of `cols` hold compositions over the components 1..m. When
// `v` is a combination of them within a relative residual of 1e-9, returns
// true and stores in coef(1..n) the coefficients of v = sum coef(k)
// cols(., k); a column that itself depends on the columns before it gets
// the coefficient 0. Otherwise returns false (coef is then undefined).
bool ExpressAsReaction(int m, int n, const Mat<double, MAXC, MAXN>& cols,
                       const Vec<double, MAXC>& v, Vec<double, MAXN>& coef);

}  // namespace quon
