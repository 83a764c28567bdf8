// The equilibrium page of the report.
//
// Outline: page mark and titles; loops and conditions; the gas species;
// when minerals are in the matrix: the components in the gas and in the
// solids, the mineral table (report and console) and the activity table;
// then the mixing and solid totals and the path amounts.
#include "io/Report.h"

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "io/FieldFormat.h"
#include "io/Units.h"
#include "solver/ChemicalSystem.h"

namespace quon {
namespace {

const io::StaticLayout kPage(R"%("1")%");
const io::StaticLayout kTitle(R"%("  ",10A8)%");
const io::StaticLayout kBreak(R"%(/)%");
const io::StaticLayout kRule(R"%("  ",78("+"))%");
const io::StaticLayout kLoops(R"%("  NUMBER OF LOOPS USED = ",I4,"   LOOP LIMIT = ",I4)%");
const io::StaticLayout kConditions(
    R"%(" ","TEMPERATURE = ",F8.3," C.; P(FLUID) =",F8.3," ATM; MIXER FRACTION = ",G10.4,/)%");
const io::StaticLayout kGasTotal(R"%("  ",7X,"TOTAL MOLES OF GAS = ",D12.7)%");
const io::StaticLayout kSpeciesHead1(R"%("  ","                           MOLE      ","PARTIAL")%");
const io::StaticLayout kSpeciesHead2(
    R"%("  ","SPECIES     MOLE NUMBER  FRACTION    ","PRESSURE    FUGACITY     LOG(F)    GAMMA",/)%");
const io::StaticLayout kSpeciesRow(R"%(1X,I3,1X,A8,1X,4(D11.5,1X),F9.4,1X,F8.5)%");
const io::StaticLayout kComponentHead1(
    R"%(1X," COMPONENT     MOLE NUMBER     MOLE FRACTION","         PPM",/,35X,"(TOTAL)",/)%");
const io::StaticLayout kComponentRow(R"%(1X,I2,1X,A8,2X,3(D15.9,2X))%");
const io::StaticLayout kGasWeight(R"%(/,16X,"WEIGHT OF GASEOUS SOLUTION: ",F12.6," GRAMS",/,/)%");
const io::StaticLayout kComponentHead2(
    R"%(1X," COMPONENT     TOTAL MOLES    GAS PHASE MOLES","   SOLID MOLES",/)%");
const io::StaticLayout kMineralHead(
    R"%("  ","MINERAL      MOLES    LOG MOLES    GRAMS    ","LOG GRAMS  WT PERCENT   VOL (CM3)",/)%");
const io::StaticLayout kMineralRow(R"%(2X,A8,3X,2(D10.4,2X,F7.3,3X),2(D10.4,3X))%");
const io::StaticLayout kActivityLine(R"%(2X,A8,7X,2(D10.4,6X),F7.4,8X,F7.3)%");
const io::StaticLayout kActivityHead(
    R"%(/,/,"  ","MINERAL      MOLE FRACTION",6X,"ACTIVITY  ",3X,"ACTIVITY COEF",2X,"LOG ACTIVITY",/)%");
const io::StaticLayout kActivityLines(R"%(A80)%");
const io::StaticLayout kMixingAdded(R"%(/,2X,"TOTAL FRACTION OF MIXING SOLUTION ADDED: ",F12.6)%");
const io::StaticLayout kSolids(
    R"%(" ","AMOUNT OF SOLID PRODUCTS PRODUCED:",F12.6," GRAMS;",1X,"VOLUME:",F14.8," CM3")%");
const io::StaticLayout kDensityNote(
    R"%(2X,"IF UNKNOWN, MINERAL DENSITIES ARE ASSUMED TO BE 2.5",/)%");
const io::StaticLayout kReactantConsumed(
    R"%("  ","AMOUNT OF SOLID REACTANT CONSUMED:",F12.6,1X,A8," LOG=",F9.4)%");
const io::StaticLayout kGasRock(
    R"%("  ","AMOUNT OF ORIGINAL SOLUTION:      ",F12.6," GRAMS",/,2X,"ORIGINAL SOLUTION / ROCK ADDED = ",F14.4," (= GAS/ROCK)",/)%");

constexpr double kDefaultDensity = 2.5;  // g/cm3, for every mineral without one
constexpr int kLineWidth = 80;           // width of an activity line

void WriteTitle(io::RunFiles& io, const Title& title) {
  io.REPORT.Write(kTitle, io::TitleFields(title));
}

// Prints the species table and, in the same loop, sums WTGAS, which WriteComponentTables later
// divides by; this therefore has to run first.
void WriteSpecies(ChemicalSystem& cs, io::RunFiles& io) {
  io.REPORT.Write(kSpeciesHead1);
  io.REPORT.Write(kSpeciesHead2);
  cs.WTGAS = 0.0;
  for (int i = 1; i <= cs.NS; ++i) {
    // The first NCOMP + 1 species are printed whatever their amount. A later one needs at least
    // SUPRNT moles, and the negated comparison also drops a NaN.
    if (i > cs.NCOMP + 1 && !(cs.MTRY(i) >= cs.SUPRNT)) continue;
    const double pressure = cs.FUG(i) / cs.GAMMA(i);
    // Fugacity over GAMMA is the partial pressure, and that over PFLUID the mole fraction: a
    // fugacity of 50 with GAMMA 0.5 and PFLUID 1000 gives 100 and 0.1.
    io.REPORT.Write(kSpeciesRow, {i, cs.NAME(i), cs.MTRY(i), cs.FUG(i) / cs.GAMMA(i) / cs.PFLUID,
                                  pressure, cs.FUG(i), std::log10(cs.FUG(i)), cs.GAMMA(i)});
    // Only components count towards the weight. The skip above cannot reach them, so the sum is
    // complete even when minor species are not printed.
    if (i <= cs.NCOMP) cs.WTGAS = cs.WTGAS + cs.MWC(i) * cs.MTOT0(i);
  }
}

void WriteComponentTables(ChemicalSystem& cs, io::RunFiles& io) {
  io.REPORT.Write(kComponentHead1);
  for (int i = 1; i <= cs.NCOMP; ++i) {
    // The last column is parts per million by weight: 2 moles of molar weight 18 in a gas of 72
    // grams give 500000.
    io.REPORT.Write(kComponentRow, {i, cs.NAME(i), cs.MTRY(i), cs.MTOT0(i) / cs.GASTOT,
                                    1000000.0 * cs.MWC(i) * cs.MTOT0(i) / cs.WTGAS});
  }
  io.REPORT.Write(kGasWeight, {cs.WTGAS});
  // Zero means not yet set. Once filled, the weight stays from page to page, so the ratios in
  // WritePathAmounts keep the same numerator.
  if (cs.GASGRM == 0.0) cs.GASGRM = cs.WTGAS;
  io.REPORT.Write(kComponentHead2);
  for (int i = 1; i <= cs.NCOMP; ++i)
    io.REPORT.Write(kComponentRow, {i, cs.NAME(i), cs.MTOT(i), cs.MTOT0(i), cs.SOLMOL(i)});
}

// The mineral table, to the report and the console, then the activity
// table formed from the same rows.
void WriteMinerals(ChemicalSystem& cs, io::RunFiles& io) {
  io.REPORT.Write(kBreak);
  io.REPORT.Write(kMineralHead);
  io.CONSOLE.Write(kBreak);
  io.CONSOLE.Write(kMineralHead);

  // The solids are summed in a pass of their own, because the weight percent of the first row
  // already needs the full total.
  cs.SOLGRM = 0.0;
  for (int p = 1; p <= cs.NMIN; ++p) {
    const int j = cs.MINLST(p);
    cs.SOLGRM = cs.SOLGRM + cs.MWMIN(j) * cs.MINTRY(j);
  }
  cs.SOLVOL = 0.0;
  std::vector<std::string> lines;
  for (int p = 1; p <= cs.NMIN; ++p) {
    const int j = cs.MINLST(p);
    const double moles = cs.MINTRY(j);
    const double grams = cs.MWMIN(j) * moles;
    double logmoles = std::log10(moles);
    double loggrams = std::log10(grams);
    // A negative amount has no logarithm, so 1.0 is printed in both log columns. An amount of
    // exactly zero is not caught here and gives minus infinity.
    if (moles < 0.0) {
      logmoles = 1.0;
      loggrams = 1.0;
    }
    double x = 1.0;
    double a = cs.GAMMIN(j);
    // A nonzero ACTSS is the index into SSTOT of the total the mineral shares in; with 0 the mole
    // fraction stays 1 and the activity is GAMMIN alone. For 0.2 moles of a total of 0.8, with
    // GAMMIN 1 and B 2, x is 0.25 and a is 0.0625.
    if (cs.ACTSS(j) != 0) {
      x = moles / cs.SSTOT(cs.ACTSS(j));
      a = std::pow(cs.GAMMIN(j) * x, cs.B(j));
    }
    const double loga = std::log10(a);
    // With no weight of solids there is no share to print: 0.
    cs.WTPCT = cs.SOLGRM != 0.0 ? grams * 100.0 / cs.SOLGRM : 0.0;
    // The default is stored in the system, not just used here, so later pages find it as the
    // mineral's density. At 2.5, 5 grams take up 2 cm3.
    if (cs.DENS(j) == 0.0) cs.DENS(j) = kDefaultDensity;
    const double volume = grams / cs.DENS(j);
    cs.SOLVOL = cs.SOLVOL + volume;

    io.REPORT.Write(kMineralRow,
                    {cs.MINNAM(j), moles, logmoles, grams, loggrams, cs.WTPCT, volume});
    std::string line;
    // Both tables come from one loop, but the activity table is printed second, so its lines are
    // held back as text. Line ends are stripped because kActivityLines forms the records, and each
    // line is padded or cut to the 80 characters of its A80 field.
    io::Format(kActivityLine, {cs.MINNAM(j), x, a, cs.GAMMIN(j), loga}, line);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    line.resize(kLineWidth, ' ');
    lines.push_back(std::move(line));
    io.CONSOLE.Write(kMineralRow,
                     {cs.MINNAM(j), moles, logmoles, grams, loggrams, cs.WTPCT, volume});
  }

  io.REPORT.Write(kActivityHead);
  std::vector<io::Value> values(lines.begin(), lines.end());
  io.REPORT.Write(kActivityLines, values);
  io.REPORT.Write(kBreak);
}

// Mixing or titration: how much has been added, and the gas-to-rock ratio.
void WritePathAmounts(ChemicalSystem& cs, io::RunFiles& io) {
  // Mixing path: COMTOT times MWC, summed, is the weight of one unit of the mixing gas. With 50
  // grams per unit, TOTMIX 2 and GASGRM 1000, 100 grams were added and GASROK is 10. Nothing is
  // printed here; the caller has already written the fraction added.
  if (cs.TEMPC != 0.0) {
    double per_unit = 0.0;
    for (int i = 1; i <= cs.NCOMP; ++i) per_unit = per_unit + cs.COMTOT(i) * cs.MWC(i);
    const double grams = cs.TOTMIX * per_unit;
    // Before anything is added there is nothing to divide by, and GASROK keeps its earlier value.
    if (cs.TOTMIX != 0.0) cs.GASROK = cs.GASGRM / grams;
  } else if (cs.MINSOL != 0) {
    // -100 is printed as the logarithm when nothing has been consumed.
    const double logmix = cs.TOTMIX > 0.0 ? std::log10(cs.TOTMIX) : -100.0;
    io.REPORT.Write(kReactantConsumed, {cs.TOTMIX, cs.UNITOX, logmix});
    if (cs.TOTMIX != 0.0) cs.GASROK = cs.GASGRM / cs.TOTMIX;
    io.REPORT.Write(kGasRock, {cs.GASGRM, cs.GASROK});
  }
}

}  // namespace

// The order of the calls carries data as well as layout: WriteSpecies forms WTGAS,
// WriteComponentTables uses it and may set GASGRM, WriteMinerals forms the solid totals printed
// after it, and WritePathAmounts divides GASGRM by the amount added.
void WriteEquilibriumReport(ChemicalSystem& cs, io::RunFiles& io, int loops) {
  io.REPORT.Write(kPage);
  WriteTitle(io, cs.TITLE1);
  WriteTitle(io, cs.TITLE2);
  io.REPORT.Write(kBreak);
  io.REPORT.Write(kRule);
  io.REPORT.Write(kLoops, {loops, cs.NLOOP});
  io.REPORT.Write(kBreak);
  io.REPORT.Write(kConditions, {cs.TEMP, cs.PFLUID, cs.TOTMIX});
  io.REPORT.Write(kGasTotal, {cs.GASTOT});
  io.REPORT.Write(kBreak);
  WriteSpecies(cs, io);
  io.REPORT.Write(kBreak);

  if (cs.NMIN != 0) {
    WriteComponentTables(cs, io);
    WriteMinerals(cs, io);
  } else {
    // Without minerals nothing recomputes these totals, and the line below would print those of an
    // earlier page.
    cs.SOLGRM = 0.0;
    cs.SOLVOL = 0.0;
  }

  if (cs.TEMPC != 0.0) io.REPORT.Write(kMixingAdded, {cs.TOTMIX});
  io.REPORT.Write(kSolids, {cs.SOLGRM, cs.SOLVOL});
  io.REPORT.Write(kDensityNote);
  WritePathAmounts(cs, io);
}

}  // namespace quon
