#include "solver/ChemicalSystem.h"

#include <cassert>
#include <cstddef>
#include <cstring>
#include <memory>
#include <type_traits>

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

// A field of the record that a copy of the run state leaves out, by its
// bytes; `fixed` when it is a table of the start-up, which must be the same
// in both records.
struct LeftOut {
  size_t begin;
  size_t end;
  bool fixed;
};

constexpr LeftOut Field(size_t offset, size_t size, bool fixed) {
  return {offset, offset + size, fixed};
}

// In the order of the record.
constexpr LeftOut kLeftOut[] = {
    Field(offsetof(ChemicalSystem, NAME), sizeof(ChemicalSystem::NAME), true),
    Field(offsetof(ChemicalSystem, DNU), sizeof(ChemicalSystem::DNU), true),
    Field(offsetof(ChemicalSystem, ITOT), sizeof(ChemicalSystem::ITOT), true),
    Field(offsetof(ChemicalSystem, COEF), sizeof(ChemicalSystem::COEF), true),
    Field(offsetof(ChemicalSystem, ICOMP), sizeof(ChemicalSystem::ICOMP), true),
    Field(offsetof(ChemicalSystem, KCOEF), sizeof(ChemicalSystem::KCOEF), true),
    Field(offsetof(ChemicalSystem, MINNAM), sizeof(ChemicalSystem::MINNAM), true),
    Field(offsetof(ChemicalSystem, MWMIN), sizeof(ChemicalSystem::MWMIN), true),
    Field(offsetof(ChemicalSystem, ITOTM), sizeof(ChemicalSystem::ITOTM), true),
    Field(offsetof(ChemicalSystem, COEFM), sizeof(ChemicalSystem::COEFM), true),
    Field(offsetof(ChemicalSystem, ICOMPM), sizeof(ChemicalSystem::ICOMPM), true),
    Field(offsetof(ChemicalSystem, SUMNU), sizeof(ChemicalSystem::SUMNU), true),
    Field(offsetof(ChemicalSystem, B), sizeof(ChemicalSystem::B), true),
    Field(offsetof(ChemicalSystem, KCOEFM), sizeof(ChemicalSystem::KCOEFM), true),
    Field(offsetof(ChemicalSystem, A), sizeof(ChemicalSystem::A), false),
    Field(offsetof(ChemicalSystem, ALU), sizeof(ChemicalSystem::ALU), false),
};

constexpr bool InOrder() {
  size_t end = 0;
  for (const LeftOut& f : kLeftOut) {
    if (f.begin < end || f.end <= f.begin || f.end > sizeof(ChemicalSystem)) return false;
    end = f.end;
  }
  return true;
}
static_assert(InOrder());

}  // namespace

void CopyRunState(ChemicalSystem& to, const ChemicalSystem& from) {
  if (&to == &from) return;
  auto* t = reinterpret_cast<unsigned char*>(&to);
  const auto* f = reinterpret_cast<const unsigned char*>(&from);
  size_t at = 0;
  for (const LeftOut& field : kLeftOut) {
    std::memcpy(t + at, f + at, field.begin - at);
    assert(!field.fixed ||
           std::memcmp(t + field.begin, f + field.begin, field.end - field.begin) == 0);
    at = field.end;
  }
  std::memcpy(t + at, f + at, sizeof(ChemicalSystem) - at);
}

}  // namespace quon
