// The C interface (quon.h): the database, the single equilibrium against the
// report of the same input run by the program as a single equilibrium
// (LOOC 3), its errors as statuses, warm starts, and the runs held in memory
// against the results tables of the same runs in folders.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "capi/quon.h"
#include "tests/PrintedReport.h"
#include "tests/RunFolder.h"

namespace quon {
namespace {

namespace fs = std::filesystem;
using test::PrintedAs;
using test::ReadText;
using test::RunFolder;

// QUON_SOURCE_DIR has to be defined by the build as a string. The examples are only read through
// this path; the runs themselves work in a RunFolder.
const fs::path kExamples = fs::path(QUON_SOURCE_DIR) / "examples";

// The cooling gas of examples/cooling, and the trial values of its run
// input: the moles of the component species and GASTOT.
const std::vector<const char*> kNames = {"H2",   "H2O",  "CO2",   "SO2",   "HCL",   "HF",
                                         "N2",   "NACL", "KCL",   "CACL2", "MGCL2", "FECL2",
                                         "ALF3", "SIF4", "TICL4", "CUCL",  "PBCL2", "AR"};
// Paired with kNames by position: kTotals[2] = 8.05 is the CO2 total. The tests below change
// totals by bare index (0 for H2, 1 for H2O, 6 for N2), so reordering either list changes what
// they test.
const std::vector<double> kTotals = {2.85,  82.75, 8.05, 5.6,  1.0,  0.1,  0.2,  0.002, 0.0008,
                                     5e-05, 3e-05, 5e-4, 2e-5, 2e-4, 1e-6, 1e-5, 1e-5,  5e-4};
// The 18 component names in the order of kNames, then GASTOT, the gas total, which is a trial
// value but no component. That makes 19 entries here and in kTrials, which are paired by position.
const std::vector<const char*> kTrialNames = {
    "H2",    "H2O",   "CO2",  "SO2",  "HCL",   "HF",   "N2",    "NACL", "KCL",   "CACL2",
    "MGCL2", "FECL2", "ALF3", "SIF4", "TICL4", "CUCL", "PBCL2", "AR",   "GASTOT"};
const std::vector<double> kTrials = {1.5418,     83.802,     7.7545,     5.2136,     1.0001,
                                     0.10062,    0.2,        0.0019965,  0.00079888, 4.9731e-05,
                                     2.6171e-05, 0.00043989, 2.1499e-10, 4.9161e-05, 4.1354e-08,
                                     9.9291e-06, 3.3177e-07, 0.0005,     99.95412};
// The minerals the cooling example suppresses.
const std::vector<const char*> kSuppressed = {"SPINEL",   "FORSTERI", "MULLITE", "CORUNDUM",
                                              "ARCANITE", "PERICLAS", "QANDILIT"};

// Owners of the handles.
struct Database {
  // Stays null when the open fails. The constructor can only use EXPECT, because a fatal ASSERT
  // returns from the function and gtest does not allow that in a constructor, so a test goes on
  // after a failed open unless it checks the handle itself.
  quon_database* db = nullptr;
  Database() {
    char message[512];
    const std::string path = (kExamples / "morvaxin.dat").string();
    // The count 0 leaves it to the library to count the component records. For this database it
    // finds 18, as the first test below checks.
    EXPECT_EQ(quon_database_open(path.c_str(), 0, &db, message, sizeof message), QUON_OK)
        << message;
  }
  ~Database() { quon_database_close(db); }
};

// Owns one result handle, freed at the end of the scope. Copying is deleted because two owners
// would free the same handle. One Result may serve several calls, each of which replaces its
// status, message and equilibrium.
struct Result {
  quon_result* r = nullptr;
  Result() { EXPECT_EQ(quon_result_create(&r), QUON_OK); }
  ~Result() { quon_result_free(r); }
  Result(const Result&) = delete;
  Result& operator=(const Result&) = delete;
};

// The input of the cooling gas at `temp_c`, 1 atm; with `trials` the run
// input's trial values.
struct Input {
  // Holds pointers, not copies: the names and values stay in the global vectors, or in whatever
  // arrays a test puts in their place. Those arrays must live until the call has been made.
  quon_equilibrium_input in;
  explicit Input(double temp_c, bool robust, bool trials = true, bool suppress = true) {
    // Must come first, since it sets the defaults that the lines below override. It also sets the
    // structure's size, without which a call is refused (see the case "structure of no size").
    quon_equilibrium_input_init(&in);
    in.temp_c = temp_c;
    in.p_atm = 1.0;
    in.n_components = static_cast<int>(kNames.size());
    in.component_names = kNames.data();
    in.totals = kTotals.data();
    if (trials) {
      in.n_trials = static_cast<int>(kTrialNames.size());
      in.trial_names = kTrialNames.data();
      in.trial_values = kTrials.data();
    }
    // With `suppress` false the calculation may form any mineral of the database. With it true,
    // the seven of kSuppressed are left out, as in the example's run input.
    if (suppress) {
      in.n_suppressed = static_cast<int>(kSuppressed.size());
      in.suppressed_names = kSuppressed.data();
    }
    in.robust = robust ? 1 : 0;
  }
};

// Copies the names into strings, so that two results are compared by the text and order of their
// names and not by the pointers they hand out.
std::vector<std::string> SpeciesNames(const quon_result* r) {
  std::vector<std::string> names;
  for (int i = 0; i < quon_result_species_count(r); ++i)
    names.emplace_back(quon_result_species_name(r, i));
  return names;
}

// ---- the database -----------------------------------------------------------

TEST(CApiDatabase, OpensFromAPathOrFromMemory) {
  Database file;
  // Fatal, because the lines after it would otherwise query a handle that was never opened.
  ASSERT_NE(file.db, nullptr);
  ASSERT_EQ(quon_database_component_count(file.db), 18);
  EXPECT_STREQ(quon_database_component_name(file.db, 0), "H2");
  EXPECT_STREQ(quon_database_component_name(file.db, 17), "AR");
  // Indices run from 0 to count - 1. The first index past the end gives null, not an error status.
  EXPECT_EQ(quon_database_component_name(file.db, 18), nullptr);

  const std::string text = ReadText(kExamples / "morvaxin.dat");
  quon_database* db = nullptr;
  char message[512];
  // The text goes in with its length, here without a name for messages (null) and with the
  // component count stated as 18. The path version above reached the same count by itself.
  ASSERT_EQ(quon_database_open_memory(text.data(), text.size(), nullptr, 18, &db, message,
                                      sizeof message),
            QUON_OK)
      << message;
  EXPECT_EQ(quon_database_component_count(db), 18);
  quon_database_close(db);
}

// Two kinds of bad data: what the open itself must read fails there, with the place named in the
// message, while a record needed only by some calculations lets the open succeed and fails the
// calculation that uses it.
TEST(CApiDatabase, RefusesWhatItCannotRead) {
  const std::string good = ReadText(kExamples / "morvaxin.dat");
  struct Case {
    const char* what;
    std::string text;
    int components;
    const char* words;  // in the message
  };
  const std::string bad_logk = test::SetField(good, 38, 9, " x.4711458D+01");  // O2's log K
  // Ends the text just before the first "CS2 ", so that the reader runs out of lines while it
  // still expects species.
  const std::string cut = good.substr(0, good.find("CS2 "));
  const Case cases[] = {
      {"a field that does not convert", bad_logk, 0,
       "morvaxin.dat (unit 1), line 38, columns 9-22"},
      {"a file that ends in its species block", cut, 0, "end of file"},
      {"no header marker", "no marker\n", 0, "end of file"},
      {"more component records than a run may use", good, 43, "components"},
      {"a negative count", good, -1, "components"},
  };
  for (const Case& c : cases) {
    // Starts as a non-null value that is never dereferenced. The check for null below then proves
    // that the failing call wrote the handle, and did not just leave alone one that was null
    // already.
    quon_database* db = reinterpret_cast<quon_database*>(1);
    char message[512] = "unchanged";
    const int status = quon_database_open_memory(c.text.data(), c.text.size(), "morvaxin.dat",
                                                 c.components, &db, message, sizeof message);
    EXPECT_EQ(status, QUON_ERROR_INPUT) << c.what;
    EXPECT_EQ(db, nullptr) << c.what;
    EXPECT_NE(std::string(message).find(c.words), std::string::npos) << c.what << ": " << message;
  }
  // A record that a run reads only when it uses the entry (a component's
  // weight, a mineral's log K) fails the calls that use it, as such a run
  // fails, and no other. (The count of component records is given: a
  // weight that does not convert ends the records that are counted.)
  const std::string bad_weight = test::SetField(good, 18, 13, "  18.0x53");  // H2O
  // The nine characters start at offset 13, counted from 0, so they fill columns 14 to 22. These
  // are the columns the message must name below, with the field's format F9.4.
  quon_database* db = nullptr;
  char message[512];
  ASSERT_EQ(quon_database_open_memory(bad_weight.data(), bad_weight.size(), nullptr, 18, &db,
                                      message, sizeof message),
            QUON_OK)
      << message;
  Result r;
  Input with_water(900, true, false, false);
  EXPECT_EQ(quon_equilibrate(db, &with_water.in, nullptr, r.r), QUON_ERROR_INPUT);
  EXPECT_NE(std::string(quon_result_message(r.r)).find("line 18, columns 14-22, field F9.4"),
            std::string::npos)
      << quon_result_message(r.r);
  // Four components without H2O, so the damaged weight is not needed and the same database handle
  // still gives an equilibrium. The shorter lists replace the 18 entries, and n_components has to
  // shrink with them.
  const char* dry[] = {"H2", "CO2", "SO2", "HCL"};
  const double dry_totals[] = {1, 8, 5, 1};
  Input without(900, true, false, false);
  without.in.n_components = 4;
  without.in.component_names = dry;
  without.in.totals = dry_totals;
  EXPECT_EQ(quon_equilibrate(db, &without.in, nullptr, r.r), QUON_OK) << quon_result_message(r.r);
  // Closed here because the opens below write to the same variable, and the handle would otherwise
  // be lost.
  quon_database_close(db);

  EXPECT_EQ(quon_database_open("/nonexistent/morvaxin.dat", 0, &db, message, sizeof message),
            QUON_ERROR_INPUT);
  EXPECT_NE(std::string(message).find("/nonexistent/morvaxin.dat"), std::string::npos) << message;
  // A null path is a misuse of the interface and gives the argument status. A path that cannot be
  // opened is bad input and gives the input status, as just above.
  EXPECT_EQ(quon_database_open(nullptr, 0, &db, message, sizeof message), QUON_ERROR_ARGUMENT);
  // A message buffer of one byte holds the terminating NUL only.
  char tiny[1] = {'x'};
  // The buffer starts as 'x', so finding NUL afterwards shows that the call ended the message
  // inside its one byte.
  EXPECT_EQ(quon_database_open("/nonexistent", 0, &db, tiny, sizeof tiny), QUON_ERROR_INPUT);
  EXPECT_EQ(tiny[0], '\0');
}

// ---- the single equilibrium against the program's report -----------------

struct SingleCase {
  bool robust;
  double temp_c;
};

// Each case is solved twice, by the program in a folder and by the call. The results are compared
// first to the digits of the printed report, then as exact doubles from the results table.
class EquilibriumCall : public testing::TestWithParam<SingleCase> {};

// The program's single equilibrium (LOOC 3) of examples/cooling at the
// case's temperature and the call on the same input: every value the
// report prints (the gas total, each species' moles and log f, each
// mineral's moles and mole fraction) is the call's to the printed digit,
// and the call knows no mineral more.
TEST_P(EquilibriumCall, GivesTheSingleEquilibriumReport) {
  const SingleCase c = GetParam();
  RunFolder folder("cooling");
  char temp[32];
  // Written with three decimals, so 1100 becomes "1100.000". The call gets the same temperature as
  // a double from the same case.
  std::snprintf(temp, sizeof temp, "%.3f", c.temp_c);
  std::string args = std::string("--results results.csv --set LOOC=3 --set TEMP=") + temp;
  if (c.robust) args += " --robust";
  ASSERT_EQ(folder.RunWith(args), 0) << ReadText(folder.path() / "stderr.txt");
  const std::vector<test::PrintedPage> pages =
      test::PrintedPages(ReadText(folder.path() / "quonout.dat"));
  ASSERT_FALSE(pages.empty());
  const test::PrintedPage& page = pages.back();  // the page that settled the point
  // Guards the loops below: were the report read wrongly and the page nearly empty, they would
  // compare almost nothing and still pass.
  ASSERT_GT(page.moles.size(), 25u);

  Database db;
  Result r;
  Input in(c.temp_c, c.robust);
  ASSERT_EQ(quon_equilibrate(db.db, &in.in, nullptr, r.r), QUON_OK) << quon_result_message(r.r);
  EXPECT_STREQ(quon_result_message(r.r), "");
  EXPECT_TRUE(PrintedAs(quon_result_gas_moles(r.r), page.gastot)) << page.gastot;
  const int ns = quon_result_species_count(r.r);
  std::vector<double> moles(ns), logf(ns);
  ASSERT_EQ(quon_result_gas(r.r, ns, moles.data(), logf.data()), QUON_OK);
  // Runs over the species the page prints, and looks each up in the call's result by name, since
  // the two need not share an order. Species the call holds but the page leaves out are covered by
  // the table comparison further down.
  for (const auto& [name, text] : page.moles) {
    const int i = quon_result_species_index(r.r, name.c_str());
    ASSERT_GE(i, 0) << name;
    EXPECT_TRUE(PrintedAs(moles[i], text)) << name << " " << moles[i] << " printed " << text;
    EXPECT_TRUE(PrintedAs(logf[i], page.logf.at(name))) << name << " " << logf[i];
  }
  const int nm = quon_result_mineral_count(r.r);
  std::vector<double> amounts(nm), fractions(nm);
  ASSERT_EQ(quon_result_minerals(r.r, nm, amounts.data(), fractions.data(), nullptr), QUON_OK);
  // Counts the minerals with a nonzero amount. Each of these must be on the page, so when the
  // count also equals the size of the page's list, the two sets are the same and no printed
  // mineral is missing from the call.
  int present = 0;
  for (int j = 0; j < nm; ++j) {
    const std::string name = quon_result_mineral_name(r.r, j);
    if (amounts[j] == 0) {
      EXPECT_EQ(page.minerals.count(name), 0u) << name;
      continue;
    }
    ++present;
    ASSERT_EQ(page.minerals.count(name), 1u) << name << " is not in the report";
    EXPECT_TRUE(PrintedAs(amounts[j], page.minerals.at(name))) << name;
    EXPECT_TRUE(PrintedAs(fractions[j], page.fractions.at(name))) << name;
  }
  EXPECT_EQ(present, static_cast<int>(page.minerals.size()));
  // More than the printed digits: the call forms the run's own state, so its
  // values are the doubles of the run's results table.
  const std::string table = ReadText(folder.path() / "results.csv");
  const size_t nl = table.find('\n');
  std::vector<std::string> names, values;
  // Each read goes into a string appended just before it, so the read that fails at the end leaves
  // one empty string too many. The two pop_back calls below remove it, once for the names and once
  // for the values.
  for (std::istringstream h(table.substr(0, nl)); std::getline(h, names.emplace_back(), ',');) {
  }
  std::string row_text = table.substr(nl + 1);
  if (!row_text.empty() && row_text.back() == '\n') row_text.pop_back();
  for (std::istringstream v(row_text); std::getline(v, values.emplace_back(), ',');) {
  }
  names.pop_back();
  values.pop_back();
  ASSERT_EQ(names.size(), values.size());
  int compared = 0;
  for (size_t k = 0; k < names.size(); ++k) {
    const double v = std::strtod(values[k].c_str(), nullptr);
    const std::string& n = names[k];
    int i = -1;
    // rfind with position 0 tests for a prefix, and the offset that follows skips it: "mol:H2" is
    // looked up as "H2". A name the result does not know gives -1; no later branch matches the
    // prefix, and the column is passed over without being counted.
    if (n.rfind("mol:", 0) == 0 && (i = quon_result_species_index(r.r, n.c_str() + 4)) >= 0) {
      EXPECT_EQ(moles[i], v) << n;
    } else if (n.rfind("logf:", 0) == 0 &&
               (i = quon_result_species_index(r.r, n.c_str() + 5)) >= 0) {
      EXPECT_EQ(logf[i], v) << n;
    } else if (n.rfind("min:", 0) == 0 &&
               (i = quon_result_mineral_index(r.r, n.c_str() + 4)) >= 0) {
      EXPECT_EQ(amounts[i], v) << n;
    } else if (n == "gastot_mol") {
      EXPECT_EQ(quon_result_gas_moles(r.r), v);
    } else {
      continue;
    }
    ++compared;
  }
  // Shows that no value was skipped: each species has a mol: and a logf: column, each mineral a
  // min: column, and the gas total one. With 3 species and 2 minerals that would be 2 * 3 + 2 + 1
  // = 9 columns.
  EXPECT_EQ(compared, 2 * ns + nm + 1);
  // In robust mode the certificate too: its figures and what gives them.
  if (c.robust) {
    // The order matters: position f here is the index of the same figure in the array the call
    // fills, and the index passed to quon_result_certificate_name.
    const char* const figures[] = {"cert_mass_balance", "cert_mass_action", "cert_outside",
                                   "cert_inside"};
    double mine[4];
    int passed_too = 0;
    ASSERT_EQ(quon_result_certificate(r.r, mine, &passed_too), QUON_OK);
    for (int f = 0; f < 4; ++f) {
      for (size_t k = 0; k < names.size(); ++k) {
        if (names[k] == figures[f]) {
          EXPECT_EQ(mine[f], std::strtod(values[k].c_str(), nullptr)) << names[k];
        }
        if (names[k] == std::string(figures[f]) + "_name") {
          EXPECT_EQ(quon_result_certificate_name(r.r, f), values[k]) << names[k];
        }
      }
    }
  } else {
    // A literal solve has no certificate. Asking for a name then gives null, and asking for the
    // figures gives the argument status below.
    EXPECT_EQ(quon_result_certificate_name(r.r, 0), nullptr);
  }
  double figures[4];
  int passed = 0;
  if (c.robust) {
    ASSERT_EQ(quon_result_certificate(r.r, figures, &passed), QUON_OK);
    EXPECT_EQ(passed, 1);
    // Keeps the mineral comparison from passing on nothing: the gas of each robust case, even at
    // 1100 C, must have formed at least one mineral.
    EXPECT_GT(present, 0);
  } else {
    EXPECT_EQ(quon_result_certificate(r.r, figures, &passed), QUON_ERROR_ARGUMENT);
  }
}

INSTANTIATE_TEST_SUITE_P(CoolingGas, EquilibriumCall,
                         testing::Values(SingleCase{false, 1100}, SingleCase{false, 900},
                                         SingleCase{false, 600}, SingleCase{true, 1100},
                                         SingleCase{true, 850}, SingleCase{true, 600},
                                         SingleCase{true, 400}, SingleCase{true, 250}),
                         [](const testing::TestParamInfo<SingleCase>& p) {
                           // Gives names such as "Robust850C". gtest takes only letters, digits
                           // and underscores, hence the cast that drops the decimals. Two cases of
                           // one mode must therefore differ in whole degrees, or their names would
                           // clash.
                           return std::string(p.param.robust ? "Robust" : "Literal") +
                                  std::to_string(static_cast<int>(p.param.temp_c)) + "C";
                         });

// ---- errors as statuses ------------------------------------------------------

TEST(EquilibriumCallErrors, BadInputIsAStatusWithItsMessage) {
  Database db;
  struct Case {
    const char* what;
    // A plain function pointer, so the lambdas in the table capture nothing and work only on their
    // arguments: the input structure and the case's own copies of the names and totals.
    void (*change)(quon_equilibrium_input&, std::vector<const char*>&, std::vector<double>&);
    int status;
    const char* words;
  };
  // Each case changes the robust input of the cooling gas at 900 C; the
  // names and values are copies the case may change.
  const Case cases[] = {
      {"unknown component",
       [](quon_equilibrium_input&, std::vector<const char*>& n, std::vector<double>&) {
         n[3] = "XENON";
       },
       QUON_ERROR_INPUT, "XENON"},
      {"component given twice",
       [](quon_equilibrium_input&, std::vector<const char*>& n, std::vector<double>&) {
         n[3] = "H2O";
       },
       QUON_ERROR_INPUT, "H2O"},
      {"name longer than 8 characters",
       [](quon_equilibrium_input&, std::vector<const char*>& n, std::vector<double>&) {
         n[3] = "SO2SO2SO2";
       },
       QUON_ERROR_INPUT, "SO2SO2SO2"},
      {"NaN total",
       [](quon_equilibrium_input&, std::vector<const char*>&, std::vector<double>& v) {
         v[2] = std::numeric_limits<double>::quiet_NaN();
       },
       QUON_ERROR_INPUT, "CO2"},
      {"infinite total",
       [](quon_equilibrium_input&, std::vector<const char*>&, std::vector<double>& v) {
         v[2] = std::numeric_limits<double>::infinity();
       },
       QUON_ERROR_INPUT, "CO2"},
      {"negative total no species can hold",
       [](quon_equilibrium_input&, std::vector<const char*>&, std::vector<double>& v) {
         v[6] = -0.2;  // N2
       },
       QUON_ERROR_INPUT, "N2"},
      {"temperature at 0 K",
       [](quon_equilibrium_input& in, std::vector<const char*>&, std::vector<double>&) {
         in.temp_c = -273.15;
       },
       QUON_ERROR_INPUT, "0 K"},
      {"temperature below 0 K",
       [](quon_equilibrium_input& in, std::vector<const char*>&, std::vector<double>&) {
         in.temp_c = -500;
       },
       QUON_ERROR_INPUT, "0 K"},
      {"temperature not a number",
       [](quon_equilibrium_input& in, std::vector<const char*>&, std::vector<double>&) {
         in.temp_c = std::numeric_limits<double>::quiet_NaN();
       },
       QUON_ERROR_INPUT, "temperature"},
      {"no pressure",
       [](quon_equilibrium_input& in, std::vector<const char*>&, std::vector<double>&) {
         in.p_atm = 0;
       },
       QUON_ERROR_INPUT, "pressure"},
      {"infinite pressure",
       [](quon_equilibrium_input& in, std::vector<const char*>&, std::vector<double>&) {
         in.p_atm = std::numeric_limits<double>::infinity();
       },
       QUON_ERROR_INPUT, "pressure"},
      {"no components",
       [](quon_equilibrium_input& in, std::vector<const char*>&, std::vector<double>&) {
         in.n_components = 0;
       },
       QUON_ERROR_INPUT, "component"},
      {"unknown suppressed name",
       [](quon_equilibrium_input& in, std::vector<const char*>&, std::vector<double>&) {
         // Static because the structure keeps only the pointer, and the call reads the names after
         // this function has returned. The other cases that bring their own arrays do the same.
         static const char* const names[] = {"QUARTZ", "NOTHING"};
         in.n_suppressed = 2;
         in.suppressed_names = names;
       },
       QUON_ERROR_INPUT, "NOTHING"},
      {"unknown trial name",
       [](quon_equilibrium_input& in, std::vector<const char*>&, std::vector<double>&) {
         static const char* const names[] = {"NOTHING"};
         static const double values[] = {1.0};
         in.n_trials = 1;
         in.trial_names = names;
         in.trial_values = values;
       },
       QUON_ERROR_INPUT, "NOTHING"},
      {"component trial not above 0",
       [](quon_equilibrium_input& in, std::vector<const char*>&, std::vector<double>&) {
         static const char* const names[] = {"H2O"};
         static const double values[] = {0.0};
         in.n_trials = 1;
         in.trial_names = names;
         in.trial_values = values;
       },
       QUON_ERROR_INPUT, "H2O"},
      {"negative mineral trial",
       [](quon_equilibrium_input& in, std::vector<const char*>&, std::vector<double>&) {
         static const char* const names[] = {"QUARTZ"};
         static const double values[] = {-1e-4};
         in.n_trials = 1;
         in.trial_names = names;
         in.trial_values = values;
       },
       QUON_ERROR_INPUT, "QUARTZ"},
      {"trial of a suppressed mineral",
       [](quon_equilibrium_input& in, std::vector<const char*>&, std::vector<double>&) {
         static const char* const names[] = {"SPINEL"};
         // A valid amount for a mineral that may form, so the refusal can only come from the name
         // being in the suppressed list as well.
         static const double values[] = {1e-4};
         static const char* const suppressed[] = {"SPINEL"};
         in.n_trials = 1;
         in.trial_names = names;
         in.trial_values = values;
         in.n_suppressed = 1;
         in.suppressed_names = suppressed;
       },
       QUON_ERROR_INPUT, "SPINEL"},
      {"tolerance not a number",
       [](quon_equilibrium_input& in, std::vector<const char*>&, std::vector<double>&) {
         in.tolerance = std::numeric_limits<double>::quiet_NaN();
       },
       QUON_ERROR_INPUT, "tolerance"},
      {"negative pass limit",
       [](quon_equilibrium_input& in, std::vector<const char*>&, std::vector<double>&) {
         in.max_iterations = -1;
       },
       QUON_ERROR_INPUT, "max_iterations"},
      {"literal solve cut short",
       [](quon_equilibrium_input& in, std::vector<const char*>&, std::vector<double>&) {
         // The literal solve, from no trial values and with six passes, does not get there. That
         // is a failed computation and not a bad input, so the status differs from the cases
         // above, and the message names the limit.
         in.robust = 0;
         in.max_iterations = 6;
       },
       QUON_ERROR_COMPUTATION, "6"},
      {"names missing",
       [](quon_equilibrium_input& in, std::vector<const char*>&, std::vector<double>&) {
         in.component_names = nullptr;
       },
       QUON_ERROR_ARGUMENT, "component_names"},
      {"structure of no size",
       [](quon_equilibrium_input& in, std::vector<const char*>&, std::vector<double>&) {
         in.size = 0;
       },
       QUON_ERROR_ARGUMENT, "size"},
  };
  Result good;
  for (const Case& c : cases) {
    std::vector<const char*> names = kNames;
    std::vector<double> totals = kTotals;
    // Without trial values and suppressed minerals, so that a case that adds its own starts from
    // empty lists and no default can be the cause of the refusal.
    Input input(900, true, false, false);
    c.change(input.in, names, totals);
    // Done after the change, so the structure points at the changed copies. The null check keeps
    // the case "names missing" as it was set; the totals have no such case and are always pointed
    // anew.
    if (input.in.component_names != nullptr) input.in.component_names = names.data();
    input.in.totals = totals.data();
    Result r;
    EXPECT_EQ(quon_equilibrate(db.db, &input.in, nullptr, r.r), c.status) << c.what;
    EXPECT_EQ(quon_result_status(r.r), c.status) << c.what;
    const std::string message = quon_result_message(r.r);
    EXPECT_NE(message.find(c.words), std::string::npos) << c.what << ": " << message;
    // A failed call leaves no equilibrium to read or to start from.
    EXPECT_EQ(quon_result_species_count(r.r), 0) << c.what;
    // The input is good and only the start is not: a result whose last call failed cannot serve as
    // a warm start, and the call says so instead of falling back to a cold one.
    Input fine(900, true);
    EXPECT_EQ(quon_equilibrate(db.db, &fine.in, r.r, good.r), QUON_ERROR_ARGUMENT) << c.what;
  }
  // The handles themselves.
  Input in(900, true);
  Result r;
  EXPECT_EQ(quon_equilibrate(nullptr, &in.in, nullptr, r.r), QUON_ERROR_ARGUMENT);
  EXPECT_EQ(quon_equilibrate(db.db, nullptr, nullptr, r.r), QUON_ERROR_ARGUMENT);
  EXPECT_EQ(quon_equilibrate(db.db, &in.in, nullptr, nullptr), QUON_ERROR_ARGUMENT);
  // After the failures a good input succeeds and clears the message.
  ASSERT_EQ(quon_equilibrate(db.db, &in.in, nullptr, r.r), QUON_OK) << quon_result_message(r.r);
  EXPECT_STREQ(quon_result_message(r.r), "");
  // Looking up an unknown name gives -1 and a name at an index out of range gives null. Neither is
  // a status, so a caller has to test for them.
  EXPECT_EQ(quon_result_species_index(r.r, "NOTHING"), -1);
  EXPECT_EQ(quon_result_species_name(r.r, -1), nullptr);
  double moles[2];
  // Asks for one value more than there are species. The array has room for two only, so the
  // refusal has to come before anything is written to it.
  EXPECT_EQ(quon_result_gas(r.r, quon_result_species_count(r.r) + 1, moles, nullptr),
            QUON_ERROR_ARGUMENT);
}

// A negative total is an input when some species holds the component with
// a negative coefficient: H2 in a gas oxidised by air (O2 = 2 H2O - 2 H2).
TEST(EquilibriumCallErrors, ANegativeTotalASpeciesCanHoldIsSolved) {
  Database db;
  std::vector<double> totals = kTotals;
  // The O2 added is 41.892 / 2 = 20.946 mol. Written as 2 H2O - 2 H2, it takes 41.892 from H2 and
  // adds it to H2O, which leaves H2 at -39.042 and H2O at 124.642. The N2 of the air is added to
  // its own total.
  totals[0] = 2.85 - 41.892;  // H2: the gas with one unit of air
  totals[1] = 82.75 + 41.892;
  totals[6] = 0.2 + 78.084;
  Input in(500, true, false, false);
  in.in.totals = totals.data();
  Result r;
  ASSERT_EQ(quon_equilibrate(db.db, &in.in, nullptr, r.r), QUON_OK) << quon_result_message(r.r);
  std::vector<double> gas(18), solid(18);
  ASSERT_EQ(quon_result_components(r.r, 18, gas.data(), solid.data()), QUON_OK);
  // What the gas and the minerals hold of a component must add up to its total. The tolerance is
  // relative and takes the absolute value because this total is negative: 1e-8 * 39.042 is about
  // 4e-7 mol.
  EXPECT_NEAR(gas[0] + solid[0], totals[0], 1e-8 * std::fabs(totals[0]));
  const int o2 = quon_result_species_index(r.r, "O2");
  std::vector<double> logf(quon_result_species_count(r.r));
  quon_result_gas(r.r, static_cast<int>(logf.size()), nullptr, logf.data());
  EXPECT_GT(logf[o2], -3);  // free oxygen
}

// ---- warm starts ---------------------------------------------------------------

// The robust equilibrium of the cooling gas with the whole database, at a
// temperature, from a cold start and from the equilibria of its neighbours
// 25 C above and below it (the start given separately, and the result used
// in place as its own start): the same minerals, the same gas.
TEST(EquilibriumCallWarmStart, ReachesTheColdEquilibrium) {
  Database db;
  for (double t : {1050.0, 800.0, 650.0, 450.0, 200.0}) {
    SCOPED_TRACE(t);
    Result cold, warm;
    Input at(t, true, false, false);
    ASSERT_EQ(quon_equilibrate(db.db, &at.in, nullptr, cold.r), QUON_OK)
        << quon_result_message(cold.r);
    for (double dt : {25.0, -25.0}) {
      Result neighbour;
      Input there(t + dt, true, false, false);
      ASSERT_EQ(quon_equilibrate(db.db, &there.in, nullptr, neighbour.r), QUON_OK);
      ASSERT_EQ(quon_equilibrate(db.db, &at.in, neighbour.r, warm.r), QUON_OK)
          << quon_result_message(warm.r);
      // Must follow the call above, because it writes its result over the neighbour's equilibrium
      // while starting from it. After it, neighbour.r holds the equilibrium at t, and both warm
      // results can be checked in one loop.
      ASSERT_EQ(quon_equilibrate(db.db, &at.in, neighbour.r, neighbour.r), QUON_OK)
          << quon_result_message(neighbour.r);
      for (const quon_result* w : {warm.r, neighbour.r}) {
        // The loops below compare by index, which means something only when both results list the
        // same species in the same order.
        ASSERT_EQ(SpeciesNames(w), SpeciesNames(cold.r));
        const int ns = quon_result_species_count(w);
        std::vector<double> lw(ns), lc(ns);
        quon_result_gas(w, ns, nullptr, lw.data());
        quon_result_gas(cold.r, ns, nullptr, lc.data());
        for (int i = 0; i < ns; ++i) {
          // Leaves out species whose fugacity is vanishingly small, where an absolute difference
          // of 1e-7 in the logarithm is not asked for.
          if (lc[i] > -40) {
            EXPECT_NEAR(lw[i], lc[i], 1e-7) << quon_result_species_name(w, i);
          }
        }
        const int nm = quon_result_mineral_count(w);
        std::vector<double> mw(nm), mc(nm);
        quon_result_minerals(w, nm, mw.data(), nullptr, nullptr);
        quon_result_minerals(cold.r, nm, mc.data(), nullptr, nullptr);
        for (int j = 0; j < nm; ++j) {
          // First the same set of minerals, then the amounts to one part in ten million. The 1e-15
          // gives an absent mineral, whose relative tolerance would be 0, a small margin: 0.01 mol
          // may differ by about 1e-9.
          EXPECT_EQ(mw[j] != 0, mc[j] != 0) << quon_result_mineral_name(w, j);
          EXPECT_NEAR(mw[j], mc[j], 1e-7 * std::fabs(mc[j]) + 1e-15)
              << quon_result_mineral_name(w, j);
        }
      }
    }
  }
}

// The literal solve started from its neighbour's equilibrium: the same gas
// as from the run input's trial values.
TEST(EquilibriumCallWarmStart, LiteralFromANeighbour) {
  Database db;
  Result cold, neighbour, warm;
  Input at(900, false);
  Input there(925, false);
  ASSERT_EQ(quon_equilibrate(db.db, &at.in, nullptr, cold.r), QUON_OK);
  ASSERT_EQ(quon_equilibrate(db.db, &there.in, nullptr, neighbour.r), QUON_OK);
  // Has no trial values, so the neighbour's equilibrium is what the solve starts from. The
  // suppressed minerals stay on by default, as in the cold call; otherwise the two would not be
  // the same problem.
  Input from(900, false, false);
  ASSERT_EQ(quon_equilibrate(db.db, &from.in, neighbour.r, warm.r), QUON_OK);
  const int ns = quon_result_species_count(cold.r);
  std::vector<double> lw(ns), lc(ns);
  quon_result_gas(warm.r, ns, nullptr, lw.data());
  quon_result_gas(cold.r, ns, nullptr, lc.data());
  for (int i = 0; i < ns; ++i) EXPECT_NEAR(lw[i], lc[i], 1e-8) << i;
}

// ---- runs held in memory -------------------------------------------------------

struct MemoryCase {
  // The name is the gtest case name, so it must be unique and made of letters and digits. The
  // settings are passed to both runs, as --set options to the program and as strings to the call.
  const char* name;
  const char* example;
  std::vector<std::string> settings;
  bool robust;
};

class MemoryRun : public testing::TestWithParam<MemoryCase> {};

// The run of a run input held in memory gives the results table, the exit
// status and the last message of the same run in a folder, byte for byte.
TEST_P(MemoryRun, GivesTheTableOfTheRunInAFolder) {
  const MemoryCase& c = GetParam();
  RunFolder folder(c.example);
  const std::string input = ReadText(folder.path() / "quonrun.dat");
  std::string args = "--results results.csv";
  // The quotes keep a shell from reading the parentheses of a setting such as MTOT(CH4)=1.
  for (const std::string& s : c.settings) args += " --set '" + s + "'";
  if (c.robust) args += " --robust";
  // Kept and not required to be 0: some cases are meant to fail, and the call must then fail with
  // the same status.
  const int status = folder.RunWith(args);

  Database db;
  const std::string reactants = ReadText(kExamples / "quonox.dat");
  std::vector<const char*> settings;
  // Borrows the text of the case's own strings, which outlive the call. Strings made only for this
  // loop would leave dangling pointers.
  for (const std::string& s : c.settings) settings.push_back(s.c_str());
  quon_run_options options;
  quon_run_options_init(&options);
  options.robust = c.robust ? 1 : 0;
  options.n_settings = static_cast<int>(settings.size());
  options.settings = settings.data();
  quon_table* table = nullptr;
  EXPECT_EQ(quon_run_memory(db.db, input.data(), input.size(), reactants.data(), reactants.size(),
                            &options, &table),
            status);
  // A table is expected for a failed run too, since it carries the status and the message. The
  // checks after this line therefore hold for all cases.
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(quon_table_status(table), status);
  size_t length = 0;
  const char* text = quon_table_text(table, &length);
  const std::string expected =
      fs::exists(folder.path() / "results.csv") ? ReadText(folder.path() / "results.csv") : "";
  // Built from pointer and length, so the comparison covers exactly the bytes the table reports. A
  // run that ended without a results file must give an empty text.
  EXPECT_EQ(std::string(text, length), expected);
  // The message: the error line when the program wrote one for a failure
  // other than a computation's, else its last console line.
  auto last_line = [](const std::string& t) {
    // Trims blanks and line ends from the end first, so that trailing empty lines do not count as
    // the last line, then the indent from its start: "A\n  B \n" gives "B". A text of blanks only
    // gives an empty string.
    std::string s = t;
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
    const size_t nl = s.rfind('\n');
    s = nl == std::string::npos ? s : s.substr(nl + 1);
    const size_t first = s.find_first_not_of(' ');
    return first == std::string::npos ? std::string() : s.substr(first);
  };
  const std::string errors = last_line(ReadText(folder.path() / "stderr.txt"));
  const std::string message = status != 0 && status != 2 && !errors.empty()
                                  ? errors
                                  : last_line(ReadText(folder.path() / "console.txt"));
  EXPECT_EQ(quon_table_message(table), message);
  // The values are those of the text, field by field.
  const int rows = quon_table_rows(table), columns = quon_table_columns(table);
  // Row after row, so the value at (row, column) is at row * columns + column. Both factors are
  // widened before multiplying, so the product is not formed in int.
  std::vector<double> values(static_cast<size_t>(rows) * static_cast<size_t>(columns));
  ASSERT_EQ(quon_table_values(table, values.data(), values.size()), QUON_OK);
  std::istringstream lines(expected);
  std::string line;
  std::getline(lines, line);  // the header
  if (columns > 0) {
    EXPECT_STREQ(quon_table_column_name(table, 1), "temp_c");
  }
  // A certificate's names are text: NaN among the values, the field's text
  // by name.
  auto holds_names = [&](int column) {
    // True for a column like cert_outside_name, which holds text, and false for cert_outside,
    // which holds a number. Both the prefix and the ending are needed to tell them apart.
    const std::string name = quon_table_column_name(table, column);
    return name.rfind("cert_", 0) == 0 && name.size() > 5 &&
           name.compare(name.size() - 5, 5, "_name") == 0;
  };
  size_t k = 0;
  int row = 0;
  for (; std::getline(lines, line); ++row) {
    std::istringstream fields(line);
    std::string field;
    for (int column = 0; std::getline(fields, field, ','); ++column) {
      ASSERT_LT(k, values.size());
      if (holds_names(column)) {
        EXPECT_TRUE(std::isnan(values[k]));
        ASSERT_NE(quon_table_name(table, row, column), nullptr);
        EXPECT_EQ(quon_table_name(table, row, column), field) << row << " " << column;
      } else {
        EXPECT_EQ(quon_table_name(table, row, column), nullptr);
        // An empty field stands for a missing value, which the table gives as NaN. NaN is not
        // equal to itself, so that case needs the isnan test and cannot go through EXPECT_EQ.
        const double v = field.empty() ? std::nan("") : std::strtod(field.c_str(), nullptr);
        if (std::isnan(v)) {
          EXPECT_TRUE(std::isnan(values[k])) << row << " " << field;
        } else {
          EXPECT_EQ(values[k], v) << row << " " << field;
        }
      }
      ++k;
    }
  }
  EXPECT_EQ(row, rows);
  // With the row count above, shows that the text and the values have the same extent: k has moved
  // one step per field and must end exactly at rows * columns.
  EXPECT_EQ(k, values.size());
  quon_table_free(table);
}

// Besides runs that succeed, the list has one that does not converge and settings that are
// refused, so that statuses, messages and partial or absent tables are compared too.
INSTANTIATE_TEST_SUITE_P(
    Examples, MemoryRun,
    testing::Values(MemoryCase{"Cooling", "cooling", {}, false},
                    MemoryCase{"CoolingRobust", "cooling", {}, true},
                    MemoryCase{"CoolingWholeDatabase",
                               "cooling",
                               {"ALLOW=SPINEL,FORSTERI,MULLITE,CORUNDUM,ARCANITE,PERICLAS,QANDILIT",
                                "SLIM=100"},
                               true},
                    MemoryCase{"Mixing", "mixing", {}, false},
                    MemoryCase{"Titration", "titration", {}, false},
                    MemoryCase{"TitrationRobust", "titration", {}, true},
                    MemoryCase{"Single", "single", {}, false},
                    MemoryCase{"Buffered", "buffered", {}, false},
                    MemoryCase{"Echo", "echo", {}, false},
                    MemoryCase{"NoConvergence", "cooling", {"PFLUID=100"}, false},
                    MemoryCase{"BadSetting", "cooling", {"MTOT(CH4)=1"}, false},
                    MemoryCase{"BadValue", "cooling", {"TEMP=900.1234567"}, false},
                    MemoryCase{"Suppress", "cooling", {"SUPPRESS=QUARTZ", "TEMP=900"}, false}),
    [](const testing::TestParamInfo<MemoryCase>& p) { return std::string(p.param.name); });

TEST(MemoryRunErrors, RefusesARunInputForAnotherDatabase) {
  Database db;
  RunFolder folder("cooling");
  // bsto 17: the database would be read with 17 component records.
  const std::string input = test::SetField(ReadText(folder.path() / "quonrun.dat"), 11, 0, "   17");
  // Reading the count is a separate step that needs no database: 17 is a valid number in itself
  // and is returned. It is wrong only next to a database opened with 18 records, which is what the
  // run below refuses.
  int components = 0;
  char message[256];
  ASSERT_EQ(
      quon_run_input_components(input.data(), input.size(), &components, message, sizeof message),
      QUON_OK);
  EXPECT_EQ(components, 17);
  quon_run_options options;
  quon_run_options_init(&options);
  quon_table* table = nullptr;
  EXPECT_EQ(quon_run_memory(db.db, input.data(), input.size(), nullptr, 0, &options, &table),
            QUON_ERROR_INPUT);
  // The reason is read from the table, so it must exist even though the run never started.
  ASSERT_NE(table, nullptr);
  EXPECT_NE(std::string(quon_table_message(table)).find("17"), std::string::npos)
      << quon_table_message(table);
  quon_table_free(table);
  // A run input that does not read.
  const std::string broken = test::SetField(input, 11, 0, "   x7");
  EXPECT_EQ(
      quon_run_input_components(broken.data(), broken.size(), &components, message, sizeof message),
      QUON_ERROR_INPUT);
  EXPECT_NE(std::string(message).find("quonrun.dat"), std::string::npos) << message;
}

}  // namespace
}  // namespace quon

namespace quon {
namespace {

// A run in a folder without a console file still ends with its message,
// and a folder without the run's files is a bad input.
TEST(CApiRunFolder, MessagesWithoutAConsoleFile) {
  RunFolder folder("single");
  quon_run_options options;
  quon_run_options_init(&options);
  char message[256];
  EXPECT_EQ(quon_run_folder(folder.path().c_str(), &options, message, sizeof message), QUON_OK);
  EXPECT_NE(std::string(message).find("LOOP NO."), std::string::npos) << message;
  EXPECT_TRUE(fs::exists(folder.path() / "quonout.dat"));
  EXPECT_FALSE(fs::exists(folder.path() / "console.txt"));

  RunFolder empty;
  // Takes the database away so that the run has a missing file to name in its message.
  fs::remove(empty.path() / "morvaxin.dat");
  EXPECT_EQ(quon_run_folder(empty.path().c_str(), &options, message, sizeof message),
            QUON_ERROR_INPUT);
  EXPECT_NE(std::string(message).find("morvaxin.dat"), std::string::npos) << message;

  // The options are kept from call to call, so from here on they carry this unknown setting. The
  // folder is the one that ran without error above, which leaves the setting as the only cause.
  const char* bad[] = {"NOSUCH=1"};
  options.n_settings = 1;
  options.settings = bad;
  EXPECT_EQ(quon_run_folder(folder.path().c_str(), &options, message, sizeof message),
            QUON_ERROR_INPUT);
  EXPECT_NE(std::string(message).find("NOSUCH"), std::string::npos) << message;
  // The unknown setting is still in place, and yet the argument status is expected: the
  // structure's size has to be judged before its contents.
  options.size = 0;
  EXPECT_EQ(quon_run_folder(folder.path().c_str(), &options, message, sizeof message),
            QUON_ERROR_ARGUMENT);
}

// The header of a table held in memory, alone, and its text.
TEST(CApiRunMemory, HeaderAndText) {
  Database db;
  const std::string input = ReadText(kExamples / "single" / "quonrun.dat");
  quon_table* table = nullptr;
  // Null options mean the defaults, and this run input needs no reactants, hence the null text of
  // length 0.
  ASSERT_EQ(quon_run_memory(db.db, input.data(), input.size(), nullptr, 0, nullptr, &table),
            QUON_OK);
  size_t length = 0;
  const std::string header = quon_table_header(table, &length);
  EXPECT_EQ(header.size(), length);
  EXPECT_EQ(header.rfind("point,temp_c,pfluid_atm,log_fo2,gastot_mol,totmix,mol:H2,", 0), 0u);
  EXPECT_EQ(header.back(), '\n');
  const std::string text = quon_table_text(table, &length);
  // The full text begins with the very header that is also given alone, so a caller who joins
  // several tables can cut header.size() bytes from each later one.
  EXPECT_EQ(text.substr(0, header.size()), header);
  EXPECT_EQ(quon_table_rows(table), 1);
  quon_table_free(table);
}

}  // namespace
}  // namespace quon
