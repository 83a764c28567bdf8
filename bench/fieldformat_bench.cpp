// Speed of the layout engine on the records a run writes most: the species
// rows of the report and D, F and G fields, against snprintf on the same
// rows.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "io/FieldFormat.h"
#include "solver/Arrays.h"

namespace {

using quon::Name;
using quon::io::Layout;
using quon::io::Value;

const Layout kSpeciesRow("1X,I3,1X,A8,1X,4(D11.5,1X),F9.4,1X,F8.5");
const Layout kFields("2F10.5,2D10.4,2G10.4");

struct Row {
  int i;
  Name name;
  double m, x, p, f, lf, g;
};

std::vector<Row> Rows() {
  std::vector<Row> rows;
  for (int i = 1; i <= 160; ++i) {
    double m = 1.2345678901 * std::pow(10.0, -(i % 37));
    rows.push_back({i, Name("SP" + std::to_string(i)), m, m / 99.95, m / 99.95, m / 99.95,
                    std::log10(m / 99.95), 1.0});
  }
  return rows;
}

void BM_SpeciesRows(benchmark::State& state) {
  std::vector<Row> rows = Rows();
  std::string out;
  size_t bytes = 0;
  for (auto _ : state) {
    out.clear();
    for (const Row& r : rows) {
      quon::io::Format(kSpeciesRow, {r.i, r.name, r.m, r.x, r.p, r.f, r.lf, r.g}, out);
    }
    bytes += out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(BM_SpeciesRows);

void BM_SpeciesRowsSnprintf(benchmark::State& state) {
  // The nearest printf form of the same row (E in place of D, 1.ddd in
  // place of .dddd), for scale only.
  std::vector<Row> rows = Rows();
  std::string out;
  size_t bytes = 0;
  char buf[160];
  for (auto _ : state) {
    out.clear();
    for (const Row& r : rows) {
      int n =
          std::snprintf(buf, sizeof buf, " %3d %.8s %11.4E %11.4E %11.4E %11.4E %9.4f %8.5f\r\n",
                        r.i, r.name.c.data(), r.m, r.x, r.p, r.f, r.lf, r.g);
      out.append(buf, static_cast<size_t>(n));
    }
    bytes += out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(BM_SpeciesRowsSnprintf);

void BM_DFGFields(benchmark::State& state) {
  std::vector<double> v;
  for (int i = 0; i < 600; ++i)
    v.push_back((i % 2 ? -1 : 1) * 3.14159265358979 * std::pow(10.0, i % 13 - 6));
  std::string out;
  size_t bytes = 0;
  for (auto _ : state) {
    out.clear();
    for (size_t k = 0; k + 6 <= v.size(); k += 6) {
      quon::io::Format(kFields, {v[k], v[k + 1], v[k + 2], v[k + 3], v[k + 4], v[k + 5]}, out);
    }
    bytes += out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(BM_DFGFields);

void BM_ParseLayout(benchmark::State& state) {
  for (auto _ : state) {
    Layout l("1X,I3,1X,A8,1X,4(D11.5,1X),F9.4,1X,F8.5");
    benchmark::DoNotOptimize(&l);
  }
}
BENCHMARK(BM_ParseLayout);

}  // namespace
