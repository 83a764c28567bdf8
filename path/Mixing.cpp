// Gas mixing along the reaction path.
#include "path/Mixing.h"

#include "io/FieldFormat.h"
#include "io/Units.h"
#include "solver/ChemicalSystem.h"

namespace quon {

namespace {

const io::Layout kMixerFraction(R"(/,5X,"MIXER FRACTION: ",G10.4,/)");
const io::Layout kNewMixerFraction(
    R"(5X,"NEW MIXER FRACTION: ",G10.4,/,5X,"RESULTING TEMPERATURE: ",F8.3," DEG.C.",/)");

}  // namespace

void MixStep() {
  io::IO.REPORT.Write(kMixerFraction, {CS.TOTMIX});
  io::IO.CONSOLE.Write(kMixerFraction, {CS.TOTMIX});

  for (int c = 1; c <= CS.NCOMP; ++c) CS.MTOT(c) = CS.MTOT(c) + CS.COMTOT(c) * CS.STEP;

  // The mixture so far (the starting unit plus TOTMIX units) and the STEP
  // units added are weighted by their numbers of units; heat capacities do
  // not enter.
  if (CS.TEMP != CS.TEMPC) {
    CS.TEMP = (CS.TEMPC * CS.STEP + CS.TEMP * (CS.TOTMIX + 1)) / (CS.TOTMIX + 1 + CS.STEP);
  }
  CS.TOTMIX = CS.TOTMIX + CS.STEP;

  io::IO.CONSOLE.Write(kNewMixerFraction, {CS.TOTMIX, CS.TEMP});
  io::IO.REPORT.Write(kNewMixerFraction, {CS.TOTMIX, CS.TEMP});
}

}  // namespace quon
