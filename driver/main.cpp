// quon: gas-solid chemical equilibrium and reaction paths, on the files of
// the current folder.
#include <cstring>

#include "driver/Run.h"

int main(int argc, char** argv) {
  quon::RunOptions options;
  for (int a = 1; a < argc; ++a) {
    if (std::strcmp(argv[a], "--robust") == 0) {
      options.robust = true;
    } else {
      std::fprintf(stderr, "quon: unknown option: %s\n", argv[a]);
      return 1;
    }
  }
  return quon::RunProgram("", stdout, options);
}
