// Whole runs of the bundled examples, compared byte for byte with their
// reviewed outputs (report, plot file, pickups, console and exit status).
// tests/bless regenerates the expected files after a deliberate change.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/RunFolder.h"

namespace quon {
namespace {

namespace fs = std::filesystem;

class GoldenRun : public ::testing::TestWithParam<std::string> {};

TEST_P(GoldenRun, OutputsMatchByteForByte) {
  const std::string name = GetParam();
  fs::path expected = fs::path(QUON_SOURCE_DIR) / "tests" / "golden" / name;
  ASSERT_TRUE(fs::exists(expected)) << "no expected outputs for " << name;
  test::RunFolder run(name);
  int status = run.Run();
  EXPECT_EQ(std::to_string(status), test::ReadText(expected / "status")) << name;
  for (const char* file : test::kOutputs) {
    fs::path want = expected / file;
    fs::path got = run.path() / file;
    if (!fs::exists(want)) {
      EXPECT_FALSE(fs::exists(got)) << name << ": " << file << " should not be written";
      continue;
    }
    ASSERT_TRUE(fs::exists(got)) << name << ": " << file << " missing";
    std::string a = test::ReadText(got), b = test::ReadText(want);
    if (a != b) {
      // Point at the first line that differs.
      std::istringstream sa(a), sb(b);
      std::string la, lb;
      int line = 0;
      while (true) {
        ++line;
        bool ea = !std::getline(sa, la), eb = !std::getline(sb, lb);
        if (ea || eb || la != lb) break;
      }
      ADD_FAILURE() << name << ": " << file << " differs at line " << line << "\n  got:  " << la
                    << "\n  want: " << lb;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Examples, GoldenRun,
                         ::testing::Values("echo", "single", "buffered", "cooling", "mixing",
                                           "titration"));

}  // namespace
}  // namespace quon
