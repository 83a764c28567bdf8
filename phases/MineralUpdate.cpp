// Mineral amounts during the iteration, the matrix-size limits and the
// component floor.
#include "phases/MineralUpdate.h"

#include <cmath>
#include <string>

#include "io/FieldFormat.h"
#include "io/Units.h"
#include "solver/ChemicalSystem.h"

namespace quon {
namespace {

const io::StaticLayout kMatrixLimit(
    R"%(/,5X,"SIZE OF MATRIX REACHED LIMIT.  N = ",I3,"  MAXIMUM"," SIZE IS ",I3,/,/)%");
const io::StaticLayout kTooManyPhases(
    R"%(/,5X,"TOO MANY PHASES IN MATRIX (",I3,"); MAXIMUM"," NUMBER ALLOWED IS ",I3,/,/)%");
const io::StaticLayout kRemoved(R"%(5X,A8," MINTRY= ",D10.3," MINERAL REMOVED FROM MATRIX")%");
const io::StaticLayout kNotInSolution(R"%(5X,A8," NOT IN SOLID SOLUTION ANYMORE")%");
const io::StaticLayout kFloor(R"%(5X,"** WARNING !  MOLALITY OF ",A8," LESS THAN ",D10.3)%");

constexpr double kComponentFloor = 1e-300;  // least moles of a component species
constexpr double kMemberFloor = 1e-20;      // amount a solid-solution member is held at
constexpr double kRemovedAmount = 1e-300;   // amount of a mineral out of the matrix
constexpr double kPressureCap = 10000.0;    // atm, while minerals are present
constexpr int kMemberGraceSteps = 4;        // robust mode: steps before a member may leave
constexpr double kMemberShrink = 0.01;      // robust mode: what an overshooting member keeps

// Takes mineral j out of matrix position p: the positions after it move
// down one place, with the tolerance and residual of their equations; a
// solid solution left with one member in the matrix is dissolved.
void RemoveMineral(ChemicalSystem& cs, io::RunFiles& io, int j, int p) {
  io.CONSOLE.Write(kRemoved, {cs.MINNAM(j), cs.MINTRY(j)});
  io.REPORT.Write(kRemoved, {cs.MINNAM(j), cs.MINTRY(j)});
  cs.MINLST(p) = 0;
  cs.MINPOS(j) = 0;
  cs.MINTRY(j) = kRemovedAmount;
  if (cs.NMIN == 1) {
    // The matrix is empty: nothing is held in the solids any more.
    cs.NMIN = 0;
    cs.SOLMOL.Fill(1, MAXC, 0.0);
    return;
  }
  cs.NMIN = cs.NMIN - 1;
  for (int q = p; q <= cs.NMIN; ++q) {
    const int moved = cs.MINLST(q + 1);
    cs.MINLST(q) = moved;
    cs.MINPOS(moved) = q;
    const int row = cs.NCOMP + 1 + q;
    cs.FTOL(row) = cs.FTOL(row + 1);
    cs.F(row) = cs.F(row + 1);
  }
  cs.MINLST(cs.NMIN + 1) = 0;

  if (cs.ACTSS(j) != 0) {
    cs.ACTSS(j) = 0;
    const int h = cs.SSIDX(j);
    int left = 0;
    int last = 0;
    for (int m = 1; m <= cs.NMEM(h); ++m) {
      const int i = cs.MEMBER(h, m);
      if (cs.MINPOS(i) != 0) {
        ++left;
        last = i;
      }
    }
    if (left == 1) {
      io.REPORT.Write(kNotInSolution, {cs.MINNAM(last)});
      io.CONSOLE.Write(kNotInSolution, {cs.MINNAM(last)});
      cs.ACTSS(last) = 0;
    }
  }
}

}  // namespace

void CheckMatrixSize(ChemicalSystem& cs, io::RunFiles& io) {
  cs.N = cs.NCOMP + cs.NMIN + 1;
  if (cs.NCOMP + cs.NMIN >= MAXN) {
    io.REPORT.Write(kMatrixLimit, {cs.N, MAXN});
    io::Stop(io::kExitComputation, "matrix size limit of " + std::to_string(MAXN));
  }
  if (cs.NMIN > MAXPHASE) {
    io.REPORT.Write(kTooManyPhases, {cs.NMIN, MAXPHASE});
    io::Stop(io::kExitComputation,
             "more than " + std::to_string(MAXPHASE) + " phases in the matrix");
  }
}

void UpdateMineralAmounts(ChemicalSystem& cs, io::RunFiles& io, int s) {
  if (cs.PFLUID > kPressureCap) cs.PFLUID = kPressureCap;
  cs.LOGP = std::log10(cs.PFLUID);
  cs.SSTOT.Fill(1, MAXSS, 0.0);

  // Each mineral receives the correction of the variable it had when the
  // step was solved, so U advances even when a removal keeps P in place.
  const int nold = cs.NMIN;
  int p = 1;
  int u = cs.NCOMP + 2;
  for (int pass = 1; pass <= nold; ++pass, ++u) {
    const int j = cs.MINLST(p);
    cs.MINTRY(j) = cs.MINTRY(j) + cs.DELTA(u);
    bool remove = false;
    const int k = cs.ACTSS(j);
    if (k == 0) {
      remove = s >= 5 && cs.SOLMIN < 0.0 && cs.MINTRY(j) < cs.SOLMIN;
    } else if (cs.MINTRY(j) > 0.0) {
      cs.SSTOT(k) = cs.SSTOT(k) + cs.MINTRY(j);
    } else if (s >= 7 && cs.LIMSOL >= 2) {
      remove = true;
    } else {
      // An early overshoot does not empty the solution: the member is held
      // at a trace amount until the seventh step.
      cs.MINTRY(j) = kMemberFloor;
      cs.SSTOT(k) = cs.SSTOT(k) + kMemberFloor;
    }
    if (remove) {
      RemoveMineral(cs, io, j, p);
    } else {
      ++p;
    }
  }
  cs.N = cs.NCOMP + cs.NMIN + 1;
}

void UpdateMineralAmountsRobust(ChemicalSystem& cs, io::RunFiles& io, int s, double t) {
  if (cs.PFLUID > kPressureCap) cs.PFLUID = kPressureCap;
  cs.LOGP = std::log10(cs.PFLUID);
  const int nold = cs.NMIN;
  const int first = cs.NCOMP + 2;  // the variable of matrix position 1
  // Each solution's total, and the change the linear step would make to it.
  Vec<double, MAXSS> total, change;
  for (int p = 1; p <= nold; ++p) {
    const int j = cs.MINLST(p);
    const int k = cs.ACTSS(j);
    if (k == 0) continue;
    total(k) += cs.MINTRY(j);
    change(k) += t * cs.DELTA(first + p - 1);
  }
  cs.SSTOT.Fill(1, MAXSS, 0.0);
  Vec<bool, MAXSS> leaving;  // a solution that this step empties
  for (int p = 1; p <= nold; ++p) {
    const int j = cs.MINLST(p);
    const double before = cs.MINTRY(j);
    const double d = t * cs.DELTA(first + p - 1);
    const int k = cs.ACTSS(j);
    // A pure phase may go negative: that is how it shows, at the end of the
    // solve, that it leaves.
    if (k == 0) {
      cs.MINTRY(j) = before + d;
      continue;
    }
    if (cs.B(j) != 0 && before > 0) {
      // A member's mole fraction is a positive quantity whose scale is its
      // logarithm, as for the components' moles: it moves as m exp(d / m),
      // which is the linear step for a small change and never reaches 0,
      // so that a Newton step overshooting in the solution's composition
      // does not empty it.
      cs.MINTRY(j) = before * std::exp(d / before);
    } else {
      // A member whose activity does not depend on its fraction (B = 0)
      // moves linearly; in the first steps, which may start far from the
      // solution, one that overshoots keeps a hundredth of its amount.
      cs.MINTRY(j) = before + d;
      if (!(cs.MINTRY(j) > 0.0) && s < kMemberGraceSteps) cs.MINTRY(j) = before * kMemberShrink;
    }
    if (!(cs.MINTRY(j) > 0.0)) leaving(k) = true;
    // The solution as a whole runs out when the linear step takes its total
    // to nothing, as a pure phase goes negative: it leaves, unless the first
    // steps, which may start far from the solution, ask for it.
    if (s >= kMemberGraceSteps && !(total(k) + change(k) > 0.0)) leaving(k) = true;
    cs.SSTOT(k) = cs.SSTOT(k) + cs.MINTRY(j);
  }
  // A solution that runs out leaves the matrix whole: a member left behind
  // alone would stand as a pure phase at x = 1, which is no state of the
  // solution, and the iteration would chase it. The saturation test admits
  // the solution again when the gas supersaturates it.
  for (int q = cs.NMIN; q >= 1; --q) {
    if (q > cs.NMIN) continue;
    const int j = cs.MINLST(q);
    const int k = cs.ACTSS(j);
    if (k == 0 || !leaving(k)) continue;
    cs.SSTOT(k) = 0.0;
    const int h = cs.SSIDX(j);
    for (int m = 1; m <= cs.NMEM(h); ++m) {
      const int i = cs.MEMBER(h, m);
      if (cs.MINPOS(i) != 0) RemoveMineral(cs, io, i, cs.MINPOS(i));
    }
  }
  cs.N = cs.NCOMP + cs.NMIN + 1;
}

void RemoveFromMatrix(ChemicalSystem& cs, io::RunFiles& io, int j) {
  RemoveMineral(cs, io, j, cs.MINPOS(j));
  cs.N = cs.NCOMP + cs.NMIN + 1;
}

bool RemoveMineralTheGasWouldLose(ChemicalSystem& cs, io::RunFiles& io) {
  const int g = cs.NCOMP + 1;
  if (!(cs.DELTA(g) < -cs.GASTOT)) return false;
  int leaving = 0;
  double first = 1.0;
  for (int p = 1; p <= cs.NMIN; ++p) {
    const int j = cs.MINLST(p);
    const double dm = cs.DELTA(g + p);
    if (cs.ACTSS(j) != 0 || !(cs.MINTRY(j) > 0) || !(dm < 0)) continue;
    const double theta = cs.MINTRY(j) / -dm;
    if (theta < first) {
      first = theta;
      leaving = p;
    }
  }
  if (leaving == 0) return false;
  RemoveMineral(cs, io, cs.MINLST(leaving), leaving);
  cs.N = cs.NCOMP + cs.NMIN + 1;
  return true;
}

void FloorComponentMoles(ChemicalSystem& cs, io::RunFiles& io, int i) {
  if (cs.MTRY(i) <= kComponentFloor) {
    io.CONSOLE.Write(kFloor, {cs.NAME(i), kComponentFloor});
    cs.MTRY(i) = kComponentFloor;
  }
}

}  // namespace quon
