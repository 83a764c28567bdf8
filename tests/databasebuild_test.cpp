// Building a database from a recipe: the readers of the three source forms,
// the formula of an entry in components, log K from g/RT with the 1 bar to
// 1 atm conversion, the choice among phases, the clipping of the fit range,
// the fit and the values its fields hold, and every fault of a recipe or a
// source, on small sources whose log K has a closed form.
#include "thermo/DatabaseBuild.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "io/FieldFormat.h"
#include "io/Results.h"
#include "thermo/AtomicWeights.h"
#include "thermo/DatabaseReadBack.h"
#include "thermo/LeastSquares.h"
#include "thermo/LogKFit.h"
#include "thermo/Recipe.h"
#include "thermo/ThermoSources.h"

namespace quon {
namespace {

namespace fs = std::filesystem;

const double kLn10 = std::log(10.0);
const double kLogBarInAtm = std::log10(1.0e5 / 101325.0);

// A fresh folder for a recipe and its sources.
class Scratch {
 public:
  Scratch() {
    std::string tmpl = (fs::temp_directory_path() / "quon-dbbuild-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
    dir_ = tmpl;
  }
  ~Scratch() {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;

  std::string Write(const std::string& name, const std::string& text) const {
    std::ofstream(dir_ / name, std::ios::binary) << text;
    return (dir_ / name).string();
  }
  const fs::path& path() const { return dir_; }

 private:
  fs::path dir_;
};

// ---- sources with log K of a closed form -------------------------------------
//
// Every substance has g/RT = a1 (1 - ln T) - a2 T / 2 + a6 / T - a7 (NASA7,
// a3..a5 = 0), or -A1 / (2 T^2) + a3 (1 - ln T) + b1 / T - b2 (NASA9). The
// log K of a dissociation is then exactly
//   a + b/T + c T + d/T^2 + e log10 T
// with e = D(a1), a = (D(a7) - D(a1)) / ln 10 + n log10(1 bar / 1 atm),
// b = -D(a6) / ln 10, c = D(a2) / (2 ln 10), d = D(A1) / (2 ln 10), where
// D(x) is the sum over the formula of coefficient times x of the component,
// less x of the entry, and n counts the gas moles of the dissociation.

struct Nasa7 {
  const char* name;
  const char* composition;
  double tlo, thi;
  double a1, a2, a6, a7;
};

// Components H2, H2O, CO2; the species CH4 (data from 300 K); the mineral
// Q, of CO2's composition, in two phases that overlap from 500 to 800 K
// and are equal in g at 650 K.
const Nasa7 kSpecies[] = {
    {"H2", "{H: 2}", 200, 6000, 3.0, 0, -1000, -5.0},
    {"H2O", "{H: 2, O: 1}", 200, 6000, 4.0, 0, -30000, 1.0},
    {"CO2", "{C: 1, O: 2}", 200, 6000, 3.5, 0, -48000, 5.0},
    {"CH4", "{C: 1, H: 4}", 300, 6000, 2.0, 0.002, -10000, 2.0},
    {"Q(a)", "{C: 1, O: 2}", 200, 800, 0, 0, -40000 + 650, 1.0},
    {"Q(b)", "{C: 1, O: 2}", 500, 3000, 0, 0, -40000, 0.0},
    {"HE", "{He: 1}", 200, 6000, 2.5, 0, -745, 0.9},
    {"Sn", "{Sn: 1}", 200, 6000, 2.5, 0, 30000, -5.0},
};

std::string SpeciesList() {
  std::string y = "species:\n";
  for (const Nasa7& s : kSpecies) {
    char row[256];
    std::snprintf(row, sizeof row, "    data:\n    - [%.17g, %.17g, 0, 0, 0, %.17g, %.17g]\n", s.a1,
                  s.a2, s.a6, s.a7);
    y += std::string("- name: ") + s.name + "\n  composition: " + s.composition +
         "\n  thermo:\n    model: NASA7\n    temperature-ranges: [" + std::to_string(s.tlo) + ", " +
         std::to_string(s.thi) + "]\n" + row;
  }
  return y;
}

// thermo.inp: C(gr) in NASA9 to 1200 K; D(cr) in two entries of one name
// (two phases); an entry of no intervals; an interval that ends below its
// start; a reactant after END PRODUCTS.
const io::StaticLayout kInpFormula(R"(I2,1X,A6,1X,5(A2,F6.2),I2,F13.7,F15.3)");
const io::StaticLayout kInpInterval(R"(2F11.3,I1,8F5.1,2X,F15.3)");
const io::StaticLayout kInpCoefficients(R"(5D16.9)");
const io::StaticLayout kInpConstants(R"(2D16.9,16X,2D16.9)");

struct Nasa9 {
  double tlo, thi;
  double A1, a3, b1, b2;
};

std::string InpEntry(const std::string& name, const std::string& el, double n, int phase,
                     const std::vector<Nasa9>& intervals) {
  std::string out = name + std::string(18 - name.size(), ' ') + "Test data.\n";
  std::string rec;
  io::Format(kInpFormula,
             {static_cast<int>(intervals.size()), "g 1/20", Text<2>(el), n, "  ", 0.0, "  ", 0.0,
              "  ", 0.0, "  ", 0.0, phase, 12.0107, 0.0},
             rec);
  out += rec;
  if (intervals.empty())
    out += "    298.150      0.0000  0.0  0.0  0.0  0.0  0.0  0.0  0.0  0.0            0.000\n";
  for (const Nasa9& p : intervals) {
    rec.clear();
    io::Format(kInpInterval, {p.tlo, p.thi, 7, -2.0, -1.0, 0.0, 1.0, 2.0, 3.0, 4.0, 0.0, 1051.0},
               rec);
    io::Format(kInpCoefficients, {p.A1, 0.0, p.a3, 0.0, 0.0}, rec);
    io::Format(kInpConstants, {0.0, 0.0, p.b1, p.b2}, rec);
    out += rec;
  }
  return out;
}

std::string ThermoInp() {
  return "! test data\n"
         "thermo\n"
         "    200.00   1000.00   6000.00  20000.   9/8/2021\n" +
         InpEntry("C(gr)", "C", 1.0, 1, {{200, 1200, -1.0e5, 1.5, -800, -7.0}}) +
         InpEntry("D(cr)", "C", 1.0, 1,
                  {{300, 265.9, 0, 1, 0, 0}, {300, 700, 0, 1.0, -900, -6.0}}) +
         InpEntry("D(cr)", "C", 1.0, 2, {{700, 1300, 0, 1.0, -900, -6.0}}) +
         InpEntry("E(cr)", "C", 1.0, 1, {}) +
         InpEntry("Cgas", "C", 1.0, 0, {{200, 6000, 0, 2.5, 80000, -4}}) + "END PRODUCTS\n" +
         InpEntry("F(L)", "C", 1.0, 2, {{200, 900, 0, 3.0, -700, -5}}) + "END REACTANTS\n";
}

// The expected coefficients of an entry whose formula and data are given:
// (coefficient, substance) pairs over the components, the entry itself.
struct Terms {
  double log = 0, lin = 0, inv = 0, inv2 = 0, constant = 0;  // D(a1), D(a2), D(a6), D(A1), D(a7)
};
Terms Of(const Nasa7& s) {
  return {s.a1, s.a2, s.a6, 0, s.a7};
}
Terms Of(const Nasa9& s) {
  return {s.a3, 0, s.b1, s.A1, s.b2};
}

std::array<double, 5> Expected(const std::vector<std::pair<double, Terms>>& formula,
                               const Terms& entry, bool gas) {
  Terms d{-entry.log, -entry.lin, -entry.inv, -entry.inv2, -entry.constant};
  double n = gas ? -1 : 0;
  for (const auto& [nu, t] : formula) {
    d.log += nu * t.log;
    d.lin += nu * t.lin;
    d.inv += nu * t.inv;
    d.inv2 += nu * t.inv2;
    d.constant += nu * t.constant;
    n += nu;
  }
  return {(d.constant - d.log) / kLn10 + n * kLogBarInAtm, -d.inv / kLn10, d.lin / (2 * kLn10),
          d.inv2 / (2 * kLn10), d.log};
}

const char* const kRecipe = R"(title: TEST SYSTEM
sources: [species.yaml, thermo.inp, table.csv]
components: [H2, H2O, CO2]
species:
  - CH4
  - {name: CGAS, source: Cgas}
  - {name: TAB, formula: {H2: 1, CO2: -0.5}, logk: TAB}
minerals:
  - {name: GRAPHITE, source: C(gr)}
  - {name: Q, source: [Q(a), Q(b)], solution: 2, exponent: 0.5}
  - {name: D, source: D(cr)}
)";

// log K = 2 - 1500/T at ten temperatures, and a few rows of other names.
std::string Table() {
  std::string t = "name,T_K,logK\n# a comment\n";
  for (int k = 0; k < 10; ++k) {
    const double T = 400 + 100 * k;
    t += "TAB," + std::to_string(T) + "," + io::CsvNumber(2 - 1500 / T) + "\n";
  }
  return t + "\"OTHER,NAME\",500,1\n";
}

struct Built {
  Recipe recipe;
  std::vector<ThermoSource> sources;
  BuiltDatabase db;
};

Built Build(const Scratch& dir, const std::string& recipe = kRecipe) {
  dir.Write("species.yaml", SpeciesList());
  dir.Write("thermo.inp", ThermoInp());
  dir.Write("table.csv", Table());
  Built b;
  b.recipe = ReadRecipe(dir.Write("recipe.yaml", recipe));
  b.sources = ReadSources(b.recipe);
  b.db = EvaluateRecipe(b.recipe, b.sources);
  return b;
}

const BuiltEntry& Entry(const std::vector<BuiltEntry>& block, const std::string& name) {
  for (const BuiltEntry& e : block) {
    if (e.name == name) return e;
  }
  throw std::runtime_error("no entry " + name);
}

// ---- the readers -----------------------------------------------------------------

TEST(ThermoSources, ThermoInpEntriesPhasesAndReactants) {
  Scratch dir;
  const ThermoSource s = ReadThermoSource(dir.Write("t.inp", ThermoInp()), "t.inp");
  EXPECT_EQ(s.form, ThermoSource::Form::ThermoInp);
  ASSERT_EQ(s.species.count("C(gr)"), 1u);
  const SourceSpecies& c = s.species.at("C(gr)");
  ASSERT_EQ(c.phases.size(), 1u);
  ASSERT_EQ(c.phases[0].intervals.size(), 1u);
  EXPECT_EQ(c.elements, (std::vector<std::pair<std::string, double>>{{"C", 1.0}}));
  EXPECT_EQ(c.phases[0].state, 1);
  const NasaInterval& p = c.phases[0].intervals[0];
  EXPECT_TRUE(p.nine);
  EXPECT_EQ(p.tlo, 200.0);
  EXPECT_EQ(p.thi, 1200.0);
  EXPECT_EQ(p.a[0], -1.0e5);
  EXPECT_EQ(p.a[2], 1.5);
  EXPECT_EQ(p.a[7], -800.0);
  EXPECT_EQ(p.a[8], -7.0);
  // Two entries of one name are two phases; the interval from 300 K down
  // to 265.9 K holds no temperature and is left out.
  const SourceSpecies& d = s.species.at("D(cr)");
  ASSERT_EQ(d.phases.size(), 2u);
  EXPECT_EQ(d.phases[0].intervals.size(), 1u);
  EXPECT_EQ(d.phases[1].state, 2);
  EXPECT_TRUE(s.species.at("E(cr)").phases.empty());
  EXPECT_EQ(s.species.at("Cgas").phases[0].state, 0);
  EXPECT_EQ(s.species.count("F(L)"), 1u);  // reactant data are read too
}

TEST(ThermoSources, SpeciesListAndTable) {
  Scratch dir;
  const ThermoSource y = ReadThermoSource(dir.Write("s.yaml", SpeciesList()), "s.yaml");
  ASSERT_EQ(y.species.count("CH4"), 1u);
  const NasaPhase& ch4 = y.species.at("CH4").phases.at(0);
  EXPECT_EQ(ch4.state, -1);
  double g = 0;
  ASSERT_TRUE(ch4.GibbsRT(1000, g));
  EXPECT_NEAR(g, 2.0 * (1 - std::log(1000.0)) - 0.002 * 1000 / 2 - 10000 / 1000.0 - 2.0, 1e-12);
  EXPECT_FALSE(ch4.GibbsRT(299, g));

  const ThermoSource t = ReadThermoSource(dir.Write("t.csv", Table()), "t.csv");
  EXPECT_EQ(t.form, ThermoSource::Form::Table);
  ASSERT_EQ(t.tables.at("TAB").T.size(), 10u);
  EXPECT_EQ(t.tables.at("TAB").T.front(), 400.0);
  EXPECT_EQ(t.tables.count("OTHER,NAME"), 1u);
}

// A malformed source names the file, the line and the reason.
TEST(ThermoSources, MalformedSources) {
  struct Case {
    const char* file;
    std::string text;
    const char* message;
  };
  std::string bad_number = ThermoInp();
  bad_number.replace(bad_number.find("-0.8000"), 7, "-0.8x00");
  const Case cases[] = {
      {"a.yaml", "species:\n- name: X\n  composition: {H: 2\n", "a.yaml, line 4: end of map flow"},
      {"b.yaml",
       "species:\n- name: X\n  composition: {H: 2}\n  thermo:\n    model: NASA7\n"
       "    temperature-ranges: [200, 1000]\n    data:\n    - [1, 2, 3]\n",
       "b.yaml, line 8: species X: a NASA7 row holds 7 numbers"},
      {"c.yaml", "species:\n- name: X\n  composition: {H: two}\n",
       "c.yaml, line 3: the count of H in X is not a number"},
      {"d.yaml", "title: no list\n", "d.yaml, line 1: holds no species list"},
      {"e.inp", bad_number,
       "e.inp, line 8: columns 49-64, field D16.9: \"-0.8x0000000D+03\" is not a number"},
      {"f.inp", "no start record\n", "f.inp: has no 'thermo' record"},
      {"g.csv", "name,T_K,logK\nX,300\n", "g.csv, line 2: a row must hold name,T_K,logK"},
      {"h.csv", "X,300,1\nX,300,2\n", "h.csv, line 1: X gives two rows at 300 K"},
  };
  for (const Case& c : cases) {
    Scratch dir;
    try {
      ReadThermoSource(dir.Write(c.file, c.text), c.file);
      ADD_FAILURE() << c.file << " was read";
    } catch (const RecipeError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos)
          << c.file << ": " << e.what();
    }
  }
}

// ---- the chemistry -----------------------------------------------------------------

TEST(DatabaseBuild, FormulasWeightsAndLogKOfClosedForm) {
  Scratch dir;
  Built b = Build(dir);
  const BuiltDatabase& db = b.db;
  ASSERT_EQ(db.components.size(), 3u);
  EXPECT_NEAR(db.components[1].mw, 2 * 1.00794 + 15.9994, 1e-12);

  // CH4 = 4 H2 - 2 H2O + CO2, its data from 300 K: the fit range is clipped.
  const BuiltEntry& ch4 = Entry(db.species, "CH4");
  EXPECT_EQ(ch4.formula, (std::vector<std::pair<int, double>>{{1, 4.0}, {2, -2.0}, {3, 1.0}}));
  EXPECT_NEAR(ch4.mw, 12.0107 + 4 * 1.00794, 1e-12);
  EXPECT_EQ(ch4.tlo, 300.0);
  EXPECT_EQ(ch4.thi, 1500.0);
  EXPECT_NE(ch4.clipped.find("298.15-1500.00 K clipped to the data: 300.00-1500.00 K"),
            std::string::npos);
  ASSERT_GE(ch4.T.size(), 3u);
  EXPECT_EQ(ch4.T[1], 302.0);
  EXPECT_EQ(ch4.T.back(), 1500.0);

  const Nasa7 &h2 = kSpecies[0], &h2o = kSpecies[1], &co2 = kSpecies[2];
  const auto ch4k = Expected({{4, Of(h2)}, {-2, Of(h2o)}, {1, Of(co2)}}, Of(kSpecies[3]), true);
  // GRAPHITE = 2 H2 - 2 H2O + CO2 from NASA9 data ending at 1200 K.
  const BuiltEntry& gr = Entry(db.minerals, "GRAPHITE");
  EXPECT_EQ(gr.formula, (std::vector<std::pair<int, double>>{{1, 2.0}, {2, -2.0}, {3, 1.0}}));
  EXPECT_EQ(gr.thi, 1200.0);
  EXPECT_EQ(gr.T.front(), 298.15);
  const auto grk = Expected({{2, Of(h2)}, {-2, Of(h2o)}, {1, Of(co2)}},
                            Of(Nasa9{200, 1200, -1.0e5, 1.5, -800, -7.0}), false);
  for (const auto& [e, k] : {std::pair{&ch4, ch4k}, std::pair{&gr, grk}}) {
    for (size_t i = 0; i < e->T.size(); i += 37) {
      const double T = e->T[i];
      EXPECT_NEAR(e->logk[i], k[0] + k[1] / T + k[2] * T + k[3] / (T * T) + k[4] * std::log10(T),
                  1e-9)
          << e->name << " at " << T;
    }
  }

  // The fit finds the closed form to rounding. The five terms are nearly
  // dependent, so a coefficient rounded to its seven digits moves the
  // others (a change of 0.0004 in b is taken up by d of -0.5): the test is
  // on the values, and on b, the term that carries log K, to 1e-4.
  FitDatabase(b.db);
  for (const auto& [e, k] : {std::pair{&Entry(b.db.species, "CH4"), ch4k},
                             std::pair{&Entry(b.db.minerals, "GRAPHITE"), grk}}) {
    EXPECT_LT(e->fit.maxdev, 1e-5) << e->name;
    EXPECT_FALSE(e->fit.minimax);
    EXPECT_NEAR(e->fit.coef[1], k[1], 1e-4 * std::abs(k[1])) << e->name;
    for (size_t j = 0; j < 5; ++j) EXPECT_EQ(HeldByD14(e->fit.coef[j]), e->fit.coef[j]);
  }
}

// Where two phases hold T the one of lower g is used; elsewhere the one
// whose range holds T.
TEST(DatabaseBuild, PhaseOfLowerGibbsEnergy) {
  Scratch dir;
  const Built b = Build(dir);
  const BuiltEntry& q = Entry(b.db.minerals, "Q");
  EXPECT_EQ(q.formula, (std::vector<std::pair<int, double>>{{3, 1.0}}));
  EXPECT_EQ(q.solution, 2);
  EXPECT_EQ(q.exponent, 0.5);
  const Nasa7 &a = kSpecies[4], &bb = kSpecies[5];
  const auto ka = Expected({{1, Of(kSpecies[2])}}, Of(a), false);
  const auto kb = Expected({{1, Of(kSpecies[2])}}, Of(bb), false);
  auto at = [&](const std::array<double, 5>& k, double T) {
    return k[0] + k[1] / T + k[4] * std::log10(T);
  };
  // Phase a alone below 500 K and phase b alone above 800 K; between them
  // b below 650 K and a above.
  for (const auto& [T, k] : {std::pair{400.15, ka}, std::pair{600.15, kb}, std::pair{700.15, ka},
                             std::pair{900.15, kb}}) {
    size_t i = 0;
    while (i < q.T.size() && q.T[i] != T) ++i;
    ASSERT_LT(i, q.T.size()) << T;
    EXPECT_NEAR(q.logk[i], at(k, T), 1e-9) << T;
  }
  // The phase of D(cr) with no data: the interval that ends below its
  // start is no data either, so the phases cover 300 to 1300 K.
  const BuiltEntry& d = Entry(b.db.minerals, "D");
  EXPECT_EQ(d.tlo, 300.0);
  EXPECT_EQ(d.thi, 1300.0);
}

TEST(DatabaseBuild, TableEntryAndItsFit) {
  Scratch dir;
  Built b = Build(dir);
  const BuiltEntry& t = Entry(b.db.species, "TAB");
  EXPECT_EQ(t.formula, (std::vector<std::pair<int, double>>{{1, 1.0}, {3, -0.5}}));
  EXPECT_NEAR(t.mw, 2 * 1.00794 - 0.5 * (12.0107 + 2 * 15.9994), 1e-12);
  // The table's own temperatures inside the range, which its rows clip.
  EXPECT_EQ(t.T.size(), 10u);
  EXPECT_EQ(t.tlo, 400.0);
  EXPECT_EQ(t.thi, 1300.0);
  FitDatabase(b.db);
  const BuiltEntry& f = Entry(b.db.species, "TAB");
  EXPECT_NEAR(f.fit.coef[0], 2.0, 1e-6);
  EXPECT_NEAR(f.fit.coef[1], -1500.0, 1e-3);
  EXPECT_LT(f.fit.maxdev, 1e-6);
}

// The file as written reads back with the program's reader to what was
// meant: names, formulas at the digits written, coefficients exactly.
TEST(DatabaseBuild, WrittenFileReadsBack) {
  Scratch dir;
  Built b = Build(dir);
  FitDatabase(b.db);
  const std::string text = FormatDatabase(b.recipe, b.db);
  EXPECT_EQ(text.rfind("TEST SYSTEM\r\n", 0), 0u);
  EXPECT_NE(text.find("  Source: thermo.inp\r\n"), std::string::npos);
  EXPECT_NE(text.find("\r\n  CH4 = 4 H2 - 2 H2O + 1 CO2\r\n"), std::string::npos);
  EXPECT_NE(text.find("\r\n  TAB = 1 H2 - 0.5 CO2\r\n"), std::string::npos);
  EXPECT_NE(text.find("\r\n  species.yaml Q(a) Q(b); fit 298.15-1500.00 K; max dev "),
            std::string::npos);
  EXPECT_NE(text.find("\r\nQ           44.01 1  1.000 3 0.500 2\r\n"), std::string::npos);
  EXPECT_NE(text.find("\r\nCH4             4-1.000 0 4.000 1-2.000 2 1.000 3\r\n"),
            std::string::npos);
  const DatabaseTables t = ReadDatabaseTables(text, "test", 3);
  ASSERT_EQ(t.species.size(), 3u);
  ASSERT_EQ(t.minerals.size(), 3u);
  EXPECT_EQ(t.components[2].name, "CO2");
  EXPECT_EQ(t.species[0].coef, b.db.species[0].fit.coef);
  EXPECT_EQ(t.minerals[1].solution, 2);

  // The check of the file against its recipe passes; an edited
  // coefficient makes its entry deviate beyond what it states.
  EXPECT_TRUE(CheckDatabase(b.db, text, "test").passed);
  std::string edited = text;
  const size_t at = edited.find("\r\n  species.yaml CH4;");
  const size_t coef = edited.find("\r\n", at + 2) + 2 + 8;
  edited.replace(coef, 14, " 0.9000000D+02");
  const DatabaseCheck c = CheckDatabase(b.db, edited, "edited");
  EXPECT_FALSE(c.passed);
  for (const CheckedEntry& e : c.entries) {
    EXPECT_EQ(e.passed, e.entry->name != "CH4") << e.entry->name;
  }
}

// ---- faults of a recipe --------------------------------------------------------------

// Each fault names the entry (or the recipe's line) and the reason.
TEST(DatabaseBuild, FaultsOfRecipes) {
  struct Case {
    const char* name;
    const char* recipe;
    const char* message;
  };
  const Case cases[] = {
      {"UnknownSourceName",
       "sources: [species.yaml]\ncomponents: [H2, H2O]\nspecies: [{name: X, source: Ch4}]\n",
       "species X (line 3): unknown source name Ch4: none of the sources has it (species.yaml); "
       "species.yaml has CH4"},
      {"ElementOutside", "sources: [species.yaml]\ncomponents: [H2, H2O]\nspecies: [CH4]\n",
       "species CH4 (line 3): element C lies outside the components (their elements: H O)"},
      {"ElementOutsideSpan", "sources: [species.yaml]\ncomponents: [H2O, CO2]\nspecies: [CH4]\n",
       "species CH4 (line 3): element"},
      {"DependentComponents",
       "sources: [species.yaml]\ncomponents: [H2, CO2, H2O, {name: QA, source: Q(a)}]\n",
       "component QA (line 2): the components are dependent: it is made of the components before "
       "it: QA = 1 CO2"},
      {"NameTooLong",
       "sources: [species.yaml]\ncomponents: [H2, H2O]\nspecies: [{name: METHANE1, source: CH4}, "
       "{name: METHANE12, source: CH4}]\n",
       "line 3: species METHANE12: the name is longer than the 8 columns of its field"},
      {"FitRangeWithoutData",
       "sources: [species.yaml]\ncomponents: [H2, H2O, CO2]\nspecies: [{name: CH4, fit: {tmin: "
       "100, tmax: 250}}]\n",
       "species CH4 (line 3): the fit range 100.00-250.00 K has no data (the data of the entry and "
       "its components cover 300.00-6000.00 K)"},
      {"PhaseWithoutData",
       "sources: [thermo.inp]\ncomponents: [{name: C, source: Cgas}]\nminerals: [{name: E, source: "
       "E(cr)}]\n",
       "mineral E (line 3): the sources give no temperature intervals for E(cr)"},
      {"FewTemperatures",
       "sources: [species.yaml]\ncomponents: [H2, H2O, CO2]\nspecies: [{name: CH4, fit: {tmin: "
       "300, tmax: 305}}]\n",
       "species CH4 (line 3): the fit range 300.00-305.00 K holds 4 temperatures of data; the five "
       "coefficients need at least 5"},
      {"GasAsMineral",
       "sources: [thermo.inp]\ncomponents: [{name: C, source: Cgas}]\nminerals: [{name: G, source: "
       "Cgas}]\n",
       "mineral G (line 3): Cgas in thermo.inp is a gas; a mineral is a condensed phase"},
      {"UnknownComponentInFormula",
       "sources: [species.yaml, table.csv]\ncomponents: [H2]\nspecies: [{name: TAB, formula: {CO: "
       "1}, logk: TAB}]\n",
       "species TAB (line 3): its formula names CO, which is not a component"},
      {"UnknownTable",
       "sources: [species.yaml, table.csv]\ncomponents: [H2]\nspecies: [{name: TAB, formula: {H2: "
       "1}, logk: TABX}]\n",
       "species TAB (line 3): unknown source name TABX: no log K table has it (table.csv)"},
      {"UnknownKey",
       "sources: [species.yaml]\ncomponents: [H2]\nminerals: [{name: X, source: Q(a), soluton: "
       "1}]\n",
       "line 3: mineral X: unknown key 'soluton'"},
      {"NamedTwice", "sources: [species.yaml]\ncomponents: [H2, H2O]\nspecies: [H2O]\n",
       "line 3: H2O is named twice"},
      {"Malformed", "sources: [species.yaml\ncomponents: [H2]\n",
       "line 2: end of sequence flow not found"},
      {"NoComponents", "sources: [species.yaml]\n", "line 1: the recipe has no 'components'"},
      {"ElementWithoutWeight", "sources: [bad.yaml]\ncomponents: [X]\n",
       "component X (line 2): element Xx has no atomic weight"},
  };
  for (const Case& c : cases) {
    Scratch dir;
    dir.Write("bad.yaml",
              "species:\n- name: X\n  composition: {Xx: 1}\n  thermo:\n    model: NASA7\n"
              "    temperature-ranges: [200, 1000]\n    data:\n    - [1, 0, 0, 0, 0, 0, 0]\n");
    try {
      Build(dir, c.recipe);
      ADD_FAILURE() << c.name << ": built";
    } catch (const RecipeError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos)
          << c.name << ": " << e.what();
    }
  }
}

// A coefficient that no field holds to its digits stops the build: F6.3
// writes 16.125 but -16.125 only as -16.13, and 0.1234 or 1/3 only
// rounded, which would leave the file's formula unbalanced and its log K
// that of another reaction; pair 8 of a mineral (F4.3) holds 1.5 as 1.50.
TEST(DatabaseBuild, CoefficientsTheFieldsHold) {
  Scratch dir;
  Built b = Build(dir,
                  "sources: [species.yaml, table.csv]\ncomponents: [H2, H2O, CO2]\n"
                  "species: [{name: TAB, formula: {H2: 16.125, CO2: 0.25}, logk: TAB}]\n");
  FitDatabase(b.db);
  EXPECT_NE(FormatDatabase(b.recipe, b.db).find("TAB             3-1.000 016.125 1 0.250 3"),
            std::string::npos);
  struct Case {
    const char* formula;
    const char* message;
  };
  const Case cases[] = {
      {"{H2: -16.125}", "its coefficient -16.125 of H2 does not fit its F6.3 field"},
      {"{H2: 0.1234}", "its coefficient 0.1234 of H2 does not fit its F6.3 field"},
      {"{H2: 1, CO2: 16.1254}", "its coefficient 16.1254 of CO2 does not fit its F6.3 field"},
  };
  for (const Case& c : cases) {
    b = Build(dir, std::string("sources: [species.yaml, table.csv]\ncomponents: [H2, H2O, CO2]\n"
                               "species: [{name: TAB, formula: ") +
                       c.formula + ", logk: TAB}]\n");
    FitDatabase(b.db);
    try {
      FormatDatabase(b.recipe, b.db);
      ADD_FAILURE() << c.formula << ": written";
    } catch (const RecipeError& e) {
      EXPECT_EQ(e.what(), std::string("species TAB (line 3): ") + c.message);
    }
  }
  // Solved from a composition: C = 1/3 of a component C3.
  dir.Write("c3.yaml",
            "species:\n- name: C3\n  composition: {C: 3}\n  thermo:\n    model: NASA7\n"
            "    temperature-ranges: [200, 6000]\n    data:\n    - [2.5, 0, 0, 0, 0, 1000, 1]\n"
            "- name: C\n  composition: {C: 1}\n  thermo:\n    model: NASA7\n"
            "    temperature-ranges: [200, 6000]\n    data:\n    - [2.5, 0, 0, 0, 0, 2000, 1]\n");
  b = Build(dir, "sources: [c3.yaml]\ncomponents: [C3]\nspecies: [C]\n");
  FitDatabase(b.db);
  try {
    FormatDatabase(b.recipe, b.db);
    ADD_FAILURE() << "C = 1/3 C3 written";
  } catch (const RecipeError& e) {
    EXPECT_NE(std::string(e.what()).find("species C (line 3): its coefficient 0.333333"),
              std::string::npos)
        << e.what();
  }
  // The exponent B likewise.
  b = Build(dir,
            "sources: [species.yaml]\ncomponents: [H2, H2O, CO2]\n"
            "minerals: [{name: Q, source: [Q(a), Q(b)], solution: 2, exponent: 0.6254}]\n");
  FitDatabase(b.db);
  try {
    FormatDatabase(b.recipe, b.db);
    ADD_FAILURE() << "exponent 0.6254 written";
  } catch (const RecipeError& e) {
    EXPECT_STREQ(e.what(), "mineral Q (line 3): its exponent 0.6254 does not fit its F6.3 field");
  }
}

// ---- numerics --------------------------------------------------------------------------

TEST(LeastSquares, SolvesAndRefusesDependentColumns) {
  // Columns 1, t, t^2 at t = 0..4 fit 1 + 2t - t^2 exactly.
  LeastSquares ls(5, 3);
  std::vector<double> b(5);
  for (int i = 0; i < 5; ++i) {
    ls.Column(0)[static_cast<size_t>(i)] = 1;
    ls.Column(1)[static_cast<size_t>(i)] = i;
    ls.Column(2)[static_cast<size_t>(i)] = i * i;
    b[static_cast<size_t>(i)] = 1 + 2.0 * i - i * i;
  }
  std::vector<double> x(3);
  ASSERT_TRUE(ls.Solve(b, {}, x));
  EXPECT_NEAR(x[0], 1, 1e-13);
  EXPECT_NEAR(x[1], 2, 1e-13);
  EXPECT_NEAR(x[2], -1, 1e-13);
  // Weights that leave only two rows cannot fix three unknowns.
  const std::vector<double> w{1, 1, 0, 0, 0};
  EXPECT_FALSE(ls.Solve(b, w, x));
  for (int i = 0; i < 5; ++i) ls.Column(2)[static_cast<size_t>(i)] = 3.0 - 0.5 * i;
  EXPECT_FALSE(ls.Solve(b, {}, x));
}

// A step in log K (a phase transition the five terms cannot follow) is
// fitted by the reweighted fit, whose largest deviation is smaller.
TEST(LogKFit, StepIsReweighted) {
  std::vector<double> T, y;
  for (double t = 300; t <= 1500; t += 2) {
    T.push_back(t);
    y.push_back(5 - 4000 / t + (t > 900 ? 0.1 : 0.0));
  }
  LogKFit fit;
  ASSERT_TRUE(FitLogK(T, y, fit));
  EXPECT_GT(fit.plain, kMinimaxAbove);
  EXPECT_TRUE(fit.minimax);
  EXPECT_LT(fit.maxdev, fit.plain);
  // The smallest largest deviation of a step of 0.1 is half of it.
  EXPECT_LT(fit.maxdev, 0.0505);
  EXPECT_EQ(LargestDeviation(fit.coef, T, y), fit.maxdev);
}

TEST(AtomicWeights, Table) {
  EXPECT_EQ(AtomicWeight("Sn"), 118.710);
  EXPECT_EQ(AtomicWeight("CL"), 35.453);
  EXPECT_EQ(AtomicWeight("cl"), 35.453);
  EXPECT_EQ(AtomicWeight("Mo"), 95.96);
  EXPECT_EQ(AtomicWeight("Xx"), 0.0);
  EXPECT_EQ(ElementSymbol("CL"), "Cl");
  EXPECT_EQ(ElementSymbol("CO"), "Co");  // in thermo.inp's capitals, cobalt
}

}  // namespace
}  // namespace quon
