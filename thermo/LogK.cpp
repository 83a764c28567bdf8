/*
 * Converts the run's temperature to kelvin and evaluates the five-term log K expression for
 * derived species and minerals. RecomputeLogK drives the rest: FormTK must come first, because the
 * evaluations and the messages of CheckLogK read the TK it sets. Failed checks end the run through
 * StopWith, so callers receive no error code.
 */
#include "thermo/LogK.h"

#include <cmath>

#include "io/FieldFormat.h"
#include "io/Units.h"
#include "solver/ChemicalSystem.h"

namespace quon {

namespace {

const io::StaticLayout kAtOrBelowAbsoluteZero(
    R"~(/,/,/,5X,"TEMPERATURE AT OR BELOW ABSOLUTE ZERO (-273.15 C). TEMP =",F10.3,/,5X,"EXECUTION STOPPED.",/,/)~");
const io::StaticLayout kTemperatureNotFinite(
    R"(/,/,/,5X,"TEMPERATURE IS NOT A FINITE NUMBER. TEMP =",F10.3,/,5X,"EXECUTION STOPPED.",/,/)");
const io::StaticLayout kLogKNotFinite(
    R"(/,5X,"LOG K OF ",A8," IS NOT A FINITE NUMBER AT ",F10.3," K",/,5X,"CHECK ITS COEFFICIENTS IN MORVAXIN. EXECUTION STOPPED.",/,/)");

// Ends the run with its message, first to the report, then to the console.
[[noreturn]] void StopWith(io::RunFiles& io, const io::Layout& message,
                           std::initializer_list<io::Value> values) {
  io.REPORT.Write(message, values);
  io.CONSOLE.Write(message, values);
  io::Stop(io::kExitInputError);
}

}  // namespace

void FormTK(ChemicalSystem& cs, io::RunFiles& io) {
  cs.TK = cs.TEMP + kKelvin;
  // Tested ahead of the sign: a NaN also fails TK > 0 and would otherwise be reported as a
  // temperature below absolute zero.
  if (!std::isfinite(cs.TK)) StopWith(io, kTemperatureNotFinite, {cs.TEMP});
  // kKelvin is about 273.149994, so a TEMP of -273.15 gives a TK of about -0.000006 and stops
  // here.
  if (!(cs.TK > 0)) StopWith(io, kAtOrBelowAbsoluteZero, {cs.TEMP});
}

void CheckLogK(ChemicalSystem& cs, io::RunFiles& io, const Name& name, double logk) {
  if (!std::isfinite(logk)) StopWith(io, kLogKNotFinite, {name, cs.TK});
}

double EvalLogK(double a, double b, double c, double d, double e, double T) {
  return EvalLogK(a, b, c, d, e, T, std::log10(T));
}

double EvalLogK(double a, double b, double c, double d, double e, double T, double log10T) {
  // With T = 100, log10T = 2 and coefficients 1, 200, 0.01, 10000, 0.5 the terms are 1 + 2 + 1 + 1
  // + 1 = 6.
  return a + b / T + c * T + d / (T * T) + e * log10T;
}

void RecomputeLogK(ChemicalSystem& cs, io::RunFiles& io) {
  ChemicalSystem& s = cs;
  FormTK(cs, io);
  // The same logarithm for every entry, formed once.
  const double log10T = std::log10(s.TK);
  for (int i = s.NCOMP + 1; i <= s.NS; ++i) {
    s.LOGKSP(i) = EvalLogK(s.KCOEF(i, 1), s.KCOEF(i, 2), s.KCOEF(i, 3), s.KCOEF(i, 4),
                           s.KCOEF(i, 5), s.TK, log10T);
    CheckLogK(cs, io, s.NAME(i), s.LOGKSP(i));
  }
  for (int j = 1; j <= s.NMTOT; ++j) {
    s.LOGK(j) = EvalLogK(s.KCOEFM(j, 1), s.KCOEFM(j, 2), s.KCOEFM(j, 3), s.KCOEFM(j, 4),
                         s.KCOEFM(j, 5), s.TK, log10T);
    CheckLogK(cs, io, s.MINNAM(j), s.LOGK(j));
  }
  s.LOGP = std::log10(s.PFLUID);
}

}  // namespace quon
