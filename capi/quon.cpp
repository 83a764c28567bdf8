// The C interface of quon.h over the library's own C++ types: every
// function checks its pointers and sizes, translates C arrays and strings
// into the C++ inputs and back, and turns every failure into a status code
// with its message. No exception crosses the interface.
#include "capi/quon.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <functional>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "driver/Equilibrate.h"
#include "driver/Run.h"
#include "io/Results.h"
#include "io/RunInput.h"
#include "io/Settings.h"
#include "io/Units.h"
#include "thermo/Database.h"

// Puts plain C functions over C++ objects held in opaque handles. A database handle, opened from a
// file or from text, is lent as const to equilibria and in-memory runs; a result or table handle
// receives the outcome, and small accessors read it. A folder run needs no handle and answers with
// a status and a message. Strings returned by the accessors point into their handle, so they end
// with it, and those of a result also change when it is solved into again. Callers free what the
// create, open and memory-run functions hand out.
struct quon_database {
  quon::DatabaseRecords tables;
  // In the order of tables.components and filled once by Open, so an index means the same
  // component in both and the pointers handed out hold until the database is closed.
  std::vector<std::string> names;  // the component names, without trailing blanks
};

// Reusable: each quon_equilibrate into it replaces the whole of eq, so names and messages read
// from it earlier must not be kept across a new solve.
struct quon_result {
  quon::Equilibrium eq;
};

// Filled once by TableOf and only read afterwards, except for the text formed on demand. The
// once_flag makes the structure impossible to copy or move, so it is handled by pointer alone.
struct quon_table {
  int status = 0;
  std::string message;
  quon::io::ResultsData data;        // the results table
  std::vector<std::string> columns;  // from its header
  // All of the columns in a literal table; in a robust one, the columns less kCertificateNames.
  size_t numbers = 0;                // its columns of numbers, before those of names
  // Name k of row r lies at r times the number of name columns, plus k; TableOf stores an entry
  // even for a row without names, to keep this indexing true.
  std::vector<std::string> names;    // the fields of the columns of names, row by row
  // The table as its file holds it, formed when it is first asked for.
  mutable std::once_flag text_once;
  // Mutable because quon_table_text forms it through a pointer to a const table.
  mutable std::string text;
};

namespace {

using quon::Equilibrium;

#ifndef QUON_VERSION
// Used when the build does not define the macro, so that quon_version still has a string to
// return.
#define QUON_VERSION "unknown"
#endif

// Copies `text` into the caller's buffer: at most size - 1 characters and
// a NUL.
void Tell(char* message, size_t size, const std::string& text) {
  // With size 0 there is no room even for the NUL, and size - 1 below would wrap to a huge count.
  if (message == nullptr || size == 0) return;
  // A longer text is cut, not refused: with size 8, "no memory" arrives as "no memo" and its NUL.
  const size_t n = std::min(text.size(), size - 1);
  std::memcpy(message, text.data(), n);
  message[n] = '\0';
}

// Only trailing blanks go: "H2O     " becomes "H2O", and a name of blanks alone becomes empty. The
// result is a copy, independent of the Name.
std::string Trimmed(const quon::Name& n) {
  std::string_view v = n.view();
  while (!v.empty() && v.back() == ' ') v.remove_suffix(1);
  return std::string(v);
}

// The last non-blank line of a text, without its surrounding blanks.
std::string LastLine(const std::string& text) {
  // Finds the end first and then looks back for the line's start: in "start\n  done \r\n\n" the
  // end is the e of "done", the newline before it gives the start, and the two leading blanks are
  // then skipped.
  size_t end = text.find_last_not_of(" \t\r\n");
  if (end == std::string::npos) return "";
  size_t begin = text.rfind('\n', end);
  begin = begin == std::string::npos ? 0 : begin + 1;
  // Cannot fail: the character at end is itself non-blank and lies at or after begin.
  begin = text.find_first_not_of(" \t\r", begin);
  return text.substr(begin, end - begin + 1);
}

// The message a run ends with: its error line when it has one and failed,
// else its last console line. A computation that could not go on (status 2)
// ends with its own message on the console; its error line, which names the
// point and the mode that solves it, is the program's advice to its user.
std::string RunMessage(int status, const std::string& error, const std::string& console) {
  // An error line left by a run that ended well, or with the computation status, is passed over
  // here.
  if (status != quon::io::kExitOk && status != quon::io::kExitComputation && !error.empty()) {
    return error;
  }
  const std::string last = LastLine(console);
  // With nothing on the console the error line serves after all, whatever the status.
  return last.empty() ? error : last;
}

// Reads the database from `unit`; `again` opens a second unit on the same
// file or text, to count its component records first when `components` is
// 0.
int Open(quon::io::InUnit& unit, const std::function<void(quon::io::InUnit&)>& again,
         int components, quon_database** db, char* message, size_t size) {
  // The unique_ptr owns the database until the last step, so each early return frees it and leaves
  // the caller's *db as it was, NULL from both callers. The nothrow form is needed because this
  // line stands outside the try.
  auto made = std::unique_ptr<quon_database>(new (std::nothrow) quon_database);
  if (!made) {
    Tell(message, size, "no memory for the database");
    return QUON_ERROR_MEMORY;
  }
  try {
    // Counting reads the unit forward, so it is done on a second one and `unit` still stands at
    // its start for the real read. A count given by the caller skips this step.
    if (components == 0) {
      quon::io::InUnit count;
      again(count);
      components = quon::CountComponentRecords(count);
      if (components == 0) {
        // Caught just below, so a database without component records reports as an input error
        // like any other unreadable one.
        throw quon::io::ReadError(unit.name() +
                                  ": no component records after the header (a name and a "
                                  "molecular weight each); give their number");
      }
    }
    made->tables = quon::ReadDatabaseRecords(unit, components);
  } catch (const quon::io::ReadError& e) {
    Tell(message, size, e.what());
    return QUON_ERROR_INPUT;
  } catch (const std::bad_alloc&) {
    Tell(message, size, "no memory for the database");
    return QUON_ERROR_MEMORY;
  } catch (const std::exception& e) {
    // This handler has to stay last: bad_alloc is also a std::exception and would otherwise lose
    // its own status.
    Tell(message, size, std::string("internal error: ") + e.what());
    return QUON_ERROR_INTERNAL;
  }
  for (const auto& c : made->tables.components) made->names.push_back(Trimmed(c.name));
  *db = made.release();
  // Clears whatever an earlier call left in the caller's buffer.
  Tell(message, size, "");
  return QUON_OK;
}

// The options of a run from their C structure; false when it is misused.
bool RunOptionsOf(const quon_run_options* options, quon::RunOptions& out, std::string& error,
                  int& status) {
  // Fills only robust and settings; the results and console names are left to quon_run_folder,
  // which alone uses them. After a refusal `out` may hold the settings parsed so far, and the
  // callers drop it.
  status = QUON_OK;
  // No structure means the defaults that `out` already holds.
  if (options == nullptr) return true;
  // Catches a structure that was zeroed or never initialised. A larger size is accepted.
  if (options->size < sizeof(quon_run_options)) {
    error = "quon_run_options: size " + std::to_string(options->size) +
            " (fill it with quon_run_options_init)";
    status = QUON_ERROR_ARGUMENT;
    return false;
  }
  // A NULL array is fine as long as the count is 0.
  if (options->n_settings < 0 || (options->n_settings > 0 && options->settings == nullptr)) {
    error =
        "quon_run_options: settings missing for n_settings " + std::to_string(options->n_settings);
    status = QUON_ERROR_ARGUMENT;
    return false;
  }
  out.robust = options->robust != 0;
  for (int k = 0; k < options->n_settings; ++k) {
    if (options->settings[k] == nullptr) {
      error = "quon_run_options: setting " + std::to_string(k) + " is NULL";
      status = QUON_ERROR_ARGUMENT;
      return false;
    }
    try {
      // A text that does not parse counts as bad input, while a NULL entry counts as misuse of the
      // interface; the two give different status codes.
      out.settings.push_back(quon::ParseSetting(options->settings[k]));
    } catch (const quon::SettingError& e) {
      // As the program's command line refuses it.
      error = std::string("quon: ") + e.what();
      status = QUON_ERROR_INPUT;
      return false;
    }
  }
  return true;
}

// NULL for an index below 0 or at the count and beyond, so a caller may walk the names until NULL.
// The pointer is into the vector's own string.
const char* NameAt(const std::vector<std::string>& names, int index) {
  if (index < 0 || static_cast<size_t>(index) >= names.size()) return nullptr;
  return names[static_cast<size_t>(index)].c_str();
}

// Compares exactly, case and blanks included, and returns the first match, or -1 for an unknown or
// NULL name. The search is linear, so a caller with many lookups does better to keep the index.
int IndexOf(const std::vector<std::string>& names, const char* name) {
  if (name == nullptr) return -1;
  for (size_t k = 0; k < names.size(); ++k)
    if (names[k] == name) return static_cast<int>(k);
  return -1;
}

// The fields of a CSV line (RFC 4180 quoting).
std::vector<std::string> CsvFields(std::string_view line) {
  // Starts with one empty field, so that an empty line gives one field and a comma at the end
  // opens an empty last one. Example: a,"b,""c""" gives the two fields a and b,"c".
  std::vector<std::string> fields(1);
  bool quoted = false;
  for (size_t k = 0; k < line.size(); ++k) {
    const char ch = line[k];
    if (quoted) {
      // The doubled quote must be tested before the single one, which would otherwise close the
      // field at its first half.
      if (ch == '"' && k + 1 < line.size() && line[k + 1] == '"') {
        fields.back() += '"';
        // Steps over the second quote of the pair.
        ++k;
      } else if (ch == '"') {
        quoted = false;
      } else {
        fields.back() += ch;
      }
    } else if (ch == '"') {
      quoted = true;
    } else if (ch == ',') {
      fields.emplace_back();
    } else {
      fields.back() += ch;
    }
  }
  return fields;
}

// Takes the message and the data over by move and returns NULL when memory runs out, which the
// callers turn into QUON_ERROR_MEMORY. It also makes the tables of failed calls, from empty data,
// so that their message has somewhere to live.
quon_table* TableOf(int status, std::string message, quon::io::ResultsData data) {
  auto* t = new (std::nothrow) quon_table;
  if (t == nullptr) return nullptr;
  try {
    t->status = status;
    t->message = std::move(message);
    t->data = std::move(data);
    // The columns come from the first line of the header alone; without a newline there are none.
    const size_t nl = t->data.header.find('\n');
    if (nl != std::string::npos) {
      t->columns = CsvFields(std::string_view(t->data.header).substr(0, nl));
    }
    const size_t per_row = t->data.robust ? quon::io::kCertificateNames : 0;
    // The name columns are the last ones: of 12 columns with 4 of names, 8 are numbers. The test
    // keeps the unsigned difference from wrapping when the header has fewer columns than that.
    t->numbers = t->columns.size() >= per_row ? t->columns.size() - per_row : 0;
    for (size_t r = 0; r < t->data.Rows(); ++r) {
      for (size_t k = 0; k < per_row; ++k) {
        // A row without its certificate has its fields empty.
        t->names.push_back(t->data.certified[r] != 0 ? Trimmed(t->data.names[r * per_row + k])
                                                     : std::string());
      }
    }
  } catch (const std::bad_alloc&) {
    delete t;
    return nullptr;
  }
  return t;
}

// Copies the first n values of each vector into the arrays that are not
// NULL; n must lie within the count.
template <typename T>
int CopyOut(size_t count, int n, std::initializer_list<std::pair<const std::vector<T>*, T*>> out) {
  // Refuses before anything is written. An n below the count is allowed and copies the leading
  // values only. Each vector must hold at least `count` values, since only the count is checked
  // here.
  if (n < 0 || static_cast<size_t>(n) > count) return QUON_ERROR_ARGUMENT;
  for (const auto& [from, to] : out)
    if (to != nullptr) std::copy_n(from->begin(), n, to);
  return QUON_OK;
}

}  // namespace

extern "C" {

const char* quon_version(void) {
  return QUON_VERSION;
}

int quon_database_open(const char* path, int components, quon_database** db, char* message,
                       size_t size) {
  // Checked before *db is touched. Past this point *db is NULL until Open succeeds, so a failed
  // open leaves nothing to close.
  if (db == nullptr || path == nullptr) {
    Tell(message, size,
         path == nullptr ? "quon_database_open: path is NULL" : "quon_database_open: db is NULL");
    return QUON_ERROR_ARGUMENT;
  }
  *db = nullptr;
  quon::io::InUnit unit;
  try {
    unit.Open(path, 1);
  } catch (const quon::io::ReadError& e) {
    Tell(message, size, std::string("cannot open the database ") + path + ": " + e.what());
    return QUON_ERROR_INPUT;
  }
  const std::string file = path;
  // The lambda opens the same file anew, and is called only when components is 0.
  return Open(
      unit, [&file](quon::io::InUnit& u) { u.Open(file, 1); }, components, db, message, size);
}

int quon_database_open_memory(const char* text, size_t length, const char* name, int components,
                              quon_database** db, char* message, size_t size) {
  // The text is taken by its length and needs no NUL at its end; NULL is accepted only as an empty
  // text.
  if (db == nullptr || (text == nullptr && length > 0)) {
    Tell(message, size,
         db == nullptr ? "quon_database_open_memory: db is NULL"
                       : "quon_database_open_memory: text is NULL");
    return QUON_ERROR_ARGUMENT;
  }
  *db = nullptr;
  quon::io::InUnit unit;
  // Stands for the file name in messages about the text.
  const std::string unit_name = name != nullptr ? name : "morvaxin.dat";
  try {
    // Hands the reader its own copy, so the caller may release the text once the call returns.
    unit.OpenText(std::string(text == nullptr ? "" : text, length), unit_name, 1);
  } catch (const std::bad_alloc&) {
    Tell(message, size, "no memory for the database's text");
    return QUON_ERROR_MEMORY;
  }
  return Open(
      unit,
      [&](quon::io::InUnit& u) {
        u.OpenText(std::string(text == nullptr ? "" : text, length), unit_name, 1);
      },
      components, db, message, size);
}

// Accepts NULL. Component names obtained from the database are gone after this.
void quon_database_close(quon_database* db) {
  delete db;
}

int quon_database_component_count(const quon_database* db) {
  return db == nullptr ? 0 : static_cast<int>(db->names.size());
}

const char* quon_database_component_name(const quon_database* db, int index) {
  return db == nullptr ? nullptr : NameAt(db->names, index);
}

void quon_equilibrium_input_init(quon_equilibrium_input* input) {
  if (input == nullptr) return;
  *input = quon_equilibrium_input{};
  // Marks the structure as filled in, which quon_equilibrate checks before it reads any other
  // field. The rest starts at zero, so there are no components, trial values or suppressed
  // minerals until the caller sets them.
  input->size = sizeof(quon_equilibrium_input);
  input->temp_c = 25;
  input->p_atm = 1;
  input->solid_solutions = 1;
}

int quon_result_create(quon_result** result) {
  // On failure *result is NULL, which quon_result_free accepts.
  if (result == nullptr) return QUON_ERROR_ARGUMENT;
  *result = new (std::nothrow) quon_result;
  return *result == nullptr ? QUON_ERROR_MEMORY : QUON_OK;
}

void quon_result_free(quon_result* result) {
  delete result;
}

int quon_equilibrate(const quon_database* db, const quon_equilibrium_input* input,
                     const quon_result* start, quon_result* result) {
  // Without a result there is no place for a message, so only the status tells of this error;
  // later failures leave their text in the result.
  if (result == nullptr) return QUON_ERROR_ARGUMENT;
  // Clears the result first, so that the figures of an earlier solve cannot be taken for those of
  // the refused call. The status stored is the C++ one, which quon_result_status translates.
  auto misuse = [&](const std::string& why) {
    result->eq.Clear();
    result->eq.status = quon::kBadStart;
    result->eq.message = "quon_equilibrate: " + why;
    return QUON_ERROR_ARGUMENT;
  };
  if (db == nullptr) return misuse("db is NULL");
  if (input == nullptr) return misuse("input is NULL");
  if (input->size < sizeof(quon_equilibrium_input)) {
    return misuse("input size " + std::to_string(input->size) +
                  " (fill it with quon_equilibrium_input_init)");
  }
  // Gives the complaint about one array and its count, or an empty string when they agree. A count
  // of 0 passes with a NULL array.
  auto array = [&](int n, const void* p, const char* count, const char* what) -> std::string {
    if (n < 0) return std::string(count) + " " + std::to_string(n) + " is below 0";
    if (n > 0 && p == nullptr)
      return std::string(what) + " is NULL for " + count + " " + std::to_string(n);
    return "";
  };
  // The arrays of a pair are each tested against the same count, and the first complaint in this
  // order is the one reported.
  for (const std::string& why :
       {array(input->n_components, input->component_names, "n_components", "component_names"),
        array(input->n_components, input->totals, "n_components", "totals"),
        array(input->n_trials, input->trial_names, "n_trials", "trial_names"),
        array(input->n_trials, input->trial_values, "n_trials", "trial_values"),
        array(input->n_suppressed, input->suppressed_names, "n_suppressed", "suppressed_names")}) {
    if (!why.empty()) return misuse(why);
  }
  // The copies into `in` allocate, so they belong inside the try together with the solve.
  try {
    quon::EquilibriumInput in;
    in.temp_c = input->temp_c;
    in.p_atm = input->p_atm;
    for (int k = 0; k < input->n_components; ++k) {
      // The tests above cover the arrays but not their entries, and a std::string cannot be made
      // from NULL.
      if (input->component_names[k] == nullptr) {
        return misuse("component name " + std::to_string(k) + " is NULL");
      }
      in.totals.emplace_back(input->component_names[k], input->totals[k]);
    }
    for (int k = 0; k < input->n_trials; ++k) {
      if (input->trial_names[k] == nullptr) {
        return misuse("trial name " + std::to_string(k) + " is NULL");
      }
      in.trials.emplace_back(input->trial_names[k], input->trial_values[k]);
    }
    for (int k = 0; k < input->n_suppressed; ++k) {
      if (input->suppressed_names[k] == nullptr) {
        return misuse("suppressed name " + std::to_string(k) + " is NULL");
      }
      in.suppressed.emplace_back(input->suppressed_names[k]);
    }
    in.robust = input->robust != 0;
    in.tolerance = input->tolerance;
    in.max_iterations = input->max_iterations;
    in.solid_solutions = input->solid_solutions;
    // A NULL start asks for a cold start. A warm one lends the equilibrium of another result, as
    // when a cell starts from its neighbour's.
    const int status =
        quon::Equilibrate(db->tables, in, start != nullptr ? &start->eq : nullptr, result->eq);
    // kBadStart belongs to the C++ side and is translated; the other values are already those of
    // the C interface.
    return status == quon::kBadStart ? QUON_ERROR_ARGUMENT : status;
  } catch (const std::bad_alloc&) {
    // The exception may have left the equilibrium half filled, so it is emptied before the status
    // and message go in.
    result->eq.Clear();
    result->eq.status = QUON_ERROR_MEMORY;
    result->eq.message = "no memory for the equilibrium";
    return QUON_ERROR_MEMORY;
  } catch (const std::exception& e) {
    result->eq.Clear();
    result->eq.status = QUON_ERROR_INTERNAL;
    result->eq.message = std::string("internal error: ") + e.what();
    return QUON_ERROR_INTERNAL;
  }
}

const char* quon_result_message(const quon_result* result) {
  return result == nullptr ? "" : result->eq.message.c_str();
}

int quon_result_status(const quon_result* result) {
  // A status below 0 is no outcome of a solve and reads like a NULL handle.
  if (result == nullptr || result->eq.status < 0) return QUON_ERROR_ARGUMENT;
  return result->eq.status == quon::kBadStart ? QUON_ERROR_ARGUMENT : result->eq.status;
}

// NULL reads as 0 here and in the accessors of single figures and counts below, so a 0 alone does
// not prove a solved state; the status does.
double quon_result_temp_c(const quon_result* result) {
  return result == nullptr ? 0 : result->eq.temp_c;
}

double quon_result_p_atm(const quon_result* result) {
  return result == nullptr ? 0 : result->eq.p_atm;
}

double quon_result_gas_moles(const quon_result* result) {
  return result == nullptr ? 0 : result->eq.gastot;
}

int quon_result_iterations(const quon_result* result) {
  return result == nullptr ? 0 : result->eq.passes;
}

int quon_result_species_count(const quon_result* result) {
  return result == nullptr ? 0 : static_cast<int>(result->eq.species.size());
}

const char* quon_result_species_name(const quon_result* result, int index) {
  return result == nullptr ? nullptr : NameAt(result->eq.species, index);
}

int quon_result_species_index(const quon_result* result, const char* name) {
  return result == nullptr ? -1 : IndexOf(result->eq.species, name);
}

int quon_result_gas(const quon_result* result, int n, double* moles, double* log_f) {
  if (result == nullptr) return QUON_ERROR_ARGUMENT;
  const Equilibrium& e = result->eq;
  // Moles and log_f follow the order of the species names. Either array may be NULL when it is not
  // wanted.
  return CopyOut<double>(e.species.size(), n, {{&e.moles, moles}, {&e.logf, log_f}});
}

int quon_result_component_count(const quon_result* result) {
  return result == nullptr ? 0 : static_cast<int>(result->eq.components.size());
}

const char* quon_result_component_name(const quon_result* result, int index) {
  return result == nullptr ? nullptr : NameAt(result->eq.components, index);
}

int quon_result_components(const quon_result* result, int n, double* gas, double* solid) {
  if (result == nullptr) return QUON_ERROR_ARGUMENT;
  const Equilibrium& e = result->eq;
  return CopyOut<double>(e.components.size(), n, {{&e.gas, gas}, {&e.solid, solid}});
}

int quon_result_mineral_count(const quon_result* result) {
  return result == nullptr ? 0 : static_cast<int>(result->eq.minerals.size());
}

const char* quon_result_mineral_name(const quon_result* result, int index) {
  return result == nullptr ? nullptr : NameAt(result->eq.minerals, index);
}

int quon_result_mineral_index(const quon_result* result, const char* name) {
  return result == nullptr ? -1 : IndexOf(result->eq.minerals, name);
}

int quon_result_minerals(const quon_result* result, int n, double* moles, double* fraction,
                         int* solution) {
  if (result == nullptr) return QUON_ERROR_ARGUMENT;
  const Equilibrium& e = result->eq;
  // Two calls because CopyOut handles one element type at a time. Both test the same n against the
  // same count, so once the doubles are copied the integers cannot be refused.
  const int status =
      CopyOut<double>(e.minerals.size(), n, {{&e.mineral_moles, moles}, {&e.fractions, fraction}});
  if (status != QUON_OK) return status;
  return CopyOut<int>(e.minerals.size(), n, {{&e.solutions, solution}});
}

int quon_result_certificate(const quon_result* result, double figures[4], int* passed) {
  // The figures are given only for a robust equilibrium that was solved; otherwise neither output
  // is written.
  if (result == nullptr || !result->eq.ok() || !result->eq.robust) return QUON_ERROR_ARGUMENT;
  const quon::Certificate& c = result->eq.certificate;
  if (figures != nullptr) {
    // The caller reads the figures by position, so this order is part of the interface.
    figures[0] = c.mass_balance;
    figures[1] = c.mass_action;
    figures[2] = c.outside;
    figures[3] = c.inside;
  }
  // QUON_OK says only that there is a certificate; whether it holds is told here.
  if (passed != nullptr) *passed = c.passed ? 1 : 0;
  return QUON_OK;
}

const char* quon_result_certificate_name(const quon_result* result, int figure) {
  if (result == nullptr || !result->eq.ok() || !result->eq.robust) return nullptr;
  return NameAt(result->eq.certificate_names, figure);
}

void quon_run_options_init(quon_run_options* options) {
  if (options == nullptr) return;
  *options = quon_run_options{};
  // Checked by RunOptionsOf. The zeros around it mean literal mode, no settings and no file names.
  options->size = sizeof(quon_run_options);
}

int quon_run_folder(const char* folder, const quon_run_options* options, char* message,
                    size_t size) {
  std::string error;
  quon::RunOptions opts;
  int status = QUON_OK;
  // Bad options are refused before any file is created or read.
  if (!RunOptionsOf(options, opts, error, status)) {
    Tell(message, size, error);
    return status;
  }
  try {
    // A NULL folder is the same as an empty one: names then stay relative to the current
    // directory.
    const std::string dir = folder == nullptr ? "" : folder;
    // Adds a slash only where one is missing: "runs/a" and "runs/a/" both give "runs/a/".
    const std::string base = dir.empty() || dir.back() == '/' ? dir : dir + "/";
    // With the folder "runs/a", "log.txt" becomes "runs/a/log.txt", while "/tmp/log.txt" stays as
    // it is.
    auto in_folder = [&](const char* name) {
      return name[0] == '/' ? std::string(name) : base + name;
    };
    if (options != nullptr && options->results != nullptr) {
      if (options->results[0] == '\0') {
        Tell(message, size, "quon: --results: empty file name");
        return QUON_ERROR_INPUT;
      }
      // Passed on as given, without the folder put before it here.
      opts.results = options->results;
    }
    std::string console_path;
    FILE* console = nullptr;
    if (options != nullptr && options->console != nullptr) {
      console_path = in_folder(options->console);
      // Opened before the run starts, so that a console file that cannot be made costs no
      // computation. An existing file is emptied.
      console = std::fopen(console_path.c_str(), "wb");
      if (console == nullptr) {
        Tell(message, size,
             "quon: cannot create the console file " + console_path + ": " + std::strerror(errno));
        return QUON_ERROR_WRITE;
      }
    }
    quon::Run run;
    // The Run is made here and not inside the call, because its console text is still needed for
    // the message.
    status = quon::RunProgram(run, dir, console, opts, error);
    std::string text = run.files.CONSOLE.text();
    if (console != nullptr) {
      // The console went to its file: its last line is read back from there.
      text.clear();
      // If the file cannot be reopened the text stays empty, and RunMessage falls back on the
      // error line.
      if (FILE* f = std::fopen(console_path.c_str(), "rb")) {
        std::fseek(f, 0, SEEK_END);
        const long end = std::ftell(f);
        // Only the last line is wanted, so at most the final 8192 bytes are read: a file of 10000
        // bytes is read from 1808, one of 500 from its start.
        const long from = end > 8192 ? end - 8192 : 0;
        std::fseek(f, from, SEEK_SET);
        text.resize(static_cast<size_t>(end - from));
        // Sized first to make room and then cut to the bytes actually read.
        text.resize(std::fread(text.data(), 1, text.size(), f));
        std::fclose(f);
      }
    }
    Tell(message, size, RunMessage(status, error, text));
    return status;
  } catch (const std::bad_alloc&) {
    Tell(message, size, "quon: no memory for the run");
    return QUON_ERROR_MEMORY;
  } catch (const std::exception& e) {
    Tell(message, size, std::string("quon: internal error: ") + e.what());
    return QUON_ERROR_INTERNAL;
  }
}

int quon_run_input_components(const char* run_input, size_t length, int* components, char* message,
                              size_t size) {
  // As in the other functions that take a text, NULL is accepted only with length 0.
  if (components == nullptr || (run_input == nullptr && length > 0)) {
    Tell(message, size, "quon_run_input_components: a NULL pointer");
    return QUON_ERROR_ARGUMENT;
  }
  try {
    quon::io::InUnit in;
    in.OpenText(std::string(run_input == nullptr ? "" : run_input, length), "quonrun.dat", 4);
    quon::RunRecords r;
    // Reads no further than the header, so faults later in the run input do not show here.
    // *components is written only after this has succeeded.
    quon::ReadRunHeader(in, r);
    *components = r.bsto;
    Tell(message, size, "");
    return QUON_OK;
  } catch (const quon::io::ReadError& e) {
    Tell(message, size, e.what());
    return QUON_ERROR_INPUT;
  } catch (const std::bad_alloc&) {
    Tell(message, size, "no memory for the run input");
    return QUON_ERROR_MEMORY;
  } catch (const std::exception& e) {
    Tell(message, size, std::string("internal error: ") + e.what());
    return QUON_ERROR_INTERNAL;
  }
}

int quon_run_memory(const quon_database* db, const char* run_input, size_t length,
                    const char* reactants, size_t reactants_length, const quon_run_options* options,
                    quon_table** table) {
  // From here on a failure also yields a table that carries its message, if memory allows, so the
  // caller frees *table whatever the status.
  if (table == nullptr) return QUON_ERROR_ARGUMENT;
  *table = nullptr;
  std::string error;
  quon::RunOptions opts;
  int status = QUON_OK;
  if (db == nullptr || (run_input == nullptr && length > 0) ||
      (reactants == nullptr && reactants_length > 0)) {
    *table = TableOf(QUON_ERROR_ARGUMENT, "quon_run_memory: a NULL pointer", {});
    // When not even the table can be made, the lack of memory replaces the first error, here and
    // in the returns below.
    return *table == nullptr ? QUON_ERROR_MEMORY : QUON_ERROR_ARGUMENT;
  }
  if (!RunOptionsOf(options, opts, error, status)) {
    *table = TableOf(status, error, {});
    return *table == nullptr ? QUON_ERROR_MEMORY : status;
  }
  try {
    // Each call has its own Run and reads the database through a const pointer. The results are
    // moved out into the table, which therefore outlives the run.
    quon::Run run;
    status = quon::RunInMemory(
        run, db->tables, std::string(run_input == nullptr ? "" : run_input, length),
        std::string(reactants == nullptr ? "" : reactants, reactants_length), opts, error);
    *table = TableOf(status, RunMessage(status, error, run.files.CONSOLE.text()),
                     std::move(run.results.data()));
    return *table == nullptr ? QUON_ERROR_MEMORY : status;
  } catch (const std::bad_alloc&) {
    *table = TableOf(QUON_ERROR_MEMORY, "quon: no memory for the run", {});
    // The status is the same whether or not the small table for the message could be made.
    return QUON_ERROR_MEMORY;
  } catch (const std::exception& e) {
    *table = TableOf(QUON_ERROR_INTERNAL, std::string("quon: internal error: ") + e.what(), {});
    return *table == nullptr ? QUON_ERROR_MEMORY : QUON_ERROR_INTERNAL;
  }
}

void quon_table_free(quon_table* table) {
  delete table;
}

int quon_table_status(const quon_table* table) {
  return table == nullptr ? QUON_ERROR_ARGUMENT : table->status;
}

const char* quon_table_message(const quon_table* table) {
  return table == nullptr ? "" : table->message.c_str();
}

const char* quon_table_text(const quon_table* table, size_t* length) {
  if (table == nullptr) {
    if (length != nullptr) *length = 0;
    return "";
  }
  try {
    // Threads that ask at the same time wait for one of them to form the text. If that throws, the
    // flag stays unset and the next call tries again.
    std::call_once(table->text_once, [table] { table->text = table->data.Text(); });
  } catch (const std::exception&) {
    // No memory for the text: the table reads as empty.
  }
  // The length leaves out the closing NUL.
  if (length != nullptr) *length = table->text.size();
  return table->text.c_str();
}

const char* quon_table_header(const quon_table* table, size_t* length) {
  if (table == nullptr) {
    if (length != nullptr) *length = 0;
    return "";
  }
  // The whole header as held, while the column names come from its first line only.
  if (length != nullptr) *length = table->data.header.size();
  return table->data.header.c_str();
}

int quon_table_columns(const quon_table* table) {
  return table == nullptr ? 0 : static_cast<int>(table->columns.size());
}

const char* quon_table_column_name(const quon_table* table, int index) {
  return table == nullptr ? nullptr : NameAt(table->columns, index);
}

int quon_table_rows(const quon_table* table) {
  return table == nullptr ? 0 : static_cast<int>(table->data.Rows());
}

int quon_table_values(const quon_table* table, double* values, size_t count) {
  if (table == nullptr) return QUON_ERROR_ARGUMENT;
  const std::vector<double>& v = table->data.values;
  // The caller's array has a place for every column, those of names included, so its rows are
  // wider than the stored ones, which hold numbers alone.
  const size_t rows = table->data.Rows(), columns = table->columns.size();
  const size_t numbers = table->data.Columns();
  // An array that is too short is refused whole, with nothing written. NULL is allowed for a table
  // without rows. The last test keeps the fill below from running backwards.
  if (count < rows * columns || (rows > 0 && values == nullptr) || numbers > columns) {
    return QUON_ERROR_ARGUMENT;
  }
  // With 5 columns, 3 of them numbers, row 1 is read from stored value 3 and written from place 5;
  // places 8 and 9 become NaN for the names.
  for (size_t r = 0; r < rows; ++r) {
    std::copy_n(v.begin() + static_cast<std::ptrdiff_t>(r * numbers), numbers,
                values + r * columns);
    std::fill(values + r * columns + numbers, values + (r + 1) * columns, std::nan(""));
  }
  return QUON_OK;
}

const char* quon_table_name(const quon_table* table, int row, int column) {
  if (table == nullptr || row < 0 || column < 0) return nullptr;
  // The column counts from the first of the whole table, as in quon_table_column_name, so a column
  // of numbers gives NULL here. A name that is empty, not NULL, marks a row without its
  // certificate.
  const size_t r = static_cast<size_t>(row), c = static_cast<size_t>(column);
  if (r >= table->data.Rows() || c < table->numbers || c >= table->columns.size()) return nullptr;
  const size_t per_row = table->columns.size() - table->numbers;
  // With 12 columns, 8 of them numbers, row 2 and column 9 give 2 * 4 + 1, the entry 9.
  return table->names[r * per_row + (c - table->numbers)].c_str();
}

}  // extern "C"
