// Mineral rows and the oxygen buffer of the Newton-Raphson system.
#include "solver/MineralRows.h"

#include <cmath>

#include "io/FieldFormat.h"
#include "io/Units.h"
#include "solver/ChemicalSystem.h"
#include "solver/LibmPow.h"

namespace quon {
namespace {

const io::StaticLayout kLogQ(R"%(/,1X,"LOG Q FOR ",A8," IS ",F7.3)%");
const io::StaticLayout kLogA(
    R"%(1X,"LOG A FOR ",A8,"IS",F7.3,/,1X,"MINTRY=",D12.5,"SOLTRY=",D12.5)%");
const io::StaticLayout kOxyUsed(R"%("  ",40X,"SUBROUTINE OXY WAS USED")%");

constexpr double kInvLn10 = 0.43429448190325176;  // 1 / ln 10
constexpr double kLogBound = 300.0;               // |log Q|, |log a| beyond it are reported

}  // namespace

void AddMineralRows(ChemicalSystem& cs, io::RunFiles& io) {
  const int g = cs.NCOMP + 1;
  cs.N = cs.NCOMP + cs.NMIN + 1;
  cs.SOLMOL.Fill(1, MAXC, 0.0);
  // The log fugacity of every component, formed together once for all the
  // minerals that hold it.
  Vec<double, MAXC> logfug;
  for (int c = 1; c <= cs.NCOMP; ++c) logfug(c) = cs.GAMMA(c) * cs.MTRY(c) * cs.PFLUID / cs.GASTOT;
  CommonLogs(&logfug(1), &logfug(1), cs.NCOMP);
  for (int p = 1; p <= cs.NMIN; ++p) {
    const int j = cs.MINLST(p);
    if (j == 0) return;
    const int r = g + p;
    double q = 0.0;
    for (int e = 1; e <= cs.ITOTM(j); ++e) {
      const int c = cs.ICOMPM(j, e);
      const double v = cs.COEFM(j, e);
      const double y = logfug(c);
      cs.F(c) = cs.F(c) + cs.MINTRY(j) * v;
      cs.A(c, r) = v;
      q = q + v * y;
      cs.A(r, c) = v * kInvLn10 / cs.MTRY(c);
      cs.A(r, g) = cs.A(r, g) - v * kInvLn10 / cs.GASTOT;
      cs.SOLMOL(c) = cs.SOLMOL(c) + cs.MINTRY(j) * v;
    }
    if (q < -kLogBound || q > kLogBound) io.REPORT.Write(kLogQ, {cs.MINNAM(j), q});

    // A member of an active solid solution has activity x^B, x its mole
    // fraction in the solution; the mass action is log Q - log a = log K.
    const int k = cs.ACTSS(j);
    if (k != 0) {
      const double la = cs.B(j) * std::log10(cs.GAMMIN(j) * cs.MINTRY(j) / cs.SSTOT(k));
      if (la < -kLogBound || la > kLogBound)
        io.REPORT.Write(kLogA, {cs.MINNAM(j), la, cs.MINTRY(j), cs.SSTOT(k)});
      q = q - la;
    }
    cs.F(r) = q - cs.LOGK(j);
    // An admission by continuation holds the newcomer at a given saturation.
    if (cs.robust && cs.SISHIFT(j) != 0.0) cs.F(r) = cs.F(r) - cs.SISHIFT(j);

    // A pure mineral's amount does not enter its own mass action; a
    // member's does, and so do the other members' through SSTOT.
    cs.A(r, r) = 0.0;
    if (k != 0) {
      const int h = cs.SSIDX(j);
      cs.A(r, r) = cs.B(j) * kInvLn10 * (1.0 / cs.SSTOT(k) - 1.0 / cs.MINTRY(j));
      for (int m = 1; m <= cs.NMEM(h); ++m) {
        const int i = cs.MEMBER(h, m);
        if (i == j) continue;
        for (int p2 = 1; p2 <= cs.NMIN; ++p2) {
          if (cs.MINLST(p2) == 0) break;
          if (cs.MINLST(p2) == i) {
            cs.A(r, g + p2) = cs.B(j) * kInvLn10 / cs.SSTOT(k);
            break;
          }
        }
      }
    }
  }
}

void ApplyOxygenBuffer(ChemicalSystem& cs, io::RunFiles& io) {
  const int g = cs.NCOMP + 1;
  if (cs.ISTEP == 1) io.REPORT.Write(kOxyUsed);
  cs.F(1) = std::log10(cs.GAMMA(2) * cs.MTRY(2)) - std::log10(cs.GAMMA(1) * cs.MTRY(1)) -
            0.5 * (cs.FO2LOG + cs.LOGKSP(g));
  cs.A(1, 1) = -kInvLn10 / cs.MTRY(1);
  cs.A(1, 2) = kInvLn10 / cs.MTRY(2);
  for (int k = 3; k <= cs.N; ++k) cs.A(1, k) = 0.0;
  for (int j = g; j <= cs.NS; ++j) {
    if (cs.robust && cs.CAPPED(j) != 0) continue;  // constant at the cap
    if (cs.ICOMP(j, 2) == 1) cs.A(g, 1) = cs.A(g, 1) + cs.COEF(j, 2) * cs.MTRY(j) / cs.MTRY(1);
  }
}

void RecomputeBufferedTotal(ChemicalSystem& cs) {
  double total = cs.MTRY(1);
  for (int j = cs.NCOMP + 1; j <= cs.NS; ++j) {
    if (cs.ICOMP(j, 2) == 1) total = total + cs.COEF(j, 2) * cs.MTRY(j);
  }
  cs.MTOT(1) = total + cs.SOLMOL(1);
}

}  // namespace quon
