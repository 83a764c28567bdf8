#include "io/Echo.h"

#include <cmath>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "io/FieldFormat.h"
#include "io/Units.h"
#include "solver/ChemicalSystem.h"

namespace quon {
namespace {

const io::StaticLayout kPageStart(R"("1")");
const io::StaticLayout kPlusRule(R"("  ",78("+"))");
const io::StaticLayout kBlank(R"(/)");
const io::StaticLayout kTitle(R"("  ",10A8)");
const io::StaticLayout kComponentHeading(
    R"("  ","SPECIES    NO.    TOT.MOLES   MTRY    ","       GAMMA   MIXING SOLUTION",/)");
const io::StaticLayout kComponentRow(R"("  ",A8,I5,4X,2D12.5,F10.4,3X,D10.4)");
const io::StaticLayout kParameters(
    R"(/,/,4X,"THE FOLLOWING PARAMETERS WERE GIVEN:",/,6X,"ERPC  = ",D10.4,"  FO2LOG = ",F10.5,"  PFLUID = ",F10.5,/,6X,"SLIM  = ",G10.4,"  TEMP   = ",F10.5,"  SINC   = ",G10.4,/,6X,"TEMPC = ",F10.5,"  TOTMIX = ",G10.4,"  SOLMIN = ",D10.4,/,6X,"RM    = ",F10.5,"  GASGRM = ",F10.5,"  SUPRNT = ",D10.4,/,6X,"GASTOT= ",F10.5)");
const io::StaticLayout kOptions(
    R"(/,/,4X,"THE FOLLOWING OPTIONS WERE SELECTED:",/,6X,"IFRAC =",I5,"  IPUNCH =",I5,"  NLOOP  =",I5,"  ISTEP =",I5,/,6X,"LIMSOL=",I5,"  LOOC   =",I5,"  ITREF  =",I5,"  IDEAL =",I5,/,6X,"INCREM=",I5,"  INCP   =",I5,"  MINSOL =",I5,"  OFLAG =",I5)");
const io::StaticLayout kPrintLimit(
    R"(2X,"OF THE DERIVED SPECIES LISTED BELOW, ONLY THOSE WITH",/,2X,"MOLE NUMBERS ABOVE ",D10.4," WILL APPEAR ON THE OUTPUT",/)");
const io::StaticLayout kSpeciesHeading(
    R"("  ","  SPECIES     NO.      LOG K","             SPECIES     NO.      LOG K",/)");
const io::StaticLayout kSpeciesRow(R"(4X,A8,3X,I4,3X,F10.4,11X,A8,3X,I4,3X,F10.4)");
const io::StaticLayout kMineralHeading(
    R"(/,1X,"MINERAL   NO.    LOG K    TRIAL MOLES","    MINERAL   NO.    LOG K    TRIAL MOLES",/)");
const io::StaticLayout kMineralRow(R"(2(1X,A8,1X,I3,3X,F8.3,3X,D10.4,4X))");
const io::StaticLayout kSolidByWeight(R"(/," ","INITIAL COMPOSITION OF SOLID PHASE (WT%):")");
const io::StaticLayout kSolidByMoles(R"(/," ","INITIAL COMPOSITION OF SOLID PHASE (MOLE%):")");
const io::StaticLayout kReactantRow(R"(/,20(3(2X,A8," = ",D10.4,","),/))");
const io::StaticLayout kSolidConsumed(
    R"("  ","AMOUNT OF SOLID REACTANT CONSUMED:",F12.6,1X,A8," LOG=",F9.4)");
const io::StaticLayout kOriginalSolution(
    R"~("  ","AMOUNT OF ORIGINAL SOLUTION:      ",F12.6," GRAMS",/,2X,"ORIGINAL SOLUTION / ROCK ADDED = ",F14.4," (= GAS/ROCK)",/)~");
const io::StaticLayout kFromCommandLine(R"(/,4X,"THESE VALUES WERE SET ON THE COMMAND LINE:")");
const io::StaticLayout kSettingRows(R"((6X,A))");
const io::StaticLayout kEchoEnd(R"(/,6X,"END DATA ECHO. SET NLOOP > 0 TO START CALCULATIONS",/)");

void WriteTitle(io::RunFiles& io, const Title& t) {
  io.REPORT.Write(kTitle, io::TitleFields(t));
}

// Order of the entries of a two-column table of n entries: the left column
// runs down the first ceil(n/2) entries, the right column the rest, so line
// l holds entries l and L + l. With n odd the last line holds its left entry
// only; the list then ends there and the row layout stops after it.
std::vector<int> TwoColumnOrder(int n) {
  std::vector<int> order;
  const int lines = (n + 1) / 2;
  for (int l = 1; l <= lines; ++l) {
    order.push_back(l);
    if (lines + l <= n) order.push_back(lines + l);
  }
  return order;
}

void WriteSpeciesTable(const ChemicalSystem& cs, io::RunFiles& io) {
  const ChemicalSystem& s = cs;
  std::vector<io::Value> v;
  for (int e : TwoColumnOrder(s.NS - s.NCOMP)) {
    const int i = s.NCOMP + e;
    v.emplace_back(s.NAME(i));
    v.emplace_back(i);
    v.emplace_back(s.LOGKSP(i));
  }
  io.REPORT.Write(kSpeciesRow, v);
}

void WriteMineralTable(const ChemicalSystem& cs, io::RunFiles& io) {
  const ChemicalSystem& s = cs;
  std::vector<io::Value> v;
  for (int j : TwoColumnOrder(s.NMTOT)) {
    v.emplace_back(s.MINNAM(j));
    v.emplace_back(j);
    v.emplace_back(s.LOGK(j));
    v.emplace_back(s.MINTRY(j));
  }
  io.REPORT.Write(kMineralRow, v);
}

// The solid reactant of a titration: its make-up, the amount consumed so
// far and the ratio of the starting gas to the rock added.
void WriteSolidReactant(const ChemicalSystem& cs, io::RunFiles& io) {
  const ChemicalSystem& s = cs;
  io.REPORT.Write(s.MINSOL >= 3 ? kSolidByMoles : kSolidByWeight);
  std::vector<io::Value> v;
  for (int r = 1; r <= s.NOX; ++r) {
    v.emplace_back(s.NOMOX(r));
    v.emplace_back(s.WTPC(r));
  }
  io.REPORT.Write(kReactantRow, v);
  const double logmix = s.TOTMIX > 0 ? std::log10(s.TOTMIX) : -100.0;
  io.REPORT.Write(kSolidConsumed, {s.TOTMIX, s.UNITOX, logmix});
  const double ratio = s.TOTMIX != 0 ? s.GASGRM / s.TOTMIX : 0.0;
  io.REPORT.Write(kOriginalSolution, {s.GASGRM, ratio});
}

}  // namespace

void WritePageStart(io::RunFiles& io) {
  io.REPORT.Write(kPageStart);
}

void WriteDataEcho(const ChemicalSystem& cs, io::RunFiles& io,
                   std::span<const std::string> from_command_line) {
  const ChemicalSystem& s = cs;
  io::OutUnit& report = io.REPORT;
  report.Write(kPlusRule);
  report.Write(kBlank);
  WriteTitle(io, s.TITLE1);
  WriteTitle(io, s.TITLE2);
  report.Write(kBlank);
  report.Write(kPlusRule);
  report.Write(kBlank);

  report.Write(kComponentHeading);
  std::vector<io::Value> rows;
  for (int i = 1; i <= s.NCOMP; ++i) {
    rows.emplace_back(s.NAME(i));
    rows.emplace_back(i);
    rows.emplace_back(s.MTOT(i));
    rows.emplace_back(s.MTRY(i));
    rows.emplace_back(s.GAMMA(i));
    rows.emplace_back(s.COMTOT(i));
  }
  report.Write(kComponentRow, rows);

  const std::vector<io::Value> parameters{s.ERPC,   s.FO2LOG, s.PFLUID, s.SLIM,   s.TEMP,
                                          s.SINC,   s.TEMPC,  s.TOTMIX, s.SOLMIN, s.RM,
                                          s.GASGRM, s.SUPRNT, s.GASTOT};
  report.Write(kParameters, parameters);
  io.CONSOLE.Write(kParameters, parameters);
  const std::vector<io::Value> options{s.IFRAC, s.IPUNCH, s.NLOOP,  s.ISTEP, s.LIMSOL, s.LOOC,
                                       s.ITREF, s.IDEAL,  s.INCREM, s.INCP,  s.MINSOL, s.OFLAG};
  report.Write(kOptions, options);
  io.CONSOLE.Write(kOptions, options);
  if (!from_command_line.empty()) {
    const std::vector<io::Value> texts(from_command_line.begin(), from_command_line.end());
    for (io::OutUnit* unit : {&report, &io.CONSOLE}) {
      unit->Write(kFromCommandLine);
      unit->Write(kSettingRows, texts);
    }
  }

  report.Write(kBlank);
  report.Write(kPrintLimit, {s.SUPRNT});
  report.Write(kSpeciesHeading);
  WriteSpeciesTable(cs, io);

  if (s.NMTOT == 0) return;
  report.Write(kMineralHeading);
  WriteMineralTable(cs, io);
  if (s.MINSOL != 0) WriteSolidReactant(cs, io);
}

void WriteEchoEnd(io::RunFiles& io) {
  io.CONSOLE.Write(kEchoEnd);
  io.REPORT.Write(kEchoEnd);
  io::Stop(io::kExitOk);
}

}  // namespace quon
