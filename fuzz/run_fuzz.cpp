// Fuzz target: a whole run, start-up and main loop, on a fuzzed run input
// with the example database and MINOX table: the equilibrium iteration, the
// report, the saturation test, the plot and pickup files and the path steps
// meet whatever values the run input holds. To keep one input short, the
// pass limit is held at 40 and the path at three normal steps from its
// start; the pickups go to a scratch folder of this process.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "driver/Run.h"
#include "fuzz/FuzzSupport.h"

namespace {

const std::string kDatabase = quon::fuzz::SourceFile("examples/morvaxin.dat");
const std::string kMinox = quon::fuzz::SourceFile("examples/quonox.dat");

// The scratch folder of this process, removed when the fuzzer exits.
class ScratchFolder {
 public:
  ScratchFolder() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "quon-fuzz-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
    path_ = tmpl + "/";
  }
  ~ScratchFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};
const ScratchFolder kFolder;

// The path variable of the run's path and a limit three SINC from it.
void ShortenPath(quon::ChemicalSystem& cs) {
  double& v = cs.INCP != 0 ? cs.PFLUID : (cs.MINSOL != 0 || cs.TEMPC != 0) ? cs.TOTMIX : cs.TEMP;
  const double end = v + 3 * cs.SINC;
  cs.SLIM = cs.SINC > 0 ? std::min(cs.SLIM, end) : std::max(cs.SLIM, end);
}

// A run that ends as it asked has results: every mole number, fugacity and
// mineral amount it leaves is a finite number, never a NaN or an infinity
// that the report would show as asterisks as if it were a result.
void ExpectFiniteResults(const quon::ChemicalSystem& cs) {
  bool finite = std::isfinite(cs.GASTOT) && std::isfinite(cs.TEMP) && std::isfinite(cs.PFLUID);
  for (int i = 1; i <= cs.NS; ++i) finite = finite && std::isfinite(cs.MTRY(i));
  for (int i = 1; i <= cs.NS; ++i) finite = finite && std::isfinite(cs.FUG(i));
  for (int p = 1; p <= cs.NMIN; ++p) finite = finite && std::isfinite(cs.MINTRY(cs.MINLST(p)));
  if (!finite) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quon;
  fuzz::FreshRun state;
  ChemicalSystem& cs = state.cs;
  io::RunFiles& io = state.io;
  io.folder = kFolder.path();
  io.DB.OpenText(kDatabase, "morvaxin.dat", 1);
  io.MINOX.OpenText(kMinox, "quonox.dat", 3);
  io.RUNIN.OpenText(fuzz::AsText(data, size), "quonrun.dat", 4);
  fuzz::RunCatching([&] {
    try {
      StartUp(state.run);
      cs.NLOOP = std::min(cs.NLOOP, 40);
      ShortenPath(cs);
      MainLoop(state.run);
    } catch (const io::RunStop& stop) {
      if (stop.status == io::kExitOk) ExpectFiniteResults(cs);
      throw;
    }
  });
  return 0;
}
