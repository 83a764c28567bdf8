// Solid solutions: minerals of the database that carry the same non-zero
// index h mix ideally, each member's activity being its mole fraction
// raised to its exponent B. The grouping by index is fixed once at
// start-up; the active solutions and their totals follow the matrix.
#pragma once

#include "io/Units.h"
#include "solver/ChemicalSystem.h"

namespace quon {

// Pass 1, once at start-up: prints the grouping table, fills NMEM and
// MEMBER (members in ascending mineral order), enforces the limits of 15
// indices and 20 members per index, clears ACTSS and forms the active
// solutions. An index with a single member becomes a pure phase for the
// rest of the run.
void GroupSolidSolutions(ChemicalSystem& cs, io::RunFiles& io);

// Pass 2, after every saturation test: re-forms the active solid solutions
// (indices with two or more members, numbered K in index order) and their
// totals SSTOT(K) over the members in the matrix.
void UpdateActiveSolidSolutions(ChemicalSystem& cs);

}  // namespace quon
