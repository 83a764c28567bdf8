/* quon.h: the C interface of libquon, the gas-solid equilibrium library.
 *
 * Three things are offered:
 *
 *   - a whole run in a folder (quon_run_folder), the same files byte for
 *     byte as the quon program writes there;
 *   - a run of a run input held in memory against a database opened once
 *     (quon_run_memory), which reads and writes no file and gives back the
 *     results table;
 *   - a single equilibrium from memory (quon_equilibrate): temperature,
 *     pressure and component totals in, the gas and the minerals out, with
 *     a warm start from a previous result, as a transport model calls it
 *     once per cell and time step.
 *
 * Conventions
 *
 *   - Every function that can fail returns a status code (QUON_OK or one of
 *     the QUON_ERROR_* codes below). The message of a failure is kept by the
 *     handle it concerns (quon_result_message, quon_table_message) or written
 *     into a buffer the caller gives (char *message, size_t size: at most
 *     size - 1 characters and a terminating NUL; NULL or 0 for none). The
 *     library never prints, never writes to the host's standard output or
 *     standard error, and never ends the process.
 *   - Indices count from 0. Names are NUL-terminated, without the blanks
 *     that pad them to 8 characters in the files, and are compared exactly
 *     (letter case and inner blanks significant): "H2O", "FE(OH)2", "QUARTZ".
 *   - Units: degrees Celsius, atmospheres, moles; log f is log10 of the
 *     fugacity in atm.
 *   - The caller owns what it passes; the library copies what it keeps. A
 *     pointer the library returns (a name, a text) stays valid until the
 *     handle that holds it is next written or freed, as each function says.
 *   - Structures passed in carry their own size in their first member and are
 *     filled with defaults by their init function, so that a program built
 *     against this header keeps working with a later library that adds
 *     members at their end.
 *
 * Threads
 *
 *   - A database is read-only once quon_database_open has returned: any
 *     number of threads may use one database at once. It may be closed only
 *     when no call uses it any more.
 *   - A result is written by the call it is given to as `result` and by
 *     quon_result_free; one thread at a time may do so. A result given as
 *     `start` is only read, so several calls may start from one result at
 *     once. The accessors only read.
 *   - Runs in different folders may go on at once on any threads; two runs
 *     in one folder at once overwrite each other's files, as two processes
 *     would.
 *   - Each call sets the calling thread's floating-point unit to treat
 *     subnormal numbers as zero, as the program does for a whole run, and
 *     restores the previous mode before it returns.
 */
#ifndef QUON_H
#define QUON_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32)
#define QUON_API
#elif defined(QUON_BUILDING_LIBRARY)
#define QUON_API __attribute__((visibility("default")))
#else
#define QUON_API
#endif

/* ---- status codes ---------------------------------------------------------
 * The first five are the quon program's exit statuses. */
enum {
  QUON_OK = 0,                /* done as asked */
  QUON_ERROR_INPUT = 1,       /* bad input: an unknown name, a value that is not a number or out
                                 of range, a file that cannot be read or does not convert */
  QUON_ERROR_COMPUTATION = 2, /* no equilibrium found: no convergence, a singular matrix, a
                                 point that cannot be settled */
  QUON_ERROR_WRITE = 3,       /* an output file could not be written */
  QUON_ERROR_INTERNAL = 4,    /* a fault of the library itself */
  QUON_ERROR_ARGUMENT = 5,    /* a misuse of this interface: a null pointer, a negative count,
                                 an index out of range, a structure of an unknown size */
  QUON_ERROR_MEMORY = 6       /* memory could not be allocated */
};

/* The library's version, "MAJOR.MINOR.PATCH". */
QUON_API const char *quon_version(void);

/* ---- the thermodynamic database -------------------------------------------
 * A database in the layout of morvaxin.dat, parsed once into an immutable
 * form from which every call selects the species and minerals its
 * components can form, with their log K at its temperature. */
typedef struct quon_database quon_database;

/* Opens the database file `path`. `components` is the number of records of
 * its component block (the `bsto` of a run input, 1 to 42); 0 counts them:
 * the records after the header that hold a name and, after it, only a
 * molecular weight with its decimal point. On success *db is the new
 * database; on failure it is NULL and `message` says why (file, line,
 * columns and field of a record that does not convert). A record that a
 * run reads only for the entries it uses (a component's weight, a mineral's
 * log K) is kept with its fault, if any, which fails the calls that use the
 * entry, as it fails such a run, and no other. */
QUON_API int quon_database_open(const char *path, int components, quon_database **db, char *message,
                                size_t size);

/* The same from the file's text held in memory (`length` bytes, not
 * necessarily NUL-terminated); `name` names it in messages (NULL:
 * "morvaxin.dat"). The text is copied as needed: the caller may free it
 * when the call has returned. */
QUON_API int quon_database_open_memory(const char *text, size_t length, const char *name,
                                       int components, quon_database **db, char *message,
                                       size_t size);

/* Frees the database; NULL is ignored. */
QUON_API void quon_database_close(quon_database *db);

/* The database's components in their order (database component numbers 1,
 * 2, ... are indices 0, 1, ...). The names live as long as the database. */
QUON_API int quon_database_component_count(const quon_database *db);
QUON_API const char *quon_database_component_name(const quon_database *db, int index);

/* ---- a single equilibrium ---------------------------------------------- */

/* What quon_equilibrate solves. Fill it with quon_equilibrium_input_init,
 * then set the members. The arrays are read during the call only. */
typedef struct quon_equilibrium_input {
  size_t size; /* sizeof(quon_equilibrium_input), set by the init function */

  double temp_c; /* temperature, deg C; above -273.15 (0 K) */
  double p_atm;  /* total pressure, atm; above 0 */

  /* The components of the system and their total moles (gas and minerals
   * together). Each name is a component of the database, at most once;
   * the components not named are not part of the system. A total is a
   * finite number; it may be negative only for a component that some
   * species or mineral holds with a negative coefficient (H2 in an oxidised
   * gas, whose O2 is 2 H2O - 2 H2). The system's components take the
   * database's order, whatever the order given here. */
  int n_components;
  const char *const *component_names;
  const double *totals;

  /* Optional trial values, by name: a component (its moles as a gas
   * species, above 0), "GASTOT" (the total moles of gas, above 0) or a
   * mineral (it starts in the matrix, the minerals taking the order given,
   * with these moles). Without trial values for the components, and without
   * a start, the gas alone is solved first (every total in the gas) and the
   * iteration starts from it. */
  int n_trials;
  const char *const *trial_names;
  const double *trial_values;

  /* Species and minerals of the database that this equilibrium must not
   * use. */
  int n_suppressed;
  const char *const *suppressed_names;

  /* 0: the literal mode, one Newton-Raphson solve with the minerals given
   * as trial values and no saturation test (a run input's LOOC 3). 1: the
   * robust mode, the point settled with its saturation test (minerals
   * admitted and removed under the phase rule), with restarts, and its
   * certificate. Default 0. */
  int robust;

  double tolerance;    /* convergence tolerance ERPC, moles; default 1e-12 */
  int max_iterations;  /* passes of one Newton-Raphson solve (NLOOP); default 200 */
  int solid_solutions; /* LIMSOL: 0 off, 1 on, 2 on and a member may leave its
                          solution; default 1 */
} quon_equilibrium_input;

/* Fills `input` with the defaults above (and sets its size); the arrays
 * empty, temp_c 25, p_atm 1. */
QUON_API void quon_equilibrium_input_init(quon_equilibrium_input *input);

/* The outcome of an equilibrium: made empty by quon_result_create, filled
 * by quon_equilibrate. */
typedef struct quon_result quon_result;

QUON_API int quon_result_create(quon_result **result);
QUON_API void quon_result_free(quon_result *result); /* NULL is ignored */

/* Solves one equilibrium with the database `db`. No file is read or
 * written. `start` is NULL for a cold start, or a result of an earlier call
 * with the same database (it may be `result` itself): the iteration then
 * starts from its gas (the moles of each component species by name and the
 * total moles of gas) and its minerals (those in the matrix, with their
 * moles), as a transport model starts a cell from its neighbour or from
 * its previous time step; trial values given in `input` take precedence.
 *
 * On QUON_OK `result` holds the equilibrium. On failure it holds no
 * equilibrium and quon_result_message says why; a bad input is
 * QUON_ERROR_INPUT (a name the database does not know, a value that is not
 * a finite number or out of range, a temperature at or below 0 K), an
 * equilibrium that is not found QUON_ERROR_COMPUTATION (the literal
 * iteration reached max_iterations; in robust mode no restart settled the
 * point). */
QUON_API int quon_equilibrate(const quon_database *db, const quon_equilibrium_input *input,
                              const quon_result *start, quon_result *result);

/* The message of the last call that wrote the result: "" after a success.
 * Valid until the result is next written or freed. */
QUON_API const char *quon_result_message(const quon_result *result);

/* The status of the last call that wrote the result (QUON_ERROR_ARGUMENT
 * for a result never written). */
QUON_API int quon_result_status(const quon_result *result);

/* Conditions and counts of the equilibrium. */
QUON_API double quon_result_temp_c(const quon_result *result);
QUON_API double quon_result_p_atm(const quon_result *result);
QUON_API double quon_result_gas_moles(const quon_result *result); /* GASTOT */
/* Newton-Raphson passes of every solve the call made: the one solve of the
 * literal mode; in robust mode the solves of the point with each mineral
 * admitted or removed, and of its restarts, if any. */
QUON_API int quon_result_iterations(const quon_result *result);

/* The gas species, the components first (database order), then the
 * derived species in database order. Names are valid until the result is
 * next written or freed; the index of a name is -1 when it is not a
 * species of the result. quon_result_gas copies the moles and log10
 * fugacities (-300 where the fugacity is not positive) of the first `n`
 * species into the arrays (either may be NULL); n may not exceed the
 * count. */
QUON_API int quon_result_species_count(const quon_result *result);
QUON_API const char *quon_result_species_name(const quon_result *result, int index);
QUON_API int quon_result_species_index(const quon_result *result, const char *name);
QUON_API int quon_result_gas(const quon_result *result, int n, double *moles, double *log_f);

/* The components of the system, in database order: for each, the moles in
 * the gas (its own and its share of every derived species) and the moles
 * held by the minerals. */
QUON_API int quon_result_component_count(const quon_result *result);
QUON_API const char *quon_result_component_name(const quon_result *result, int index);
QUON_API int quon_result_components(const quon_result *result, int n, double *gas, double *solid);

/* Every mineral the system's components can form (database order), present
 * or not: its moles (0 when absent) and its mole fraction in its solid
 * solution (1 for a pure phase that is present, 0 for one that is absent).
 * `solution` receives each mineral's solid-solution index (0 for a pure
 * phase). Any array may be NULL. */
QUON_API int quon_result_mineral_count(const quon_result *result);
QUON_API const char *quon_result_mineral_name(const quon_result *result, int index);
QUON_API int quon_result_mineral_index(const quon_result *result, const char *name);
QUON_API int quon_result_minerals(const quon_result *result, int n, double *moles, double *fraction,
                                  int *solution);

/* The certificate of a robust equilibrium: figures[0] the largest relative
 * mass-balance residual, figures[1] the largest mass-action residual of a
 * gas species (log units), figures[2] the largest log(Q/K) of a mineral
 * outside the matrix (-999: none), figures[3] the largest |log(Q/K)| of a
 * matrix mineral; *passed 1 when every figure is within its tolerance.
 * QUON_ERROR_ARGUMENT for a literal equilibrium, which has none. */
QUON_API int quon_result_certificate(const quon_result *result, double figures[4], int *passed);

/* The name behind figure `figure` (0 to 3, as above) of the certificate: the
 * component (or "GASTOT") of the largest mass-balance residual, the derived
 * species of the largest mass-action residual, the mineral outside and the
 * mineral in the matrix of the two largest log(Q/K); "" when nothing gives
 * the figure; NULL for a literal equilibrium or a figure out of range. */
QUON_API const char *quon_result_certificate_name(const quon_result *result, int figure);

/* ---- whole runs -------------------------------------------------------- */

/* The options of a run, as the program's command line gives them. Fill it
 * with quon_run_options_init, then set the members. */
typedef struct quon_run_options {
  size_t size; /* sizeof(quon_run_options), set by the init function */
  int robust;  /* --robust */
  /* --set NAME=VALUE, in order: "TEMP=900", "MTOT(SO2)=4.0", "SUPPRESS=QUARTZ". */
  int n_settings;
  const char *const *settings;
  /* quon_run_folder only: --results FILE (NULL: no table), and the file
   * that receives the console messages the program writes to its standard
   * output (NULL: they are not kept); relative names are taken in the
   * run's folder. */
  const char *results;
  const char *console;
} quon_run_options;

QUON_API void quon_run_options_init(quon_run_options *options);

/* Runs the job of the files in `folder` ("" or NULL for the current folder)
 * as the program does, with the same outputs byte for byte. Returns the
 * program's exit status (QUON_OK to QUON_ERROR_INTERNAL), or
 * QUON_ERROR_ARGUMENT for a misuse. `message` receives the line the run
 * ends with: for a failure other than QUON_ERROR_COMPUTATION the line the
 * program writes to standard error ("quon: ..."), when there is one; else
 * the last non-blank console line (a computation that could not go on ends
 * with its own message there). */
QUON_API int quon_run_folder(const char *folder, const quon_run_options *options, char *message,
                             size_t size);

/* The results table of a run held in memory. */
typedef struct quon_table quon_table;

/* Runs the job of the run input `run_input` (the text of a quonrun.dat,
 * `length` bytes) with the database `db` (whose component count must be
 * the run input's bsto) and the solid-reactant table `reactants` (the
 * text of a quonox.dat; NULL when the run titrates no solid). Nothing is
 * read from or written to a file: the report, the plot file, the pickups
 * and the console messages are not kept, and the results table (that of
 * --results) is in *table. The options' results and console members are
 * not used. Returns the exit status the run would have in a folder; *table
 * is made in any case but a misuse or a failed allocation, and holds the
 * rows written up to the end of the run and the run's last message. */
QUON_API int quon_run_memory(const quon_database *db, const char *run_input, size_t length,
                             const char *reactants, size_t reactants_length,
                             const quon_run_options *options, quon_table **table);

QUON_API void quon_table_free(quon_table *table); /* NULL is ignored */

/* The number of component records a run input asks of its database (its
 * bsto), read by the program's own reader from the text of a quonrun.dat:
 * the `components` with which to open the database for quon_run_memory. */
QUON_API int quon_run_input_components(const char *run_input, size_t length, int *components,
                                       char *message, size_t size);

/* The run's exit status and last message, as quon_run_folder gives them. */
QUON_API int quon_table_status(const quon_table *table);
QUON_API const char *quon_table_message(const quon_table *table);

/* The table as the file of --results holds it: the header row and one row
 * per point, comma separated, LF line ends; NUL-terminated, `*length`
 * bytes when length is not NULL. Valid until the table is freed. */
QUON_API const char *quon_table_text(const quon_table *table, size_t *length);

/* The text of row `row`, column `column` of a column that holds names (in
 * robust mode the certificate's last four columns, cert_*_name): "" for an
 * empty one; NULL for a column of numbers or an index out of range. Valid
 * until the table is freed. */
QUON_API const char *quon_table_name(const quon_table *table, int row, int column);

/* Its header row alone (the column names, comma separated, quoted as
 * RFC 4180 quotes them, with its LF), as quon_table_text gives it. */
QUON_API const char *quon_table_header(const quon_table *table, size_t *length);

/* The columns and rows of the table, and its values row by row: `values`
 * receives rows * columns doubles (a field left empty in the text, a
 * certificate a row lacks, a column of names, is NaN). */
QUON_API int quon_table_columns(const quon_table *table);
QUON_API const char *quon_table_column_name(const quon_table *table, int index);
QUON_API int quon_table_rows(const quon_table *table);
QUON_API int quon_table_values(const quon_table *table, double *values, size_t count);

#ifdef __cplusplus
}
#endif

#endif /* QUON_H */
