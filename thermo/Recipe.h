// The recipe of a database: its title, the source files, the fit range and
// the components, derived gas species and minerals in database order, each
// with the source names its data come from. Written in YAML:
//
//   title: BASALTIC GAS AND FUMAROLIC MINERALS
//   sources: [nasa_gas.yaml, nasa_condensed.yaml, thermo.inp, extra-logk.csv]
//   fit: {tmin: 298.15, tmax: 1500.0, step: 2.0}
//   components: [H2, H2O, {name: NACL, source: NaCL}]
//   species: [O2, {name: NAOH, source: NaOH, fit: {tmax: 1200}}]
//   minerals:
//     - {name: SULFUR, source: [S(cr1), S(cr2), S(L)]}
//     - {name: HALITE, source: NaCL(s), solution: 1, exponent: 1.0}
//     - {name: MYSPEC, formula: {H2: 1, SO2: 1}, logk: MYSPEC}
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace quon {

// The temperatures of a fit, kelvin: every `step` from tmin, and tmax.
struct FitRange {
  double tmin = 298.15;
  double tmax = 1500.0;
  double step = 2.0;
};

struct RecipeEntry {
  enum class Block { Component, Species, Mineral };
  Block block = Block::Species;
  std::string name;                 // the database name, at most 8 characters
  int line = 0;                     // line of the entry in the recipe
  std::vector<std::string> phases;  // source names: one, or the phases of a mineral
  // An entry from a log K table: its formula in components (component
  // name, coefficient) and its name in the table.
  std::vector<std::pair<std::string, double>> formula;
  std::string logk;
  FitRange fit;
  int solution = 0;       // a mineral's solid-solution index, 0 for a pure phase
  double exponent = 1.0;  // a mineral's solid-solution exponent B

  // "species NAOH (line 12)", for messages.
  std::string Label() const;
};

struct Recipe {
  std::string path;    // as given
  std::string folder;  // the folder of the recipe: relative source paths start there
  std::string title;
  std::vector<std::string> sources;  // as written in the recipe
  FitRange fit;
  std::vector<RecipeEntry> components;
  std::vector<RecipeEntry> species;
  std::vector<RecipeEntry> minerals;
};

// Reads and checks a recipe. A file that cannot be read, is not YAML, or
// does not have the recipe's form throws RecipeError naming the line and
// the reason (the message does not repeat the recipe's name).
Recipe ReadRecipe(const std::string& path);

}  // namespace quon
