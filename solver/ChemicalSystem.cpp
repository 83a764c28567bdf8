#include "solver/ChemicalSystem.h"

namespace quon {

ChemicalSystem CS;

void Initialise() {
  // The default member initialisers hold every start value of the run.
  CS = ChemicalSystem{};
  CS.UNITOX = Name("GRAMS   ");
}

}  // namespace quon
