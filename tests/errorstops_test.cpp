// Every error stop of the program, run through the real binary in a scratch
// folder: the input that causes it, the exact message and where it goes (the
// report, the console, or both), and the exit status. Each message is the
// last thing its files receive: nothing is written after it.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "tests/RunFolder.h"

namespace quon {
namespace {

namespace fs = std::filesystem;

// ---- fixture builders: records in their columns --------------------------

std::string Right(const std::string& s, size_t w) {
  return s.size() >= w ? s : std::string(w - s.size(), ' ') + s;
}
std::string Left(const std::string& s, size_t w) {
  return s.size() >= w ? s : s + std::string(w - s.size(), ' ');
}
std::string Right(int v, size_t w) {
  return Right(std::to_string(v), w);
}

// A component record: SAQ, total and trial moles (D16.9 texts), gamma 1.
std::string Component(int saq, const std::string& mtot = "0.100000000D+00",
                      const std::string& mtry = "0.100000000D+00") {
  return Right(saq, 5) + " " + std::string(8, ' ') + "    " + Right(mtot, 16) + Right(mtry, 16) +
         "  1.0000  0.0000D+00";
}

// A mineral or reactant record of the run input: name and amount (D10.4).
std::string Named(const std::string& name, const std::string& amount = "0.1000D-02") {
  return Left(name, 8) + "  " + Right(amount, 10);
}

// The options record: bsto, IFRAC, IPUNCH, NLOOP, ISTEP, LIMSOL, LOOC, ITREF,
// IDEAL, INCREM, INCP, MINSOL, OFLAG.
struct Options {
  int bsto = 2, IFRAC = 0, IPUNCH = 0, NLOOP = 200, ISTEP = 0, LIMSOL = 1, LOOC = 0, ITREF = 0,
      IDEAL = 0, INCREM = 0, INCP = 0, MINSOL = 0, OFLAG = 1;
  std::string Record() const {
    std::string r;
    for (int v : {bsto, IFRAC, IPUNCH, NLOOP, ISTEP, LIMSOL, LOOC, ITREF, IDEAL, INCREM, INCP,
                  MINSOL, OFLAG})
      r += Right(v, 5);
    return r;
  }
};

// A run input; by default 1000 C, 1 atm, the water-hydrogen gas of H2 and
// H2O (database numbers 1 and 2), a cooling path to 100 C.
struct RunInput {
  std::string params1 = "0.1000D-11   0.00000   1.000001000.00000-25.00     100.0       0.00000";
  std::string params2 = "   0.00000 0.000    0.0000D+00   0.00000   0.000000.1000D-09";
  Options options;
  std::vector<std::string> components = {Component(1),
                                         Component(2, "0.900000000D+00", "0.900000000D+00")};
  std::vector<std::string> minerals, reactants, suppressed;

  std::string Text() const {
    std::string t = "ERROR STOP\nERROR STOP\n\nhead\n" + params1 + "\n\nhead\n" + params2 +
                    "\n\nhead\n" + options.Record() + "\n\nhead\n";
    for (const auto& r : components) t += r + "\n";
    t += "\nhead\n";
    for (const auto& r : minerals) t += r + "\n";
    t += "\nhead\n";
    for (const auto& r : reactants) t += r + "\n";
    t += "\nhead\n";
    for (const auto& r : suppressed) t += r + "\n";
    return t;
  }
};

// The three records of a log K block, with coefficients a and c (D14.7
// texts) and b, d, e zero.
std::string LogK(const std::string& a = "0.0000000D+00", const std::string& c = "0.0000000D+00") {
  return "text\ntext\n        " + Right(a, 14) + " 0.0000000D+00" + Right(c, 14) +
         " 0.0000000D+00 0.0000000D+00\n";
}

// A formula pair: coefficient (F6.3 text) and database component number.
struct Pair {
  std::string coef;
  int comp;
};
std::string Pairs(const std::vector<Pair>& pairs) {
  std::string s;
  for (const Pair& p : pairs) s += Right(p.coef, 6) + Right(p.comp, 2);
  return s;
}

// A species entry (record and log K block); ITOT counts the species' own
// pair, which is written first.
std::string Species(const std::string& name, const std::vector<Pair>& formula,
                    const std::string& a = "0.0000000D+00",
                    const std::string& c = "0.0000000D+00") {
  return Left(name, 8) + std::string(7, ' ') + " " +
         std::to_string(static_cast<int>(formula.size()) + 1) + "-1.000 0" + Pairs(formula) + "\n" +
         LogK(a, c);
}

// A mineral entry; `itot` overrides the count of formula pairs.
std::string Mineral(const std::string& name, const std::vector<Pair>& formula,
                    const std::string& a = "0.0000000D+00", int ssidx = 0, int itot = -1) {
  if (itot < 0) itot = static_cast<int>(formula.size());
  return Left(name, 8) + "  " + Right("10.00", 7) + Right(itot, 2) + " " + Pairs(formula) +
         Right("1.000", 6) + Right(ssidx, 2) + "\n" + LogK(a);
}

// A database: header, component records (name and weight), species block,
// separator, mineral block.
struct Database {
  std::vector<std::string> components = {"H2               2.0159", "H2O             18.0153"};
  std::string species = Species("O2", {{"-2.000", 1}, {"2.000", 2}}, "0.4711458D+01");
  std::string minerals;
  std::string Text() const {
    std::string t = "ERROR-STOP DATABASE\n********\n";
    for (const auto& c : components) t += c + "\n";
    return t + species + "\nseparator\n" + minerals + "\n";
  }
};

// The MINOX record of a reactant: name, weight, ITOT and the pairs.
std::string Reactant(const std::string& name, const std::vector<Pair>& formula, int itot = -1) {
  if (itot < 0) itot = static_cast<int>(formula.size());
  return Left(name, 8) + "  " + Right("60.08", 7) + Right(itot, 2) + " " + Pairs(formula) + "\n";
}

// A titration run of the gas with one reactant R1 (and the MINOX table that
// the case writes).
RunInput Titration() {
  RunInput in;
  in.options.MINSOL = 1;
  in.reactants = {Named("R1", "0.1000D+03")};
  return in;
}

// ---- the table -------------------------------------------------------------

enum class Goes { Report, Console, Both };

struct StopCase {
  const char* name;
  std::function<void(const fs::path&)> setup;  // writes the inputs
  std::string message;                         // exact text, CR LF records
  Goes goes;
  int status;
};

void Write(const fs::path& dir, const char* file, const std::string& text) {
  test::WriteText(dir / file, text);
}

std::vector<StopCase> Cases() {
  std::vector<StopCase> cases;
  auto add = [&](const char* name, std::function<void(const fs::path&)> setup, std::string message,
                 Goes goes, int status) {
    cases.push_back({name, std::move(setup), std::move(message), goes, status});
  };
  // The run input with the default database.
  auto runinput = [](RunInput in) {
    return [in](const fs::path& d) {
      Write(d, "quonrun.dat", in.Text());
      Write(d, "morvaxin.dat", Database().Text());
    };
  };
  auto with_db = [](RunInput in, Database db) {
    return [in, db](const fs::path& d) {
      Write(d, "quonrun.dat", in.Text());
      Write(d, "morvaxin.dat", db.Text());
    };
  };
  auto with_minox = [](RunInput in, std::string table) {
    return [in, table](const fs::path& d) {
      Write(d, "quonrun.dat", in.Text());
      Write(d, "morvaxin.dat", Database().Text());
      Write(d, "quonox.dat", table);
    };
  };

  // ---- run input: the four list limits ----
  {
    RunInput in;
    in.components[1] = Component(43);
    add("SaqAbove42", runinput(in),
        "\r\n\r\n     WARNING! SAQ( 2) =   43;  MAXIMUM VALUE ALLOWED IS  42\r\n\r\n", Goes::Both,
        1);
    in.components[1] = Component(-1);
    add("SaqNegative", runinput(in),
        "\r\n\r\n     WARNING! SAQ( 2) =   -1;  MAXIMUM VALUE ALLOWED IS  42\r\n\r\n", Goes::Both,
        1);
  }
  {
    RunInput in;
    in.components.clear();
    for (int i = 1; i <= 43; ++i) in.components.push_back(Component(i <= 42 ? i : 1));
    add("FortyThreeComponents", runinput(in),
        "\r\n\r\n     WARNING! THE NUMBER OF COMPONENTS GIVEN IN QUONRUN EXCEEDS THE\r\n"
        "     CURRENT ARRAY DIMENSION (42).  CHECK QUONRUN DATA FILE.\r\n\r\n",
        Goes::Both, 1);
  }
  {
    RunInput in;
    for (int k = 1; k <= 43; ++k) in.minerals.push_back(Named("M" + std::to_string(k)));
    add("FortyThreeMinerals", runinput(in),
        "\r\n     TOO MANY SATURATED MINERALS SPECIFIED IN QUONRUN. LIMIT = 42\r\n\r\n\r\n",
        Goes::Both, 1);
  }
  {
    RunInput in;
    for (int k = 1; k <= 43; ++k) in.reactants.push_back(Named("R" + std::to_string(k)));
    add("FortyThreeReactants", runinput(in),
        "\r\n     TOO MANY SOLID REACTANTS SPECIFIED IN QUONRUN. LIMIT = 42\r\n\r\n\r\n",
        Goes::Both, 1);
  }

  // ---- database ----
  {
    Database db;
    db.species += "BIGSP           9-1.000 0-2.000 1 2.000 2\n" + LogK();
    add("SpeciesWithNinePairs", with_db(RunInput(), db),
        "\r\n     SPECIES BIGSP    IN MORVAXIN HAS TOO MANY COMPONENTS\r\n"
        "     ITOT FOR THAT SPECIES IS   9 ; MAXIMUM IS   8\r\n\r\n\r\n",
        Goes::Report, 1);
  }
  {
    Database db;
    db.minerals = Mineral("BIGMIN", {{"1.000", 2}}, "0.0000000D+00", 0, 9);
    add("MineralWithNinePairs", with_db(RunInput(), db),
        "\r\n     MINERAL BIGMIN   IN MORVAXIN HAS TOO MANY COMPONENTS\r\n"
        "     ITOT FOR THAT MINERAL IS   9 ; MAXIMUM IS   8\r\n\r\n\r\n",
        Goes::Report, 1);
  }
  {
    // With two components the species slots 3..650 hold 648 species: the
    // 648th accepted one takes slot 650 and stops the run.
    Database db;
    for (int k = 2; k <= 648; ++k) db.species += Species("S" + std::to_string(k), {{"1.000", 1}});
    add("SpeciesSlotOverflow", with_db(RunInput(), db),
        "\r\n     NUMBER OF SPECIES READ IN MORVAXIN EXCEEDS MAXIMUM OF 650\r\n"
        "     LAST NAME READ IS:  S648     (NS=650)\r\n\r\n\r\n",
        Goes::Report, 1);
  }
  {
    Database db;
    for (int j = 1; j <= 450; ++j) db.minerals += Mineral("M" + std::to_string(j), {{"1.000", 2}});
    add("MineralSlotOverflow", with_db(RunInput(), db),
        "\r\n     NUMBER OF MINERALS READ IN MORVAXIN EXCEEDS MAXIMUM OF 450\r\n"
        "     LAST NAME READ IS:  M450    \r\n\r\n\r\n",
        Goes::Report, 1);
  }
  {
    RunInput in;
    in.minerals = {Named("NOSUCHMN")};
    add("ListedMineralNotFound", runinput(in),
        "\r\n   NOSUCHMN, SPECIFIED IN QUONRUN, WAS NOT FOUND IN MORVAXIN. CHECK SPELLING.\r\n"
        "\r\n\r\n",
        Goes::Both, 1);
  }
  {
    Database db;
    db.species += Species("BADNUM", {{"1.000", 43}});
    add("SpeciesComponentNumberAbove42", with_db(RunInput(), db),
        "\r\n     SPECIES BADNUM   IN MORVAXIN NAMES COMPONENT NUMBER   43\r\n"
        "     COMPONENT NUMBERS MUST BE 1 TO  42\r\n\r\n\r\n",
        Goes::Both, 1);
    db = Database();
    db.minerals = Mineral("BADNUM", {{"1.000", 2}, {"1.000", 0}});
    add("MineralComponentNumberZero", with_db(RunInput(), db),
        "\r\n     MINERAL BADNUM   IN MORVAXIN NAMES COMPONENT NUMBER    0\r\n"
        "     COMPONENT NUMBERS MUST BE 1 TO  42\r\n\r\n\r\n",
        Goes::Both, 1);
  }

  // ---- MINOX table ----
  add("MinoxRecordWithNinePairs", with_minox(Titration(), Reactant("BIGONE", {{"1.000", 2}}, 9)),
      "\r\n     SOLID BIGONE   IN MINOX HAS TOO MANY COMPONENTS\r\n"
      "     ITOT FOR THAT SOLID IS   9 ; MAXIMUM IS   8\r\n\r\n\r\n",
      Goes::Report, 1);
  add("ReactantComponentNotInRun",
      with_minox(Titration(), Reactant("R1", {{"2.000", 2}, {"1.000", 14}})),
      "\r\n     REACTANT R1       CONTAINS SPECIES NUMBER 14 WHICH IS NOT\r\n"
      "     INCLUDED IN THE LIST OF COMPONENT SPECIES FOR THIS RUN.\r\n\r\n\r\n",
      Goes::Both, 1);
  add("ReactantComponentNumberAbove42", with_minox(Titration(), Reactant("R1", {{"1.000", 50}})),
      "\r\n     REACTANT R1       IN MINOX NAMES COMPONENT NUMBER   50\r\n"
      "     COMPONENT NUMBERS MUST BE 1 TO  42\r\n\r\n\r\n",
      Goes::Both, 1);
  {
    RunInput in = Titration();
    in.reactants = {Named("R1"), Named("R2"), Named("R3")};
    add("ReactantsNotFound", with_minox(in, Reactant("R2", {{"1.000", 2}})),
        "\r\n     SOLID: R1       NOT FOUND IN MINOX DATA FILE\r\n\r\n"
        "\r\n     SOLID: R3       NOT FOUND IN MINOX DATA FILE\r\n\r\n",
        Goes::Both, 1);
  }

  // ---- linear solver ----
  {
    // Two minerals of the same formula in the matrix: their mass-action rows
    // are equal, and elimination leaves an exact zero pivot.
    Database db;
    db.minerals = Mineral("TWIN1", {{"1.000", 2}}) + Mineral("TWIN2", {{"1.000", 2}});
    RunInput in;
    in.minerals = {Named("TWIN1"), Named("TWIN2")};
    add("SingularMatrix", with_db(in, db),
        "\r\n     ******** WARNING ********\r\n  COMPUTATIONAL SINGULARITY, IV(N) = 0.0\r\n\r\n",
        Goes::Report, 2);
  }

  // ---- mineral removal: the size of the matrix ----
  {
    // 42 components and 42 minerals in the matrix (two 20-member solid
    // solutions of one component each and two pure phases fix four
    // fugacities, the other 38 components stay in the gas): N = 85 solves.
    // Then P5 is supersaturated and admitted: 42 + 43 = 85 stops the run.
    Database db;
    db.components.clear();
    for (int c = 1; c <= 42; ++c)
      db.components.push_back(Left("C" + std::to_string(c), 13) + "   1.0000");
    db.species.clear();
    for (int j = 1; j <= 20; ++j)
      db.minerals += Mineral("A" + std::to_string(j), {{"1.000", 1}}, "0.3010300D+00", 1);
    for (int j = 1; j <= 20; ++j)
      db.minerals += Mineral("B" + std::to_string(j), {{"1.000", 2}}, "0.3010300D+00", 2);
    db.minerals += Mineral("P3", {{"1.000", 3}}, "-.1000000D+01");
    db.minerals += Mineral("P4", {{"1.000", 4}}, "-.1000000D+01");
    db.minerals += Mineral("P5", {{"1.000", 5}}, "-.2000000D+01");
    RunInput in;
    in.options.bsto = 42;
    in.components.clear();
    for (int c = 1; c <= 4; ++c)
      in.components.push_back(Component(c, "0.100000000D+02", "0.633333333D+01"));
    for (int c = 5; c <= 42; ++c)
      in.components.push_back(Component(c, "0.100000000D+01", "0.100000000D+01"));
    for (int j = 1; j <= 20; ++j)
      in.minerals.push_back(Named("A" + std::to_string(j), "0.1833D+00"));
    for (int j = 1; j <= 20; ++j)
      in.minerals.push_back(Named("B" + std::to_string(j), "0.1833D+00"));
    in.minerals.push_back(Named("P3", "0.3667D+01"));
    in.minerals.push_back(Named("P4", "0.3667D+01"));
    add("MatrixSizeLimit", with_db(in, db),
        "\r\n     SIZE OF MATRIX REACHED LIMIT.  N =  86  MAXIMUM SIZE IS  85\r\n\r\n\r\n",
        Goes::Report, 2);
  }
  {
    // Three components; two 20-member solutions fix the fugacities of C1
    // and C2 (0.25 atm each) with 40 minerals in the matrix. The three
    // members of a third solution of C1 + C2 are supersaturated and are
    // admitted together: 43 phases.
    Database db;
    db.components = {"C1               1.0000", "C2               1.0000",
                     "C3               1.0000"};
    db.species.clear();
    for (int j = 1; j <= 20; ++j)
      db.minerals += Mineral("A" + std::to_string(j), {{"1.000", 1}}, "0.6989700D+00", 1);
    for (int j = 1; j <= 20; ++j)
      db.minerals += Mineral("B" + std::to_string(j), {{"1.000", 2}}, "0.6989700D+00", 2);
    for (int j = 1; j <= 3; ++j)
      db.minerals +=
          Mineral("S" + std::to_string(j), {{"1.000", 1}, {"1.000", 2}}, "-.3000000D+01", 3);
    RunInput in;
    in.options.bsto = 3;
    in.components = {Component(1, "0.100000000D+02", "0.100000000D+01"),
                     Component(2, "0.100000000D+02", "0.100000000D+01"),
                     Component(3, "0.200000000D+01", "0.200000000D+01")};
    for (int j = 1; j <= 20; ++j)
      in.minerals.push_back(Named("A" + std::to_string(j), "0.4500D+00"));
    for (int j = 1; j <= 20; ++j)
      in.minerals.push_back(Named("B" + std::to_string(j), "0.4500D+00"));
    add("TooManyPhases", with_db(in, db),
        "\r\n     TOO MANY PHASES IN MATRIX ( 43); MAXIMUM NUMBER ALLOWED IS  42\r\n\r\n\r\n",
        Goes::Report, 2);
  }

  // ---- solid solutions ----
  {
    Database db;
    db.minerals = Mineral("BIGIDX", {{"1.000", 2}}, "0.0000000D+00", 16);
    add("SolidSolutionIndexAbove15", with_db(RunInput(), db),
        "\r\n     BIGIDX   HAS A TOO LARGE SOLID SOLUTION INDEX ( 16)\r\n"
        "     MAXIMUM VALUE ALLOWED IS  15\r\n\r\n\r\n",
        Goes::Report, 1);
    db.minerals.clear();
    for (int j = 1; j <= 21; ++j)
      db.minerals += Mineral("M" + std::to_string(j), {{"1.000", 2}}, "0.0000000D+00", 4);
    add("SolidSolutionWithTwentyOneMembers", with_db(RunInput(), db),
        "\r\n     M21      IS PART OF A SOLID SOLUTION WITH TOO MANY END MEMBERS ( 21)\r\n"
        "     MAXIMUM NUMBER ALLOWED IS  20\r\n\r\n\r\n",
        Goes::Report, 1);
  }

  // ---- driver ----
  {
    // No calculation converges in fewer than six passes.
    RunInput in;
    in.options.NLOOP = 3;
    add("NonConvergence", runinput(in),
        "\r\n\r\n     NUMBER OF ITERATIONS REACHED THE GIVEN LIMIT (   3)\r\n"
        "     NON-CONVERGENCE ASSUMED. EXECUTION ABORTED.\r\n\r\n\r\n",
        Goes::Both, 2);
    // A negative pass limit is reached at the first pass. Hydrogen with no
    // fluorine in the example database does not converge: without the
    // limit its iteration would never end.
    in.options = Options();
    in.options.bsto = 18;
    in.options.NLOOP = -200;
    in.options.LIMSOL = 0;
    in.components = {Component(1, "0.285000000D+01", "0.100000000D+01"),
                     Component(6, "0.000000000D+00", "0.100000000D+00")};
    auto example_db = [in](const fs::path& d) { Write(d, "quonrun.dat", in.Text()); };
    add("NegativePassLimit", example_db,
        "\r\n\r\n     NUMBER OF ITERATIONS REACHED THE GIVEN LIMIT (-200)\r\n"
        "     NON-CONVERGENCE ASSUMED. EXECUTION ABORTED.\r\n\r\n\r\n",
        Goes::Both, 2);
  }
  {
    // Numbers without a solution: a component with no total (hydrogen with
    // no fluorine, in the example database), and a mineral whose log K is
    // absurd (-1e200) yet finite. Neither converges; both end with the
    // message and status 2.
    RunInput in;
    in.options.bsto = 18;
    in.options.LIMSOL = 0;
    in.components = {Component(1, "0.285000000D+01", "0.100000000D+01"),
                     Component(6, "0.000000000D+00", "0.100000000D+00")};
    add(
        "ComponentWithZeroTotal", [in](const fs::path& d) { Write(d, "quonrun.dat", in.Text()); },
        "\r\n\r\n     NUMBER OF ITERATIONS REACHED THE GIVEN LIMIT ( 200)\r\n"
        "     NON-CONVERGENCE ASSUMED. EXECUTION ABORTED.\r\n\r\n\r\n",
        Goes::Both, 2);
    Database db;
    db.minerals = Mineral("HUGEK", {{"1.000", 2}}, "-.1000000D+201");
    RunInput listed;
    listed.minerals = {Named("HUGEK")};
    add("AbsurdLogK", with_db(listed, db),
        "\r\n\r\n     NUMBER OF ITERATIONS REACHED THE GIVEN LIMIT ( 200)\r\n"
        "     NON-CONVERGENCE ASSUMED. EXECUTION ABORTED.\r\n\r\n\r\n",
        Goes::Both, 2);
  }
  {
    // A step of 1e-14 C is below the resolution of 1000 C: the temperature
    // would stay at 1000 C for ever.
    RunInput in;
    in.params1 = "0.1000D-11   0.00000   1.000001000.000000.1000E-13    0.0       0.00000";
    add("StepBelowResolution", runinput(in),
        "\r\n\r\n\r\n     PATH STEP OF 0.1000E-13 LEAVES THE PATH VARIABLE AT  1000.00    \r\n"
        "     EXECUTION STOPPED.\r\n\r\n\r\n",
        Goes::Both, 1);
  }
  {
    // A mineral whose formula names water twice converges slowly; with a
    // loose tolerance it is removed after its solve and admitted again in
    // the gas alone, at the same conditions.
    Database db;
    db.species.clear();
    db.minerals = Mineral("DUPWATER", {{"-1.000", 2}, {"2.000", 2}}, "-.4800000D-01");
    RunInput in;
    in.params1 = "0.1000D-03   0.00000   1.000001000.00000-25.00     100.0       0.00000";
    add("AssemblageCycles", with_db(in, db),
        "\r\n     MINERAL ASSEMBLAGE CYCLES AT THE SAME CONDITIONS.\r\n     EXECUTION "
        "ABORTED.\r\n\r\n\r\n",
        Goes::Both, 2);
  }
  {
    // A negative total of gas makes log10(PFLUID GREF) not a number.
    RunInput in;
    in.params1 = "0.1000D-11   0.00000   1.000001000.00000-25.00     100.0      -1.00000";
    add("NewtonStepNotFinite", runinput(in),
        "\r\n     ******** WARNING ********\r\n  NEWTON STEP NOT FINITE AT LOOP NO.   1\r\n"
        "     EXECUTION ABORTED.\r\n\r\n\r\n",
        Goes::Both, 2);
  }

  // ---- temperatures without a log K ----
  {
    RunInput in;
    in.params1 = "0.1000D-11   0.00000   1.00000-300.00000-25.00     100.0       0.00000";
    add("TemperatureBelowAbsoluteZero", runinput(in),
        "\r\n\r\n\r\n     TEMPERATURE AT OR BELOW ABSOLUTE ZERO (-273.15 C). TEMP =  -300.000\r\n"
        "     EXECUTION STOPPED.\r\n\r\n\r\n",
        Goes::Both, 1);
    // -273.15 + 273.15 held in single precision is -6.1e-6 K.
    in.params1 = "0.1000D-11   0.00000   1.00000-273.15000-25.00     100.0       0.00000";
    add("TemperatureAtAbsoluteZero", runinput(in),
        "\r\n\r\n\r\n     TEMPERATURE AT OR BELOW ABSOLUTE ZERO (-273.15 C). TEMP =  -273.150\r\n"
        "     EXECUTION STOPPED.\r\n\r\n\r\n",
        Goes::Both, 1);
    // A cooling path whose limit lies below absolute zero: 10 C and -140 C
    // are computed, the step to -290 C stops the run.
    in.params1 = "0.1000D-11   0.00000   1.00000  10.00000-150.0     -400.0       0.00000";
    add("PathBelowAbsoluteZero", runinput(in),
        "\r\n\r\n\r\n     TEMPERATURE AT OR BELOW ABSOLUTE ZERO (-273.15 C). TEMP =  -290.000\r\n"
        "     EXECUTION STOPPED.\r\n\r\n\r\n",
        Goes::Both, 1);
  }
  {
    // Mixing from a mixing fraction of -1.5 in steps of 0.5: the mixture of
    // 1 + TOTMIX + STEP = 0 units has no temperature.
    RunInput in;
    in.params2 = "  25.00000-1.500    0.0000D+00   0.00000   0.000000.1000D-09";
    in.params1 = "0.1000D-11   0.00000   1.000001000.000000.5000        0.0       0.00000";
    add("MixtureWithoutTemperature", runinput(in),
        "\r\n\r\n\r\n     TEMPERATURE IS NOT A FINITE NUMBER. TEMP =**********\r\n"
        "     EXECUTION STOPPED.\r\n\r\n\r\n",
        Goes::Both, 1);
  }
  {
    // c = 1e306: c T overflows at any temperature of a run.
    Database db;
    db.species = Species("O2", {{"-2.000", 1}, {"2.000", 2}}, "0.4711458D+01", "0.1000000D+307");
    add("LogKNotFinite", with_db(RunInput(), db),
        "\r\n     LOG K OF O2       IS NOT A FINITE NUMBER AT   1273.150 K\r\n"
        "     CHECK ITS COEFFICIENTS IN MORVAXIN. EXECUTION STOPPED.\r\n\r\n\r\n",
        Goes::Both, 1);
    // c = 1.3e305: finite at 1000 C (TK 1273.15), not at 1200 C.
    db.species = Species("O2", {{"-2.000", 1}, {"2.000", 2}}, "0.4711458D+01", "0.1300000D+306");
    RunInput in;
    in.params1 = "0.1000D-11   0.00000   1.000001000.00000200.0      1227.0       0.00000";
    add("LogKNotFiniteOnThePath", with_db(in, db),
        "\r\n     LOG K OF O2       IS NOT A FINITE NUMBER AT   1473.150 K\r\n"
        "     CHECK ITS COEFFICIENTS IN MORVAXIN. EXECUTION STOPPED.\r\n\r\n\r\n",
        Goes::Both, 1);
  }

  // ---- missing files, read failures ----
  add(
      "MissingDatabase",
      [](const fs::path& d) {
        Write(d, "quonrun.dat", RunInput().Text());
        fs::remove(d / "morvaxin.dat");
      },
      "quon: file not found: morvaxin.dat (unit 1): No such file or directory\r\n", Goes::Console,
      1);
  add(
      "MissingMinoxTable",
      [](const fs::path& d) {
        Write(d, "quonrun.dat", RunInput().Text());
        fs::remove(d / "quonox.dat");
      },
      "quon: file not found: quonox.dat (unit 3): No such file or directory\r\n", Goes::Console, 1);
  add(
      "MissingRunInput", [](const fs::path&) {},
      "quon: file not found: quonrun.dat (unit 4): No such file or directory\r\n", Goes::Console,
      1);
  add(
      "RunInputEndsEarly",
      [](const fs::path& d) { Write(d, "quonrun.dat", "ERROR STOP\nERROR STOP\n"); },
      "quon: end of file during a read: quonrun.dat (unit 4), after line 2, reading layout "
      "/,A80\r\n",
      Goes::Console, 1);
  {
    RunInput in;
    in.params1 = "0.1000D-11   0.00000   1.00000 9x0.00000-25.00     100.0       0.00000";
    add("ConversionError", runinput(in),
        "quon: input conversion error: quonrun.dat (unit 4), line 5, columns 31-40, field "
        "F10.5: \" 9x0.00000\"\r\n",
        Goes::Console, 1);
  }
  return cases;
}

// The first line of a message with text, to look for where it must not go.
std::string KeyLine(const std::string& message) {
  size_t b = message.find_first_not_of("\r\n");
  size_t e = message.find("\r\n", b);
  return message.substr(b, e - b);
}

bool EndsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

void PrintTo(const StopCase& c, std::ostream* os) {
  *os << c.name;
}

// Runs the program in `dir` with its console in console.txt and its
// standard error in stderr.txt. A run that has not ended after 30 seconds
// is killed (status 124): a stop that regressed into an endless iteration
// must not fill the disk with its console.
int RunWithTimeout(const fs::path& dir) {
  std::string cmd =
      "cd '" + dir.string() + "' && timeout 30 '" + QUON_BINARY + "' > console.txt 2> stderr.txt";
  int rc = std::system(cmd.c_str());
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : 128 + WTERMSIG(rc);
}

class ErrorStop : public ::testing::TestWithParam<StopCase> {};

TEST_P(ErrorStop, WritesItsMessageLastAndExitsWithItsStatus) {
  const StopCase& c = GetParam();
  test::RunFolder f;
  c.setup(f.path());
  EXPECT_EQ(RunWithTimeout(f.path()), c.status);
  const std::string report = test::ReadText(f.path() / "quonout.dat");
  const std::string console = test::ReadText(f.path() / "console.txt");
  const bool to_report = c.goes != Goes::Console, to_console = c.goes != Goes::Report;
  if (to_report) {
    EXPECT_TRUE(EndsWith(report, c.message))
        << "report ends with:\n"
        << report.substr(report.size() > 400 ? report.size() - 400 : 0);
  } else {
    EXPECT_EQ(report.find(KeyLine(c.message)), std::string::npos);
  }
  if (to_console) {
    EXPECT_TRUE(EndsWith(console, c.message))
        << "console ends with:\n"
        << console.substr(console.size() > 400 ? console.size() - 400 : 0);
  } else {
    EXPECT_EQ(console.find(KeyLine(c.message)), std::string::npos);
  }
  // A computation that could not go on names its point and the mode that
  // solves such points, on one line of standard error; nothing else goes
  // there.
  const std::string err = test::ReadText(f.path() / "stderr.txt");
  if (c.status != 2) {
    EXPECT_EQ(err, "");
    return;
  }
  static const std::map<std::string, std::string> kReasons = {
      {"SingularMatrix", "computational singularity"},
      {"NonConvergence", "no convergence within NLOOP = 3 passes"},
      {"NegativePassLimit", "no convergence within NLOOP = -200 passes"},
      {"ComponentWithZeroTotal", "no convergence within NLOOP = 200 passes"},
      {"AbsurdLogK", "no convergence within NLOOP = 200 passes"},
      {"AssemblageCycles", "mineral assemblage cycles"},
      {"NewtonStepNotFinite", "Newton step not finite"},
      {"MatrixSizeLimit", "matrix size limit of 85"},
      {"TooManyPhases", "more than 42 phases in the matrix"},
  };
  const auto reason = kReasons.find(c.name);
  ASSERT_NE(reason, kReasons.end()) << "no reason known for " << c.name << ": " << err;
  std::smatch m;
  ASSERT_TRUE(std::regex_match(err, m,
                               std::regex("quon: no equilibrium found at -?[0-9]+\\.[0-9]{3} "
                                          "DEG\\.C\\., [0-9]+\\.[0-9]{3} ATM \\((.*)\\); "
                                          "quon --robust solves such points\n")))
      << err;
  EXPECT_EQ(m[1], reason->second) << err;
}

INSTANTIATE_TEST_SUITE_P(Program, ErrorStop, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<StopCase>& p) {
                           return std::string(p.param.name);
                         });

// A single equilibrium (LOOC 3) that reaches its pass limit is reported and
// ends without the non-convergence message, but not as a success.
TEST(ErrorStopSingle, SingleEquilibriumWithoutConvergenceEndsWithStatus2) {
  test::RunFolder f;
  RunInput in;
  in.options.NLOOP = 3;
  in.options.LOOC = 3;
  Write(f.path(), "quonrun.dat", in.Text());
  Write(f.path(), "morvaxin.dat", Database().Text());
  EXPECT_EQ(RunWithTimeout(f.path()), 2);
  const std::string report = test::ReadText(f.path() / "quonout.dat");
  EXPECT_NE(report.find("  NUMBER OF LOOPS USED =    3   LOOP LIMIT =    3\r\n"),
            std::string::npos);
  EXPECT_TRUE(EndsWith(report, "  IF UNKNOWN, MINERAL DENSITIES ARE ASSUMED TO BE 2.5\r\n\r\n"));
  EXPECT_EQ(report.find("NON-CONVERGENCE"), std::string::npos);
  EXPECT_FALSE(fs::exists(f.path() / "quonrun.sav"));
}

}  // namespace
}  // namespace quon
