// The run-input file quonrun.dat: its reader, and the writer of the same
// layout that the pickup uses, so that a pickup read back as a run input
// resumes the run.
#pragma once

#include <span>
#include <string>

#include "io/Settings.h"
#include "io/Units.h"
#include "solver/ChemicalSystem.h"

namespace quon {

// The records of a run input as read, before any default is applied.
struct RunRecords {
  Title TITLE1, TITLE2;
  double ERPC = 0, FO2LOG = 0, PFLUID = 0, TEMP = 0, SINC = 0, SLIM = 0, GASTOT = 0;
  double TEMPC = 0, TOTMIX = 0, SOLMIN = 0, RM = 0, GASGRM = 0, SUPRNT = 0;
  int bsto = 0, IFRAC = 0, IPUNCH = 0, NLOOP = 0, ISTEP = 0, LIMSOL = 0, LOOC = 0, ITREF = 0,
      IDEAL = 0, INCREM = 0, INCP = 0, MINSOL = 0, OFLAG = 0;

  int NCOMP = 0;           // component records before the end record
  Vec<int, MAXC + 1> SAQ;  // database component numbers
  Vec<double, MAXC + 1> MTOT, MTRY, GAMMA, COMTOT;
  int NLIST = 0;  // mineral records
  Vec<Name, MAXPHASE + 1> LISTNAM;
  Vec<double, MAXPHASE + 1> LISTTRY;
  int NOX = 0;  // solid-reactant records
  Vec<Name, MAXOX + 1> NOMOX;
  Vec<double, MAXOX + 1> WTPC;
  int NSUPNM = 0;  // suppressed names
  Vec<Name, MAXSUP> SUPNAM;

  // A list limit met while reading; the lists end there.
  enum class Limit { None, SaqOutOfRange, TooManyComponents, TooManyMinerals, TooManyReactants };
  Limit limit = Limit::None;
  int limit_index = 0;  // the component record whose SAQ is out of range
};

// Reads the titles, the two parameter lines and the options line.
void ReadRunHeader(io::InUnit& in, RunRecords& r);
// Reads the component, mineral, reactant and suppressed-name lists, up to
// the end of the file or the first list limit.
void ReadRunLists(io::InUnit& in, RunRecords& r);

// Reads quonrun.dat (io.RUNIN) into `cs`: the defaults in their order,
// IMAP, TK, GREF, the plot-file titles for IPUNCH 1 and 2, and the list
// limits, which write their message and stop the run. The settings of the
// command line (resolved by ResolveSettings) replace the values as read,
// before anything is derived from them.
void ReadRunInput(ChemicalSystem& cs, io::RunFiles& io, std::span<const Setting> settings = {});

// The two halves of ReadRunInput after each half of the file is read (and
// its settings applied): the header's parameters and options with their
// defaults (and the plot file's titles), then the lists with their limits,
// IMAP, GASTOT, GREF and TK. A caller that has the records from elsewhere
// (the library's single equilibrium) forms the same state through them.
void UseRunHeader(ChemicalSystem& cs, io::RunFiles& io, const RunRecords& r);
void UseRunLists(ChemicalSystem& cs, io::RunFiles& io, const RunRecords& r);

// The layouts of the records that hold the parameters, the options and a
// component's values, as the reader reads them; a value given elsewhere
// (the command line) is checked against its field in them.
const io::Layout& ParameterLine1Layout();
const io::Layout& ParameterLine2Layout();
const io::Layout& OptionsLineLayout();
const io::Layout& ComponentRecordLayout();

// Appends the current state to `text` in the run-input layout, record for
// record. Returns false when a value did not fit its field.
bool FormatRunInput(const ChemicalSystem& cs, std::string& text);

}  // namespace quon
