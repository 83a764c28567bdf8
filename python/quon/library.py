"""libquon in this process, through ctypes: a database opened once, single
equilibria from memory, and whole runs held in memory for the thread engine
of the sweeps.

    db = quon.Database("examples/morvaxin.dat")
    eq = quon.equilibrate(db, temp_c=900, p_atm=1, totals={"H2": 2.85, "H2O": 82.75, ...}, robust=True)
    eq.logf["SO2"], eq.minerals[eq.present], eq.results.moles

Every call goes through the C interface of quon.h; ctypes lets go of the
interpreter lock for the length of each call, so threads of one process
solve in parallel. The library is found through, in this order, the
`library=` argument, the environment variable QUON_LIBRARY, the folder of
the quon binary (and its ../lib), and build/ of this project.
"""

from __future__ import annotations

import csv
import ctypes
import functools
import io
import os
import shutil
from collections.abc import Iterable, Mapping
from dataclasses import dataclass, field
from pathlib import Path
from typing import Any

import numpy as np
import pandas as pd

from .errors import ComputationError, InputError, LibraryNotFoundError, MissingInputError, QuonError
from .results import CERTIFICATE, CONDITIONS, LOGF, MINERAL, MOLES, NAME, Results, is_text

LIBRARY_FILE = "libquon.so"

# Status codes of quon.h.
OK = 0
ERROR_INPUT = 1
ERROR_COMPUTATION = 2
ERROR_ARGUMENT = 5
ERROR_MEMORY = 6

MESSAGE_SIZE = 2048

CERTIFICATE_FIGURES = ("mass_balance", "mass_action", "outside", "inside")

_c_char_pp = ctypes.POINTER(ctypes.c_char_p)
_c_double_p = ctypes.POINTER(ctypes.c_double)
_c_int_p = ctypes.POINTER(ctypes.c_int)


class _EquilibriumInput(ctypes.Structure):
    """struct quon_equilibrium_input of quon.h."""

    _fields_ = [
        ("size", ctypes.c_size_t),
        ("temp_c", ctypes.c_double),
        ("p_atm", ctypes.c_double),
        ("n_components", ctypes.c_int),
        ("component_names", _c_char_pp),
        ("totals", _c_double_p),
        ("n_trials", ctypes.c_int),
        ("trial_names", _c_char_pp),
        ("trial_values", _c_double_p),
        ("n_suppressed", ctypes.c_int),
        ("suppressed_names", _c_char_pp),
        ("robust", ctypes.c_int),
        ("tolerance", ctypes.c_double),
        ("max_iterations", ctypes.c_int),
        ("solid_solutions", ctypes.c_int),
    ]


class _RunOptions(ctypes.Structure):
    """struct quon_run_options of quon.h."""

    _fields_ = [
        ("size", ctypes.c_size_t),
        ("robust", ctypes.c_int),
        ("n_settings", ctypes.c_int),
        ("settings", _c_char_pp),
        ("results", ctypes.c_char_p),
        ("console", ctypes.c_char_p),
    ]


def find_library(library: str | os.PathLike[str] | None = None) -> Path:
    """The shared library libquon to load: `library` if given, else the file
    named by the environment variable QUON_LIBRARY, else libquon.so in the
    folder of the quon binary (the environment variable QUON, or quon on
    PATH) or in its ../lib, else build/libquon.so of this project."""
    if library is not None:
        return _library_file(Path(library), f"libquon {library}")
    named = os.environ.get("QUON_LIBRARY")
    if named:
        return _library_file(Path(named), f"libquon {named} (from the environment variable QUON_LIBRARY)")
    tried = []
    binary = os.environ.get("QUON") or shutil.which("quon")
    if binary:
        folder = Path(binary).resolve().parent
        tried += [folder / LIBRARY_FILE, folder.parent / "lib" / LIBRARY_FILE]
    tried.append(Path(__file__).resolve().parents[2] / "build" / LIBRARY_FILE)
    for candidate in tried:
        if candidate.is_file():
            return candidate.resolve()
    raise LibraryNotFoundError(
        "libquon not found: not given, QUON_LIBRARY is not set, and none of "
        + ", ".join(str(p) for p in tried)
        + " exists; build it (cmake -S . -B build && cmake --build build) or set QUON_LIBRARY"
    )


def _library_file(path: Path, what: str) -> Path:
    if not path.is_file():
        raise LibraryNotFoundError(f"{what} does not exist")
    return path.resolve()


# The calls that compute (a database read, an equilibrium, a run, a table's
# text or values) let go of the interpreter lock while they run, so that
# threads of this process run them in parallel; the accessors, which only
# copy a few values, keep it, so that a thread does not wait to take it back
# after each of them.
_RELEASING = {
    "quon_database_open",
    "quon_database_open_memory",
    "quon_equilibrate",
    "quon_run_folder",
    "quon_run_memory",
    "quon_run_input_components",
    "quon_table_text",
    "quon_table_values",
}


class Library:
    """The functions of quon.h, as attributes."""


@functools.lru_cache(maxsize=None)
def _load(path: Path) -> Library:
    try:
        releasing = ctypes.CDLL(str(path))
        holding = ctypes.PyDLL(str(path))
    except OSError as exc:
        raise LibraryNotFoundError(f"libquon {path} could not be loaded: {exc}") from exc
    lib = Library()
    for name, (restype, argtypes) in _prototypes().items():
        function = getattr(releasing if name in _RELEASING else holding, name)
        function.restype = restype
        function.argtypes = argtypes
        setattr(lib, name, function)
    return lib


def load(library: str | os.PathLike[str] | None = None) -> Library:
    """The loaded library (each file is loaded once per process)."""
    return _load(find_library(library))


def _prototypes() -> dict[str, tuple[Any, list[Any]]]:
    """The prototypes of quon.h: result type and argument types by name."""
    vp, i, d, sz, cp = ctypes.c_void_p, ctypes.c_int, ctypes.c_double, ctypes.c_size_t, ctypes.c_char_p
    vpp = ctypes.POINTER(ctypes.c_void_p)
    szp = ctypes.POINTER(ctypes.c_size_t)
    table = {
        "quon_version": (cp, []),
        "quon_database_open": (i, [cp, i, vpp, cp, sz]),
        "quon_database_open_memory": (i, [cp, sz, cp, i, vpp, cp, sz]),
        "quon_database_close": (None, [vp]),
        "quon_database_component_count": (i, [vp]),
        "quon_database_component_name": (cp, [vp, i]),
        "quon_equilibrium_input_init": (None, [ctypes.POINTER(_EquilibriumInput)]),
        "quon_result_create": (i, [vpp]),
        "quon_result_free": (None, [vp]),
        "quon_equilibrate": (i, [vp, ctypes.POINTER(_EquilibriumInput), vp, vp]),
        "quon_result_message": (cp, [vp]),
        "quon_result_status": (i, [vp]),
        "quon_result_temp_c": (d, [vp]),
        "quon_result_p_atm": (d, [vp]),
        "quon_result_gas_moles": (d, [vp]),
        "quon_result_iterations": (i, [vp]),
        "quon_result_species_count": (i, [vp]),
        "quon_result_species_name": (cp, [vp, i]),
        "quon_result_species_index": (i, [vp, cp]),
        "quon_result_gas": (i, [vp, i, _c_double_p, _c_double_p]),
        "quon_result_component_count": (i, [vp]),
        "quon_result_component_name": (cp, [vp, i]),
        "quon_result_components": (i, [vp, i, _c_double_p, _c_double_p]),
        "quon_result_mineral_count": (i, [vp]),
        "quon_result_mineral_name": (cp, [vp, i]),
        "quon_result_mineral_index": (i, [vp, cp]),
        "quon_result_minerals": (i, [vp, i, _c_double_p, _c_double_p, _c_int_p]),
        "quon_result_certificate": (i, [vp, _c_double_p, _c_int_p]),
        "quon_result_certificate_name": (cp, [vp, i]),
        "quon_run_options_init": (None, [ctypes.POINTER(_RunOptions)]),
        "quon_run_folder": (i, [cp, ctypes.POINTER(_RunOptions), cp, sz]),
        "quon_run_memory": (i, [vp, cp, sz, cp, sz, ctypes.POINTER(_RunOptions), vpp]),
        "quon_run_input_components": (i, [cp, sz, _c_int_p, cp, sz]),
        "quon_table_free": (None, [vp]),
        "quon_table_status": (i, [vp]),
        "quon_table_message": (cp, [vp]),
        "quon_table_text": (vp, [vp, szp]),
        "quon_table_header": (vp, [vp, szp]),
        "quon_table_name": (cp, [vp, i, i]),
        "quon_table_columns": (i, [vp]),
        "quon_table_column_name": (cp, [vp, i]),
        "quon_table_rows": (i, [vp]),
        "quon_table_values": (i, [vp, _c_double_p, sz]),
    }
    return table


def version(library: str | os.PathLike[str] | None = None) -> str:
    """The version of the library."""
    return load(library).quon_version().decode()


def _encode(name: object, what: str) -> bytes:
    if not isinstance(name, str):
        raise InputError(f"quon: {what} {name!r} is not a name")
    try:
        return name.encode("ascii")
    except UnicodeEncodeError as exc:
        raise InputError(f"quon: {what} {name!r} is not a name of the database") from exc


def _names(values: Iterable[object], what: str) -> Any:
    encoded = [_encode(v, what) for v in values]
    return (ctypes.c_char_p * max(len(encoded), 1))(*encoded)


def _reals(values: Iterable[object], what: str) -> Any:
    out = []
    for v in values:
        try:
            out.append(float(v))  # type: ignore[arg-type]
        except (TypeError, ValueError) as exc:
            raise InputError(f"quon: {what} {v!r} is not a number") from exc
    return (ctypes.c_double * max(len(out), 1))(*out)


def _raise(status: int, message: str) -> None:
    if status == ERROR_INPUT:
        raise InputError(message, status)
    if status == ERROR_COMPUTATION:
        raise ComputationError(message, status)
    raise QuonError(f"{message} (status {status})")


class Database:
    """A thermodynamic database (the layout of morvaxin.dat) opened once, read
    only, and shared by any number of threads.

    `components` is the number of records of its component block (a run
    input's bsto); None takes the records after the header up to the first
    species record."""

    def __init__(
        self,
        path: str | os.PathLike[str],
        components: int | None = None,
        *,
        library: str | os.PathLike[str] | None = None,
    ) -> None:
        where = Path(path)
        if not where.is_file():
            raise MissingInputError(f"database not found: {where}")
        self._lib = load(library)
        self._handle = ctypes.c_void_p()
        message = ctypes.create_string_buffer(MESSAGE_SIZE)
        status = self._lib.quon_database_open(
            os.fsencode(where), _count(components), ctypes.byref(self._handle), message, MESSAGE_SIZE
        )
        if status != OK:
            _raise(status, message.value.decode(errors="replace"))
        self.name = str(where)
        self._species_names: dict[tuple[Any, ...], tuple[list[str], list[str], list[str]]] = {}

    @classmethod
    def from_text(
        cls,
        text: bytes | str,
        components: int | None = None,
        name: str = "morvaxin.dat",
        *,
        library: str | os.PathLike[str] | None = None,
    ) -> Database:
        """The database whose file text is `text`; `name` names it in messages."""
        data = text.encode() if isinstance(text, str) else bytes(text)
        self = cls.__new__(cls)
        self._lib = load(library)
        self._handle = ctypes.c_void_p()
        message = ctypes.create_string_buffer(MESSAGE_SIZE)
        status = self._lib.quon_database_open_memory(
            data, len(data), name.encode(), _count(components), ctypes.byref(self._handle), message, MESSAGE_SIZE
        )
        if status != OK:
            _raise(status, message.value.decode(errors="replace"))
        self.name = name
        self._species_names = {}
        return self

    @property
    def handle(self) -> ctypes.c_void_p:
        if not self._handle:
            raise QuonError(f"quon: the database {self.name} is closed")
        return self._handle

    @property
    def components(self) -> list[str]:
        """The database's component names in their order."""
        n = self._lib.quon_database_component_count(self.handle)
        return [self._lib.quon_database_component_name(self.handle, k).decode() for k in range(n)]

    def close(self) -> None:
        """Frees the database; no call may use it any more."""
        if getattr(self, "_handle", None):
            self._lib.quon_database_close(self._handle)
            self._handle = ctypes.c_void_p()

    def __enter__(self) -> Database:
        return self

    def __exit__(self, *exc: object) -> None:
        self.close()

    def __del__(self) -> None:
        self.close()

    def __repr__(self) -> str:
        return f"quon.Database({self.name!r})"


def _count(components: int | None) -> int:
    if components is None:
        return 0
    if isinstance(components, bool) or not isinstance(components, int) or components <= 0:
        raise InputError(f"quon: components={components!r}: the number of component records, above 0")
    return components


class Equilibrium:
    """One equilibrium of quon.equilibrate. The views are those of a run's
    results: `table` is one row in the columns of the results table (point
    1), `results` its Results (moles, logf, minerals, certificate, present);
    `moles`, `logf`, `minerals` and `fractions` are Series by name,
    `components` the moles of each component in the gas and in the
    minerals; in robust mode `certificate` its figures and verdict and
    `certificate_names` what gives each figure. It can start another
    equilibrium (`start=`)."""

    def __init__(self, lib: Library, handle: ctypes.c_void_p, names: tuple[list[str], list[str], list[str]], robust: bool) -> None:
        self._lib = lib
        self._handle = handle
        species, components, minerals = names
        self.robust = robust
        self.temp_c = float(lib.quon_result_temp_c(handle))
        self.p_atm = float(lib.quon_result_p_atm(handle))
        self.gas_moles = float(lib.quon_result_gas_moles(handle))
        self.iterations = int(lib.quon_result_iterations(handle))
        ns, nc, nm = len(species), len(components), len(minerals)
        moles, logf = np.empty(ns), np.empty(ns)
        lib.quon_result_gas(handle, ns, _pointer(moles), _pointer(logf))
        gas, solid = np.empty(nc), np.empty(nc)
        lib.quon_result_components(handle, nc, _pointer(gas), _pointer(solid))
        amounts, fractions = np.empty(nm), np.empty(nm)
        solution = np.empty(nm, dtype=np.intc)
        lib.quon_result_minerals(
            handle, nm, _pointer(amounts), _pointer(fractions), solution.ctypes.data_as(_c_int_p)
        )
        self.moles = pd.Series(moles, index=pd.Index(species, name="species"), name="moles")
        self.logf = pd.Series(logf, index=pd.Index(species, name="species"), name="logf")
        self.components = pd.DataFrame(
            {"gas": gas, "solid": solid}, index=pd.Index(components, name="component")
        )
        index = pd.Index(minerals, name="mineral")
        self.minerals = pd.Series(amounts, index=index, name="moles")
        self.fractions = pd.Series(fractions, index=index, name="fraction")
        self.solutions = pd.Series(solution.astype(np.int64), index=index, name="solution")
        self.certificate: pd.Series | None = None
        self.certificate_names: pd.Series | None = None
        if robust:
            figures = np.empty(4)
            passed = ctypes.c_int()
            if lib.quon_result_certificate(handle, _pointer(figures), ctypes.byref(passed)) == OK:
                self.certificate = pd.Series(
                    [*figures, float(passed.value)], index=[*CERTIFICATE_FIGURES, "passed"], name="certificate"
                )
                self.certificate_names = pd.Series(
                    [lib.quon_result_certificate_name(handle, k).decode() for k in range(4)],
                    index=list(CERTIFICATE_FIGURES),
                    name="certificate_names",
                    dtype=object,
                )

    @property
    def present(self) -> list[str]:
        """The minerals present, in database order."""
        return [m for m, v in self.minerals.items() if v != 0]

    @property
    def table(self) -> pd.DataFrame:
        """The equilibrium as one row of a results table."""
        row: dict[str, float] = {
            "point": 1,
            "temp_c": self.temp_c,
            "pfluid_atm": self.p_atm,
            # As the results table gives it: the first derived species, the
            # oxygen of the database's convention.
            "log_fo2": float(self.logf.iloc[len(self.components)])
            if len(self.logf) > len(self.components)
            else np.nan,
            "gastot_mol": self.gas_moles,
            "totmix": 0.0,
        }
        row.update({MOLES + k: v for k, v in self.moles.items()})
        row.update({LOGF + k: v for k, v in self.logf.items()})
        row.update({MINERAL + k: v for k, v in self.minerals.items()})
        if self.certificate is not None and self.certificate_names is not None:
            row.update({CERTIFICATE + k: v for k, v in self.certificate.items()})
            row.update({CERTIFICATE + k + NAME: v for k, v in self.certificate_names.items()})
        table = pd.DataFrame([row])
        table["point"] = table["point"].astype("int64")
        return table

    @property
    def results(self) -> Results:
        """The views of a run's results on this one point."""
        return Results(self.table)

    def __del__(self) -> None:
        if getattr(self, "_handle", None):
            self._lib.quon_result_free(self._handle)
            self._handle = None

    def __repr__(self) -> str:
        mode = "robust" if self.robust else "literal"
        return f"<quon.Equilibrium {mode} {self.temp_c:g} C {self.p_atm:g} atm, {len(self.present)} minerals>"


def _pointer(array: np.ndarray) -> Any:
    return array.ctypes.data_as(_c_double_p)


def _result_names(lib: Library, handle: ctypes.c_void_p) -> tuple[list[str], list[str], list[str]]:
    def names(count: str, name: str) -> list[str]:
        n = getattr(lib, count)(handle)
        get = getattr(lib, name)
        return [get(handle, k).decode() for k in range(n)]

    return (
        names("quon_result_species_count", "quon_result_species_name"),
        names("quon_result_component_count", "quon_result_component_name"),
        names("quon_result_mineral_count", "quon_result_mineral_name"),
    )


def equilibrate(
    db: Database,
    temp_c: float,
    p_atm: float = 1.0,
    totals: Mapping[str, float] | None = None,
    robust: bool = False,
    *,
    trial: Mapping[str, float] | None = None,
    suppress: Iterable[str] = (),
    start: Equilibrium | None = None,
    tolerance: float | None = None,
    max_iterations: int | None = None,
    solid_solutions: int | None = None,
) -> Equilibrium:
    """One equilibrium of the gas with the components' `totals` (moles by
    component name) at `temp_c` and `p_atm`, in this process; no file is
    read or written.

    `robust` settles the point with its saturation test and certificate;
    the literal mode solves the gas with the minerals given in `trial`
    only. `trial` gives trial values by name (a component's moles in the
    gas, "GASTOT", or a mineral that starts in the matrix with its moles);
    `suppress` names species and minerals not to use; `start` is an earlier
    Equilibrium of the same database to start from (a warm start).
    `tolerance` (ERPC, default 1e-12), `max_iterations` (NLOOP, default 200)
    and `solid_solutions` (LIMSOL, default 1) are those of a run input.

    Raises InputError for a bad input (a name the database does not know, a
    value that is not a number or out of range) and ComputationError when
    no equilibrium is found."""
    lib = db._lib
    if not totals:
        raise InputError("quon: equilibrate needs the totals of the components, by name")
    request = _EquilibriumInput()
    lib.quon_equilibrium_input_init(ctypes.byref(request))
    try:
        request.temp_c = float(temp_c)
        request.p_atm = float(p_atm)
    except (TypeError, ValueError) as exc:
        raise InputError(f"quon: temp_c={temp_c!r}, p_atm={p_atm!r}: not numbers") from exc
    components = list(totals)
    names = _names(components, "component")
    values = _reals(totals.values(), "total")
    request.n_components, request.component_names, request.totals = len(components), names, values
    trial = dict(trial or {})
    trial_names = _names(trial, "trial name")
    trial_values = _reals(trial.values(), "trial value")
    request.n_trials, request.trial_names, request.trial_values = len(trial), trial_names, trial_values
    suppressed = [suppress] if isinstance(suppress, str) else list(suppress)
    suppressed_names = _names(suppressed, "suppressed name")
    request.n_suppressed, request.suppressed_names = len(suppressed), suppressed_names
    request.robust = 1 if robust else 0
    if tolerance is not None:
        request.tolerance = float(tolerance)
    if max_iterations is not None:
        request.max_iterations = int(max_iterations)
    if solid_solutions is not None:
        request.solid_solutions = int(solid_solutions)
    if start is not None and not isinstance(start, Equilibrium):
        raise InputError(f"quon: start={start!r}: an Equilibrium of an earlier call")

    handle = ctypes.c_void_p()
    if lib.quon_result_create(ctypes.byref(handle)) != OK:
        raise MemoryError("quon: no memory for a result")
    try:
        status = lib.quon_equilibrate(db.handle, ctypes.byref(request), start._handle if start else None, handle)
        if status != OK:
            _raise(status, lib.quon_result_message(handle).decode(errors="replace"))
        key = (tuple(sorted(components)), tuple(suppressed))
        cached = db._species_names.get(key)
        if cached is None:
            cached = _result_names(lib, handle)
            db._species_names[key] = cached
        return Equilibrium(lib, handle, cached, bool(robust))
    except BaseException:
        lib.quon_result_free(handle)
        raise


@functools.lru_cache(maxsize=64)
def _header_names(header: bytes) -> tuple[str, ...]:
    """The column names of a results table's header row (the runs of a sweep
    share a few)."""
    return tuple(next(csv.reader(io.StringIO(header.decode()))))


def run_input_components(run_input: bytes, library: str | os.PathLike[str] | None = None) -> int:
    """The bsto of a run input's text: the component records its database has."""
    lib = load(library)
    count = ctypes.c_int()
    message = ctypes.create_string_buffer(MESSAGE_SIZE)
    status = lib.quon_run_input_components(run_input, len(run_input), ctypes.byref(count), message, MESSAGE_SIZE)
    if status != OK:
        _raise(status, message.value.decode(errors="replace"))
    return count.value


@dataclass(frozen=True)
class MemoryRun:
    """A run held in memory: its exit status, its last message, and its
    results table: the columns of numbers with their values (one row per
    point), the columns of names with their texts, and with `text` its rows
    as the file of --results holds them (the header left out)."""

    status: int
    message: str
    columns: tuple[str, ...]
    values: np.ndarray
    text_columns: tuple[str, ...] = ()
    texts: np.ndarray = field(default_factory=lambda: np.empty((0, 0), dtype=object))
    text: str = ""


def run_memory(
    db: Database, run_input: bytes, reactants: bytes, settings: list[str], robust: bool, text: bool = False
) -> MemoryRun:
    """Runs a run input held in memory with the database `db`: no file is
    read or written."""
    lib = db._lib
    options = _RunOptions()
    lib.quon_run_options_init(ctypes.byref(options))
    options.robust = 1 if robust else 0
    encoded = [s.encode() for s in settings]
    options.n_settings = len(encoded)
    options.settings = (ctypes.c_char_p * max(len(encoded), 1))(*encoded)
    table = ctypes.c_void_p()
    status = lib.quon_run_memory(
        db.handle, run_input, len(run_input), reactants, len(reactants), ctypes.byref(options), ctypes.byref(table)
    )
    if not table:
        raise MemoryError(f"quon: the run could not start (status {status})")
    try:
        message = lib.quon_table_message(table).decode(errors="replace")
        length = ctypes.c_size_t()
        address = lib.quon_table_header(table, ctypes.byref(length))
        header = ctypes.string_at(address, length.value).rstrip(b"\n") if length.value else b""
        if not header:
            # No header: the run ended before its table began.
            if text:
                return MemoryRun(status, message, (), np.empty((0, 0)))
            return MemoryRun(status, message, tuple(CONDITIONS), np.empty((0, len(CONDITIONS))))
        names = _header_names(header)
        if text:
            address = lib.quon_table_text(table, ctypes.byref(length))
            body = ctypes.string_at(address + len(header) + 1, length.value - len(header) - 1).decode()
            return MemoryRun(status, message, names, np.empty((0, 0)), text=body)
        rows = lib.quon_table_rows(table)
        values = np.empty((rows, len(names)))
        if rows:
            lib.quon_table_values(table, _pointer(values), values.size)
        # The columns of names are the table's last.
        numbers = sum(1 for c in names if not is_text(c))
        texts = np.empty((rows, len(names) - numbers), dtype=object)
        for r in range(rows):
            for k in range(numbers, len(names)):
                texts[r, k - numbers] = lib.quon_table_name(table, r, k).decode()
        return MemoryRun(status, message, names[:numbers], values[:, :numbers], names[numbers:], texts)
    finally:
        lib.quon_table_free(table)
