// The equilibrium solver on the single-equilibrium example (18 components,
// the derived species the database forms from them, no mineral): one whole
// solve, one Newton pass and its parts, and one factorisation of the same
// size, and the certificate of the solved state. A pass should cost no more
// than a few factorisations. Then one equilibrium at the size limits: a
// synthetic system of the stress tests with 42 components, 649 species and
// 449 minerals, 42 of them in the matrix (N = 85).
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>

#include "bench/LimitsSystem.h"
#include "driver/Run.h"
#include "io/Units.h"
#include "phases/MineralUpdate.h"
#include "solver/Certificate.h"
#include "solver/ChemicalSystem.h"
#include "solver/Equilibrium.h"
#include "solver/FloatMode.h"
#include "solver/LinearSolver.h"
#include "solver/MineralRows.h"

namespace quon {
namespace {

// Solves from `start` over and over, the restore of the state outside the
// time measured; returns the passes of the last solve.
int SolveFromStart(benchmark::State& state, ChemicalSystem& cs, const ChemicalSystem& start,
                   io::RunFiles& io) {
  int loops = 0;
  for (auto _ : state) {
    state.PauseTiming();
    cs = start;
    io.CONSOLE.Clear();
    state.ResumeTiming();
    loops = SolveEquilibrium(cs, io);
  }
  return loops;
}

// Holds the state the example's first solve starts from, formed by the
// run's own start-up before each benchmark.
class SingleExample : public benchmark::Fixture {
 public:
  void SetUp(benchmark::State&) override {
    const std::string examples = std::string(QUON_SOURCE_DIR) + "/examples/";
    io.DB.Open(examples + "morvaxin.dat", 1);
    io.MINOX.Open(examples + "quonox.dat", 3);
    io.RUNIN.Open(examples + "single/quonrun.dat", 4);
    StartUp(run);
    // What the solve sets before its first pass: the system size and the
    // cap of the derived species.
    CheckMatrixSize(cs, io);
    cs.LOGCAP = std::log10(cs.PFLUID * cs.GREF);
    io.REPORT.Clear();
    io.CONSOLE.Clear();
    start_ = cs;
  }

 protected:
  quon::Run run;  // (Run alone names the fixture's own member function)
  ChemicalSystem& cs = run.cs();
  io::RunFiles& io = run.files;
  ChemicalSystem start_;
};

BENCHMARK_F(SingleExample, Solve)(benchmark::State& state) {
  const int loops = SolveFromStart(state, cs, start_, io);
  state.counters["passes"] = loops;
  state.counters["N"] = cs.N;
}

// The restore excluded from Solve.
BENCHMARK_F(SingleExample, CopyState)(benchmark::State& state) {
  for (auto _ : state) {
    cs = start_;
    benchmark::ClobberMemory();
  }
}

// One pass without the update of the variables, so that it repeats on the
// same state: species, assembly, factorisation and solve.
BENCHMARK_F(SingleExample, NewtonPass)(benchmark::State& state) {
  const SpeciesTerms terms(cs);
  for (auto _ : state) {
    EvaluateSpecies(cs);
    AssembleSystem(cs, terms);
    if (cs.NMIN != 0) AddMineralRows(cs, io);
    Factorize(cs);
    SolveSystem(cs, io, cs.DELTA);
    benchmark::ClobberMemory();
  }
}

// The parts of a pass that grow with the number of species.
BENCHMARK_F(SingleExample, EvaluateSpecies)(benchmark::State& state) {
  for (auto _ : state) {
    EvaluateSpecies(cs);
    benchmark::ClobberMemory();
  }
  state.counters["species"] = cs.NS;
}

BENCHMARK_F(SingleExample, AssembleSystem)(benchmark::State& state) {
  EvaluateSpecies(cs);
  const SpeciesTerms terms(cs);  // formed once for a calculation
  for (auto _ : state) {
    AssembleSystem(cs, terms);
    benchmark::ClobberMemory();
  }
}

BENCHMARK_F(SingleExample, Factorize)(benchmark::State& state) {
  EvaluateSpecies(cs);
  AssembleSystem(cs);
  for (auto _ : state) {
    Factorize(cs);
    benchmark::ClobberMemory();
  }
  state.counters["N"] = cs.N;
}

// The certificate of the solved example: every species' mass action, every
// balance and log Q of every mineral of the run, once per settled point.
BENCHMARK_F(SingleExample, CertifyPoint)(benchmark::State& state) {
  SolveEquilibrium(cs, io);
  for (auto _ : state) {
    Certificate cert = CertifyPoint(cs);
    benchmark::DoNotOptimize(cert);
  }
  state.counters["species"] = cs.NS;
  state.counters["minerals"] = cs.NMTOT;
}

// The start of the one equilibrium of the system at the limits, in robust
// mode (the literal iteration meets a singular matrix on it), formed by the
// run's start-up from its files.
class LimitsSystem : public benchmark::Fixture {
 public:
  void SetUp(benchmark::State& state) override {
    const bench::LimitsFiles& files = bench::Limits();
    if (!files.ok()) {
      state.SkipWithError("no scratch folder");
      return;
    }
    const std::string examples = std::string(QUON_SOURCE_DIR) + "/examples/";
    io.DB.Open(files.database(), 1);
    io.MINOX.Open(examples + "quonox.dat", 3);
    io.RUNIN.Open(files.runinput(), 4);
    run.options.robust = true;
    try {
      StartUp(run);
    } catch (const io::RunStop&) {
      state.SkipWithError("the start-up stopped");
      return;
    }
    CheckMatrixSize(cs, io);
    cs.LOGCAP = std::log10(cs.PFLUID * cs.GREF);
    io.REPORT.Clear();
    io.CONSOLE.Clear();
    if (cs.NCOMP != 42 || cs.NS != 649 || cs.NMTOT != 449 || cs.N != 85) {
      state.SkipWithError("not the system at the limits");
    }
    start_ = cs;
  }

 protected:
  quon::Run run;
  ChemicalSystem& cs = run.cs();
  io::RunFiles& io = run.files;
  ChemicalSystem start_;
};

// The factorisation of the first matrix of the solve at the limits, mineral
// rows included.
BENCHMARK_F(LimitsSystem, Factorize)(benchmark::State& state) {
  const FlushToZero ftz;
  EvaluateSpecies(cs);
  AssembleSystem(cs);
  if (cs.NMIN != 0) AddMineralRows(cs, io);
  for (auto _ : state) {
    Factorize(cs);
    benchmark::ClobberMemory();
  }
  state.counters["N"] = cs.N;
}

BENCHMARK_F(LimitsSystem, Solve)(benchmark::State& state) {
  const int loops = SolveFromStart(state, cs, start_, io);
  if (loops >= cs.NLOOP || loops < 0) state.SkipWithError("no convergence");
  state.counters["passes"] = loops;
  state.counters["N"] = cs.N;
}

// The factorisation of a dense random matrix of the size given, entries
// uniform in [-1, 1]: the elimination with nothing to skip.
void BM_FactorizeDense(benchmark::State& state) {
  const FlushToZero ftz;
  const auto system = std::make_unique<ChemicalSystem>();
  ChemicalSystem& cs = *system;
  cs.N = static_cast<int>(state.range(0));
  std::mt19937_64 rng(cs.N);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  for (int j = 1; j <= cs.N; ++j)
    for (int i = 1; i <= cs.N; ++i) cs.A(i, j) = unit(rng);
  for (auto _ : state) {
    Factorize(cs);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_FactorizeDense)->Arg(19)->Arg(32)->Arg(64)->Arg(85);

}  // namespace
}  // namespace quon
