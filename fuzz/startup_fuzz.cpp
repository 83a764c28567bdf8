// Fuzz target: the whole start-up of a run. The input is a quonrun.dat; the
// example database and MINOX table are the other two files. StartUp reads
// the run input, the MINOX table (titration runs), the database, writes the
// echo and groups the solid solutions.
#include "driver/Run.h"
#include "fuzz/FuzzSupport.h"

namespace {
const std::string kDatabase = quon::fuzz::SourceFile("examples/morvaxin.dat");
const std::string kMinox = quon::fuzz::SourceFile("examples/quonox.dat");
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quon;
  fuzz::FreshRun state;
  io::RunFiles& io = state.io;
  io.DB.OpenText(kDatabase, "morvaxin.dat", 1);
  io.MINOX.OpenText(kMinox, "quonox.dat", 3);
  io.RUNIN.OpenText(fuzz::AsText(data, size), "quonrun.dat", 4);
  fuzz::RunCatching([&] { StartUp(state.run); });
  return 0;
}
