// A database text read with the program's own reader, as a run that uses
// every component of the file reads it: what a run would take from it.
#pragma once

#include <array>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace quon {

struct DatabaseTables {
  struct Entry {
    std::string name;                             // without trailing blanks
    double mw = 0;                                // components and minerals, g/mol
    std::vector<std::pair<int, double>> formula;  // (database component, coefficient)
    std::array<double, 5> coef{};                 // log K coefficients a..e
    double exponent = 0;                          // minerals: B
    int solution = 0;                             // minerals: SSIDX
  };
  std::vector<Entry> components;
  std::vector<Entry> species;   // unsuppressed, in file order
  std::vector<Entry> minerals;  // unsuppressed, in file order
};

// A database text that the reader refuses: the reader's own message.
class DatabaseUnreadable : public std::runtime_error {
 public:
  explicit DatabaseUnreadable(const std::string& what) : std::runtime_error(what) {}
};

// Reads `text` (named `name` in messages) with the program's reader, with
// `ncomp` records in the component block, and returns its tables. The
// reader works on a state and units of its own.
DatabaseTables ReadDatabaseTables(const std::string& text, const std::string& name, int ncomp);

}  // namespace quon
