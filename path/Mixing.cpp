// Gas mixing along the reaction path.
#include "path/Mixing.h"

#include "io/FieldFormat.h"
#include "io/Units.h"
#include "solver/ChemicalSystem.h"

namespace quon {

namespace {

const io::StaticLayout kMixerFraction(R"(/,5X,"MIXER FRACTION: ",G10.4,/)");
const io::StaticLayout kNewMixerFraction(
    R"(5X,"NEW MIXER FRACTION: ",G10.4,/,5X,"RESULTING TEMPERATURE: ",F8.3," DEG.C.",/)");

}  // namespace

void MixStep(ChemicalSystem& cs, io::RunFiles& io) {
  io.REPORT.Write(kMixerFraction, {cs.TOTMIX});
  io.CONSOLE.Write(kMixerFraction, {cs.TOTMIX});

  for (int c = 1; c <= cs.NCOMP; ++c) cs.MTOT(c) = cs.MTOT(c) + cs.COMTOT(c) * cs.STEP;

  // The mixture so far (the starting unit plus TOTMIX units) and the STEP
  // units added are weighted by their numbers of units; heat capacities do
  // not enter.
  if (cs.TEMP != cs.TEMPC) {
    cs.TEMP = (cs.TEMPC * cs.STEP + cs.TEMP * (cs.TOTMIX + 1)) / (cs.TOTMIX + 1 + cs.STEP);
  }
  cs.TOTMIX = cs.TOTMIX + cs.STEP;

  io.CONSOLE.Write(kNewMixerFraction, {cs.TOTMIX, cs.TEMP});
  io.REPORT.Write(kNewMixerFraction, {cs.TOTMIX, cs.TEMP});
}

}  // namespace quon
