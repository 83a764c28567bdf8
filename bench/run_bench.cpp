// The whole cooling example in-process: start-up, 54 equilibria with their
// reports, plot records and pickups, in a scratch folder.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "driver/Run.h"

namespace {

namespace fs = std::filesystem;

void BM_CoolingRun(benchmark::State& state) {
  std::string tmpl = (fs::temp_directory_path() / "quon-bench-XXXXXX").string();
  if (::mkdtemp(tmpl.data()) == nullptr) {
    state.SkipWithError("no scratch folder");
    return;
  }
  fs::path dir = tmpl;
  fs::path ex = fs::path(QUON_SOURCE_DIR) / "examples";
  fs::copy_file(ex / "morvaxin.dat", dir / "morvaxin.dat");
  fs::copy_file(ex / "quonox.dat", dir / "quonox.dat");
  for (auto _ : state) {
    state.PauseTiming();
    fs::copy_file(ex / "cooling" / "quonrun.dat", dir / "quonrun.dat",
                  fs::copy_options::overwrite_existing);
    FILE* console = std::fopen("/dev/null", "w");
    state.ResumeTiming();
    int status = quon::RunProgram(dir.string(), console);
    if (status != 0) state.SkipWithError("the run failed");
  }
  fs::remove_all(dir);
}
BENCHMARK(BM_CoolingRun)->Unit(benchmark::kMillisecond);

}  // namespace
