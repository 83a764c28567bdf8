// Solid titration along the reaction path.
#include "path/Titration.h"

#include "io/FieldFormat.h"
#include "io/Units.h"
#include "solver/ChemicalSystem.h"

namespace quon {

namespace {

const io::Layout kZeroWeight(
    R"(/,/,5X,"WARNING, MOLECULAR WEIGHT OF REACTANT ",A8," IS 0.",/,5X,"CHECK MINOX DATA FILE FOR ERRORS OR DOUBLE ENTRIES.",/,/)");
const io::Layout kEquilibrated(R"("  ","REACTANT  ",A8,"  NOT TITRATED BECAUSE EQUILIBRATED")");
const io::Layout kNextIncrement(R"(/,5X,"NEXT SOLID TITRATION INCREMENT OF:",3X,F15.7,1X,A8)");
const io::Layout kTotals(
    R"(5X,"CURRENT TOTAL AMOUNT OF SOLID ADDED: ",F15.7,1X,A8,/,5X,"NEW TOTAL AMOUNT OF SOLID ADDED: ",4X,F15.7,1X,A8,/,/)");

constexpr double kPercent = static_cast<double>(0.01f);  // 0.01 in single precision

// True when reactant r is one of the minerals of the matrix.
bool InMatrix(int r) {
  for (int k = 1; k <= CS.NMIN; ++k) {
    if (CS.NOMOX(r) == CS.MINNAM(CS.MINLST(k))) return true;
  }
  return false;
}

}  // namespace

void TitrateStep() {
  const double previous = CS.TOTMIX;
  CS.TOTMIX = CS.TOTMIX + CS.STEP;

  Vec<double, MAXC> add;  // moles gained by each component in this step
  for (int r = 1; r <= CS.NOX; ++r) {
    const bool no_weight = CS.MWOX(r) == 0;
    if (no_weight) io::IO.REPORT.Write(kZeroWeight, {CS.NOMOX(r)});

    // Grams (or moles) of the reactant in STEP units of rock, then moles.
    double m = (CS.STEP * kPercent) * CS.WTPC(r);
    if (CS.MINSOL <= 2) m = no_weight ? 0 : m / CS.MWOX(r);

    if ((CS.MINSOL == 2 || CS.MINSOL == 4) && InMatrix(r)) {
      io::IO.REPORT.Write(kEquilibrated, {CS.NOMOX(r)});
      io::IO.CONSOLE.Write(kEquilibrated, {CS.NOMOX(r)});
      m = 0;
    }

    for (int k = 1; k <= CS.ITOX(r); ++k) {
      const int c = CS.ICOMPOX(r, k);
      add(c) = add(c) + CS.COEFOX(r, k) * m;
    }
  }
  for (int c = 1; c <= CS.NCOMP; ++c) CS.MTOT(c) = CS.MTOT(c) + add(c);

  if (CS.MINSOL >= 3) CS.UNITOX = Name("MOLES   ");

  io::IO.REPORT.Write(kNextIncrement, {CS.STEP, CS.UNITOX});
  io::IO.CONSOLE.Write(kNextIncrement, {CS.STEP, CS.UNITOX});
  io::IO.CONSOLE.Write(kTotals, {previous, CS.UNITOX, CS.TOTMIX, CS.UNITOX});
  io::IO.REPORT.Write(kTotals, {previous, CS.UNITOX, CS.TOTMIX, CS.UNITOX});
}

}  // namespace quon
