// Values of the run input given on the command line (--set NAME=VALUE).
// A setting acts as if quonrun.dat held its value: it is applied to the
// records as read, before the reader derives anything from them (defaults,
// IMAP, TK, GASTOT), so a run with --set TEMP=900 is the run of a file that
// says 900 in its TEMP field.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "io/Units.h"
#include "solver/Arrays.h"

namespace quon {

struct RunRecords;
struct DatabaseNames;

// A setting that cannot be used: an unknown name, component or mineral, or
// a value its field cannot hold. Its text is the one line the user sees
// (after "quon: "); the run ends with the status of bad input.
class SettingError : public io::ReadError {
 public:
  explicit SettingError(const std::string& what) : io::ReadError(what) {}
};

struct Setting {
  enum class Kind : uint8_t {
    Real,       // a parameter of the two parameter lines
    Integer,    // an option of the options line
    Component,  // MTOT, MTRY, GAMMA or COMTOT of one component
    Suppress,   // names added to the suppressed names
    Allow,      // names taken off the suppressed names
  };
  Kind kind = Kind::Real;
  std::string text;         // as the echo shows it: NAME=VALUE, the name in upper case
  int field = 0;            // the field of its kind (internal table index)
  Name component;           // the component's database name (Component)
  double real = 0;          // Real, Component
  int integer = 0;          // Integer
  std::vector<Name> names;  // Suppress, Allow
  int record = 0;  // Component: its record in the run input's component list, once resolved
};

// Parses NAME=VALUE. The name must be a parameter, an option, one of
// MTOT(c), MTRY(c), GAMMA(c), COMTOT(c), SUPPRESS or ALLOW (upper or lower
// case; component and mineral names as the database spells them); the
// value must convert to the field's type and be held exactly by the field
// the pickup writes it to. Throws SettingError otherwise.
Setting ParseSetting(std::string_view text);

// Checks the settings against the run input of `folder` (and, for
// component and suppressed names, the database), without writing anything:
// a component must be one of the run, a name to suppress must be a species
// or mineral of the database, a name to allow must be on the list. Fills
// each component setting's record. Throws SettingError, or io::ReadError
// when a file cannot be read.
void ResolveSettings(std::vector<Setting>& settings, const std::string& folder);

// The same on a run input read through `in` (positioned at its start), the
// database's names given by `database` for the run input's bsto when they
// are needed.
void ResolveSettings(std::vector<Setting>& settings, io::InUnit& in,
                     const std::function<DatabaseNames(int bsto)>& database);

// Applies the parameter and option settings to the records of the header.
void ApplyHeaderSettings(RunRecords& r, std::span<const Setting> settings);
// Applies the component and suppressed-name settings to the lists. Throws
// SettingError as ResolveSettings does.
void ApplyListSettings(RunRecords& r, std::span<const Setting> settings);

}  // namespace quon
