// The results table (--results FILE): one CSV row per settled point of the
// path, for data-frame and spreadsheet readers. Written and flushed row by
// row, so a run that is killed leaves every finished row readable. It is
// not a fixed-column record: it has its own small writer.
#pragma once

#include <string>

#include "solver/Certificate.h"
#include "solver/ChemicalSystem.h"

namespace quon::io {

// The header row of the run in `cs` (after the database is read): point,
// temp_c, pfluid_atm, log_fo2, gastot_mol, totmix, mol:NAME and logf:NAME for
// every species, min:NAME for every mineral, and in robust mode the
// certificate's columns. Ends with LF.
std::string ResultsHeader(const ChemicalSystem& cs, bool robust);

// The row of point `point` for the state in `cs`. `cert` gives the
// certificate columns in robust mode; without one they are left empty.
std::string ResultsRow(const ChemicalSystem& cs, int point, bool robust, const Certificate* cert);

// One field of a row as RFC 4180 writes it: quoted (quotes doubled) only
// when it holds a comma, a quote or a line end.
std::string CsvField(std::string_view text);

// A number as the shortest text that reads back to the same double; nan,
// inf and -inf when it is not finite.
std::string CsvNumber(double x);

// The table of the run, when --results asks for one.
class ResultsTable {
 public:
  ResultsTable() = default;
  ResultsTable(const ResultsTable&) = delete;
  ResultsTable& operator=(const ResultsTable&) = delete;
  ~ResultsTable();

  // Creates (or replaces) the file; a failure throws WriteError.
  void Open(const std::string& path, bool robust);
  bool IsOpen() const { return fd_ >= 0; }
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
  std::string path_;
  bool robust_ = false;
  int points_ = 0;
};

}  // namespace quon::io
