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
void ShortenPath() {
  using quon::CS;
  double& v = CS.INCP != 0 ? CS.PFLUID : (CS.MINSOL != 0 || CS.TEMPC != 0) ? CS.TOTMIX : CS.TEMP;
  const double end = v + 3 * CS.SINC;
  CS.SLIM = CS.SINC > 0 ? std::min(CS.SLIM, end) : std::max(CS.SLIM, end);
}

// A run that ends as it asked has results: every mole number, fugacity and
// mineral amount it leaves is a finite number, never a NaN or an infinity
// that the report would show as asterisks as if it were a result.
void ExpectFiniteResults() {
  using quon::CS;
  bool finite = std::isfinite(CS.GASTOT) && std::isfinite(CS.TEMP) && std::isfinite(CS.PFLUID);
  for (int i = 1; i <= CS.NS; ++i) finite = finite && std::isfinite(CS.MTRY(i));
  for (int i = 1; i <= CS.NS; ++i) finite = finite && std::isfinite(CS.FUG(i));
  for (int p = 1; p <= CS.NMIN; ++p) finite = finite && std::isfinite(CS.MINTRY(CS.MINLST(p)));
  if (!finite) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quon;
  fuzz::FreshRun();
  io::IO.folder = kFolder.path();
  io::IO.DB.OpenText(kDatabase, "morvaxin.dat", 1);
  io::IO.MINOX.OpenText(kMinox, "quonox.dat", 3);
  io::IO.RUNIN.OpenText(fuzz::AsText(data, size), "quonrun.dat", 4);
  fuzz::RunCatching([] {
    try {
      StartUp();
      CS.NLOOP = std::min(CS.NLOOP, 40);
      ShortenPath();
      MainLoop();
    } catch (const io::RunStop& stop) {
      if (stop.status == io::kExitOk) ExpectFiniteResults();
      throw;
    }
  });
  return 0;
}
