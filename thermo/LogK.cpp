#include "thermo/LogK.h"

#include <cmath>

#include "solver/ChemicalSystem.h"

namespace quon {

double EvalLogK(double a, double b, double c, double d, double e, double T) {
  return a + b / T + c * T + d / (T * T) + e * std::log10(T);
}

void RecomputeLogK() {
  ChemicalSystem& s = CS;
  s.TK = s.TEMP + kKelvin;
  for (int i = s.NCOMP + 1; i <= s.NS; ++i) {
    s.LOGKSP(i) =
        EvalLogK(s.KCOEF(i, 1), s.KCOEF(i, 2), s.KCOEF(i, 3), s.KCOEF(i, 4), s.KCOEF(i, 5), s.TK);
  }
  for (int j = 1; j <= s.NMTOT; ++j) {
    s.LOGK(j) = EvalLogK(s.KCOEFM(j, 1), s.KCOEFM(j, 2), s.KCOEFM(j, 3), s.KCOEFM(j, 4),
                         s.KCOEFM(j, 5), s.TK);
  }
  s.LOGP = std::log10(s.PFLUID);
}

}  // namespace quon
