// The fixed-column layout engine: every record quon reads or writes goes
// through a Layout, written in the classic field notation
//   "text"  nX  /  Aw  Iw  Fw.d  Dw.d  Gw.d  k(...)  kAw kIw kFw.d ...
// A Layout is parsed once (declare layouts as namespace-scope constants
// beside the code that reads or writes the record) and then applied to any
// number of value lists.
//
// Output: records end with CR LF. A field with no value left stops the
// write, but the literals, nX and / before the next field are still
// performed; blanks from nX never extend a record. At the end of the layout
// with values left, the layout reverts to its last outermost group (or to
// its start) on a new record.
//
// Input: fields are w columns of the record, blanks beyond the end of the
// record; blanks inside numeric fields are ignored, an all-blank field is 0,
// a field without a decimal point takes an implied one d digits from the
// right, a comma ends a field early.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "solver/Arrays.h"

namespace quon::io {

// One item of a parsed layout.
struct LayoutItem {
  enum class Kind : uint8_t {
    Literal,     // text to write
    Skip,        // nX
    Slash,       // /
    A,           // Aw
    I,           // Iw
    F,           // Fw.d
    D,           // Dw.d
    G,           // Gw.d
    GroupOpen,   // k( : repeat count in `count`, matching close in `jump`
    GroupClose,  // )  : matching open in `jump`
  };
  explicit LayoutItem(Kind k) : kind(k) {}
  Kind kind;
  int width = 0;          // w, or n of nX
  int digits = 0;         // d
  int count = 1;          // repeat count of a field or group
  int jump = 0;           // index of the matching parenthesis
  bool letter_e = false;  // an E field: D with the exponent letter E
  std::string text;       // literal text
};

// One field of a layout as written, with the fixed characters before it:
// the literals, the blanks of nX and the record ends of / since the field
// before, as one piece of text.
struct LayoutStep {
  uint16_t text = 0;  // where the characters before the field start in the layout's text
  uint16_t len = 0;   // their count, the blanks of nX just before the field included
  uint16_t stop = 0;  // the count written when no value is left for the field
  LayoutItem::Kind kind = LayoutItem::Kind::A;
  char letter = 'D';  // the exponent letter of a D or E field
  int width = 0;
  int digits = 0;
};

// A pass through a layout for writing, its groups unrolled: the fields in
// order, then the characters after the last field up to and including the
// record end.
struct LayoutPass {
  uint32_t first = 0;  // the pass's steps are steps[first, last)
  uint32_t last = 0;
  uint16_t tail = 0;  // where the characters after the last field start in the text
  uint16_t tail_len = 0;
};

class Layout {
 public:
  // Parses the notation; an invalid layout is a programming error and
  // throws std::invalid_argument naming the offending position.
  explicit Layout(std::string_view notation);

  const std::vector<LayoutItem>& items() const { return items_; }
  int reversion() const { return reversion_; }  // item index to revert to
  std::string_view notation() const { return notation_; }

  // The layout unrolled for writing: the first pass from its start, then,
  // for the values left, the pass from the reversion point, repeated. Not
  // made for a layout that would unroll into very many fields or
  // characters, which is written item by item (unrolled() false).
  bool unrolled() const { return unrolled_; }
  const LayoutPass& first_pass() const { return first_pass_; }
  const LayoutPass& reverted_pass() const { return reverted_pass_; }
  const LayoutStep* steps() const { return steps_.data(); }
  // The characters of the passes, followed by at least kTextSlack blanks
  // that may be copied with them.
  const char* text() const { return text_.data(); }
  static constexpr size_t kTextSlack = 16;

 private:
  bool Unroll(int from, LayoutPass& pass);

  std::vector<LayoutItem> items_;
  int reversion_ = 0;
  std::string notation_;
  bool unrolled_ = false;
  LayoutPass first_pass_;
  LayoutPass reverted_pass_;
  std::vector<LayoutStep> steps_;
  std::string text_;
};

// A layout of quon's own, written in its sources: parsed when it is first
// used rather than when the program starts, so that a process parses only
// the layouts it writes or reads through (of some two hundred). Usable
// wherever a Layout is, from any number of threads.
class StaticLayout {
 public:
  constexpr explicit StaticLayout(std::string_view notation) : notation_(notation) {}
  StaticLayout(const StaticLayout&) = delete;
  StaticLayout& operator=(const StaticLayout&) = delete;

  const Layout& get() const {
    const Layout* parsed = parsed_.load(std::memory_order_acquire);
    return parsed != nullptr ? *parsed : Parse();
  }
  operator const Layout&() const { return get(); }  // NOLINT: used as one

 private:
  // Parses the layout under a lock shared by all of them. (Not
  // std::call_once: glibc's wakes the waiters it might have with a system
  // call each time, some eighty of them a run.)
  const Layout& Parse() const;

  std::string_view notation_;
  mutable std::atomic<const Layout*> parsed_{nullptr};
  mutable std::optional<Layout> layout_;
};

// One value of a write list.
struct Value {
  enum class Kind : uint8_t { Int, Real, Text };
  Kind kind;
  int i = 0;
  double r = 0;
  std::string_view s;

  Value(int v) : kind(Kind::Int), i(v) {}                // NOLINT
  Value(double v) : kind(Kind::Real), r(v) {}            // NOLINT
  Value(std::string_view v) : kind(Kind::Text), s(v) {}  // NOLINT
  Value(const char* v) : kind(Kind::Text), s(v) {}       // NOLINT
  template <int L>
  Value(const Text<L>& t) : kind(Kind::Text), s(t.view()) {}  // NOLINT
};

// A title line as the ten 8-character values of its 10A8 fields.
inline std::array<Value, 10> TitleFields(const Title& title) {
  const std::string_view t = title.view();
  return {t.substr(0, 8),  t.substr(8, 8),  t.substr(16, 8), t.substr(24, 8), t.substr(32, 8),
          t.substr(40, 8), t.substr(48, 8), t.substr(56, 8), t.substr(64, 8), t.substr(72, 8)};
}

// How an F field treats a value too wide for its d decimals: asterisks, or
// (for records that are read back, where an explicit decimal point wins over
// the layout's d) the most decimals with which it fits, down to none.
enum class FFit : uint8_t { Exact, FewerDecimals };

// Formats the values through the layout and appends the records, each
// ended by CR LF, to `out`. Returns false when some numeric field could not
// hold its value and was filled with asterisks (or the value was not a
// finite number), true otherwise.
bool Format(const Layout& layout, std::span<const Value> values, std::string& out,
            FFit fit = FFit::Exact);
inline bool Format(const Layout& layout, std::initializer_list<Value> values, std::string& out,
                   FFit fit = FFit::Exact) {
  return Format(layout, std::span<const Value>(values.begin(), values.size()), out, fit);
}

// One variable of a read list.
struct Target {
  enum class Kind : uint8_t { Int, Real, Text };
  Kind kind;
  int* i = nullptr;
  double* r = nullptr;
  char* s = nullptr;
  int len = 0;

  Target(int& v) : kind(Kind::Int), i(&v) {}      // NOLINT
  Target(double& v) : kind(Kind::Real), r(&v) {}  // NOLINT
  template <int L>
  Target(Text<L>& t) : kind(Kind::Text), s(t.c.data()), len(L) {}  // NOLINT
  // A character variable of `length` characters at `chars`.
  static Target Chars(char* chars, int length) {
    Target t(chars, length);
    return t;
  }

 private:
  Target(char* chars, int length) : kind(Kind::Text), s(chars), len(length) {}
};

// A numeric field that does not convert, found while reading one record.
struct FieldError {
  int first_column = 0;  // 1-based columns of the field in its record
  int last_column = 0;
  std::string code;  // the field code, e.g. "F10.5"
  std::string text;  // the characters of the field
};

// Supplies the records of a read, one at a time. NextRecord returns false
// at the end of the file.
class RecordSource {
 public:
  virtual ~RecordSource() = default;
  virtual bool NextRecord(std::string_view& record) = 0;
};

// A source of exactly one record, already read.
class OneRecord : public RecordSource {
 public:
  explicit OneRecord(std::string_view r) : rec_(r) {}
  bool NextRecord(std::string_view& record) override {
    if (used_) return false;
    used_ = true;
    record = rec_;
    return true;
  }

 private:
  std::string_view rec_;
  bool used_ = false;
};

// Result of a read through a layout.
struct ReadResult {
  enum class Status : uint8_t { Ok, EndOfFile, BadField };
  Status status = Status::Ok;
  int records = 0;   // records consumed (including a failing one)
  FieldError error;  // for BadField
};

// Reads records from `source` through the layout into the targets. Always
// consumes at least one record. Stops at the first failure.
ReadResult Scan(const Layout& layout, std::span<const Target> targets, RecordSource& source);

// Converts one numeric input field (already cut to its w columns) with the
// field's d; returns false if it does not convert.
bool ConvertReal(std::string_view field, int digits, double& value);
bool ConvertInt(std::string_view field, int& value);

}  // namespace quon::io
