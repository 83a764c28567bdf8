// The one state record of a run: everything a run knows, from the run
// input and the database to the Newton-Raphson system.
//
// Index letters used throughout:
//   i  species 1..NS (components 1..NCOMP first, then derived gas species)
//   c  component 1..NCOMP;  d  database component number 1..42
//   j  mineral 1..NMTOT (database order);  p  matrix position 1..NMIN
//   h  solid-solution index 1..15;  K  active solid solution 1..15
//   m  member slot 1..20;  r  solid reactant 1..NOX;  k  formula entry 1..8
//   Newton-Raphson variables and equations: 1..NCOMP components,
//   NCOMP+1 the total moles of gas, NCOMP+1+p the mineral at position p.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "solver/Arrays.h"

namespace quon {

// ---- limits ---------------------------------------------------------------
constexpr int MAXC = 42;      // components per run; database component numbers
constexpr int MAXSP = 650;    // species slots, components included
constexpr int MAXMIN = 450;   // mineral slots
constexpr int MAXITOT = 8;    // formula entries of a species, mineral or reactant
constexpr int MAXSS = 15;     // solid-solution indices
constexpr int MAXMEM = 20;    // members of one solid-solution index
constexpr int MAXN = 85;      // size of the Newton-Raphson system
constexpr int MAXPHASE = 42;  // minerals in the matrix at once
constexpr int MAXOX = 42;     // solid reactants
constexpr int MAXSUP = 20;    // suppressed names

struct ChemicalSystem {
  // ---- titles, run parameters and options ---------------------------------
  Title TITLE1;          // first title line of the run
  Title TITLE2;          // second title line of the run
  double ERPC = 0;       // convergence tolerance of the iteration, moles
  double FO2LOG = 0;     // log10 of the imposed oxygen fugacity; 0 means none
  double FO2 = 0;        // imposed oxygen fugacity, atm; 0 when none
  double PFLUID = 0;     // fluid pressure, atm
  double LOGP = 0;       // log10 PFLUID
  double TEMP = 0;       // temperature, deg C
  double TK = 0;         // temperature, K: TEMP + 273.15 (single precision)
  double SINC = 0;       // increment of the path variable per step
  double SLIM = 0;       // limit of the path variable
  double GASTOT = 0;     // total moles of gas; Newton variable NCOMP+1
  double TEMPC = 0;      // temperature of the mixing gas, deg C; 0: no mixing
  double TOTMIX = 0;     // mixing fraction, or amount of solid, added so far
  double SOLMIN = 0;     // when negative, least amount of a pure mineral
  double RM = 0;         // damping factor of the iteration
  double GASGRM = 0;     // weight of the starting gas, grams
  double SUPRNT = 0;     // derived species with fewer moles are not printed
  int bsto = 0;          // records in the database's component block
  int IFRAC = 0;         // 1 or more: solids are left behind at each step
  int IPUNCH = 0;        // plot-file content 0..4
  int NLOOP = 0;         // pass limit of one equilibrium; 0: echo only
  int ISTEP = 0;         // iteration trace: 0 none, 1 full, other short
  int LIMSOL = 0;        // solid solutions: 0 off, 1 on, 2+ members may leave
  int LOOC = 0;          // saturation-test option; 3: single equilibrium
  int ITREF = 0;         // iterative refinement: 0 none, 1 residual, other full
  int IDEAL = 0;         // carried through to the echo and the pickup only
  int INCREM = 0;        // not 0: every step is a normal step of SINC
  int INCP = 0;          // not 0: pressure path
  int MINSOL = 0;        // solid titration: 0 none, 1-2 grams, 3+ moles
  int OFLAG = 0;         // 0: the imposed fO2 is dropped at the first T step
  bool robust = false;   // robust mode (--robust); not part of the run input
  bool SEARCH = false;   // robust mode: the iteration's steps are searched on a merit
  double LOGSTEP = 2.7;  // robust mode: largest change of a log mole number in a pass

  // ---- counts ---------------------------------------------------------------
  int NCOMP = 0;  // components of the run
  int NS = 0;     // last species
  int NMTOT = 0;  // minerals selected from the database
  int NMIN = 0;   // minerals in the matrix
  int N = 0;      // size of the Newton-Raphson system

  // ---- per species i = 1..NS ---------------------------------------------
  Vec<Name, MAXSP> NAME;             // species name
  Vec<double, MAXSP> MTRY;           // moles; components are iteration variables
  Vec<double, MAXSP> GAMMA;          // fugacity coefficient
  Vec<double, MAXSP> FUG;            // fugacity, atm, as last evaluated
  Vec<double, MAXSP> LOGFUG;         // log10 FUG of a derived species at the last pass
  Vec<int, MAXSP> CAPPED;            // 1: derived species held at LOGCAP at the last pass
  Vec<double, MAXSP> LOGKSP;         // log K of dissociation (derived species)
  Vec<double, MAXSP> DNU;            // sum of component coefficients minus 1
  Vec<int, MAXSP> ITOT;              // formula entries; entry 1 is the species
  Mat<double, MAXSP, MAXITOT> COEF;  // coefficient of entry k; COEF(i,1) = -1
  Mat<int, MAXSP, MAXITOT> ICOMP;    // component of entry k; ICOMP(i,1) = i
  Mat<double, MAXSP, 5> KCOEF;       // log K coefficients a..e of species i

  // ---- per component c = 1..NCOMP, database component d = 1..42 ----------
  Vec<int, MAXC> SAQ;        // database component number of component c
  Vec<int, MAXC> IMAP;       // component of database number d; 0 when unused
  Vec<double, MAXC> MWC;     // molecular weight of component c, g/mol
  Vec<double, MAXC> MTOT;    // total moles of component c in the system
  Vec<double, MAXC> MTOT0;   // moles of component c in the gas phase
  Vec<double, MAXC> SOLMOL;  // moles of component c held in the minerals
  Vec<double, MAXC> COMTOT;  // moles of component c per unit of mixing gas

  // ---- minerals listed in the run input as present, k = 1..NLIST ---------
  int NLIST = 0;                  // minerals listed in the run input
  Vec<Name, MAXPHASE> LISTNAM;    // their names
  Vec<double, MAXPHASE> LISTTRY;  // their starting moles

  // ---- per mineral j = 1..NMTOT -------------------------------------------
  Vec<Name, MAXMIN> MINNAM;            // mineral name
  Vec<double, MAXMIN> MWMIN;           // molecular weight, g/mol
  Vec<int, MAXMIN> ITOTM;              // formula pairs of mineral j
  Mat<double, MAXMIN, MAXITOT> COEFM;  // coefficient of pair k
  Mat<int, MAXMIN, MAXITOT> ICOMPM;    // component of pair k
  Vec<double, MAXMIN> SUMNU;           // sum of |COEFM(j, k)|
  Vec<double, MAXMIN> B;               // solid-solution exponent
  Vec<int, MAXMIN> SSIDX;              // solid-solution index; 0 pure phase
  Mat<double, MAXMIN, 5> KCOEFM;       // log K coefficients a..e of mineral j
  Vec<double, MAXMIN> LOGK;            // log K of dissociation
  Vec<double, MAXMIN> MINTRY;          // moles of mineral j
  Vec<double, MAXMIN> MINSTART;        // moles of matrix mineral j when the last solve began
  Vec<double, MAXMIN> SISHIFT;         // robust mode: log(Q/K) its mass action is held at; 0 mostly
  Vec<int, MAXMIN> MINPOS;             // position in MINLST; 0 not in matrix
  Vec<int, MAXMIN> ACTSS;              // active solid solution K; 0 none
  Vec<double, MAXMIN> GAMMIN{1.0};     // end-member activity coefficient
  Vec<double, MAXMIN> LOGQ;            // log Q as last computed; 666 printed
  Vec<double, MAXMIN> DENS;            // density, g/cm3; 0 means not given

  // ---- the matrix: minerals whose amounts are iteration variables --------
  Vec<int, MAXMIN> MINLST;  // mineral at matrix position p = 1..NMIN

  // ---- solid solutions -----------------------------------------------------
  Vec<int, MAXSS> NMEM;            // member slots used of index h
  Mat<int, MAXSS, MAXMEM> MEMBER;  // mineral in slot m of index h
  Vec<double, MAXSS> SUMX;         // sum of XEQ of index h in a test
  Mat<double, MAXSS, MAXMEM> XEQ;  // equilibrium mole fraction, slot m
  Vec<double, MAXSS> SSTOT;        // moles of active solid solution K

  // ---- solid reactants r = 1..NOX -----------------------------------------
  int NOX = 0;                         // solid reactants listed
  Vec<Name, MAXOX> NOMOX;              // reactant name
  Vec<double, MAXOX> WTPC;             // share of the solid, percent
  Vec<double, MAXOX> MWOX;             // molecular weight; 0 not found
  Vec<int, MAXOX> ITOX;                // formula pairs of reactant r
  Mat<double, MAXOX, MAXITOT> COEFOX;  // coefficient of pair k
  Mat<int, MAXOX, MAXITOT> ICOMPOX;    // component of pair k
  Name UNITOX = Name("GRAMS   ");      // unit label of solid amounts

  // ---- suppressed names ------------------------------------------------------
  int NSUPNM = 0;            // names suppressed for the run
  Vec<Name, MAXSUP> SUPNAM;  // species or minerals the run must not use

  // ---- Newton-Raphson system, indices 1..N ---------------------------------
  Mat<double, MAXN, MAXN, true> A;    // Jacobian: row equation, column variable
  Vec<double, MAXN> F;                // residuals; the system is A DELTA = -F
  Mat<double, MAXN, MAXN, true> ALU;  // LU factors of A, rows interchanged
  Vec<int, MAXN> IV;                  // pivot rows; IV(N) sign of permutation, 0 singular
  Vec<double, MAXN> BRHS;             // right-hand side -F kept for refinement
  Vec<double, MAXN> RESV;             // refinement residual, then correction
  Vec<double, MAXN> DELTA;            // the Newton step
  Vec<double, MAXN> FTOL;             // convergence tolerance of equation i
  Vec<double, MAXN> WDAMP{1.0};       // damping weight of equation i
  Vec<double, MAXN> FPREV{1e65};      // undamped residual at the previous pass
  int IER = 0;                        // refinement corrections of the last solve
  double GREF = 0;                    // reference total of gas of a calculation
  double LOGCAP = 0;                  // cap on log moles of derived species

  // ---- path and report values ----------------------------------------------
  double STEP = 0;    // step of the path variable for the next move
  double WTGAS = 0;   // weight of the gaseous solution, g
  double SOLGRM = 0;  // grams of the solids in the matrix
  double SOLVOL = 0;  // volume of the solids in the matrix, cm3
  double GASROK = 0;  // starting gas over gas or solid added
  double WTPCT = 0;   // weight percent printed last in the mineral table
};

// Sets the start values of a run in `cs`: limits, zeroed tables, blank
// names, GAMMIN 1, WDAMP 1, FPREV 1e65, FO2 0, STEP 0, UNITOX "GRAMS   ".
void Initialise(ChemicalSystem& cs);

// Copies the state of a run from `from` into `to`, where `to` already holds
// a state of the same run made after its start-up (a whole copy of it, or
// one made by this function since). Left out are the database tables that
// the start-up fills and the run only reads (names, formulas and log K
// coefficients of the species and minerals), which are therefore the same
// in both; the matrices A and ALU, which each pass of a solve assembles and
// factors before it reads them; and the elements past NS or NMTOT of the
// tables by species and by mineral, which keep their start values. Every
// later read of `to` finds what a whole copy would have left there. (With
// the example database, 156 species and 58 minerals, some 29 of the
// record's 373 kilobytes are copied.) Debug builds check that the parts
// left out but the matrices hold the same bytes in both.
void CopyRunState(ChemicalSystem& to, const ChemicalSystem& from);

// A state of a run held to go back to: only the parts of the record that
// CopyRunState copies, packed one after the other (with the example
// database some 29 of the record's 373 kilobytes), so that holding a state
// neither makes nor touches a whole record. Its buffer is made by the first
// Hold and used again by every later one of the same run. Debug builds
// check at each Restore that what it leaves out is the same in both
// records.
class HeldState {
 public:
  // Holds the run state of `cs`.
  void Hold(const ChemicalSystem& cs);
  // Gives the state held back to `cs`, a state of the same run made after
  // its start-up: what CopyRunState(cs, r) does for a record r that holds
  // it.
  void Restore(ChemicalSystem& cs) const;
  bool empty() const { return size_ == 0; }
  // The held moles and matrix position of mineral j = 1..NMTOT.
  double MINTRY(int j) const;
  int MINPOS(int j) const;

 private:
  std::unique_ptr<unsigned char[]> bytes_;  // made uninitialised: every Hold fills it whole
  size_t size_ = 0;
  int ns_ = 0;
  int nmtot_ = 0;
#ifndef NDEBUG
  uint64_t shared_ = 0;  // a fingerprint of what it leaves out, checked at each Restore
#endif
};

}  // namespace quon
