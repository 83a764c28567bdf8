// quon: gas-solid chemical equilibrium and reaction paths. The program takes
// no arguments and works on the files of the current folder.
#include "driver/Run.h"

int main() {
  return quon::RunProgram("");
}
