// One gas-solid equilibrium by Newton-Raphson on the component mole
// numbers, the total moles of gas and the amounts of the minerals in the
// matrix, the derived gas species eliminated through their mass action.
#pragma once

#include <array>
#include <optional>
#include <utility>
#include <vector>

#include "io/Units.h"
#include "solver/ChemicalSystem.h"

namespace quon {

// Solves the equilibrium at the current temperature, pressure and bulk
// composition, starting from the present values of the variables. Returns
// the passes used: the pass that converged (at least 6), or NLOOP when the
// limit was reached first.
//
// In robust mode (cs.robust) the iteration is safeguarded (a common step
// factor on the logarithms of the components and GASTOT, a Jacobian
// consistent with the cap on the derived species, no damping) and a
// singular matrix or a step that is not a number returns kSolveFailed
// instead of stopping the run.
int SolveEquilibrium(ChemicalSystem& cs, io::RunFiles& io);

class SpeciesTerms;

// The same, with the species' formulas as the assembly takes them kept in
// `terms` from one calculation to the next: formed anew only when they are
// not those of `cs` (SpeciesTerms::FormedFrom).
int SolveEquilibrium(ChemicalSystem& cs, io::RunFiles& io, std::optional<SpeciesTerms>& terms);

// What SolveEquilibrium returns in robust mode for a calculation that met a
// singular matrix or a step that is not a number.
constexpr int kSolveFailed = -1;

// The steps of one pass, in the order SolveEquilibrium runs them; they are
// exposed for the tests and the benchmarks.

// Mole numbers and log fugacities (LOGFUG) of the derived species from the
// components (mass action), capped at LOGCAP and floored at 1e-300; the
// oxygen species and its fugacity from the imposed fugacity when there is
// one.
void EvaluateSpecies(ChemicalSystem& cs);

// FUG of the derived species from LOGFUG. No pass of the iteration reads
// them, so the solve forms them only for its intermediate report and at its
// end: one power of ten a species less in every pass.
void FormSpeciesFugacities(ChemicalSystem& cs);

// The formulas of the derived species as the assembly takes them, formed
// once and kept while they do not change (see FormedFrom): for each species
// the entries that are the first naming their component (but for row 1
// under an oxygen buffer), and all its entries, with the places in `cs`
// they read and add to. Bound to the system it was formed from.
class SpeciesTerms {
 public:
  explicit SpeciesTerms(ChemicalSystem& cs);

  // Whether these are the terms `cs` would form now: formed from that very
  // record, with the same components, species, formulas and oxygen buffer.
  bool FormedFrom(const ChemicalSystem& cs) const;

  // Adds to MTOT0 each derived species' first-entry shares, species by
  // species.
  void AddGasShares(const ChemicalSystem& cs) const;

  // Four or eight quotients formed at once: lane by lane, each as one
  // alone.
  typedef double Lanes __attribute__((vector_size(32)));
  typedef double Lanes8 __attribute__((vector_size(64)));

 private:
  friend void AssembleSystemLoops(ChemicalSystem& cs, const SpeciesTerms& terms);
  struct Species {
    int first_begin = 0, first_end = 0;  // its first entries in firsts_
    int entries = 0;                     // entries 2..ITOT
    std::array<double, 12> factor{};     // lanes 0..11: 0 (DNU), 1, COEF(j, 2..ITOT), 0...
    std::array<const double*, MAXITOT - 1> moles{};  // MTRY(c), c = ICOMP(j, kk)
    std::array<double*, MAXITOT - 1> column{};       // A(1, c)
  };
  struct First {
    double coef;          // COEF(j, k)
    int row;              // its component i, less 1: the row of A within a column
    const double* moles;  // MTRY(i)
    double* f;            // F(i)
    double* a_ig;         // A(i, g), g = NCOMP + 1
    double* a_gi;         // A(g, i)
  };
  struct Share {
    double coef;    // COEF(j, k) of a first entry
    double* total;  // MTOT0(i)
  };
  // The assembly's terms of the first entries of a species of E entries.
  template <int E>
  static void AddFirstEntries(const Species& sp, const First* firsts, double mj, const Lanes8& f01,
                              const Lanes8& d01, double m6);
  const ChemicalSystem* owner_;  // the system the places are in
  int ncomp_ = 0, ns_ = 0;
  bool buffered_ = false;
  // ITOT and the rows of COEF and ICOMP of the derived species, as formed.
  std::vector<int> itot_;
  std::vector<double> coef_;
  std::vector<int> icomp_;
  std::vector<Species> species_;
  std::vector<First> firsts_;
  std::vector<Share> shares_;
  // The end of each species' first entries in shares_ (the start of the
  // next one's), apart from species_ so that the gas-phase totals read
  // none of the assembly's terms.
  std::vector<int> share_ends_;
};

// The residuals F and exact Jacobian A of the components' mass balances
// and of the gas total.
void AssembleSystem(ChemicalSystem& cs);
void AssembleSystem(ChemicalSystem& cs, const SpeciesTerms& terms);

// Scales down the residual of every equation that did not shrink since the
// previous pass, by a factor that falls geometrically while it does not;
// effective only for 0 < RM < 1.
void DampResiduals(ChemicalSystem& cs);

// Applies the Newton step DELTA to the component mole numbers (refusing a
// step above PFLUID times GREF, halving one that would not stay positive)
// and to GASTOT (kept within 0.1 and 10 times GREF).
void UpdateComponentsAndGas(ChemicalSystem& cs, io::RunFiles& io);

}  // namespace quon
