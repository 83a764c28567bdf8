// Many runs in one process: eight different runs on eight threads at once
// give, byte for byte, the files and console of the same runs as separate
// processes of the program; equilibria and runs held in memory on threads
// sharing one database give what they give one after another. Built on its
// own so that a ThreadSanitizer build can hold just this and the library.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <latch>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "capi/quon.h"
#include "tests/RunFolder.h"

namespace quon {
namespace {

namespace fs = std::filesystem;
using test::ReadText;
using test::RunFolder;

const fs::path kExamples = fs::path(QUON_SOURCE_DIR) / "examples";

// One description of a run that is carried out twice: as command-line arguments for the program
// and as quon_run_options for the library. A new field has to reach both, or the two runs differ
// for a reason that has nothing to do with threads.
struct Job {
  const char* name;
  std::string input;  // the run input: an example's, or a file of the tests
  std::vector<std::string> settings;
  bool robust = false;
  bool results = false;  // --results results.csv
};

// The order counts: the test below expects exactly eight jobs and checks the statuses of the
// first, seventh and eighth by position.
std::vector<Job> Jobs() {
  const std::string full =
      (fs::path(QUON_SOURCE_DIR) / "tests/data/cooling-full/quonrun.dat").string();
  return {
      {"cooling", "cooling", {}, false, false},
      {"cooling, robust, with its table", "cooling", {}, true, true},
      {"the whole database, robust", full, {"SLIM=500"}, true, true},
      {"mixing with its table", "mixing", {}, false, true},
      {"titration", "titration", {}, false, false},
      {"single equilibrium at 950 C", "single", {"TEMP=950"}, false, true},
      {"no convergence at 100 atm", "cooling", {"PFLUID=100"}, false, true},
      {"a setting the run refuses", "cooling", {"MTOT(CH4)=1"}, false, true},
  };
}

// A folder with the job's run input and the data files.
std::unique_ptr<RunFolder> FolderOf(const Job& job) {
  // A slash marks a path to a run input; a bare word is the name of an example.
  const bool example = job.input.find('/') == std::string::npos;
  // With an empty name the folder must come without a quonrun.dat, since copy_file fails when its
  // target exists.
  auto folder = std::make_unique<RunFolder>(example ? job.input : "");
  if (!example) fs::copy_file(job.input, folder->path() / "quonrun.dat");
  return folder;
}

// The last line that is not blank, without the blanks around it: "A\r\n  B \r\n\r\n" gives "B".
// Text of blanks and line ends only gives an empty string.
std::string LastLine(const std::string& text) {
  std::string s = text;
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
  const size_t nl = s.rfind('\n');
  s = nl == std::string::npos ? s : s.substr(nl + 1);
  const size_t first = s.find_first_not_of(' ');
  return first == std::string::npos ? std::string() : s.substr(first);
}

// The processes run first, one after another, and serve as the reference. Each job has two folders
// because both runs write files of the same names.
TEST(RunsOnThreads, EightRunsAtOnceGiveTheFilesOfEightProcesses) {
  const std::vector<Job> jobs = Jobs();
  ASSERT_EQ(jobs.size(), 8u);
  std::vector<std::unique_ptr<RunFolder>> by_process, by_thread;
  std::vector<int> process_status;
  for (const Job& job : jobs) {
    by_process.push_back(FolderOf(job));
    by_thread.push_back(FolderOf(job));
    std::string args = job.results ? "--results results.csv" : "";
    // The quotes keep a shell from reading the parentheses of a setting such as MTOT(CH4)=1.
    for (const std::string& s : job.settings) args += " --set '" + s + "'";
    if (job.robust) args += " --robust";
    process_status.push_back(by_process.back()->RunWith(args));
  }

  // Sized before the threads start, so each thread writes its own element without a lock and
  // nothing is reallocated. A status still at -1 was not written.
  std::vector<int> thread_status(jobs.size(), -1);
  std::vector<std::string> thread_message(jobs.size());
  // The count must equal the number of threads; with fewer arrivals all of them would wait for
  // ever.
  std::latch start(static_cast<std::ptrdiff_t>(jobs.size()));
  std::vector<std::thread> threads;
  for (size_t k = 0; k < jobs.size(); ++k) {
    // k is taken by value because the loop goes on changing it. The rest is taken by reference and
    // outlives the threads, which are joined in this scope.
    threads.emplace_back([&, k] {
      const Job& job = jobs[k];
      // Holds pointers into the job's strings and must live until the run returns, as the options
      // only point to it.
      std::vector<const char*> settings;
      for (const std::string& s : job.settings) settings.push_back(s.c_str());
      quon_run_options options;
      quon_run_options_init(&options);
      options.robust = job.robust ? 1 : 0;
      options.n_settings = static_cast<int>(settings.size());
      options.settings = settings.data();
      // A plain name, like that of the console, looked for below in the run's own folder. The
      // threads share one working directory, so a name resolved against that would make the runs
      // write over each other.
      options.results = job.results ? "results.csv" : nullptr;
      options.console = "console.txt";
      const std::string folder = by_thread[k]->path().string();
      char message[1024];
      start.arrive_and_wait();  // every run starts at once
      thread_status[k] = quon_run_folder(folder.c_str(), &options, message, sizeof message);
      thread_message[k] = message;
    });
  }
  for (std::thread& t : threads) t.join();

  for (size_t k = 0; k < jobs.size(); ++k) {
    SCOPED_TRACE(jobs[k].name);
    const fs::path p = by_process[k]->path(), t = by_thread[k]->path();
    EXPECT_EQ(thread_status[k], process_status[k]);
    for (const char* name : {"quonout.dat", "quonplot.dat", "quonrun.dat", "quonrun.sav",
                             "console.txt", "results.csv"}) {
      // A file that neither run wrote is in order, such as results.csv for a job without a table.
      // A file on one side only ends the test.
      ASSERT_EQ(fs::exists(t / name), fs::exists(p / name)) << name;
      if (fs::exists(p / name)) {
        // Compared inside EXPECT_TRUE so that a difference does not print two whole files.
        EXPECT_TRUE(ReadText(t / name) == ReadText(p / name)) << name;
      }
    }
    const std::string errors = LastLine(ReadText(p / "stderr.txt"));
    // The message: the line on standard error of a failure other than a
    // computation's, else the last console line.
    const bool error_line = process_status[k] != 0 && process_status[k] != 2 && !errors.empty();
    EXPECT_EQ(thread_message[k], error_line ? errors : LastLine(ReadText(p / "console.txt")));
  }
  // The runs did what they were chosen for.
  EXPECT_EQ(process_status[0], 0);
  // Without these statuses the test would also pass if every run failed in the same way. Here 2 is
  // the run that does not converge and 1 the refused setting.
  EXPECT_EQ(process_status[6], 2);
  EXPECT_EQ(process_status[7], 1);
}

// The cooling gas of examples/cooling.
const char* const kNames[] = {"H2",   "H2O",  "CO2",   "SO2",   "HCL",   "HF",
                              "N2",   "NACL", "KCL",   "CACL2", "MGCL2", "FECL2",
                              "ALF3", "SIF4", "TICL4", "CUCL",  "PBCL2", "AR"};
// Matched to kNames by position: 2.85 is H2 and 82.75 is H2O. Both arrays have 18 entries, the
// count Solve passes on.
const double kTotals[] = {2.85,  82.75, 8.05, 5.6,  1.0,  0.1,  0.2,  0.002, 0.0008,
                          5e-05, 3e-05, 5e-4, 2e-5, 2e-4, 1e-6, 1e-5, 1e-5,  5e-4};

// Every value of a robust equilibrium of the cooling gas at `t`, each cell
// started from the one before (`start`), into `out`.
int Solve(const quon_database* db, double t, const quon_result* start, quon_result* out,
          std::vector<double>& values) {
  quon_equilibrium_input in;
  quon_equilibrium_input_init(&in);
  in.temp_c = t;
  in.n_components = 18;
  in.component_names = kNames;
  in.totals = kTotals;
  in.robust = 1;
  const int status = quon_equilibrate(db, &in, start, out);
  // `values` is left as it was on failure, so the caller must look at the status first.
  if (status != QUON_OK) return status;
  const int ns = quon_result_species_count(out), nm = quon_result_mineral_count(out);
  // Two arrays of ns, two of nm and the gas moles at the end. With ns = 3 and nm = 2 that is 11
  // values: the minerals start at 6 and 8, the moles are at 10.
  values.assign(static_cast<size_t>(2 * ns + 2 * nm + 1), 0.0);
  quon_result_gas(out, ns, values.data(), values.data() + ns);
  quon_result_minerals(out, nm, values.data() + 2 * ns, values.data() + 2 * ns + nm, nullptr);
  values.back() = quon_result_gas_moles(out);
  return status;
}

TEST(RunsOnThreads, EquilibriaSharingADatabase) {
  char message[512];
  quon_database* db = nullptr;
  ASSERT_EQ(
      quon_database_open((kExamples / "morvaxin.dat").c_str(), 0, &db, message, sizeof message),
      QUON_OK)
      << message;
  // Eight threads, each a path of 12 cells from its own temperature down
  // in steps of 10 C, warm-started cell by cell.
  constexpr int kThreads = 8, kCells = 12;
  // `a` holds the cell before and `b` receives the new one; the swap makes the new cell the next
  // start without writing into the result being read. The first cell has no start.
  auto path = [&](int k, std::vector<std::vector<double>>& out) {
    quon_result* a = nullptr;
    quon_result* b = nullptr;
    quon_result_create(&a);
    quon_result_create(&b);
    for (int c = 0; c < kCells; ++c) {
      std::vector<double> values;
      // Path 0 runs from 1100 down to 990 C, path 7 from 470 to 360. Neighbouring paths share
      // three temperatures, but reach them from different starts.
      const int status = Solve(db, 1100.0 - 90 * k - 10 * c, c > 0 ? a : nullptr, b, values);
      // A failed cell is kept as a single number, its status, which the size check at the end
      // tells from a solved one.
      out.push_back(status == QUON_OK ? values : std::vector<double>{double(status)});
      std::swap(a, b);
    }
    quon_result_free(a);
    quon_result_free(b);
  };
  std::vector<std::vector<std::vector<double>>> alone(kThreads), together(kThreads);
  for (int k = 0; k < kThreads; ++k) path(k, alone[k]);
  std::latch start(kThreads);
  std::vector<std::thread> threads;
  for (int k = 0; k < kThreads; ++k) {
    threads.emplace_back([&, k] {
      start.arrive_and_wait();
      path(k, together[k]);
    });
  }
  for (std::thread& t : threads) t.join();
  for (int k = 0; k < kThreads; ++k) {
    for (int c = 0; c < kCells; ++c) {
      ASSERT_GT(alone[k][c].size(), 1u) << k << " " << c;
      ASSERT_EQ(alone[k][c].size(), together[k][c].size());
      // Compares the bits, not the values: even a zero of the other sign counts as a difference.
      // The equal sizes asserted before keep it inside both arrays.
      EXPECT_EQ(std::memcmp(alone[k][c].data(), together[k][c].data(),
                            alone[k][c].size() * sizeof(double)),
                0)
          << "path " << k << ", cell " << c;
    }
  }
  // Closed only after the join, since all the threads read from it.
  quon_database_close(db);
}

TEST(RunsOnThreads, RunsInMemorySharingADatabase) {
  char message[512];
  quon_database* db = nullptr;
  ASSERT_EQ(
      quon_database_open((kExamples / "morvaxin.dat").c_str(), 0, &db, message, sizeof message),
      QUON_OK)
      << message;
  const std::string input = ReadText(kExamples / "cooling/quonrun.dat");
  const std::string reactants = ReadText(kExamples / "quonox.dat");
  constexpr int kThreads = 8;
  // One complete run as a string. Runs 0 to 7 start at 1100 down to 925 C and the odd ones are
  // robust, so neighbours differ in method as well as temperature.
  auto run = [&](int k) {
    const std::string temp = "TEMP=" + std::to_string(1100 - 25 * k);
    const char* settings[] = {temp.c_str()};
    quon_run_options options;
    quon_run_options_init(&options);
    options.robust = k % 2;
    options.n_settings = 1;
    options.settings = settings;
    quon_table* table = nullptr;
    quon_run_memory(db, input.data(), input.size(), reactants.data(), reactants.size(), &options,
                    &table);
    size_t length = 0;
    const char* text = quon_table_text(table, &length);
    // Copied before the table is freed, and by length, so the text need not end in a null.
    std::string copy(text, length);
    // Added so that two runs with equal tables but different statuses do not compare equal.
    copy += "status " + std::to_string(quon_table_status(table));
    quon_table_free(table);
    return copy;
  };
  // `alone` grows one run at a time, but `together` needs its full size first because the threads
  // write into it at once.
  std::vector<std::string> alone, together(kThreads);
  for (int k = 0; k < kThreads; ++k) alone.push_back(run(k));
  std::latch start(kThreads);
  std::vector<std::thread> threads;
  for (int k = 0; k < kThreads; ++k) {
    threads.emplace_back([&, k] {
      start.arrive_and_wait();
      together[k] = run(k);
    });
  }
  for (std::thread& t : threads) t.join();
  for (int k = 0; k < kThreads; ++k) {
    // Guards against two empty or cut-off tables that would agree with each other.
    EXPECT_GT(alone[k].size(), 1000u);
    EXPECT_TRUE(alone[k] == together[k]) << k;
  }
  quon_database_close(db);
}

}  // namespace
}  // namespace quon
