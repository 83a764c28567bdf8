// Replacing a file whole or not at all.
#pragma once

#include <string>

namespace quon::io {

// Writes `text` to a new temporary file in the folder of `path` and renames
// it over `path`, so that `path` holds either its previous contents or all
// of `text`. A new file takes the permissions of the process's umask, an
// existing one keeps its own. On a failure nothing is left behind, `error`
// says why and the result is false.
bool ReplaceFileWhole(const std::string& path, const std::string& text, std::string& error);

}  // namespace quon::io
