// Settings of the command line. Each settable value is named as the run
// input's headings and the echo name it, and is checked against the field
// that holds it in quonrun.dat: the pickup writes every value of the run
// back into that field, so a value the field cannot hold exactly would not
// survive a resumed run.
#include "io/Settings.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <functional>
#include <stdexcept>

#include "io/FieldFormat.h"
#include "io/RunInput.h"
#include "thermo/Database.h"
#include "thermo/LogK.h"

namespace quon {

namespace {

// A value's field: the `position`-th data field (1-based) of a record of
// the run input.
struct FieldOf {
  const io::Layout& (*record)();
  int position;
};

// The parameters and their fields in the two parameter lines.
struct RealField {
  const char* name;
  double RunRecords::*member;
  FieldOf field;
};
const RealField kReals[] = {
    {"ERPC", &RunRecords::ERPC, {ParameterLine1Layout, 1}},
    {"FO2LOG", &RunRecords::FO2LOG, {ParameterLine1Layout, 2}},
    {"PFLUID", &RunRecords::PFLUID, {ParameterLine1Layout, 3}},
    {"TEMP", &RunRecords::TEMP, {ParameterLine1Layout, 4}},
    {"SINC", &RunRecords::SINC, {ParameterLine1Layout, 5}},
    {"SLIM", &RunRecords::SLIM, {ParameterLine1Layout, 6}},
    {"GASTOT", &RunRecords::GASTOT, {ParameterLine1Layout, 7}},
    {"TEMPC", &RunRecords::TEMPC, {ParameterLine2Layout, 1}},
    {"TOTMIX", &RunRecords::TOTMIX, {ParameterLine2Layout, 2}},
    {"SOLMIN", &RunRecords::SOLMIN, {ParameterLine2Layout, 3}},
    {"RM", &RunRecords::RM, {ParameterLine2Layout, 4}},
    {"GASGRM", &RunRecords::GASGRM, {ParameterLine2Layout, 5}},
    {"SUPRNT", &RunRecords::SUPRNT, {ParameterLine2Layout, 6}},
};

// The options of the options line, fields 2 to 13 (field 1, bsto,
// describes the database and is not a setting of the run).
struct IntField {
  const char* name;
  int RunRecords::*member;
};
const IntField kInts[] = {
    {"IFRAC", &RunRecords::IFRAC}, {"IPUNCH", &RunRecords::IPUNCH}, {"NLOOP", &RunRecords::NLOOP},
    {"ISTEP", &RunRecords::ISTEP}, {"LIMSOL", &RunRecords::LIMSOL}, {"LOOC", &RunRecords::LOOC},
    {"ITREF", &RunRecords::ITREF}, {"IDEAL", &RunRecords::IDEAL},   {"INCREM", &RunRecords::INCREM},
    {"INCP", &RunRecords::INCP},   {"MINSOL", &RunRecords::MINSOL}, {"OFLAG", &RunRecords::OFLAG},
};

// The per-component values of a component record (its field 1 is SAQ).
struct ComponentField {
  const char* name;
  Vec<double, MAXC + 1> RunRecords::*member;
  FieldOf field;
};
const ComponentField kComponents[] = {
    {"MTOT", &RunRecords::MTOT, {ComponentRecordLayout, 2}},
    {"MTRY", &RunRecords::MTRY, {ComponentRecordLayout, 3}},
    {"GAMMA", &RunRecords::GAMMA, {ComponentRecordLayout, 4}},
    {"COMTOT", &RunRecords::COMTOT, {ComponentRecordLayout, 5}},
};

// The field alone, as a layout of one field ("F10.5"). The records hold
// no groups, so the data fields are the items in order with their repeat
// counts.
io::Layout FieldLayout(const FieldOf& f) {
  int seen = 0;
  for (const io::LayoutItem& item : f.record().items()) {
    std::string letter;
    switch (item.kind) {
      case io::LayoutItem::Kind::A:
        letter = "A";
        break;
      case io::LayoutItem::Kind::I:
        letter = "I";
        break;
      case io::LayoutItem::Kind::F:
        letter = "F";
        break;
      case io::LayoutItem::Kind::D:
        letter = item.letter_e ? "E" : "D";
        break;
      case io::LayoutItem::Kind::G:
        letter = "G";
        break;
      default:
        continue;
    }
    seen += item.count;
    if (seen < f.position) continue;
    std::string code = letter + std::to_string(item.width);
    if (letter != "A" && letter != "I") code += "." + std::to_string(item.digits);
    return io::Layout(code);
  }
  throw std::logic_error("no field " + std::to_string(f.position) + " in the layout " +
                         std::string(f.record().notation()));
}

std::string Upper(std::string_view s) {
  std::string u(s);
  for (char& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return u;
}

std::string Trim(std::string_view s) {
  size_t b = s.find_first_not_of(' ');
  if (b == std::string_view::npos) return "";
  size_t e = s.find_last_not_of(' ');
  return std::string(s.substr(b, e - b + 1));
}

std::string Trimmed(const Name& n) {
  return Trim(n.view());
}

// A name of the database: 1 to 8 characters, not blank.
Name ParseName(std::string_view text, const std::string& where, const char* what) {
  if (text.empty() || text.find_first_not_of(' ') == std::string_view::npos) {
    throw SettingError(where + ": empty " + what + " name");
  }
  if (text.size() > 8) {
    throw SettingError(where + ": " + what + " name '" + std::string(text) +
                       "' is longer than 8 characters");
  }
  return Name(text);
}

// A real value that the field `code` holds exactly: written through the
// field and read back, it gives the same number.
double ParseReal(std::string_view value, const io::Layout& code, const std::string& name,
                 const std::string& where) {
  std::string v(value);
  // A leading plus and the D exponent of the run input's own files are
  // accepted as well.
  if (!v.empty() && v[0] == '+') v.erase(0, 1);
  std::replace(v.begin(), v.end(), 'D', 'E');
  std::replace(v.begin(), v.end(), 'd', 'e');
  double x = 0;
  auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), x);
  if (v.empty() || ec == std::errc::invalid_argument || end != v.data() + v.size()) {
    throw SettingError(where + ": '" + std::string(value) + "' is not a number");
  }
  if (ec == std::errc() && !std::isfinite(x)) {
    throw SettingError(where + ": the value is not a finite number");
  }
  const std::string field_code(code.notation());
  std::string text;
  // Written as the pickup writes it: a value too wide for the field's
  // decimals keeps as many as fit.
  if (ec == std::errc::result_out_of_range ||
      !io::Format(code, {x}, text, io::FFit::FewerDecimals)) {
    throw SettingError(where + ": the value does not fit the " + field_code + " field of " + name +
                       " in quonrun.dat");
  }
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  double back = 0;
  if (!io::ConvertReal(text, code.items().front().digits, back) || back != x) {
    throw SettingError(where + ": the " + field_code + " field of " + name +
                       " in quonrun.dat holds " + Trim(text) + ", not " + std::string(value));
  }
  return x;
}

int ParseInt(std::string_view value, const io::Layout& code, const std::string& name,
             const std::string& where) {
  std::string_view v = value;
  if (!v.empty() && v[0] == '+') v.remove_prefix(1);
  int x = 0;
  auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), x);
  if (v.empty() || ec == std::errc::invalid_argument || end != v.data() + v.size()) {
    throw SettingError(where + ": '" + std::string(value) + "' is not an integer");
  }
  std::string text;
  if (ec == std::errc::result_out_of_range || !io::Format(code, {x}, text)) {
    throw SettingError(where + ": the value does not fit the " + std::string(code.notation()) +
                       " field of " + name + " in quonrun.dat");
  }
  return x;
}

std::string Where(std::string_view text) {
  return "--set " + std::string(text);
}

}  // namespace

Setting ParseSetting(std::string_view text) {
  const std::string where = Where(text);
  const size_t eq = text.find('=');
  if (eq == std::string_view::npos) throw SettingError(where + ": expected NAME=VALUE");
  std::string_view lhs = text.substr(0, eq);
  std::string_view value = text.substr(eq + 1);
  if (value.empty()) throw SettingError(where + ": no value");

  std::string key;
  std::string_view arg;
  bool has_arg = false;
  const size_t open = lhs.find('(');
  if (open != std::string_view::npos) {
    if (lhs.back() != ')') throw SettingError(where + ": expected NAME(COMPONENT)=VALUE");
    key = Upper(lhs.substr(0, open));
    arg = lhs.substr(open + 1, lhs.size() - open - 2);
    has_arg = true;
  } else {
    key = Upper(lhs);
  }

  Setting s;
  for (size_t f = 0; f < std::size(kComponents); ++f) {
    if (key != kComponents[f].name) continue;
    if (!has_arg) throw SettingError(where + ": " + key + " needs a component: " + key + "(NAME)");
    s.kind = Setting::Kind::Component;
    s.field = static_cast<int>(f);
    s.component = ParseName(arg, where, "component");
    s.real = ParseReal(value, FieldLayout(kComponents[f].field), key + "(" + std::string(arg) + ")",
                       where);
    s.text = key + "(" + std::string(arg) + ")=" + std::string(value);
    return s;
  }
  if (has_arg) throw SettingError(where + ": unknown name " + std::string(lhs));
  s.text = key + "=" + std::string(value);
  for (size_t f = 0; f < std::size(kReals); ++f) {
    if (key != kReals[f].name) continue;
    s.kind = Setting::Kind::Real;
    s.field = static_cast<int>(f);
    s.real = ParseReal(value, FieldLayout(kReals[f].field), key, where);
    // log K exists only above absolute zero; the run input's reader stops
    // on such a TEMP, so the command line refuses it at once.
    if (kReals[f].member == &RunRecords::TEMP && !(s.real + kKelvin > 0)) {
      throw SettingError(where + ": a temperature at or below absolute zero (-273.15 C)");
    }
    return s;
  }
  for (size_t f = 0; f < std::size(kInts); ++f) {
    if (key != kInts[f].name) continue;
    s.kind = Setting::Kind::Integer;
    s.field = static_cast<int>(f);
    s.integer =
        ParseInt(value, FieldLayout({OptionsLineLayout, static_cast<int>(f) + 2}), key, where);
    return s;
  }
  if (key == "SUPPRESS" || key == "ALLOW") {
    s.kind = key == "SUPPRESS" ? Setting::Kind::Suppress : Setting::Kind::Allow;
    size_t start = 0;
    while (true) {
      const size_t comma = value.find(',', start);
      s.names.push_back(ParseName(value.substr(start, comma - start), where, "species or mineral"));
      if (comma == std::string_view::npos) break;
      start = comma + 1;
    }
    return s;
  }
  throw SettingError(where + ": unknown name " + std::string(lhs));
}

void ApplyHeaderSettings(RunRecords& r, std::span<const Setting> settings) {
  for (const Setting& s : settings) {
    if (s.kind == Setting::Kind::Real) r.*kReals[s.field].member = s.real;
    if (s.kind == Setting::Kind::Integer) r.*kInts[s.field].member = s.integer;
  }
}

void ApplyListSettings(RunRecords& r, std::span<const Setting> settings) {
  for (const Setting& s : settings) {
    switch (s.kind) {
      case Setting::Kind::Real:
      case Setting::Kind::Integer:
        break;
      case Setting::Kind::Component:
        if (s.record < 1 || s.record > r.NCOMP) {
          throw std::logic_error("component setting applied before it was resolved: " + s.text);
        }
        (r.*kComponents[s.field].member)(s.record) = s.real;
        break;
      case Setting::Kind::Suppress:
        for (const Name& n : s.names) {
          bool listed = false;
          for (int k = 1; k <= r.NSUPNM; ++k) listed |= r.SUPNAM(k) == n;
          if (listed) continue;
          if (r.NSUPNM == MAXSUP) {
            throw SettingError(Where(s.text) + ": more than " + std::to_string(MAXSUP) +
                               " suppressed names");
          }
          r.SUPNAM(++r.NSUPNM) = n;
        }
        break;
      case Setting::Kind::Allow:
        for (const Name& n : s.names) {
          int at = 0;
          for (int k = 1; k <= r.NSUPNM; ++k) {
            if (r.SUPNAM(k) == n) at = k;
          }
          if (at == 0) {
            throw SettingError(Where(s.text) + ": " + Trimmed(n) +
                               " is not a suppressed name of this run");
          }
          for (int k = at; k < r.NSUPNM; ++k) r.SUPNAM(k) = r.SUPNAM(k + 1);
          r.SUPNAM(r.NSUPNM--) = Name();
        }
        break;
    }
  }
}

void ResolveSettings(std::vector<Setting>& settings, const std::string& folder) {
  if (settings.empty()) return;
  io::InUnit in;
  in.Open(folder + "quonrun.dat", 4);
  ResolveSettings(settings, in, [&folder](int bsto) {
    io::InUnit db;
    db.Open(folder + "morvaxin.dat", 1);
    return ReadDatabaseNames(db, bsto);
  });
}

void ResolveSettings(std::vector<Setting>& settings, io::InUnit& in,
                     const std::function<DatabaseNames(int bsto)>& database) {
  if (settings.empty()) return;
  RunRecords r;
  ReadRunHeader(in, r);
  ApplyHeaderSettings(r, settings);
  ReadRunLists(in, r);
  // A run input that meets a list limit stops with its own message before
  // any list setting would apply.
  if (r.limit != RunRecords::Limit::None) return;

  bool names_needed = false;
  for (const Setting& s : settings) {
    names_needed |= s.kind == Setting::Kind::Component || s.kind == Setting::Kind::Suppress;
  }
  if (names_needed) {
    const DatabaseNames names = database(r.bsto);
    for (Setting& s : settings) {
      if (s.kind == Setting::Kind::Component) {
        // IMAP keeps the later of two records with the same number, and so
        // does a setting.
        s.record = 0;
        std::string known;
        for (int i = 1; i <= r.NCOMP; ++i) {
          if (r.SAQ(i) < 1 || r.SAQ(i) > MAXC) continue;
          const Name& n = names.components(r.SAQ(i));
          if (n == s.component) s.record = i;
          known += (known.empty() ? "" : " ") + Trimmed(n);
        }
        if (s.record == 0) {
          throw SettingError(Where(s.text) + ": " + Trimmed(s.component) +
                             " is not a component of this run (" + known + ")");
        }
      }
      if (s.kind == Setting::Kind::Suppress) {
        for (const Name& n : s.names) {
          if (std::find(names.entries.begin(), names.entries.end(), n) == names.entries.end()) {
            throw SettingError(Where(s.text) + ": " + Trimmed(n) +
                               " is not a species or mineral of morvaxin.dat");
          }
        }
      }
    }
  }
  ApplyListSettings(r, settings);
}

}  // namespace quon
