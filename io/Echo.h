// The report's first record and the data echo: what the run will use, as
// read from the run input and selected from the database, before anything
// is computed.
#pragma once

#include <span>
#include <string>

#include "io/Units.h"
#include "solver/ChemicalSystem.h"

namespace quon {

// The report's first record: the page-eject mark "1" in column 1.
void WritePageStart(io::RunFiles& io);

// The echo: titles, components, parameters and options (these two blocks
// also on the console), the derived species and minerals with their log K
// at the starting temperature, and on the titration path the solid
// reactant. After the options, the values set on the command line (their
// NAME=VALUE texts), when there are any. Changes no state.
void WriteDataEcho(const ChemicalSystem& cs, io::RunFiles& io,
                   std::span<const std::string> from_command_line = {});

// Ends a run whose NLOOP is 0 after its echo: the END DATA ECHO line to the
// console, then to the report, and an orderly stop.
[[noreturn]] void WriteEchoEnd(io::RunFiles& io);

}  // namespace quon
