#include "driver/Run.h"

#include "io/Units.h"
#include "solver/ChemicalSystem.h"

namespace quon {

int RunProgram(const std::string& folder) {
  (void)folder;
  Initialise();
  return 0;
}

}  // namespace quon
