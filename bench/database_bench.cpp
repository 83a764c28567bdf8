// Reading a large database: one sequential pass over 100,000 entries of
// which only a few hundred can be formed from the run's components.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "io/Units.h"
#include "solver/ChemicalSystem.h"
#include "thermo/Database.h"
#include "thermo/LogK.h"

namespace quon {
namespace {

constexpr int kSpecies = 90000;   // every 200th can be formed: 450 kept
constexpr int kMinerals = 10000;  // every 50th can be formed: 200 kept
constexpr int kComponents = 42;   // the run uses database components 1..6

std::string LogKBlock(int k) {
  char line[128];
  std::snprintf(line, sizeof line, "        %14.7E%14.7E%14.7E%14.7E%14.7E\n", 1.0 + k % 7, -2500.0,
                1.0e-4, 3.0e4, -0.5);
  return std::string("  formula in components\n  source; fit range; deviation\n") + line;
}

// Writes the synthetic database once and returns its path.
std::string WriteSyntheticDatabase() {
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / "quon_bench_morvaxin.dat";
  std::ofstream out(path, std::ios::binary);
  out << "SYNTHETIC DATABASE FOR THE READER BENCHMARK\n********\n";
  char line[160];
  for (int n = 1; n <= kComponents; ++n) {
    std::snprintf(line, sizeof line, "C%-7d     %9.4f\n", n, 10.0 + n);
    out << line;
  }
  for (int k = 1; k <= kSpecies; ++k) {
    const int last = k % 200 == 0 ? 3 + k / 200 % 4 : 7 + k % 36;
    std::snprintf(line, sizeof line, "G%06d         4-1.000 0 1.000 1-2.000 2 1.500%2d\n", k, last);
    out << line << LogKBlock(k);
  }
  out << "\nMINERALS\n";
  for (int k = 1; k <= kMinerals; ++k) {
    const int last = k % 50 == 0 ? 3 + k / 50 % 4 : 7 + k % 36;
    std::snprintf(line, sizeof line, "M%06d     10.00 3  1.000 1-1.000 2 2.000%2d 1.000 0\n", k,
                  last);
    out << line << LogKBlock(k);
  }
  out << "\n";
  return path.string();
}

const std::string kPath = WriteSyntheticDatabase();

void SetRun(ChemicalSystem& cs) {
  cs = ChemicalSystem{};
  Initialise(cs);
  cs.bsto = kComponents;
  cs.NCOMP = 6;
  for (int i = 1; i <= 6; ++i) {
    cs.SAQ(i) = i;
    cs.IMAP(i) = i;
    cs.MTOT(i) = 1.0;
  }
  cs.TEMP = 800;
  cs.TK = cs.TEMP + kKelvin;
  cs.PFLUID = 1;
  cs.LIMSOL = 1;
}

void BM_ReadDatabase(benchmark::State& state) {
  auto held = std::make_unique<ChemicalSystem>();  // a whole system: on the heap
  ChemicalSystem& cs = *held;
  io::RunFiles io;
  for (auto _ : state) {
    SetRun(cs);
    io.DB.Open(kPath, 1);
    ReadDatabase(cs, io);
    benchmark::DoNotOptimize(cs.NS);
    io.REPORT.Clear();
    io.CONSOLE.Clear();
  }
  if (cs.NS != 6 + kSpecies / 200 || cs.NMTOT != kMinerals / 50) {
    state.SkipWithError("unexpected selection");
  }
  state.SetItemsProcessed(state.iterations() * (kSpecies + kMinerals));
}
BENCHMARK(BM_ReadDatabase)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quon
