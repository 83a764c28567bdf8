// quon: gas-solid chemical equilibrium and reaction paths, on the files of
// the current folder (or of the folder given by -C). Every option is checked
// before any file is opened; a bad one is a single line naming it and exit
// status 1.
#include <sys/stat.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "driver/DatabaseCommand.h"
#include "driver/NewRun.h"
#include "driver/Run.h"
#include "io/Settings.h"

namespace {

const char* const kHelp = R"(Usage: quon [OPTION]...
       quon new --gas NAME=MOLES... --temp T [OPTION]...  (see quon new --help)
       quon database build|check ...  (see quon database --help)
Computes the equilibrium of a gas with its minerals and follows the reaction
path that the run input quonrun.dat describes, with the database morvaxin.dat
and the solid reactants of quonox.dat, in the current folder. It writes the
report quonout.dat, the plot file quonplot.dat and the pickups quonrun.dat
and quonrun.sav there. Without options it does exactly that. quon new writes
a run input from a gas analysis.

Options:
  -C DIR            run in DIR instead of the current folder; a relative FILE
                    of --results is taken from DIR; each -C is taken from the
                    folder of the one before it
  --set NAME=VALUE  use VALUE for a value of quonrun.dat in this run, as if the
                    file held it (repeatable; the file itself is not changed,
                    the pickups carry the value on). NAME is one of
                      ERPC FO2LOG PFLUID TEMP SINC SLIM GASTOT
                      TEMPC TOTMIX SOLMIN RM GASGRM SUPRNT
                      IFRAC IPUNCH NLOOP ISTEP LIMSOL LOOC ITREF IDEAL
                      INCREM INCP MINSOL OFLAG
                      MTOT(c) MTRY(c) GAMMA(c) COMTOT(c)  for component c
                      SUPPRESS=NAME[,NAME...]  add species or minerals to
                                               the suppressed names
                      ALLOW=NAME[,NAME...]     take names off that list
                    The value must fit the field of quonrun.dat that holds it.
  --results FILE    write a CSV table of the path to FILE, one row per point
                    (columns in the README), flushed row by row
  --robust          robust mode: phase-rule admission, safeguarded iteration
                    and a certificate of every point
  -h, --help        show this text and exit
  --version         show the version and exit

Exit status:
  0  the run ended as it asked (a path limit, NLOOP = 0, LOOC = 3)
  1  bad input: a bad option or setting, a missing or unreadable file, a
     field that does not convert, a list limit, inconsistent data
  2  the computation could not go on (no convergence, a singular matrix)
  3  an output file could not be written
  4  a fault of the program itself
)";

int Fail(const std::string& message) {
  std::fprintf(stderr, "quon: %s\n", message.c_str());
  return quon::io::kExitInputError;
}

// The first word of a CLI11 message names the option ("--set: ...").
std::string OptionOf(const std::string& what) {
  const size_t colon = what.find(':');
  return colon == std::string::npos ? what : what.substr(0, colon);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string_view(argv[1]) == "new") return quon::NewRunMain(argc - 1, argv + 1);
  if (argc > 1 && std::string_view(argv[1]) == "database") {
    return quon::DatabaseCommand(argc - 1, argv + 1);
  }
  quon::RunOptions options;
  bool help = false;
  bool version = false;
  std::vector<std::string> dirs;
  std::vector<std::string> sets;
  std::vector<std::string> results;

  CLI::App app("quon");
  app.set_help_flag();  // the help text above, not the generated one
  app.allow_extras();   // unknown arguments get a message of quon's own
  app.add_flag("-h,--help", help);
  app.add_flag("--version", version);
  app.add_flag("--robust", options.robust);
  app.add_option("-C", dirs)->expected(1)->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  app.add_option("--set", sets)->expected(1)->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  app.add_option("--results", results)
      ->expected(1)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ArgumentMismatch& e) {
    return Fail("option " + OptionOf(e.what()) + " needs a value");
  } catch (const CLI::ParseError& e) {
    return Fail(e.what());
  }
  std::vector<std::string> extras = app.remaining();
  if (extras.size() == 1 && extras.front() == "--") extras.clear();
  if (!extras.empty()) {
    // After "--" every word is an argument, and quon takes none.
    const bool after_dashes = extras.front() == "--" && extras.size() > 1;
    const std::string& a = after_dashes ? extras[1] : extras.front();
    const bool option = !after_dashes && a.size() > 1 && a[0] == '-';
    return Fail((option ? "unknown option: " : "unexpected argument: ") + a);
  }
  if (help) {
    std::fputs(kHelp, stdout);
    return 0;
  }
  if (version) {
    std::printf("quon %s\n", QUON_VERSION);
    return 0;
  }

  std::string folder;
  for (const std::string& d : dirs) {
    if (d.empty()) return Fail("-C: empty folder name");
    folder = d.front() == '/' || folder.empty() ? d : folder + "/" + d;
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0) {
      return Fail("-C " + d + ": " + std::strerror(errno));
    }
    if (!S_ISDIR(st.st_mode)) return Fail("-C " + d + ": not a folder");
  }
  for (const std::string& s : sets) {
    try {
      options.settings.push_back(quon::ParseSetting(s));
    } catch (const quon::SettingError& e) {
      return Fail(e.what());
    }
  }
  if (!results.empty()) {
    options.results = results.back();
    if (options.results.empty()) return Fail("--results: empty file name");
  }
  return quon::RunProgram(folder, stdout, options);
}
