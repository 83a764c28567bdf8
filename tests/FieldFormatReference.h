// The output conversions and the real input conversion of the layout engine
// as they were before they were made faster, kept unchanged as the
// reference that the differential tests compare the engine with: the
// digits they wrote and the values they read are the contract.
#pragma once

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <span>
#include <stdexcept>
#include <string>
#include <system_error>

#include "io/FieldFormat.h"

namespace quon::io::reference {

namespace {

using Kind = LayoutItem::Kind;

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

// Appends `w` asterisks.
void Stars(std::string& out, int w) {
  out.append(static_cast<size_t>(w), '*');
}

void PutInt(std::string& out, int w, int v, bool& ok) {
  char buf[16];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  int len = static_cast<int>(r.ptr - buf);
  if (len > w) {
    Stars(out, w);
    ok = false;
    return;
  }
  out.append(static_cast<size_t>(w - len), ' ');
  out.append(buf, static_cast<size_t>(len));
}

// Right-justifies [sign] [0] . frac or [sign] int . frac in w columns; the
// leading 0 of a value below 1 is dropped when there is no room for it.
void PutFixedParts(std::string& out, int w, bool neg, std::string_view ip, std::string_view fp,
                   bool& ok) {
  bool zero_int = (ip == "0");
  int len = (neg ? 1 : 0) + static_cast<int>(ip.size()) + 1 + static_cast<int>(fp.size());
  if (len > w && zero_int) {
    ip = {};
    --len;
  }
  if (len > w) {
    Stars(out, w);
    ok = false;
    return;
  }
  out.append(static_cast<size_t>(w - len), ' ');
  if (neg) out.push_back('-');
  out.append(ip);
  out.push_back('.');
  out.append(fp);
}

// Fast rounding of the common fields. Scaled so that the digits kept form an
// integer below 1e9 by at most three multiplications or divisions by exact
// powers of ten, each rounding by at most 1.1e-16 relative, the value moves
// by less than 4e-7; so unless its fraction lies within 1e-6 of a half, the
// nearest integer is the correctly rounded result of the exact value. The
// rest takes std::to_chars.
constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                             1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// |v| times 10^d rounded to an integer below 1e9, when that is safe.
bool FastScaledRound(double a, int d, int64_t& out) {
  if (d < 0 || d > 22) return false;
  double y = a * kPow10[d];
  if (!(y < 1e9)) return false;
  double f = std::floor(y);
  double frac = y - f;
  if (std::fabs(frac - 0.5) < 1e-6) return false;
  out = static_cast<int64_t>(f) + (frac > 0.5 ? 1 : 0);
  return true;
}

// Writes the decimal digits of x (x >= 0) into buf, most significant first;
// returns their count (at least one).
int IntDigits(int64_t x, char* buf) {
  char tmp[24];
  int n = 0;
  do {
    tmp[n++] = static_cast<char>('0' + x % 10);
    x /= 10;
  } while (x > 0);
  for (int i = 0; i < n; ++i) buf[i] = tmp[n - 1 - i];
  return n;
}

// d significant digits of a (normal, d <= 9) and the exponent N of the form
// 0.ddd times 10^N, when that is safe.
bool FastSignificant(double a, int d, char* digits, int& exponent) {
  if (d < 1 || d > 9 || !(a >= 1e-280 && a < 1e280)) return false;
  // The decimal exponent from the binary one: a in [2^(b-1), 2^b) puts
  // log10 a at or above (b-1) log10 2, so e is floor(log10 a) or one less.
  int b = 0;
  std::frexp(a, &b);
  int e = static_cast<int>(std::floor((b - 1) * 0.30102999566398120));
  double lo = kPow10[d - 1];
  double y = 0;
  for (int tries = 0;; ++tries) {
    // At most three exact powers of ten: three roundings keep the error
    // of y within the margin of the half test below.
    int shift = d - 1 - e;
    if (shift > 66 || shift < -66) return false;
    y = a;
    for (; shift > 22; shift -= 22) y *= 1e22;
    for (; shift < -22; shift += 22) y /= 1e22;
    y = shift >= 0 ? y * kPow10[shift] : y / kPow10[-shift];
    if (y < lo * 10 || tries == 1) break;
    ++e;
  }
  if (!(y >= lo && y < lo * 10)) return false;
  double f = std::floor(y);
  double frac = y - f;
  if (std::fabs(frac - 0.5) < 1e-6) return false;
  int64_t r = static_cast<int64_t>(f) + (frac > 0.5 ? 1 : 0);
  if (r == static_cast<int64_t>(lo * 10)) {
    r = static_cast<int64_t>(lo);
    ++e;
  }
  IntDigits(r, digits);
  exponent = e + 1;
  return true;
}

void PutF(std::string& out, int w, int d, double v, bool& ok) {
  if (!std::isfinite(v) || std::fabs(v) >= 1e50) {
    Stars(out, w);
    ok = false;
    return;
  }
  int64_t scaled = 0;
  if (FastScaledRound(std::fabs(v), d, scaled)) {
    char num[24];
    int n = IntDigits(scaled, num);
    char frac[32];
    std::string_view ip, fp;
    if (n <= d) {
      ip = "0";
      std::memset(frac, '0', static_cast<size_t>(d - n));
      std::memcpy(frac + d - n, num, static_cast<size_t>(n));
      fp = std::string_view(frac, static_cast<size_t>(d));
    } else {
      ip = std::string_view(num, static_cast<size_t>(n - d));
      fp = std::string_view(num + n - d, static_cast<size_t>(d));
    }
    PutFixedParts(out, w, std::signbit(v), ip, fp, ok);
    return;
  }
  char buf[128];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, d);
  std::string_view s(buf, static_cast<size_t>(r.ptr - buf));
  bool neg = !s.empty() && s[0] == '-';
  if (neg) s.remove_prefix(1);
  size_t dot = s.find('.');
  std::string_view ip = dot == std::string_view::npos ? s : s.substr(0, dot);
  std::string_view fp = dot == std::string_view::npos ? std::string_view{} : s.substr(dot + 1);
  PutFixedParts(out, w, neg, ip, fp, ok);
}

// Rounds |v| (finite, not 0) to d significant digits: digits[0..d) and the
// exponent N of the form 0.ddd times 10^N.
void SignificantDigits(double v, int d, char* digits, int& exponent) {
  if (FastSignificant(std::fabs(v), d, digits, exponent)) return;
  char buf[64];
  int prec = d - 1;
  auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::scientific, prec);
  const char* p = buf;
  int nd = 0;
  while (p < r.ptr && *p != 'e') {
    if (*p != '.') digits[nd++] = *p;
    ++p;
  }
  int e10 = 0;
  std::from_chars(p + 1 + (p[1] == '+' ? 1 : 0), r.ptr, e10);
  exponent = e10 + 1;
}

// [sign][0].ddd D+ee, or [sign][0].ddd+eee for a three-digit exponent.
void PutExp(std::string& out, int w, int d, double v, char letter, bool& ok) {
  if (!std::isfinite(v)) {
    Stars(out, w);
    ok = false;
    return;
  }
  char digits[64];
  int n = 0;
  bool neg = false;
  if (v == 0) {
    std::memset(digits, '0', static_cast<size_t>(d));
  } else {
    neg = v < 0;
    SignificantDigits(v, d, digits, n);
  }
  char ex[8];
  int el = 0;
  int an = n < 0 ? -n : n;
  if (an <= 99) {
    ex[el++] = letter;
    ex[el++] = n < 0 ? '-' : '+';
    ex[el++] = static_cast<char>('0' + an / 10);
    ex[el++] = static_cast<char>('0' + an % 10);
  } else {
    ex[el++] = n < 0 ? '-' : '+';
    ex[el++] = static_cast<char>('0' + an / 100);
    ex[el++] = static_cast<char>('0' + an / 10 % 10);
    ex[el++] = static_cast<char>('0' + an % 10);
  }
  int len = (neg ? 1 : 0) + 1 + d + el;
  bool lead = true;
  if (len + 1 > w) lead = false;
  if (len > w) {
    Stars(out, w);
    ok = false;
    return;
  }
  if (lead) ++len;
  out.append(static_cast<size_t>(w - len), ' ');
  if (neg) out.push_back('-');
  if (lead) out.push_back('0');
  out.push_back('.');
  out.append(digits, static_cast<size_t>(d));
  out.append(ex, static_cast<size_t>(el));
}

void PutG(std::string& out, int w, int d, double v, bool& ok) {
  if (!std::isfinite(v)) {
    Stars(out, w);
    ok = false;
    return;
  }
  if (v == 0) {
    PutF(out, w - 4, d > 0 ? d - 1 : 0, v, ok);
    out.append(4, ' ');
    return;
  }
  char digits[64];
  int n = 0;
  SignificantDigits(v, d, digits, n);
  if (n >= 0 && n <= d) {
    // Fixed form F(w-4).(d-N) from the rounded digits, then four blanks.
    std::string_view all(digits, static_cast<size_t>(d));
    std::string_view ip = n == 0 ? std::string_view("0") : all.substr(0, static_cast<size_t>(n));
    std::string_view fp = all.substr(static_cast<size_t>(n));
    PutFixedParts(out, w - 4, v < 0, ip, fp, ok);
    out.append(4, ' ');
    return;
  }
  PutExp(out, w, d, v, 'E', ok);
}

// Fw.d, or Fw.e with the largest e < d with which the value fits.
void PutFFitting(std::string& out, int w, int d, double v, bool& ok) {
  for (int e = d; e > 0; --e) {
    const size_t mark = out.size();
    bool fits = true;
    PutF(out, w, e, v, fits);
    if (fits) return;
    out.resize(mark);
  }
  PutF(out, w, 0, v, ok);
}

void PutText(std::string& out, int w, std::string_view s) {
  if (w == 0) {
    out.append(s);
    return;
  }
  if (static_cast<int>(s.size()) < w) {
    out.append(static_cast<size_t>(w) - s.size(), ' ');
    out.append(s);
  } else {
    out.append(s.substr(0, static_cast<size_t>(w)));
  }
}

[[noreturn]] void BadValue(const Layout& layout, const char* why) {
  throw std::invalid_argument("layout \"" + std::string(layout.notation()) + "\": " + why);
}

}  // namespace

inline bool Format(const Layout& layout, std::span<const Value> values, std::string& out,
                   FFit fit) {
  const std::vector<LayoutItem>& items = layout.items();
  const size_t nitems = items.size();
  bool ok = true;
  size_t vi = 0;
  int pending = 0;  // blanks of nX not yet transmitted
  Groups groups;
  size_t idx = 0;
  auto end_record = [&] {
    pending = 0;
    out.append("\r\n", 2);
  };
  auto flush_pending = [&] {
    if (pending > 0) {
      out.append(static_cast<size_t>(pending), ' ');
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
        out.append(it.text);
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
        switch (it.kind) {
          case Kind::A:
            if (v.kind != Value::Kind::Text) BadValue(layout, "A field given a number");
            PutText(out, it.width, v.s);
            break;
          case Kind::I:
            if (v.kind != Value::Kind::Int) BadValue(layout, "I field given a non-integer");
            PutInt(out, it.width, v.i, ok);
            break;
          default: {
            if (v.kind == Value::Kind::Text) BadValue(layout, "real field given a text");
            double r = v.kind == Value::Kind::Int ? static_cast<double>(v.i) : v.r;
            if (it.kind == Kind::F) {
              if (fit == FFit::FewerDecimals) {
                PutFFitting(out, it.width, it.digits, r, ok);
              } else {
                PutF(out, it.width, it.digits, r, ok);
              }
            } else if (it.kind == Kind::D) {
              PutExp(out, it.width, it.digits, r, it.letter_e ? 'E' : 'D', ok);
            } else {
              PutG(out, it.width, it.digits, r, ok);
            }
          }
        }
        ++idx;
      }
    }
  }
  return ok;
}
// ------------------------------------------------------ input conversion --

// Copies the characters of a numeric field that are not blanks into buf;
// returns their count, or -1 when they do not fit.
template <size_t N>
inline int Squeeze(std::string_view field, char (&buf)[N]) {
  int n = 0;
  for (char c : field) {
    if (c == ' ') continue;
    if (n == static_cast<int>(N)) return -1;
    buf[n++] = c;
  }
  return n;
}

inline bool ConvertReal(std::string_view field, int digits, double& value) {
  char s[128];
  int n = Squeeze(field, s);
  if (n < 0) return false;
  if (n == 0) {
    value = 0;
    return true;
  }
  int p = 0;
  bool neg = false;
  if (s[p] == '+' || s[p] == '-') {
    neg = s[p] == '-';
    ++p;
  }
  // Mantissa digits, with an optional point.
  char mant[128];
  int nm = 0;
  int frac_digits = 0;
  bool point = false;
  int ndig = 0;
  while (p < n) {
    char c = s[p];
    if (c >= '0' && c <= '9') {
      mant[nm++] = c;
      ++ndig;
      if (point) ++frac_digits;
      ++p;
    } else if (c == '.') {
      if (point) return false;
      point = true;
      ++p;
    } else {
      break;
    }
  }
  int exp = 0;
  if (p < n) {
    // An exponent: a letter E/D (either case) then an optional sign, or a
    // sign directly after the digits; at least one digit.
    char c = s[p];
    if (ndig == 0) return false;
    if (c == 'E' || c == 'e' || c == 'D' || c == 'd') {
      ++p;
      if (p < n && (s[p] == '+' || s[p] == '-')) ++p;
    } else if (c == '+' || c == '-') {
      ++p;
    } else {
      return false;
    }
    bool eneg = s[p - 1] == '-';
    if (p == n) return false;
    int64_t e = 0;
    for (; p < n; ++p) {
      if (s[p] < '0' || s[p] > '9') return false;
      if (e < 100000) e = e * 10 + (s[p] - '0');
    }
    exp = static_cast<int>(eneg ? -e : e);
  }
  if (ndig == 0) {
    // A sign or a point without digits reads as zero ("-." as -0).
    value = neg && point ? -0.0 : 0.0;
    return true;
  }
  // Without a point the rightmost `digits` digits are the fraction.
  int scale = exp - (point ? frac_digits : digits);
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

}  // namespace quon::io::reference
