// A single equilibrium from memory, for a model that calls it once per cell
// and time step: temperature, pressure and component totals in, the gas and
// the minerals out, no file read or written. It is the single equilibrium
// of a run input with LOOC 3, formed without the file: the same state, the
// same solve (literal) or the same settling of the point with its
// restarts and certificate (robust).
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "solver/Arrays.h"
#include "solver/Certificate.h"
#include "thermo/Database.h"

namespace quon {

// What to solve. Names are as the database spells them (at most 8
// characters, trailing blanks not significant).
struct EquilibriumInput {
  double temp_c = 25;  // temperature, deg C; above 0 K
  double p_atm = 1;    // total pressure, atm; above 0
  // The components of the system and their total moles; the system takes
  // the database's order of components.
  std::vector<std::pair<std::string, double>> totals;
  // Trial values: a component's moles in the gas, "GASTOT", or a mineral
  // that starts in the matrix with these moles (in the order given).
  std::vector<std::pair<std::string, double>> trials;
  std::vector<std::string> suppressed;  // species and minerals not to use
  bool robust = false;                  // settle the point (else one literal solve)
  double tolerance = 0;                 // ERPC; 0: 1e-12
  int max_iterations = 0;               // NLOOP; 0: 200
  int solid_solutions = 1;              // LIMSOL
};

// What Equilibrate returns for a start that holds no equilibrium of the
// database (a misuse of the call), beside the exit statuses of a run.
constexpr int kBadStart = 5;

// An equilibrium, or why there is none. Names have no trailing blanks.
struct Equilibrium {
  int status = -1;      // of the call that wrote it: 0, an io::ExitStatus, kBadStart; -1 never
  std::string message;  // why it failed; empty after a success
  const DatabaseRecords* tables = nullptr;  // the database it was solved with
  bool robust = false;
  double temp_c = 0, p_atm = 0;
  double gastot = 0;                           // total moles of gas
  int passes = 0;                              // Newton-Raphson passes of every solve of the call
  Certificate certificate;                     // robust mode only
  std::vector<std::string> certificate_names;  // the names behind its four figures
  // The gas species (components first, then the derived species), their
  // moles and log10 fugacities (-300 where the fugacity is not positive).
  std::vector<std::string> species;
  std::vector<double> moles, logf;
  // The components: moles in the gas (with their shares of the derived
  // species) and held by the matrix minerals.
  std::vector<std::string> components;
  std::vector<double> gas, solid;
  // Every mineral of the system: moles (0 absent), mole fraction in its
  // solid solution (1 for a pure phase present, 0 absent), solid-solution
  // index (0 pure phase).
  std::vector<std::string> minerals;
  std::vector<double> mineral_moles, fractions;
  std::vector<int> solutions;
  // What a warm start from this equilibrium takes: the component species'
  // moles by component, GASTOT, and the matrix in its order with its moles.
  std::vector<std::pair<Name, double>> start_gas;
  std::vector<std::pair<Name, double>> start_matrix;

  bool ok() const { return status == 0; }
  // No equilibrium: the state of a result never written or of a failure.
  void Clear();
};

// Solves one equilibrium with the database `tables`, starting from `start`
// when it is given (an equilibrium of an earlier call with the same
// database, which may be `out` itself). Returns the status also stored in
// `out`: 0; io::kExitInputError for a bad input (the message names the
// field and the value); io::kExitComputation when no equilibrium is found;
// kBadStart. The calling thread's floating-point mode is set for the call
// and restored.
int Equilibrate(const DatabaseRecords& tables, const EquilibriumInput& in, const Equilibrium* start,
                Equilibrium& out);

}  // namespace quon
