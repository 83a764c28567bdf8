// The `quon database` subcommand: build a database from a recipe, or check
// a database against one.
#pragma once

#include <cstdio>

namespace quon {

// Runs `quon database ...`: argv[0] is "database", the words after it are
// its arguments. Reports go to `out`, the one-line errors to `err`. Returns
// the exit status: 0 done (check: every entry within its stated
// deviation), 1 a bad argument, recipe or source, 3 a file that could not
// be written or a check that failed, 4 a fault of the program.
int DatabaseCommand(int argc, char** argv, FILE* out = stdout, FILE* err = stderr);

}  // namespace quon
