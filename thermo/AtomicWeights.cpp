/*
 * Looks a symbol up in one constant table by a linear scan and gives back either the weight or the
 * table's own spelling. Both public functions go through Find and differ in what they read from
 * the row and in their answer to a miss. Nothing here changes at run time, so calls may come in
 * any order.
 */
#include "thermo/AtomicWeights.h"

#include <cctype>

namespace quon {
namespace {

struct Element {
  const char* symbol;
  double weight;  // g/mol
};

// IUPAC standard atomic weights 2007; in brackets of the table, the mass of
// the longest-lived isotope of Tc, Pm, Po, At, Rn, Fr, Ra and Ac.
constexpr Element kElements[] = {
    {"H", 1.00794},      {"He", 4.002602},       {"Li", 6.941},       {"Be", 9.012182},
    {"B", 10.811},       {"C", 12.0107},         {"N", 14.0067},      {"O", 15.9994},
    {"F", 18.9984032},   {"Ne", 20.1797},        {"Na", 22.98976928}, {"Mg", 24.3050},
    {"Al", 26.9815386},  {"Si", 28.0855},        {"P", 30.973762},    {"S", 32.065},
    {"Cl", 35.453},      {"Ar", 39.948},         {"K", 39.0983},      {"Ca", 40.078},
    {"Sc", 44.955912},   {"Ti", 47.867},         {"V", 50.9415},      {"Cr", 51.9961},
    {"Mn", 54.938045},   {"Fe", 55.845},         {"Co", 58.933195},   {"Ni", 58.6934},
    {"Cu", 63.546},      {"Zn", 65.38},          {"Ga", 69.723},      {"Ge", 72.64},
    {"As", 74.92160},    {"Se", 78.96},          {"Br", 79.904},      {"Kr", 83.798},
    {"Rb", 85.4678},     {"Sr", 87.62},          {"Y", 88.90585},     {"Zr", 91.224},
    {"Nb", 92.90638},    {"Mo", 95.96},          {"Tc", 97.9072},     {"Ru", 101.07},
    {"Rh", 102.90550},   {"Pd", 106.42},         {"Ag", 107.8682},    {"Cd", 112.411},
    {"In", 114.818},     {"Sn", 118.710},        {"Sb", 121.760},     {"Te", 127.60},
    {"I", 126.90447},    {"Xe", 131.293},        {"Cs", 132.9054519}, {"Ba", 137.327},
    {"La", 138.90547},   {"Ce", 140.116},        {"Pr", 140.90765},   {"Nd", 144.242},
    {"Pm", 144.9127},    {"Sm", 150.36},         {"Eu", 151.964},     {"Gd", 157.25},
    {"Tb", 158.92535},   {"Dy", 162.500},        {"Ho", 164.93032},   {"Er", 167.259},
    {"Tm", 168.93421},   {"Yb", 173.054},        {"Lu", 174.9668},    {"Hf", 178.49},
    {"Ta", 180.94788},   {"W", 183.84},          {"Re", 186.207},     {"Os", 190.23},
    {"Ir", 192.217},     {"Pt", 195.084},        {"Au", 196.966569},  {"Hg", 200.59},
    {"Tl", 204.3833},    {"Pb", 207.2},          {"Bi", 208.98040},   {"Po", 208.9824},
    {"At", 209.9871},    {"Rn", 222.0176},       {"Fr", 223.0197},    {"Ra", 226.0254},
    {"Ac", 227.0278},    {"Th", 232.03806},      {"Pa", 231.03588},   {"U", 238.02891},
    {"D", 2.0141017778}, {"E", 5.4857990943e-4},
};

// The match is on the whole text, blanks included: "cl" finds "Cl", but "CL " with a trailing
// blank has three characters and gives null, as empty text does. The pointer is into the static
// table, so it stays valid after the return.
const Element* Find(std::string_view symbol) {
  for (const Element& e : kElements) {
    std::string_view s = e.symbol;
    // Equal lengths keep symbol[k] in range below and stop "C" from matching "Cl".
    if (s.size() != symbol.size()) continue;
    bool same = true;
    for (size_t k = 0; k < s.size(); ++k) {
      // The casts matter because toupper is undefined for a negative char other than EOF.
      same = same && std::toupper(static_cast<unsigned char>(s[k])) ==
                         std::toupper(static_cast<unsigned char>(symbol[k]));
    }
    if (same) return &e;
  }
  return nullptr;
}

}  // namespace

double AtomicWeight(std::string_view symbol) {
  const Element* e = Find(symbol);
  // Every weight in the table is above zero, even E's 5.4857990943e-4, so 0 can only mean a miss.
  return e == nullptr ? 0.0 : e->weight;
}

std::string ElementSymbol(std::string_view symbol) {
  const Element* e = Find(symbol);
  // Both branches copy, so the result does not depend on the caller's buffer.
  return e == nullptr ? std::string(symbol) : std::string(e->symbol);
}

}  // namespace quon
