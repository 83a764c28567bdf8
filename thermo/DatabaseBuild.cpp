/*
 * Turns a recipe and the thermodynamic data it cites into the text of a database, and can check an
 * existing database text against the same recipe. ReadSources loads the data, EvaluateRecipe works
 * out formulas, weights and log K values at a set of temperatures, FitDatabase reduces those
 * values to five coefficients, and FormatDatabase writes the records and reads them back before it
 * returns them. All stages share one BuiltDatabase and must run in that order. CheckDatabase needs
 * only the evaluated entries, and FitTable prints whatever coefficients the entries hold at that
 * moment. Entries hold component numbers, which are positions in the component list plus one.
 */
#include "thermo/DatabaseBuild.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <map>
#include <string_view>

#include "io/FieldFormat.h"
#include "io/Results.h"
#include "io/Units.h"
#include "solver/ChemicalSystem.h"
#include "thermo/AtomicWeights.h"
#include "thermo/DatabaseReadBack.h"
#include "thermo/DatabaseRecords.h"
#include "thermo/LeastSquares.h"
#include "thermo/LogK.h"

namespace quon {
namespace {

using Block = RecipeEntry::Block;
using Composition = std::vector<std::pair<std::string, double>>;
using Segments = std::vector<std::pair<double, double>>;

// log10(1 bar / 1 atm): the data's standard state is 1 bar, the database's
// 1 atm.
const double kLogBarInAtm = std::log10(1.0e5 / 101325.0);

// Components a species record can hold: its pair 1 stands for the species.
constexpr int kSpeciesComponents = MAXITOT - 1;
// A mineral record has no pair for the mineral itself, so it can name one component more than a
// species record can. Its B and SSIDX follow in the pair after the last component.
constexpr int kMineralComponents = MAXITOT;
// The most species and minerals the reader takes (its last slot stops it).
constexpr int kMostSpecies = MAXSP - 1;
constexpr int kMostMinerals = MAXMIN - 1;

// Half the last digit of the F fields that hold coefficients and weights.
constexpr double kCoefficientDigit = 0.0005;
// A coefficient is written only if its field holds it to rounding error.
constexpr double kCoefficientExact = 1e-9;
constexpr double kComponentWeightDigit = 0.00005;
constexpr double kMineralWeightDigit = 0.005;

const io::StaticLayout kCoefficientField(R"(F6.3)");
const io::StaticLayout kSpeciesLastField(R"(F5.3)");  // pair 8 of a species record
const io::StaticLayout kMineralLastField(R"(F4.3)");  // pair 8 of a mineral record
const io::StaticLayout kComponentWeightField(R"(F9.4)");
const io::StaticLayout kMineralWeightField(R"(F7.2)");
const io::StaticLayout kTemperatureText(R"(F12.2)");
const io::StaticLayout kDeviationText(R"(F12.4)");

// The header and the free records of the file.
const io::StaticLayout kTextRecord(R"(A)");
const io::StaticLayout kIndentedText(R"(2X,A)");
const io::StaticLayout kHeaderComponents(R"(2(2X,I3,1X,A8,"= ",A24))");
// The raw string needs the ~ delimiter because the layout contains a closing parenthesis followed
// by a quote, after the word records, which would end a plain raw string there.
const io::StaticLayout kHeaderEnd(
    R"~("********  end of header; component block follows (",A," records)")~");
const io::StaticLayout kEndRecord(R"(A)");
const io::StaticLayout kSeparator(
    R"("MINERALS   name, flag, mol. weight, ITOT, (coefficient, component) pairs, B, SSIDX")");
const io::StaticLayout kFormulaText(R"(2X,A," =",A)");
const io::StaticLayout kSourceText(R"(2X,A,"; fit ",A,"-",A," K",A,"; max dev ",A,A)");

[[noreturn]] void Fail(const std::string& label, const std::string& why) {
  throw RecipeError(label + ": " + why);
}

// These words appear in error messages and also fill the block column of FitTable, so a change
// here changes that table's contents.
std::string BlockWord(Block b) {
  return b == Block::Component ? "component" : b == Block::Species ? "species" : "mineral";
}

// Line ends are removed as well as blanks because FieldText passes in whole formatted output. At
// the front only blanks are dropped.
std::string TrimText(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\r' || s.back() == '\n')) {
    s.remove_suffix(1);
  }
  return std::string(s);
}

// A number as the F field `layout` writes it, without its leading blanks.
std::string FieldText(const io::Layout& layout, double v) {
  std::string out;
  io::Format(layout, {v}, out);
  return TrimText(out);
}

std::string Kelvin(double T) {
  return FieldText(kTemperatureText, T);
}

// The value an F field holds for v, written with the most decimals that
// fit; false when it holds none within `digit` of v.
bool HeldBy(const io::Layout& field, double v, double digit, double& held) {
  // The test is a round trip: write v into the field, read the text back and compare. A weight of
  // 12345.67 in F7.2 needs eight characters, so it is written as 12345.7. That is 0.03 away, more
  // than the allowed 0.005, and the result is false. The cut at the carriage return leaves only
  // the field's own characters to convert, and the factor 1 + 1e-9 keeps a difference of exactly
  // half a digit from failing through rounding.
  std::string out;
  if (!io::Format(field, {v}, out, io::FFit::FewerDecimals)) return false;
  const std::string_view text = std::string_view(out).substr(0, out.find('\r'));
  if (!io::ConvertReal(text, 0, held)) return false;
  return std::abs(held - v) <= digit * (1 + 1e-9);
}

std::string FieldName(const io::Layout& field) {
  return std::string(field.notation());
}

// ---- sources -------------------------------------------------------------------

struct Found {
  const ThermoSource* source = nullptr;
  const SourceSpecies* species = nullptr;
};

// The sources of species data, or those of log K tables.
std::string SourceList(const std::vector<ThermoSource>& sources, bool tables) {
  std::string list;
  for (const ThermoSource& s : sources) {
    if ((s.form == ThermoSource::Form::Table) != tables) continue;
    list += (list.empty() ? "" : ", ") + s.shown;
  }
  return list.empty() ? "there is none" : list;
}

std::string Lower(std::string_view s) {
  std::string l(s);
  // The cast to unsigned char is required: tolower is undefined for the negative values that a
  // plain char can have.
  for (char& c : l) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return l;
}

// The first source that has the name; an unknown name stops the build.
Found FindSpecies(const std::vector<ThermoSource>& sources, const std::string& name,
                  const std::string& label) {
  // Sources are tried in recipe order, so when two of them hold the same name the earlier one
  // supplies the data. The pointers returned refer into the vector and its maps, so the sources
  // must stay unchanged while a Found or anything taken from it is in use.
  for (const ThermoSource& s : sources) {
    if (s.form == ThermoSource::Form::Table) continue;
    auto it = s.species.find(name);
    if (it != s.species.end()) return {&s, &it->second};
  }
  // Names match by exact case, because case can separate substances, as in CO and Co. A match that
  // ignores case is therefore only offered as a hint in the message and never used as data.
  std::string hint;
  for (const ThermoSource& s : sources) {
    for (const auto& [n, sp] : s.species) {
      if (Lower(n) == Lower(name)) {
        hint = "; " + s.shown + " has " + n;
        break;
      }
    }
    if (!hint.empty()) break;
  }
  Fail(label, "unknown source name " + name + ": none of the sources has it (" +
                  SourceList(sources, false) + ")" + hint);
}

// The phases of an entry's source names, each checked for its use.
struct Phases {
  // These point into the sources' own phase lists and own nothing. EvaluateRecipe keeps them until
  // the last log K is computed, so the sources have to outlive that work.
  std::vector<const NasaPhase*> list;
  Composition elements;
  std::string origin;  // "nasa_condensed.yaml S(cr1) S(cr2) S(L)"
};

Phases FindPhases(const std::vector<ThermoSource>& sources, const std::vector<std::string>& names,
                  Block block, const std::string& label) {
  Phases p;
  const ThermoSource* last = nullptr;
  const SourceSpecies* first = nullptr;
  for (const std::string& name : names) {
    const Found f = FindSpecies(sources, name, label);
    if (!f.species->unusable.empty()) {
      Fail(label, name + " in " + f.source->shown + " cannot be used: " + f.species->unusable);
    }
    // The first name sets the composition, and each later one must equal it. The phases of one
    // entry compete for the lowest g/RT in LowestGibbs, which only has meaning between forms of
    // the same formula.
    if (first == nullptr) {
      first = f.species;
      p.elements = f.species->elements;
    } else if (f.species->elements != p.elements) {
      Fail(label, "its phases differ in composition: " + first->name + " and " + name);
    }
    for (const NasaPhase& ph : f.species->phases) {
      // State 0 is a gas and a positive state is condensed. The split matters to the numbers as
      // well as the labels: EvaluateRecipe applies the pressure conversion by block, counting one
      // mole of gas for a species and none for a mineral.
      if (ph.state == 0 && block == Block::Mineral) {
        Fail(label, name + " in " + f.source->shown + " is a gas; a mineral is a condensed phase");
      }
      if (ph.state > 0 && block != Block::Mineral) {
        Fail(label, name + " in " + f.source->shown + " is a condensed phase; a " +
                        BlockWord(block) + " is a gas");
      }
      p.list.push_back(&ph);
    }
    // The file name is written only when the source changes from the previous name, so several
    // phases from one file share one prefix. PutHeader relies on this shape when it cuts a
    // component's origin after the first blank.
    if (f.source != last) {
      p.origin += (p.origin.empty() ? "" : ", ") +
                  std::filesystem::path(f.source->shown).filename().string();
    }
    p.origin += " " + name;
    last = f.source;
  }
  if (p.list.empty()) {
    Fail(label, "the sources give no temperature intervals for " + names.front() +
                    " (a phase given at 298.15 K only): the fit range has no data");
  }
  return p;
}

// g/RT at T of the phase of lowest g among those whose ranges hold T.
bool LowestGibbs(const std::vector<const NasaPhase*>& phases, double T, double& g) {
  // The phase of lowest g is the stable one, so a list such as a crystal and its liquid changes
  // over at the transition by itself, with no transition temperature given. A phase with no data
  // at T is passed over. When none has data, g is left as it was and the result is false.
  bool any = false;
  for (const NasaPhase* ph : phases) {
    double x = 0;
    if (ph->GibbsRT(T, x) && (!any || x < g)) {
      g = x;
      any = true;
    }
  }
  return any;
}

// ---- temperature coverage -------------------------------------------------------

Segments Cover(const std::vector<const NasaPhase*>& phases) {
  Segments s;
  for (const NasaPhase* ph : phases) {
    for (const NasaInterval& iv : ph->intervals) s.emplace_back(iv.tlo, iv.thi);
  }
  // Sorting by lower bound lets one pass merge the intervals, as each can only touch the last
  // merged stretch. Intervals that share an end point are joined: 200-1000 and 1000-6000 become
  // 200-6000, while 200-900 and 1000-6000 remain two stretches with a gap.
  std::sort(s.begin(), s.end());
  Segments merged;
  for (const auto& seg : s) {
    if (!merged.empty() && seg.first <= merged.back().second) {
      merged.back().second = std::max(merged.back().second, seg.second);
    } else {
      merged.push_back(seg);
    }
  }
  return merged;
}

Segments Intersect(const Segments& a, const Segments& b) {
  Segments out;
  // Both lists are sorted and free of overlaps, as Cover leaves them, so it is enough to advance
  // whichever stretch ends first. With 200-1000 against 300-600 and 700-1200 the result is 300-600
  // and 700-1000. Stretches that meet in a single temperature give nothing.
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    const double lo = std::max(a[i].first, b[j].first);
    const double hi = std::min(a[i].second, b[j].second);
    if (lo < hi) out.emplace_back(lo, hi);
    if (a[i].second < b[j].second) {
      ++i;
    } else {
      ++j;
    }
  }
  return out;
}

std::string Covered(const Segments& s) {
  if (s.empty()) return "none";
  std::string t;
  for (const auto& seg : s)
    t += (t.empty() ? "" : ", ") + Kelvin(seg.first) + "-" + Kelvin(seg.second);
  return t + " K";
}

// The temperatures at which a substance that an entry's log K needs has
// data.
struct Covering {
  std::string name;
  Segments cover;
};

// Clips the recipe's range to the first stretch of the data inside it and
// says so when it had to.
void ClipRange(const FitRange& fit, const std::vector<Covering>& needs, const std::string& label,
               BuiltEntry& e) {
  // Log K at a temperature needs g of the entry and of each component in its formula, so only
  // temperatures that all of them cover count. The list must have at least one element, the entry
  // itself.
  Segments all = needs.front().cover;
  for (size_t k = 1; k < needs.size(); ++k) all = Intersect(all, needs[k].cover);
  const std::pair<double, double>* inside = nullptr;
  // Only the first overlapping stretch is used, so a fit never spans a gap in the data. For a fit
  // range of 300-2000 and data at 200-600 and 800-3000, the fit covers 300-600 and the upper
  // stretch is left out.
  for (const auto& seg : all) {
    if (seg.second > fit.tmin && seg.first < fit.tmax) {
      inside = &seg;
      break;
    }
  }
  if (inside == nullptr) {
    Fail(label, "the fit range " + Kelvin(fit.tmin) + "-" + Kelvin(fit.tmax) +
                    " K has no data (the data of the entry and its components cover " +
                    Covered(all) + ")");
  }
  // The range can shrink but not grow. The text in clipped stays empty when the recipe's range is
  // fully covered, and PutLogKBlock uses that to decide whether the record mentions clipping.
  e.tlo = std::max(fit.tmin, inside->first);
  e.thi = std::min(fit.tmax, inside->second);
  if (e.tlo > fit.tmin || e.thi < fit.tmax) {
    e.clipped = "fit range " + Kelvin(fit.tmin) + "-" + Kelvin(fit.tmax) +
                " K clipped to the data: " + Kelvin(e.tlo) + "-" + Kelvin(e.thi) + " K";
  }
}

// The temperatures of a fit: every step from tlo, and thi.
std::vector<double> Grid(double tlo, double thi, double step) {
  std::vector<double> T;
  // Each temperature is computed from k, so rounding does not build up over many steps. A point
  // that reaches thi, to within 1e-9 of it, is left to the final push and thi appears once. From
  // 300 to 1000 by 300 this gives 300, 600, 900 and 1000. The step must be positive for the loop
  // to end.
  for (long k = 0;; ++k) {
    const double t = tlo + static_cast<double>(k) * step;
    if (t >= thi - 1e-9 * thi) break;
    T.push_back(t);
  }
  T.push_back(thi);
  return T;
}

// ---- formulas in components ------------------------------------------------------

// The components' elemental compositions as the columns of a matrix over
// the elements they contain. A composition in their span is a formula in
// components; their independence makes it unique.
class ComponentBasis {
 public:
  ComponentBasis(const std::vector<Composition>& compositions,
                 const std::vector<BuiltEntry>& components, const std::vector<RecipeEntry>& recipe)
      : n_(static_cast<int>(compositions.size())) {
    // The element list must be complete before any column is built, since its order fixes the rows
    // and its length the size of every column.
    for (const Composition& c : compositions) {
      for (const auto& [el, count] : c) {
        if (std::find(elements_.begin(), elements_.end(), el) == elements_.end()) {
          elements_.push_back(el);
        }
      }
    }
    columns_.assign(compositions.size(), std::vector<double>(elements_.size(), 0.0));
    for (size_t c = 0; c < compositions.size(); ++c) columns_[c] = Vector(compositions[c]);
    // Each component, in order, must lie outside the span of those before it.
    for (size_t k = 0; k < compositions.size(); ++k) {
      const std::string& label = recipe[k].Label();
      if (compositions[k].empty()) Fail(label, "its composition has no element");
      std::vector<double> x;
      // Solving with columns 0 to k fails when column k adds nothing new. The second solve, with
      // the earlier columns only, then finds the combination for the message. For components H2,
      // O2 and H2O there are two elements but three columns, so the third fails, and the text
      // reads H2O = 1 H2 + 0.5 O2. Order matters: the later component is the one reported.
      if (Solve(columns_[k], static_cast<int>(k) + 1, x, false)) continue;
      std::vector<double> y;
      std::string combo;
      if (k > 0 && Solve(columns_[k], static_cast<int>(k), y, true)) {
        combo = ": " + components[k].name + " =" + Terms(y, components);
      }
      Fail(label, "the components are dependent: it is made of the components before it" + combo);
    }
  }

  // The formula of a composition in components; false with the element
  // that lies outside their span.
  bool Formula(const Composition& comp, std::vector<double>& x, std::string& outside) const {
    // This has to come before Vector, which drops an element it does not know. Without it a
    // composition with a foreign element would be solved as if that element were absent.
    for (const auto& [el, count] : comp) {
      if (std::find(elements_.begin(), elements_.end(), el) == elements_.end()) {
        outside = el;
        return false;
      }
    }
    const std::vector<double> b = Vector(comp);
    if (!Solve(b, n_, x, false)) {
      outside = elements_.front();
      return false;
    }
    // The residual of each element: one that the components cannot make.
    double worst = 0;
    // Least squares returns a best fit even when no exact formula exists, so the residuals decide.
    // With H2O as the only component, H2 gives x = 0.8 and residuals of 0.4 in H and -0.8 in O,
    // and is refused. The limit grows with the largest term of the element's balance, so large
    // coefficients are not refused for rounding, and the element with the worst residual is the
    // one named.
    for (size_t e = 0; e < elements_.size(); ++e) {
      double r = b[e];
      double scale = std::abs(b[e]);
      for (int c = 0; c < n_; ++c) {
        r -= columns_[static_cast<size_t>(c)][e] * x[static_cast<size_t>(c)];
        scale = std::max(scale,
                         std::abs(columns_[static_cast<size_t>(c)][e] * x[static_cast<size_t>(c)]));
      }
      if (std::abs(r) > 1e-9 * std::max(1.0, scale) && std::abs(r) > worst) {
        worst = std::abs(r);
        outside = elements_[e];
      }
    }
    if (worst > 0) return false;
    // Snapping comes after the residual test, so the test sees the solution as computed. It also
    // turns rounding noise near zero into a true zero, which EvaluateRecipe needs in order to
    // leave unused components out of the formula.
    for (double& v : x) v = Snapped(v);
    return true;
  }

  std::string ElementList() const {
    std::string l;
    for (const std::string& el : elements_) l += (l.empty() ? "" : " ") + el;
    return l;
  }

 private:
  std::vector<double> Vector(const Composition& comp) const {
    std::vector<double> v(elements_.size(), 0.0);
    for (const auto& [el, count] : comp) {
      auto it = std::find(elements_.begin(), elements_.end(), el);
      if (it != elements_.end()) v[static_cast<size_t>(it - elements_.begin())] += count;
    }
    return v;
  }

  // Least squares in the first `ncols` components; with `exact` the
  // solution must reproduce b.
  bool Solve(const std::vector<double>& b, int ncols, std::vector<double>& x, bool exact) const {
    const int m = static_cast<int>(elements_.size());
    // With fewer elements than columns the columns cannot be independent, so the answer is known
    // without a solve. No columns at all also counts as failure, which is why a recipe without
    // components yields no formula.
    if (ncols == 0 || m < ncols) return false;
    LeastSquares ls(m, ncols);
    for (int c = 0; c < ncols; ++c) {
      std::span<double> col = ls.Column(c);
      std::copy(columns_[static_cast<size_t>(c)].begin(), columns_[static_cast<size_t>(c)].end(),
                col.begin());
    }
    x.assign(static_cast<size_t>(ncols), 0.0);
    if (!ls.Solve(b, {}, x)) return false;
    if (!exact) return true;
    for (int e = 0; e < m; ++e) {
      double r = b[static_cast<size_t>(e)];
      for (int c = 0; c < ncols; ++c) {
        r -= columns_[static_cast<size_t>(c)][static_cast<size_t>(e)] * x[static_cast<size_t>(c)];
      }
      if (std::abs(r) > 1e-9) return false;
    }
    for (double& v : x) v = Snapped(v);
    return true;
  }

  // A coefficient that is a decimal of a few digits to rounding is taken
  // as that decimal, so that the formula text shows 0.5, not 0.49999999999999994.
  static double Snapped(double v) {
    // 0.49999999999999994 rounds to 0.5 and is replaced by it. 1/3 rounds to 0.333333, which is
    // 3.3e-7 away, so it stays 1/3 and HeldCoefficients later refuses it instead of writing a
    // rounded value. The test for r == 0 turns a negative zero into a plain one.
    const double r = std::round(v * 1e6) / 1e6;
    if (std::abs(v - r) <= 1e-9 * std::max(1.0, std::abs(v))) return r == 0 ? 0.0 : r;
    return v;
  }

  static std::string Terms(const std::vector<double>& x, const std::vector<BuiltEntry>& comps) {
    std::string t;
    for (size_t c = 0; c < x.size(); ++c) {
      if (x[c] == 0) continue;
      const double a = std::abs(x[c]);
      t += (x[c] < 0 ? " - " : t.empty() ? " " : " + ") + io::CsvNumber(a) + " " + comps[c].name;
    }
    return t;
  }

  int n_;
  std::vector<std::string> elements_;
  std::vector<std::vector<double>> columns_;  // composition of component c over elements_
};

double WeightOf(const Composition& comp, const std::string& label) {
  double mw = 0;
  for (const auto& [el, count] : comp) {
    // A weight of 0 is how AtomicWeight answers for a symbol it does not know, so it stops the
    // build instead of making the entry too light.
    const double w = AtomicWeight(el);
    if (w == 0) Fail(label, "element " + el + " has no atomic weight (not an element)");
    mw += count * w;
  }
  return mw;
}

// ---- the file's text --------------------------------------------------------------

// "- 2 H2 + 2 H2O", with the coefficients as the record holds them.
std::string FormulaText(const std::vector<std::pair<int, double>>& formula,
                        const std::vector<double>& held, const BuiltDatabase& db) {
  std::string t;
  for (size_t k = 0; k < formula.size(); ++k) {
    const double v = held[k];
    const std::string& name = db.components[static_cast<size_t>(formula[k].first - 1)].name;
    t += std::string(v < 0    ? " -"
                     : k == 0 ? ""
                              : " +") +
         " " + io::CsvNumber(std::abs(v)) + " " + name;
  }
  return t;
}

// The coefficients of an entry as their fields hold them; a coefficient
// that no field holds stops the build.
std::vector<double> HeldCoefficients(const BuiltEntry& e, const BuiltDatabase& db) {
  std::vector<double> held;
  // The field depends on the position in the record, not on the value. Pair 1 of a species is the
  // species itself, so its seventh component lands in pair 8, while for a mineral the eighth
  // component does. That last field is narrower, so a coefficient that fits elsewhere can fail
  // there, and the order of components can decide whether an entry can be written.
  const int last = e.block == Block::Species ? kSpeciesComponents : kMineralComponents;
  for (size_t k = 0; k < e.formula.size(); ++k) {
    const bool eighth = static_cast<int>(k) + 1 == last;
    const io::Layout& field = !eighth                     ? kCoefficientField
                              : e.block == Block::Species ? kSpeciesLastField
                                                          : kMineralLastField;
    double h = 0;
    const double v = e.formula[k].second;
    // Exactly, not to rounding: a coefficient the field rounds (1/3 as
    // 0.333) would leave the record's formula unbalanced in the elements
    // and its log K that of another reaction.
    if (!HeldBy(field, v, kCoefficientExact * std::max(1.0, std::abs(v)), h)) {
      Fail(e.label, "its coefficient " + io::CsvNumber(v) + " of " +
                        db.components[static_cast<size_t>(e.formula[k].first - 1)].name +
                        " does not fit its " + FieldName(field) + " field");
    }
    held.push_back(h);
  }
  return held;
}

void Put(std::string& out, const io::Layout& layout, std::initializer_list<io::Value> values,
         io::FFit fit = io::FFit::Exact) {
  io::Format(layout, values, out, fit);
}

void PutLogKBlock(std::string& out, const BuiltEntry& e, const std::vector<double>& held,
                  const BuiltDatabase& db) {
  const std::string formula = FormulaText(e.formula, held, db);
  Put(out, kFormulaText, {std::string_view(e.name), std::string_view(formula)});
  // The largest deviation is stated rounded up, so that the file never
  // claims less than its numbers do.
  const double stated = std::ceil(e.fit.maxdev * 1e4) / 1e4;
  const std::string tlo = Kelvin(e.tlo), thi = Kelvin(e.thi);
  const std::string dev = FieldText(kDeviationText, stated);
  Put(out, kSourceText,
      {std::string_view(e.origin), std::string_view(tlo), std::string_view(thi),
       e.clipped.empty() ? "" : ", clipped to the data", std::string_view(dev),
       e.fit.minimax ? ", minimax" : ""});
  // CompareReadBack demands that these five numbers read back exactly equal, so the fit has to
  // deliver coefficients that this record's format reproduces without loss.
  Put(out, kDatabaseLogKRecord,
      {e.fit.coef[0], e.fit.coef[1], e.fit.coef[2], e.fit.coef[3], e.fit.coef[4]});
}

void PutHeader(std::string& out, const Recipe& recipe, const BuiltDatabase& db) {
  std::string title = recipe.title;
  const std::string recipe_name = std::filesystem::path(recipe.path).filename().string();
  if (TrimText(title).empty()) title = "DATABASE BUILT FROM " + recipe_name;
  size_t at = 0;
  // The bound is inclusive so that the last line is handled when no line break follows it. Blank
  // lines inside the title are kept, but the empty piece after a final line break is not: "A",
  // blank, "B" gives three records, and "A" with a line break gives one.
  while (at <= title.size()) {
    size_t nl = title.find('\n', at);
    if (nl == std::string::npos) nl = title.size();
    std::string line = title.substr(at, nl - at);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.pop_back();
    // The readers find the component block by looking for the first record that begins with eight
    // asterisks. A title line of that form would make them take the rest of the header for
    // components.
    if (line.compare(0, 8, "********") == 0) {
      throw RecipeError("the title: a line must not begin with ********, which ends the header");
    }
    if (!line.empty() || nl < title.size()) Put(out, kTextRecord, {std::string_view(line)});
    at = nl + 1;
  }
  const std::string built = "Built by quon database build from the recipe " + recipe_name + ".";
  Put(out, kIndentedText, {std::string_view(built)});
  for (const std::string& s : recipe.sources) {
    const std::string line = "Source: " + s;
    Put(out, kIndentedText, {std::string_view(line)});
  }
  Put(out, kIndentedText,
      {"log K: dissociation of one mole of the species or mineral into its components,"});
  Put(out, kIndentedText,
      {"log K = a + b/T + c*T + d/T**2 + e*log10(T), T in K, least-squares fit to the"});
  Put(out, kIndentedText,
      {"source values, gas standard states converted from 1 bar to 1 atm; the source,"});
  Put(out, kIndentedText, {"fit range and largest deviation on the second text record."});
  Put(out, kIndentedText, {"Components (database number, name, source):"});
  // A fields right-justify a shorter value: the names go in padded.
  std::vector<io::Value> list;
  std::vector<Name> names;
  std::vector<Text<24>> origins;
  // The padded names and origins are completed before the list of values is built from them, and
  // the reserved size keeps them from moving while they are filled.
  names.reserve(db.components.size());
  origins.reserve(db.components.size());
  for (const BuiltEntry& c : db.components) {
    names.emplace_back(c.name);
    origins.emplace_back(c.origin.substr(c.origin.find(' ') + 1));
  }
  for (size_t c = 0; c < db.components.size(); ++c) {
    list.emplace_back(static_cast<int>(c) + 1);
    list.emplace_back(names[c]);
    list.emplace_back(origins[c]);
  }
  io::Format(kHeaderComponents, list, out);
  const std::string count = std::to_string(db.components.size());
  Put(out, kHeaderEnd, {std::string_view(count)});
}

bool Near(double a, double b, double digit) {
  return std::abs(a - b) <= digit * (1 + 1e-9);
}

bool SameFormula(const std::vector<std::pair<int, double>>& file,
                 const std::vector<std::pair<int, double>>& meant) {
  if (file.size() != meant.size()) return false;
  // Pairs are compared by position, so both sides must list components in the same order.
  // EvaluateRecipe keeps every formula in ascending component number, and that order is what gets
  // written.
  for (size_t k = 0; k < file.size(); ++k) {
    if (file[k].first != meant[k].first ||
        !Near(file[k].second, meant[k].second, kCoefficientDigit)) {
      return false;
    }
  }
  return true;
}

// Compares the tables the reader took from the text with what was meant.
void CompareReadBack(const DatabaseTables& t, const BuiltDatabase& db) {
  auto differ = [](const std::string& what) {
    throw DatabaseUnreadable("the database as written reads back otherwise: " + what);
  };
  // The sizes are compared first because the loops below index both sides with one counter.
  if (t.components.size() != db.components.size() || t.species.size() != db.species.size() ||
      t.minerals.size() != db.minerals.size()) {
    differ("another number of components, species or minerals");
  }
  for (size_t k = 0; k < db.components.size(); ++k) {
    const BuiltEntry& e = db.components[k];
    if (t.components[k].name != e.name) differ("component " + e.name);
    // A weight mismatch is reported against the recipe entry as a RecipeError, while the other
    // differences throw DatabaseUnreadable: the first can be traced to a value in the recipe, the
    // others to the text as a whole.
    if (!Near(t.components[k].mw, e.mw, kComponentWeightDigit)) {
      Fail(e.label, "its molecular weight " + io::CsvNumber(e.mw) + " does not fit its F9.4 field");
    }
  }
  for (size_t k = 0; k < db.species.size(); ++k) {
    const BuiltEntry& e = db.species[k];
    const DatabaseTables::Entry& f = t.species[k];
    if (f.name != e.name || !SameFormula(f.formula, e.formula) || f.coef != e.fit.coef) {
      differ("species " + e.name);
    }
  }
  for (size_t k = 0; k < db.minerals.size(); ++k) {
    const BuiltEntry& e = db.minerals[k];
    const DatabaseTables::Entry& f = t.minerals[k];
    if (f.name != e.name || !SameFormula(f.formula, e.formula) || f.coef != e.fit.coef ||
        f.solution != e.solution || !Near(f.exponent, e.exponent, kCoefficientDigit)) {
      differ("mineral " + e.name);
    }
    if (!Near(f.mw, e.mw, kMineralWeightDigit)) {
      Fail(e.label, "its molecular weight " + io::CsvNumber(e.mw) + " does not fit its F7.2 field");
    }
  }
}

// The deviations the second text record of each entry states ("max dev
// 0.0123"), by block and name.
struct Stated {
  std::map<std::string, double> species;
  std::map<std::string, double> minerals;
};

double StatedDeviation(std::string_view rec) {
  // The result is -1 when the record states no deviation or the number does not convert. No real
  // deviation is negative, so CheckDatabase can test for a value of at least 0. From "max dev
  // 0.0123, minimax" the scan takes digits and points up to the comma and returns 0.0123.
  const size_t at = rec.find("max dev");
  if (at == std::string_view::npos) return -1;
  std::string_view rest = rec.substr(at + 7);
  while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
  size_t end = 0;
  while (end < rest.size() &&
         (std::isdigit(static_cast<unsigned char>(rest[end])) || rest[end] == '.')) {
    ++end;
  }
  double v = 0;
  if (end == 0 || !io::ConvertReal(rest.substr(0, end), 0, v)) return -1;
  return v;
}

Stated ScanStated(const std::string& text, const std::string& name, int ncomp) {
  Stated s;
  // This is a second pass over the same text, because the deviation stands in a text record that
  // the tables of ReadDatabaseTables are not compared on. It steps through records by count, so it
  // must follow any change in the layout that FormatDatabase writes. If the text ends early, the
  // statements found so far are returned.
  io::InUnit in;
  in.OpenText(text, name, 1);
  std::string_view rec;
  Name tag;
  // The header up to "********", then the component block.
  while (in.NextRecord(rec)) {
    in.Parse(rec, kDatabaseHeaderRecord, {tag});
    if (tag == Name("********")) break;
  }
  for (int c = 1; c <= ncomp; ++c) {
    if (!in.NextRecord(rec)) return s;
  }
  // Each entry: its record and the three of its log K block, of which the
  // second states the deviation; a blank name ends a block.
  for (std::map<std::string, double>* block : {&s.species, &s.minerals}) {
    while (in.NextRecord(rec)) {
      Name entry;
      in.Parse(rec, kDatabaseHeaderRecord, {entry});
      if (entry.IsBlank()) break;
      std::string second;
      for (int k = 1; k <= 3; ++k) {
        if (!in.NextRecord(rec)) return s;
        // The record is copied because rec is reused for the third read, and the statement is only
        // examined after the whole block has been passed.
        if (k == 2) second = rec;
      }
      // When a name occurs twice in a block, the statement of the first occurrence is kept.
      block->try_emplace(TrimText(entry.view()), StatedDeviation(second));
    }
    if (block == &s.species && !in.NextRecord(rec)) return s;  // the separator
  }
  return s;
}

}  // namespace

std::vector<ThermoSource> ReadSources(const Recipe& recipe) {
  std::vector<ThermoSource> sources;
  for (const std::string& s : recipe.sources) {
    std::filesystem::path p(s);
    // A relative source path is taken from the recipe's folder, so a build does not depend on the
    // directory it is started in. The name as the recipe writes it is passed along for messages.
    // The order of the recipe is kept, as it decides which source wins for a shared name.
    if (p.is_relative() && !recipe.folder.empty()) p = std::filesystem::path(recipe.folder) / p;
    sources.push_back(ReadThermoSource(p.string(), s));
  }
  return sources;
}

BuiltDatabase EvaluateRecipe(const Recipe& recipe, const std::vector<ThermoSource>& sources) {
  BuiltDatabase db;
  if (recipe.components.size() > static_cast<size_t>(MAXC)) {
    Fail(recipe.components[static_cast<size_t>(MAXC)].Label(),
         "a database has at most " + std::to_string(MAXC) + " components");
  }
  // Components count here as well, since each takes one of the species places of a run along with
  // the gas species.
  if (recipe.components.size() + recipe.species.size() > static_cast<size_t>(kMostSpecies)) {
    throw RecipeError("the components and species are more than the " +
                      std::to_string(kMostSpecies) + " species that a run can read");
  }
  if (recipe.minerals.size() > static_cast<size_t>(kMostMinerals)) {
    throw RecipeError("the minerals are more than the " + std::to_string(kMostMinerals) +
                      " that a run can read");
  }

  // Components: their compositions, weights and data.
  std::vector<Composition> compositions;
  // This list, compositions, component_cover and db.components grow together, one element per
  // component, and are all indexed by component number minus one.
  std::vector<std::vector<const NasaPhase*>> component_phases;
  std::vector<Covering> component_cover;
  for (const RecipeEntry& r : recipe.components) {
    const Phases p = FindPhases(sources, r.phases, r.block, r.Label());
    BuiltEntry e;
    e.block = r.block;
    e.name = r.name;
    e.label = r.Label();
    e.origin = p.origin;
    e.mw = WeightOf(p.elements, e.label);
    db.components.push_back(e);
    compositions.push_back(p.elements);
    component_phases.push_back(p.list);
    component_cover.push_back({r.phases.front(), Cover(p.list)});
  }
  // The basis is built once all components are known and before any entry is evaluated. A
  // dependent set stops here, because formulas in such components would not be unique.
  const ComponentBasis basis(compositions, db.components, recipe.components);

  auto component_number = [&](const std::string& name) -> int {
    for (size_t c = 0; c < db.components.size(); ++c) {
      if (db.components[c].name == name) return static_cast<int>(c) + 1;
    }
    return 0;
  };

  for (const std::vector<RecipeEntry>* block : {&recipe.species, &recipe.minerals}) {
    for (const RecipeEntry& r : *block) {
      BuiltEntry e;
      e.block = r.block;
      e.name = r.name;
      e.label = r.Label();
      e.solution = r.solution;
      e.exponent = r.exponent;
      const bool gas = r.block == Block::Species;

      if (!r.logk.empty()) {
        // A log K table: the recipe gives the formula in components.
        std::vector<std::pair<int, double>> formula;
        for (const auto& [cname, coef] : r.formula) {
          const int c = component_number(cname);
          if (c == 0) Fail(e.label, "its formula names " + cname + ", which is not a component");
          if (coef == 0) continue;
          formula.emplace_back(c, coef);
          // The weight follows from mass balance over the formula, as a table gives no elements to
          // sum. For 1 H2 + 0.5 O2 it is 2.016 + 0.5 * 31.998 = 18.015.
          e.mw += coef * db.components[static_cast<size_t>(c - 1)].mw;
        }
        // Sorting puts the formula in the ascending order that the read-back comparison expects,
        // and brings repeated components next to each other so that one pass finds them.
        std::sort(formula.begin(), formula.end());
        for (size_t k = 1; k < formula.size(); ++k) {
          if (formula[k].first == formula[k - 1].first) {
            Fail(e.label, "its formula names a component twice");
          }
        }
        e.formula = formula;
        const LogKTable* table = nullptr;
        const ThermoSource* from = nullptr;
        for (const ThermoSource& s : sources) {
          if (s.form != ThermoSource::Form::Table) continue;
          auto it = s.tables.find(r.logk);
          if (it != s.tables.end()) {
            table = &it->second;
            from = &s;
            break;
          }
        }
        if (table == nullptr) {
          Fail(e.label, "unknown source name " + r.logk + ": no log K table has it (" +
                            SourceList(sources, true) + ")");
        }
        e.origin = from->shown + " " + r.logk;
        // The table is treated as one unbroken stretch from its first temperature to its last, so
        // its temperatures have to be in ascending order. The components' data play no part, since
        // the table gives log K directly.
        ClipRange(r.fit, {{r.logk, {{table->T.front(), table->T.back()}}}}, e.label, e);
        // The table's own temperatures are used as they stand, with no interpolation, so the
        // recipe's step has no effect here. A table every 100 K from 300 to 2000, clipped to
        // 300-600, leaves four points and is refused below.
        for (size_t k = 0; k < table->T.size(); ++k) {
          if (table->T[k] >= e.tlo && table->T[k] <= e.thi) {
            e.T.push_back(table->T[k]);
            e.logk.push_back(table->logk[k]);
          }
        }
      } else {
        const Phases p = FindPhases(sources, r.phases, r.block, e.label);
        e.origin = p.origin;
        std::vector<double> x;
        std::string outside;
        if (!basis.Formula(p.elements, x, outside)) {
          Fail(e.label, "element " + outside + " lies outside the components (their elements: " +
                            basis.ElementList() + ")");
        }
        // Walking the components in order gives ascending numbers without a sort, and leaving out
        // zeros keeps unused components from taking up pairs of the record or narrowing the fit
        // range.
        for (size_t c = 0; c < x.size(); ++c) {
          if (x[c] != 0) e.formula.emplace_back(static_cast<int>(c) + 1, x[c]);
        }
        e.mw = WeightOf(p.elements, e.label);

        std::vector<Covering> needs{
            {r.phases.size() == 1 ? r.phases.front() : e.name, Cover(p.list)}};
        for (const auto& [c, coef] : e.formula)
          needs.push_back(component_cover[static_cast<size_t>(c - 1)]);
        ClipRange(r.fit, needs, e.label, e);
        e.T = Grid(e.tlo, e.thi, r.fit.step);
        // This is the change in moles of gas on dissociation. A species uses up one mole of gas
        // itself, a mineral none. For H2O into 1 H2 + 0.5 O2 it is -1 + 1.5 = 0.5.
        double dnu = gas ? -1.0 : 0.0;
        for (const auto& [c, coef] : e.formula) dnu += coef;
        for (double T : e.T) {
          double g = 0;
          // The result is not tested because ClipRange has already kept the grid inside
          // temperatures that the entry and all its components cover. The same holds for the
          // components below.
          LowestGibbs(p.list, T, g);
          double sum = 0;
          for (const auto& [c, coef] : e.formula) {
            double gc = 0;
            LowestGibbs(component_phases[static_cast<size_t>(c - 1)], T, gc);
            sum += coef * gc;
          }
          // For dissociation, log K is minus the change in g/RT divided by ln 10. The last term
          // moves gases from 1 bar to 1 atm, at -0.0057 per mole of gas gained. With sum - g =
          // 92.1 and dnu = 0.5 this is -40.00 - 0.003. A negative coefficient puts that component
          // on the other side of the reaction and lowers dnu accordingly.
          e.logk.push_back(-(sum - g) / std::log(10.0) + dnu * kLogBarInAtm);
        }
      }
      const int most = gas ? kSpeciesComponents : kMineralComponents;
      if (static_cast<int>(e.formula.size()) > most) {
        Fail(e.label, "its formula has " + std::to_string(e.formula.size()) + " components; a " +
                          BlockWord(r.block) + " record holds " + std::to_string(most));
      }
      if (e.T.size() < 5) {
        Fail(e.label, "the fit range " + Kelvin(e.tlo) + "-" + Kelvin(e.thi) + " K holds " +
                          std::to_string(e.T.size()) +
                          " temperatures of data; the five coefficients need at least 5");
      }
      (gas ? db.species : db.minerals).push_back(std::move(e));
    }
  }
  return db;
}

void FitDatabase(BuiltDatabase& db) {
  for (std::vector<BuiltEntry>* block : {&db.species, &db.minerals}) {
    for (BuiltEntry& e : *block) {
      if (!FitLogK(e.T, e.logk, e.fit)) {
        Fail(e.label, "the five terms of log K cannot be fitted at its " +
                          std::to_string(e.T.size()) + " temperatures");
      }
      // The coefficients are held twice on purpose: fit keeps the result that FormatDatabase
      // writes, while coef is the set FitTable evaluates, which CheckDatabase replaces with the
      // one found in a file.
      e.coef = e.fit.coef;
    }
  }
}

std::string FormatDatabase(const Recipe& recipe, const BuiltDatabase& db) {
  std::string out;
  PutHeader(out, recipe, db);

  for (const BuiltEntry& c : db.components) {
    double held = 0;
    // The weight is tested before writing so that one too large for its field is reported under
    // the component's own label.
    if (!HeldBy(kComponentWeightField, c.mw, kComponentWeightDigit, held)) {
      Fail(c.label, "its molecular weight " + io::CsvNumber(c.mw) + " does not fit its F9.4 field");
    }
    Put(out, kDatabaseComponentRecord, {Name(c.name), c.mw});
  }

  for (const BuiltEntry& e : db.species) {
    const std::vector<double> held = HeldCoefficients(e, db);
    const Name name(e.name);
    // The pair count is one more than the number of components because pair 1 is the species
    // itself, with coefficient -1 and component number 0. A species of two components therefore
    // has ITOT 3.
    std::vector<io::Value> v{name, " ", static_cast<int>(e.formula.size()) + 1, -1.0, 0};
    for (const auto& [c, coef] : e.formula) {
      v.emplace_back(coef);
      v.emplace_back(c);
    }
    // The coefficients go out under the same rule of fewer decimals that HeldBy applied, so the
    // record holds the values that HeldCoefficients tested and that the formula text shows.
    io::Format(kDatabaseSpeciesRecord, v, out, io::FFit::FewerDecimals);
    PutLogKBlock(out, e, held, db);
  }
  // This record closes the species block and the separator follows it. ScanStated skips exactly
  // one record at this point, so the two must stay together and in this order.
  Put(out, kEndRecord, {""});
  Put(out, kSeparator, {});

  for (const BuiltEntry& e : db.minerals) {
    const std::vector<double> held = HeldCoefficients(e, db);
    double h = 0;
    if (!HeldBy(kMineralWeightField, e.mw, kMineralWeightDigit, h)) {
      Fail(e.label, "its molecular weight " + io::CsvNumber(e.mw) + " does not fit its F7.2 field");
    }
    const int n = static_cast<int>(e.formula.size());
    // B is written in the pair after the last component. With seven components that is pair 8,
    // whose field is the narrower F4.3, so the exponent has to be tested against that one.
    const io::Layout& bfield = n == kMineralComponents - 1 ? kMineralLastField : kCoefficientField;
    if (!HeldBy(bfield, e.exponent, kCoefficientExact * std::max(1.0, std::abs(e.exponent)), h)) {
      Fail(e.label, "its exponent " + io::CsvNumber(e.exponent) + " does not fit its " +
                        FieldName(bfield) + " field");
    }
    const Name name(e.name);
    std::vector<io::Value> v{name, " ", e.mw, n};
    for (const auto& [c, coef] : e.formula) {
      v.emplace_back(coef);
      v.emplace_back(c);
    }
    // The exponent and then the solution index complete the record as its last pair. They are not
    // counted in ITOT, which is n here, unlike the species' own pair, which is.
    v.emplace_back(e.exponent);
    v.emplace_back(e.solution);
    io::Format(kDatabaseMineralRecord, v, out, io::FFit::FewerDecimals);
    PutLogKBlock(out, e, held, db);
  }
  Put(out, kEndRecord, {""});

  // The text is what a run will read: read it back with the program's
  // reader before anything is written.
  const std::string name = std::filesystem::path(recipe.path).filename().string();
  // The text is returned only if this passes. A difference or an unreadable record throws, so a
  // caller never receives text that a run would read in another way.
  CompareReadBack(ReadDatabaseTables(out, "the database built from " + name,
                                     static_cast<int>(db.components.size())),
                  db);
  return out;
}

std::string FitTable(const BuiltDatabase& db) {
  std::string t = "name,block,T_K,logK_source,logK_fit\n";
  for (const std::vector<BuiltEntry>* block : {&db.species, &db.minerals}) {
    for (const BuiltEntry& e : *block) {
      const std::string head = io::CsvField(e.name) + "," + BlockWord(e.block) + ",";
      for (size_t k = 0; k < e.T.size(); ++k) {
        // The coefficients come from coef, not from fit. After FitDatabase the column shows the
        // new fit, and after CheckDatabase it shows the curve of the checked file, beside the same
        // source values.
        const double fit = EvalLogK(e.coef[0], e.coef[1], e.coef[2], e.coef[3], e.coef[4], e.T[k]);
        t += head + io::CsvNumber(e.T[k]) + "," + io::CsvNumber(e.logk[k]) + "," +
             io::CsvNumber(fit) + "\n";
      }
    }
  }
  return t;
}

DatabaseCheck CheckDatabase(BuiltDatabase& db, const std::string& text, const std::string& name) {
  const int ncomp = static_cast<int>(db.components.size());
  const DatabaseTables t = ReadDatabaseTables(text, name, ncomp);
  const Stated stated = ScanStated(text, name, ncomp);
  DatabaseCheck check;
  check.passed = true;

  for (size_t k = 0; k < db.components.size(); ++k) {
    CheckedEntry c;
    // The check points into db, so db must outlive it and its vectors must not grow or move while
    // the check is in use.
    c.entry = &db.components[k];
    // Components are matched by position as well as name, because the formulas in the file refer
    // to them by number. Two components in exchanged order would change the meaning of every
    // formula that uses them.
    c.found = k < t.components.size() && t.components[k].name == c.entry->name;
    c.formula = c.found;
    c.weight = c.found && Near(t.components[k].mw, c.entry->mw, kComponentWeightDigit) ? 1 : -1;
    c.passed = c.found && c.weight == 1;
    check.passed = check.passed && c.passed;
    check.entries.push_back(c);
  }
  for (size_t k = db.components.size(); k < t.components.size(); ++k) {
    check.extra.push_back("component " + t.components[k].name);
  }

  auto compare = [&](std::vector<BuiltEntry>& meant, const std::vector<DatabaseTables::Entry>& file,
                     const std::map<std::string, double>& statements, const char* word) {
    // Each file entry can satisfy only one expected entry. If the file has a name twice and the
    // recipe once, the first is compared and the second is reported as extra, which fails the
    // check.
    std::vector<bool> used(file.size(), false);
    for (BuiltEntry& e : meant) {
      CheckedEntry c;
      c.entry = &e;
      size_t at = file.size();
      for (size_t k = 0; k < file.size(); ++k) {
        if (!used[k] && file[k].name == e.name) {
          at = k;
          break;
        }
      }
      c.found = at < file.size();
      if (c.found) {
        used[at] = true;
        const DatabaseTables::Entry& f = file[at];
        // The file's coefficients replace those in db, and the deviation is measured from them
        // against the source values at the entry's own temperatures. An entry that is not found
        // keeps the coefficients it had.
        e.coef = f.coef;
        c.maxdev = LargestDeviation(f.coef, e.T, e.logk);
        auto s = statements.find(e.name);
        c.stated = s == statements.end() ? -1 : s->second;
        c.formula = SameFormula(f.formula, e.formula);
        // Only a mineral record carries a weight, an exponent and a solution index. For a species
        // the two results keep the defaults of CheckedEntry.
        if (e.block == Block::Mineral) {
          c.weight = Near(f.mw, e.mw, kMineralWeightDigit) ? 1 : -1;
          c.solution = f.solution == e.solution && Near(f.exponent, e.exponent, kCoefficientDigit);
        }
        // A missing statement fails the entry even when its curve is good. The allowance of 1e-6
        // covers rounding in the recomputed deviation: stated as 0.0124, a value of 0.0124005
        // passes and 0.01241 does not.
        c.passed = c.formula && c.weight != -1 && c.solution && c.stated >= 0 &&
                   c.maxdev <= c.stated + 1e-6;
      }
      check.passed = check.passed && c.passed;
      check.entries.push_back(c);
    }
    for (size_t k = 0; k < file.size(); ++k) {
      if (!used[k]) check.extra.push_back(std::string(word) + " " + file[k].name);
    }
  };
  compare(db.species, t.species, stated.species, "species");
  compare(db.minerals, t.minerals, stated.minerals, "mineral");
  // An entry that the recipe does not have fails the whole check, even when all the expected ones
  // agree, since a run would read it along with the others.
  if (!check.extra.empty()) check.passed = false;
  return check;
}

}  // namespace quon
