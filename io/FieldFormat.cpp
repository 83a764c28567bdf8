// The layout engine: parsing of the field notation, the output conversions
// (digits correctly rounded from the exact double) and the input
// conversions.
#include "io/FieldFormat.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <system_error>

namespace quon::io {

// ---------------------------------------------------------------- parsing --

namespace {

using Kind = LayoutItem::Kind;

[[noreturn]] void BadLayout(std::string_view notation, size_t pos, const char* why) {
  throw std::invalid_argument("bad layout \"" + std::string(notation) + "\" at position " +
                              std::to_string(pos + 1) + ": " + why);
}

bool IsField(Kind k) {
  return k == Kind::A || k == Kind::I || k == Kind::F || k == Kind::D || k == Kind::G;
}

// Groups may nest this deep; the parser refuses deeper ones.
constexpr int kMaxDepth = 16;

// The repeat counters of the open groups while a layout is performed.
class Groups {
 public:
  // Performs a group's opening or closing item and moves idx on: past the
  // item, or back to the group's first item while repeats remain.
  void Perform(const LayoutItem& it, size_t& idx) {
    if (it.kind == Kind::GroupOpen) {
      remaining_[depth_++] = it.count;
      ++idx;
    } else if (--remaining_[depth_ - 1] > 0) {
      idx = static_cast<size_t>(it.jump) + 1;
    } else {
      --depth_;
      ++idx;
    }
  }

 private:
  int remaining_[kMaxDepth] = {};
  int depth_ = 0;
};

}  // namespace

const Layout& StaticLayout::Parse() const {
  static std::mutex parsing;
  const std::lock_guard<std::mutex> lock(parsing);
  const Layout* parsed = parsed_.load(std::memory_order_relaxed);
  if (parsed == nullptr) {
    parsed = &layout_.emplace(notation_);
    parsed_.store(parsed, std::memory_order_release);
  }
  return *parsed;
}

Layout::Layout(std::string_view notation) : notation_(notation) {
  std::vector<int> open;  // indices of unclosed group openings
  size_t p = 0;
  const size_t n = notation.size();
  auto skip_blanks = [&] {
    while (p < n && notation[p] == ' ') ++p;
  };
  auto number = [&](int& value) {
    if (p >= n || notation[p] < '0' || notation[p] > '9') return false;
    value = 0;
    while (p < n && notation[p] >= '0' && notation[p] <= '9') {
      value = value * 10 + (notation[p] - '0');
      if (value > 100000) BadLayout(notation, p, "number too large");
      ++p;
    }
    return true;
  };
  int last_outer_group = -1;
  bool expect_item = true;
  while (true) {
    skip_blanks();
    if (p >= n) break;
    char ch = notation[p];
    if (ch == ',') {
      ++p;
      expect_item = true;
      continue;
    }
    if (ch == ')') {
      if (open.empty()) BadLayout(notation, p, "unmatched )");
      LayoutItem close(Kind::GroupClose);
      close.jump = open.back();
      items_[static_cast<size_t>(open.back())].jump = static_cast<int>(items_.size());
      open.pop_back();
      items_.push_back(close);
      ++p;
      expect_item = false;
      continue;
    }
    if (ch == '/') {
      items_.push_back(LayoutItem(Kind::Slash));
      ++p;
      expect_item = true;  // a slash needs no comma after it
      continue;
    }
    if (!expect_item) BadLayout(notation, p, "missing comma");
    if (ch == '"') {
      LayoutItem lit(Kind::Literal);
      ++p;
      while (true) {
        if (p >= n) BadLayout(notation, p, "unterminated literal");
        if (notation[p] == '"') {
          if (p + 1 < n && notation[p + 1] == '"') {
            lit.text.push_back('"');
            p += 2;
            continue;
          }
          ++p;
          break;
        }
        lit.text.push_back(notation[p++]);
      }
      items_.push_back(std::move(lit));
      expect_item = false;
      continue;
    }
    int count = 1;
    bool has_count = number(count);
    skip_blanks();
    if (p >= n) BadLayout(notation, p, "count without item");
    ch = notation[p];
    if (ch == '(') {
      if (has_count && count < 1) BadLayout(notation, p, "zero repeat count");
      LayoutItem g(Kind::GroupOpen);
      g.count = count;
      if (open.empty()) last_outer_group = static_cast<int>(items_.size());
      if (static_cast<int>(open.size()) == kMaxDepth)
        BadLayout(notation, p, "groups nested too deep");
      open.push_back(static_cast<int>(items_.size()));
      items_.push_back(g);
      ++p;
      expect_item = true;
      continue;
    }
    if (ch == 'X' || ch == 'x') {
      LayoutItem s(Kind::Skip);
      s.width = has_count ? count : 1;
      items_.push_back(s);
      ++p;
      expect_item = false;
      continue;
    }
    if (ch == '"') {
      // A repeated literal, as in 78"+": written as a group of one literal.
      BadLayout(notation, p, "repeat a literal with a group, as 78(\"+\")");
    }
    Kind k;
    switch (ch) {
      case 'A':
      case 'a':
        k = Kind::A;
        break;
      case 'I':
      case 'i':
        k = Kind::I;
        break;
      case 'F':
      case 'f':
        k = Kind::F;
        break;
      case 'D':
      case 'd':
      case 'E':
      case 'e':
        k = Kind::D;
        break;
      case 'G':
      case 'g':
        k = Kind::G;
        break;
      default:
        BadLayout(notation, p, "unknown item");
    }
    bool e_form = (ch == 'E' || ch == 'e');
    ++p;
    LayoutItem f{k};
    if (!number(f.width)) {
      if (k != Kind::A) BadLayout(notation, p, "field without width");
      f.width = 0;  // A without width: the value's own length
    }
    if (p < n && notation[p] == '.') {
      ++p;
      if (!number(f.digits)) BadLayout(notation, p, "missing digits");
    } else if (k == Kind::F || k == Kind::D || k == Kind::G) {
      BadLayout(notation, p, "real field without .d");
    }
    f.letter_e = e_form;
    if (has_count && count < 1) BadLayout(notation, p, "zero repeat count");
    // A repeated field is the same field k times.
    for (int r = 0; r < count; ++r) items_.push_back(f);
    expect_item = false;
  }
  if (!open.empty()) BadLayout(notation, n, "unclosed (");
  reversion_ = last_outer_group >= 0 ? last_outer_group : 0;
  bool any_field = false;
  for (const LayoutItem& it : items_) any_field = any_field || IsField(it.kind);
  if (!any_field) reversion_ = -1;  // nothing to revert to
  // Room for both passes when no group repeats (the exact room when no
  // blanks of nX are dropped), so that a layout takes one block for its
  // steps and one for its text.
  size_t steps = 0;
  size_t chars = kTextSlack;
  for (size_t k = 0; k < items_.size(); ++k) {
    const LayoutItem& it = items_[k];
    const size_t passes = reversion_ > 0 && k >= static_cast<size_t>(reversion_) ? 2 : 1;
    if (IsField(it.kind)) steps += passes;
    if (it.kind == Kind::Literal) chars += passes * it.text.size();
    if (it.kind == Kind::Skip) chars += passes * static_cast<size_t>(it.width);
    if (it.kind == Kind::Slash) chars += passes * 2;
  }
  chars += 4;  // the record ends of the passes
  if (chars <= 1 << 14) text_.reserve(chars);
  if (steps <= 1024) steps_.reserve(steps);
  // A reversion to the start performs the first pass again.
  unrolled_ = Unroll(0, first_pass_) && (reversion_ <= 0 || Unroll(reversion_, reverted_pass_));
  if (reversion_ == 0) reverted_pass_ = first_pass_;
  if (unrolled_) {
    text_.append(kTextSlack, ' ');
    if (steps_.capacity() > steps_.size()) steps_.shrink_to_fit();
    if (text_.capacity() > text_.size() + 64) text_.shrink_to_fit();
  } else {
    steps_ = {};
    text_ = {};
  }
}

// Performs the items from `from` to the end as a write would, its groups
// repeated, and appends the pass as steps and text. A blank of nX is
// written only before a literal or a field, and a record end drops the
// blanks before it. False when the pass grows beyond a few pages.
bool Layout::Unroll(int from, LayoutPass& pass) {
  constexpr size_t kMaxSteps = 1024;
  constexpr size_t kMaxText = 1 << 14;
  static_assert(kMaxText + 64 < (1 << 16), "text offsets are 16 bits");
  constexpr int kMaxItems = 1 << 16;
  pass.first = static_cast<uint32_t>(steps_.size());
  size_t piece = text_.size();  // where the characters since the last field start
  size_t stop = piece;          // the end of those before the blanks still pending
  size_t pending = 0;
  Groups groups;
  size_t idx = static_cast<size_t>(from);
  for (int performed = 0; idx < items_.size(); ++performed) {
    if (performed == kMaxItems) return false;
    const LayoutItem& it = items_[idx];
    switch (it.kind) {
      case Kind::Literal:
        text_.append(pending, ' ');
        pending = 0;
        text_ += it.text;
        stop = text_.size();
        ++idx;
        break;
      case Kind::Skip:
        pending += static_cast<size_t>(it.width);
        ++idx;
        break;
      case Kind::Slash:
        text_.resize(stop);
        pending = 0;
        text_ += "\r\n";
        stop = text_.size();
        ++idx;
        break;
      case Kind::GroupOpen:
      case Kind::GroupClose:
        groups.Perform(it, idx);
        break;
      default: {
        text_.append(pending, ' ');
        pending = 0;
        LayoutStep step;
        step.text = static_cast<uint16_t>(piece);
        step.len = static_cast<uint16_t>(text_.size() - piece);
        step.stop = static_cast<uint16_t>(stop - piece);
        step.kind = it.kind;
        step.letter = it.letter_e ? 'E' : 'D';
        step.width = it.width;
        step.digits = it.digits;
        steps_.push_back(step);
        piece = stop = text_.size();
        ++idx;
      }
    }
    if (steps_.size() > kMaxSteps || text_.size() + pending > kMaxText) return false;
  }
  pass.last = static_cast<uint32_t>(steps_.size());
  text_.resize(stop);
  text_ += "\r\n";
  pass.tail = static_cast<uint16_t>(piece);
  pass.tail_len = static_cast<uint16_t>(text_.size() - piece);
  return true;
}

// ------------------------------------------------------ output conversions --

// Every field is written as exactly w characters (the value's own length
// for an A field without width) into a block on the stack, which goes to the
// output string whenever it fills and at the end. The digits of a real are
// correctly rounded from the exact stored value, ties to even: F fields in
// exact integer arithmetic, D, E and G fields by one scaling in double
// precision whose error is bounded (see Significant), and std::to_chars
// where neither applies.

namespace {

// The output block: characters collected on the stack and appended to the
// string in pieces.
class Sink {
 public:
  explicit Sink(std::string& out) : out_(out) {}
  Sink(const Sink&) = delete;
  Sink& operator=(const Sink&) = delete;
  ~Sink() { Spill(); }

  // Room for n characters; nullptr when n exceeds the block (the caller
  // then writes to the string itself, after a Spill).
  char* Room(size_t n) {
    if (n_ + n > kSize) {
      Spill();
      if (n > kSize) return nullptr;
    }
    return buf_ + n_;
  }
  void Done(size_t n) { n_ += n; }
  void Put(char c) {
    if (n_ == kSize) Spill();
    buf_[n_++] = c;
  }
  void Put(std::string_view s) {
    char* p = Room(s.size());
    if (p == nullptr) {
      out_.append(s);
      return;
    }
    std::memcpy(p, s.data(), s.size());
    n_ += s.size();
  }
  // n characters at s, which may be read kTextSlack characters beyond them.
  void PutText(const char* s, size_t n) {
    if (n <= Layout::kTextSlack) {
      std::memcpy(Room(Layout::kTextSlack), s, Layout::kTextSlack);
      n_ += n;
      return;
    }
    Put(std::string_view(s, n));
  }
  void EndRecord() {
    char* p = Room(2);
    p[0] = '\r';
    p[1] = '\n';
    n_ += 2;
  }
  void Blanks(size_t n) {
    if (n <= kShort) {
      // A few blanks laid down in one piece of fixed size, the rest of it
      // beyond them overwritten later or left unused.
      std::memset(Room(kShort), ' ', kShort);
      n_ += n;
      return;
    }
    char* p = Room(n);
    if (p == nullptr) {
      out_.append(n, ' ');
      return;
    }
    std::memset(p, ' ', n);
    n_ += n;
  }
  void Spill() {
    out_.append(buf_, n_);
    n_ = 0;
  }
  std::string& out() { return out_; }

 private:
  static constexpr size_t kSize = 512;
  static constexpr size_t kShort = 32;
  std::string& out_;
  size_t n_ = 0;
  char buf_[kSize];
};

constexpr uint64_t kPow10Int[20] = {1ULL,
                                    10ULL,
                                    100ULL,
                                    1000ULL,
                                    10000ULL,
                                    100000ULL,
                                    1000000ULL,
                                    10000000ULL,
                                    100000000ULL,
                                    1000000000ULL,
                                    10000000000ULL,
                                    100000000000ULL,
                                    1000000000000ULL,
                                    10000000000000ULL,
                                    100000000000000ULL,
                                    1000000000000000ULL,
                                    10000000000000000ULL,
                                    100000000000000000ULL,
                                    1000000000000000000ULL,
                                    10000000000000000000ULL};

// 10^k for k = -300..300, each the double nearest to it (the compiler
// rounds decimal literals correctly): within half an ulp, a relative error
// of at most 2^-53.
constexpr int kPowMin = -300, kPowMax = 300;
constexpr double kPow10[] = {
    1e-300, 1e-299, 1e-298, 1e-297, 1e-296, 1e-295, 1e-294, 1e-293, 1e-292, 1e-291, 1e-290, 1e-289,
    1e-288, 1e-287, 1e-286, 1e-285, 1e-284, 1e-283, 1e-282, 1e-281, 1e-280, 1e-279, 1e-278, 1e-277,
    1e-276, 1e-275, 1e-274, 1e-273, 1e-272, 1e-271, 1e-270, 1e-269, 1e-268, 1e-267, 1e-266, 1e-265,
    1e-264, 1e-263, 1e-262, 1e-261, 1e-260, 1e-259, 1e-258, 1e-257, 1e-256, 1e-255, 1e-254, 1e-253,
    1e-252, 1e-251, 1e-250, 1e-249, 1e-248, 1e-247, 1e-246, 1e-245, 1e-244, 1e-243, 1e-242, 1e-241,
    1e-240, 1e-239, 1e-238, 1e-237, 1e-236, 1e-235, 1e-234, 1e-233, 1e-232, 1e-231, 1e-230, 1e-229,
    1e-228, 1e-227, 1e-226, 1e-225, 1e-224, 1e-223, 1e-222, 1e-221, 1e-220, 1e-219, 1e-218, 1e-217,
    1e-216, 1e-215, 1e-214, 1e-213, 1e-212, 1e-211, 1e-210, 1e-209, 1e-208, 1e-207, 1e-206, 1e-205,
    1e-204, 1e-203, 1e-202, 1e-201, 1e-200, 1e-199, 1e-198, 1e-197, 1e-196, 1e-195, 1e-194, 1e-193,
    1e-192, 1e-191, 1e-190, 1e-189, 1e-188, 1e-187, 1e-186, 1e-185, 1e-184, 1e-183, 1e-182, 1e-181,
    1e-180, 1e-179, 1e-178, 1e-177, 1e-176, 1e-175, 1e-174, 1e-173, 1e-172, 1e-171, 1e-170, 1e-169,
    1e-168, 1e-167, 1e-166, 1e-165, 1e-164, 1e-163, 1e-162, 1e-161, 1e-160, 1e-159, 1e-158, 1e-157,
    1e-156, 1e-155, 1e-154, 1e-153, 1e-152, 1e-151, 1e-150, 1e-149, 1e-148, 1e-147, 1e-146, 1e-145,
    1e-144, 1e-143, 1e-142, 1e-141, 1e-140, 1e-139, 1e-138, 1e-137, 1e-136, 1e-135, 1e-134, 1e-133,
    1e-132, 1e-131, 1e-130, 1e-129, 1e-128, 1e-127, 1e-126, 1e-125, 1e-124, 1e-123, 1e-122, 1e-121,
    1e-120, 1e-119, 1e-118, 1e-117, 1e-116, 1e-115, 1e-114, 1e-113, 1e-112, 1e-111, 1e-110, 1e-109,
    1e-108, 1e-107, 1e-106, 1e-105, 1e-104, 1e-103, 1e-102, 1e-101, 1e-100, 1e-99,  1e-98,  1e-97,
    1e-96,  1e-95,  1e-94,  1e-93,  1e-92,  1e-91,  1e-90,  1e-89,  1e-88,  1e-87,  1e-86,  1e-85,
    1e-84,  1e-83,  1e-82,  1e-81,  1e-80,  1e-79,  1e-78,  1e-77,  1e-76,  1e-75,  1e-74,  1e-73,
    1e-72,  1e-71,  1e-70,  1e-69,  1e-68,  1e-67,  1e-66,  1e-65,  1e-64,  1e-63,  1e-62,  1e-61,
    1e-60,  1e-59,  1e-58,  1e-57,  1e-56,  1e-55,  1e-54,  1e-53,  1e-52,  1e-51,  1e-50,  1e-49,
    1e-48,  1e-47,  1e-46,  1e-45,  1e-44,  1e-43,  1e-42,  1e-41,  1e-40,  1e-39,  1e-38,  1e-37,
    1e-36,  1e-35,  1e-34,  1e-33,  1e-32,  1e-31,  1e-30,  1e-29,  1e-28,  1e-27,  1e-26,  1e-25,
    1e-24,  1e-23,  1e-22,  1e-21,  1e-20,  1e-19,  1e-18,  1e-17,  1e-16,  1e-15,  1e-14,  1e-13,
    1e-12,  1e-11,  1e-10,  1e-9,   1e-8,   1e-7,   1e-6,   1e-5,   1e-4,   1e-3,   1e-2,   1e-1,
    1e0,    1e1,    1e2,    1e3,    1e4,    1e5,    1e6,    1e7,    1e8,    1e9,    1e10,   1e11,
    1e12,   1e13,   1e14,   1e15,   1e16,   1e17,   1e18,   1e19,   1e20,   1e21,   1e22,   1e23,
    1e24,   1e25,   1e26,   1e27,   1e28,   1e29,   1e30,   1e31,   1e32,   1e33,   1e34,   1e35,
    1e36,   1e37,   1e38,   1e39,   1e40,   1e41,   1e42,   1e43,   1e44,   1e45,   1e46,   1e47,
    1e48,   1e49,   1e50,   1e51,   1e52,   1e53,   1e54,   1e55,   1e56,   1e57,   1e58,   1e59,
    1e60,   1e61,   1e62,   1e63,   1e64,   1e65,   1e66,   1e67,   1e68,   1e69,   1e70,   1e71,
    1e72,   1e73,   1e74,   1e75,   1e76,   1e77,   1e78,   1e79,   1e80,   1e81,   1e82,   1e83,
    1e84,   1e85,   1e86,   1e87,   1e88,   1e89,   1e90,   1e91,   1e92,   1e93,   1e94,   1e95,
    1e96,   1e97,   1e98,   1e99,   1e100,  1e101,  1e102,  1e103,  1e104,  1e105,  1e106,  1e107,
    1e108,  1e109,  1e110,  1e111,  1e112,  1e113,  1e114,  1e115,  1e116,  1e117,  1e118,  1e119,
    1e120,  1e121,  1e122,  1e123,  1e124,  1e125,  1e126,  1e127,  1e128,  1e129,  1e130,  1e131,
    1e132,  1e133,  1e134,  1e135,  1e136,  1e137,  1e138,  1e139,  1e140,  1e141,  1e142,  1e143,
    1e144,  1e145,  1e146,  1e147,  1e148,  1e149,  1e150,  1e151,  1e152,  1e153,  1e154,  1e155,
    1e156,  1e157,  1e158,  1e159,  1e160,  1e161,  1e162,  1e163,  1e164,  1e165,  1e166,  1e167,
    1e168,  1e169,  1e170,  1e171,  1e172,  1e173,  1e174,  1e175,  1e176,  1e177,  1e178,  1e179,
    1e180,  1e181,  1e182,  1e183,  1e184,  1e185,  1e186,  1e187,  1e188,  1e189,  1e190,  1e191,
    1e192,  1e193,  1e194,  1e195,  1e196,  1e197,  1e198,  1e199,  1e200,  1e201,  1e202,  1e203,
    1e204,  1e205,  1e206,  1e207,  1e208,  1e209,  1e210,  1e211,  1e212,  1e213,  1e214,  1e215,
    1e216,  1e217,  1e218,  1e219,  1e220,  1e221,  1e222,  1e223,  1e224,  1e225,  1e226,  1e227,
    1e228,  1e229,  1e230,  1e231,  1e232,  1e233,  1e234,  1e235,  1e236,  1e237,  1e238,  1e239,
    1e240,  1e241,  1e242,  1e243,  1e244,  1e245,  1e246,  1e247,  1e248,  1e249,  1e250,  1e251,
    1e252,  1e253,  1e254,  1e255,  1e256,  1e257,  1e258,  1e259,  1e260,  1e261,  1e262,  1e263,
    1e264,  1e265,  1e266,  1e267,  1e268,  1e269,  1e270,  1e271,  1e272,  1e273,  1e274,  1e275,
    1e276,  1e277,  1e278,  1e279,  1e280,  1e281,  1e282,  1e283,  1e284,  1e285,  1e286,  1e287,
    1e288,  1e289,  1e290,  1e291,  1e292,  1e293,  1e294,  1e295,  1e296,  1e297,  1e298,  1e299,
    1e300,
};

constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Writes the k lowest decimal digits of x (with leading zeros) ending just
// before `end`, divides x by 10^k and returns the first digit's place.
template <typename U>
char* DigitsBack(char* end, U& x, int k) {
  for (; k >= 2; k -= 2) {
    const auto pair = static_cast<unsigned>(x % 100);
    x /= 100;
    end -= 2;
    std::memcpy(end, kDigitPairs + 2 * pair, 2);
  }
  if (k == 1) {
    *--end = static_cast<char>('0' + x % 10);
    x /= 10;
  }
  return end;
}

// The k (1..9) decimal digits of x < 10^k, with leading zeros, from
// `begin`. x / 10^(k - 1) (k odd) or x / 10^(k - 2) (k even) is formed as a
// number with 32 bits of fraction, just above the exact quotient: its
// integer part is the first digit or pair, and each multiplication of the
// fraction by 100 brings the next pair before the point. The constants
// (multiplier, shift) were checked over every x < 10^k to keep the excess
// small enough for every digit to come out right.
struct DigitsScale {
  uint64_t multiplier;
  int shift;
};
constexpr DigitsScale kDigitsScale[10] = {
    {0, 0},      {4294967297, 0}, {4294967297, 0}, {42949673, 0},   {42949673, 0},
    {429497, 0}, {429497, 0},     {17592187, 12},  {140737489, 15}, {720575941, 24}};

inline void DigitsForward(char* begin, uint32_t x, int k) {
  const DigitsScale& ds = kDigitsScale[k];
  uint64_t f = ((uint64_t{x} * ds.multiplier) >> ds.shift) + 1;
  char* p = begin;
  if ((k & 1) != 0) {
    *p++ = static_cast<char>('0' + (f >> 32));
  } else {
    std::memcpy(p, kDigitPairs + 2 * (f >> 32), 2);
    p += 2;
  }
  for (int pairs = (k - 1) / 2; pairs > 0; --pairs) {
    f = (f & 0xffffffffULL) * 100;
    std::memcpy(p, kDigitPairs + 2 * (f >> 32), 2);
    p += 2;
  }
}

// The number of decimal digits of x (1 for 0).
int DigitCount(uint64_t x) {
  const int t = ((64 - std::countl_zero(x | 1)) * 1233) >> 12;
  return t + (t < 20 && x >= kPow10Int[t] ? 1 : 0) + (x == 0 ? 1 : 0);
}

// Every field may write this many characters beyond its width (blanks laid
// down in one piece, then overwritten or left outside the record).
constexpr int kSlack = 32;

// Blanks in the w columns at p, and possibly beyond them up to kSlack.
void Blank(char* p, int w) {
  if (w <= kSlack) {
    std::memset(p, ' ', kSlack);
  } else {
    std::memset(p, ' ', static_cast<size_t>(w));
  }
}

bool Stars(char* p, int w) {
  std::memset(p, '*', static_cast<size_t>(w));
  return false;
}

// Right-justifies [sign] int . frac in w columns at p: `ip` integer digits
// (none for a value below 1 when there is no room for its "0"), then the
// fraction digits. Returns false, with w asterisks, when it does not fit.
bool FixedParts(char* p, int w, bool neg, std::string_view ip, std::string_view fp) {
  const bool zero_int = ip.size() == 1 && ip[0] == '0';
  int len = (neg ? 1 : 0) + static_cast<int>(ip.size()) + 1 + static_cast<int>(fp.size());
  if (len > w && zero_int) {
    ip = {};
    --len;
  }
  if (len > w) return Stars(p, w);
  Blank(p, w);
  char* q = p + w - len;
  if (neg) *q++ = '-';
  if (!ip.empty()) std::memcpy(q, ip.data(), ip.size());
  q += ip.size();
  *q++ = '.';
  if (!fp.empty()) std::memcpy(q, fp.data(), fp.size());
  return true;
}

// A positive or zero finite double as m 2^q with m an integer below 2^53.
struct Binary {
  uint64_t m;
  int q;
};
Binary Decompose(double a) {
  const uint64_t bits = std::bit_cast<uint64_t>(a) & ~(1ULL << 63);
  const int be = static_cast<int>(bits >> 52);
  const uint64_t frac = bits & ((1ULL << 52) - 1);
  if (be == 0) return {frac, -1074};  // zero or subnormal
  return {frac | (1ULL << 52), be - 1075};
}

// |v| times 10^d rounded to the nearest integer (ties to even) in exact
// arithmetic, when that is below 10^17 or so; false otherwise.
bool ScaledExact(double v, int d, uint64_t& n) {
  const double a = std::fabs(v);
  if (d < 0 || d > 19 || !(a * kPow10[d - kPowMin] < 1e17)) return false;
  const Binary b = Decompose(a);
  __extension__ typedef unsigned __int128 u128;
  const u128 p = static_cast<u128>(b.m) * kPow10Int[d];  // below 2^117
  if (b.q >= 0) {
    n = static_cast<uint64_t>(p << b.q);
    return true;
  }
  const int s = -b.q;
  if (s >= 118) {  // below 2^-1: rounds to 0
    n = 0;
    return true;
  }
  const u128 whole = p >> s;
  const u128 rest = p - (whole << s);
  const u128 half = static_cast<u128>(1) << (s - 1);
  n = static_cast<uint64_t>(whole);
  if (rest > half || (rest == half && (n & 1) != 0)) ++n;
  return true;
}

// Fw.d into w columns at p.
bool PutF(char* p, int w, int d, double v) {
  if (!std::isfinite(v) || std::fabs(v) >= 1e50) return Stars(p, w);
  const bool neg = std::signbit(v);
  uint64_t scaled = 0;
  if (ScaledExact(v, d, scaled)) {
    // [sign] int . frac from the right: d fraction digits, the point, the
    // integer digits ("0" below 1, dropped when there is no room for it).
    const int n = DigitCount(scaled);
    const bool below_one = n <= d || scaled == 0;
    int ip = below_one ? 1 : n - d;
    int len = (neg ? 1 : 0) + ip + 1 + d;
    if (len > w && below_one) {
      ip = 0;
      --len;
    }
    if (len > w) return Stars(p, w);
    Blank(p, w);
    char* q = DigitsBack(p + w, scaled, d);
    *--q = '.';
    if (!below_one) {
      q = DigitsBack(q, scaled, ip);
    } else if (ip == 1) {
      *--q = '0';
    }
    if (neg) *--q = '-';
    return true;
  }
  if (d > 400) return Stars(p, w);
  char buf[512];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, d);
  std::string_view s(buf, static_cast<size_t>(r.ptr - buf));
  if (!s.empty() && s[0] == '-') s.remove_prefix(1);
  const size_t dot = s.find('.');
  std::string_view ip = dot == std::string_view::npos ? s : s.substr(0, dot);
  std::string_view fp = dot == std::string_view::npos ? std::string_view{} : s.substr(dot + 1);
  return FixedParts(p, w, neg, ip, fp);
}

// a (normal, 1e-300 < a < 1e300) rounded to d <= 9 significant digits, as
// the integer `digits` in [10^(d-1), 10^d) and the exponent N of the form
// 0.ddd times 10^N, when that is safe. One exact power of ten or one from
// the table, and at most one exact step before it, put the kept digits
// before the point: three roundings of 2^-53 each leave y within 3.4e-16
// relative, below 3.4e-7 absolute, of the exact scaled value, so unless y
// lies within 1e-6 of a half its nearest integer is the correctly rounded
// result of the exact value. The rest takes std::to_chars.
[[gnu::always_inline]] inline bool Significant(double a, int d, uint32_t& digits, int& exponent) {
  if (d < 1 || d > 9 || !(a > 1e-300 && a < 1e300)) return false;
  // The decimal exponent from the binary one: a in [2^be, 2^(be+1)) puts
  // floor(log10 a) at e or e + 1 for e = floor(be log10 2).
  const int be = static_cast<int>(std::bit_cast<uint64_t>(a) >> 52) - 1023;
  int e = static_cast<int>((static_cast<int64_t>(be) * 1292913986LL) >> 32);
  const double lo = kPow10[d - 1 - kPowMin];
  const double hi = kPow10[d - kPowMin];
  double y = 0;
  for (int tries = 0;; ++tries) {
    int shift = d - 1 - e;
    double x = a;
    if (shift > kPowMax) {
      x *= 1e22;
      shift -= 22;
    } else if (shift < kPowMin) {
      x /= 1e22;
      shift += 22;
    }
    y = x * kPow10[shift - kPowMin];
    if (y < hi || tries == 1) break;
    ++e;
  }
  if (!(y >= lo && y < hi)) return false;
  const auto whole = static_cast<uint32_t>(y);
  const double frac = y - static_cast<double>(whole);
  if (std::fabs(frac - 0.5) < 1e-6) return false;
  uint32_t r = whole + (frac > 0.5 ? 1 : 0);
  if (r == kPow10Int[d]) {
    r = static_cast<uint32_t>(kPow10Int[d - 1]);
    ++e;
  }
  digits = r;
  exponent = e + 1;
  return true;
}

// |v| (finite, not 0) rounded to d significant digits: d digit characters
// (room for at least 16) and the exponent N of the form 0.ddd times 10^N.
void SignificantDigits(double v, int d, char* digits, int& exponent) {
  uint32_t r = 0;
  if (Significant(std::fabs(v), d, r, exponent)) {
    DigitsForward(digits, r, d);
    return;
  }
  char buf[512];
  auto res =
      std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::scientific, d - 1);
  const char* p = buf;
  int nd = 0;
  while (p < res.ptr && *p != 'e') {
    if (*p != '.') digits[nd++] = *p;
    ++p;
  }
  int e10 = 0;
  std::from_chars(p + 1 + (p[1] == '+' ? 1 : 0), res.ptr, e10);
  exponent = e10 + 1;
}

// The four exponent columns of a D or E field at q: the letter, the sign
// and two digits, or, for an exponent of three digits, the sign and three.
inline void PutExponent(char* q, int n, char letter) {
  const unsigned an = static_cast<unsigned>(n < 0 ? -n : n);
  if (an <= 99) {
    q[0] = letter;
    q[1] = n < 0 ? '-' : '+';
    std::memcpy(q + 2, kDigitPairs + 2 * an, 2);
  } else {
    q[0] = n < 0 ? '-' : '+';
    q[1] = static_cast<char>('0' + an / 100);
    std::memcpy(q + 2, kDigitPairs + 2 * (an % 100), 2);
  }
}

// The frame of a D or E field of d digits in w columns at p: blanks, then
// [sign][0]. right-justified before room for the digits and the four
// exponent columns. Returns where the digits go, or nullptr (with w
// asterisks) when the field cannot hold them.
char* ExpFrame(char* p, int w, int d, bool neg) {
  int len = (neg ? 1 : 0) + 1 + d + 4;
  if (len > w) {
    Stars(p, w);
    return nullptr;
  }
  const bool lead = len + 1 <= w;
  if (lead) ++len;
  Blank(p, w);
  char* q = p + w - len;
  if (neg) *q++ = '-';
  if (lead) *q++ = '0';
  *q++ = '.';
  return q;
}

// [sign][0].ddd D+ee, or [sign][0].ddd+eee for a three-digit exponent, in
// w columns at p, from the d digits and the exponent n of a value.
bool ExpParts(char* p, int w, int d, bool neg, const char* digits, int n, char letter) {
  char* q = ExpFrame(p, w, d, neg);
  if (q == nullptr) return false;
  if (d <= 16) {
    std::memcpy(q, digits, 16);  // the rest is overwritten or beyond the field
  } else {
    std::memcpy(q, digits, static_cast<size_t>(d));
  }
  PutExponent(q + d, n, letter);
  return true;
}

// Dw.d (Ew.d with the letter E) into w columns at p; `digits` has room for
// d characters and at least 16.
[[gnu::always_inline]] inline bool PutExp(char* p, int w, int d, double v, char letter,
                                          char* digits) {
  if (!std::isfinite(v)) return Stars(p, w);
  if (v == 0) {
    std::memset(digits, '0', static_cast<size_t>(d));
    return ExpParts(p, w, d, false, digits, 0, letter);
  }
  int n = 0;
  uint32_t r = 0;
  if (Significant(std::fabs(v), d, r, n)) {
    // The common case, its digits written where they go.
    char* q = ExpFrame(p, w, d, v < 0);
    if (q == nullptr) return false;
    DigitsForward(q, r, d);
    PutExponent(q + d, n, letter);
    return true;
  }
  SignificantDigits(v, d, digits, n);
  return ExpParts(p, w, d, v < 0, digits, n, letter);
}

// Gw.d into w columns at p.
bool PutG(char* p, int w, int d, double v, char* digits) {
  if (!std::isfinite(v)) return Stars(p, w);
  if (v == 0) {
    const bool ok = PutF(p, w - 4, d > 0 ? d - 1 : 0, v);
    std::memset(p + w - 4, ' ', 4);
    return ok;
  }
  int n = 0;
  SignificantDigits(v, d, digits, n);
  if (n >= 0 && n <= d) {
    // Fixed form F(w-4).(d-N) from the rounded digits, then four blanks.
    const std::string_view all(digits, static_cast<size_t>(d));
    const std::string_view ip =
        n == 0 ? std::string_view("0") : all.substr(0, static_cast<size_t>(n));
    const bool ok = FixedParts(p, w - 4, v < 0, ip, all.substr(static_cast<size_t>(n)));
    std::memset(p + w - 4, ' ', 4);
    return ok;
  }
  return ExpParts(p, w, d, v < 0, digits, n, 'E');
}

// Fw.d, or Fw.e with the largest e < d with which the value fits.
bool PutFFitting(char* p, int w, int d, double v) {
  for (int e = d; e > 0; --e) {
    if (PutF(p, w, e, v)) return true;
  }
  return PutF(p, w, 0, v);
}

bool PutInt(char* p, int w, int v) {
  uint32_t mag = v < 0 ? 0U - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
  const int n = DigitCount(mag);
  const int len = n + (v < 0 ? 1 : 0);
  if (len > w) return Stars(p, w);
  Blank(p, w);
  char* q = DigitsBack(p + w, mag, n);
  if (v < 0) q[-1] = '-';
  return true;
}

[[noreturn]] void BadValue(const Layout& layout, const char* why) {
  throw std::invalid_argument("layout \"" + std::string(layout.notation()) + "\": " + why);
}

// The widest numeric field written straight into the stack block; a wider
// one, or one of more digits, goes through strings of its own.
constexpr int kFieldOnStack = 256;

// What a field is: its kind, w, d and exponent letter.
struct FieldCode {
  Kind kind;
  char letter;
  int width;
  int digits;
};

// One numeric field, its value checked against its code, in w columns at p
// and up to kSlack beyond; `digits` has room for d + 16 characters.
[[gnu::always_inline]] inline bool PutField(const Layout& layout, const FieldCode& f,
                                            const Value& v, FFit fit, char* p, char* digits) {
  switch (f.kind) {
    case Kind::I:
      if (v.kind != Value::Kind::Int) BadValue(layout, "I field given a non-integer");
      return PutInt(p, f.width, v.i);
    case Kind::F:
    case Kind::D:
    case Kind::G: {
      if (v.kind == Value::Kind::Text) BadValue(layout, "real field given a text");
      const double r = v.kind == Value::Kind::Int ? static_cast<double>(v.i) : v.r;
      if (f.kind == Kind::F) {
        return fit == FFit::FewerDecimals ? PutFFitting(p, f.width, f.digits, r)
                                          : PutF(p, f.width, f.digits, r);
      }
      if (f.kind == Kind::D) return PutExp(p, f.width, f.digits, r, f.letter, digits);
      return PutG(p, f.width, f.digits, r, digits);
    }
    default:
      return true;
  }
}

// One field of any kind with its value into the block. Returns false when
// a numeric field was filled with asterisks.
[[gnu::always_inline]] inline bool WriteField(const Layout& layout, const FieldCode& f,
                                              const Value& v, FFit fit, Sink& sink) {
  if (f.kind == Kind::A) {
    if (v.kind != Value::Kind::Text) BadValue(layout, "A field given a number");
    const std::string_view s = v.s;
    if (f.width == 0) {
      sink.Put(s);
    } else if (s.size() < static_cast<size_t>(f.width)) {
      sink.Blanks(static_cast<size_t>(f.width) - s.size());
      sink.Put(s);
    } else {
      sink.Put(s.substr(0, static_cast<size_t>(f.width)));
    }
    return true;
  }
  if (f.width <= kFieldOnStack && f.digits + 16 <= kFieldOnStack) {
    char digits[kFieldOnStack];
    char* p = sink.Room(static_cast<size_t>(f.width + kSlack));
    const bool ok = PutField(layout, f, v, fit, p, digits);
    sink.Done(static_cast<size_t>(f.width));
    return ok;
  }
  std::string wide(static_cast<size_t>(f.width + kSlack), ' ');
  std::string digits(static_cast<size_t>(f.digits + 16), '0');
  const bool ok = PutField(layout, f, v, fit, wide.data(), digits.data());
  sink.Put(std::string_view(wide).substr(0, static_cast<size_t>(f.width)));
  return ok;
}

// The values through the unrolled passes of the layout.
bool FormatPasses(const Layout& layout, std::span<const Value> values, Sink& sink, FFit fit) {
  const LayoutStep* const steps = layout.steps();
  const char* const text = layout.text();
  const Value* v = values.data();
  const Value* const end = v + values.size();
  bool ok = true;
  const LayoutPass* pass = &layout.first_pass();
  while (true) {
    for (const LayoutStep *s = steps + pass->first, *last = steps + pass->last; s != last; ++s) {
      if (v == end) {
        sink.PutText(text + s->text, s->stop);
        sink.EndRecord();
        return ok;
      }
      sink.PutText(text + s->text, s->len);
      if (!WriteField(layout, {s->kind, s->letter, s->width, s->digits}, *v++, fit, sink))
        ok = false;
    }
    sink.PutText(text + pass->tail, pass->tail_len);
    if (v == end) return ok;
    pass = &layout.reverted_pass();
    // A reversion to a group without fields would write empty records
    // without end.
    if (layout.reversion() < 0 || pass->first == pass->last)
      BadValue(layout, "values given to a layout without fields");
  }
}

}  // namespace

bool Format(const Layout& layout, std::span<const Value> values, std::string& out, FFit fit) {
  if (layout.unrolled()) {
    Sink sink(out);
    return FormatPasses(layout, values, sink, fit);
  }
  // A layout too large to unroll, item by item.
  const std::vector<LayoutItem>& items = layout.items();
  const size_t nitems = items.size();
  bool ok = true;
  size_t vi = 0;
  int pending = 0;  // blanks of nX not yet transmitted
  Groups groups;
  size_t idx = 0;
  Sink sink(out);
  auto end_record = [&] {
    pending = 0;
    char* p = sink.Room(2);
    p[0] = '\r';
    p[1] = '\n';
    sink.Done(2);
  };
  auto flush_pending = [&] {
    if (pending > 0) {
      sink.Blanks(static_cast<size_t>(pending));
      pending = 0;
    }
  };
  while (true) {
    if (idx == nitems) {
      end_record();
      if (vi >= values.size()) break;
      if (layout.reversion() < 0) BadValue(layout, "values given to a layout without fields");
      idx = static_cast<size_t>(layout.reversion());
      continue;
    }
    const LayoutItem& it = items[idx];
    switch (it.kind) {
      case Kind::Literal:
        flush_pending();
        sink.Put(it.text);
        ++idx;
        break;
      case Kind::Skip:
        pending += it.width;
        ++idx;
        break;
      case Kind::Slash:
        end_record();
        ++idx;
        break;
      case Kind::GroupOpen:
      case Kind::GroupClose:
        groups.Perform(it, idx);
        break;
      default: {
        if (vi >= values.size()) {
          end_record();
          return ok;
        }
        const Value& v = values[vi++];
        flush_pending();
        const FieldCode f{it.kind, it.letter_e ? 'E' : 'D', it.width, it.digits};
        if (!WriteField(layout, f, v, fit, sink)) ok = false;
        ++idx;
      }
    }
  }
  return ok;
}

// ------------------------------------------------------- input conversions --

namespace {

// Copies the characters of a numeric field that are not blanks into buf;
// returns their count, or -1 when they do not fit.
template <size_t N>
int Squeeze(std::string_view field, char (&buf)[N]) {
  int n = 0;
  for (char c : field) {
    if (c == ' ') continue;
    if (n == static_cast<int>(N)) return -1;
    buf[n++] = c;
  }
  return n;
}

}  // namespace

bool ConvertInt(std::string_view field, int& value) {
  char buf[64];
  int n = Squeeze(field, buf);
  if (n < 0) return false;
  if (n == 0) {
    value = 0;
    return true;
  }
  int p = 0;
  bool neg = false;
  if (buf[0] == '+' || buf[0] == '-') {
    neg = buf[0] == '-';
    p = 1;
  }
  if (p == n) return false;
  int64_t acc = 0;
  for (; p < n; ++p) {
    if (buf[p] < '0' || buf[p] > '9') return false;
    acc = acc * 10 + (buf[p] - '0');
    if (acc > static_cast<int64_t>(std::numeric_limits<int>::max()) + 1) return false;
  }
  if (neg) acc = -acc;
  if (acc > std::numeric_limits<int>::max() || acc < std::numeric_limits<int>::min()) return false;
  value = static_cast<int>(acc);
  return true;
}

namespace {

// The common real field: blanks, [sign] digits with at most one point, an
// optional exponent (a letter E or D with an optional sign, or a sign,
// then digits), blanks, with at most 19 significant digits and a power of
// ten that is an exact double. Converts it as ConvertReal does and returns
// true; returns false, converting nothing, for any other field.
inline bool ConvertPlainReal(std::string_view field, int digits, double& value) {
  const char* p = field.data();
  const char* end = p + field.size();
  while (p < end && *p == ' ') ++p;
  while (end > p && end[-1] == ' ') --end;
  if (end - p > 128 || p == end) return false;
  bool neg = false;
  if (*p == '+' || *p == '-') {
    neg = *p == '-';
    ++p;
  }
  // The digits before and after the point. More than 19 of them in all
  // (the most an integer of 64 bits holds; with more, `whole` wraps and is
  // not used) go to the general conversion, which gives the same correctly
  // rounded value.
  uint64_t whole = 0;
  const char* first = p;
  for (unsigned d; p < end && (d = static_cast<unsigned char>(*p) - '0') <= 9; ++p)
    whole = whole * 10 + d;
  int nm = static_cast<int>(p - first);
  int frac_digits = 0;
  bool point = false;
  if (p < end && *p == '.') {
    point = true;
    first = ++p;
    for (unsigned d; p < end && (d = static_cast<unsigned char>(*p) - '0') <= 9; ++p)
      whole = whole * 10 + d;
    frac_digits = static_cast<int>(p - first);
    nm += frac_digits;
  }
  if (nm == 0 || nm > 19) return false;
  int exp = 0;
  if (p < end) {
    char c = *p++;
    if (c == 'E' || c == 'e' || c == 'D' || c == 'd') {
      if (p == end) return false;
      c = *p++;
    }
    bool eneg = false;
    if (c == '+' || c == '-') {
      eneg = c == '-';
      if (p == end) return false;
      c = *p++;
    }
    if (end - p > 4) return false;
    for (;; c = *p++) {
      if (c < '0' || c > '9') return false;
      exp = exp * 10 + (c - '0');
      if (p == end) break;
    }
    if (eneg) exp = -exp;
  }
  const int scale = exp - (point ? frac_digits : digits);
  if (whole >= (1ULL << 53) || scale < -22 || scale > 22) return false;
  double x = static_cast<double>(whole);
  x = scale >= 0 ? x * kPow10[scale - kPowMin] : x / kPow10[-scale - kPowMin];
  value = neg ? -x : x;
  return true;
}

}  // namespace

bool ConvertReal(std::string_view field, int digits, double& value) {
  if (ConvertPlainReal(field, digits, value)) return true;
  // One pass over the characters that are not blanks (at most 128 of them):
  // [sign] digits with at most one point, then an exponent introduced by a
  // letter E or D (either case) with an optional sign, or by a sign alone.
  const char* p = field.data();
  const char* const end = p + field.size();
  int count = 0;  // characters that are not blanks, so far
  auto next = [&](char& c) {
    while (p < end && *p == ' ') ++p;
    if (p == end) return false;
    c = *p++;
    return ++count <= 128;
  };
  auto rest_blank = [&] {
    while (p < end && *p == ' ') ++p;
    return p == end;
  };
  char c = 0;
  if (!next(c)) {
    // All blanks reads as zero; more than 128 characters do not convert.
    if (count > 128) return false;
    value = 0;
    return true;
  }
  bool neg = false;
  bool more = true;  // c holds a character not yet taken
  if (c == '+' || c == '-') {
    neg = c == '-';
    more = next(c);
  }
  // Mantissa digits, with an optional point.
  char mant[128];
  int nm = 0;
  int frac_digits = 0;
  bool point = false;
  uint64_t whole = 0;  // the digits as an integer, while there are at most 19 after zeros
  int significant = 0;
  while (more) {
    if (c >= '0' && c <= '9') {
      mant[nm++] = c;
      if (point) ++frac_digits;
      if (significant > 0 || c != '0') {
        if (++significant <= 19) whole = whole * 10 + static_cast<uint64_t>(c - '0');
      }
    } else if (c == '.') {
      if (point) return false;
      point = true;
    } else {
      break;
    }
    more = next(c);
  }
  if (count > 128) return false;
  int exp = 0;
  if (more) {
    // An exponent: at least one digit after its letter or sign.
    if (nm == 0) return false;
    bool eneg = false;
    if (c == 'E' || c == 'e' || c == 'D' || c == 'd') {
      if (!next(c)) return false;
      if (c == '+' || c == '-') {
        eneg = c == '-';
        if (!next(c)) return false;
      }
    } else if (c == '+' || c == '-') {
      eneg = c == '-';
      if (!next(c)) return false;
    } else {
      return false;
    }
    int64_t e = 0;
    while (true) {
      if (c < '0' || c > '9') return false;
      if (e < 100000) e = e * 10 + (c - '0');
      if (rest_blank()) break;
      if (!next(c)) return false;
    }
    exp = static_cast<int>(eneg ? -e : e);
  }
  if (nm == 0) {
    // A sign or a point without digits reads as zero ("-." as -0).
    value = neg && point ? -0.0 : 0.0;
    return true;
  }
  // Without a point the rightmost `digits` digits are the fraction.
  int scale = exp - (point ? frac_digits : digits);
  if (significant <= 19 && whole < (1ULL << 53) && scale >= -22 && scale <= 22) {
    // The digits and the power of ten are both exact doubles, so one
    // multiplication or division rounds the exact value correctly: the
    // double std::from_chars gives.
    double x = static_cast<double>(whole);
    x = scale >= 0 ? x * kPow10[scale - kPowMin] : x / kPow10[-scale - kPowMin];
    value = neg ? -x : x;
    return true;
  }
  char text[160];
  int t = 0;
  if (neg) text[t++] = '-';
  std::memcpy(text + t, mant, static_cast<size_t>(nm));
  t += nm;
  text[t++] = 'e';
  auto r = std::to_chars(text + t, text + sizeof text, scale);
  double x = 0;
  auto res = std::from_chars(text, r.ptr, x);
  if (res.ec == std::errc::result_out_of_range) {
    // Too small for a double reads as zero; too large does not convert.
    if (scale > 0) return false;
    x = neg ? -0.0 : 0.0;
  } else if (res.ec != std::errc()) {
    return false;
  }
  if (!std::isfinite(x)) return false;
  value = x;
  return true;
}

ReadResult Scan(const Layout& layout, std::span<const Target> targets, RecordSource& source) {
  ReadResult res;
  std::string_view rec;
  if (!source.NextRecord(rec)) {
    res.status = ReadResult::Status::EndOfFile;
    return res;
  }
  res.records = 1;
  const std::vector<LayoutItem>& items = layout.items();
  const size_t nitems = items.size();
  size_t ti = 0;
  size_t pos = 0;
  Groups groups;
  size_t idx = 0;
  auto next_record = [&] {
    if (!source.NextRecord(rec)) {
      res.status = ReadResult::Status::EndOfFile;
      return false;
    }
    ++res.records;
    pos = 0;
    return true;
  };
  while (true) {
    if (idx == nitems) {
      if (ti >= targets.size()) return res;
      if (layout.reversion() < 0)
        throw std::invalid_argument("targets given to a layout without fields");
      if (!next_record()) return res;
      idx = static_cast<size_t>(layout.reversion());
      continue;
    }
    const LayoutItem& it = items[idx];
    switch (it.kind) {
      case Kind::Literal:
        ++idx;
        break;
      case Kind::Skip:
        pos += static_cast<size_t>(it.width);
        ++idx;
        break;
      case Kind::Slash:
        if (!next_record()) return res;
        ++idx;
        break;
      case Kind::GroupOpen:
      case Kind::GroupClose:
        groups.Perform(it, idx);
        break;
      default: {
        if (ti >= targets.size()) return res;
        const Target& t = targets[ti++];
        size_t w = static_cast<size_t>(it.kind == Kind::A && it.width == 0 ? t.len : it.width);
        size_t start = pos;
        // The field's characters within the record; the rest reads as blanks.
        std::string_view f;
        if (start < rec.size()) f = rec.substr(start, w);
        size_t advance = w;
        if (it.kind != Kind::A) {
          size_t comma = f.find(',');
          if (comma != std::string_view::npos) {
            f = f.substr(0, comma);
            advance = comma + 1;
          }
        }
        pos = start + advance;
        bool converted = true;
        switch (it.kind) {
          case Kind::A: {
            if (t.kind != Target::Kind::Text) throw std::invalid_argument("A field into a number");
            size_t L = static_cast<size_t>(t.len);
            // The field padded with blanks to its w columns.
            if (w >= L) {
              // Rightmost L characters of the w-column field.
              size_t from = w - L;
              for (size_t q = 0; q < L; ++q) {
                size_t col = from + q;
                t.s[q] = col < f.size() ? f[col] : ' ';
              }
            } else {
              for (size_t q = 0; q < L; ++q) t.s[q] = q < w && q < f.size() ? f[q] : ' ';
            }
            break;
          }
          case Kind::I:
            if (t.kind != Target::Kind::Int)
              throw std::invalid_argument("I field into a non-integer");
            converted = ConvertInt(f, *t.i);
            break;
          default:
            if (t.kind != Target::Kind::Real)
              throw std::invalid_argument("real field into a non-real");
            converted = ConvertReal(f, it.digits, *t.r);
        }
        if (!converted) {
          res.status = ReadResult::Status::BadField;
          res.error.first_column = static_cast<int>(start) + 1;
          res.error.last_column = static_cast<int>(start + (advance == w ? w : advance - 1));
          char code[24];
          const char* letter = it.kind == Kind::I   ? "I"
                               : it.kind == Kind::F ? "F"
                               : it.kind == Kind::D ? (it.letter_e ? "E" : "D")
                                                    : "G";
          int cl = it.kind == Kind::I
                       ? std::snprintf(code, sizeof code, "%s%d", letter, it.width)
                       : std::snprintf(code, sizeof code, "%s%d.%d", letter, it.width, it.digits);
          res.error.code.assign(code, static_cast<size_t>(cl));
          res.error.text.assign(f);
          return res;
        }
        ++idx;
      }
    }
  }
}

}  // namespace quon::io
