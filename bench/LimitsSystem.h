// The system at the size limits for the benchmarks: the stress tests'
// synthetic plan (tests/SyntheticSystems.h) with 42 components, 649 species
// and as many minerals as the mineral slots hold, 449: 40 pure minerals and
// two members of a solution in the matrix (N = 85), 407 outside it. Its
// database and run input are written once per process into a scratch
// folder, removed at the end.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/SyntheticSystems.h"

namespace quon::bench {

inline test::SyntheticPlan LimitsPlan() {
  test::SyntheticPlan s;
  s.seed = 1;
  s.ncomp = 42;
  s.inert = false;
  s.nspecies = 649 - 42;
  s.npure = 40;
  s.nmembers = 2;
  s.nouter = 449 - 42;
  return s;
}

class LimitsFiles {
 public:
  LimitsFiles() {
    namespace fs = std::filesystem;
    const test::SyntheticSystem sys = test::MakeSynthetic(LimitsPlan());
    std::string tmpl = (fs::temp_directory_path() / "quon-bench-limits-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) return;
    dir_ = tmpl;
    std::ofstream(dir_ / "morvaxin.dat", std::ios::binary) << sys.database;
    std::ofstream(dir_ / "quonrun.dat", std::ios::binary) << sys.runinput;
  }
  ~LimitsFiles() {
    std::error_code ec;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
  }
  LimitsFiles(const LimitsFiles&) = delete;
  LimitsFiles& operator=(const LimitsFiles&) = delete;

  bool ok() const { return !dir_.empty(); }
  std::string database() const { return (dir_ / "morvaxin.dat").string(); }
  std::string runinput() const { return (dir_ / "quonrun.dat").string(); }

 private:
  std::filesystem::path dir_;
};

inline const LimitsFiles& Limits() {
  static const LimitsFiles files;
  return files;
}

}  // namespace quon::bench
