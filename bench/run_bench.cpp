// Whole runs in-process: start-up, every equilibrium with its report, plot
// records and pickups, in a scratch folder. The literal cooling example
// (38 temperatures, 1100 to 175 C, seven minerals suppressed by hand) and
// the robust mode on the same input and on the same gas with the whole
// database, 1100 to 100 C (41 temperatures), each also reported as time per
// point of the path.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "driver/Run.h"

namespace {

namespace fs = std::filesystem;

// The points of the path in a report: its distinct conditions lines.
int PathPoints(const fs::path& report) {
  std::ifstream in(report);
  std::set<std::string> seen;
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(" TEMPERATURE = ", 0) == 0) seen.insert(line);
  return static_cast<int>(seen.size());
}

// Runs the run input `input` over and over in one scratch folder.
void WholeRun(benchmark::State& state, const fs::path& input, const quon::RunOptions& options) {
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
    fs::copy_file(input, dir / "quonrun.dat", fs::copy_options::overwrite_existing);
    FILE* console = std::fopen("/dev/null", "w");
    state.ResumeTiming();
    int status = quon::RunProgram(dir.string(), console, options);
    if (status != 0) {
      state.SkipWithError("the run failed");
      break;
    }
  }
  const int points = PathPoints(dir / "quonout.dat");
  state.counters["points"] = points;
  // Seconds per point of the path, printed in the time unit's place.
  state.counters["per_point"] = benchmark::Counter(
      points, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  fs::remove_all(dir);
}

void BM_CoolingRun(benchmark::State& state) {
  WholeRun(state, fs::path(QUON_SOURCE_DIR) / "examples" / "cooling" / "quonrun.dat", {});
}
BENCHMARK(BM_CoolingRun)->Unit(benchmark::kMillisecond);

// The literal cooling example's own input in robust mode: the same 38
// points, so that the cost of the method shows apart from the longer path.
void BM_RobustCooling(benchmark::State& state) {
  quon::RunOptions robust;
  robust.robust = true;
  WholeRun(state, fs::path(QUON_SOURCE_DIR) / "examples" / "cooling" / "quonrun.dat", robust);
}
BENCHMARK(BM_RobustCooling)->Unit(benchmark::kMillisecond);

void BM_RobustCoolingFull(benchmark::State& state) {
  quon::RunOptions robust;
  robust.robust = true;
  WholeRun(state, fs::path(QUON_SOURCE_DIR) / "tests" / "data" / "cooling-full" / "quonrun.dat",
           robust);
}
BENCHMARK(BM_RobustCoolingFull)->Unit(benchmark::kMillisecond);

}  // namespace
