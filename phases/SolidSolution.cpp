#include "phases/SolidSolution.h"

#include "io/FieldFormat.h"
#include "io/Units.h"
#include "solver/ChemicalSystem.h"

namespace quon {
namespace {

const io::StaticLayout kGroupingHeading(
    R"~(/,6X,"THE FOLLOWING MINERALS AND/OR GASES WITH IDENTICAL",/,6X,"INDEX ARE IN SOLID SOLUTION:",/,/,8X,"MINERAL    INDEX    B(NM)")~");
const io::StaticLayout kGroupingRow(R"(8X,A8,3X,I5,3X,F6.3)");
const io::StaticLayout kIndexTooLarge(
    R"~(/,5X,A8," HAS A TOO LARGE SOLID SOLUTION INDEX (",I3,")",/,5X,"MAXIMUM VALUE ALLOWED IS ",I3,/,/)~");
const io::StaticLayout kTooManyMembers(
    R"~(/,5X,A8," IS PART OF A SOLID SOLUTION WITH TOO MANY"," END MEMBERS (",I3,")",/,5X,"MAXIMUM NUMBER ALLOWED IS ",I3,/,/)~");

// The step both passes end with. A single-member index is dissolved into a
// pure phase. Every index with two or more members is an active solution K,
// numbered in index order, whose total SSTOT(K) sums the members in the
// matrix; a member outside the matrix keeps its ACTSS.
void FormActiveSolutions(ChemicalSystem& cs) {
  ChemicalSystem& s = cs;
  s.SUMX.Fill(1, MAXSS, 0.0);
  int K = 0;
  for (int h = 1; h <= MAXSS; ++h) {
    if (s.NMEM(h) == 1) {
      const int i = s.MEMBER(h, 1);
      s.MEMBER(h, 1) = 0;
      s.SSIDX(i) = 0;
      s.NMEM(h) = 0;
    } else if (s.NMEM(h) >= 2) {
      ++K;
      s.SSTOT(K) = 0;
      for (int m = 1; m <= s.NMEM(h); ++m) {
        const int i = s.MEMBER(h, m);
        if (s.MINPOS(i) != 0) {
          s.SSTOT(K) += s.MINTRY(i);
          s.ACTSS(i) = K;
        }
      }
    }
  }
}

}  // namespace

void GroupSolidSolutions(ChemicalSystem& cs, io::RunFiles& io) {
  ChemicalSystem& s = cs;
  io.REPORT.Write(kGroupingHeading);
  s.NMEM.Fill(1, MAXSS, 0);
  for (int h = 1; h <= MAXSS; ++h) {
    for (int m = 1; m <= MAXMEM; ++m) s.MEMBER(h, m) = 0;
  }
  for (int j = 1; j <= s.NMTOT; ++j) {
    const int h = s.SSIDX(j);
    if (h == 0) continue;
    // A negative index is refused like one above the limit.
    if (h > MAXSS || h < 0) {
      io.REPORT.Write(kIndexTooLarge, {s.MINNAM(j), h, MAXSS});
      io::Stop(io::kExitInputError);
    }
    int m = 1;
    while (m <= MAXMEM && s.MEMBER(h, m) != 0) ++m;
    if (m > MAXMEM) {
      io.REPORT.Write(kTooManyMembers, {s.MINNAM(j), MAXMEM + 1, MAXMEM});
      io::Stop(io::kExitInputError);
    }
    s.MEMBER(h, m) = j;
    s.NMEM(h) = m;
    io.REPORT.Write(kGroupingRow, {s.MINNAM(j), h, s.B(j)});
  }
  s.ACTSS.Fill(1, s.NMTOT, 0);
  FormActiveSolutions(cs);
}

void UpdateActiveSolidSolutions(ChemicalSystem& cs) {
  FormActiveSolutions(cs);
}

}  // namespace quon
