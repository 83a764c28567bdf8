// The layout engine against the table of expected record texts (an
// independent runtime's output, corrected where our rules differ), plus the
// edge cases of our own records.
#include "io/FieldFormat.h"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <deque>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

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
