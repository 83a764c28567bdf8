#include "io/Results.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string_view>

#include "io/Units.h"
#include "solver/ChemicalSystem.h"

namespace quon::io {

namespace {

std::string Trimmed(const Name& n) {
  std::string_view v = n.view();
  while (!v.empty() && v.back() == ' ') v.remove_suffix(1);
  return std::string(v);
}

void Append(std::string& row, std::string_view field) {
  if (!row.empty()) row += ',';
  row += field;
}

}  // namespace

std::string CsvField(std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
  std::string q = "\"";
  for (char c : text) {
    if (c == '"') q += '"';
    q += c;
  }
  return q + '"';
}

std::string CsvNumber(double x) {
  if (std::isnan(x)) return "nan";
  if (std::isinf(x)) return x > 0 ? "inf" : "-inf";
  char buf[32];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, x);
  return std::string(buf, end);
}

std::string ResultsHeader(const ChemicalSystem& cs, bool robust) {
  const ChemicalSystem& s = cs;
  std::string row = "point,temp_c,pfluid_atm,log_fo2,gastot_mol,totmix";
  for (int i = 1; i <= s.NS; ++i) Append(row, CsvField("mol:" + Trimmed(s.NAME(i))));
  for (int i = 1; i <= s.NS; ++i) Append(row, CsvField("logf:" + Trimmed(s.NAME(i))));
  for (int j = 1; j <= s.NMTOT; ++j) Append(row, CsvField("min:" + Trimmed(s.MINNAM(j))));
  if (robust) row += ",cert_mass_balance,cert_mass_action,cert_outside,cert_inside,cert_passed";
  return row + '\n';
}

std::string ResultsRow(const ChemicalSystem& cs, int point, bool robust, const Certificate* cert) {
  const ChemicalSystem& s = cs;
  std::string row = std::to_string(point);
  Append(row, CsvNumber(s.TEMP));
  Append(row, CsvNumber(s.PFLUID));
  Append(row, CsvNumber(std::log10(s.FUG(s.NCOMP + 1))));
  Append(row, CsvNumber(s.GASTOT));
  // TOTMIX counts the gas mixed in or the solid consumed; on the other
  // paths a value left in the run input means nothing.
  Append(row, CsvNumber(s.TEMPC != 0 || s.MINSOL != 0 ? s.TOTMIX : 0.0));
  for (int i = 1; i <= s.NS; ++i) Append(row, CsvNumber(s.MTRY(i)));
  for (int i = 1; i <= s.NS; ++i) {
    Append(row, CsvNumber(s.FUG(i) > 0 ? std::log10(s.FUG(i)) : -300.0));
  }
  for (int j = 1; j <= s.NMTOT; ++j) Append(row, CsvNumber(s.MINPOS(j) != 0 ? s.MINTRY(j) : 0.0));
  if (robust) {
    if (cert != nullptr) {
      Append(row, CsvNumber(cert->mass_balance));
      Append(row, CsvNumber(cert->mass_action));
      Append(row, CsvNumber(cert->outside));
      Append(row, CsvNumber(cert->inside));
      Append(row, cert->passed ? "1" : "0");
    } else {
      row += ",,,,,";
    }
  }
  return row + '\n';
}

ResultsTable::~ResultsTable() {
  if (fd_ >= 0) ::close(fd_);
}

void ResultsTable::Open(const std::string& path, bool robust) {
  Close();
  fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd_ < 0) {
    throw WriteError("cannot create the results table " + path + ": " + std::strerror(errno));
  }
  path_ = path;
  robust_ = robust;
  points_ = 0;
}

void ResultsTable::Put(const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t put = ::write(fd_, text.data() + done, text.size() - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      throw WriteError("cannot write the results table " + path_ + ": " +
                       std::strerror(put < 0 ? errno : ENOSPC));
    }
    done += static_cast<size_t>(put);
  }
}

void ResultsTable::WriteHeader(const ChemicalSystem& cs) {
  if (fd_ >= 0) Put(ResultsHeader(cs, robust_));
}

void ResultsTable::WriteRow(const ChemicalSystem& cs, const Certificate* cert) {
  if (fd_ >= 0) Put(ResultsRow(cs, ++points_, robust_, cert));
}

void ResultsTable::Close() {
  if (fd_ < 0) return;
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) {
    throw WriteError("cannot write the results table " + path_ + ": " + std::strerror(errno));
  }
}

}  // namespace quon::io
