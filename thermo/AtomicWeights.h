// Standard atomic weights, for the molecular weights of a database built
// from elemental compositions.
#pragma once

#include <string>
#include <string_view>

namespace quon {

// The atomic weight, g/mol, of the element with this symbol, matched without
// regard to letter case ("CL", "Cl"), or 0 when no element has it. The
// values are the IUPAC standard atomic weights of 2007 (published 2009);
// an element without a stable isotope has the mass of its longest-lived one.
// D is deuterium and E the electron (the charge of an ion's composition).
double AtomicWeight(std::string_view symbol);

// The symbol as the periodic table writes it ("Cl" for "CL"), or the text
// itself when no element has it.
std::string ElementSymbol(std::string_view symbol);

}  // namespace quon
