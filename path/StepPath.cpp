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

const io::StaticLayout kTemperatureChanged(
    R"("  TEMPERATURE CHANGED BY ",F8.3," DEGREES TO ",F8.3," DEGREES C.",/)");
const io::StaticLayout kNextTemperature(R"(5X," NEXT TEMPERATURE CHANGE OF ",F8.3,"DEG.C.",/,/,/)");
const io::StaticLayout kTemperatureCap(
    R"(/,/,/,5X,"TEMPERATURE GREATER THAN 1227 C. TEMP =",F8.3,/,5X,"EXECUTION STOPPED.",/,/)");
const io::StaticLayout kTemperatureLimit(
    R"(/,/,/,5X,"TEMPERATURE REACHED GIVEN LIMIT OF ",F8.3,/,5X,"TEMP = ",F8.3,"  EXECUTION STOPPED.",/,/)");
const io::StaticLayout kPressureChanged(
    R"("  PRESSURE CHANGED BY ",F8.3," ATM TO ",F8.3," ATM",/)");
const io::StaticLayout kNextPressure(R"(5X," NEXT PRESSURE CHANGE OF ",F8.3," ATM",/,/,/)");
const io::StaticLayout kPressureLimit(
    R"(/,/,/,5X,"PRESSURE REACHED GIVEN LIMIT OF ",F8.3,/,5X,"PFLUID = ",F8.3,"  EXECUTION STOPPED.",/,/)");
const io::StaticLayout kMixingLimit(
    R"(/,/,/,5X,"MIXING FRACTION REACHED GIVEN LIMIT OF ",G10.4,/,5X,"TOTMIX = ",G10.4,"  EXECUTION STOPPED.",/,/)");
const io::StaticLayout kStepWithoutEffect(
    R"(/,/,/,5X,"PATH STEP OF ",G10.4," LEAVES THE PATH VARIABLE AT ",G12.6,/,5X,"EXECUTION STOPPED.",/,/)");
const io::StaticLayout kSolidsCarried(R"(5X,"SOLIDS AND GASES CARRIED")");
const io::StaticLayout kSolidsLeftBehind(R"(5X,"SOLIDS ONLY LEFT BEHIND")");

constexpr double kTemperatureCapC = 1227;
constexpr double kSmallStep = static_cast<double>(0.05f);   // 0.05 in single precision
constexpr double kSmallRatio = static_cast<double>(0.24f);  // 0.24 in single precision

// The path goes on while its variable has not passed SLIM in the direction
// of SINC.
bool WithinLimit(const ChemicalSystem& cs, double v) {
  return (cs.SINC > 0 && v <= cs.SLIM) || (cs.SINC < 0 && v >= cs.SLIM);
}

// Ends the run with its message, first to the report, then to the console.
[[noreturn]] void StopAt(ChemicalSystem& cs, io::RunFiles& io, const io::Layout& message,
                         double v) {
  io.REPORT.Write(message, {cs.SLIM, v});
  io.CONSOLE.Write(message, {cs.SLIM, v});
  io::Stop(io::kExitOk);
}

// A step below the resolution of the path variable leaves it where it was:
// the path would repeat the same point for ever, so the run ends here as a
// fault of its input (SINC too small for the variable).
void ExpectMoved(ChemicalSystem& cs, io::RunFiles& io, double before, double after) {
  if (after != before) return;
  io.REPORT.Write(kStepWithoutEffect, {cs.STEP, after});
  io.CONSOLE.Write(kStepWithoutEffect, {cs.STEP, after});
  io::Stop(io::kExitInputError);
}

void TemperatureStep(ChemicalSystem& cs, io::RunFiles& io) {
  ExpectMoved(cs, io, cs.TEMP, cs.TEMP + cs.STEP);
  cs.TEMP = cs.TEMP + cs.STEP;
  io.REPORT.Write(kTemperatureChanged, {cs.STEP, cs.TEMP});
  io.CONSOLE.Write(kNextTemperature, {cs.STEP});
  if (cs.TEMP > kTemperatureCapC) {
    io.REPORT.Write(kTemperatureCap, {cs.TEMP});
    io.CONSOLE.Write(kTemperatureCap, {cs.TEMP});
    io::Stop(io::kExitOk);
  }
  // Without OFLAG the imposed oxygen fugacity holds only at the starting
  // temperature; the following solves let the gas set it.
  if (cs.OFLAG == 0) {
    cs.FO2LOG = 0;
    cs.FO2 = 0;
  }
  if (!WithinLimit(cs, cs.TEMP)) StopAt(cs, io, kTemperatureLimit, cs.TEMP);
  // The constants at the new temperature (TK, log K of the gas species and
  // the minerals; the pressure's logarithm is kept current with them).
  RecomputeLogK(cs, io);
}

// log K does not depend on pressure: only the pressure's logarithm changes.
void PressureStep(ChemicalSystem& cs, io::RunFiles& io) {
  ExpectMoved(cs, io, cs.PFLUID, cs.PFLUID + cs.STEP);
  cs.PFLUID = cs.PFLUID + cs.STEP;
  io.REPORT.Write(kPressureChanged, {cs.STEP, cs.PFLUID});
  io.CONSOLE.Write(kNextPressure, {cs.STEP});
  cs.LOGP = std::log10(cs.PFLUID);
  if (!WithinLimit(cs, cs.PFLUID)) StopAt(cs, io, kPressureLimit, cs.PFLUID);
}

void TitrationPathStep(ChemicalSystem& cs, io::RunFiles& io) {
  ExpectMoved(cs, io, cs.TOTMIX, cs.TOTMIX + cs.STEP);
  TitrateStep(cs, io);
  if (!WithinLimit(cs, cs.TOTMIX)) StopAt(cs, io, kMixingLimit, cs.TOTMIX);
}

// A mixing gas at the system's own temperature leaves the temperature, and
// so the constants, unchanged.
void MixingPathStep(ChemicalSystem& cs, io::RunFiles& io) {
  ExpectMoved(cs, io, cs.TOTMIX, cs.TOTMIX + cs.STEP);
  MixStep(cs, io);
  if (!WithinLimit(cs, cs.TOTMIX)) StopAt(cs, io, kMixingLimit, cs.TOTMIX);
  if (cs.TEMP != cs.TEMPC) RecomputeLogK(cs, io);
}

}  // namespace

void Fractionate(ChemicalSystem& cs, io::RunFiles& io) {
  if (cs.IFRAC <= 0) {
    io.REPORT.Write(kSolidsCarried);
  } else {
    // The solids formed so far leave the system; the minerals stay in the
    // matrix with their amounts as starting values of the next solve.
    for (int c = 1; c <= cs.NCOMP; ++c) cs.MTOT(c) = cs.MTOT(c) - cs.SOLMOL(c);
    io.REPORT.Write(kSolidsLeftBehind);
    io.CONSOLE.Write(kSolidsLeftBehind);
  }
}

void StepPath(ChemicalSystem& cs, io::RunFiles& io) {
  if (cs.INCP != 0) {
    PressureStep(cs, io);
  } else if (cs.MINSOL != 0) {
    TitrationPathStep(cs, io);
  } else if (cs.TEMPC != 0) {
    MixingPathStep(cs, io);
  } else {
    TemperatureStep(cs, io);
  }

  // Fractionation, on normal steps only: a search step moves back and forth
  // across a phase boundary and must not take solids out each time.
  if (cs.STEP == cs.SINC) Fractionate(cs, io);

  // The search ends when the step has shrunk to a small step against the
  // direction of the path, or to below 0.24 of SINC: from then on
  // the saturation test solves again instead of stepping back.
  if ((std::fabs(cs.STEP) < kSmallStep && cs.SINC * cs.STEP < 0) ||
      std::fabs(cs.STEP / cs.SINC) < kSmallRatio) {
    cs.LOOC = 0;
  }
}

}  // namespace quon
