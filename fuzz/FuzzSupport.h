// Support of the fuzz targets: a fresh run state for every input, the
// example files read once, and the normal ends of a run (a stop with its
// message, a read failure) told apart from faults of the program.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "driver/Run.h"
#include "io/Units.h"
#include "solver/ChemicalSystem.h"

namespace quon::fuzz {

// A file of the source tree, read whole; a missing file ends the fuzzer,
// whose inputs would otherwise never reach the code under test.
inline std::string SourceFile(const std::string& relative) {
  std::ifstream in(std::string(QUON_SOURCE_DIR) + "/" + relative, std::ios::binary);
  if (!in) std::abort();
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The input as text.
inline std::string AsText(const uint8_t* data, size_t size) {
  return std::string(reinterpret_cast<const char*>(data), size);
}

// A fresh run of its own for every input: the state at its start values
// and empty in-memory units.
struct FreshRun {
  FreshRun() { Initialise(cs); }
  Run run;
  ChemicalSystem& cs = run.cs();
  io::RunFiles& io = run.files;
};

// Runs `body`; a stop of the run and a read failure are its normal ends.
// Anything else (another exception, a crash, a sanitizer report) is a
// finding. The status of a stop must be one the program documents.
template <typename Body>
void RunCatching(Body body) {
  try {
    body();
  } catch (const io::RunStop& stop) {
    if (stop.status < io::kExitOk || stop.status > io::kExitComputation) std::abort();
  } catch (const io::ReadError&) {
  }
}

}  // namespace quon::fuzz
