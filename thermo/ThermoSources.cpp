/*
 * Turns one data file into a ThermoSource and evaluates g/RT from the polynomials it holds.
 * ReadThermoSource picks a reader by file extension. The species-list and thermo.inp readers parse
 * an entry and hand it to AddPhase, which merges entries by name; the table reader first gathers
 * its rows by name and then sorts them by temperature. All three fill the ThermoSource passed to
 * them and report faults through Fail, which throws, so a caller gets a complete source or an
 * exception.
 */
#include "thermo/ThermoSources.h"

#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <span>
#include <string_view>

#include "io/FieldFormat.h"
#include "io/Results.h"
#include "io/Units.h"
#include "solver/Arrays.h"
#include "thermo/AtomicWeights.h"

namespace quon {

// Both branches are h/RT - s/R already combined term by term, so each coefficient appears once.
// For example, a[1] of NASA7 adds T/2 to h/RT and T to s/R, which leaves -T/2. The last two
// coefficients in use are the integration constants of enthalpy (divided by T) and entropy. T must
// be above 0 because of the logarithm and the divisions.
double GibbsRT(const NasaInterval& p, double T) {
  const std::array<double, 9>& a = p.a;
  const double lnt = std::log(T);
  if (!p.nine) {
    return a[0] * (1 - lnt) - a[1] * T / 2 - a[2] * T * T / 6 - a[3] * T * T * T / 12 -
           a[4] * T * T * T * T / 20 + a[5] / T - a[6];
  }
  // The two extra leading terms belong to the exponents -2 and -1 of T, so from a[2] on each
  // coefficient plays the part that NASA7 gives to the one two places earlier.
  return -a[0] / (2 * T * T) + a[1] * (1 + lnt) / T + a[2] * (1 - lnt) - a[3] * T / 2 -
         a[4] * T * T / 6 - a[5] * T * T * T / 12 - a[6] * T * T * T * T / 20 + a[7] / T - a[8];
}

// Both ends of an interval count as inside, and the first match wins: with 200-1000 K followed by
// 1000-6000 K, T = 1000 uses the lower one. Outside the intervals nothing is extrapolated, and g
// keeps the value it had.
bool NasaPhase::GibbsRT(double T, double& g) const {
  for (const NasaInterval& p : intervals) {
    if (T >= p.tlo && T <= p.thi) {
      // The qualifier is needed because the member's own name hides the free function.
      g = quon::GibbsRT(p, T);
      return true;
    }
  }
  return false;
}

namespace {

[[noreturn]] void Fail(const std::string& shown, int line, const std::string& why) {
  throw RecipeError(shown + (line > 0 ? ", line " + std::to_string(line) : "") + ": " + why);
}

// Adds one more entry under a name: a new substance, or a further phase of
// one already given, which must have the same composition.
void AddPhase(ThermoSource& src, const std::string& name, int line,
              std::vector<std::pair<std::string, double>> elements, NasaPhase phase,
              std::string unusable) {
  // Sorting makes the comparison below independent of the order in which a source lists the
  // elements. The counts must then match exactly.
  std::sort(elements.begin(), elements.end());
  auto [it, added] = src.species.try_emplace(name);
  SourceSpecies& s = it->second;
  if (added) {
    s.name = name;
    s.line = line;
    s.elements = std::move(elements);
  } else if (s.elements != elements) {
    Fail(src.shown, line,
         name + " is given again with another composition than at line " + std::to_string(s.line));
  }
  // The first reason is kept when several entries of a name are unusable. Phases from other
  // entries of that name stay in place, so a species can have both phases and a reason.
  if (!unusable.empty() && s.unusable.empty()) s.unusable = std::move(unusable);
  // A phase without intervals is not stored, but its name and composition are already recorded, so
  // a species may end up with no phases at all.
  if (!phase.intervals.empty()) s.phases.push_back(std::move(phase));
}

// ---- species lists in YAML ------------------------------------------------

int LineOf(const YAML::Node& n) {
  // yaml-cpp counts lines from 0, while the messages count from 1.
  return n.Mark().line + 1;
}

double Number(const ThermoSource& src, const YAML::Node& n, const std::string& what) {
  double v = 0;
  // The finiteness test is needed because the YAML decoder accepts .inf and .nan as doubles.
  if (!n.IsScalar() || !YAML::convert<double>::decode(n, v) || !std::isfinite(v)) {
    Fail(src.shown, LineOf(n), what + " is not a number");
  }
  return v;
}

// Returns the text under a key that must be present. `of` names the owner in the message, and a
// missing key is reported at the line of the map, since there is no node of its own to point to.
std::string Scalar(const ThermoSource& src, const YAML::Node& map, const char* key,
                   const std::string& of) {
  const YAML::Node n = map[key];
  if (!n) Fail(src.shown, LineOf(map), of + " has no '" + key + "'");
  if (!n.IsScalar())
    Fail(src.shown, LineOf(n), "'" + std::string(key) + "' of " + of + " is not a text");
  return n.Scalar();
}

void ReadSpeciesList(const std::string& path, ThermoSource& src) {
  YAML::Node root;
  try {
    root = YAML::LoadFile(path);
  } catch (const YAML::BadFile&) {
    Fail(src.shown, 0, "cannot be read");
  } catch (const YAML::ParserException& e) {
    Fail(src.shown, e.mark.line + 1, e.msg);
  }
  // The list may be the whole document or sit under 'species' in a map. Any other root gives a
  // null node, which the next test rejects.
  const YAML::Node list = root.IsSequence() ? root : root.IsMap() ? root["species"] : YAML::Node();
  if (!list || !list.IsSequence()) {
    Fail(src.shown, root ? LineOf(root) : 0, "holds no species list (a sequence under 'species')");
  }
  for (const YAML::Node& sp : list) {
    if (!sp.IsMap()) Fail(src.shown, LineOf(sp), "a species of the list is not a map");
    const std::string name = Scalar(src, sp, "name", "a species");
    const std::string of = "species " + name;
    const int line = LineOf(sp);

    const YAML::Node comp = sp["composition"];
    if (!comp || !comp.IsMap()) Fail(src.shown, line, of + " has no 'composition' map");
    std::vector<std::pair<std::string, double>> elements;
    for (const auto& kv : comp) {
      const std::string symbol = kv.first.Scalar();
      const double n = Number(src, kv.second, "the count of " + symbol + " in " + name);
      // Zero counts are dropped so that {O: 2, Ar: 0} and {O: 2} are the same composition when
      // AddPhase compares entries.
      if (n != 0) elements.emplace_back(ElementSymbol(symbol), n);
    }

    const YAML::Node thermo = sp["thermo"];
    if (!thermo || !thermo.IsMap()) {
      // Missing or unsupported thermo data does not stop the reading: the species is kept with a
      // reason, and the rest of the list stays usable. Malformed data of a supported model,
      // checked further down, does throw.
      AddPhase(src, name, line, std::move(elements), {}, "it has no 'thermo' data");
      continue;
    }
    const std::string model = Scalar(src, thermo, "model", "the thermo of " + name);
    if (model != "NASA7" && model != "NASA9") {
      AddPhase(src, name, line, std::move(elements), {}, "its thermo model is " + model);
      continue;
    }
    const bool nine = model == "NASA9";
    const YAML::Node ranges = thermo["temperature-ranges"];
    const YAML::Node data = thermo["data"];
    if (!ranges || !ranges.IsSequence() || ranges.size() < 2) {
      Fail(src.shown, LineOf(thermo),
           of + ": 'temperature-ranges' needs at least two temperatures");
    }
    // Neighbouring temperatures bound one interval, so three temperatures such as 200, 1000 and
    // 6000 need two rows.
    if (!data || !data.IsSequence() || data.size() + 1 != ranges.size()) {
      Fail(src.shown, LineOf(thermo),
           of + ": 'data' needs one row per temperature interval (" +
               std::to_string(ranges.size() - 1) + ")");
    }
    NasaPhase phase;
    phase.line = line;
    for (size_t k = 0; k + 1 < ranges.size(); ++k) {
      NasaInterval p;
      p.nine = nine;
      p.tlo = Number(src, ranges[k], "a temperature of " + name);
      p.thi = Number(src, ranges[k + 1], "a temperature of " + name);
      // GibbsRT takes the logarithm of T and divides by it, so no interval may reach down to 0 K.
      if (!(p.tlo > 0 && p.thi > 0)) {
        Fail(src.shown, LineOf(ranges), of + ": temperatures must be above 0 K");
      }
      const YAML::Node row = data[k];
      const size_t want = nine ? 9 : 7;
      if (!row.IsSequence() || row.size() != want) {
        Fail(src.shown, LineOf(row),
             of + ": a " + model + " row holds " + std::to_string(want) + " numbers");
      }
      // A NASA7 row fills a[0] to a[6] and leaves the last two at zero; GibbsRT does not read them
      // when nine is false.
      for (size_t c = 0; c < want; ++c) p.a[c] = Number(src, row[c], "a coefficient of " + name);
      if (p.thi > p.tlo) phase.intervals.push_back(p);  // an empty interval holds no T
    }
    AddPhase(src, name, line, std::move(elements), std::move(phase), "");
  }
}

// ---- thermo.inp --------------------------------------------------------------

// Record 1: the name, then free text. Record 2: intervals, date code, five
// (element, count) pairs, phase. Per interval: the temperature range, the
// number of coefficients and their exponents of T, then a1..a5, then a6, a7,
// b1, b2.
const io::StaticLayout kInpName(R"(A24)");
// The repeated group yields five symbol and count pairs, so this layout has thirteen fields, and
// the target list passed to Parse must follow the same order.
const io::StaticLayout kInpFormula(R"(I2,1X,A6,1X,5(A2,F6.2),I2)");
const io::StaticLayout kInpInterval(R"(2F11.3,I1,8F5.1)");
const io::StaticLayout kInpCoefficients(R"(5D16.9)");
// The 16X skips the columns between a7 and b1, so four values are read from a record wide enough
// for five.
const io::StaticLayout kInpConstants(R"(2D16.9,16X,2D16.9)");

// Hands out the records of a thermo.inp file one at a time and parses them by column. The reading
// position is shared by all its methods, so the caller must take the records in file order; line()
// and the fault messages refer to the record read last.
class InpReader {
 public:
  InpReader(const std::string& path, ThermoSource& src) : src_(src) {
    try {
      in_.Open(path, 0);
    } catch (const io::ReadError&) {
      Fail(src.shown, 0, "cannot be read");
    }
  }

  // The next record that is not a comment; false at the end of the file.
  bool Next(std::string_view& rec) {
    while (in_.NextRecord(rec)) {
      // Only a '!' in the first column marks a comment. Blank records are passed on, so inside an
      // entry they count as one of its records.
      if (rec.empty() || rec.front() != '!') return true;
    }
    return false;
  }
  // For records that an entry must have: the end of the file is a fault here, whereas after Next
  // it simply ends the reading.
  std::string_view NextOrFail(const std::string& inside) {
    std::string_view rec;
    if (!Next(rec)) Fail(src_.shown, in_.line(), "the file ends inside the entry of " + inside);
    return rec;
  }
  // Targets are filled in the order of the layout's fields, so their number and types must agree
  // with it.
  void Parse(std::string_view rec, const io::Layout& layout,
             std::initializer_list<io::Target> targets) {
    io::OneRecord one(rec);
    io::ReadResult r =
        io::Scan(layout, std::span<const io::Target>(targets.begin(), targets.size()), one);
    if (r.status == io::ReadResult::Status::BadField) {
      Fail(src_.shown, in_.line(),
           "columns " + std::to_string(r.error.first_column) + "-" +
               std::to_string(r.error.last_column) + ", field " + r.error.code + ": \"" +
               r.error.text + "\" is not a number");
    }
  }
  int line() const { return in_.line(); }

 private:
  ThermoSource& src_;
  io::InUnit in_;
};

std::string_view Trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Only s is converted to upper case, so word must be given in capitals.
bool StartsWithNoCase(std::string_view s, std::string_view word) {
  if (s.size() < word.size()) return false;
  for (size_t k = 0; k < word.size(); ++k) {
    if (std::toupper(static_cast<unsigned char>(s[k])) != word[k]) return false;
  }
  return true;
}

void ReadThermoInp(const std::string& path, ThermoSource& src) {
  InpReader in(path, src);
  std::string_view rec;
  bool found = false;
  while (in.Next(rec)) {
    // The length test accepts the word only when it stands alone, so a title line that merely
    // begins with it is passed over.
    if (StartsWithNoCase(Trimmed(rec), "THERMO") && Trimmed(rec).size() == 6) {
      found = true;
      break;
    }
  }
  if (!found) Fail(src.shown, 0, "has no 'thermo' record (the start of a thermo.inp file)");
  in.NextOrFail("the 'thermo' record");  // the default temperature ranges and the date

  while (in.Next(rec)) {
    if (Trimmed(rec).empty()) continue;
    // This test must come before the plain END below, which would match the same record and carry
    // on reading.
    if (StartsWithNoCase(rec, "END REACTANTS")) break;
    if (StartsWithNoCase(rec, "END")) continue;  // END PRODUCTS: reactant data follow

    Text<24> field;
    in.Parse(rec, kInpName, {field});
    std::string_view name = Trimmed(field.view());
    // Keeps the part before the first blank, so "H2O note" gives "H2O". Without a blank, find
    // returns npos and substr keeps the whole name.
    name = name.substr(0, name.find(' '));
    const std::string sname(name);
    const int line = in.line();

    int nint = 0;
    Text<6> date;
    std::array<Text<2>, 5> symbol;
    std::array<double, 5> count{};
    int state = 0;
    in.Parse(in.NextOrFail(sname), kInpFormula,
             {nint, date, symbol[0], count[0], symbol[1], count[1], symbol[2], count[2], symbol[3],
              count[3], symbol[4], count[4], state});
    if (nint < 0) Fail(src.shown, in.line(), sname + ": a negative number of intervals");
    std::vector<std::pair<std::string, double>> elements;
    for (size_t k = 0; k < 5; ++k) {
      std::string_view e = Trimmed(symbol[k].view());
      // Unused pairs have a blank symbol or a zero count and are left out, as in the YAML reader.
      if (!e.empty() && count[k] != 0) elements.emplace_back(ElementSymbol(e), count[k]);
    }

    NasaPhase phase;
    phase.line = line;
    phase.state = state;
    // This record has to be consumed even though its data are not used; otherwise the outer loop
    // would take it for the name of the next substance.
    if (nint == 0) in.NextOrFail(sname);  // the 298.15 K record of a phase without intervals
    for (int k = 1; k <= nint; ++k) {
      NasaInterval p;
      p.nine = true;
      int ncoef = 0;
      std::array<double, 8> exps{};
      in.Parse(in.NextOrFail(sname), kInpInterval,
               {p.tlo, p.thi, ncoef, exps[0], exps[1], exps[2], exps[3], exps[4], exps[5], exps[6],
                exps[7]});
      const std::array<double, 7> standard{-2, -1, 0, 1, 2, 3, 4};
      // GibbsRT has these exponents built into its formula, so coefficients for any others would
      // give wrong values. The layout reads eight exponents, but only the first seven are
      // compared. Exact comparison works because small whole numbers are represented exactly.
      if (ncoef != 7 || !std::equal(standard.begin(), standard.end(), exps.begin())) {
        Fail(src.shown, in.line(),
             sname + ": only the seven exponents -2 -1 0 1 2 3 4 of T are understood");
      }
      if (!(p.tlo > 0 && p.thi > 0)) {
        Fail(src.shown, in.line(), sname + ": temperatures must be above 0 K");
      }
      // Both coefficient records are read before the interval is tested for being empty, so that a
      // dropped interval still leaves the reader at the start of the next one.
      in.Parse(in.NextOrFail(sname), kInpCoefficients, {p.a[0], p.a[1], p.a[2], p.a[3], p.a[4]});
      in.Parse(in.NextOrFail(sname), kInpConstants, {p.a[5], p.a[6], p.a[7], p.a[8]});
      // Some entries have an interval that ends below its start (300 K to
      // 265.9 K, where the low limits were raised to 300 K): it holds no
      // temperature.
      if (p.thi > p.tlo) phase.intervals.push_back(p);
    }
    AddPhase(src, sname, line, std::move(elements), std::move(phase), "");
  }
}

// ---- log K tables -------------------------------------------------------------

// The fields of a CSV line; a field in double quotes may hold commas.
std::vector<std::string> CsvFields(std::string_view line) {
  std::vector<std::string> fields(1);
  bool quoted = false;
  for (size_t k = 0; k < line.size(); ++k) {
    const char c = line[k];
    if (quoted) {
      if (c == '"' && k + 1 < line.size() && line[k + 1] == '"') {
        fields.back() += '"';
        ++k;
      } else if (c == '"') {
        quoted = false;
      } else {
        fields.back() += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      fields.emplace_back();
    } else {
      fields.back() += c;
    }
  }
  return fields;
}

bool ParseCsvNumber(std::string_view s, double& v) {
  s = Trimmed(s);
  // std::from_chars does not accept a leading plus sign, so it is removed first.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // The whole field must be consumed, so "300 K" is refused although it starts with a number.
  // Infinity and NaN, which from_chars can parse, are refused too.
  return !s.empty() && ec == std::errc() && end == s.data() + s.size() && std::isfinite(v);
}

void ReadTable(const std::string& path, ThermoSource& src) {
  io::InUnit in;
  try {
    in.Open(path, 0);
  } catch (const io::ReadError&) {
    Fail(src.shown, 0, "cannot be read");
  }
  std::string_view rec;
  bool first = true;
  while (in.NextRecord(rec)) {
    std::string_view t = Trimmed(rec);
    if (t.empty() || t.front() == '#') continue;
    std::vector<std::string> f = CsvFields(t);
    double T = 0, logk = 0;
    const bool numbers = f.size() == 3 && ParseCsvNumber(f[1], T) && ParseCsvNumber(f[2], logk);
    // Only the first row that is neither blank nor a comment can be a heading. A later row of
    // three fields without numbers is reported as a fault.
    if (first && !numbers && f.size() == 3) {  // a heading line such as name,T_K,logK
      first = false;
      continue;
    }
    first = false;
    if (f.size() != 3) Fail(src.shown, in.line(), "a row must hold name,T_K,logK");
    const std::string name(Trimmed(f[0]));
    if (name.empty()) Fail(src.shown, in.line(), "a row without a name");
    if (!numbers) Fail(src.shown, in.line(), "T_K and logK must be numbers");
    if (!(T > 0)) Fail(src.shown, in.line(), "T_K must be above 0 K");
    auto [it, added] = src.tables.try_emplace(name);
    if (added) {
      it->second.name = name;
      it->second.line = in.line();
    }
    it->second.T.push_back(T);
    it->second.logk.push_back(logk);
  }
  // Rows may come in any order and names may be interleaved, so each table is sorted once the
  // whole file has been read.
  for (auto& named : src.tables) {
    const std::string& name = named.first;
    LogKTable& table = named.second;
    std::vector<size_t> order(table.T.size());
    for (size_t k = 0; k < order.size(); ++k) order[k] = k;
    // Sorting indices instead of values keeps each log K with its temperature. For T = 500, 300,
    // 400 the order becomes 1, 2, 0, and both columns are then copied in that order.
    std::sort(order.begin(), order.end(),
              [&](size_t a, size_t b) { return table.T[a] < table.T[b]; });
    LogKTable sorted{table.name, table.line, {}, {}};
    for (size_t k : order) {
      // After sorting, equal temperatures are neighbours, so comparing with the last row copied
      // finds every duplicate. The message gives the line of the name's first row.
      if (!sorted.T.empty() && sorted.T.back() == table.T[k]) {
        Fail(src.shown, table.line,
             name + " gives two rows at " + io::CsvNumber(table.T[k]) + " K");
      }
      sorted.T.push_back(table.T[k]);
      sorted.logk.push_back(table.logk[k]);
    }
    table = std::move(sorted);
  }
}

}  // namespace

ThermoSource ReadThermoSource(const std::string& path, const std::string& shown) {
  ThermoSource src;
  src.shown = shown;
  std::string ext = std::filesystem::path(path).extension().string();
  // Lower case makes .YAML and .Csv work like .yaml and .csv. The cast to unsigned char is needed
  // because tolower is undefined for negative values.
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::error_code ec;
  // With the error_code overload a missing path gives false instead of a filesystem exception, so
  // the caller sees a RecipeError. A directory is refused here as well.
  if (!std::filesystem::is_regular_file(path, ec)) Fail(shown, 0, "no such file");
  if (ext == ".yaml" || ext == ".yml") {
    src.form = ThermoSource::Form::SpeciesList;
    ReadSpeciesList(path, src);
  } else if (ext == ".csv") {
    src.form = ThermoSource::Form::Table;
    ReadTable(path, src);
  } else {
    src.form = ThermoSource::Form::ThermoInp;
    ReadThermoInp(path, src);
  }
  return src;
}

}  // namespace quon
