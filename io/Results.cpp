/*
 * Forms the results table as CSV, one row per point, and either writes it to a file as it grows or
 * keeps it as numbers in memory. ResultsHeader sets the column order, and ResultsValues must push
 * its numbers in that same order. Rows for both destinations pass through ResultsValues and
 * AppendResultsRow, so the text formed later from memory matches what a file would hold. After
 * Open or OpenInMemory the header is to be written before the rows. File errors are thrown as
 * WriteError.
 */
#include "io/Results.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string_view>
#include <vector>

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
  // Text without a comma, quote or line break passes unchanged. Otherwise it is enclosed in quotes
  // and inner quotes are doubled: a"b becomes "a""b".
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
  std::string q = "\"";
  for (char c : text) {
    if (c == '"') q += '"';
    q += c;
  }
  return q + '"';
}

std::string CsvNumber(double x) {
  // Handled apart so that a NaN has one spelling whatever its sign.
  if (std::isnan(x)) return "nan";
  if (std::isinf(x)) return x > 0 ? "inf" : "-inf";
  char buf[32];
  // Without a precision to_chars gives the shortest text that reads back as the same double, at
  // most 24 characters, so the buffer cannot run out.
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, x);
  return std::string(buf, end);
}

std::string ResultsHeader(const ChemicalSystem& cs, bool robust) {
  const ChemicalSystem& s = cs;
  std::string row = "point,temp_c,pfluid_atm,log_fo2,gastot_mol,totmix";
  for (int i = 1; i <= s.NS; ++i) Append(row, CsvField("mol:" + Trimmed(s.NAME(i))));
  for (int i = 1; i <= s.NS; ++i) Append(row, CsvField("logf:" + Trimmed(s.NAME(i))));
  for (int j = 1; j <= s.NMTOT; ++j) Append(row, CsvField("min:" + Trimmed(s.MINNAM(j))));
  if (robust) {
    row += ",cert_mass_balance,cert_mass_action,cert_outside,cert_inside,cert_passed";
    row += ",cert_mass_balance_name,cert_mass_action_name,cert_outside_name,cert_inside_name";
  }
  return row + '\n';
}

// Gives 6 + 2 * NS + NMTOT numbers, and five more when robust: 3 species and 2 minerals make 14,
// or 19. The names are filled only when robust, always four.
void ResultsValues(const ChemicalSystem& cs, int point, bool robust, const Certificate* cert,
                   std::vector<double>& values, std::vector<Name>& names) {
  const ChemicalSystem& s = cs;
  values.clear();
  names.clear();
  values.push_back(point);
  values.push_back(s.TEMP);
  values.push_back(s.PFLUID);
  values.push_back(std::log10(s.FUG(s.NCOMP + 1)));
  values.push_back(s.GASTOT);
  // TOTMIX counts the gas mixed in or the solid consumed; on the other
  // paths a value left in the run input means nothing.
  values.push_back(s.TEMPC != 0 || s.MINSOL != 0 ? s.TOTMIX : 0.0);
  for (int i = 1; i <= s.NS; ++i) values.push_back(s.MTRY(i));
  for (int i = 1; i <= s.NS; ++i) values.push_back(s.FUG(i) > 0 ? std::log10(s.FUG(i)) : -300.0);
  // A mineral whose MINPOS is 0 counts as absent, whatever amount MINTRY still holds.
  for (int j = 1; j <= s.NMTOT; ++j) values.push_back(s.MINPOS(j) != 0 ? s.MINTRY(j) : 0.0);
  if (robust) {
    // NaN fills the places of an absent certificate, so that every row has the same number of
    // values.
    const double none = std::nan("");
    values.push_back(cert != nullptr ? cert->mass_balance : none);
    values.push_back(cert != nullptr ? cert->mass_action : none);
    values.push_back(cert != nullptr ? cert->outside : none);
    values.push_back(cert != nullptr ? cert->inside : none);
    values.push_back(cert != nullptr ? (cert->passed ? 1.0 : 0.0) : none);
    const Certificate blank;
    const Certificate& c = cert != nullptr ? *cert : blank;
    for (const Name* at :
         {&c.mass_balance_name, &c.mass_action_name, &c.outside_name, &c.inside_name})
      names.push_back(*at);
  }
}

void AppendResultsRow(std::span<const double> values, std::span<const Name> names, bool robust,
                      bool certified, std::string& row) {
  // When robust, the last five values belong to the certificate: of 19 values it starts at index
  // 14.
  const size_t cert_at = values.size() - (robust ? 5 : 0);
  row += std::to_string(static_cast<int>(values[0]));
  for (size_t k = 1; k < cert_at; ++k) {
    row += ',';
    row += CsvNumber(values[k]);
  }
  if (robust) {
    if (certified) {
      for (size_t k = cert_at; k + 1 < values.size(); ++k) {
        row += ',';
        row += CsvNumber(values[k]);
      }
      row += values.back() != 0 ? ",1" : ",0";
      for (const Name& n : names) {
        row += ',';
        row += CsvField(Trimmed(n));
      }
    } else {
      // Nine commas leave the five numbers and four names empty, keeping the row as wide as the
      // header.
      row += ",,,,,,,,,";
    }
  }
  row += '\n';
}

std::string ResultsRow(const ChemicalSystem& cs, int point, bool robust, const Certificate* cert) {
  std::vector<double> values;
  std::vector<Name> names;
  ResultsValues(cs, point, robust, cert, values, names);
  std::string row;
  AppendResultsRow(values, names, robust, cert != nullptr, row);
  return row;
}

// Closes without reporting an error, since a destructor must not throw; a caller who needs to know
// calls Close first.
ResultsTable::~ResultsTable() {
  if (fd_ >= 0) ::close(fd_);
}

void ResultsTable::Open(const std::string& path, bool robust) {
  Close();
  memory_ = false;
  data_ = ResultsData{};
  // An existing table is emptied here, before any header or row is written.
  fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd_ < 0) {
    throw WriteError("cannot create the results table " + path + ": " + std::strerror(errno));
  }
  path_ = path;
  robust_ = robust;
  points_ = 0;
}

void ResultsTable::OpenInMemory(bool robust) {
  Close();
  memory_ = true;
  data_ = ResultsData{};
  data_.robust = robust;
  robust_ = robust;
  points_ = 0;
}

std::string ResultsData::Text() const {
  std::string text = header;
  const size_t columns = Columns();
  const size_t per_row = robust ? kCertificateNames : 0;
  for (size_t r = 0; r < Rows(); ++r) {
    // Rows lie end to end in one array: with 19 columns, row 2 starts at value 38. The names are
    // laid out likewise.
    AppendResultsRow(std::span<const double>(values.data() + r * columns, columns),
                     std::span<const Name>(names.data() + r * per_row, per_row), robust,
                     certified[r] != 0, text);
  }
  return text;
}

void ResultsTable::Put(const std::string& text) {
  // In memory only the header arrives here, because WriteRow stores its numbers and returns before
  // calling Put.
  if (memory_) {
    data_.header += text;
    return;
  }
  size_t done = 0;
  while (done < text.size()) {
    ssize_t put = ::write(fd_, text.data() + done, text.size() - done);
    if (put < 0 && errno == EINTR) continue;
    // A write that returns 0 sets no errno and would loop forever, so it is reported as a full
    // disk.
    if (put <= 0) {
      throw WriteError("cannot write the results table " + path_ + ": " +
                       std::strerror(put < 0 ? errno : ENOSPC));
    }
    done += static_cast<size_t>(put);
  }
}

void ResultsTable::WriteHeader(const ChemicalSystem& cs) {
  if (IsOpen()) Put(ResultsHeader(cs, robust_));
}

void ResultsTable::WriteRow(const ChemicalSystem& cs, const Certificate* cert) {
  if (!IsOpen()) return;
  if (memory_) {
    // Kept as numbers: a reader of the table in memory needs no text, and
    // the text is formed from them only when asked for.
    std::vector<double> row;
    std::vector<Name> names;
    // Points are numbered from 1, as opening a table sets the count to 0.
    ResultsValues(cs, ++points_, robust_, cert, row, names);
    data_.values.insert(data_.values.end(), row.begin(), row.end());
    data_.names.insert(data_.names.end(), names.begin(), names.end());
    data_.certified.push_back(cert != nullptr ? 1 : 0);
    return;
  }
  Put(ResultsRow(cs, ++points_, robust_, cert));
}

void ResultsTable::Close() {
  if (fd_ < 0) return;
  const int fd = fd_;
  // Cleared before the close, so that after a throw the destructor does not close the same
  // descriptor again.
  fd_ = -1;
  if (::close(fd) != 0) {
    throw WriteError("cannot write the results table " + path_ + ": " + std::strerror(errno));
  }
}

}  // namespace quon::io
