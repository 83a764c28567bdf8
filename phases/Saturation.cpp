// The mineral saturation test: log Q of every mineral against its log K,
// the keep-or-remove rule for the matrix, the admission of one new phase,
// the step decision and the two mineral tables of the report.
#include "phases/Saturation.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "io/FieldFormat.h"
#include "io/Units.h"
#include "phases/PhaseRule.h"
#include "phases/SolidSolution.h"
#include "solver/ChemicalSystem.h"
#include "solver/LibmPow.h"

namespace quon {

namespace {

const io::StaticLayout kRemovedByAffinity(
    R"(/,5X,A8," DOES NOT SATISFY ANYMORE THE MASS ACTION EQUATION",/,13X," WE REMOVE IT FROM MATRIX.  AFFINITY =",D10.4)");
const io::StaticLayout kSlash(R"(/)");
const io::StaticLayout kPlusLine(R"(" ",78("+"))");
const io::StaticLayout kMatrixHeading(
    R"("  ","THE FOLLOWING MINERALS ARE PRESENTLY IN MATRIX OR WERE JUST ADDED",/,/)");
const io::StaticLayout kExcludedHeading(
    R"("  "," THE FOLLOWING MINERALS ARE PRESENTLY EXCLUDED FROM MATRIX",/,3X,"MINERALS WITH LOG(Q/K) LESS THAN -5 ARE NOT LISTED"," BELOW",/,/)");
const io::StaticLayout kColumnHeading(
    R"L(5X,"   MINERAL        LOG K      LOG Q     LOG(Q/K)","  LOG(Q/K)/S    AFFINITY",/)L");
const io::StaticLayout kMineralRow(R"(2X,I3,2X,A8,2X,3(3X,F8.2),3X,F8.3,4X,D13.5,4X,F8.4)");

constexpr double kAffinityFactor = -4.576498535736732;  // -R ln 10, cal/(mol K)
constexpr double kKeepAffinity = 1e-6;                  // |A| below this: at equilibrium
constexpr double kSupersaturated = 1e-10;               // least log(Q/K)/S of a new phase
constexpr double kRemovedAmount = 1e-300;
constexpr double kFirstMemberAmount = 1e-7;
constexpr double kWholeSolutionScale = 1e-8;
constexpr double kPrintedMarker = 666;
constexpr double kListedFrom = -5;

const io::StaticLayout kLeftOut(R"~(/,5X,A8," LEFT OUT OF MATRIX (PHASE RULE)")~");
const io::StaticLayout kReplaces(R"~(/,5X,A8," REPLACES ",A8," IN MATRIX (PHASE RULE)")~");

// log(Q/K) per mole of components, the measure by which supersaturated
// minerals are ranked. A mineral without components (SUMNU 0) has nothing
// to form from: its ratio is 0, so it is never supersaturated (admitting it
// would add an equation that depends on no unknown).
double SaturationRatio(const ChemicalSystem& cs, int j, double d) {
  if (cs.SUMNU(j) == 0) return 0;
  return d / cs.SUMNU(j);
}

// Equilibrium mole fraction of a solid-solution member from its log(Q/K):
// the fraction x at which x**B balances Q/K. A member with B = 0 has
// activity 1 at any fraction, like a pure phase: all of it when
// supersaturated, the smallest fraction otherwise.
double EquilibriumFraction(const ChemicalSystem& cs, int j, double d) {
  if (cs.B(j) == 0) {
    return SaturationRatio(cs, j, d) >= kSupersaturated ? 1.0 : 1e-300;
  }
  double y = d / cs.B(j) - std::log10(cs.GAMMIN(j));
  if (y <= -300) y = -300;
  if (y >= 300) y = 300;
  return std::pow(10.0, y);
}

// Appends mineral j to the matrix list.
void AppendToMatrix(ChemicalSystem& cs, int j) {
  ++cs.NMIN;
  cs.MINLST(cs.NMIN) = j;
  cs.MINPOS(j) = cs.NMIN;
}

void WriteMineralRow(ChemicalSystem& cs, io::RunFiles& io, int j) {
  const double d = cs.LOGQ(j) - cs.LOGK(j);
  io.REPORT.Write(kMineralRow,
                  {j, cs.MINNAM(j), cs.LOGK(j), cs.LOGQ(j), d, SaturationRatio(cs, j, d),
                   4.576498535736732 * cs.TK * (cs.LOGK(j) - cs.LOGQ(j))});
}

// ---- robust mode: one removal at a time, admission under the phase rule ----

// The matrix mineral that leaves when solved amounts come out negative:
// the one whose amount crossed zero first on the way from the amounts the
// solve started with to those it ended with, as an active-set step would
// choose; minerals that started the solve with no amount (just admitted)
// leave only when no other is negative, the most negative first. One
// removal at a time keeps the others that a single removal may bring back
// to positive amounts, so that the same changes do not repeat.
int FirstToLeave(const ChemicalSystem& cs) {
  int leaver = 0;
  double first = 2.0;
  int fresh = 0;
  for (int p = 1; p <= cs.NMIN; ++p) {
    const int j = cs.MINLST(p);
    const double m1 = cs.MINTRY(j);
    if (!(m1 < 0)) continue;
    const double m0 = cs.MINSTART(j);
    if (m0 > 0) {
      const double theta = m0 / (m0 - m1);
      if (theta < first) {
        first = theta;
        leaver = j;
      }
    } else if (fresh == 0 || m1 < cs.MINTRY(fresh)) {
      fresh = j;
    }
  }
  return leaver != 0 ? leaver : fresh;
}

// The mole fraction at which member j of a solution would be in equilibrium
// with the gas: (Q/K)^(1/B) / GAMMIN, from the fugacities of the solve.
double MemberFraction(const ChemicalSystem& cs, int j) {
  double logq = 0;
  for (int k = 1; k <= cs.ITOTM(j); ++k)
    logq += cs.COEFM(j, k) * std::log10(cs.FUG(cs.ICOMPM(j, k)));
  double y = (logq - cs.LOGK(j)) / cs.B(j) - std::log10(cs.GAMMIN(j));
  if (y > 300) y = 300;
  return y < -300 ? 0 : std::pow(10.0, y);
}

// Missing members of a solution in the matrix whose equilibrium fractions
// add up to less than this stay out.
constexpr double kMissingMembers = 1e-7;

// The members missing from a solution that has members in the matrix
// join it, each with the amount of its equilibrium fraction of the
// solution's present moles.
void RejoinSolution(ChemicalSystem& cs, int h) {
  double total = 0;
  for (int m = 1; m <= cs.NMEM(h); ++m) {
    const int i = cs.MEMBER(h, m);
    if (cs.MINPOS(i) != 0 && cs.MINTRY(i) > 0) total += cs.MINTRY(i);
  }
  for (int m = 1; m <= cs.NMEM(h); ++m) {
    const int i = cs.MEMBER(h, m);
    if (cs.MINPOS(i) != 0 || cs.B(i) == 0) continue;
    const double x = MemberFraction(cs, i);
    if (!(x > 1e-12)) continue;
    AppendToMatrix(cs, i);
    cs.MINTRY(i) = x * total;
  }
}

// Whether some member of solid-solution index h is in the matrix.
bool SolutionInMatrix(const ChemicalSystem& cs, int h) {
  for (int m = 1; m <= cs.NMEM(h); ++m)
    if (cs.MINPOS(cs.MEMBER(h, m)) != 0) return true;
  return false;
}

// Adds `w` moles of mineral j's composition to column `k`.
void AddComposition(const ChemicalSystem& cs, Mat<double, MAXC, MAXN>& cols, int k, int j,
                    double w) {
  for (int e = 1; e <= cs.ITOTM(j); ++e) cols(cs.ICOMPM(j, e), k) += w * cs.COEFM(j, e);
}

// A member whose activity is not its mole fraction to a power (B = 0) is a
// phase of its own.
bool MixingMember(const ChemicalSystem& cs, int j) {
  return cs.ACTSS(j) != 0 && cs.B(j) != 0;
}

// The phases that constrain the gas at fixed temperature and pressure, as
// columns of compositions: the gas itself (its moles of each component;
// its mole fractions add up to one), the imposed oxygen fugacity, each pure
// mineral of the matrix, and each solid solution as one phase (its members'
// compositions weighted by mole fraction over B, the direction in which its
// members' mass actions together constrain the gas). owner(k) is the
// mineral of a pure column, -h for solution index h, 0 for gas and buffer.
struct PhaseColumns {
  Mat<double, MAXC, MAXN> cols;
  Vec<int, MAXN> owner;
  int n = 0;
};

void FormPhaseColumns(ChemicalSystem& cs, PhaseColumns& pc) {
  ++pc.n;
  for (int c = 1; c <= cs.NCOMP; ++c) pc.cols(c, pc.n) = cs.MTOT0(c);
  if (cs.FO2 != 0) {
    ++pc.n;
    pc.cols(1, pc.n) = -1;
    pc.cols(2, pc.n) = 1;
  }
  for (int p = 1; p <= cs.NMIN; ++p) {
    const int j = cs.MINLST(p);
    if (MixingMember(cs, j)) continue;
    ++pc.n;
    pc.owner(pc.n) = j;
    AddComposition(cs, pc.cols, pc.n, j, 1.0);
  }
  for (int h = 1; h <= MAXSS; ++h) {
    double total = 0;
    for (int m = 1; m <= cs.NMEM(h); ++m) {
      const int i = cs.MEMBER(h, m);
      if (cs.MINPOS(i) != 0 && MixingMember(cs, i)) total += cs.MINTRY(i);
    }
    if (total <= 0) continue;
    ++pc.n;
    pc.owner(pc.n) = -h;
    for (int m = 1; m <= cs.NMEM(h); ++m) {
      const int i = cs.MEMBER(h, m);
      if (cs.MINPOS(i) != 0 && MixingMember(cs, i))
        AddComposition(cs, pc.cols, pc.n, i, cs.MINTRY(i) / total / cs.B(i));
    }
  }
}

// Moles of the phase of a column: a pure mineral's amount or a solution's.
double PhaseAmount(const ChemicalSystem& cs, int owner) {
  if (owner > 0) return cs.MINTRY(owner);
  double total = 0;
  const int h = -owner;
  for (int m = 1; m <= cs.NMEM(h); ++m) {
    const int i = cs.MEMBER(h, m);
    if (cs.MINPOS(i) != 0 && MixingMember(cs, i)) total += cs.MINTRY(i);
  }
  return total;
}

// Takes mineral j out of the rebuilt matrix list (positions close up).
void TakeOutOfMatrix(ChemicalSystem& cs, int j) {
  const int p = cs.MINPOS(j);
  if (p == 0) return;
  for (int q = p; q < cs.NMIN; ++q) {
    cs.MINLST(q) = cs.MINLST(q + 1);
    cs.MINPOS(cs.MINLST(q)) = q;
  }
  cs.MINLST(cs.NMIN) = 0;
  --cs.NMIN;
  cs.MINPOS(j) = 0;
  cs.MINTRY(j) = kRemovedAmount;
}

// Changes the amount of the phase of column `owner` by `dm` moles (a
// solution's members in proportion to their amounts).
void ChangePhaseAmount(ChemicalSystem& cs, int owner, double dm) {
  if (owner > 0) {
    cs.MINTRY(owner) += dm;
    return;
  }
  const double total = PhaseAmount(cs, owner);
  const int h = -owner;
  for (int m = 1; m <= cs.NMEM(h); ++m) {
    const int i = cs.MEMBER(h, m);
    if (cs.MINPOS(i) != 0 && MixingMember(cs, i)) cs.MINTRY(i) += dm * cs.MINTRY(i) / total;
  }
}

// A candidate for admission: a mineral (with the missing members of its
// solution), or with whole = true every member of solution index h.
struct Candidate {
  double ratio = 0;
  int mineral = 0;
  int index = 0;
  bool whole = false;
};

// Minerals that enter with a candidate.
int EnteringCount(const ChemicalSystem& cs, const Candidate& cand) {
  const int h = cand.whole ? cand.index : cs.SSIDX(cand.mineral);
  if (h == 0) return 1;
  int count = 0;
  for (int m = 1; m <= cs.NMEM(h); ++m)
    if (cs.MINPOS(cs.MEMBER(h, m)) == 0) ++count;
  return count;
}

// Admits the candidate's minerals with `amount` moles of the candidate
// phase (a pure phase with that amount, the members of a solution in the
// shares of their equilibrium mole fractions; an amount of 0 leaves pure
// phases with the amount they have and gives the members the literal
// starting amounts).
void AdmitCandidate(ChemicalSystem& cs, const Candidate& cand, double amount) {
  if (!cand.whole && cs.SSIDX(cand.mineral) != 0 && SolutionInMatrix(cs, cs.SSIDX(cand.mineral))) {
    RejoinSolution(cs, cs.SSIDX(cand.mineral));
    return;
  }
  if (!cand.whole) {
    const int jbest = cand.mineral;
    AppendToMatrix(cs, jbest);
    const int h = cs.SSIDX(jbest);
    if (h == 0) {
      if (amount > 0) cs.MINTRY(jbest) = amount;
      return;
    }
    cs.MINTRY(jbest) = amount > 0 ? amount : kFirstMemberAmount;
    double share = cs.MINTRY(jbest);
    if (amount > 0 && !SolutionInMatrix(cs, h)) {
      // The phase's amount is shared by all its entering members.
      for (int m = 1; m <= cs.NMEM(h); ++m)
        if (cs.MEMBER(h, m) == jbest) cs.MINTRY(jbest) = amount * cs.XEQ(h, m) / cs.SUMX(h);
      share = amount;
    }
    for (int m = 1; m <= cs.NMEM(h); ++m) {
      const int i = cs.MEMBER(h, m);
      if (cs.MINPOS(i) == 0 && i != jbest) {
        cs.MINTRY(i) = cs.XEQ(h, m) * share / cs.SUMX(h);
        AppendToMatrix(cs, i);
      }
    }
    return;
  }
  const int h = cand.index;
  for (int m = 1; m <= cs.NMEM(h); ++m) {
    const int i = cs.MEMBER(h, m);
    AppendToMatrix(cs, i);
    const double scale = amount > 0 ? amount : kWholeSolutionScale;
    cs.MINTRY(i) = cs.XEQ(h, m) * scale * (1 / cs.SUMX(h));
  }
}

// Tries the candidates, most supersaturated first, under the phase rule:
// the first whose composition does not depend on the phases present is
// admitted; one that depends on them enters in exchange for the phase that
// the reaction between them consumes first (the least amount over reaction
// coefficient, a simplex pivot), the others' amounts changed by the same
// reaction, so that the mass balances still hold. A candidate that
// depends on the minerals only through the gas replaces the mineral that
// the reaction involves most. Returns whether a phase entered.
bool AdmitUnderPhaseRule(ChemicalSystem& cs, io::RunFiles& io, std::vector<Candidate>& cands) {
  std::sort(cands.begin(), cands.end(), [](const Candidate& a, const Candidate& b) {
    if (a.ratio != b.ratio) return a.ratio > b.ratio;
    return a.mineral > b.mineral;
  });
  for (const Candidate& cand : cands) {
    const int entering = EnteringCount(cs, cand);
    const int h = cand.whole ? cand.index : cs.SSIDX(cand.mineral);
    Vec<double, MAXC> v;
    PhaseColumns pc;
    FormPhaseColumns(cs, pc);
    bool independent = false;
    if (h != 0 && SolutionInMatrix(cs, h)) {
      independent = true;  // a further member only adds a mole fraction
    } else if (h != 0) {
      for (int m = 1; m <= cs.NMEM(h); ++m) {
        const int i = cs.MEMBER(h, m);
        const double b = cs.B(i) != 0 ? cs.B(i) : 1.0;
        for (int e = 1; e <= cs.ITOTM(i); ++e)
          v(cs.ICOMPM(i, e)) += cs.XEQ(h, m) / cs.SUMX(h) / b * cs.COEFM(i, e);
      }
    } else {
      for (int e = 1; e <= cs.ITOTM(cand.mineral); ++e)
        v(cs.ICOMPM(cand.mineral, e)) += cs.COEFM(cand.mineral, e);
    }
    Vec<double, MAXN> coef;
    if (!independent) independent = !ExpressAsReaction(cs.NCOMP, pc.n, pc.cols, v, coef);
    if (independent) {
      if (cs.NMIN + entering > MAXPHASE || cs.NCOMP + cs.NMIN + entering >= MAXN) continue;
      AdmitCandidate(cs, cand, 0);
      return true;
    }
    // The reaction: candidate = sum coef(k) phase k. Forming theta moles of
    // the candidate consumes theta coef(k) of each phase with coef(k) > 0.
    double largest = 0;
    for (int k = 1; k <= pc.n; ++k) largest = std::max(largest, std::fabs(coef(k)));
    int leaving = 0;
    double theta = 0;
    for (int k = 1; k <= pc.n; ++k) {
      if (pc.owner(k) == 0 || !(coef(k) > 1e-12 * largest)) continue;
      const double t = PhaseAmount(cs, pc.owner(k)) / coef(k);
      if (leaving == 0 || t < theta) {
        leaving = k;
        theta = t;
      }
    }
    if (leaving == 0) {
      // At the limit of the phase rule the candidate may depend on the
      // minerals only through the gas (candidate + minerals = gas): no
      // mineral is consumed, so the one that the reaction involves most
      // leaves, and the candidate starts from nothing.
      for (int k = 1; k <= pc.n; ++k) {
        if (pc.owner(k) == 0 || !(std::fabs(coef(k)) > 1e-12 * largest)) continue;
        if (leaving == 0 || std::fabs(coef(k)) > std::fabs(coef(leaving))) leaving = k;
      }
      if (leaving == 0) continue;
      theta = 0;
    }
    const int owner = pc.owner(leaving);
    int left = 1;
    if (owner < 0) {
      left = 0;
      for (int m = 1; m <= cs.NMEM(-owner); ++m)
        if (cs.MINPOS(cs.MEMBER(-owner, m)) != 0) ++left;
    }
    if (cs.NMIN - left + entering > MAXPHASE || cs.NCOMP + cs.NMIN - left + entering >= MAXN)
      continue;
    for (int k = 1; k <= pc.n && theta > 0; ++k) {
      if (k == leaving || pc.owner(k) == 0) continue;
      ChangePhaseAmount(cs, pc.owner(k), -theta * coef(k));
    }
    const int name_in = cand.whole ? cs.MEMBER(h, 1) : cand.mineral;
    const int name_out = owner > 0 ? owner : cs.MEMBER(-owner, 1);
    if (owner > 0) {
      TakeOutOfMatrix(cs, owner);
    } else {
      for (int m = 1; m <= cs.NMEM(-owner); ++m) TakeOutOfMatrix(cs, cs.MEMBER(-owner, m));
    }
    AdmitCandidate(cs, cand, theta > 0 ? theta : 0);
    io.REPORT.Write(kReplaces, {cs.MINNAM(name_in), cs.MINNAM(name_out)});
    io.CONSOLE.Write(kReplaces, {cs.MINNAM(name_in), cs.MINNAM(name_out)});
    return true;
  }
  return false;
}

}  // namespace

void ApplyPhaseRuleToMatrix(ChemicalSystem& cs, io::RunFiles& io) {
  // The columns of the phases kept so far: the gas and the imposed oxygen
  // fugacity first, then each kept pure mineral and each solution once.
  PhaseColumns pc;
  ++pc.n;
  for (int c = 1; c <= cs.NCOMP; ++c) pc.cols(c, pc.n) = cs.MTOT0(c);
  if (cs.FO2 != 0) {
    ++pc.n;
    pc.cols(1, pc.n) = -1;
    pc.cols(2, pc.n) = 1;
  }
  Vec<int, MAXSS> counted;
  int p = 1;
  while (p <= cs.NMIN) {
    const int j = cs.MINLST(p);
    Vec<double, MAXC> v;
    const int h = MixingMember(cs, j) ? cs.SSIDX(j) : 0;
    if (h != 0) {
      if (counted(h) != 0) {
        ++p;
        continue;
      }
      double total = PhaseAmount(cs, -h);
      for (int m = 1; m <= cs.NMEM(h); ++m) {
        const int i = cs.MEMBER(h, m);
        if (cs.MINPOS(i) == 0 || !MixingMember(cs, i)) continue;
        const double x = total > 0 ? cs.MINTRY(i) / total : 1.0;
        for (int e = 1; e <= cs.ITOTM(i); ++e) v(cs.ICOMPM(i, e)) += x / cs.B(i) * cs.COEFM(i, e);
      }
    } else {
      for (int e = 1; e <= cs.ITOTM(j); ++e) v(cs.ICOMPM(j, e)) += cs.COEFM(j, e);
    }
    Vec<double, MAXN> coef;
    if (h == 0 && ExpressAsReaction(cs.NCOMP, pc.n, pc.cols, v, coef)) {
      io.REPORT.Write(kLeftOut, {cs.MINNAM(j)});
      io.CONSOLE.Write(kLeftOut, {cs.MINNAM(j)});
      TakeOutOfMatrix(cs, j);
      cs.MINTRY(j) = 0;
      continue;
    }
    if (h != 0) counted(h) = 1;
    ++pc.n;
    for (int c = 1; c <= cs.NCOMP; ++c) pc.cols(c, pc.n) = v(c);
    ++p;
  }
  cs.N = cs.NCOMP + cs.NMIN + 1;
}

void SaturationTest(ChemicalSystem& cs, io::RunFiles& io) {
  // Robust mode: the one mineral that leaves when amounts came out
  // negative (chosen on the matrix as solved), and the supersaturated
  // minerals in the order of their ratios.
  const bool robust = cs.robust;
  const int leaver = robust ? FirstToLeave(cs) : 0;

  // 1. The matrix list is rebuilt from scratch: minerals that stay keep
  //    their amounts and take new positions in ascending mineral order.
  cs.NMIN = 0;
  cs.MINLST.Fill(1, MAXPHASE, 0);

  // 2. Counters of this test.
  int nrem = 0;  // minerals removed from the matrix
  int nsup = 0;  // minerals found supersaturated
  double rbest = 0.0;
  int jbest = 0;
  bool ssflag = false;  // an equilibrium mole fraction was formed
  Vec<int, MAXMIN> removed;
  std::vector<Candidate> cands;

  // 3. log Q, the keep-or-remove rule and the supersaturation ranking.
  // The log fugacity of each component is formed once for every mineral.
  Vec<double, MAXC> logfug;
  if (cs.NCOMP > 0) CommonLogs(&cs.FUG(1), &logfug(1), cs.NCOMP);
  for (int j = 1; j <= cs.NMTOT; ++j) {
    double logq = 0;
    for (int k = 1; k <= cs.ITOTM(j); ++k) logq += cs.COEFM(j, k) * logfug(cs.ICOMPM(j, k));

    const int h = cs.SSIDX(j);
    if (h != 0) {
      // In robust mode a member outside the matrix is judged from the gas
      // whatever solution it was last counted in: the activity of one that
      // has left is no mole fraction (its amount 1e-300 over the moles of
      // what is left of its solution, which are 0 once every member has
      // gone and would make its log Q minus infinity for good).
      if (cs.ACTSS(j) == 0 || (robust && cs.MINPOS(j) == 0)) {
        // A member outside any active solution: the mole fraction it would
        // need to be at equilibrium, summed over its solution.
        const double x = EquilibriumFraction(cs, j, logq - cs.LOGK(j));
        cs.SUMX(h) += x;
        for (int m = 1; m <= cs.NMEM(h); ++m) {
          if (cs.MEMBER(h, m) == j) cs.XEQ(h, m) = x;
        }
        ssflag = true;
      } else {
        // A member of an active solution: Q divided by the member's
        // activity, so that a member at equilibrium has log Q = log K.
        // A member with B = 0 has activity 1 at any mole fraction.
        const int kss = cs.ACTSS(j);
        double log_activity = std::log10(cs.GAMMIN(j));
        if (cs.B(j) != 0) {
          log_activity += cs.B(j) * std::log10(std::fabs(cs.MINTRY(j) / cs.SSTOT(kss)));
        }
        logq -= log_activity;
      }
    }

    cs.LOGQ(j) = logq;
    const double d = logq - cs.LOGK(j);

    if (cs.MINPOS(j) != 0) {
      bool stays = false;
      if (robust && cs.MINTRY(j) < 0) {
        stays = j != leaver;  // negative, but others leave first
      } else if (cs.MINTRY(j) >= 0) {
        const double affinity = kAffinityFactor * cs.TK * d;
        if (std::fabs(affinity) < kKeepAffinity) {
          stays = true;
        } else {
          io.REPORT.Write(kRemovedByAffinity, {cs.MINNAM(j), affinity});
        }
      }
      // A negative amount is removed without a message.
      if (stays) {
        AppendToMatrix(cs, j);
      } else {
        ++nrem;
        removed(nrem) = j;
        cs.MINPOS(j) = 0;
        cs.MINTRY(j) = kRemovedAmount;
      }
    } else {
      const double r = SaturationRatio(cs, j, d);
      if (r >= kSupersaturated) {
        ++nsup;
        if (robust) cands.push_back({r, j, 0, false});
        // On equal ratios the mineral with the higher number wins.
        if (r >= rbest) {
          rbest = r;
          jbest = j;
        }
      }
    }
  }

  // 4. Admission of one new phase, only when nothing was removed.
  if (nrem == 0 && robust) {
    // Solutions whose members' equilibrium fractions add up to 1 or more
    // with no member in the matrix: the whole solution may enter. Solutions
    // with members in the matrix and others missing: the missing ones enter
    // when their equilibrium fractions are not negligible (the solution is
    // then supersaturated by log10(1 + their sum)).
    for (int h = 1; h <= MAXSS; ++h) {
      if (cs.NMEM(h) < 2) continue;
      if (!SolutionInMatrix(cs, h)) {
        if (cs.SUMX(h) >= 1.0) cands.push_back({std::log10(cs.SUMX(h)), cs.MEMBER(h, 1), h, true});
        continue;
      }
      double missing = 0;
      int first = 0;
      for (int m = 1; m <= cs.NMEM(h); ++m) {
        const int i = cs.MEMBER(h, m);
        if (cs.MINPOS(i) != 0 || cs.B(i) == 0) continue;
        missing += MemberFraction(cs, i);
        if (first == 0) first = i;
      }
      if (missing > kMissingMembers) cands.push_back({std::log10(1 + missing), first, 0, false});
    }
    // One phase enters, as in the literal test; with LOOC not 0 and several
    // supersaturated, none enters and the step is reversed.
    const bool admit = cs.LOOC == 0 || nsup < 2;
    if (admit && !cands.empty()) {
      if (AdmitUnderPhaseRule(cs, io, cands)) {
        if (rbest == 0) ++nsup;
      } else if (rbest != 0) {
        nsup = 0;  // nothing may enter: the matrix stands
      }
    }
  } else if (nrem == 0) {
    if (rbest != 0) {
      // With LOOC not 0 and several minerals supersaturated at once, none is
      // admitted: the step is reversed and halved instead (step 5).
      if (cs.LOOC == 0 || nsup < 2) {
        AppendToMatrix(cs, jbest);
        const int h = cs.SSIDX(jbest);
        if (h != 0) {
          // The missing members enter with the shares of their equilibrium
          // mole fractions, scaled to the first member's trial amount.
          cs.MINTRY(jbest) = kFirstMemberAmount;
          for (int m = 1; m <= cs.NMEM(h); ++m) {
            const int i = cs.MEMBER(h, m);
            if (cs.MINPOS(i) == 0 && i != jbest) {
              cs.MINTRY(i) = cs.XEQ(h, m) * cs.MINTRY(jbest) / cs.SUMX(h);
              AppendToMatrix(cs, i);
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
      for (int j = 1; j <= cs.NMTOT; ++j) {
        const int h = cs.SSIDX(j);
        if (h == 0) continue;
        bool none_in_matrix = true;
        for (int m = 1; m <= cs.NMEM(h); ++m) {
          if (cs.MINPOS(cs.MEMBER(h, m)) != 0) none_in_matrix = false;
        }
        if (none_in_matrix && cs.SUMX(h) >= best) {
          hbest = h;
          best = cs.SUMX(h);
        }
      }
      if (hbest != 0) {
        ++nsup;
        for (int m = 1; m <= cs.NMEM(hbest); ++m) {
          const int i = cs.MEMBER(hbest, m);
          AppendToMatrix(cs, i);
          cs.MINTRY(i) = cs.XEQ(hbest, m) * kWholeSolutionScale * (1 / cs.SUMX(hbest));
        }
      }
    }
  }

  // 5. The step decision.
  const int changes = nsup + nrem;
  if (changes == 0) {
    cs.STEP = cs.SINC;
  } else if (changes == 1 || cs.LOOC == 0) {
    cs.STEP = 0;
  } else {
    // Several phases change at once: the boundary lies inside the last
    // step, so step back by half of it with the old assemblage.
    cs.STEP = cs.STEP != 0 ? -0.5 * cs.STEP : -0.5 * cs.SINC;
    for (int k = 1; k <= nrem; ++k) AppendToMatrix(cs, removed(k));
  }

  // 6. Active solid solutions of the new matrix.
  UpdateActiveSolidSolutions(cs);

  // 7. The matrix table, then the minerals outside the matrix that are
  //    within five log units of saturation.
  io.REPORT.Write(kSlash);
  io.REPORT.Write(kPlusLine);
  io.REPORT.Write(kSlash);
  if (cs.NMIN != 0) {
    io.REPORT.Write(kMatrixHeading);
    io.REPORT.Write(kColumnHeading);
    for (int k = 1; k <= cs.NMIN; ++k) {
      const int j = cs.MINLST(k);
      WriteMineralRow(cs, io, j);
      cs.LOGQ(j) = kPrintedMarker;
    }
    io.REPORT.Write(kSlash);
  }
  io.REPORT.Write(kExcludedHeading);
  io.REPORT.Write(kColumnHeading);
  for (int j = 1; j <= cs.NMTOT; ++j) {
    if (cs.LOGQ(j) != kPrintedMarker && cs.LOGQ(j) - cs.LOGK(j) >= kListedFrom) {
      WriteMineralRow(cs, io, j);
    }
  }
}

}  // namespace quon
