/* A volcanic plume as a transport model sees it: 1,000 cells along the
 * plume's axis, each a mixture of the cooling gas of examples/cooling (at
 * 1100 C as it leaves the vent) with dry air at 25 C, the share of air
 * growing from the vent outwards. The model calls quon_equilibrate once per
 * cell, each cell starting from the equilibrium of its neighbour nearer the
 * vent, as a transport code steps from cell to cell.
 *
 *   coupling DATABASE [--check] [--quiet]
 *
 * DATABASE is the thermodynamic database (examples/morvaxin.dat). The
 * program prints every 50th cell: its air ratio, temperature, log fO2, the
 * passes its solve took and the minerals present. With --check it also
 * checks what a model relies on, and exits with status 1 when a check
 * fails: every cell settled with a passing certificate, the components of
 * every cell conserved between the gas and the minerals, and every 25th
 * cell solved again from a cold start reaching the same equilibrium.
 */
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "quon.h"

enum { CELLS = 1000, NCOMP = 18, MAXMIN = 64 };

/* The cooling gas, moles per unit (about 100 mol of gas). */
static const char *const kComponents[NCOMP] = {"H2",   "H2O",  "CO2",   "SO2",   "HCL",   "HF",
                                               "N2",   "NACL", "KCL",   "CACL2", "MGCL2", "FECL2",
                                               "ALF3", "SIF4", "TICL4", "CUCL",  "PBCL2", "AR"};
static const double kGas[NCOMP] = {2.85,  82.75, 8.05, 5.6,  1.0,  0.1,  0.2,  0.002, 0.0008,
                                   5e-05, 3e-05, 5e-4, 2e-5, 2e-4, 1e-6, 1e-5, 1e-5,  5e-4};
/* One unit of dry air, 100 mol: N2 78.084, O2 20.946 (as 2 H2O - 2 H2), Ar
 * 0.934, CO2 0.042. */
static const double kAir[NCOMP] = {-41.892, 41.892, 0.042, 0, 0, 0, 78.084, 0, 0,
                                   0,       0,      0,     0, 0, 0, 0,      0, 0.934};

static const double kVentTemp = 1100.0; /* deg C */
static const double kAirTemp = 25.0;    /* deg C */
static const double kMaxAir = 4.0;      /* units of air per unit of gas at the last cell */

/* Units of air per unit of gas in cell k: the plume entrains air at a rate
 * that grows with its width. */
static double AirRatio(int k) {
  const double s = (double)k / (CELLS - 1);
  return kMaxAir * s * s;
}

/* The temperature of the mixture: gas and air weighted by their units, as
 * quon's own mixing path weighs them. */
static double MixTemp(double r) {
  return (kVentTemp + r * kAirTemp) / (1.0 + r);
}

static void Totals(int k, double *totals) {
  const double r = AirRatio(k);
  for (int c = 0; c < NCOMP; ++c) totals[c] = kGas[c] + r * kAir[c];
}

/* One cell's equilibrium, from `start` (NULL: cold). */
static int Solve(const quon_database *db, int k, const quon_result *start, quon_result *out) {
  double totals[NCOMP];
  Totals(k, totals);
  quon_equilibrium_input in;
  quon_equilibrium_input_init(&in);
  in.temp_c = MixTemp(AirRatio(k));
  in.p_atm = 1.0;
  in.n_components = NCOMP;
  in.component_names = kComponents;
  in.totals = totals;
  in.robust = 1;
  return quon_equilibrate(db, &in, start, out);
}

static int failures = 0;

static void Fail(int k, const char *what) {
  fprintf(stderr, "coupling: cell %d: %s\n", k, what);
  ++failures;
}

/* The components of cell k in the gas and the minerals against its totals. */
static void CheckConserved(int k, const quon_result *res) {
  double totals[NCOMP], gas[NCOMP], solid[NCOMP];
  Totals(k, totals);
  if (quon_result_component_count(res) != NCOMP ||
      quon_result_components(res, NCOMP, gas, solid) != QUON_OK) {
    Fail(k, "no component amounts");
    return;
  }
  for (int c = 0; c < NCOMP; ++c) {
    /* Components are named in the result in database order, which is the
     * order of kComponents. */
    if (strcmp(quon_result_component_name(res, c), kComponents[c]) != 0) {
      Fail(k, "components out of order");
      return;
    }
    const double scale = fabs(totals[c]) > 1e-3 ? fabs(totals[c]) : 1e-3;
    if (!(fabs(gas[c] + solid[c] - totals[c]) <= 1e-8 * scale)) {
      char text[160];
      snprintf(text, sizeof text, "%s not conserved: gas %.10g + solids %.10g, total %.10g",
               kComponents[c], gas[c], solid[c], totals[c]);
      Fail(k, text);
    }
  }
}

/* The same equilibrium: the same minerals, the gas and the minerals to
 * within what the iteration's tolerance leaves. */
static void CheckSame(int k, const quon_result *warm, const quon_result *cold) {
  const int ns = quon_result_species_count(warm);
  const int nm = quon_result_mineral_count(warm);
  if (ns != quon_result_species_count(cold) || nm != quon_result_mineral_count(cold) ||
      nm > MAXMIN) {
    Fail(k, "warm and cold starts select different species or minerals");
    return;
  }
  double *lw = malloc(sizeof(double) * (size_t)ns), *lc = malloc(sizeof(double) * (size_t)ns);
  double mw[MAXMIN], mc[MAXMIN];
  quon_result_gas(warm, ns, NULL, lw);
  quon_result_gas(cold, ns, NULL, lc);
  quon_result_minerals(warm, nm, mw, NULL, NULL);
  quon_result_minerals(cold, nm, mc, NULL, NULL);
  for (int i = 0; i < ns; ++i) {
    /* log f to 1e-6 wherever the species matters (above 1e-30 atm). */
    if ((lw[i] > -30 || lc[i] > -30) && !(fabs(lw[i] - lc[i]) <= 1e-6)) {
      char text[160];
      snprintf(text, sizeof text, "log f of %s: %.9f warm, %.9f cold",
               quon_result_species_name(warm, i), lw[i], lc[i]);
      Fail(k, text);
    }
  }
  for (int j = 0; j < nm; ++j) {
    if ((mw[j] != 0) != (mc[j] != 0) || fabs(mw[j] - mc[j]) > 1e-7 * fabs(mc[j]) + 1e-14) {
      char text[160];
      snprintf(text, sizeof text, "%s: %.10g mol warm, %.10g mol cold",
               quon_result_mineral_name(warm, j), mw[j], mc[j]);
      Fail(k, text);
    }
  }
  free(lw);
  free(lc);
}

static void PrintCell(int k, const quon_result *res) {
  const int o2 = quon_result_species_index(res, "O2");
  const int ns = quon_result_species_count(res);
  const int nm = quon_result_mineral_count(res);
  double *logf = malloc(sizeof(double) * (size_t)ns);
  double moles[MAXMIN];
  quon_result_gas(res, ns, NULL, logf);
  quon_result_minerals(res, nm < MAXMIN ? nm : MAXMIN, moles, NULL, NULL);
  printf("%5d %7.4f %8.2f %8.3f %4d ", k, AirRatio(k), quon_result_temp_c(res),
         o2 >= 0 ? logf[o2] : 0.0, quon_result_iterations(res));
  for (int j = 0; j < nm && j < MAXMIN; ++j)
    if (moles[j] > 0) printf(" %s", quon_result_mineral_name(res, j));
  printf("\n");
  free(logf);
}

int main(int argc, char **argv) {
  const char *path = NULL;
  int check = 0, quiet = 0;
  for (int a = 1; a < argc; ++a) {
    if (strcmp(argv[a], "--check") == 0) {
      check = 1;
    } else if (strcmp(argv[a], "--quiet") == 0) {
      quiet = 1;
    } else if (path == NULL) {
      path = argv[a];
    } else {
      path = NULL;
      break;
    }
  }
  if (path == NULL) {
    fprintf(stderr, "usage: coupling DATABASE [--check] [--quiet]\n");
    return 2;
  }

  char message[512];
  quon_database *db = NULL;
  if (quon_database_open(path, 0, &db, message, sizeof message) != QUON_OK) {
    fprintf(stderr, "coupling: %s\n", message);
    return 1;
  }
  /* One result per cell: a transport model keeps each cell's equilibrium
   * as the start of that cell at the next time step. */
  quon_result **cells = calloc(CELLS, sizeof *cells);
  quon_result *cold = NULL;
  int status = cells != NULL ? quon_result_create(&cold) : QUON_ERROR_MEMORY;
  for (int k = 0; k < CELLS && status == QUON_OK; ++k) status = quon_result_create(&cells[k]);
  if (status != QUON_OK) {
    fprintf(stderr, "coupling: out of memory\n");
    return 1;
  }

  long passes = 0;
  if (!quiet) printf(" cell    air   temp_c  log_fO2 passes  minerals\n");
  for (int k = 0; k < CELLS; ++k) {
    const quon_result *start = k > 0 ? cells[k - 1] : NULL;
    if (Solve(db, k, start, cells[k]) != QUON_OK) {
      Fail(k, quon_result_message(cells[k]));
      continue;
    }
    passes += quon_result_iterations(cells[k]);
    if (!quiet && k % 50 == 0) PrintCell(k, cells[k]);
    if (check) {
      double figures[4];
      int passed = 0;
      if (quon_result_certificate(cells[k], figures, &passed) != QUON_OK || !passed)
        Fail(k, "certificate not passed");
      CheckConserved(k, cells[k]);
      if (k % 25 == 0) {
        if (Solve(db, k, NULL, cold) != QUON_OK)
          Fail(k, quon_result_message(cold));
        else
          CheckSame(k, cells[k], cold);
      }
    }
  }
  if (!quiet) {
    PrintCell(CELLS - 1, cells[CELLS - 1]);
    printf("%d cells, %ld Newton-Raphson passes, %.1f per cell\n", CELLS, passes,
           (double)passes / CELLS);
  }

  for (int k = 0; k < CELLS; ++k) quon_result_free(cells[k]);
  free(cells);
  quon_result_free(cold);
  quon_database_close(db);
  if (failures > 0) {
    fprintf(stderr, "coupling: %d check%s failed\n", failures, failures == 1 ? "" : "s");
    return 1;
  }
  if (check && !quiet) printf("every check passed\n");
  return 0;
}
