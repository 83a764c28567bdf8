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

const io::Layout kTitle(R"(10A8)");
const io::Layout kPointRecord(R"(A8,5F10.5)");
const io::Layout kHeading(R"(16I5)");
const io::Layout kConditions(R"(2F10.5,2D10.4,2F10.5)");
const io::Layout kAmounts(R"(8D10.4)");
const io::Layout kBogus(R"(I3,2X,A8,2X,F10.5)");
const io::Layout kMineral(R"(I3,2X,A8,2X,7D10.5)");
const io::Layout kEndOfPoint(R"((/))");

constexpr double kLogOfNothing = -300;  // the floor of logs of amounts

// log10 of a fugacity or an amount; -300 for a value that is not positive.
double LogOrFloor(double v) {
  return v > 0 ? std::log10(v) : kLogOfNothing;
}

void WriteTitle(const Title& title) {
  io::IO.PLOT.Write(kTitle, io::TitleFields(title));
}

// One record per species and per mineral of the run, after an empty record.
void WriteSpeciesRecords() {
  const double log_fo2 = LogOrFloor(CS.FUG(CS.NCOMP + 1));
  // With nothing mixed or consumed yet there is no ratio; a GASROK that is 0
  // or negative has no logarithm and prints as asterisks.
  const double log_ratio = CS.TOTMIX != 0 ? std::log10(CS.GASROK) : 0;
  io::IO.PLOT.Write(kPointRecord);
  for (int i = 1; i <= CS.NS; ++i) {
    const double v = CS.IPUNCH == 1 ? LogOrFloor(CS.FUG(i)) : LogOrFloor(CS.MTRY(i));
    io::IO.PLOT.Write(kPointRecord, {CS.NAME(i), v, CS.TEMP, CS.PFLUID, log_fo2, log_ratio});
  }
  for (int j = 1; j <= CS.NMTOT; ++j) {
    io::IO.PLOT.Write(kPointRecord, {CS.MINNAM(j), LogOrFloor(CS.MINTRY(j)), CS.TEMP, CS.PFLUID,
                                     log_fo2, log_ratio});
  }
}

// Writes values lo..hi of a table through the 8-per-record layout.
template <int N>
void WriteAmounts(const Vec<double, N>& v, int lo, int hi) {
  std::vector<io::Value> values;
  values.reserve(static_cast<size_t>(hi - lo + 1));
  for (int i = lo; i <= hi; ++i) values.emplace_back(v(i));
  io::IO.PLOT.Write(kAmounts, values);
}

// The number block of one point: conditions, species moles, component
// totals and gas moles, then the minerals of the matrix.
void WriteNumberBlock() {
  if (CS.IPUNCH == 3) {
    CS.IPUNCH = 4;
    io::IO.PLOT.Write(kHeading, {CS.NCOMP, CS.NS, 1});
    WriteTitle(CS.TITLE1);
    WriteTitle(CS.TITLE2);
  }
  io::IO.PLOT.Write(kConditions, {CS.TEMP, CS.PFLUID, CS.FUG(CS.NCOMP + 1), CS.TOTMIX});
  WriteAmounts(CS.MTRY, 1, CS.NS);
  WriteAmounts(CS.MTOT, 1, CS.NCOMP);
  WriteAmounts(CS.MTOT0, 1, CS.NCOMP);
  // A fixed record stands before the minerals, also when there is none.
  io::IO.PLOT.Write(kBogus, {1, "bogus", 0.0});
  for (int p = 1; p <= CS.NMIN; ++p) {
    const int j = CS.MINLST(p);
    const double grams = CS.MINTRY(j) * CS.MWMIN(j);
    const double weight_percent = CS.SOLGRM != 0 ? grams * 100 / CS.SOLGRM : 0;
    const double x = CS.ACTSS(j) != 0 ? CS.MINTRY(j) / CS.SSTOT(CS.ACTSS(j)) : 1.0;
    io::IO.PLOT.Write(kMineral, {j, CS.MINNAM(j), CS.MINTRY(j), grams, weight_percent, x});
  }
  io::IO.PLOT.Write(kEndOfPoint);
}

}  // namespace

void WriteTitles() {
  if (CS.IPUNCH != 1 && CS.IPUNCH != 2) return;
  WriteTitle(CS.TITLE1);
  WriteTitle(CS.TITLE2);
}

void WritePlotRecords() {
  if (CS.IPUNCH == 1 || CS.IPUNCH == 2) {
    WriteSpeciesRecords();
  } else if (CS.IPUNCH == 3 || CS.IPUNCH == 4) {
    WriteNumberBlock();
  }
}

}  // namespace quon
