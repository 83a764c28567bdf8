// Fuzz target: the solid-reactant (MINOX) table. The input is a quonox.dat,
// read for the run state of the titration example (its run input read
// first), which lists nine basalt oxides as reactants.
#include "fuzz/FuzzSupport.h"
#include "io/RunInput.h"
#include "thermo/Minox.h"

namespace {
const std::string kTitrationRun = quon::fuzz::SourceFile("examples/titration/quonrun.dat");
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quon;
  fuzz::FreshRun state;
  ChemicalSystem& cs = state.cs;
  io::RunFiles& io = state.io;
  io.RUNIN.OpenText(kTitrationRun, "quonrun.dat", 4);
  ReadRunInput(cs, io);
  io.MINOX.OpenText(fuzz::AsText(data, size), "quonox.dat", 3);
  fuzz::RunCatching([&] {
    ReadMinox(cs, io);
    // Every formula pair of a reactant names a run component.
    for (int r = 1; r <= cs.NOX; ++r) {
      if (cs.ITOX(r) > MAXITOT) std::abort();
      for (int k = 1; k <= cs.ITOX(r); ++k) {
        if (cs.ICOMPOX(r, k) < 1 || cs.ICOMPOX(r, k) > cs.NCOMP) std::abort();
      }
    }
  });
  return 0;
}
