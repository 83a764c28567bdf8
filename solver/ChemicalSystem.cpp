#include "solver/ChemicalSystem.h"

#include <memory>

namespace quon {

void Initialise(ChemicalSystem& cs) {
  // The default member initialisers hold every start value of the run. The
  // record is made again in place: assigning a temporary would pass over
  // its several hundred kilobytes twice.
  std::destroy_at(&cs);
  std::construct_at(&cs);
}

}  // namespace quon
