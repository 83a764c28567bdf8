// The layout engine against the table of expected record texts (an
// independent runtime's output, corrected where our rules differ), plus the
// edge cases of our own records, and against its output routine of before
// on many values, fields and layouts.
#include "io/FieldFormat.h"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <deque>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tests/FieldFormatReference.h"

namespace quon::io {
namespace {

std::string Unescape(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 1 < s.size()) {
      char c = s[++i];
      out.push_back(c == 't' ? '\t' : c == 'n' ? '\n' : c == 'r' ? '\r' : c);
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

// Splits on unescaped '|' and unescapes each item.
std::vector<std::string> SplitList(std::string_view s) {
  std::vector<std::string> items;
  std::string cur;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 1 < s.size()) {
      cur.push_back(s[i]);
      cur.push_back(s[++i]);
    } else if (s[i] == '|') {
      items.push_back(Unescape(cur));
      cur.clear();
    } else {
      cur.push_back(s[i]);
    }
  }
  items.push_back(Unescape(cur));
  return items;
}

std::vector<std::string> SplitTabs(const std::string& line) {
  std::vector<std::string> cols;
  std::string cur;
  for (char c : line) {
    if (c == '\t') {
      cols.push_back(cur);
      cur.clear();
    } else {
      cur.push_back(c);
    }
  }
  cols.push_back(cur);
  return cols;
}

struct Case {
  std::string id, dir, layout;
  std::vector<std::string> types, values, records, alt;
  std::string result, consumed, flags;
};

std::vector<Case> LoadCases() {
  std::ifstream in(std::string(QUON_SOURCE_DIR) + "/tests/data/format-cases.tsv");
  std::vector<Case> cases;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> c = SplitTabs(line);
    if (c.size() < 11) continue;
    Case k;
    k.id = c[0];
    k.dir = c[1];
    k.layout = Unescape(c[2]);
    if (c[3] != "-") {
      std::istringstream ts(c[3]);
      std::string t;
      while (ts >> t) k.types.push_back(t);
    }
    if (!k.types.empty()) k.values = SplitList(c[4]);
    int nrec = std::stoi(c[5]);
    if (nrec > 0) k.records = SplitList(c[6]);
    if (nrec == 1 && k.records.empty()) k.records.push_back("");
    k.result = c[7];
    k.consumed = c[8];
    k.flags = c[9];
    if (!c[10].empty()) k.alt = SplitList(c[10]);
    cases.push_back(std::move(k));
  }
  return cases;
}

std::string Joined(const std::vector<std::string>& records) {
  std::string s;
  for (const std::string& r : records) s += r + "\r\n";
  return s;
}

double ParseDouble(const std::string& s) {
  if (s == "inf") return HUGE_VAL;
  double x = 0;
  std::from_chars(s.data(), s.data() + s.size(), x);
  return x;
}

class Records : public RecordSource {
 public:
  explicit Records(const std::vector<std::string>& r) : r_(r) {}
  bool NextRecord(std::string_view& record) override {
    if (next_ >= r_.size()) return false;
    record = r_[next_++];
    return true;
  }

 private:
  const std::vector<std::string>& r_;
  size_t next_ = 0;
};

TEST(FieldFormatCases, EveryOutputCase) {
  std::vector<Case> cases = LoadCases();
  ASSERT_GT(cases.size(), 400u);
  int checked = 0;
  for (const Case& k : cases) {
    if (k.dir != "out") continue;
    std::vector<Value> values;
    for (size_t v = 0; v < k.types.size(); ++v) {
      const std::string& t = k.types[v];
      if (t == "i")
        values.emplace_back(std::stoi(k.values[v]));
      else if (t == "r")
        values.emplace_back(ParseDouble(k.values[v]));
      else
        values.emplace_back(std::string_view(k.values[v]));
    }
    std::string out;
    Format(Layout(k.layout), values, out);
    std::string expected = Joined(k.records);
    if (out != expected && !k.alt.empty()) {
      EXPECT_EQ(out, Joined(k.alt)) << k.id << " layout " << k.layout;
    } else {
      EXPECT_EQ(out, expected) << k.id << " layout " << k.layout;
    }
    ++checked;
  }
  EXPECT_EQ(checked, 303);
}

TEST(FieldFormatCases, EveryInputCase) {
  std::vector<Case> cases = LoadCases();
  int checked = 0;
  for (const Case& k : cases) {
    if (k.dir != "in") continue;
    std::deque<int> ints;
    std::deque<double> reals;
    std::deque<std::string> texts;
    std::vector<Target> targets;
    for (const std::string& t : k.types) {
      if (t == "i")
        targets.emplace_back(ints.emplace_back(-12345));
      else if (t == "r")
        targets.emplace_back(reals.emplace_back(-12345.0));
      else {
        std::string& s = texts.emplace_back(static_cast<size_t>(std::stoi(t.substr(1))), '?');
        targets.push_back(Target::Chars(s.data(), static_cast<int>(s.size())));
      }
    }
    Records src(k.records);
    ReadResult r = Scan(Layout(k.layout), targets, src);
    std::string expect = k.result;
    // A value beyond the largest double is refused rather than read as infinity.
    if (k.id == "c00377") expect = "error";
    std::string got = r.status == ReadResult::Status::Ok          ? "ok"
                      : r.status == ReadResult::Status::EndOfFile ? "eof"
                                                                  : "error";
    ASSERT_EQ(got, expect) << k.id << " layout " << k.layout;
    ++checked;
    if (got != "ok") continue;
    EXPECT_EQ(std::to_string(r.records), k.consumed) << k.id;
    size_t ii = 0, ri = 0, si = 0;
    for (size_t v = 0; v < k.types.size(); ++v) {
      const std::string& t = k.types[v];
      if (t == "i") {
        EXPECT_EQ(ints[ii++], std::stoi(k.values[v])) << k.id;
      } else if (t == "r") {
        double want = ParseDouble(k.values[v]);
        double have = reals[ri++];
        EXPECT_EQ(std::bit_cast<uint64_t>(have), std::bit_cast<uint64_t>(want))
            << k.id << " got " << have << " want " << want;
      } else {
        EXPECT_EQ(texts[si++], k.values[v]) << k.id;
      }
    }
  }
  EXPECT_EQ(checked, 185);
}

// Edge cases of the records quon writes that the table does not hold.
TEST(FieldFormat, OutputEdgeCases) {
  struct {
    const char* layout;
    std::vector<Value> values;
    std::string expected;
  } cases[] = {
      {"/", {}, "\r\n\r\n"},
      {"A8,5F10.5", {}, "\r\n"},
      {"\"  \",78(\"+\")", {}, "  " + std::string(78, '+') + "\r\n"},
      // Blanks of nX never extend a record.
      {"I3,5X", {7}, "  7\r\n"},
      {"I3,5X,I2", {7}, "  7\r\n"},
      // A layout ending in a slash adds one empty record.
      {"I3,/", {7}, "  7\r\n\r\n"},
      // Reversion to the start when there is no group.
      {"2I3", {1, 2, 3}, "  1  2\r\n  3\r\n"},
      // Not a number is never written as a result.
      {"F8.3,D10.4,G10.4", {std::nan(""), HUGE_VAL, -HUGE_VAL}, "****************************\r\n"},
      {"F6.0", {999.6}, " 1000.\r\n"},
  };
  for (const auto& c : cases) {
    std::string out;
    Format(Layout(c.layout), c.values, out);
    EXPECT_EQ(out, c.expected) << c.layout;
  }
}

TEST(FieldFormat, ReportsFieldsThatDoNotFit) {
  std::string out;
  EXPECT_TRUE(Format(Layout("F10.5"), {9999.99999}, out));
  EXPECT_FALSE(Format(Layout("F10.5"), {10000.0}, out));
  EXPECT_FALSE(Format(Layout("F10.5"), {std::nan("")}, out));
  EXPECT_FALSE(Format(Layout("I2"), {100}, out));
}

TEST(FieldFormat, BadLayoutsAreRefused) {
  std::string deep = std::string(17, '(') + "I3" + std::string(17, ')');
  for (std::string bad : {"F10", "Q5", "(I3", "I3)", "\"open", "I3 I4", deep.c_str()}) {
    EXPECT_THROW(Layout{bad}, std::invalid_argument) << bad;
  }
  std::string out;
  Format(Layout(std::string(16, '(') + "I3" + std::string(16, ')')), {7}, out);
  EXPECT_EQ(out, "  7\r\n");
  // Values left for a layout without fields, or for one that reverts to a
  // group without fields, would never be written.
  for (const char* none : {"\"-\"", "I3,2(\"-\",1X)"}) {
    out.clear();
    EXPECT_THROW(Format(Layout(none), {1, 2}, out), std::invalid_argument) << none;
  }
}

TEST(FieldFormat, InputErrorNamesColumnsAndField) {
  std::vector<std::string> recs = {"   1.0   abc     3.0"};
  Records src(recs);
  double a = 0, b = 0, c = 0;
  ReadResult r = Scan(Layout("3F7.2"), {{Target(a), Target(b), Target(c)}}, src);
  ASSERT_EQ(r.status, ReadResult::Status::BadField);
  EXPECT_EQ(r.error.first_column, 8);
  EXPECT_EQ(r.error.last_column, 14);
  EXPECT_EQ(r.error.code, "F7.2");
  EXPECT_EQ(r.error.text, "  abc  ");
}

}  // namespace
}  // namespace quon::io

namespace quon::io {
namespace {

// The conversions against the C library's exact rounding of the stored
// value, on values spread over many magnitudes and on values right at a
// rounding boundary of their shortest decimal form.
TEST(FieldFormat, RoundingMatchesExactDecimalExpansion) {
  uint64_t state = 0x9e3779b97f4a7c15ull;
  auto next = [&] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  for (int t = 0; t < 40000; ++t) {
    double v;
    if (t % 2 == 0) {
      v = std::ldexp(static_cast<double>(next() >> 11), -53) *
          std::pow(10.0, static_cast<int>(next() % 140) - 70);
    } else {
      // A short decimal with a trailing 5, nudged by a few units of the last
      // place: right at, or just beside, a rounding boundary.
      v = (static_cast<double>(next() % 100000) + 0.5) *
          std::pow(10.0, static_cast<int>(next() % 12) - 8);
      v = std::nextafter(v, (next() % 2) ? 0.0 : 1e300);
    }
    if (next() % 2) v = -v;
    for (int d : {3, 4, 5, 7, 9}) {
      char want[128];
      std::snprintf(want, sizeof want, "%.*e", d - 1, v);
      // D form: .digits then the exponent one above the C library's.
      std::string out;
      Format(Layout("D30." + std::to_string(d)), {v}, out);
      std::string digits;
      const char* e = std::strchr(want, 'e');
      for (const char* c = want; c < e; ++c) {
        if (*c >= '0' && *c <= '9') digits.push_back(*c);
      }
      int x = std::atoi(e + 1) + 1;
      char ex[24];
      if (std::abs(x) <= 99) {
        std::snprintf(ex, sizeof ex, "D%c%02d", x < 0 ? '-' : '+', std::abs(x));
      } else {
        std::snprintf(ex, sizeof ex, "%c%03d", x < 0 ? '-' : '+', std::abs(x));
      }
      std::string tail = "." + digits + ex + "\r\n";
      ASSERT_EQ(out.substr(out.size() - tail.size()), tail) << v << " d=" << d;
      if (std::fabs(v) >= 1e15) continue;  // wider than the F field
      std::snprintf(want, sizeof want, "%30.*f", d, v);
      std::string fout;
      Format(Layout("F30." + std::to_string(d)), {v}, fout);
      ASSERT_EQ(fout, std::string(want) + "\r\n") << v << " d=" << d;
    }
  }
}

}  // namespace
}  // namespace quon::io

namespace quon::io {
namespace {

// The engine against its routine of before (tests/FieldFormatReference.h),
// whose output every file quon writes was checked with: the same bytes and
// the same fit flag for every value and every edit descriptor. The values
// are random bit patterns (every exponent, subnormals, infinities and NaNs
// among them), log-uniform magnitudes, exact binary ties of every field's
// last digit, their neighbours, values on both sides of the carry into one
// more digit and of the width's limit, and integers.
class FormatDifferential {
 public:
  static constexpr int kWidest = 26;
  FormatDifferential() {
    for (char kind : {'F', 'D', 'E', 'G'}) {
      for (int w = 1; w <= kWidest; ++w) {
        for (int d = 0; d <= 14; ++d) {
          const bool real_exp = kind != 'F' && d >= 1 && d <= 12 && w >= 4;
          if (kind == 'F' ? d < w + 2 : real_exp) {
            const std::string code = kind + std::to_string(w) + "." + std::to_string(d);
            layouts_.emplace(code, Layout(code));
          }
        }
      }
    }
  }

  // Formats v through the F, D, E and G fields of every d, each in the
  // widest field and in one of a random width, F also with fewer decimals;
  // returns how many differ from the routine of before (the first few are
  // reported).
  int Check(double v, std::mt19937_64& rng) {
    int bad = 0;
    const Value value(v);
    for (auto& [code, layout] : layouts_) {
      const int w = std::stoi(code.substr(1));
      if (w != kWidest && rng() % (kWidest - 1) != 0) continue;
      for (FFit fit : {FFit::Exact, FFit::FewerDecimals}) {
        if (fit == FFit::FewerDecimals && code[0] != 'F') continue;
        std::string got, want;
        const bool got_ok = Format(layout, {value}, got, fit);
        const bool want_ok =
            reference::Format(layout, std::span<const Value>(&value, 1), want, fit);
        if (got != want || got_ok != want_ok) {
          ++bad;
          if (++reported_ <= 20) {
            ADD_FAILURE() << code << (fit == FFit::Exact ? "" : " (fewer decimals)") << " of "
                          << std::hexfloat << v << std::defaultfloat << " (" << v << "): \"" << got
                          << "\" " << got_ok << ", before \"" << want << "\" " << want_ok;
          }
        }
      }
    }
    ++values_;
    return bad;
  }
  int values() const { return values_; }

 private:
  std::map<std::string, Layout> layouts_;
  int reported_ = 0;
  int values_ = 0;
};

TEST(FieldFormat, EveryRealFieldWritesWhatItWroteBefore) {
  FormatDifferential check;
  std::mt19937_64 rng(20261220);
  int bad = 0;
  auto both = [&](double v) {
    bad += check.Check(v, rng);
    bad += check.Check(-v, rng);
  };
  for (double v : {0.0,
                   0.5,
                   1.0,
                   9.5,
                   0.05,
                   0.95,
                   99.5,
                   999.5,
                   0.0005,
                   1e-5,
                   23456.7,
                   12.34,
                   1e50,
                   1e-300,
                   1e300,
                   5e-324,
                   2.2250738585072014e-308,
                   1.7976931348623157e308,
                   HUGE_VAL,
                   std::nan("")}) {
    both(v);
  }
  for (int t = 0; t < 400; ++t) {  // any bit pattern
    both(std::bit_cast<double>(rng()));
  }
  std::uniform_real_distribution<double> decades(-320, 320);
  for (int t = 0; t < 400; ++t) {  // log-uniform over the whole range
    both(std::pow(10.0, decades(rng)));
  }
  std::uniform_real_distribution<double> near(-12, 12);
  for (int t = 0; t < 1000; ++t) {  // the magnitudes of the records
    both(std::pow(10.0, near(rng)));
  }
  for (int t = 0; t < 600; ++t) {
    // An exact binary tie of some last digit, (2n + 1) / 2^j, and its two
    // neighbours.
    const int j = static_cast<int>(rng() % 40) + 1;
    const double n = static_cast<double>(rng() % (1ULL << (rng() % 50)));
    const double v = std::ldexp(2 * n + 1, -j);
    both(v);
    both(std::nextafter(v, 0.0));
    both(std::nextafter(v, HUGE_VAL));
  }
  for (int t = 0; t < 600; ++t) {
    // Decimal halves k.5 10^e (rounded to a double) and their neighbours:
    // the boundaries of rounding in every field.
    const int e = static_cast<int>(rng() % 40) - 25;
    const double v = (static_cast<double>(rng() % 1000000) + 0.5) * std::pow(10.0, e);
    both(v);
    both(std::nextafter(v, 0.0));
    both(std::nextafter(v, HUGE_VAL));
  }
  for (int e = -30; e <= 30; ++e) {
    // Both sides of a carry into one more digit, 0.999..95 10^e, and of the
    // powers of ten.
    for (int digits = 1; digits <= 12; ++digits) {
      const double v = (1.0 - 0.5 * std::pow(10.0, -digits)) * std::pow(10.0, e);
      both(v);
      both(std::nextafter(v, 0.0));
      both(std::nextafter(v, HUGE_VAL));
    }
    const double p = std::pow(10.0, e);
    both(p);
    both(std::nextafter(p, 0.0));
    both(std::nextafter(p, HUGE_VAL));
  }
  for (int t = 0; t < 200; ++t) {  // integers, as an I value goes to a real field
    both(static_cast<double>(static_cast<int64_t>(rng() >> (rng() % 64))));
  }
  EXPECT_EQ(bad, 0) << "of " << check.values() << " values";
}

// The digits of a D field of 1 to 9 digits: every leading digit string of
// up to six digits, and at random beyond, each from a value whose digits
// are exact (an integer, or an integer over a power of two), with its
// last digit and exponent.
TEST(FieldFormat, EveryDigitStringOfAnExponentField) {
  std::mt19937_64 rng(20261221);
  int bad = 0;
  for (int d = 1; d <= 9; ++d) {
    const Layout layout("D20." + std::to_string(d));
    const uint64_t low = d == 1 ? 1 : static_cast<uint64_t>(std::pow(10, d - 1));
    const uint64_t high = static_cast<uint64_t>(std::pow(10, d));
    auto check = [&](uint64_t x, int scale) {
      // x 2^-scale has the digits of x 5^scale, 10^-scale of it.
      const double v = std::ldexp(static_cast<double>(x), -scale);
      if (x == 0) return;
      std::string want = std::to_string(x);
      for (int i = 0; i < scale; ++i) {  // x 5^scale, exactly, in decimal
        int carry = 0;
        for (auto it = want.rbegin(); it != want.rend(); ++it) {
          const int t = (*it - '0') * 5 + carry;
          *it = static_cast<char>('0' + t % 10);
          carry = t / 10;
        }
        if (carry != 0) want.insert(want.begin(), static_cast<char>('0' + carry));
      }
      const int exponent = static_cast<int>(want.size()) - scale;
      if (static_cast<int>(want.size()) > d) return;  // more digits than the field
      want.append(static_cast<size_t>(d) - want.size(), '0');
      char tail[16];
      std::snprintf(tail, sizeof tail, "D%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
      std::string out;
      Format(layout, {v}, out);
      const std::string expect = "0." + want + tail;
      if (out.find(expect) == std::string::npos) {
        if (++bad <= 5) ADD_FAILURE() << "D20." << d << " of " << v << ": " << out;
      }
    };
    if (d <= 6) {
      for (uint64_t x = low; x < high; ++x) check(x, 0);
    } else {
      for (uint64_t x : {low, low + 1, high - 1, high - 2}) check(x, 0);
      std::uniform_int_distribution<uint64_t> any(low, high - 1);
      for (int t = 0; t < 200000; ++t) check(any(rng), 0);
    }
    for (int t = 0; t < 20000; ++t) check(rng() % high, static_cast<int>(rng() % 4));
  }
  EXPECT_EQ(bad, 0);
}

// Integer and text fields and the items between fields, against the routine
// of before on the layouts of the program's records and random value lists.
TEST(FieldFormat, EveryLayoutWritesWhatItWroteBefore) {
  const char* layouts[] = {
      R"(1X,I3,1X,A8,1X,4(D11.5,1X),F9.4,1X,F8.5)",
      R"(2X,A8,3X,2(D10.4,2X,F7.3,3X),2(D10.4,3X))",
      R"(" ","TEMPERATURE = ",F8.3," C.; P(FLUID) =",F8.3," ATM; MIXER FRACTION = ",G10.4,/)",
      R"(I5,1X,A8,4X,2D16.9,F8.4,2X,D10.4)",
      R"(D10.4,3F10.5,2G10.4,2F10.5)",
      R"(16I5)",
      R"((8D10.4))",
      R"((2(1X,A8,1X,I3,3X,F8.3,3X,D10.4,4X)))",
      R"(2X,A8," = ",D10.4,",")",
      R"(/,5X,"PICKUP FILE WRITTEN ON DISK")",
      R"(A,3X,A3,2X,I1)",
      R"(10A8)",
      R"(I3,5X,I2)",
      R"(3X,2(I4,2X),/,A8,5X)",
      // Text before the reverted group, nested groups with record ends and
      // blanks inside them, and pieces of text on both sides of 16
      // characters between two fields.
      R"("AB",2X,2(3X,"<",I3,2(1X,F6.2),/),4X)",
      R"(I2,/,/,2X,"X",3X,(2X,"0123456789ABCDE",1X,A4,"0123456789ABCDEF",G9.2,3X),1X)",
      R"(" ",20("+"),I3,3X,"=",/,2(D9.2,"  "))",
      R"(2X,"<",4X)",
      // Too many fields once unrolled: written item by item.
      R"(2000(1X,I3),1X,A2)",
  };
  std::mt19937_64 rng(7);
  const std::string texts[] = {"", "H2O", "CO2     ", "A NAME LONGER THAN ITS FIELD", "  x  "};
  int bad = 0;
  for (const char* notation : layouts) {
    const Layout layout(notation);
    EXPECT_EQ(layout.unrolled(), notation[0] != '2' || notation[1] != '0') << notation;
    // The field kinds of the layout in order, for value lists that fit it.
    std::vector<LayoutItem::Kind> kinds;
    for (const LayoutItem& it : layout.items()) {
      if (it.kind >= LayoutItem::Kind::A && it.kind <= LayoutItem::Kind::G)
        kinds.push_back(it.kind);
    }
    for (int t = 0; t < 300; ++t) {
      std::vector<Value> values;
      const size_t n = rng() % (2 * kinds.size() + 2);
      for (size_t k = 0; k < n && !kinds.empty(); ++k) {
        // Past the end the list wraps to the reverted part; an integer
        // stands for a real now and then.
        const LayoutItem::Kind kind = kinds[k < kinds.size() ? k : kinds.size() - 1 - (k % 2)];
        if (kind == LayoutItem::Kind::A) {
          values.emplace_back(std::string_view(texts[rng() % 5]));
        } else if (kind == LayoutItem::Kind::I || rng() % 8 == 0) {
          values.emplace_back((static_cast<int>(rng() % 2000001) - 1000000) >> (rng() % 20));
        } else {
          values.emplace_back(std::pow(10.0, static_cast<double>(rng() % 4000) / 100 - 20) *
                              (rng() % 2 ? -1 : 1));
        }
      }
      std::string got, want;
      bool got_ok = false, want_ok = false;
      std::string got_error, want_error;
      try {
        got_ok = Format(layout, values, got);
      } catch (const std::invalid_argument& e) {
        got_error = e.what();
      }
      try {
        want_ok = reference::Format(layout, values, want, FFit::Exact);
      } catch (const std::invalid_argument& e) {
        want_error = e.what();
      }
      if (got != want || got_ok != want_ok || got_error != want_error) {
        ++bad;
        ADD_FAILURE() << notation << " with " << values.size() << " values: \"" << got << "\""
                      << got_error << ", before \"" << want << "\"" << want_error;
      }
    }
  }
  for (int w = 1; w <= 12; ++w) {
    const Layout layout("I" + std::to_string(w));
    for (int v : {0, 1, -1, 9, 10, -10, 99999, -99999, 2147483647, -2147483647 - 1}) {
      std::string got, want;
      const Value value(v);
      const bool got_ok = Format(layout, {value}, got);
      const bool want_ok =
          reference::Format(layout, std::span<const Value>(&value, 1), want, FFit::Exact);
      EXPECT_EQ(got, want) << "I" << w << " of " << v;
      EXPECT_EQ(got_ok, want_ok) << "I" << w << " of " << v;
    }
  }
  EXPECT_EQ(bad, 0);
}

// The real input conversion against its routine of before: the same
// verdict and the same bits (the sign of zero included) for fields of
// random digit strings, with and without a point, leading zeros, blanks
// anywhere, every exponent form, each read with several implied decimals;
// and for the fields every real output field writes, read back.
TEST(FieldFormat, EveryRealFieldReadsWhatItReadBefore) {
  std::mt19937_64 rng(42);
  int bad = 0;
  auto check = [&](const std::string& field) {
    for (int d : {0, 1, 4, 5, 7, 9}) {
      double got = -12345, want = -12345;
      const bool got_ok = ConvertReal(field, d, got);
      const bool want_ok = reference::ConvertReal(field, d, want);
      if (got_ok != want_ok ||
          (got_ok && std::bit_cast<uint64_t>(got) != std::bit_cast<uint64_t>(want))) {
        if (++bad <= 20) {
          ADD_FAILURE() << "\"" << field << "\" d=" << d << ": " << got_ok << " " << std::hexfloat
                        << got << ", before " << want_ok << " " << want << std::defaultfloat;
        }
      }
    }
  };
  const char* exponents[] = {"", "E", "e", "D", "d", "E+", "D-", "+", "-", "e-"};
  for (int t = 0; t < 20000; ++t) {
    std::string f;
    if (rng() % 3 == 0) f += rng() % 2 ? '-' : '+';
    const int before = static_cast<int>(rng() % 22), after = static_cast<int>(rng() % 22);
    for (int k = 0; k < before; ++k)
      f += static_cast<char>('0' + (k < 3 && rng() % 2 ? 0 : rng() % 10));
    if (rng() % 4 != 0) f += '.';
    for (int k = 0; k < after; ++k) f += static_cast<char>('0' + rng() % 10);
    if (rng() % 2) {
      f += exponents[rng() % 10];
      f += std::to_string(rng() % (rng() % 4 == 0 ? 400 : 30));
    }
    if (rng() % 3 == 0) f.insert(rng() % (f.size() + 1), std::string(rng() % 3 + 1, ' '));
    check(f);
  }
  for (double v :
       {0.0, -0.0, 1.0, 0.1, 1e22, 1e23, 9007199254740993.0, 5e-324, 1.7976931348623157e308})
    check(std::to_string(v));
  for (const char* f :
       {"-.", "+.", "-", ".", "1.5.2", "1e", "1e+", "e5", "1-", "1 2 . 5 D - 3", "x"})
    check(f);
  for (size_t n : {127, 128, 129, 200}) {  // more than 128 characters do not convert
    check(std::string(n, '1'));
    check("1." + std::string(n - 2, '0'));
    check(std::string(n - 3, '0') + "E+1");
  }
  for (int t = 0; t < 3000; ++t) {
    const double v =
        std::pow(10.0, static_cast<double>(rng() % 6000) / 100 - 30) * (rng() % 2 ? -1 : 1);
    for (const char* code : {"D10.4", "D16.9", "F10.5", "G10.4", "D14.7", "E12.5"}) {
      std::string out;
      Format(Layout(code), {v}, out);
      check(out.substr(0, out.size() - 2));
    }
  }
  EXPECT_EQ(bad, 0);
}

}  // namespace
}  // namespace quon::io
