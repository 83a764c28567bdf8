// Fuzz target: the run-input reader. The input is a quonrun.dat; it is read
// once through the record readers alone (header and lists, as the pickup's
// read-back check uses them) and once through ReadRunInput into the state,
// with its defaults, IMAP, TK and the list-limit stops.
#include "fuzz/FuzzSupport.h"
#include "io/RunInput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quon;
  const std::string text = fuzz::AsText(data, size);

  fuzz::RunCatching([&] {
    io::InUnit in;
    in.OpenText(text, "quonrun.dat", 4);
    RunRecords r;
    ReadRunHeader(in, r);
    ReadRunLists(in, r);
    // The lists never hold more than their limits.
    if (r.NCOMP > MAXC || r.NLIST > MAXPHASE || r.NOX > MAXOX || r.NSUPNM > MAXSUP) std::abort();
  });

  fuzz::FreshRun state;
  ChemicalSystem& cs = state.cs;
  io::RunFiles& io = state.io;
  fuzz::RunCatching([&] {
    io.RUNIN.OpenText(text, "quonrun.dat", 4);
    ReadRunInput(cs, io);
    // What the reader leaves is consistent: every run component maps back.
    for (int i = 1; i <= cs.NCOMP; ++i) {
      if (cs.SAQ(i) < 1 || cs.SAQ(i) > MAXC) std::abort();
    }
  });
  return 0;
}
