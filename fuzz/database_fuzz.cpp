// Fuzz target: the database reader. The input is a morvaxin.dat, read for
// the run state of the cooling example (its run input read first), then
// echoed and grouped into solid solutions as a start-up does with it.
#include "fuzz/FuzzSupport.h"
#include "io/Echo.h"
#include "io/RunInput.h"
#include "phases/SolidSolution.h"
#include "thermo/Database.h"

namespace {
const std::string kCoolingRun = quon::fuzz::SourceFile("examples/cooling/quonrun.dat");
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quon;
  fuzz::FreshRun state;
  ChemicalSystem& cs = state.cs;
  io::RunFiles& io = state.io;
  io.RUNIN.OpenText(kCoolingRun, "quonrun.dat", 4);
  ReadRunInput(cs, io);
  io.DB.OpenText(fuzz::AsText(data, size), "morvaxin.dat", 1);
  fuzz::RunCatching([&] {
    ReadDatabase(cs, io);
    if (cs.NS > MAXSP || cs.NMTOT > MAXMIN || cs.NS < cs.NCOMP) std::abort();
    WriteDataEcho(cs, io);
    GroupSolidSolutions(cs, io);
  });
  return 0;
}
