// The assembly of the Newton-Raphson system and the gas-phase totals
// against the ones they replaced, bit for bit, on random systems: up to the
// size limits, every number of formula entries, repeated components, capped
// species in robust mode, an oxygen buffer, tiny and huge mole numbers.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <string>

#include "solver/ChemicalSystem.h"
#include "solver/Equilibrium.h"
#include "solver/FloatMode.h"
#include "tests/AssemblyReference.h"

namespace quon {
namespace {

struct Shape {
  const char* what;
  int ncomp;
  int species;  // derived species
  int max_entries;
  bool robust;
  bool buffered;
  bool repeats;  // components named twice in a formula
};

// A random system of the given shape; N = NCOMP + 1.
void Fill(ChemicalSystem& cs, const Shape& s, std::mt19937_64& rng) {
  std::uniform_int_distribution<int> comp(1, s.ncomp);
  std::uniform_int_distribution<int> entries(1, s.max_entries);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  std::uniform_real_distribution<double> decades(-300.0, 3.0);
  std::uniform_int_distribution<int> coin(0, 3);
  cs.NCOMP = s.ncomp;
  cs.NS = s.ncomp + s.species;
  cs.N = s.ncomp + 1;
  cs.robust = s.robust;
  cs.FO2LOG = s.buffered ? -12.0 : 0.0;
  cs.GASTOT = std::pow(10.0, unit(rng) * 3);
  for (int i = 1; i <= s.ncomp; ++i) {
    cs.MTRY(i) = std::pow(10.0, decades(rng));
    cs.MTOT(i) = cs.MTRY(i) * (1 + unit(rng));
  }
  for (int j = s.ncomp + 1; j <= cs.NS; ++j) {
    const int m = entries(rng);
    cs.ITOT(j) = m + 1;
    cs.ICOMP(j, 1) = j;
    cs.COEF(j, 1) = -1.0;
    double sum = 0;
    for (int k = 2; k <= m + 1; ++k) {
      cs.ICOMP(j, k) = s.repeats && k > 2 && coin(rng) == 0 ? cs.ICOMP(j, k - 1) : comp(rng);
      // Whole, halves and thirds of either sign, as formulas have them.
      cs.COEF(j, k) = coin(rng) == 0 ? unit(rng) / 3 : std::round(unit(rng) * 6) / 2;
      sum += cs.COEF(j, k);
    }
    cs.DNU(j) = sum - 1.0;
    cs.MTRY(j) = std::pow(10.0, decades(rng));
    cs.CAPPED(j) = s.robust && coin(rng) == 0 ? 1 : 0;
  }
}

bool SameBits(double a, double b) {
  return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b);
}

TEST(AssembleSystem, SameBitsAsTheAssemblyAndGasTotalsItReplaced) {
  const Shape shapes[] = {
      {"one component, one entry each", 1, 3, 1, false, false, false},
      {"the cooling gas's size", 14, 142, 4, false, false, false},
      {"every number of entries", 20, 300, MAXITOT - 1, false, false, false},
      {"repeated components", 10, 200, MAXITOT - 1, false, false, true},
      {"robust, capped species", 12, 150, 5, true, false, true},
      {"oxygen buffer on row 1", 12, 150, 5, false, true, true},
      {"robust and buffered", 12, 150, 6, true, true, true},
      {"the size limits", MAXC, MAXSP - MAXC, MAXITOT - 1, true, false, true},
  };
  std::mt19937_64 rng(20261220);
  auto expected = std::make_unique<ChemicalSystem>();
  auto actual = std::make_unique<ChemicalSystem>();
  // In the run's floating-point mode (subnormals as zeros) and without it.
  for (const bool flush : {true, false}) {
    std::optional<FlushToZero> mode;
    if (flush) mode.emplace();
    for (const Shape& s : shapes) {
      for (int trial = 0; trial < 20; ++trial) {
        *expected = ChemicalSystem{};
        Fill(*expected, s, rng);
        *actual = *expected;
        reference::AssembleSystem(*expected);
        const SpeciesTerms terms(*actual);
        AssembleSystem(*actual, terms);
        const int n = expected->N;
        for (int i = 1; i <= n; ++i) {
          ASSERT_TRUE(SameBits(expected->F(i), actual->F(i)))
              << s.what << ", trial " << trial << ": F(" << i << ") " << expected->F(i) << " vs "
              << actual->F(i);
          for (int j = 1; j <= n; ++j) {
            ASSERT_TRUE(SameBits(expected->A(i, j), actual->A(i, j)))
                << s.what << ", trial " << trial << ": A(" << i << "," << j << ") "
                << expected->A(i, j) << " vs " << actual->A(i, j);
          }
        }
      }
    }
  }
}

// Terms kept from one calculation to the next are taken again only while
// they are what the system would form now: any change to what they are
// formed from, or another record, makes them be formed anew.
TEST(SpeciesTerms, FormedFromTellsAChangeOfWhatTheyAreFormedFrom) {
  const Shape shape{"kept", 6, 20, 4, false, false, true};
  const auto make = [&] {
    auto cs = std::make_unique<ChemicalSystem>();
    std::mt19937_64 rng(7);
    Fill(*cs, shape, rng);
    return cs;
  };
  struct Change {
    const char* what;
    bool same_formulas;  // the terms are still what the record would form
    void (*apply)(ChemicalSystem&);
  };
  const Change changes[] = {
      {"nothing", true, [](ChemicalSystem&) {}},
      {"the moles and the gas total", true,
       [](ChemicalSystem& cs) {
         cs.MTRY(1) *= 2;
         cs.GASTOT *= 3;
       }},
      {"a coefficient", false, [](ChemicalSystem& cs) { cs.COEF(cs.NS, 2) += 0.5; }},
      {"a component of an entry", false,
       [](ChemicalSystem& cs) {
         cs.ICOMP(cs.NCOMP + 1, 2) = cs.ICOMP(cs.NCOMP + 1, 2) % cs.NCOMP + 1;
       }},
      {"an entry more", false,
       [](ChemicalSystem& cs) {
         const int j = cs.NCOMP + 3;
         cs.ICOMP(j, cs.ITOT(j) + 1) = 1;
         cs.COEF(j, cs.ITOT(j) + 1) = 1.0;
         cs.ITOT(j) += 1;
       }},
      {"a species less", false, [](ChemicalSystem& cs) { cs.NS -= 1; }},
      {"the oxygen buffer", false, [](ChemicalSystem& cs) { cs.FO2LOG = -10.0; }},
  };
  for (const Change& change : changes) {
    SCOPED_TRACE(change.what);
    const auto cs = make();
    const SpeciesTerms terms(*cs);
    change.apply(*cs);
    EXPECT_EQ(terms.FormedFrom(*cs), change.same_formulas);
    // A copy of the record is another record.
    const auto copy = std::make_unique<ChemicalSystem>(*cs);
    EXPECT_FALSE(terms.FormedFrom(*copy));
  }
}

}  // namespace
}  // namespace quon
