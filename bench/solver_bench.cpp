// The equilibrium solver on the single-equilibrium example (18 components,
// the derived species the database forms from them, no mineral): one whole
// solve, one Newton pass and its parts, and one factorisation of the same
// size. A pass should cost no more than a few factorisations.
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>

#include "driver/Run.h"
#include "io/Units.h"
#include "phases/MineralUpdate.h"
#include "solver/ChemicalSystem.h"
#include "solver/Equilibrium.h"
#include "solver/LinearSolver.h"
#include "solver/MineralRows.h"

namespace quon {
namespace {

// The state the single example's first solve starts from, formed once by
// the run's own start-up.
const ChemicalSystem& StartState() {
  static const ChemicalSystem start = [] {
    const std::string examples = std::string(QUON_SOURCE_DIR) + "/examples/";
    io::IO.DB.Open(examples + "morvaxin.dat", 1);
    io::IO.MINOX.Open(examples + "quonox.dat", 3);
    io::IO.RUNIN.Open(examples + "single/quonrun.dat", 4);
    StartUp();
    // What the solve sets before its first pass: the system size and the
    // cap of the derived species.
    CheckMatrixSize();
    CS.LOGCAP = std::log10(CS.PFLUID * CS.GREF);
    io::IO.REPORT.Clear();
    io::IO.CONSOLE.Clear();
    return CS;
  }();
  return start;
}

void SolveSingle(benchmark::State& state) {
  const ChemicalSystem& start = StartState();
  int loops = 0;
  for (auto _ : state) {
    state.PauseTiming();
    CS = start;
    io::IO.CONSOLE.Clear();
    state.ResumeTiming();
    loops = SolveEquilibrium();
  }
  state.counters["passes"] = loops;
  state.counters["N"] = CS.N;
}
BENCHMARK(SolveSingle);

void CopyState(benchmark::State& state) {
  const ChemicalSystem& start = StartState();
  for (auto _ : state) {
    CS = start;
    benchmark::ClobberMemory();
  }
}
BENCHMARK(CopyState);

// The derived species and the assembled system: the part of a pass that
// grows with the number of species.
void EvaluateAndAssemble(benchmark::State& state) {
  CS = StartState();
  for (auto _ : state) {
    EvaluateSpecies();
    AssembleSystem();
    if (CS.NMIN != 0) AddMineralRows();
    benchmark::ClobberMemory();
  }
  state.counters["species"] = CS.NS;
}
BENCHMARK(EvaluateAndAssemble);

// One pass without the update of the variables, so that it repeats on the
// same state: species, assembly, factorisation and solve.
void NewtonPass(benchmark::State& state) {
  CS = StartState();
  for (auto _ : state) {
    EvaluateSpecies();
    AssembleSystem();
    if (CS.NMIN != 0) AddMineralRows();
    Factorize();
    SolveSystem(CS.DELTA);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(NewtonPass);

void FactorizeSameSize(benchmark::State& state) {
  CS = StartState();
  EvaluateSpecies();
  AssembleSystem();
  for (auto _ : state) {
    Factorize();
    benchmark::ClobberMemory();
  }
  state.counters["N"] = CS.N;
}
BENCHMARK(FactorizeSameSize);

}  // namespace
}  // namespace quon
