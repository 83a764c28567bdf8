// quon database build and check on the shipped data: the recipe of
// examples/database rebuilds the shipped database (the same entries in the
// same order, formulas and weights to the digits written, every deviation
// within that of the shipped file plus 0.002), the six examples end on it as
// they do on the shipped one, tin added from thermo.inp forms cassiterite
// on cooling; and the command line's reports, exit statuses and one-line
// errors, after which nothing is written.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/RunFolder.h"
#include "thermo/DatabaseBuild.h"
#include "thermo/DatabaseReadBack.h"
#include "thermo/Recipe.h"

namespace quon {
namespace {

namespace fs = std::filesystem;
using test::Lines;
using test::ReadText;
using test::RunFolder;
using test::WriteText;

const fs::path kSource = QUON_SOURCE_DIR;

struct Rebuilt {
  Recipe recipe;
  BuiltDatabase db;
  std::string text;
};

Rebuilt Build(const fs::path& recipe) {
  Rebuilt r;
  r.recipe = ReadRecipe(recipe.string());
  r.db = EvaluateRecipe(r.recipe, ReadSources(r.recipe));
  FitDatabase(r.db);
  r.text = FormatDatabase(r.recipe, r.db);
  return r;
}

// The shipped recipe is built once for the tests of this file.
const Rebuilt& Shipped() {
  static const Rebuilt r = Build(kSource / "examples/database/recipe.yaml");
  return r;
}

// The deviation each entry of a database file states on its second text
// record, by name.
std::map<std::string, double> StatedDeviations(const std::string& text) {
  std::map<std::string, double> stated;
  const std::vector<std::string> lines = Lines(text);
  for (size_t k = 2; k < lines.size(); ++k) {
    const size_t at = lines[k].find("max dev ");
    if (at == std::string::npos) continue;
    std::string name = lines[k - 2].substr(0, 8);
    name.erase(name.find_last_not_of(' ') + 1);
    stated[name] = std::stod(lines[k].substr(at + 8));
  }
  return stated;
}

TEST(DatabaseBuildAcceptance, ShippedRecipeRebuildsTheShippedDatabase) {
  const Rebuilt& r = Shipped();
  const std::string shipped_text = ReadText(kSource / "examples/morvaxin.dat");
  const DatabaseTables shipped = ReadDatabaseTables(shipped_text, "morvaxin.dat", 18);
  const DatabaseTables rebuilt = ReadDatabaseTables(r.text, "rebuilt", 18);

  ASSERT_EQ(rebuilt.components.size(), shipped.components.size());
  for (size_t k = 0; k < shipped.components.size(); ++k) {
    EXPECT_EQ(rebuilt.components[k].name, shipped.components[k].name);
    EXPECT_EQ(rebuilt.components[k].mw, shipped.components[k].mw) << shipped.components[k].name;
  }
  // Read from fields of the same width, formulas and weights agree to the
  // digits written exactly when the values read are equal.
  ASSERT_EQ(rebuilt.species.size(), 138u);
  ASSERT_EQ(shipped.species.size(), 138u);
  for (size_t k = 0; k < shipped.species.size(); ++k) {
    EXPECT_EQ(rebuilt.species[k].name, shipped.species[k].name);
    EXPECT_EQ(rebuilt.species[k].formula, shipped.species[k].formula) << shipped.species[k].name;
  }
  ASSERT_EQ(rebuilt.minerals.size(), 58u);
  ASSERT_EQ(shipped.minerals.size(), 58u);
  for (size_t k = 0; k < shipped.minerals.size(); ++k) {
    const DatabaseTables::Entry &a = rebuilt.minerals[k], &b = shipped.minerals[k];
    EXPECT_EQ(a.name, b.name);
    EXPECT_EQ(a.formula, b.formula) << b.name;
    EXPECT_EQ(a.mw, b.mw) << b.name;
    EXPECT_EQ(a.solution, b.solution) << b.name;
    EXPECT_EQ(a.exponent, b.exponent) << b.name;
  }

  // Each entry deviates from its source by at most what the shipped file
  // states for it, plus 0.002; and the rebuilt file states its own
  // deviation rounded up.
  const std::map<std::string, double> stated = StatedDeviations(shipped_text);
  const std::map<std::string, double> own = StatedDeviations(r.text);
  for (const std::vector<BuiltEntry>* block : {&r.db.species, &r.db.minerals}) {
    for (const BuiltEntry& e : *block) {
      ASSERT_EQ(stated.count(e.name), 1u) << e.name;
      EXPECT_LE(e.fit.maxdev, stated.at(e.name) + 0.002) << e.name;
      EXPECT_GE(own.at(e.name), e.fit.maxdev) << e.name;
      EXPECT_LE(own.at(e.name), e.fit.maxdev + 1e-4) << e.name;
    }
  }
}

// What a run leaves: its status, its last console line, and per point of
// the results table the temperature and the minerals present.
struct RunEnd {
  int status = -1;
  std::string last;
  std::vector<std::string> points;
};

RunEnd RunOn(const std::string& example, const std::string& database, const std::string& args) {
  RunFolder dir;
  fs::copy_file(kSource / "examples" / example / "quonrun.dat", dir.path() / "quonrun.dat");
  WriteText(dir.path() / "morvaxin.dat", database);
  RunEnd end;
  end.status = dir.Run(args + " --results r.csv");
  for (const std::string& l : Lines(ReadText(dir.path() / "console.txt"))) {
    if (l.find_first_not_of(' ') != std::string::npos) end.last = l;
  }
  const std::vector<std::string> rows = Lines(ReadText(dir.path() / "r.csv"));
  if (rows.empty()) return end;
  std::vector<std::string> head;
  std::stringstream hs(rows[0]);
  for (std::string f; std::getline(hs, f, ',');) head.push_back(f);
  for (size_t k = 1; k < rows.size(); ++k) {
    std::stringstream rs(rows[k]);
    std::string point;
    size_t c = 0;
    for (std::string f; std::getline(rs, f, ','); ++c) {
      if (head[c] == "temp_c") point = f + ":";
      if (head[c].rfind("min:", 0) == 0 && std::stod(f) > 0) point += " " + head[c].substr(4);
    }
    end.points.push_back(point);
  }
  return end;
}

TEST(DatabaseBuildAcceptance, ExamplesEndOnTheRebuiltDatabaseAsOnTheShipped) {
  const std::string shipped = ReadText(kSource / "examples/morvaxin.dat");
  for (const char* example : {"cooling", "single", "buffered", "mixing", "titration", "echo"}) {
    const RunEnd a = RunOn(example, shipped, "");
    const RunEnd b = RunOn(example, Shipped().text, "");
    EXPECT_EQ(b.status, a.status) << example;
    EXPECT_EQ(b.last, a.last) << example;
    EXPECT_EQ(b.points, a.points) << example;
    if (std::string(example) == "cooling") {
      EXPECT_EQ(b.points.size(), 38u);
      EXPECT_EQ(b.last, "     TEMP =  150.000  EXECUTION STOPPED.");
    }
  }
}

TEST(DatabaseBuildAcceptance, TinFormsCassiteriteOnCooling) {
  const Rebuilt tin = Build(kSource / "examples/tin/recipe.yaml");
  ASSERT_EQ(tin.db.components.size(), 19u);
  EXPECT_EQ(tin.db.components.back().name, "SNCL2");
  EXPECT_NEAR(tin.db.components.back().mw, 118.710 + 2 * 35.453, 1e-9);
  // The shipped entries come first and from the YAML lists, as before.
  const DatabaseTables t = ReadDatabaseTables(tin.text, "tin", 19);
  const DatabaseTables s = ReadDatabaseTables(Shipped().text, "shipped", 18);
  ASSERT_EQ(t.species.size(), s.species.size() + 13);
  for (size_t k = 0; k < s.species.size(); ++k) EXPECT_EQ(t.species[k].coef, s.species[k].coef);
  const DatabaseTables::Entry& cassiterite = t.minerals[t.minerals.size() - 2];
  EXPECT_EQ(cassiterite.name, "CASSITER");
  EXPECT_EQ(cassiterite.formula,
            (std::vector<std::pair<int, double>>{{1, -1.0}, {2, 2.0}, {5, -2.0}, {19, 1.0}}));
  EXPECT_EQ(t.minerals.back().name, "HERZENBE");

  const RunEnd run = RunOn("tin", tin.text, "--robust");
  EXPECT_EQ(run.status, 0);
  ASSERT_EQ(run.points.size(), 38u);
  EXPECT_EQ(run.points.front().find("CASSITER"), std::string::npos);
  EXPECT_NE(run.points.back().find("CASSITER"), std::string::npos) << run.points.back();
  int with = 0;
  for (const std::string& p : run.points) with += p.find("CASSITER") != std::string::npos;
  EXPECT_GT(with, 10);
}

// Elements the examples do not use, from each form of the data: NASA9 of
// thermo.inp read through its fixed columns, and NASA7 of the YAML lists.
// The formulas and weights are the same. The metals' log K agree to the
// data's own differences; the gases less closely, since the 2002 update
// revised heats of formation (of the lithium and boron species by up to
// 0.4 log units), but far within what a fault of sign or factor would
// give.
TEST(DatabaseBuildAcceptance, OtherElementsFromBothForms) {
  const std::string body =
      "fit: {tmin: 300.0}\n"
      "components: [H2, H2O, HCL, HBr, {name: LICL, source: LiCL}, BCL3, {name: NICL2, source: "
      "NiCL2}, {name: MOO3, source: MoO3}, {name: ZN, source: Zn}]\n"
      "species: [Br, Br2, {name: LI, source: Li}, {name: LIOH, source: LiOH}, HBO2]\n"
      "minerals: [{name: NICKEL, source: Ni(cr)}, {name: MOLYBDEN, source: Mo(cr)}, {name: ZINC, "
      "source: [Zn(cr), Zn(L)]}]\n";
  RunFolder dir;
  const fs::path data = kSource / "data/thermo-source";
  WriteText(dir.path() / "inp.yaml", "sources: [" + (data / "thermo.inp").string() + "]\n" + body);
  WriteText(dir.path() / "yaml.yaml", "sources: [" + (data / "nasa_gas.yaml").string() + ", " +
                                          (data / "nasa_condensed.yaml").string() + "]\n" + body);
  Rebuilt a = Build(dir.path() / "inp.yaml");
  Rebuilt b = Build(dir.path() / "yaml.yaml");
  for (size_t c = 0; c < a.db.components.size(); ++c) {
    EXPECT_EQ(a.db.components[c].mw, b.db.components[c].mw) << a.db.components[c].name;
  }
  EXPECT_NEAR(a.db.components[4].mw, 6.941 + 35.453, 1e-12);
  EXPECT_NEAR(a.db.components[5].mw, 10.811 + 3 * 35.453, 1e-12);
  EXPECT_EQ(a.db.minerals[1].formula,
            (std::vector<std::pair<int, double>>{{1, 3.0}, {2, -3.0}, {8, 1.0}}));  // Mo
  for (const auto& [ea, eb] :
       {std::pair{&a.db.species, &b.db.species}, std::pair{&a.db.minerals, &b.db.minerals}}) {
    for (size_t k = 0; k < ea->size(); ++k) {
      const BuiltEntry &x = (*ea)[k], &y = (*eb)[k];
      EXPECT_EQ(x.formula, y.formula) << x.name;
      EXPECT_EQ(x.mw, y.mw) << x.name;
      const double tolerance = x.block == RecipeEntry::Block::Mineral ? 0.005 : 0.5;
      size_t common = 0;
      for (size_t i = 0; i < x.T.size(); ++i) {
        for (size_t j = 0; j < y.T.size(); ++j) {
          if (y.T[j] != x.T[i]) continue;
          EXPECT_NEAR(x.logk[i], y.logk[j], tolerance) << x.name << " at " << x.T[i];
          ++common;
        }
      }
      EXPECT_GT(common, 100u) << x.name;
    }
  }
}

// ---- the command line ---------------------------------------------------------

struct Command {
  int status;
  std::string out;
  std::string err;
};

Command Quon(const RunFolder& dir, const std::string& args) {
  const int status = dir.RunWith(args);
  return {status, ReadText(dir.path() / "console.txt"), ReadText(dir.path() / "stderr.txt")};
}

std::set<std::string> Files(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

const std::string kSources = "sources: [" +
                             (kSource / "data/thermo-source/nasa_gas.yaml").string() + ", " +
                             (kSource / "data/thermo-source/nasa_condensed.yaml").string() + "]\n";

TEST(DatabaseCommand, BuildCheckAndFitTable) {
  RunFolder dir;
  WriteText(dir.path() / "r.yaml", "title: SMALL\n" + kSources +
                                       "components: [H2, H2O, CO2]\n"
                                       "species: [O2, CO, CH4]\n"
                                       "minerals: [{name: GRAPHITE, source: C(gr)}]\n");
  Command c = Quon(dir, "database build r.yaml -o small.dat --fit-table fits.csv");
  ASSERT_EQ(c.status, 0) << c.err;
  EXPECT_EQ(c.err, "");
  EXPECT_EQ(Lines(c.out).front(),
            "quon: built small.dat from r.yaml: 3 components, 3 species, 1 minerals");
  EXPECT_EQ(ReadText(dir.path() / "small.dat").rfind("SMALL\r\n", 0), 0u);
  const std::vector<std::string> fits = Lines(ReadText(dir.path() / "fits.csv"));
  EXPECT_EQ(fits.front(), "name,block,T_K,logK_source,logK_fit");
  EXPECT_EQ(fits[1].rfind("O2,species,298.15,", 0), 0u);
  EXPECT_EQ(fits.size(), 1u + 3 * 602 + 602);  // 298.15 every 2 K, and 1500
  EXPECT_EQ(fits.back().rfind("GRAPHITE,mineral,1500,", 0), 0u);

  c = Quon(dir, "database check r.yaml small.dat --fit-table check.csv");
  EXPECT_EQ(c.status, 0) << c.out << c.err;
  std::vector<std::string> out = Lines(c.out);
  EXPECT_EQ(out.back(), "quon: 7 of 7 entries agree");
  EXPECT_EQ(out[1], "block     name      fit range, K      max dev  stated   formula  weight");
  EXPECT_EQ(Lines(ReadText(dir.path() / "check.csv")).size(), fits.size());

  // An entry whose formula differs, or whose log K the file no longer
  // gives within what it states, fails the check with status 3.
  std::string text = ReadText(dir.path() / "small.dat");
  text.replace(text.find(" 1.000 3\r\n  CO = "), 6, " 2.000");
  const size_t ch4 = text.find("\r\n", text.find("  nasa_gas.yaml CH4;")) + 2;
  text.replace(ch4 + 8, 14, " 0.1000000D+02");
  WriteText(dir.path() / "edited.dat", text);
  c = Quon(dir, "database check r.yaml edited.dat");
  EXPECT_EQ(c.status, 3) << c.out;
  out = Lines(c.out);
  EXPECT_EQ(out.back(), "quon: 5 of 7 entries agree");
  std::map<std::string, std::string> rows;
  for (const std::string& l : out) rows[l.substr(0, 18)] = l;
  EXPECT_NE(rows["species   CO      "].find("  differs        -"), std::string::npos) << c.out;
  EXPECT_NE(rows["species   CH4     "].find("agrees        -  above its stated deviation"),
            std::string::npos)
      << c.out;
}

// Every fault is one line on standard error naming the recipe, the entry
// and the reason, with status 1; the database named by -o keeps its
// contents and nothing else is left in its folder.
TEST(DatabaseCommand, FaultsWriteNothing) {
  struct Case {
    const char* name;
    std::string recipe;
    std::string error;
  };
  const std::string c3 = "components: [H2, H2O, CO2]\n";
  const std::string with_table =
      "sources: [" + (kSource / "data/thermo-source/nasa_gas.yaml").string() + ", t.csv]\n";
  const Case cases[] = {
      {"UnknownSourceName", kSources + c3 + "species: [{name: METHANE, source: CH5}]\n",
       "quon: r.yaml: species METHANE (line 3): unknown source name CH5: none of the sources has "
       "it (" +
           (kSource / "data/thermo-source/nasa_gas.yaml").string() + ", " +
           (kSource / "data/thermo-source/nasa_condensed.yaml").string() + ")"},
      {"ElementOutside", kSources + c3 + "species: [H2S]\n",
       "quon: r.yaml: species H2S (line 3): element S lies outside the components (their "
       "elements: H O C)"},
      {"DependentComponents", kSources + "components: [H2, O2, H2O]\n",
       "quon: r.yaml: component H2O (line 2): the components are dependent: it is made of the "
       "components before it: H2O = 1 H2 + 0.5 O2"},
      {"NameNoFieldHolds", kSources + c3 + "species: [CH3OH, \"HCHO,formaldehy\"]\n",
       "quon: r.yaml, line 3: species HCHO,formaldehy: the name is longer than the 8 columns of "
       "its field; give the entry a name of its own: {name: ..., source: HCHO,formaldehy}"},
      {"CoefficientNoFieldHolds",
       with_table + c3 + "minerals: [{name: T, formula: {H2O: -123.4567}, logk: T}]\n",
       "quon: r.yaml: mineral T (line 3): its coefficient -123.4567 of H2O does not fit its F6.3 "
       "field"},
      {"FitRangeWithoutData",
       kSources + c3 + "species: [{name: CO, fit: {tmin: 6500, tmax: 7000}}]\n",
       "quon: r.yaml: species CO (line 3): the fit range 6500.00-7000.00 K has no data (the data "
       "of the entry and its components cover 200.00-6000.00 K)"},
      {"MalformedRecipe", kSources + c3 + "species: [O2\n",
       "quon: r.yaml, line 4: end of sequence flow not found"},
      {"MalformedSource", "sources: [bad.yaml]\n" + c3,
       "quon: r.yaml: bad.yaml, line 5: species H2: 'temperature-ranges' needs at least two "
       "temperatures"},
  };
  for (const Case& k : cases) {
    RunFolder dir;
    std::string recipe = k.recipe;
    std::string error = k.error;
    WriteText(dir.path() / "t.csv", "T,300,1\nT,400,2\nT,500,3\nT,600,4\nT,700,5\nT,800,6\n");
    WriteText(dir.path() / "bad.yaml",
              "species:\n- name: H2\n  composition: {H: 2}\n  thermo:\n    model: NASA7\n"
              "    temperature-ranges: [200]\n    data: []\n");
    WriteText(dir.path() / "r.yaml", recipe);
    WriteText(dir.path() / "out.dat", "previous contents\n");
    const std::set<std::string> before = Files(dir.path());
    const Command c = Quon(dir, "database build r.yaml -o out.dat --fit-table fits.csv");
    EXPECT_EQ(c.status, 1) << k.name;
    EXPECT_EQ(c.out, "") << k.name;
    EXPECT_EQ(c.err, error + "\n") << k.name;
    EXPECT_EQ(ReadText(dir.path() / "out.dat"), "previous contents\n") << k.name;
    std::set<std::string> after = Files(dir.path());
    after.erase("console.txt");
    after.erase("stderr.txt");
    EXPECT_EQ(after, before) << k.name;
  }
}

TEST(DatabaseCommand, Arguments) {
  RunFolder dir;
  struct Case {
    const char* args;
    int status;
    const char* err;
  };
  const Case cases[] = {
      {"database", 1, "quon: database: build or check? (quon database --help)\n"},
      {"database frob r.yaml", 1, "quon: database: unknown command frob (build or check)\n"},
      {"database build r.yaml", 1, "quon: database build: -o FILE names the database to write\n"},
      {"database build r.yaml -o", 1, "quon: database: option -o needs a value\n"},
      {"database check r.yaml", 1, "quon: database check: expected RECIPE.yaml FILE\n"},
      {"database check r.yaml x.dat -o y.dat", 1,
       "quon: database check: -o is an option of build\n"},
      {"database build r.yaml -o x.dat --frob", 1, "quon: database: unknown option: --frob\n"},
      {"database build nosuch.yaml -o x.dat", 1, "quon: nosuch.yaml: no such file\n"},
  };
  for (const Case& k : cases) {
    const Command c = Quon(dir, k.args);
    EXPECT_EQ(c.status, k.status) << k.args;
    EXPECT_EQ(c.err, k.err) << k.args;
  }
  const Command help = Quon(dir, "database --help");
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("Usage: quon database build RECIPE.yaml -o FILE [--fit-table CSV]\n", 0),
            0u);
  EXPECT_FALSE(fs::exists(dir.path() / "x.dat"));
}

}  // namespace
}  // namespace quon
