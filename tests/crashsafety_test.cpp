// The pickups survive the end of the process at any moment: the cooling
// example is killed at a hundred moments of its run, and run on a
// filesystem that fills up; each time quonrun.dat (and quonrun.sav when it
// is there) must read back as a complete run input, since a later run
// starts from it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "io/RunInput.h"
#include "io/Units.h"
#include "tests/RunFolder.h"

namespace quon {
namespace {

namespace fs = std::filesystem;

// Starts the program in `dir` with its standard output in `console`, with
// a results table in `results` when that is given.
pid_t Start(const fs::path& dir, const fs::path& console, const char* results = nullptr) {
  pid_t pid = ::fork();
  if (pid == 0) {
    int out = ::open(console.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0 || ::chdir(dir.c_str()) != 0) ::_exit(127);
    ::dup2(out, 1);
    ::dup2(out, 2);
    if (results != nullptr) {
      ::execl(QUON_BINARY, QUON_BINARY, "--results", results, static_cast<char*>(nullptr));
    } else {
      ::execl(QUON_BINARY, QUON_BINARY, static_cast<char*>(nullptr));
    }
    ::_exit(127);
  }
  return pid;
}

// Waits for the program; its exit status, or 128 + the signal that ended it.
int Wait(pid_t pid) {
  int st = 0;
  while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}

// Kills the program once its report has grown to `bytes` (at once for 0),
// so that a kill lands at a given point of the run's progress however fast
// or slow the machine runs it; returns as Wait does. A run that ends first
// is waited for; one that neither ends nor grows within a minute is killed.
int KillWhenReportReaches(pid_t pid, const fs::path& report, uintmax_t bytes) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (bytes > 0 && std::chrono::steady_clock::now() < give_up) {
    std::error_code ec;
    const uintmax_t size = fs::file_size(report, ec);
    if (!ec && size >= bytes) break;
    int st = 0;
    if (::waitpid(pid, &st, WNOHANG) == pid) {
      return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    }
    ::usleep(20);
  }
  ::kill(pid, SIGKILL);
  return Wait(pid);
}

// The size of the cooling example's whole report, from one run.
uintmax_t WholeReportSize(const char* results = nullptr) {
  test::RunFolder whole("cooling");
  EXPECT_EQ(Wait(Start(whole.path(), whole.path() / "console.txt", results)), 0);
  return fs::file_size(whole.path() / "quonout.dat");
}

// Empty when `file` reads back as a complete run input of the cooling
// example (its titles, its 18 components, every list ended); otherwise what
// is wrong with it.
std::string CheckRunInput(const fs::path& file, const RunRecords& example) {
  io::InUnit in;
  in.OpenText(test::ReadText(file), file.filename().string(), 4);
  RunRecords r;
  try {
    ReadRunHeader(in, r);
    ReadRunLists(in, r);
  } catch (const io::ReadError& e) {
    return e.what();
  }
  if (r.limit != RunRecords::Limit::None) return "a list limit";
  if (r.TITLE1 != example.TITLE1 || r.TITLE2 != example.TITLE2) return "other titles";
  if (r.NCOMP != example.NCOMP) return "NCOMP " + std::to_string(r.NCOMP);
  if (r.NSUPNM != example.NSUPNM) return "NSUPNM " + std::to_string(r.NSUPNM);
  return "";
}

RunRecords CoolingInput() {
  io::InUnit in;
  in.OpenText(test::ReadText(fs::path(QUON_SOURCE_DIR) / "examples/cooling/quonrun.dat"),
              "quonrun.dat", 4);
  RunRecords r;
  ReadRunHeader(in, r);
  ReadRunLists(in, r);
  return r;
}

TEST(CrashSafety, PickupsAreCompleteAfterAKillAtAnyMoment) {
  const RunRecords example = CoolingInput();
  // The kill points are spread uniformly over the run's report and a tenth
  // beyond its end.
  const uintmax_t size = WholeReportSize();
  std::mt19937 rng(20240613);
  std::uniform_int_distribution<uintmax_t> point(0, size + size / 10);
  int complete = 0, killed_running = 0;
  for (int k = 1; k <= 100; ++k) {
    test::RunFolder f("cooling");
    const uintmax_t at = point(rng);
    pid_t pid = Start(f.path(), f.path() / "console.txt");
    if (KillWhenReportReaches(pid, f.path() / "quonout.dat", at) == 128 + SIGKILL) {
      ++killed_running;
    }
    std::string dat = CheckRunInput(f.path() / "quonrun.dat", example);
    EXPECT_EQ(dat, "") << "kill " << k << " at byte " << at << ": quonrun.dat";
    std::string sav;
    if (fs::exists(f.path() / "quonrun.sav")) {
      sav = CheckRunInput(f.path() / "quonrun.sav", example);
      EXPECT_EQ(sav, "") << "kill " << k << " at byte " << at << ": quonrun.sav";
    }
    if (dat.empty() && sav.empty()) ++complete;
  }
  EXPECT_EQ(complete, 100);
  // Most kills land while the program runs, or the test proves little.
  EXPECT_GE(killed_running, 60) << "report of " << size << " bytes";
  std::cout << "[ kill test ] " << complete << " of 100 complete, " << killed_running
            << " killed while running\n";
}

// A pickup replaces the name quonrun.dat, never the file it named: a run
// input that is a symbolic link to a template, or a hard link of one, keeps
// the template as it was, while quonrun.dat ends as the run's last pickup
// (the golden one) and no spare file is left beside it. Runs in turn in the
// same folder each replace the other's pickups the same way, quonrun.sav
// included.
TEST(CrashSafety, PickupsReplaceTheNameNotTheFileBehindIt) {
  const fs::path example = fs::path(QUON_SOURCE_DIR) / "examples/cooling/quonrun.dat";
  const std::string input = test::ReadText(example);
  const std::string last =
      test::ReadText(fs::path(QUON_SOURCE_DIR) / "tests/golden/cooling/quonrun.dat");
  const std::string sav =
      test::ReadText(fs::path(QUON_SOURCE_DIR) / "tests/golden/cooling/quonrun.sav");
  for (const char* link : {"symbolic", "hard"}) {
    SCOPED_TRACE(link);
    test::RunFolder f("");
    test::RunFolder templates;
    const fs::path tmpl = templates.path() / "template.dat";
    for (int run = 1; run <= 2; ++run) {
      fs::remove(f.path() / "quonrun.dat");
      fs::copy_file(example, tmpl, fs::copy_options::overwrite_existing);
      if (std::string(link) == "symbolic") {
        fs::create_symlink(tmpl, f.path() / "quonrun.dat");
      } else {
        fs::create_hard_link(tmpl, f.path() / "quonrun.dat");
      }
      ASSERT_EQ(f.Run(), 0);
      EXPECT_EQ(test::ReadText(tmpl), input) << "run " << run;
      EXPECT_FALSE(fs::is_symlink(f.path() / "quonrun.dat"));
      EXPECT_EQ(test::ReadText(f.path() / "quonrun.dat"), last) << "run " << run;
      // The previous run's quonrun.sav, written over by this run's.
      EXPECT_EQ(test::ReadText(f.path() / "quonrun.sav"), sav) << "run " << run;
      EXPECT_FALSE(fs::exists(f.path() / "quonrun.dat.new"));
      EXPECT_FALSE(fs::exists(f.path() / "quonrun.sav.new"));
    }
  }
}

// The results table of a killed run holds whole rows (and at most a last
// one cut short, without its line end), and every point that quonrun.dat
// has reached (its row is written before its pickup).
TEST(CrashSafety, ResultsRowsAreCompleteAfterAKillAtAnyMoment) {
  const uintmax_t size = WholeReportSize("t.csv");
  std::mt19937 rng(20261220);
  std::uniform_int_distribution<uintmax_t> point(0, size + size / 10);
  int with_rows = 0;
  for (int k = 1; k <= 40; ++k) {
    test::RunFolder f("cooling");
    const uintmax_t at = point(rng);
    pid_t pid = Start(f.path(), f.path() / "console.txt", "t.csv");
    KillWhenReportReaches(pid, f.path() / "quonout.dat", at);
    if (!fs::exists(f.path() / "t.csv")) continue;
    std::string csv = test::ReadText(f.path() / "t.csv");
    // A kill in the middle of a row's write (the kernel may end a write to
    // a file between pages) leaves that row without its line end; the rows
    // before it are whole.
    csv.erase(csv.rfind('\n') == std::string::npos ? 0 : csv.rfind('\n') + 1);
    if (csv.empty()) continue;
    std::vector<std::string> temps;
    size_t columns = 0;
    for (size_t b = 0, e; b < csv.size(); b = e + 1) {
      e = csv.find('\n', b);
      const std::string line = csv.substr(b, e - b);
      const size_t n = static_cast<size_t>(std::count(line.begin(), line.end(), ',')) + 1;
      if (b == 0) columns = n;
      EXPECT_EQ(n, columns) << "kill " << k << ": row " << temps.size();
      if (b != 0) {
        const double t = std::stod(line.substr(line.find(',') + 1));
        std::string field;
        io::Format(io::Layout("F10.5"), {t}, field);
        temps.push_back(field.substr(0, 10));
      }
    }
    if (!temps.empty()) ++with_rows;
    // TEMP of the last pickup in quonrun.dat, columns 31-40 of record 5.
    std::string dat = test::ReadText(f.path() / "quonrun.dat");
    for (int r = 1; r <= 4; ++r) dat.erase(0, dat.find('\n') + 1);
    const std::string temp = dat.substr(30, 10);
    if (temp != "1100.00000") {
      EXPECT_NE(std::find(temps.begin(), temps.end(), temp), temps.end())
          << "kill " << k << ": the point of quonrun.dat (" << temp << ") has no row";
    }
  }
  EXPECT_GE(with_rows, 20) << "report of " << size << " bytes";
}

// A small tmpfs mounted for one test and always unmounted.
class SmallFilesystem {
 public:
  explicit SmallFilesystem(const char* size) {
    std::string tmpl = (fs::temp_directory_path() / "quon-full-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) return;
    dir_ = tmpl;
    std::string opts = std::string("size=") + size;
    mounted_ = ::mount("tmpfs", dir_.c_str(), "tmpfs", 0, opts.c_str()) == 0;
  }
  ~SmallFilesystem() {
    if (mounted_) ::umount2(dir_.c_str(), MNT_DETACH);
    std::error_code ec;
    if (!dir_.empty()) fs::remove_all(dir_, ec);
  }
  SmallFilesystem(const SmallFilesystem&) = delete;
  SmallFilesystem& operator=(const SmallFilesystem&) = delete;
  bool mounted() const { return mounted_; }
  const fs::path& path() const { return dir_; }

 private:
  fs::path dir_;
  bool mounted_ = false;
};

// Fills the filesystem of `dir` to its last byte.
void FillUp(const fs::path& dir) {
  int fd = ::open((dir / "filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  std::string block(4096, 'x');
  while (::write(fd, block.data(), block.size()) > 0) {
  }
  while (::write(fd, block.data(), 1) > 0) {
  }
  ::close(fd);
}

struct FullCase {
  const char* name;
  bool full_from_start;  // no free byte before the run starts
  const char* message;   // a line the console must hold
};

// Test names show the case's name, not its bytes.
void PrintTo(const FullCase& c, std::ostream* os) {
  *os << c.name;
}

class FullDisk : public ::testing::TestWithParam<FullCase> {};

TEST_P(FullDisk, EndsWithAWriteFailureAndKeepsACompleteRunInput) {
  const FullCase& c = GetParam();
  SmallFilesystem small("200k");
  if (!small.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here (needs root)";
  fs::path ex = fs::path(QUON_SOURCE_DIR) / "examples";
  for (const char* file : {"morvaxin.dat", "quonox.dat"})
    fs::copy_file(ex / file, small.path() / file);
  fs::copy_file(ex / "cooling" / "quonrun.dat", small.path() / "quonrun.dat");
  if (c.full_from_start) FillUp(small.path());
  // The console goes to a folder that has room.
  test::RunFolder outside;
  int status = Wait(Start(small.path(), outside.path() / "console.txt"));
  EXPECT_EQ(status, 3);
  std::string console = test::ReadText(outside.path() / "console.txt");
  EXPECT_NE(console.find(c.message), std::string::npos)
      << console.substr(console.size() > 600 ? console.size() - 600 : 0);
  EXPECT_EQ(CheckRunInput(small.path() / "quonrun.dat", CoolingInput()), "");
  if (fs::exists(small.path() / "quonrun.sav")) {
    EXPECT_EQ(CheckRunInput(small.path() / "quonrun.sav", CoolingInput()), "");
  }
  EXPECT_FALSE(fs::exists(small.path() / "quonrun.dat.new"));
  EXPECT_FALSE(fs::exists(small.path() / "quonrun.sav.new"));
  // The report holds whole records only (none when the disk was full from
  // the start).
  std::string report = test::ReadText(small.path() / "quonout.dat");
  if (!report.empty()) {
    EXPECT_EQ(report.substr(report.size() - 2), "\r\n");
  }
  if (!c.full_from_start) {
    EXPECT_GT(report.size(), 10000u);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cooling, FullDisk,
    ::testing::Values(
        // The report's blocks fill the filesystem during the run.
        FullCase{"ReportFillsIt", false,
                 "quon: write failure on quonout.dat (unit 5): No space left on device\r\n"},
        // No room for even the first pickup.
        FullCase{"NoRoomForAPickup", true,
                 "     THE PICKUP COULD NOT BE WRITTEN TO quonrun.sav: No space left on device\r\n"
                 "     EXECUTION ABORTED.\r\n"}),
    [](const ::testing::TestParamInfo<FullCase>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace quon
