// The library's single equilibrium, in-process, through the C interface: the
// cooling gas at 1100 C with the whole database from a cold start (robust,
// as a model calls it; and literal, from the run input's trial values), and
// the cells of the coupling example's plume solved from their neighbour's
// equilibrium against the same cells from a cold start.
#include <benchmark/benchmark.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "capi/quon.h"

namespace {

const char* const kNames[] = {"H2",   "H2O",  "CO2",   "SO2",   "HCL",   "HF",
                              "N2",   "NACL", "KCL",   "CACL2", "MGCL2", "FECL2",
                              "ALF3", "SIF4", "TICL4", "CUCL",  "PBCL2", "AR"};
const double kGas[] = {2.85,  82.75, 8.05, 5.6,  1.0,  0.1,  0.2,  0.002, 0.0008,
                       5e-05, 3e-05, 5e-4, 2e-5, 2e-4, 1e-6, 1e-5, 1e-5,  5e-4};
// One unit of dry air (100 mol), in the components.
const double kAir[] = {-41.892, 41.892, 0.042, 0, 0, 0, 78.084, 0, 0,
                       0,       0,      0,     0, 0, 0, 0,      0, 0.934};
// The run input's trial values of examples/cooling (components, GASTOT).
const char* const kTrialNames[] = {"H2",    "H2O",  "CO2",   "SO2",   "HCL",   "HF",   "N2",
                                   "NACL",  "KCL",  "CACL2", "MGCL2", "FECL2", "ALF3", "SIF4",
                                   "TICL4", "CUCL", "PBCL2", "AR",    "GASTOT"};
const double kTrials[] = {1.5418,     83.802,     7.7545,     5.2136,     1.0001,
                          0.10062,    0.2,        0.0019965,  0.00079888, 4.9731e-05,
                          2.6171e-05, 0.00043989, 2.1499e-10, 4.9161e-05, 4.1354e-08,
                          9.9291e-06, 3.3177e-07, 0.0005,     99.95412};

struct Db {
  quon_database* db = nullptr;
  Db() {
    char message[512];
    const std::string path =
        (std::filesystem::path(QUON_SOURCE_DIR) / "examples" / "morvaxin.dat").string();
    quon_database_open(path.c_str(), 0, &db, message, sizeof message);
  }
  ~Db() { quon_database_close(db); }
};

struct Res {
  quon_result* r = nullptr;
  Res() { quon_result_create(&r); }
  ~Res() { quon_result_free(r); }
};

// The coupling example's plume: cell k of 1,000 mixes one unit of the
// cooling gas with 4 (k/999)^2 units of air, at the units' mean temperature.
constexpr int kCells = 1000;
double AirRatio(int k) {
  const double s = static_cast<double>(k) / (kCells - 1);
  return 4.0 * s * s;
}

struct Cell {
  double totals[18];
  quon_equilibrium_input in;
  Cell(const Cell&) = delete;
  Cell& operator=(const Cell&) = delete;
  explicit Cell(int k) {
    const double r = AirRatio(k);
    for (int c = 0; c < 18; ++c) totals[c] = kGas[c] + r * kAir[c];
    quon_equilibrium_input_init(&in);
    in.temp_c = (1100 + 25 * r) / (1 + r);
    in.n_components = 18;
    in.component_names = kNames;
    in.totals = totals;
    in.robust = 1;
  }
};

// One cold equilibrium of the cooling gas at 1100 C, 1 atm, with every
// species and mineral of the database (robust: saturation test, phase rule,
// certificate; the start the gas alone, solved).
void BM_ColdCoolingGas1100(benchmark::State& state) {
  Db db;
  Res res;
  Cell gas(0);
  long passes = 0;
  for (auto _ : state) {
    if (quon_equilibrate(db.db, &gas.in, nullptr, res.r) != QUON_OK) {
      state.SkipWithError(quon_result_message(res.r));
      break;
    }
    passes += quon_result_iterations(res.r);
  }
  state.counters["passes"] =
      benchmark::Counter(static_cast<double>(passes), benchmark::Counter::kAvgIterations);
  state.counters["minerals"] = [&] {
    int n = 0;
    std::vector<double> m(quon_result_mineral_count(res.r));
    quon_result_minerals(res.r, static_cast<int>(m.size()), m.data(), nullptr, nullptr);
    for (double v : m) n += v != 0;
    return n;
  }();
}
BENCHMARK(BM_ColdCoolingGas1100)->Unit(benchmark::kMicrosecond);

// The literal single equilibrium of examples/cooling at 1100 C (its LOOC 3):
// one Newton-Raphson solve of the gas from the run input's trial values,
// seven minerals suppressed by the example.
void BM_LiteralCoolingGas1100(benchmark::State& state) {
  Db db;
  Res res;
  Cell gas(0);
  gas.in.robust = 0;
  gas.in.n_trials = 19;
  gas.in.trial_names = kTrialNames;
  gas.in.trial_values = kTrials;
  for (auto _ : state) {
    if (quon_equilibrate(db.db, &gas.in, nullptr, res.r) != QUON_OK) {
      state.SkipWithError(quon_result_message(res.r));
      break;
    }
  }
  state.counters["passes"] = quon_result_iterations(res.r);
}
BENCHMARK(BM_LiteralCoolingGas1100)->Unit(benchmark::kMicrosecond);

// Solves cells 1, 2, ... of the plume in turn, cell k from the result
// start(k) (nullptr: a cold start); the passes a solve takes on average.
template <typename Start>
void CellsInTurn(benchmark::State& state, const Db& db, std::deque<Cell>& cells, Start start) {
  Res res;
  int k = 1;
  long passes = 0;
  for (auto _ : state) {
    if (quon_equilibrate(db.db, &cells[k].in, start(k), res.r) != QUON_OK) {
      state.SkipWithError(quon_result_message(res.r));
      break;
    }
    passes += quon_result_iterations(res.r);
    k = k + 1 < kCells ? k + 1 : 1;
  }
  state.counters["passes"] =
      benchmark::Counter(static_cast<double>(passes), benchmark::Counter::kAvgIterations);
}

// The cells of the plume in turn, each from the equilibrium of the cell
// before it (solved beforehand): the warm start of a transport code.
void BM_WarmPlumeCell(benchmark::State& state) {
  Db db;
  std::vector<std::unique_ptr<Res>> before(kCells);
  std::deque<Cell> cells;  // each cell's input points into itself: never moved
  for (int k = 0; k < kCells; ++k) {
    cells.emplace_back(k);
    before[k] = std::make_unique<Res>();
    if (quon_equilibrate(db.db, &cells[k].in, k > 0 ? before[k - 1]->r : nullptr, before[k]->r) !=
        QUON_OK) {
      state.SkipWithError(quon_result_message(before[k]->r));
      return;
    }
  }
  CellsInTurn(state, db, cells, [&](int k) { return before[k - 1]->r; });
}
BENCHMARK(BM_WarmPlumeCell)->Unit(benchmark::kMicrosecond);

// The same cells from a cold start each.
void BM_ColdPlumeCell(benchmark::State& state) {
  Db db;
  std::deque<Cell> cells;  // each cell's input points into itself: never moved
  for (int k = 0; k < kCells; ++k) cells.emplace_back(k);
  CellsInTurn(state, db, cells, [](int) -> const quon_result* { return nullptr; });
}
BENCHMARK(BM_ColdPlumeCell)->Unit(benchmark::kMicrosecond);

}  // namespace

namespace {

std::string FileText(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The cooling example's whole path held in memory (quon_run_memory: no
// file, the report and plot dropped, the results table kept), as the
// thread engine of the sweeps runs it: literal (argument 0) and robust
// (argument 1).
void BM_MemoryRunCooling(benchmark::State& state) {
  Db db;
  const std::filesystem::path ex = std::filesystem::path(QUON_SOURCE_DIR) / "examples";
  const std::string input = FileText(ex / "cooling" / "quonrun.dat");
  const std::string reactants = FileText(ex / "quonox.dat");
  quon_run_options options;
  quon_run_options_init(&options);
  options.robust = static_cast<int>(state.range(0));
  for (auto _ : state) {
    quon_table* table = nullptr;
    const int status = quon_run_memory(db.db, input.data(), input.size(), reactants.data(),
                                       reactants.size(), &options, &table);
    if (status != QUON_OK) state.SkipWithError(quon_table_message(table));
    quon_table_free(table);
    if (status != QUON_OK) break;
  }
}
BENCHMARK(BM_MemoryRunCooling)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
