// Solid titration along the reaction path.
#include "path/Titration.h"

#include "io/FieldFormat.h"
#include "io/Units.h"
#include "solver/ChemicalSystem.h"

namespace quon {

namespace {

const io::StaticLayout kZeroWeight(
    R"(/,/,5X,"WARNING, MOLECULAR WEIGHT OF REACTANT ",A8," IS 0.",/,5X,"CHECK MINOX DATA FILE FOR ERRORS OR DOUBLE ENTRIES.",/,/)");
const io::StaticLayout kEquilibrated(
    R"("  ","REACTANT  ",A8,"  NOT TITRATED BECAUSE EQUILIBRATED")");
const io::StaticLayout kNextIncrement(
    R"(/,5X,"NEXT SOLID TITRATION INCREMENT OF:",3X,F15.7,1X,A8)");
const io::StaticLayout kTotals(
    R"(5X,"CURRENT TOTAL AMOUNT OF SOLID ADDED: ",F15.7,1X,A8,/,5X,"NEW TOTAL AMOUNT OF SOLID ADDED: ",4X,F15.7,1X,A8,/,/)");

constexpr double kPercent = static_cast<double>(0.01f);  // 0.01 in single precision

// True when reactant r is one of the minerals of the matrix.
bool InMatrix(const ChemicalSystem& cs, int r) {
  for (int k = 1; k <= cs.NMIN; ++k) {
    if (cs.NOMOX(r) == cs.MINNAM(cs.MINLST(k))) return true;
  }
  return false;
}

}  // namespace

void TitrateStep(ChemicalSystem& cs, io::RunFiles& io) {
  const double previous = cs.TOTMIX;
  cs.TOTMIX = cs.TOTMIX + cs.STEP;

  Vec<double, MAXC> add;  // moles gained by each component in this step
  for (int r = 1; r <= cs.NOX; ++r) {
    const bool no_weight = cs.MWOX(r) == 0;
    if (no_weight) io.REPORT.Write(kZeroWeight, {cs.NOMOX(r)});

    // Grams (or moles) of the reactant in STEP units of rock, then moles.
    double m = (cs.STEP * kPercent) * cs.WTPC(r);
    if (cs.MINSOL <= 2) m = no_weight ? 0 : m / cs.MWOX(r);

    if ((cs.MINSOL == 2 || cs.MINSOL == 4) && InMatrix(cs, r)) {
      io.REPORT.Write(kEquilibrated, {cs.NOMOX(r)});
      io.CONSOLE.Write(kEquilibrated, {cs.NOMOX(r)});
      m = 0;
    }

    for (int k = 1; k <= cs.ITOX(r); ++k) {
      const int c = cs.ICOMPOX(r, k);
      add(c) = add(c) + cs.COEFOX(r, k) * m;
    }
  }
  for (int c = 1; c <= cs.NCOMP; ++c) cs.MTOT(c) = cs.MTOT(c) + add(c);

  if (cs.MINSOL >= 3) cs.UNITOX = Name("MOLES   ");

  io.REPORT.Write(kNextIncrement, {cs.STEP, cs.UNITOX});
  io.CONSOLE.Write(kNextIncrement, {cs.STEP, cs.UNITOX});
  io.CONSOLE.Write(kTotals, {previous, cs.UNITOX, cs.TOTMIX, cs.UNITOX});
  io.REPORT.Write(kTotals, {previous, cs.UNITOX, cs.TOTMIX, cs.UNITOX});
}

}  // namespace quon
