// quon new: a run input from a gas analysis. The analysis is given in moles
// (or mol%) of any gas species of the database; the component totals are
// formed through the database's own formulas, the trial moles are the
// equilibrium of the gas alone at the starting temperature, and everything
// else takes the run input's defaults.
#pragma once

#include <cstdio>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace quon {

// What `quon new` is asked to make a run input of.
struct GasAnalysis {
  std::vector<std::pair<std::string, double>> gas;  // species and moles, in the order given
  double temp = 0;                                  // starting temperature, deg C
  std::optional<double> to;    // end of a temperature path, deg C; none: one equilibrium
  std::optional<double> step;  // step of the path, deg C; none: 5 towards `to`
  double pressure = 1;         // atm
  std::string title;           // first title line; empty: one that names the conditions
};

// A run input formed from an analysis.
struct NewRunInput {
  std::string text;                     // the file, record for record
  std::vector<std::string> components;  // the run's components in their order
  double gastot = 0;                    // moles of the gas alone at the starting temperature
};

// Anything that keeps `quon new` from writing its file: `what()` is the one
// line the user sees (after "quon: "), `status` the exit status.
class NewRunError : public std::runtime_error {
 public:
  NewRunError(const std::string& what, int exit_status)
      : std::runtime_error(what), status(exit_status) {}
  int status;
};

// Forms the run input of `analysis` on the database file `database` and
// checks that it reads back as a run input with the values asked for.
// Throws NewRunError: status 1 for an analysis or a database that cannot be
// used (an unknown species, with the close names the database has; a
// species the database's components cannot form; a negative amount; no H2
// or H2O component), status 2 when the gas alone has no equilibrium.
NewRunInput FormatNewRun(const GasAnalysis& analysis, const std::string& database);

// `quon new` on the words after "new" (argv[0] is "new"). Writes the run
// input whole or not at all and says on `out` what it wrote; an error is
// one line on `err`, and nothing is written. Returns the exit status.
int NewRunMain(int argc, const char* const* argv, FILE* out = stdout, FILE* err = stderr);

}  // namespace quon
