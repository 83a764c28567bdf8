// The plot file quonplot.dat.
#include "io/Plot.h"

#include <array>
#include <cmath>
#include <string_view>
#include <vector>

#include "io/FieldFormat.h"
#include "io/Units.h"
#include "solver/ChemicalSystem.h"

namespace quon {

namespace {

const io::StaticLayout kTitle(R"(10A8)");
const io::StaticLayout kPointRecord(R"(A8,5F10.5)");
const io::StaticLayout kHeading(R"(16I5)");
const io::StaticLayout kConditions(R"(2F10.5,2D10.4,2F10.5)");
const io::StaticLayout kAmounts(R"(8D10.4)");
const io::StaticLayout kBogus(R"(I3,2X,A8,2X,F10.5)");
const io::StaticLayout kMineral(R"(I3,2X,A8,2X,7D10.5)");
const io::StaticLayout kEndOfPoint(R"((/))");

constexpr double kLogOfNothing = -300;  // the floor of logs of amounts

// log10 of a fugacity or an amount; -300 for a value that is not positive.
double LogOrFloor(double v) {
  return v > 0 ? std::log10(v) : kLogOfNothing;
}

void WriteTitle(io::RunFiles& io, const Title& title) {
  io.PLOT.Write(kTitle, io::TitleFields(title));
}

// One record per species and per mineral of the run, after an empty record.
void WriteSpeciesRecords(ChemicalSystem& cs, io::RunFiles& io) {
  const double log_fo2 = LogOrFloor(cs.FUG(cs.NCOMP + 1));
  // With nothing mixed or consumed yet there is no ratio; a GASROK that is 0
  // or negative has no logarithm and prints as asterisks.
  const double log_ratio = cs.TOTMIX != 0 ? std::log10(cs.GASROK) : 0;
  io.PLOT.Write(kPointRecord);
  for (int i = 1; i <= cs.NS; ++i) {
    const double v = cs.IPUNCH == 1 ? LogOrFloor(cs.FUG(i)) : LogOrFloor(cs.MTRY(i));
    io.PLOT.Write(kPointRecord, {cs.NAME(i), v, cs.TEMP, cs.PFLUID, log_fo2, log_ratio});
  }
  for (int j = 1; j <= cs.NMTOT; ++j) {
    io.PLOT.Write(kPointRecord,
                  {cs.MINNAM(j), LogOrFloor(cs.MINTRY(j)), cs.TEMP, cs.PFLUID, log_fo2, log_ratio});
  }
}

// Writes values lo..hi of a table through the 8-per-record layout.
template <int N>
void WriteAmounts(io::RunFiles& io, const Vec<double, N>& v, int lo, int hi) {
  std::vector<io::Value> values;
  values.reserve(static_cast<size_t>(hi - lo + 1));
  for (int i = lo; i <= hi; ++i) values.emplace_back(v(i));
  io.PLOT.Write(kAmounts, values);
}

// The number block of one point: conditions, species moles, component
// totals and gas moles, then the minerals of the matrix.
void WriteNumberBlock(ChemicalSystem& cs, io::RunFiles& io) {
  if (cs.IPUNCH == 3) {
    cs.IPUNCH = 4;
    io.PLOT.Write(kHeading, {cs.NCOMP, cs.NS, 1});
    WriteTitle(io, cs.TITLE1);
    WriteTitle(io, cs.TITLE2);
  }
  io.PLOT.Write(kConditions, {cs.TEMP, cs.PFLUID, cs.FUG(cs.NCOMP + 1), cs.TOTMIX});
  WriteAmounts(io, cs.MTRY, 1, cs.NS);
  WriteAmounts(io, cs.MTOT, 1, cs.NCOMP);
  WriteAmounts(io, cs.MTOT0, 1, cs.NCOMP);
  // A fixed record stands before the minerals, also when there is none.
  io.PLOT.Write(kBogus, {1, "bogus", 0.0});
  for (int p = 1; p <= cs.NMIN; ++p) {
    const int j = cs.MINLST(p);
    const double grams = cs.MINTRY(j) * cs.MWMIN(j);
    const double weight_percent = cs.SOLGRM != 0 ? grams * 100 / cs.SOLGRM : 0;
    const double x = cs.ACTSS(j) != 0 ? cs.MINTRY(j) / cs.SSTOT(cs.ACTSS(j)) : 1.0;
    io.PLOT.Write(kMineral, {j, cs.MINNAM(j), cs.MINTRY(j), grams, weight_percent, x});
  }
  io.PLOT.Write(kEndOfPoint);
}

}  // namespace

void WriteTitles(ChemicalSystem& cs, io::RunFiles& io) {
  if (cs.IPUNCH != 1 && cs.IPUNCH != 2) return;
  WriteTitle(io, cs.TITLE1);
  WriteTitle(io, cs.TITLE2);
}

void WritePlotRecords(ChemicalSystem& cs, io::RunFiles& io) {
  if (cs.IPUNCH == 1 || cs.IPUNCH == 2) {
    WriteSpeciesRecords(cs, io);
  } else if (cs.IPUNCH == 3 || cs.IPUNCH == 4) {
    WriteNumberBlock(cs, io);
  }
}

}  // namespace quon
