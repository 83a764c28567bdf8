/*
 * Parses the words after `quon database` and runs one of two jobs: building a database from a
 * recipe, or checking an existing file against one. Both start alike, with ReadRecipe, ReadSources
 * and EvaluateRecipe filling a BuiltDatabase in that order, as each step needs the one before. The
 * build then fits it, formats it as text and replaces the output file; the check hands it to
 * CheckDatabase with the file's text. State is held in locals and passed down as arguments.
 * Reports go to `out`, while a fault becomes one line on `err` and the exit status.
 */
#include "driver/DatabaseCommand.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "io/FieldFormat.h"
#include "io/FileReplace.h"
#include "io/Units.h"
#include "solver/Arrays.h"
#include "thermo/DatabaseBuild.h"
#include "thermo/DatabaseReadBack.h"
#include "thermo/Recipe.h"
#include "thermo/ThermoSources.h"

namespace quon {
namespace {

const char* const kHelp = R"(Usage: quon database build RECIPE.yaml -o FILE [--fit-table CSV]
       quon database check RECIPE.yaml FILE [--fit-table CSV]
Builds a thermodynamic database in the layout of morvaxin.dat from a recipe
and the standard data it names (NASA7 or NASA9 species lists in YAML, NASA
Glenn thermo.inp files, CSV tables of name,T_K,logK), or checks a database
against them. Paths in the recipe are relative to the recipe's folder.

  build   fits log K of every species and mineral of the recipe and writes
          FILE whole, read back with quon's own reader first; a failed build
          leaves FILE as it was
  check   recomputes every entry of FILE from the recipe's sources and
          prints its largest deviation over its fit range, and whether its
          formula and molecular weight agree

Options:
  -o FILE          the database to write (build)
  --fit-table CSV  write T, the source's log K and the fitted (build) or the
                   file's (check) log K of every species and mineral to CSV
                   (columns name,block,T_K,logK_source,logK_fit)
  -h, --help       show this text and exit

Exit status:
  0  built; or checked, every entry within its stated deviation plus 1e-6,
     its formula and weight agreeing
  1  a bad argument, recipe or source (one line naming the recipe, the entry
     and the reason); nothing is written
  3  a check that found an entry off, or a file that could not be written
  4  a fault of the program itself
)";

// Console lines of the build and the check.
const io::StaticLayout kBuilt(
    R"("quon: built ",A," from ",A,": ",A," components, ",A," species, ",A," minerals")");
// The ~ in the raw string's delimiter is needed: the layout itself contains )" near its end, which
// would close a plain R"( string early.
const io::StaticLayout kLargest(R"~("quon: largest deviation ",F6.4," (",A,")")~");
const io::StaticLayout kEntryNote(R"("quon: ",A,": ",A)");
const io::StaticLayout kReweighted(
    R"("quon: ",A,": the least-squares fit deviates by ",F6.4,", the reweighted fit by ",F6.4)");
const io::StaticLayout kCheckHead(
    R"("quon: checking ",A," against ",A,/,"block     name      fit range, K      max dev  stated   formula  weight")");
const io::StaticLayout kCheckComponent(R"(A9,1X,A8,40X,A7,2X,A)");
const io::StaticLayout kCheckEntry(R"(A9,1X,A8,1X,F7.2,"-",F7.2,1X,F8.5,2X,F7.4,2X,A7,2X,A7,A)");
// The nine characters of "     none" take the place of 2X,F7.4 in kCheckEntry, so the columns
// after it line up in both layouts.
const io::StaticLayout kCheckUnstated(
    R"(A9,1X,A8,1X,F7.2,"-",F7.2,1X,F8.5,"     none",2X,A7,2X,A7,A)");
const io::StaticLayout kCheckMissing(R"(A9,1X,A8,2X,"not in the file")");
const io::StaticLayout kCheckExtra(R"("quon: the file also has ",A,", which the recipe does not")");
const io::StaticLayout kCheckSummary(R"("quon: ",A," of ",A," entries agree")");

// Formats into memory first so that carriage returns can be dropped before the text reaches the
// console.
void Print(FILE* out, const io::Layout& layout, std::initializer_list<io::Value> values) {
  std::string text;
  io::Format(layout, values, text);
  text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
  std::fputs(text.c_str(), out);
}

// The block's word, blank-padded to its A9 field (an A field writes a
// shorter value right-justified).
Text<9> BlockWord(RecipeEntry::Block b) {
  return Text<9>(b == RecipeEntry::Block::Component ? "component"
                 : b == RecipeEntry::Block::Species ? "species"
                                                    : "mineral");
}

// An empty `table` means no fit table is wanted. When `help` is set the strings stay empty,
// because ParseArguments returns before filling them.
struct Arguments {
  std::string command;  // build or check
  std::string recipe;
  std::string file;
  std::string table;
  bool help = false;
};

// Returns the status it was given, so a caller can report and leave in one statement; without a
// status the fault counts as bad input.
int Fail(FILE* err, const std::string& message, int status = io::kExitInputError) {
  std::fprintf(err, "quon: %s\n", message.c_str());
  return status;
}

// "RECIPE: what" for a fault of an entry or a source, "RECIPE, line N: what"
// for one of the recipe's own text.
std::string InRecipe(const std::string& recipe, const RecipeError& e) {
  const std::string what = e.what();
  return recipe + (what.compare(0, 5, "line ") == 0 ? ", " : ": ") + what;
}

// The words after "database": the command, then its words in any order.
bool ParseArguments(int argc, char** argv, Arguments& a, std::string& error) {
  CLI::App app("quon database");
  // Called without a name, this removes CLI11's own help flag. That flag makes parse throw, and
  // the throw would be reported below as an error; the plain flag added next only sets a.help.
  app.set_help_flag();
  app.add_flag("-h,--help", a.help);
  // Unknown options are collected instead of thrown, so that the code below can name the first of
  // them in its own words.
  app.allow_extras();
  std::vector<std::string> words;
  std::vector<std::string> output;
  std::vector<std::string> table;
  app.add_option("words", words);
  // expected(1) stops the vector from swallowing the words that follow: in `-o out.dat r.yaml` the
  // recipe still lands in `words`. TakeAll accepts a repeated option, and the last value is the
  // one used.
  app.add_option("-o", output)->expected(1)->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  app.add_option("--fit-table", table)
      ->expected(1)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ArgumentMismatch& e) {
    const std::string what = e.what();
    error = "database: option " + what.substr(0, what.find(':')) + " needs a value";
    return false;
  } catch (const CLI::ParseError& e) {
    error = std::string("database: ") + e.what();
    return false;
  }
  // Help wins over missing words and unknown options, but not over a parse error, which has
  // already returned.
  if (a.help) return true;
  std::vector<std::string> extras = app.remaining();
  if (!extras.empty()) {
    error = "database: unknown option: " + extras.front();
    return false;
  }
  if (words.empty()) {
    error = "database: build or check? (quon database --help)";
    return false;
  }
  a.command = words.front();
  if (a.command != "build" && a.command != "check") {
    error = "database: unknown command " + a.command + " (build or check)";
    return false;
  }
  // The count includes the command itself: build takes {build, recipe}, check takes {check,
  // recipe, file}.
  const size_t want = a.command == "build" ? 2 : 3;
  if (words.size() != want) {
    error = "database " + a.command + ": " +
            (a.command == "build" ? "expected RECIPE.yaml -o FILE" : "expected RECIPE.yaml FILE");
    return false;
  }
  a.recipe = words[1];
  if (a.command == "check") {
    a.file = words[2];
    if (!output.empty()) {
      error = "database check: -o is an option of build";
      return false;
    }
  } else {
    if (output.empty() || output.back().empty()) {
      error = "database build: -o FILE names the database to write";
      return false;
    }
    a.file = output.back();
  }
  if (!table.empty()) {
    a.table = table.back();
    if (a.table.empty()) {
      error = "database: --fit-table: empty file name";
      return false;
    }
  }
  return true;
}

// Binary mode keeps line ends as they are in the file. An empty file is no failure: it gives empty
// text and true.
bool ReadWhole(const std::string& path, std::string& text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::stringstream ss;
  ss << in.rdbuf();
  text = ss.str();
  return !in.bad();
}

// The whole text is formed in memory before the first write, so a fault caught in the try block
// leaves an existing FILE untouched.
int Build(const Arguments& a, FILE* out, FILE* err) {
  Recipe recipe;
  std::vector<ThermoSource> sources;
  BuiltDatabase db;
  std::string text;
  try {
    recipe = ReadRecipe(a.recipe);
    sources = ReadSources(recipe);
    db = EvaluateRecipe(recipe, sources);
    FitDatabase(db);
    text = FormatDatabase(recipe, db);
  } catch (const RecipeError& e) {
    return Fail(err, InRecipe(a.recipe, e));
  } catch (const DatabaseUnreadable& e) {
    // Here the unreadable database is the program's own product, hence the internal status; in
    // Check the same exception concerns the user's file and gives kExitWriteError.
    return Fail(err, a.recipe + ": " + e.what(), io::kExitInternal);
  }
  std::string error;
  if (!io::ReplaceFileWhole(a.file, text, error)) {
    return Fail(err, "cannot write " + a.file + ": " + error, io::kExitWriteError);
  }
  // The database is written first, so when only the table fails the status is kExitWriteError with
  // the new database already in place.
  if (!a.table.empty() && !io::ReplaceFileWhole(a.table, FitTable(db), error)) {
    return Fail(err, "cannot write " + a.table + ": " + error, io::kExitWriteError);
  }

  const std::string ncomp = std::to_string(db.components.size());
  const std::string nspecies = std::to_string(db.species.size());
  const std::string nminerals = std::to_string(db.minerals.size());
  Print(out, kBuilt,
        {std::string_view(a.file), std::string_view(a.recipe), std::string_view(ncomp),
         std::string_view(nspecies), std::string_view(nminerals)});
  // Entries whose fit ranges were clipped alike are named on one line.
  std::vector<std::pair<std::string, std::string>> clipped;  // how, which entries
  // Stays null when the recipe has neither species nor minerals, and the line on the largest
  // deviation is then left out. On a tie the earlier entry is kept, species before minerals.
  const BuiltEntry* worst = nullptr;
  for (const std::vector<BuiltEntry>* block : {&db.species, &db.minerals}) {
    for (const BuiltEntry& e : *block) {
      if (worst == nullptr || e.fit.maxdev > worst->fit.maxdev) worst = &e;
      if (e.clipped.empty()) continue;
      // A linear search keeps the groups in order of first appearance. If A and B carry the same
      // clipping text, they print as one line ending in "A B".
      auto it = std::find_if(clipped.begin(), clipped.end(),
                             [&](const auto& c) { return c.first == e.clipped; });
      if (it == clipped.end()) {
        clipped.emplace_back(e.clipped, e.name);
      } else {
        it->second += " " + e.name;
      }
    }
  }
  for (const auto& [how, names] : clipped) {
    Print(out, kEntryNote, {std::string_view(how), std::string_view(names)});
  }
  for (const std::vector<BuiltEntry>* block : {&db.species, &db.minerals}) {
    for (const BuiltEntry& e : *block) {
      // Only entries whose plain least-squares deviation exceeds the threshold are listed, with
      // the deviation before and after reweighting.
      if (e.fit.plain > kMinimaxAbove) {
        Print(out, kReweighted, {std::string_view(e.name), e.fit.plain, e.fit.maxdev});
      }
    }
  }
  if (worst != nullptr) {
    Print(out, kLargest, {worst->fit.maxdev, std::string_view(worst->name)});
  }
  return io::kExitOk;
}

// Unlike Build, this does not call FitDatabase: the file's entries are judged against the values
// evaluated from the sources, not against a new fit.
int Check(const Arguments& a, FILE* out, FILE* err) {
  Recipe recipe;
  std::vector<ThermoSource> sources;
  BuiltDatabase db;
  try {
    recipe = ReadRecipe(a.recipe);
    sources = ReadSources(recipe);
    db = EvaluateRecipe(recipe, sources);
  } catch (const RecipeError& e) {
    return Fail(err, InRecipe(a.recipe, e));
  }
  std::string text;
  std::error_code ec;
  // With the error code the test returns false instead of throwing, and it turns away directories
  // as well as missing paths before anything is opened.
  if (!std::filesystem::is_regular_file(a.file, ec) || !ReadWhole(a.file, text)) {
    return Fail(err, a.file + ": no such file");
  }
  DatabaseCheck check;
  try {
    check = CheckDatabase(db, text, std::filesystem::path(a.file).filename().string());
  } catch (const DatabaseUnreadable& e) {
    return Fail(err,
                a.file + " does not read as a database of the recipe's " +
                    std::to_string(db.components.size()) + " components: " + e.what(),
                io::kExitWriteError);
  }
  // Keep this after CheckDatabase: FitTable sees only db, and no FitDatabase has run on this path
  // to supply fitted values.
  if (!a.table.empty()) {
    std::string error;
    if (!io::ReplaceFileWhole(a.table, FitTable(db), error)) {
      return Fail(err, "cannot write " + a.table + ": " + error, io::kExitWriteError);
    }
  }

  Print(out, kCheckHead, {std::string_view(a.file), std::string_view(a.recipe)});
  int agree = 0;
  for (const CheckedEntry& c : check.entries) {
    const BuiltEntry& e = *c.entry;
    if (c.passed) ++agree;
    // A missing entry has nothing to compare, so its line ends here; it still counts in the total
    // of the summary.
    if (!c.found) {
      Print(out, kCheckMissing, {BlockWord(e.block), Name(e.name)});
      continue;
    }
    // The weight has three outcomes: zero prints a dash, positive agrees, negative differs.
    const char* weight = c.weight == 0 ? "-" : c.weight > 0 ? "agrees" : "differs";
    if (e.block == RecipeEntry::Block::Component) {
      Print(out, kCheckComponent, {BlockWord(e.block), Name(e.name), "agrees", weight});
      continue;
    }
    std::string note;
    if (!c.solution) note += "  solid solution differs";
    // The slack is the one the help text promises. With 0.0123 stated, a deviation of 0.0123005
    // gets no note and 0.012302 does. The note only explains the line; c.passed decides the count.
    if (c.stated >= 0 && c.maxdev > c.stated + 1e-6) note += "  above its stated deviation";
    // A negative `stated` marks an entry without a stated deviation, which prints as "none"
    // instead of a number.
    if (c.stated < 0) {
      Print(out, kCheckUnstated,
            {BlockWord(e.block), Name(e.name), e.tlo, e.thi, c.maxdev,
             c.formula ? "agrees" : "differs", weight, std::string_view(note)});
    } else {
      Print(out, kCheckEntry,
            {BlockWord(e.block), Name(e.name), e.tlo, e.thi, c.maxdev, c.stated,
             c.formula ? "agrees" : "differs", weight, std::string_view(note)});
    }
  }
  for (const std::string& x : check.extra) Print(out, kCheckExtra, {std::string_view(x)});
  const std::string nagree = std::to_string(agree);
  const std::string nall = std::to_string(check.entries.size());
  Print(out, kCheckSummary, {std::string_view(nagree), std::string_view(nall)});
  // The status follows check.passed alone, not the counts printed above.
  return check.passed ? io::kExitOk : io::kExitWriteError;
}

}  // namespace

int DatabaseCommand(int argc, char** argv, FILE* out, FILE* err) {
  Arguments a;
  std::string error;
  if (!ParseArguments(argc, argv, a, error)) return Fail(err, error);
  if (a.help) {
    std::fputs(kHelp, out);
    return io::kExitOk;
  }
  // ParseArguments accepts no command but build and check, so anything other than build is a check
  // here.
  return a.command == "build" ? Build(a, out, err) : Check(a, out, err);
}

}  // namespace quon
