// Gaussian elimination with partial pivoting for the Newton-Raphson system
// A DELTA = -F, in two routines: Factorize once per Newton step, then
// substitute for the right-hand side and for every refinement correction.
#pragma once

#include "io/Units.h"
#include "solver/ChemicalSystem.h"

namespace quon {

// Copies A(1..N, 1..N) into ALU and overwrites it with its LU factors
// (negated multipliers below the diagonal). IV(k) is the pivot row of step
// k; IV(N) is the sign of the row permutation, or 0 when a zero pivot was
// met. A itself is left untouched for the refinement.
void Factorize(ChemicalSystem& cs);

// Stores in x(1..N) the solution of A x = -F from the factors, refined as
// ITREF asks (0 none, 1 residual only, other values full). A singular
// factorisation writes its warning and stops the run.
void SolveSystem(ChemicalSystem& cs, io::RunFiles& io, Vec<double, MAXN>& x);

// Trace prints: A and F row by row; the number of refinement corrections
// of the last solve.
void PrintMatrix(const ChemicalSystem& cs, io::RunFiles& io);
void PrintRefinements(ChemicalSystem& cs, io::RunFiles& io);

}  // namespace quon
