// Building a database from a recipe: the shipped database from its recipe
// (two YAML species lists), whole and in its parts, and the shipped system
// with tin, whose recipe adds the 1.2 MB thermo.inp to the sources.
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

#include "thermo/DatabaseBuild.h"
#include "thermo/LeastSquares.h"
#include "thermo/Recipe.h"
#include "thermo/ThermoSources.h"

namespace quon {
namespace {

const std::string kShipped = QUON_SOURCE_DIR "/examples/database/recipe.yaml";
const std::string kTin = QUON_SOURCE_DIR "/examples/tin/recipe.yaml";

std::string BuildWhole(const std::string& path) {
  const Recipe recipe = ReadRecipe(path);
  BuiltDatabase db = EvaluateRecipe(recipe, ReadSources(recipe));
  FitDatabase(db);
  return FormatDatabase(recipe, db);
}

// What `quon database build` does, but for the write of the file.
void BM_BuildShippedDatabase(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(BuildWhole(kShipped));
}
BENCHMARK(BM_BuildShippedDatabase)->Unit(benchmark::kMillisecond);

void BM_BuildTinDatabase(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(BuildWhole(kTin));
}
BENCHMARK(BM_BuildTinDatabase)->Unit(benchmark::kMillisecond);

// The parts of the shipped build: reading the sources; log K of every entry
// on its temperatures; the fits; the text and its read-back.
void BM_ReadShippedSources(benchmark::State& state) {
  const Recipe recipe = ReadRecipe(kShipped);
  for (auto _ : state) benchmark::DoNotOptimize(ReadSources(recipe));
}
BENCHMARK(BM_ReadShippedSources)->Unit(benchmark::kMillisecond);

void BM_EvaluateShippedRecipe(benchmark::State& state) {
  const Recipe recipe = ReadRecipe(kShipped);
  const std::vector<ThermoSource> sources = ReadSources(recipe);
  for (auto _ : state) benchmark::DoNotOptimize(EvaluateRecipe(recipe, sources));
}
BENCHMARK(BM_EvaluateShippedRecipe)->Unit(benchmark::kMillisecond);

void BM_FitShippedDatabase(benchmark::State& state) {
  const Recipe recipe = ReadRecipe(kShipped);
  const BuiltDatabase evaluated = EvaluateRecipe(recipe, ReadSources(recipe));
  for (auto _ : state) {
    state.PauseTiming();
    BuiltDatabase db = evaluated;
    state.ResumeTiming();
    FitDatabase(db);
    benchmark::DoNotOptimize(db);
  }
}
BENCHMARK(BM_FitShippedDatabase)->Unit(benchmark::kMillisecond);

void BM_FormatShippedDatabase(benchmark::State& state) {
  const Recipe recipe = ReadRecipe(kShipped);
  BuiltDatabase db = EvaluateRecipe(recipe, ReadSources(recipe));
  FitDatabase(db);
  for (auto _ : state) benchmark::DoNotOptimize(FormatDatabase(recipe, db));
}
BENCHMARK(BM_FormatShippedDatabase)->Unit(benchmark::kMillisecond);

// One weighted least-squares solve of the fit: 602 temperatures, 298.15 to
// 1500 K, five terms.
void BM_FitLeastSquaresSolve(benchmark::State& state) {
  const int m = 602;
  LeastSquares ls(m, 5);
  std::vector<double> y(m), w(m), x(5);
  for (int i = 0; i < m; ++i) {
    const double T = i + 1 < m ? 298.15 + 2 * i : 1500.0;
    const size_t r = static_cast<size_t>(i);
    ls.Column(0)[r] = 1;
    ls.Column(1)[r] = 1 / T;
    ls.Column(2)[r] = T;
    ls.Column(3)[r] = 1 / (T * T);
    ls.Column(4)[r] = std::log10(T);
    y[r] = 5 - 4000 / T + (T > 900 ? 0.1 : 0.0);
    w[r] = 1.0 + (i % 7);
  }
  for (auto _ : state) {
    ls.Solve(y, w, x);
    benchmark::DoNotOptimize(x);
  }
}
BENCHMARK(BM_FitLeastSquaresSolve)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace quon
