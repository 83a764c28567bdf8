#include "io/Pickup.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "io/RunInput.h"
#include "io/Units.h"
#include "solver/ChemicalSystem.h"

namespace quon {

namespace {

const io::StaticLayout kUnreadable(
    R"~(/,5X,"******** WARNING ********",/,5X,"THE PICKUP WOULD NOT READ BACK AS A RUN INPUT (A VALUE",/,5X,"TOO LARGE FOR ITS FIELD): ",A11," KEEPS ITS PREVIOUS CONTENTS.",/)~");
const io::StaticLayout kWriteFailed(
    R"~(/,5X,"******** WARNING ********",/,5X,"THE PICKUP COULD NOT BE WRITTEN TO ",A11,": ",A,/,5X,"EXECUTION ABORTED.",/,/)~");

}  // namespace

namespace {

// True when `text` reads back as a complete run input.
bool ReadsBack(const ChemicalSystem& cs, const std::string& text) {
  io::InUnit in;
  in.OpenText(text, "pickup", 0);
  RunRecords r;
  try {
    ReadRunHeader(in, r);
    ReadRunLists(in, r);
  } catch (const io::ReadError&) {
    return false;
  }
  return r.limit == RunRecords::Limit::None && r.NCOMP == cs.NCOMP && r.NLIST == cs.NMIN &&
         r.NOX == cs.NOX && r.NSUPNM == cs.NSUPNM;
}

}  // namespace

bool WritePickup(const ChemicalSystem& cs, io::RunFiles& io) {
  // A run held in memory keeps no pickup, and nothing it keeps (its results
  // table, its status, its last message) depends on one.
  if (io.in_memory) return true;
  const char* file = cs.STEP == cs.SINC ? "quonrun.dat" : "quonrun.sav";
  std::string text;
  text.reserve(8192);
  bool fits = FormatRunInput(cs, text);
  if (!fits || !ReadsBack(cs, text)) {
    io.REPORT.Write(kUnreadable, {file});
    io.CONSOLE.Write(kUnreadable, {file});
    return false;
  }
  std::string error;
  if (!io.PICKUP.Replace(io.folder + file, text, error)) {
    io.REPORT.Write(kWriteFailed, {file, std::string_view(error)});
    io.CONSOLE.Write(kWriteFailed, {file, std::string_view(error)});
    io::Stop(io::kExitWriteError);
  }
  return true;
}

}  // namespace quon
