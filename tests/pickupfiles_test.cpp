// The pickups' files on their own: each replacement leaves the target with
// the new text whole, whatever happened to the pair's names in between, and
// the spare goes at the close.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "io/Units.h"
#include "tests/RunFolder.h"

namespace quon {
namespace {

namespace fs = std::filesystem;

// A text of `length` bytes told apart by its number.
std::string Text(int number, size_t length) {
  std::string text = "pickup " + std::to_string(number) + "\n";
  text.resize(length, 'x');
  return text;
}

ino_t Inode(const fs::path& p) {
  struct stat st;
  return ::lstat(p.c_str(), &st) == 0 ? st.st_ino : 0;
}

// What is done to the folder between two pickups, as another program might.
enum class Meddle {
  kNothing,
  kSpareRemoved,    // the spare goes
  kSpareReplaced,   // another file is renamed over the spare
  kSpareLinked,     // the spare gains a second name
  kTargetReplaced,  // another file is renamed over the target (an editor's save)
};

class PickupFilesTest : public ::testing::TestWithParam<Meddle> {};

TEST_P(PickupFilesTest, TheTargetHoldsTheLastTextWhole) {
  test::RunFolder folder;
  const fs::path target = folder.path() / "quonrun.dat";
  const fs::path spare = folder.path() / "quonrun.dat.new";
  const fs::path other = folder.path() / "other";
  const fs::path link = folder.path() / "link";
  test::WriteText(target, "the run input\n");
  io::PickupFiles files;
  std::string error;
  // Longer and shorter texts in turn, so that a file written over in place
  // is cut back to the new length.
  const size_t lengths[] = {2270, 900, 3000, 2270, 100, 5000, 2270, 2271, 12};
  for (int n = 0; n < 9; ++n) {
    if (n == 5) {
      switch (GetParam()) {
        case Meddle::kNothing:
          break;
        case Meddle::kSpareRemoved:
          fs::remove(spare);
          break;
        case Meddle::kSpareReplaced:
          test::WriteText(other, "another file\n");
          fs::rename(other, spare);
          break;
        case Meddle::kSpareLinked:
          fs::create_hard_link(spare, link);
          break;
        case Meddle::kTargetReplaced:
          test::WriteText(other, "an edited run input\n");
          fs::rename(other, target);
          break;
      }
    }
    const std::string text = Text(n, lengths[n]);
    ASSERT_TRUE(files.Replace(target.string(), text, error)) << error;
    EXPECT_EQ(test::ReadText(target), text) << "pickup " << n;
    if (n > 0) {
      EXPECT_TRUE(fs::exists(spare)) << "pickup " << n;
    }
  }
  if (GetParam() == Meddle::kSpareLinked) {
    // A file with another name is never written over: the link keeps what
    // the spare held when it was made.
    EXPECT_EQ(test::ReadText(link), Text(3, lengths[3]));
  }
  files.Close();
  EXPECT_EQ(test::ReadText(target), Text(8, lengths[8]));
  EXPECT_FALSE(fs::exists(spare));
}

std::string MeddleName(const ::testing::TestParamInfo<Meddle>& param) {
  static const char* const kNames[] = {"Nothing", "SpareRemoved", "SpareReplaced", "SpareLinked",
                                       "TargetReplaced"};
  return kNames[static_cast<int>(param.param)];
}

INSTANTIATE_TEST_SUITE_P(Meddling, PickupFilesTest,
                         ::testing::Values(Meddle::kNothing, Meddle::kSpareRemoved,
                                           Meddle::kSpareReplaced, Meddle::kSpareLinked,
                                           Meddle::kTargetReplaced),
                         MeddleName);

// After the first exchanges the pair's two files are written over in turn:
// no file is made anew for a pickup.
TEST(PickupFiles, TheTwoFilesOfThePairAreWrittenOverInTurn) {
  test::RunFolder folder;
  const fs::path target = folder.path() / "quonrun.sav";
  io::PickupFiles files;
  std::string error;
  ino_t seen[8] = {};
  for (int n = 0; n < 8; ++n) {
    ASSERT_TRUE(files.Replace(target.string(), Text(n, 2000), error)) << error;
    seen[n] = Inode(target);
  }
  for (int n = 3; n < 8; ++n) EXPECT_EQ(seen[n], seen[n - 2]) << "pickup " << n;
  EXPECT_NE(seen[6], seen[7]);
}

}  // namespace
}  // namespace quon
