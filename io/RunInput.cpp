// The run-input file. Every block of data is preceded by two records the
// reader skips (an empty line and a heading in the files quon writes), and
// every list ends with a blank record, so the pickup written in this layout
// reads back as a run input.
#include "io/RunInput.h"

#include <cmath>

#include "io/Plot.h"
#include "thermo/LogK.h"

namespace quon {

namespace {

using io::Layout;
using io::StaticLayout;
using io::Target;
using io::Value;

// Records of the file, read and written alike.
const StaticLayout kTitle("10A8");
const StaticLayout kParameters1("D10.4,3F10.5,2G10.4,2F10.5");
const StaticLayout kParameters2("F10.5,G10.4,D10.4,2F10.5,D10.4");
const StaticLayout kOptions("16I5");
const StaticLayout kNamedAmount("A8,2X,D10.4");  // a mineral or a solid reactant
const StaticLayout kSuppressed("A8,5X,F9.4");

// Reader-only layouts.
const StaticLayout kSkipTwo("/,A80");
const StaticLayout kSkipOne("8X,6D12.5");
const StaticLayout kComponentIn("I5,1X,8X,4X,2D16.9,F8.4,2X,D10.4");

// Writer-only layouts: the headings the reader skips.
const StaticLayout kHead1(
    R"~(/,"<  ERPC  >< LOGFO2 >< PFLUID ><  TEMP  ><  SINC  >","<  SLIM  >< GASTOT >")~");
const StaticLayout kHead2(
    R"~(/,"<  TEMPC >< TOTMIX >< SOLMIN ><   RM   >< GASGRM >","< SUPRNT >")~");
const StaticLayout kHead3(
    R"~(/," bsto ifra ipun nloo iste lims looc itre idea"," incr incp mins ofla")~");
const StaticLayout kHead4(
    R"~(/," saq> < name >    <     mtot     ><     mtry     >","<gamma >  < comtot >")~");
const StaticLayout kComponentOut("I5,1X,A8,4X,2D16.9,F8.4,2X,D10.4");
const StaticLayout kHeadMinerals(R"~(/,"< min  >  < mintry >")~");
const StaticLayout kHeadReactants(R"~(/,"<nomox >  <  wtpc  >")~");
const StaticLayout kHeadSuppressed(R"~(/,"<SUPNAM>")~");

// The four list-limit messages.
const StaticLayout kSaqTooLarge(
    R"~(/,/,5X,"WARNING! SAQ(",I2,") = ",I4,";  MAXIMUM VALUE"," ALLOWED IS ",I3,/)~");
const StaticLayout kTooManyComponents(
    R"~(/,/,5X,"WARNING! THE NUMBER OF COMPONENTS GIVEN IN QUONRUN EXCEEDS THE",/,5X,"CURRENT ARRAY DIMENSION (",I2,").  CHECK"," QUONRUN DATA FILE.",/)~");
const StaticLayout kTooManyMinerals(
    R"~(/,5X,"TOO MANY SATURATED MINERALS SPECIFIED IN QUONRUN."," LIMIT =",I3,/,/)~");
const StaticLayout kTooManyReactants(
    R"~(/,5X,"TOO MANY SOLID REACTANTS SPECIFIED IN QUONRUN."," LIMIT =",I3,/,/)~");

// A title line is ten 8-character fields.
void ReadTitle(io::InUnit& in, Title& t) {
  Target f[10] = {Target::Chars(t.c.data(), 8),      Target::Chars(t.c.data() + 8, 8),
                  Target::Chars(t.c.data() + 16, 8), Target::Chars(t.c.data() + 24, 8),
                  Target::Chars(t.c.data() + 32, 8), Target::Chars(t.c.data() + 40, 8),
                  Target::Chars(t.c.data() + 48, 8), Target::Chars(t.c.data() + 56, 8),
                  Target::Chars(t.c.data() + 64, 8), Target::Chars(t.c.data() + 72, 8)};
  in.Read(kTitle, f);
}

bool WriteTitle(const Title& t, std::string& text) {
  return io::Format(kTitle, io::TitleFields(t), text);
}

// Reads a list of named amounts (minerals or reactants) up to its blank end
// record; a record after the 42nd that is not blank is a list limit.
bool ReadNamedList(io::InUnit& in, Vec<Name, MAXPHASE + 1>& names,
                   Vec<double, MAXPHASE + 1>& amounts, int& count, bool zero_is_small) {
  for (int k = 1;; ++k) {
    in.Read(kNamedAmount, {names(k), amounts(k)});
    if (zero_is_small && amounts(k) == 0) amounts(k) = 1e-9;
    if (names(k).IsBlank()) {
      count = k - 1;
      return true;
    }
    if (k == MAXPHASE) {
      in.Read(kNamedAmount, {names(k + 1), amounts(k + 1)});
      count = MAXPHASE;
      return names(k + 1).IsBlank();
    }
  }
}

}  // namespace

const io::Layout& ParameterLine1Layout() {
  return kParameters1;
}
const io::Layout& ParameterLine2Layout() {
  return kParameters2;
}
const io::Layout& OptionsLineLayout() {
  return kOptions;
}
const io::Layout& ComponentRecordLayout() {
  return kComponentIn;
}

void ReadRunHeader(io::InUnit& in, RunRecords& r) {
  ReadTitle(in, r.TITLE1);
  ReadTitle(in, r.TITLE2);
  in.Read(kSkipTwo);
  in.Read(kParameters1, {r.ERPC, r.FO2LOG, r.PFLUID, r.TEMP, r.SINC, r.SLIM, r.GASTOT});
  in.Read(kSkipTwo);
  in.Read(kParameters2, {r.TEMPC, r.TOTMIX, r.SOLMIN, r.RM, r.GASGRM, r.SUPRNT});
  in.Read(kSkipTwo);
  in.Read(kOptions, {r.bsto, r.IFRAC, r.IPUNCH, r.NLOOP, r.ISTEP, r.LIMSOL, r.LOOC, r.ITREF,
                     r.IDEAL, r.INCREM, r.INCP, r.MINSOL, r.OFLAG});
}

void ReadRunLists(io::InUnit& in, RunRecords& r) {
  in.Read(kSkipTwo);
  for (int i = 1;; ++i) {
    in.Read(kComponentIn, {r.SAQ(i), r.MTOT(i), r.MTRY(i), r.GAMMA(i), r.COMTOT(i)});
    if (r.SAQ(i) == 0) {
      r.NCOMP = i - 1;
      break;
    }
    // A negative number is as far outside the table as one above 42.
    if (r.SAQ(i) > MAXC || r.SAQ(i) < 0) {
      r.NCOMP = i;
      r.limit = RunRecords::Limit::SaqOutOfRange;
      r.limit_index = i;
      return;
    }
    if (i == MAXC) {
      in.Read(kComponentIn,
              {r.SAQ(i + 1), r.MTOT(i + 1), r.MTRY(i + 1), r.GAMMA(i + 1), r.COMTOT(i + 1)});
      r.NCOMP = MAXC;
      if (r.SAQ(i + 1) != 0) {
        r.limit = RunRecords::Limit::TooManyComponents;
        return;
      }
      break;
    }
  }
  in.Read(kSkipOne);
  if (!ReadNamedList(in, r.LISTNAM, r.LISTTRY, r.NLIST, true)) {
    r.limit = RunRecords::Limit::TooManyMinerals;
    return;
  }
  in.Read(kSkipOne);
  if (!ReadNamedList(in, r.NOMOX, r.WTPC, r.NOX, false)) {
    r.limit = RunRecords::Limit::TooManyReactants;
    return;
  }
  in.Read(kSkipOne);
  r.NSUPNM = 0;
  for (int k = 1; k <= MAXSUP; ++k) {
    if (!in.ReadOrEnd(kSuppressed, {r.SUPNAM(k)}) || r.SUPNAM(k).IsBlank()) break;
    r.NSUPNM = k;
  }
}

void ReadRunInput(ChemicalSystem& cs, io::RunFiles& io, std::span<const Setting> settings) {
  RunRecords r;
  io::InUnit& in = io.RUNIN;
  ReadRunHeader(in, r);
  ApplyHeaderSettings(r, settings);
  UseRunHeader(cs, io, r);
  ReadRunLists(in, r);
  if (r.limit == RunRecords::Limit::None) ApplyListSettings(r, settings);
  UseRunLists(cs, io, r);
}

void UseRunHeader(ChemicalSystem& cs, io::RunFiles& io, const RunRecords& r) {
  ChemicalSystem& C = cs;
  C.TITLE1 = r.TITLE1;
  C.TITLE2 = r.TITLE2;
  C.ERPC = r.ERPC;
  C.FO2LOG = r.FO2LOG;
  C.PFLUID = r.PFLUID;
  C.TEMP = r.TEMP;
  C.SINC = r.SINC;
  C.SLIM = r.SLIM;
  C.GASTOT = r.GASTOT;
  C.TEMPC = r.TEMPC;
  C.TOTMIX = r.TOTMIX;
  C.SOLMIN = r.SOLMIN;
  C.RM = r.RM;
  C.GASGRM = r.GASGRM;
  C.SUPRNT = r.SUPRNT;
  // Defaults of the parameters, in this order.
  if (C.FO2LOG != 0) C.FO2 = std::pow(10.0, C.FO2LOG);
  if (C.SUPRNT == 0) C.SUPRNT = 1e-10;
  if (C.PFLUID == 0) C.PFLUID = 1;
  if (C.ERPC == 0) C.ERPC = 1e-12;
  C.bsto = r.bsto;
  C.IFRAC = r.IFRAC;
  C.IPUNCH = r.IPUNCH;
  C.NLOOP = r.NLOOP;
  C.ISTEP = r.ISTEP;
  C.LIMSOL = r.LIMSOL;
  C.LOOC = r.LOOC;
  C.ITREF = r.ITREF;
  C.IDEAL = r.IDEAL;
  C.INCREM = r.INCREM;
  C.INCP = r.INCP;
  C.MINSOL = r.MINSOL;
  C.OFLAG = r.OFLAG;
  if (C.IPUNCH == 1 || C.IPUNCH == 2) WriteTitles(cs, io);
  // Path defaults, in this order. 0.1 is held in single precision.
  if (C.SINC == 0) C.SINC = (C.TEMPC != 0 || C.MINSOL != 0) ? static_cast<double>(0.1f) : -5.0;
  if (C.SLIM == 0 && C.MINSOL == 0 && C.TEMPC == 0) {
    if (C.SINC < 0) C.SLIM = 25;
    if (C.SINC > 0) C.SLIM = 1227;
  }
  if (C.MINSOL >= 3) C.UNITOX = Name("MOLES   ");
  if (C.INCREM > 0) C.IFRAC = 0;
  if (C.TEMPC != 0) C.MINSOL = 0;  // mixing and titration never run together
}

void UseRunLists(ChemicalSystem& cs, io::RunFiles& io, const RunRecords& r) {
  ChemicalSystem& C = cs;
  // The components read before any limit met; IMAP keeps the later of two
  // components with the same database number.
  int good = r.limit == RunRecords::Limit::SaqOutOfRange ? r.limit_index - 1 : r.NCOMP;
  for (int i = 1; i <= good; ++i) {
    C.SAQ(i) = r.SAQ(i);
    C.IMAP(r.SAQ(i)) = i;
    C.MTOT(i) = r.MTOT(i);
    C.MTRY(i) = r.MTRY(i) > 0 ? r.MTRY(i) : 1e-10;
    C.GAMMA(i) = r.GAMMA(i) > 0 ? r.GAMMA(i) : 1.0;
    C.COMTOT(i) = r.COMTOT(i);
  }
  switch (r.limit) {
    case RunRecords::Limit::None:
      break;
    case RunRecords::Limit::SaqOutOfRange:
      io.REPORT.Write(kSaqTooLarge, {r.limit_index, r.SAQ(r.limit_index), MAXC});
      io.CONSOLE.Write(kSaqTooLarge, {r.limit_index, r.SAQ(r.limit_index), MAXC});
      io::Stop(io::kExitInputError);
    case RunRecords::Limit::TooManyComponents:
      io.REPORT.Write(kTooManyComponents, {MAXC});
      io.CONSOLE.Write(kTooManyComponents, {MAXC});
      io::Stop(io::kExitInputError);
    case RunRecords::Limit::TooManyMinerals:
      io.REPORT.Write(kTooManyMinerals, {MAXPHASE});
      io.CONSOLE.Write(kTooManyMinerals, {MAXPHASE});
      io::Stop(io::kExitInputError);
    case RunRecords::Limit::TooManyReactants:
      io.REPORT.Write(kTooManyReactants, {MAXOX});
      io.CONSOLE.Write(kTooManyReactants, {MAXOX});
      io::Stop(io::kExitInputError);
  }
  C.NCOMP = r.NCOMP;
  if (C.GASTOT == 0) {
    for (int i = 1; i <= C.NCOMP; ++i) C.GASTOT += C.MTOT(i);
  }
  // The first calculation's reference total of gas.
  C.GREF = C.GASTOT;
  // TK, with 273.15 held in single precision; a temperature at or below
  // absolute zero stops the run here.
  FormTK(cs, io);
  C.NLIST = r.NLIST;
  for (int k = 1; k <= r.NLIST; ++k) {
    C.LISTNAM(k) = r.LISTNAM(k);
    C.LISTTRY(k) = r.LISTTRY(k);
  }
  C.NOX = r.NOX;
  for (int k = 1; k <= r.NOX; ++k) {
    C.NOMOX(k) = r.NOMOX(k);
    C.WTPC(k) = r.WTPC(k);
  }
  C.NSUPNM = r.NSUPNM;
  for (int k = 1; k <= r.NSUPNM; ++k) C.SUPNAM(k) = r.SUPNAM(k);
}

bool FormatRunInput(const ChemicalSystem& cs, std::string& text) {
  const ChemicalSystem& C = cs;
  // The reader honours an explicit decimal point, so a value too wide for
  // its F field's decimals is written with fewer.
  constexpr io::FFit kFit = io::FFit::FewerDecimals;
  bool ok = WriteTitle(C.TITLE1, text);
  ok &= WriteTitle(C.TITLE2, text);
  ok &= io::Format(kHead1, {}, text);
  ok &= io::Format(kParameters1, {C.ERPC, C.FO2LOG, C.PFLUID, C.TEMP, C.SINC, C.SLIM, C.GASTOT},
                   text, kFit);
  ok &= io::Format(kHead2, {}, text);
  ok &=
      io::Format(kParameters2, {C.TEMPC, C.TOTMIX, C.SOLMIN, C.RM, C.GASGRM, C.SUPRNT}, text, kFit);
  ok &= io::Format(kHead3, {}, text);
  ok &= io::Format(kOptions,
                   {C.bsto, C.IFRAC, C.IPUNCH, C.NLOOP, C.ISTEP, C.LIMSOL, C.LOOC, C.ITREF, C.IDEAL,
                    C.INCREM, C.INCP, C.MINSOL, C.OFLAG},
                   text, kFit);
  ok &= io::Format(kHead4, {}, text);
  for (int i = 1; i <= C.NCOMP; ++i) {
    ok &= io::Format(kComponentOut,
                     {C.SAQ(i), C.NAME(i), C.MTOT(i), C.MTRY(i), C.GAMMA(i), C.COMTOT(i)}, text,
                     kFit);
  }
  ok &= io::Format(kHeadMinerals, {}, text);
  for (int p = 1; p <= C.NMIN; ++p) {
    int j = C.MINLST(p);
    ok &= io::Format(kNamedAmount, {C.MINNAM(j), C.MINTRY(j)}, text, kFit);
  }
  ok &= io::Format(kHeadReactants, {}, text);
  for (int r = 1; r <= C.NOX; ++r)
    ok &= io::Format(kNamedAmount, {C.NOMOX(r), C.WTPC(r)}, text, kFit);
  ok &= io::Format(kHeadSuppressed, {}, text);
  for (int k = 1; k <= C.NSUPNM; ++k) ok &= io::Format(kSuppressed, {C.SUPNAM(k)}, text, kFit);
  return ok;
}

}  // namespace quon
