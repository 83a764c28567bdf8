#include "solver/ChemicalSystem.h"

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <type_traits>
#include <utility>

namespace quon {

void Initialise(ChemicalSystem& cs) {
  // The default member initialisers hold every start value of the run. The
  // record is made again in place, default-initialised: assigning a
  // temporary, or value-initialising (which clears the whole record before
  // the initialisers run), would pass over its several hundred kilobytes
  // twice.
  std::destroy_at(&cs);
  ::new (static_cast<void*>(&cs)) ChemicalSystem;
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

// Calls part(begin, end) for every range [begin, end) of the record that a
// copy of the run state takes, in the order of the record, for a run of
// `ns` species and `nmtot` minerals.
template <typename Visit>
void ForEachCopiedPart(int ns, int nmtot, Visit part) {
  size_t at = 0;  // the bytes before `at` are done
  for (const Field& field : kFields) {
    size_t copied = 0;  // of the field
    if (field.part == Part::kSpecies) copied = field.element * static_cast<size_t>(ns + 1);
    if (field.part == Part::kMineral) copied = field.element * static_cast<size_t>(nmtot + 1);
    if (field.offset + copied > at) part(at, field.offset + copied);
    at = field.offset + field.size;
  }
  part(at, sizeof(ChemicalSystem));
}

// Calls part(begin, end) for every range [begin, end) of the record that a
// copy of the run state leaves out as the same in both records: all it
// leaves out but the matrices.
template <typename Visit>
void ForEachSharedPart(int ns, int nmtot, Visit part) {
  for (const Field& field : kFields) {
    if (field.part == Part::kScratch) continue;
    size_t copied = 0;
    if (field.part == Part::kSpecies) copied = field.element * static_cast<size_t>(ns + 1);
    if (field.part == Part::kMineral) copied = field.element * static_cast<size_t>(nmtot + 1);
    part(field.offset + copied, field.offset + field.size);
  }
}

#ifndef NDEBUG
// A fingerprint of the parts of a record that a copy of the run state
// leaves out as the same in both records (for the checks of debug builds).
uint64_t SharedPartsFingerprint(const ChemicalSystem& cs) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(&cs);
  uint64_t h = 14695981039346656037ULL;
  ForEachSharedPart(cs.NS, cs.NMTOT, [&](size_t begin, size_t end) {
    for (size_t at = begin; at < end; at += sizeof(uint64_t)) {
      uint64_t word = 0;
      std::memcpy(&word, bytes + at, std::min(sizeof word, end - at));
      h = (h ^ word) * 1099511628211ULL;
    }
  });
  return h;
}
#endif

}  // namespace

void CopyRunState(ChemicalSystem& to, const ChemicalSystem& from) {
  if (&to == &from) return;
  assert(to.NS == from.NS && to.NMTOT == from.NMTOT);
  auto* t = reinterpret_cast<unsigned char*>(&to);
  const auto* f = reinterpret_cast<const unsigned char*>(&from);
  ForEachCopiedPart(from.NS, from.NMTOT, [&](size_t begin, size_t end) {
    std::memcpy(t + begin, f + begin, end - begin);
  });
#ifndef NDEBUG
  // What a copy leaves out but the matrices is the same in both.
  ForEachSharedPart(from.NS, from.NMTOT, [&](size_t begin, size_t end) {
    assert(std::memcmp(t + begin, f + begin, end - begin) == 0);
  });
#endif
}

void HeldState::Hold(const ChemicalSystem& cs) {
  if (empty() || ns_ != cs.NS || nmtot_ != cs.NMTOT) {
    ns_ = cs.NS;
    nmtot_ = cs.NMTOT;
    size_t size = 0;
    ForEachCopiedPart(ns_, nmtot_, [&](size_t begin, size_t end) { size += end - begin; });
    bytes_.reset(new unsigned char[size]);
    size_ = size;
  }
  const auto* f = reinterpret_cast<const unsigned char*>(&cs);
  unsigned char* t = bytes_.get();
  ForEachCopiedPart(ns_, nmtot_, [&](size_t begin, size_t end) {
    std::memcpy(t, f + begin, end - begin);
    t += end - begin;
  });
#ifndef NDEBUG
  shared_ = SharedPartsFingerprint(cs);
#endif
}

void HeldState::Restore(ChemicalSystem& cs) const {
  assert(!empty() && ns_ == cs.NS && nmtot_ == cs.NMTOT);
  auto* t = reinterpret_cast<unsigned char*>(&cs);
  const unsigned char* f = bytes_.get();
  ForEachCopiedPart(ns_, nmtot_, [&](size_t begin, size_t end) {
    std::memcpy(t + begin, f, end - begin);
    f += end - begin;
  });
  // What the held state leaves out but the matrices is the same in the
  // record it was held from and the one it goes back to.
  assert(SharedPartsFingerprint(cs) == shared_);
}

namespace {

// The held bytes of the element at `offset` in the record, of `size` bytes.
const unsigned char* HeldElement(const unsigned char* bytes, int ns, int nmtot, size_t offset,
                                 size_t size) {
  const unsigned char* found = nullptr;
  size_t packed = 0;
  ForEachCopiedPart(ns, nmtot, [&](size_t begin, size_t end) {
    if (offset >= begin && offset + size <= end) found = bytes + packed + (offset - begin);
    packed += end - begin;
  });
  assert(found != nullptr);
  return found;
}

}  // namespace

double HeldState::MINTRY(int j) const {
  assert(j >= 1 && j <= nmtot_);
  double v;
  std::memcpy(
      &v,
      HeldElement(bytes_.get(), ns_, nmtot_, offsetof(CS, MINTRY) + sizeof(double) * j, sizeof v),
      sizeof v);
  return v;
}

int HeldState::MINPOS(int j) const {
  assert(j >= 1 && j <= nmtot_);
  int v;
  std::memcpy(
      &v, HeldElement(bytes_.get(), ns_, nmtot_, offsetof(CS, MINPOS) + sizeof(int) * j, sizeof v),
      sizeof v);
  return v;
}

}  // namespace quon
