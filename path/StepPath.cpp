// The step control of a reaction path: the four paths with their limits,
// the temperature cap, fractionation on normal steps and the end of the
// phase-boundary search.
#include "path/StepPath.h"

#include <cmath>

#include "io/FieldFormat.h"
#include "io/Units.h"
#include "path/Mixing.h"
#include "path/Titration.h"
#include "solver/ChemicalSystem.h"
#include "thermo/LogK.h"

namespace quon {

namespace {

const io::Layout kTemperatureChanged(
    R"("  TEMPERATURE CHANGED BY ",F8.3," DEGREES TO ",F8.3," DEGREES C.",/)");
const io::Layout kNextTemperature(R"(5X," NEXT TEMPERATURE CHANGE OF ",F8.3,"DEG.C.",/,/,/)");
const io::Layout kTemperatureCap(
    R"(/,/,/,5X,"TEMPERATURE GREATER THAN 1227 C. TEMP =",F8.3,/,5X,"EXECUTION STOPPED.",/,/)");
const io::Layout kTemperatureLimit(
    R"(/,/,/,5X,"TEMPERATURE REACHED GIVEN LIMIT OF ",F8.3,/,5X,"TEMP = ",F8.3,"  EXECUTION STOPPED.",/,/)");
const io::Layout kPressureChanged(R"("  PRESSURE CHANGED BY ",F8.3," ATM TO ",F8.3," ATM",/)");
const io::Layout kNextPressure(R"(5X," NEXT PRESSURE CHANGE OF ",F8.3," ATM",/,/,/)");
const io::Layout kPressureLimit(
    R"(/,/,/,5X,"PRESSURE REACHED GIVEN LIMIT OF ",F8.3,/,5X,"PFLUID = ",F8.3,"  EXECUTION STOPPED.",/,/)");
const io::Layout kMixingLimit(
    R"(/,/,/,5X,"MIXING FRACTION REACHED GIVEN LIMIT OF ",G10.4,/,5X,"TOTMIX = ",G10.4,"  EXECUTION STOPPED.",/,/)");
const io::Layout kStepWithoutEffect(
    R"(/,/,/,5X,"PATH STEP OF ",G10.4," LEAVES THE PATH VARIABLE AT ",G12.6,/,5X,"EXECUTION STOPPED.",/,/)");
const io::Layout kSolidsCarried(R"(5X,"SOLIDS AND GASES CARRIED")");
const io::Layout kSolidsLeftBehind(R"(5X,"SOLIDS ONLY LEFT BEHIND")");

constexpr double kTemperatureCapC = 1227;
constexpr double kSmallStep = static_cast<double>(0.05f);   // 0.05 in single precision
constexpr double kSmallRatio = static_cast<double>(0.24f);  // 0.24 in single precision

// The path goes on while its variable has not passed SLIM in the direction
// of SINC.
bool WithinLimit(double v) {
  return (CS.SINC > 0 && v <= CS.SLIM) || (CS.SINC < 0 && v >= CS.SLIM);
}

// Ends the run with its message, first to the report, then to the console.
[[noreturn]] void StopAt(const io::Layout& message, double v) {
  io::IO.REPORT.Write(message, {CS.SLIM, v});
  io::IO.CONSOLE.Write(message, {CS.SLIM, v});
  io::Stop(io::kExitOk);
}

// A step below the resolution of the path variable leaves it where it was:
// the path would repeat the same point for ever, so the run ends here as a
// fault of its input (SINC too small for the variable).
void ExpectMoved(double before, double after) {
  if (after != before) return;
  io::IO.REPORT.Write(kStepWithoutEffect, {CS.STEP, after});
  io::IO.CONSOLE.Write(kStepWithoutEffect, {CS.STEP, after});
  io::Stop(io::kExitInputError);
}

void TemperatureStep() {
  ExpectMoved(CS.TEMP, CS.TEMP + CS.STEP);
  CS.TEMP = CS.TEMP + CS.STEP;
  io::IO.REPORT.Write(kTemperatureChanged, {CS.STEP, CS.TEMP});
  io::IO.CONSOLE.Write(kNextTemperature, {CS.STEP});
  if (CS.TEMP > kTemperatureCapC) {
    io::IO.REPORT.Write(kTemperatureCap, {CS.TEMP});
    io::IO.CONSOLE.Write(kTemperatureCap, {CS.TEMP});
    io::Stop(io::kExitOk);
  }
  // Without OFLAG the imposed oxygen fugacity holds only at the starting
  // temperature; the following solves let the gas set it.
  if (CS.OFLAG == 0) {
    CS.FO2LOG = 0;
    CS.FO2 = 0;
  }
  if (!WithinLimit(CS.TEMP)) StopAt(kTemperatureLimit, CS.TEMP);
  // The constants at the new temperature (TK, log K of the gas species and
  // the minerals; the pressure's logarithm is kept current with them).
  RecomputeLogK();
}

// log K does not depend on pressure: only the pressure's logarithm changes.
void PressureStep() {
  ExpectMoved(CS.PFLUID, CS.PFLUID + CS.STEP);
  CS.PFLUID = CS.PFLUID + CS.STEP;
  io::IO.REPORT.Write(kPressureChanged, {CS.STEP, CS.PFLUID});
  io::IO.CONSOLE.Write(kNextPressure, {CS.STEP});
  CS.LOGP = std::log10(CS.PFLUID);
  if (!WithinLimit(CS.PFLUID)) StopAt(kPressureLimit, CS.PFLUID);
}

void TitrationPathStep() {
  ExpectMoved(CS.TOTMIX, CS.TOTMIX + CS.STEP);
  TitrateStep();
  if (!WithinLimit(CS.TOTMIX)) StopAt(kMixingLimit, CS.TOTMIX);
}

// A mixing gas at the system's own temperature leaves the temperature, and
// so the constants, unchanged.
void MixingPathStep() {
  ExpectMoved(CS.TOTMIX, CS.TOTMIX + CS.STEP);
  MixStep();
  if (!WithinLimit(CS.TOTMIX)) StopAt(kMixingLimit, CS.TOTMIX);
  if (CS.TEMP != CS.TEMPC) RecomputeLogK();
}

}  // namespace

void Fractionate() {
  if (CS.IFRAC <= 0) {
    io::IO.REPORT.Write(kSolidsCarried);
  } else {
    // The solids formed so far leave the system; the minerals stay in the
    // matrix with their amounts as starting values of the next solve.
    for (int c = 1; c <= CS.NCOMP; ++c) CS.MTOT(c) = CS.MTOT(c) - CS.SOLMOL(c);
    io::IO.REPORT.Write(kSolidsLeftBehind);
    io::IO.CONSOLE.Write(kSolidsLeftBehind);
  }
}

void StepPath() {
  if (CS.INCP != 0) {
    PressureStep();
  } else if (CS.MINSOL != 0) {
    TitrationPathStep();
  } else if (CS.TEMPC != 0) {
    MixingPathStep();
  } else {
    TemperatureStep();
  }

  // Fractionation, on normal steps only: a search step moves back and forth
  // across a phase boundary and must not take solids out each time.
  if (CS.STEP == CS.SINC) Fractionate();

  // The search ends when the step has shrunk to a small step against the
  // direction of the path, or to below 0.24 of SINC: from then on
  // the saturation test solves again instead of stepping back.
  if ((std::fabs(CS.STEP) < kSmallStep && CS.SINC * CS.STEP < 0) ||
      std::fabs(CS.STEP / CS.SINC) < kSmallRatio) {
    CS.LOOC = 0;
  }
}

}  // namespace quon
