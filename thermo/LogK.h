// Equilibrium constants as functions of temperature.
//
// Every derived gas species and every mineral carries five coefficients
// a..e of the log K of its dissociation into the run's components:
//   log K = a + b/T + c T + d/T^2 + e log10 T,   T in kelvin.
// Pressure does not enter log K; it enters the mass-action equations of the
// gas species through the total pressure and DNU.
#pragma once

#include "io/Units.h"
#include "solver/Arrays.h"
#include "solver/ChemicalSystem.h"

namespace quon {

// Kelvin offset: 273.15 as held in single precision, added in double
// precision wherever TK is formed; log K at 25 C depends on it in its last
// digits.
constexpr double kKelvin = static_cast<double>(273.15f);

// log K at T kelvin from the five coefficients; the five terms are formed
// separately and added from left to right.
double EvalLogK(double a, double b, double c, double d, double e, double T);

// The same with log10 T given, for many entries at one temperature.
double EvalLogK(double a, double b, double c, double d, double e, double T, double log10T);

// Forms TK from TEMP. log K exists only above absolute zero: a TEMP at or
// below -273.15 C, or one that is not a finite number, writes its message to
// the report, then the console, and stops the run as a fault of the input.
void FormTK(ChemicalSystem& cs, io::RunFiles& io);

// A log K that is not a finite number (coefficients that overflow at this
// temperature) is a fault of the database entry `name`: its message goes to
// the report, then the console, and the run stops.
void CheckLogK(ChemicalSystem& cs, io::RunFiles& io, const Name& name, double logk);

// Forms TK from TEMP (FormTK), then re-evaluates LOGKSP of the derived species
// NCOMP+1..NS and LOGK of the minerals 1..NMTOT at TK, and sets
// LOGP = log10 PFLUID. The components have no log K.
void RecomputeLogK(ChemicalSystem& cs, io::RunFiles& io);

}  // namespace quon
