// Runs held in objects of their own: two different runs at once on two
// threads of one process write the same bytes as the same runs one after
// the other.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <latch>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "driver/Run.h"
#include "io/Units.h"
#include "tests/RunFolder.h"

namespace quon {
namespace {

namespace fs = std::filesystem;

// The files a run leaves, console included, by name.
struct Outputs {
  int status = -1;
  std::vector<std::pair<std::string, std::string>> files;
};

// Runs the folder in-process, the console to console.txt of the folder.
int RunInFolder(const test::RunFolder& f) {
  FILE* console = std::fopen((f.path() / "console.txt").c_str(), "wb");
  if (console == nullptr) return -1;
  return RunProgram(f.path().string(), console);
}

Outputs Collect(const test::RunFolder& f, int status) {
  Outputs out;
  out.status = status;
  for (const char* name : test::kOutputs) {
    const fs::path p = f.path() / name;
    out.files.emplace_back(name, fs::exists(p) ? test::ReadText(p) : "<none>");
  }
  return out;
}

void ExpectSame(const Outputs& got, const Outputs& want, const std::string& example) {
  EXPECT_EQ(got.status, want.status) << example;
  ASSERT_EQ(got.files.size(), want.files.size());
  for (size_t k = 0; k < got.files.size(); ++k) {
    // Whole files are compared; a difference names the file only.
    EXPECT_TRUE(got.files[k].second == want.files[k].second)
        << example << ": " << got.files[k].first << " differs";
  }
}

TEST(ConcurrentRuns, TwoRunsOnTwoThreadsWriteWhatTheyWriteOneAfterTheOther) {
  // Two paths that reach far into the code: a cooling path with solid
  // solutions and the titration of a solid into the gas.
  const std::vector<std::string> examples = {"cooling", "titration"};

  std::vector<Outputs> sequential;
  for (const std::string& e : examples) {
    test::RunFolder f(e);
    sequential.push_back(Collect(f, RunInFolder(f)));
    ASSERT_EQ(sequential.back().status, io::kExitOk) << e;
  }

  std::vector<std::unique_ptr<test::RunFolder>> folders;
  for (const std::string& e : examples) folders.push_back(std::make_unique<test::RunFolder>(e));
  std::vector<int> status(examples.size(), -1);
  std::latch start(static_cast<std::ptrdiff_t>(examples.size()));
  std::vector<std::thread> threads;
  for (size_t k = 0; k < examples.size(); ++k) {
    threads.emplace_back([&, k] {
      start.arrive_and_wait();  // both runs begin together
      status[k] = RunInFolder(*folders[k]);
    });
  }
  for (std::thread& t : threads) t.join();

  for (size_t k = 0; k < examples.size(); ++k) {
    ExpectSame(Collect(*folders[k], status[k]), sequential[k], examples[k]);
  }
  // The two runs differ, so that neither could pass by writing the other's.
  EXPECT_NE(sequential[0].files[0].second, sequential[1].files[0].second);
}

}  // namespace
}  // namespace quon
