// The run sequence: start-up, the main loop and every way a run ends.
#pragma once

#include <string>

namespace quon {

// Runs one job on the files of `folder` ("" for the current folder) and
// returns the exit status: 0 for an end the run asked for, non-zero for an
// error stop (see io::ExitStatus).
int RunProgram(const std::string& folder);

}  // namespace quon
