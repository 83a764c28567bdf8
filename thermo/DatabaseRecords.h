// The record layouts of the database file, shared by its reader and by the
// builder that writes it.
#pragma once

#include "io/FieldFormat.h"

namespace quon {

// Header record: only columns 1-8 are examined; "********" ends the header.
inline const io::StaticLayout kDatabaseHeaderRecord(R"(A8)");
// Component record: name and molecular weight, g/mol.
inline const io::StaticLayout kDatabaseComponentRecord(R"(A8,5X,F9.4)");
// Species record: name, suppression flag, ITOT, then ITOT (coefficient,
// database component) pairs, the first of which stands for the species.
inline const io::StaticLayout kDatabaseSpeciesRecord(R"(A8,7X,A1,I1,7(F6.3,I2),F5.3,I2)");
// Mineral record: name, flag, molecular weight, ITOT, ITOT formula pairs,
// and in the field pair after them the solid-solution exponent and index.
inline const io::StaticLayout kDatabaseMineralRecord(
    R"(A8,A1,1X,F7.2,I2,1X,7(F6.3,I2),F4.3,I2,F6.3,I2,F6.3)");
// Third record of a log K block: the coefficients a..e.
inline const io::StaticLayout kDatabaseLogKRecord(R"(8X,5D14.7)");

}  // namespace quon
