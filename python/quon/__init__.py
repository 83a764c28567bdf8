"""quon from Python: write the run input of a gas analysis, run the
gas-solid equilibrium program on a copy of a run folder, read its results
table into pandas, draw a path, run parameter sweeps on a local pool of
processes, a pool of threads or a Dask cluster, and solve single equilibria
in this process through the library libquon.

    import quon
    quon.new_run("mygas", gas={"H2O": 88.87, "H2": 1.54, "CO2": 5.58}, temp_c=915, to_c=100,
                 database="examples/morvaxin.dat")
    run = quon.run("examples/cooling", set={"PFLUID": 10})
    run.table                      # one row per point of the path
    fig = quon.plot_path(run.results)
    table = quon.sweep("examples/cooling", {"TEMP": [1100, 1000], "PFLUID": [1, 10]})
    fig = quon.plot_fits(quon.read_fit_table("fits.csv"))   # of quon database build --fit-table
    db = quon.Database("examples/morvaxin.dat")
    eq = quon.equilibrate(db, temp_c=900, p_atm=1, totals={"H2": 2.85, "H2O": 82.75}, robust=True)
"""

from .errors import (
    BinaryNotFoundError,
    ComputationError,
    InputError,
    LibraryNotFoundError,
    MissingInputError,
    QuonError,
    RunTimeoutError,
)
from .fits import largest_deviations, plot_fits, read_fit_table
from .library import Database, Equilibrium, equilibrate, find_library
from .new import new_run
from .plot import major_species, plot_path
from .results import Results, read_results
from .runner import Run, find_binary, run
from .sweeps import sweep, sweep_csv

__all__ = [
    "BinaryNotFoundError",
    "ComputationError",
    "Database",
    "Equilibrium",
    "InputError",
    "LibraryNotFoundError",
    "MissingInputError",
    "QuonError",
    "Results",
    "Run",
    "RunTimeoutError",
    "equilibrate",
    "find_binary",
    "find_library",
    "largest_deviations",
    "major_species",
    "new_run",
    "plot_fits",
    "plot_path",
    "read_fit_table",
    "read_results",
    "run",
    "sweep",
    "sweep_csv",
]
