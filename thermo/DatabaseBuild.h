// Building a database from a recipe and standard thermodynamic data, and
// checking a database against them.
//
// Each entry's formula in components is solved from its elemental
// composition; its log K, that of dissociating one mole into components,
// follows from g/RT of the entry and of its components, with gas standard
// states converted from 1 bar to 1 atm; the five coefficients are fitted
// (thermo/LogKFit) on the entry's temperatures.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "thermo/LogKFit.h"
#include "thermo/Recipe.h"
#include "thermo/ThermoSources.h"

namespace quon {

// One entry as the recipe and its sources give it.
struct BuiltEntry {
  RecipeEntry::Block block = RecipeEntry::Block::Species;
  std::string name;    // database name
  std::string label;   // for messages: "species NAOH (line 12)"
  std::string origin;  // the source file(s) and source name(s): "nasa_gas.yaml NaOH"
  // The formula in components: (database component number, coefficient),
  // in ascending component number, as solved (not rounded to a field).
  std::vector<std::pair<int, double>> formula;
  double mw = 0;  // g/mol; a species record carries none
  // Species and minerals: the fit range, after clipping to the data, and
  // log K from the sources at the temperatures of the fit.
  double tlo = 0;
  double thi = 0;
  std::string clipped;  // "fit range ... clipped to the data: ...", "" when it was not
  std::vector<double> T;
  std::vector<double> logk;
  LogKFit fit;                   // set by FitDatabase
  std::array<double, 5> coef{};  // the coefficients that the fit table evaluates
  int solution = 0;              // minerals: SSIDX
  double exponent = 1.0;         // minerals: B
};

struct BuiltDatabase {
  std::vector<BuiltEntry> components;
  std::vector<BuiltEntry> species;
  std::vector<BuiltEntry> minerals;
};

// Reads the sources of the recipe, in the order it lists them; paths are
// relative to the recipe's folder. Throws RecipeError.
std::vector<ThermoSource> ReadSources(const Recipe& recipe);

// Every entry of the recipe from the sources: components with their
// weights, species and minerals with formula, weight, fit range and log K
// at the fit's temperatures. A fault throws RecipeError naming the entry.
BuiltDatabase EvaluateRecipe(const Recipe& recipe, const std::vector<ThermoSource>& sources);

// Fits the log K coefficients of every species and mineral.
void FitDatabase(BuiltDatabase& db);

// The database file's text, read back with the program's reader and
// compared with what was meant to be written. A value that no field holds
// throws RecipeError naming the entry; a text that does not read back as
// it was meant throws DatabaseUnreadable.
std::string FormatDatabase(const Recipe& recipe, const BuiltDatabase& db);

// The fit table: one row per temperature of every species and mineral,
// with the source's log K and that of the entry's `coef`:
// name,block,T_K,logK_source,logK_fit.
std::string FitTable(const BuiltDatabase& db);

// One entry of a check of a database against a recipe.
struct CheckedEntry {
  const BuiltEntry* entry = nullptr;
  bool found = false;    // the file has an entry of this name at this place
  double maxdev = 0;     // largest |log K of the file - source| over the fit range
  double stated = -1;    // the deviation the file states; -1 when it states none
  bool formula = false;  // formula agrees to the digits written
  int weight = 0;        // 1 agrees, -1 differs, 0 the record has no weight
  bool solution = true;  // minerals: SSIDX and B agree
  bool passed = false;
};

struct DatabaseCheck {
  std::vector<CheckedEntry> entries;
  std::vector<std::string> extra;  // entries of the file that the recipe does not have
  bool passed = false;
};

// Compares the database text `text` (named `name`) with the entries the
// recipe gives: each entry passes when its name, formula and weight agree
// and its largest deviation is within the deviation it states plus 1e-6.
// Sets each entry's coef to the file's coefficients. A text that the
// reader refuses throws DatabaseUnreadable.
DatabaseCheck CheckDatabase(BuiltDatabase& db, const std::string& text, const std::string& name);

}  // namespace quon
