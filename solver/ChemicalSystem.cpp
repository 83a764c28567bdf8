#include "solver/ChemicalSystem.h"

#include <cassert>
#include <cstddef>
#include <cstring>
#include <memory>
#include <type_traits>
#include <utility>

namespace quon {

void Initialise(ChemicalSystem& cs) {
  // The default member initialisers hold every start value of the run. The
  // record is made again in place: assigning a temporary would pass over
  // its several hundred kilobytes twice.
  std::destroy_at(&cs);
  std::construct_at(&cs);
}

namespace {

static_assert(std::is_trivially_copyable_v<ChemicalSystem>);
static_assert(std::is_standard_layout_v<ChemicalSystem>);

// How a copy of the run state treats a field of the record: left out, as a
// table of the start-up (the same in both records) or as scratch of a solve;
// or, for a table indexed by species (i = 1..NS) or by mineral (j = 1..NMTOT,
// or a matrix position, up to NMIN), copied up to NS or NMTOT only. The
// elements of such a table past NS or NMTOT keep their start values in
// every state of the run (nothing sets them but to those values), so both
// records hold them already.
enum class Part { kFixed, kScratch, kSpecies, kMineral };

struct Field {
  size_t offset;
  size_t size;
  size_t element;
  Part part;
};

template <typename T>
constexpr Field Whole(size_t offset, Part part) {
  return {offset, sizeof(T), 0, part};
}
template <typename V>
constexpr Field Used(size_t offset, Part part) {
  using T = std::remove_cvref_t<decltype(std::declval<V&>()(1))>;
  return {offset, sizeof(V), sizeof(T), part};
}

using CS = ChemicalSystem;

// The fields a copy does not take whole, in the order of the record.
constexpr Field kFields[] = {
    Whole<decltype(CS::NAME)>(offsetof(CS, NAME), Part::kFixed),
    Used<decltype(CS::MTRY)>(offsetof(CS, MTRY), Part::kSpecies),
    Used<decltype(CS::GAMMA)>(offsetof(CS, GAMMA), Part::kSpecies),
    Used<decltype(CS::FUG)>(offsetof(CS, FUG), Part::kSpecies),
    Used<decltype(CS::LOGFUG)>(offsetof(CS, LOGFUG), Part::kSpecies),
    Used<decltype(CS::CAPPED)>(offsetof(CS, CAPPED), Part::kSpecies),
    Used<decltype(CS::LOGKSP)>(offsetof(CS, LOGKSP), Part::kSpecies),
    Whole<decltype(CS::DNU)>(offsetof(CS, DNU), Part::kFixed),
    Whole<decltype(CS::ITOT)>(offsetof(CS, ITOT), Part::kFixed),
    Whole<decltype(CS::COEF)>(offsetof(CS, COEF), Part::kFixed),
    Whole<decltype(CS::ICOMP)>(offsetof(CS, ICOMP), Part::kFixed),
    Whole<decltype(CS::KCOEF)>(offsetof(CS, KCOEF), Part::kFixed),
    Whole<decltype(CS::MINNAM)>(offsetof(CS, MINNAM), Part::kFixed),
    Whole<decltype(CS::MWMIN)>(offsetof(CS, MWMIN), Part::kFixed),
    Whole<decltype(CS::ITOTM)>(offsetof(CS, ITOTM), Part::kFixed),
    Whole<decltype(CS::COEFM)>(offsetof(CS, COEFM), Part::kFixed),
    Whole<decltype(CS::ICOMPM)>(offsetof(CS, ICOMPM), Part::kFixed),
    Whole<decltype(CS::SUMNU)>(offsetof(CS, SUMNU), Part::kFixed),
    Whole<decltype(CS::B)>(offsetof(CS, B), Part::kFixed),
    Used<decltype(CS::SSIDX)>(offsetof(CS, SSIDX), Part::kMineral),
    Whole<decltype(CS::KCOEFM)>(offsetof(CS, KCOEFM), Part::kFixed),
    Used<decltype(CS::LOGK)>(offsetof(CS, LOGK), Part::kMineral),
    Used<decltype(CS::MINTRY)>(offsetof(CS, MINTRY), Part::kMineral),
    Used<decltype(CS::MINSTART)>(offsetof(CS, MINSTART), Part::kMineral),
    Used<decltype(CS::SISHIFT)>(offsetof(CS, SISHIFT), Part::kMineral),
    Used<decltype(CS::MINPOS)>(offsetof(CS, MINPOS), Part::kMineral),
    Used<decltype(CS::ACTSS)>(offsetof(CS, ACTSS), Part::kMineral),
    Used<decltype(CS::GAMMIN)>(offsetof(CS, GAMMIN), Part::kMineral),
    Used<decltype(CS::LOGQ)>(offsetof(CS, LOGQ), Part::kMineral),
    Used<decltype(CS::DENS)>(offsetof(CS, DENS), Part::kMineral),
    Used<decltype(CS::MINLST)>(offsetof(CS, MINLST), Part::kMineral),
    Whole<decltype(CS::A)>(offsetof(CS, A), Part::kScratch),
    Whole<decltype(CS::ALU)>(offsetof(CS, ALU), Part::kScratch),
};

constexpr bool InOrder() {
  size_t end = 0;
  for (const Field& f : kFields) {
    if (f.offset < end) return false;
    // Element i of a table is i elements from its start.
    if (f.part == Part::kSpecies && f.size != f.element * (MAXSP + 1)) return false;
    if (f.part == Part::kMineral && f.size != f.element * (MAXMIN + 1)) return false;
    end = f.offset + f.size;
  }
  return end <= sizeof(CS);
}
static_assert(InOrder());

}  // namespace

void CopyRunState(ChemicalSystem& to, const ChemicalSystem& from) {
  if (&to == &from) return;
  assert(to.NS == from.NS && to.NMTOT == from.NMTOT);
  auto* t = reinterpret_cast<unsigned char*>(&to);
  const auto* f = reinterpret_cast<const unsigned char*>(&from);
  size_t at = 0;  // the bytes before `at` are done
  for (const Field& field : kFields) {
    size_t copied = 0;  // of the field
    if (field.part == Part::kSpecies) copied = field.element * static_cast<size_t>(from.NS + 1);
    if (field.part == Part::kMineral) copied = field.element * static_cast<size_t>(from.NMTOT + 1);
    const size_t skip = field.offset + copied;
    std::memcpy(t + at, f + at, skip - at);
    at = field.offset + field.size;
    assert(field.part == Part::kScratch || std::memcmp(t + skip, f + skip, at - skip) == 0);
  }
  std::memcpy(t + at, f + at, sizeof(ChemicalSystem) - at);
}

}  // namespace quon
