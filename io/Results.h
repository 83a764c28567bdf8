// The results table (--results FILE): one CSV row per settled point of the
// path, for data-frame and spreadsheet readers. Written and flushed row by
// row, so a run that is killed leaves every finished row readable. It is
// not a fixed-column record: it has its own small writer.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "solver/Certificate.h"
#include "solver/ChemicalSystem.h"

namespace quon::io {

// The header row of the run in `cs` (after the database is read): point,
// temp_c, pfluid_atm, log_fo2, gastot_mol, totmix, mol:NAME and logf:NAME for
// every species, min:NAME for every mineral, and in robust mode the
// certificate's columns: its four figures and verdict, then the name behind
// each figure. Ends with LF.
std::string ResultsHeader(const ChemicalSystem& cs, bool robust);

// The row of point `point` for the state in `cs`. `cert` gives the
// certificate columns in robust mode; without one they are left empty.
std::string ResultsRow(const ChemicalSystem& cs, int point, bool robust, const Certificate* cert);

// The values of that row, in its columns: the point's number, the reals,
// and in robust mode the certificate's figures and 1 or 0 for passed (NaN
// without a certificate); and in robust mode the certificate's four names
// (blank without one), the row's last columns. ResultsRow is their text.
void ResultsValues(const ChemicalSystem& cs, int point, bool robust, const Certificate* cert,
                   std::vector<double>& values, std::vector<Name>& names);

// Appends the text of a row of `values` and `names` (ResultsValues) as
// ResultsRow writes it; `certified` false leaves the certificate's fields
// empty.
void AppendResultsRow(std::span<const double> values, std::span<const Name> names, bool robust,
                      bool certified, std::string& row);

// The certificate's names of a row of a robust table.
constexpr size_t kCertificateNames = 4;

// One field of a row as RFC 4180 writes it: quoted (quotes doubled) only
// when it holds a comma, a quote or a line end.
std::string CsvField(std::string_view text);

// A number as the shortest text that reads back to the same double; nan,
// inf and -inf when it is not finite.
std::string CsvNumber(double x);

// A results table held in memory: its header as text, its rows as numbers
// (each Columns() values of ResultsValues) and, in robust mode, names (each
// kCertificateNames), and whether each row has its certificate.
struct ResultsData {
  bool robust = false;
  std::string header;
  std::vector<double> values;
  std::vector<Name> names;
  std::vector<char> certified;  // per row: 1 with its certificate

  size_t Rows() const { return certified.size(); }
  size_t Columns() const { return certified.empty() ? 0 : values.size() / certified.size(); }
  // The table as its file would hold it.
  std::string Text() const;
};

// The table of the run, when --results asks for one.
class ResultsTable {
 public:
  ResultsTable() = default;
  ResultsTable(const ResultsTable&) = delete;
  ResultsTable& operator=(const ResultsTable&) = delete;
  ~ResultsTable();

  // Creates (or replaces) the file; a failure throws WriteError.
  void Open(const std::string& path, bool robust);
  // Keeps the table in memory instead (data()), for a run of the library
  // that writes no file.
  void OpenInMemory(bool robust);
  bool IsOpen() const { return fd_ >= 0 || memory_; }
  // The table kept in memory: the header and the rows written so far.
  ResultsData& data() { return data_; }
  // Writes the header row; nothing when no table is open.
  void WriteHeader(const ChemicalSystem& cs);
  // Writes the next point's row, in one write to the file (so a reader never
  // meets half a row of a killed run); nothing when no table is open.
  void WriteRow(const ChemicalSystem& cs, const Certificate* cert);
  // Closes the file; a failure throws WriteError.
  void Close();

 private:
  void Put(const std::string& text);
  int fd_ = -1;
  bool memory_ = false;
  ResultsData data_;  // the table, when it is kept in memory
  std::string path_;
  bool robust_ = false;
  int points_ = 0;
};

}  // namespace quon::io
