#include "solver/ChemicalSystem.h"

namespace quon {

void Initialise(ChemicalSystem& cs) {
  // The default member initialisers hold every start value of the run.
  cs = ChemicalSystem{};
  cs.UNITOX = Name("GRAMS   ");
}

}  // namespace quon
