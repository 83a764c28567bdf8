/*
 * Parses a YAML recipe into a Recipe and refuses anything malformed by throwing RecipeError, in
 * most cases with a line number. ReadRecipe checks the top-level map, then reads the default fit
 * range and passes it to ReadBlock, which builds the entries of one list through ReadEntry. Small
 * helpers turn a node into text, a finite number or a list of names, and call Fail when it has the
 * wrong form. Duplicate names are looked for last, once the lists are complete. Whether the named
 * sources exist is not examined here.
 */
#include "thermo/Recipe.h"

#include <yaml-cpp/yaml.h>

#include <cmath>
#include <filesystem>
#include <initializer_list>
#include <set>
#include <string_view>

#include "solver/ChemicalSystem.h"
#include "thermo/ThermoSources.h"

namespace quon {

std::string RecipeEntry::Label() const {
  const char* kind = block == Block::Component ? "component"
                     : block == Block::Species ? "species"
                                               : "mineral";
  return std::string(kind) + " " + name + " (line " + std::to_string(line) + ")";
}

namespace {

constexpr size_t kNameWidth = 8;  // the name field of every database record

// yaml-cpp counts lines from 0, while messages count from 1 as an editor does.
int LineOf(const YAML::Node& n) {
  return n.Mark().line + 1;
}

// Never returns, so the code after a failed check may rely on the condition having held.
[[noreturn]] void Fail(int line, const std::string& why) {
  throw RecipeError("line " + std::to_string(line) + ": " + why);
}

// Refuses misspelt keys: a 'tmx' in a fit map would otherwise be ignored and the default tmax used
// without notice.
void OnlyKeys(const YAML::Node& map, std::initializer_list<std::string_view> keys,
              const std::string& of) {
  for (const auto& kv : map) {
    const std::string key = kv.first.Scalar();
    bool known = false;
    for (std::string_view k : keys) known = known || key == k;
    if (!known) {
      std::string list;
      for (std::string_view k : keys) list += (list.empty() ? "" : ", ") + std::string(k);
      Fail(LineOf(kv.first), of + ": unknown key '" + key + "' (known: " + list + ")");
    }
  }
}

std::string TextOf(const YAML::Node& n, const std::string& what) {
  if (!n.IsScalar()) Fail(LineOf(n), what + " must be a text");
  return n.Scalar();
}

double Number(const YAML::Node& n, const std::string& what) {
  double v = 0;
  // The decoder accepts YAML's .inf and .nan as doubles, hence the separate test for a finite
  // value.
  if (!n.IsScalar() || !YAML::convert<double>::decode(n, v) || !std::isfinite(v)) {
    Fail(LineOf(n), what + " must be a number");
  }
  return v;
}

// The range to inherit arrives by value as fit, and only the keys present replace its members.
// With the built-in defaults, {tmax: 1200} yields 298.15 to 1200 K in steps of 2. The limits are
// tested on the merged range, so an entry giving only tmin: 1600 fails against an inherited tmax
// of 1500.
FitRange ReadFit(const YAML::Node& n, FitRange fit, const std::string& of) {
  if (!n.IsMap()) Fail(LineOf(n), of + ": 'fit' must be a map of tmin, tmax and step");
  OnlyKeys(n, {"tmin", "tmax", "step"}, of + ", fit");
  if (n["tmin"]) fit.tmin = Number(n["tmin"], "tmin");
  if (n["tmax"]) fit.tmax = Number(n["tmax"], "tmax");
  if (n["step"]) fit.step = Number(n["step"], "step");
  if (!(fit.tmin > 0)) Fail(LineOf(n), of + ": tmin must be above 0 K");
  if (!(fit.tmax > fit.tmin)) Fail(LineOf(n), of + ": tmax must be above tmin");
  // The step is tested first, so the division never sees zero. The defaults give (1500 - 298.15) /
  // 2, about 601 intervals.
  if (!(fit.step > 0) || (fit.tmax - fit.tmin) / fit.step > 1e6) {
    Fail(LineOf(n), of + ": step must be above 0 K and give at most a million temperatures");
  }
  return fit;
}

std::vector<std::string> SourceNames(const YAML::Node& n, const std::string& of) {
  std::vector<std::string> names;
  if (n.IsScalar()) {
    names.push_back(n.Scalar());
  } else if (n.IsSequence() && n.size() > 0) {
    for (const YAML::Node& s : n) names.push_back(TextOf(s, of + ": a source name"));
  } else {
    Fail(LineOf(n), of + ": 'source' must be a name or a list of names");
  }
  for (const std::string& s : names) {
    if (s.empty()) Fail(LineOf(n), of + ": an empty source name");
  }
  return names;
}

// The length is counted in bytes, so a non-ASCII character in UTF-8 takes more than one of the 8
// columns. The bare flag only adds advice to the message: a plain entry such as CaMgSi2O6, 9 long,
// needs the map form with a shorter name and itself as source.
void CheckName(const std::string& name, int line, bool bare, const std::string& block) {
  if (name.empty() || name.front() == ' ') {
    Fail(line, block + ": a name must not be empty or begin with a blank");
  }
  if (name.size() > kNameWidth) {
    Fail(line,
         block + " " + name + ": the name is longer than the " + std::to_string(kNameWidth) +
             " columns of its field" +
             (bare ? "; give the entry a name of its own: {name: ..., source: " + name + "}" : ""));
  }
}

// Builds one entry from either of two forms. A plain O2 is both the database name and the single
// source name. A map is first checked against the keys its block allows, and then takes its data
// either from sources, filling phases, or from a log K table, filling formula and logk and leaving
// phases empty.
RecipeEntry ReadEntry(const YAML::Node& n, RecipeEntry::Block block, const FitRange& fit) {
  const char* kind = block == RecipeEntry::Block::Component ? "component"
                     : block == RecipeEntry::Block::Species ? "species"
                                                            : "mineral";
  RecipeEntry e;
  e.block = block;
  e.line = LineOf(n);
  e.fit = fit;
  if (n.IsScalar()) {
    e.name = n.Scalar();
    CheckName(e.name, e.line, true, kind);
    e.phases.push_back(e.name);
    return e;
  }
  if (!n.IsMap()) Fail(e.line, std::string("a ") + kind + " must be a name or a map");
  if (!n["name"]) Fail(e.line, std::string("a ") + kind + " without a 'name'");
  e.name = TextOf(n["name"], "the name");
  CheckName(e.name, e.line, false, kind);
  const std::string of = std::string(kind) + " " + e.name;
  switch (block) {
    case RecipeEntry::Block::Component:
      OnlyKeys(n, {"name", "source"}, of);
      break;
    case RecipeEntry::Block::Species:
      OnlyKeys(n, {"name", "source", "formula", "logk", "fit"}, of);
      break;
    case RecipeEntry::Block::Mineral:
      OnlyKeys(n, {"name", "source", "formula", "logk", "fit", "solution", "exponent"}, of);
      break;
  }
  const bool table = n["logk"] || n["formula"];
  if (table) {
    if (n["source"]) Fail(e.line, of + ": give either 'source' or 'formula' with 'logk', not both");
    if (!n["logk"] || !n["formula"]) Fail(e.line, of + ": 'formula' and 'logk' go together");
    e.logk = TextOf(n["logk"], of + ": 'logk'");
    const YAML::Node f = n["formula"];
    if (!f.IsMap() || f.size() == 0) {
      Fail(LineOf(f), of + ": 'formula' must map component names to coefficients");
    }
    for (const auto& kv : f) {
      const std::string c = TextOf(kv.first, of + ": a component of the formula");
      e.formula.emplace_back(c, Number(kv.second, of + ": the coefficient of " + c));
    }
  } else {
    // Without a 'source' the entry's own name is looked up, as in the plain form.
    e.phases = n["source"] ? SourceNames(n["source"], of) : std::vector<std::string>{e.name};
    // Components written as maps all reach this test, since OnlyKeys has already refused 'formula'
    // and 'logk' for them.
    if (block == RecipeEntry::Block::Component && e.phases.size() != 1) {
      Fail(e.line, of + ": a component has one source name");
    }
  }
  if (n["fit"]) e.fit = ReadFit(n["fit"], fit, of);
  if (n["solution"]) {
    // Read as a double so that 1.5 is refused instead of being cut to 1; the range is checked
    // before the cast to int.
    const double s = Number(n["solution"], of + ": 'solution'");
    if (s != std::floor(s) || s < 0 || s > MAXSS) {
      Fail(LineOf(n["solution"]),
           of + ": 'solution' is a solid-solution index, 0 to " + std::to_string(MAXSS));
    }
    e.solution = static_cast<int>(s);
  }
  if (n["exponent"]) e.exponent = Number(n["exponent"], of + ": 'exponent'");
  return e;
}

std::vector<RecipeEntry> ReadBlock(const YAML::Node& root, const char* key,
                                   RecipeEntry::Block block, const FitRange& fit) {
  std::vector<RecipeEntry> entries;
  const YAML::Node n = root[key];
  // A key that is absent, or present with nothing after it, means an empty list. ReadRecipe itself
  // refuses that for components.
  if (!n || n.IsNull()) return entries;
  if (!n.IsSequence()) Fail(LineOf(n), std::string("'") + key + "' must be a list");
  for (const YAML::Node& e : n) entries.push_back(ReadEntry(e, block, fit));
  return entries;
}

// One set serves all the lists passed in a call, so names must differ across them as well as
// within each. The message carries the line of the later entry.
void CheckUnique(const std::vector<const std::vector<RecipeEntry>*>& blocks) {
  std::set<std::string> seen;
  for (const std::vector<RecipeEntry>* b : blocks) {
    for (const RecipeEntry& e : *b) {
      if (!seen.insert(e.name).second) Fail(e.line, e.name + " is named twice");
    }
  }
}

}  // namespace

Recipe ReadRecipe(const std::string& path) {
  Recipe r;
  r.path = path;
  // Empty when the path is a bare file name.
  r.folder = std::filesystem::path(path).parent_path().string();
  YAML::Node root;
  std::error_code ec;
  // The overload taking an error code does not throw; a directory or a failed lookup also ends in
  // this message.
  if (!std::filesystem::is_regular_file(path, ec)) throw RecipeError("no such file");
  try {
    root = YAML::LoadFile(path);
  } catch (const YAML::BadFile&) {
    throw RecipeError("cannot be read");
  } catch (const YAML::ParserException& e) {
    Fail(e.mark.line + 1, e.msg);
  }
  if (!root.IsMap())
    Fail(root ? LineOf(root) : 1,
         "a recipe is a map of title, sources, fit, components, species and minerals");
  OnlyKeys(root, {"title", "sources", "fit", "components", "species", "minerals"}, "the recipe");
  if (root["title"]) r.title = TextOf(root["title"], "the title");
  const YAML::Node sources = root["sources"];
  if (!sources) Fail(LineOf(root), "the recipe names no 'sources'");
  if (sources.IsScalar()) {
    r.sources.push_back(sources.Scalar());
  } else if (sources.IsSequence() && sources.size() > 0) {
    for (const YAML::Node& s : sources) r.sources.push_back(TextOf(s, "a source"));
  } else {
    Fail(LineOf(sources), "'sources' must be a file name or a list of them");
  }
  // Must precede the three ReadBlock calls: each entry copies r.fit as its starting range, so
  // reading it later would leave them with the built-in defaults.
  if (root["fit"]) r.fit = ReadFit(root["fit"], r.fit, "the recipe");
  r.components = ReadBlock(root, "components", RecipeEntry::Block::Component, r.fit);
  r.species = ReadBlock(root, "species", RecipeEntry::Block::Species, r.fit);
  r.minerals = ReadBlock(root, "minerals", RecipeEntry::Block::Mineral, r.fit);
  if (r.components.empty()) Fail(LineOf(root), "the recipe has no 'components'");
  // Components and species share one set of names. Minerals are checked apart, so a mineral may
  // bear the name of a gas.
  CheckUnique({&r.components, &r.species});
  CheckUnique({&r.minerals});
  return r;
}

}  // namespace quon
