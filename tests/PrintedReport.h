// Test support: the printed values of a report's equilibrium pages, as
// text, and whether a double is what a printed field shows.
#pragma once

#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace quon::test {

// One equilibrium page: the total moles of gas, and per species (name
// without its trailing blanks) its MOLE NUMBER and LOG(F) fields, per
// mineral of the matrix its MOLES and MOLE FRACTION fields.
struct PrintedPage {
  std::string gastot;
  std::map<std::string, std::string> moles, logf;
  std::map<std::string, std::string> minerals, fractions;
};

inline std::string TrimmedName(const std::string& s) {
  std::string t = s;
  while (!t.empty() && t.back() == ' ') t.pop_back();
  return t;
}

// The pages of a report, in order. A page starts at its conditions line
// (" TEMPERATURE = "); the species rows (1X,I3,1X,A8,1X,4(D11.5,1X),F9.4,...)
// follow "  SPECIES     MOLE NUMBER", the mineral rows (2X,A8,3X,D10.4,...)
// follow "  MINERAL      MOLES    LOG MOLES", the fractions
// (2X,A8,7X,D10.4,...) "  MINERAL      MOLE FRACTION"; each table ends at
// its first empty line after a row.
inline std::vector<PrintedPage> PrintedPages(const std::string& report) {
  std::vector<PrintedPage> pages;
  enum class Table { None, Species, Minerals, Fractions } table = Table::None;
  std::istringstream in(report);
  std::string line;
  bool rows = false;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();  // the files' CR LF
    if (line.rfind(" TEMPERATURE = ", 0) == 0) {
      pages.emplace_back();
      table = Table::None;
      continue;
    }
    if (pages.empty()) continue;
    PrintedPage& p = pages.back();
    const size_t at = line.find("TOTAL MOLES OF GAS = ");
    if (at != std::string::npos) {
      std::istringstream f(line.substr(at + 21));
      f >> p.gastot;
      continue;
    }
    if (line.rfind("  SPECIES     MOLE NUMBER", 0) == 0) {
      table = Table::Species;
      rows = false;
      continue;
    }
    if (line.rfind("  MINERAL      MOLES    LOG MOLES", 0) == 0) {
      table = Table::Minerals;
      rows = false;
      continue;
    }
    if (line.rfind("  MINERAL      MOLE FRACTION", 0) == 0) {
      table = Table::Fractions;
      rows = false;
      continue;
    }
    if (table == Table::None) continue;
    if (line.find_first_not_of(' ') == std::string::npos) {
      if (rows) table = Table::None;
      continue;
    }
    rows = true;
    if (table == Table::Species && line.size() >= 74) {
      const std::string name = TrimmedName(line.substr(5, 8));
      p.moles[name] = line.substr(14, 11);
      p.logf[name] = line.substr(62, 9);
    } else if (table == Table::Minerals && line.size() >= 23) {
      p.minerals[TrimmedName(line.substr(2, 8))] = line.substr(13, 10);
    } else if (table == Table::Fractions && line.size() >= 27) {
      p.fractions[TrimmedName(line.substr(2, 8))] = line.substr(17, 10);
    }
  }
  return pages;
}

// Whether `value` is what the printed field `text` shows (an F field such
// as "  -1.9631" or a D field such as "0.10892D+01" or ".1000529D+03"):
// within half a unit of its last printed digit.
inline bool PrintedAs(double value, const std::string& text) {
  std::string t = text;
  const size_t first = t.find_first_not_of(' ');
  if (first == std::string::npos) return false;
  t = t.substr(first);
  while (!t.empty() && t.back() == ' ') t.pop_back();
  std::string mantissa = t, exponent;
  const size_t d = t.find('D');
  if (d != std::string::npos) {
    mantissa = t.substr(0, d);
    exponent = t.substr(d + 1);
  }
  const size_t point = mantissa.find('.');
  const int decimals =
      point == std::string::npos ? 0 : static_cast<int>(mantissa.size() - point - 1);
  const double scale = exponent.empty() ? 1.0 : std::pow(10.0, std::stoi(exponent));
  const double printed = std::stod(mantissa) * scale;
  const double half = 0.5 * std::pow(10.0, -decimals) * scale;
  return std::fabs(value - printed) <= half * (1 + 1e-9) + 1e-300;
}

}  // namespace quon::test
