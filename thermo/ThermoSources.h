// Standard thermodynamic data that a database is built from: species lists
// with NASA polynomials (the YAML species-list form, NASA7 or NASA9), the
// NASA Glenn thermo.inp file (NASA9, fixed columns), and tables of log K
// against temperature.
//
// For a substance at temperature T in kelvin a polynomial gives the
// dimensionless Gibbs energy g/RT = h/RT - s/R, with the reference pressure
// of the data (1 bar for both NASA forms).
#pragma once

#include <array>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace quon {

// A fault of a recipe or of one of its sources: the message names the file,
// the line where there is one, and the reason.
class RecipeError : public std::runtime_error {
 public:
  explicit RecipeError(const std::string& what) : std::runtime_error(what) {}
};

// One temperature interval of a NASA polynomial.
struct NasaInterval {
  double tlo = 0;             // K
  double thi = 0;             // K
  bool nine = false;          // NASA9 (a1..a7, b1, b2); NASA7 (a1..a7) otherwise
  std::array<double, 9> a{};  // the coefficients in the source's order
};

// g/RT of one interval's polynomial at T kelvin.
double GibbsRT(const NasaInterval& p, double T);

// One phase (or gas) given under a name: its intervals in order of
// temperature.
struct NasaPhase {
  int line = 0;    // line of its entry in the source
  int state = -1;  // the source's phase field: 0 gas, above 0 condensed, -1 not given
  std::vector<NasaInterval> intervals;

  // g/RT at T from the interval that holds T; false when none does.
  bool GibbsRT(double T, double& g) const;
};

// A name of a species-list source. A source may give one name more than
// once (thermo.inp gives SnS(cr) rhombic to 875 K and cubic above): each
// entry is a phase of the substance.
struct SourceSpecies {
  std::string name;
  int line = 0;                                          // its first entry
  std::vector<std::pair<std::string, double>> elements;  // symbol, atoms per formula unit
  std::vector<NasaPhase> phases;
  std::string
      unusable;  // why the entry cannot be used (a thermo model of another kind); "" if it can
};

// The rows of a log K table under one name: log K of the entry's
// dissociation into the components its recipe entry gives, as the
// database holds it.
struct LogKTable {
  std::string name;
  int line = 0;  // its first row
  std::vector<double> T;
  std::vector<double> logk;
};

struct ThermoSource {
  enum class Form { SpeciesList, ThermoInp, Table };
  std::string shown;  // the name as the recipe gives it
  Form form = Form::SpeciesList;
  std::map<std::string, SourceSpecies> species;  // species-list and thermo.inp sources
  std::map<std::string, LogKTable> tables;       // table sources
};

// Reads one source: a .yaml or .yml file is a species list, a .csv file a
// table of name,T_K,logK rows, anything else a thermo.inp file. `shown` is
// the name the messages give it. A file that cannot be read or does not
// hold its form throws RecipeError naming the file and the line.
ThermoSource ReadThermoSource(const std::string& path, const std::string& shown);

}  // namespace quon
