// The mineral saturation test: log Q of every mineral against its log K,
// the keep-or-remove rule for the matrix, the admission of one new phase,
// the step decision and the two mineral tables of the report.
#include "phases/Saturation.h"

#include <cmath>

#include "io/FieldFormat.h"
#include "io/Units.h"
#include "phases/SolidSolution.h"
#include "solver/ChemicalSystem.h"

namespace quon {

namespace {

const io::Layout kRemovedByAffinity(
    R"(/,5X,A8," DOES NOT SATISFY ANYMORE THE MASS ACTION EQUATION",/,13X," WE REMOVE IT FROM MATRIX.  AFFINITY =",D10.4)");
const io::Layout kSlash(R"(/)");
const io::Layout kPlusLine(R"(" ",78("+"))");
const io::Layout kMatrixHeading(
    R"("  ","THE FOLLOWING MINERALS ARE PRESENTLY IN MATRIX OR WERE JUST ADDED",/,/)");
const io::Layout kExcludedHeading(
    R"("  "," THE FOLLOWING MINERALS ARE PRESENTLY EXCLUDED FROM MATRIX",/,3X,"MINERALS WITH LOG(Q/K) LESS THAN -5 ARE NOT LISTED"," BELOW",/,/)");
const io::Layout kColumnHeading(
    R"L(5X,"   MINERAL        LOG K      LOG Q     LOG(Q/K)","  LOG(Q/K)/S    AFFINITY",/)L");
const io::Layout kMineralRow(R"(2X,I3,2X,A8,2X,3(3X,F8.2),3X,F8.3,4X,D13.5,4X,F8.4)");

constexpr double kAffinityFactor = -4.576498535736732;  // -R ln 10, cal/(mol K)
constexpr double kKeepAffinity = 1e-6;                  // |A| below this: at equilibrium
constexpr double kSupersaturated = 1e-10;               // least log(Q/K)/S of a new phase
constexpr double kRemovedAmount = 1e-300;
constexpr double kFirstMemberAmount = 1e-7;
constexpr double kWholeSolutionScale = 1e-8;
constexpr double kPrintedMarker = 666;
constexpr double kListedFrom = -5;

// log(Q/K) per mole of components, the measure by which supersaturated
// minerals are ranked. A mineral without components (SUMNU 0) has nothing
// to form from: its ratio is 0, so it is never supersaturated (admitting it
// would add an equation that depends on no unknown).
double SaturationRatio(int j, double d) {
  if (CS.SUMNU(j) == 0) return 0;
  return d / CS.SUMNU(j);
}

// Equilibrium mole fraction of a solid-solution member from its log(Q/K):
// the fraction x at which x**B balances Q/K. A member with B = 0 has
// activity 1 at any fraction, like a pure phase: all of it when
// supersaturated, the smallest fraction otherwise.
double EquilibriumFraction(int j, double d) {
  if (CS.B(j) == 0) {
    return SaturationRatio(j, d) >= kSupersaturated ? 1.0 : 1e-300;
  }
  double y = d / CS.B(j) - std::log10(CS.GAMMIN(j));
  if (y <= -300) y = -300;
  if (y >= 300) y = 300;
  return std::pow(10.0, y);
}

// Appends mineral j to the matrix list.
void AppendToMatrix(int j) {
  ++CS.NMIN;
  CS.MINLST(CS.NMIN) = j;
  CS.MINPOS(j) = CS.NMIN;
}

void WriteMineralRow(int j) {
  const double d = CS.LOGQ(j) - CS.LOGK(j);
  io::IO.REPORT.Write(kMineralRow,
                      {j, CS.MINNAM(j), CS.LOGK(j), CS.LOGQ(j), d, SaturationRatio(j, d),
                       4.576498535736732 * CS.TK * (CS.LOGK(j) - CS.LOGQ(j))});
}

}  // namespace

void SaturationTest() {
  // 1. The matrix list is rebuilt from scratch: minerals that stay keep
  //    their amounts and take new positions in ascending mineral order.
  CS.NMIN = 0;
  CS.MINLST.Fill(1, MAXPHASE, 0);

  // 2. Counters of this test.
  int nrem = 0;  // minerals removed from the matrix
  int nsup = 0;  // minerals found supersaturated
  double rbest = 0.0;
  int jbest = 0;
  bool ssflag = false;  // an equilibrium mole fraction was formed
  Vec<int, MAXMIN> removed;

  // 3. log Q, the keep-or-remove rule and the supersaturation ranking.
  for (int j = 1; j <= CS.NMTOT; ++j) {
    double logq = 0;
    for (int k = 1; k <= CS.ITOTM(j); ++k) {
      logq += CS.COEFM(j, k) * std::log10(CS.FUG(CS.ICOMPM(j, k)));
    }

    const int h = CS.SSIDX(j);
    if (h != 0) {
      if (CS.ACTSS(j) == 0) {
        // A member outside any active solution: the mole fraction it would
        // need to be at equilibrium, summed over its solution.
        const double x = EquilibriumFraction(j, logq - CS.LOGK(j));
        CS.SUMX(h) += x;
        for (int m = 1; m <= CS.NMEM(h); ++m) {
          if (CS.MEMBER(h, m) == j) CS.XEQ(h, m) = x;
        }
        ssflag = true;
      } else {
        // A member of an active solution: Q divided by the member's
        // activity, so that a member at equilibrium has log Q = log K.
        // A member with B = 0 has activity 1 at any mole fraction.
        const int kss = CS.ACTSS(j);
        double log_activity = std::log10(CS.GAMMIN(j));
        if (CS.B(j) != 0) {
          log_activity += CS.B(j) * std::log10(std::fabs(CS.MINTRY(j) / CS.SSTOT(kss)));
        }
        logq -= log_activity;
      }
    }

    CS.LOGQ(j) = logq;
    const double d = logq - CS.LOGK(j);

    if (CS.MINPOS(j) != 0) {
      bool stays = false;
      if (CS.MINTRY(j) >= 0) {
        const double affinity = kAffinityFactor * CS.TK * d;
        if (std::fabs(affinity) < kKeepAffinity) {
          stays = true;
        } else {
          io::IO.REPORT.Write(kRemovedByAffinity, {CS.MINNAM(j), affinity});
        }
      }
      // A negative amount is removed without a message.
      if (stays) {
        AppendToMatrix(j);
      } else {
        ++nrem;
        removed(nrem) = j;
        CS.MINPOS(j) = 0;
        CS.MINTRY(j) = kRemovedAmount;
      }
    } else {
      const double r = SaturationRatio(j, d);
      if (r >= kSupersaturated) {
        ++nsup;
        // On equal ratios the mineral with the higher number wins.
        if (r >= rbest) {
          rbest = r;
          jbest = j;
        }
      }
    }
  }

  // 4. Admission of one new phase, only when nothing was removed.
  if (nrem == 0) {
    if (rbest != 0) {
      // With LOOC not 0 and several minerals supersaturated at once, none is
      // admitted: the step is reversed and halved instead (step 5).
      if (CS.LOOC == 0 || nsup < 2) {
        AppendToMatrix(jbest);
        const int h = CS.SSIDX(jbest);
        if (h != 0) {
          // The missing members enter with the shares of their equilibrium
          // mole fractions, scaled to the first member's trial amount.
          CS.MINTRY(jbest) = kFirstMemberAmount;
          for (int m = 1; m <= CS.NMEM(h); ++m) {
            const int i = CS.MEMBER(h, m);
            if (CS.MINPOS(i) == 0 && i != jbest) {
              CS.MINTRY(i) = CS.XEQ(h, m) * CS.MINTRY(jbest) / CS.SUMX(h);
              AppendToMatrix(i);
            }
          }
        }
      }
    } else if (ssflag) {
      // No single mineral is supersaturated, but the members of a solution
      // with no member in the matrix may be stable together: their
      // equilibrium mole fractions add up to at least 1.
      double best = 1.0;
      int hbest = 0;
      for (int j = 1; j <= CS.NMTOT; ++j) {
        const int h = CS.SSIDX(j);
        if (h == 0) continue;
        bool none_in_matrix = true;
        for (int m = 1; m <= CS.NMEM(h); ++m) {
          if (CS.MINPOS(CS.MEMBER(h, m)) != 0) none_in_matrix = false;
        }
        if (none_in_matrix && CS.SUMX(h) >= best) {
          hbest = h;
          best = CS.SUMX(h);
        }
      }
      if (hbest != 0) {
        ++nsup;
        for (int m = 1; m <= CS.NMEM(hbest); ++m) {
          const int i = CS.MEMBER(hbest, m);
          AppendToMatrix(i);
          CS.MINTRY(i) = CS.XEQ(hbest, m) * kWholeSolutionScale * (1 / CS.SUMX(hbest));
        }
      }
    }
  }

  // 5. The step decision.
  const int changes = nsup + nrem;
  if (changes == 0) {
    CS.STEP = CS.SINC;
  } else if (changes == 1 || CS.LOOC == 0) {
    CS.STEP = 0;
  } else {
    // Several phases change at once: the boundary lies inside the last
    // step, so step back by half of it with the old assemblage.
    CS.STEP = CS.STEP != 0 ? -0.5 * CS.STEP : -0.5 * CS.SINC;
    for (int k = 1; k <= nrem; ++k) AppendToMatrix(removed(k));
  }

  // 6. Active solid solutions of the new matrix.
  UpdateActiveSolidSolutions();

  // 7. The matrix table, then the minerals outside the matrix that are
  //    within five log units of saturation.
  io::IO.REPORT.Write(kSlash);
  io::IO.REPORT.Write(kPlusLine);
  io::IO.REPORT.Write(kSlash);
  if (CS.NMIN != 0) {
    io::IO.REPORT.Write(kMatrixHeading);
    io::IO.REPORT.Write(kColumnHeading);
    for (int k = 1; k <= CS.NMIN; ++k) {
      const int j = CS.MINLST(k);
      WriteMineralRow(j);
      CS.LOGQ(j) = kPrintedMarker;
    }
    io::IO.REPORT.Write(kSlash);
  }
  io::IO.REPORT.Write(kExcludedHeading);
  io::IO.REPORT.Write(kColumnHeading);
  for (int j = 1; j <= CS.NMTOT; ++j) {
    if (CS.LOGQ(j) != kPrintedMarker && CS.LOGQ(j) - CS.LOGK(j) >= kListedFrom) {
      WriteMineralRow(j);
    }
  }
}

}  // namespace quon
