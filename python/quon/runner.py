"""Running the quon binary on a copy of a run folder.

A run never touches the user's files: the run input, the thermodynamic
database and the reactant table are copied into a fresh scratch folder, the
binary runs there (it rewrites its run input as the path goes on) and writes
its results table next to its other outputs.
"""

from __future__ import annotations

import os
import shutil
import subprocess
import tempfile
from collections.abc import Mapping, Sequence
from dataclasses import dataclass, field
from pathlib import Path

import pandas as pd

from .errors import BinaryNotFoundError, InputError, MissingInputError, RunTimeoutError
from .results import Results, read_results

RUN_INPUT = "quonrun.dat"
DATABASE = "morvaxin.dat"
REACTANTS = "quonox.dat"
RESULTS = "results.csv"

# Exit statuses of the binary.
STATUS_OK = 0
STATUS_BAD_INPUT = 1
STATUS_NO_EQUILIBRIUM = 2

Settings = Mapping[str, object]


def find_binary(binary: str | os.PathLike[str] | None = None) -> Path:
    """The quon program to run: `binary` if given, else the program named by
    the environment variable QUON, else `quon` on PATH, else the project's
    own build folder (build/quon beside python/)."""
    if binary is not None:
        return _executable(Path(binary), f"quon binary {binary}")
    named = os.environ.get("QUON")
    if named:
        return _executable(Path(named), f"quon binary {named} (from the environment variable QUON)")
    on_path = shutil.which("quon")
    if on_path:
        return Path(on_path)
    built = Path(__file__).resolve().parents[2] / "build" / "quon"
    if built.is_file() and os.access(built, os.X_OK):
        return built
    raise BinaryNotFoundError(
        "quon binary not found: not given, QUON is not set, no quon on PATH and no "
        f"{built}; build it (cmake -S . -B build && cmake --build build) or set QUON"
    )


def _executable(path: Path, what: str) -> Path:
    if not path.exists():
        raise BinaryNotFoundError(f"{what} does not exist")
    if not path.is_file() or not os.access(path, os.X_OK):
        raise BinaryNotFoundError(f"{what} is not an executable file")
    return path.resolve()


@dataclass(frozen=True)
class Inputs:
    """The three input files of a run, read into memory so that a run (or a
    sweep task on another machine) can write them into its scratch folder.
    `folder` is where they were read, for messages."""

    folder: str
    run_input: bytes
    database: bytes
    reactants: bytes

    def write(self, scratch: Path) -> None:
        (scratch / RUN_INPUT).write_bytes(self.run_input)
        (scratch / DATABASE).write_bytes(self.database)
        (scratch / REACTANTS).write_bytes(self.reactants)


def read_inputs(folder: str | os.PathLike[str]) -> Inputs:
    """Reads the run input of `folder` and the database and reactant table
    beside it: in the folder itself, or else in its parent folder (the layout
    of the bundled examples, whose folders share one database)."""
    where = Path(folder)
    if not where.exists():
        raise MissingInputError(f"run folder not found: {where}")
    if not where.is_dir():
        raise MissingInputError(f"run folder is not a folder: {where}")
    run_input = where / RUN_INPUT
    if not run_input.is_file():
        raise MissingInputError(f"run input not found: {run_input}")

    def beside(name: str, what: str) -> bytes:
        for candidate in (where / name, where.parent / name):
            if candidate.is_file():
                return candidate.read_bytes()
        raise MissingInputError(
            f"{what} not found: neither {where / name} nor {where.parent / name} exists"
        )

    return Inputs(
        folder=str(where),
        run_input=run_input.read_bytes(),
        database=beside(DATABASE, "database"),
        reactants=beside(REACTANTS, "reactant table"),
    )


def setting_args(settings: Settings | None) -> list[str]:
    """The binary's `--set NAME=VALUE` arguments for a mapping of settings.
    A number is written as the shortest text that reads back to it; a list
    (the mineral names of SUPPRESS or ALLOW) is joined with commas."""
    args: list[str] = []
    for text in setting_texts(settings):
        args += ["--set", text]
    return args


def setting_texts(settings: Settings | None) -> list[str]:
    """The NAME=VALUE texts of a mapping of settings, as `--set` takes them."""
    texts: list[str] = []
    for name, value in (settings or {}).items():
        if not isinstance(name, str) or not name or "=" in name or name != name.strip():
            raise InputError(f"quon: bad --set name {name!r}: a name is a word such as TEMP or MTOT(H2O)")
        text = setting_text(value)
        if not text or any(c.isspace() for c in text):
            raise InputError(f"quon: bad --set value for {name}: {value!r}")
        texts.append(f"{name}={text}")
    return texts


def setting_text(value: object) -> str:
    if isinstance(value, bool):
        return str(int(value))
    if isinstance(value, float):
        return repr(float(value))  # a numpy float too, as its shortest text
    if isinstance(value, (list, tuple)):
        return ",".join(setting_text(v) for v in value)
    if hasattr(value, "item") and not isinstance(value, str):
        # A numpy scalar, as a grid built with numpy gives: its Python value.
        return setting_text(value.item())  # type: ignore[attr-defined]
    return str(value)


@dataclass(frozen=True)
class Run:
    """One finished run of the binary.

    `status` is its exit status (0 the run ended as it asked, 2 the
    computation could not go on, 3 an output could not be written, 4 an
    internal fault; negative: killed by that signal), `message` its last
    message (the last non-blank console line, or its error line), `results`
    its results table, `folder` the scratch folder that holds its outputs."""

    status: int
    message: str
    results: Results = field(repr=False)
    folder: Path
    console: str = field(repr=False)
    errors: str = field(repr=False)

    @property
    def ok(self) -> bool:
        return self.status == STATUS_OK

    @property
    def table(self) -> pd.DataFrame:
        """The results table, one row per point of the path."""
        return self.results.table

    @property
    def outputs(self) -> dict[str, Path]:
        """Every file of the scratch folder by name: the copies of the
        database and reactant table, and those the run wrote: the report
        quonout.dat, the plot file quonplot.dat, the pickups quonrun.dat and
        quonrun.sav, the results table results.csv."""
        return {p.name: p for p in sorted(self.folder.iterdir()) if p.is_file()}


def last_message(console: str, errors: str, status: int) -> str:
    """The message a run ended with: its error line when it stopped on an
    error and wrote one to stderr, else its last non-blank console line. A
    computation that could not go on (status 2) ended with its own message
    on the console; its line on stderr, which names the point and the mode
    that solves it, stays in `Run.errors`."""

    def last(text: str) -> str:
        body = text.rstrip()
        return body[body.rfind("\n") + 1 :].strip()

    if status not in (STATUS_OK, STATUS_NO_EQUILIBRIUM) and last(errors):
        return last(errors)
    return last(console) or last(errors)


def execute(
    inputs: Inputs,
    scratch: Path,
    settings: Settings | None = None,
    robust: bool = False,
    binary: Path | None = None,
    timeout: float | None = None,
    read: bool = True,
) -> Run:
    """Runs the binary in `scratch` (an empty folder) on `inputs` and returns
    the run whatever its exit status; raises only when the run could not be
    started or did not end within `timeout` seconds. With `read` False the
    results table is left in its file, unread."""
    program = binary if binary is not None else find_binary()
    args = setting_args(settings)
    inputs.write(scratch)
    results_path = scratch / RESULTS
    command = [str(program), "-C", str(scratch), *args, "--results", str(results_path)]
    if robust:
        command.append("--robust")
    try:
        done = subprocess.run(
            command, cwd=scratch, capture_output=True, timeout=timeout, check=False
        )
    except subprocess.TimeoutExpired as exc:
        raise RunTimeoutError(
            f"quon: the run of {inputs.folder} in {scratch} did not end within {timeout} s"
        ) from exc
    except OSError as exc:
        raise BinaryNotFoundError(f"quon binary {program} could not be started: {exc}") from exc
    console = done.stdout.decode("utf-8", "replace")
    errors = done.stderr.decode("utf-8", "replace")
    status = done.returncode
    results = read_results(results_path) if read and results_path.exists() else Results.empty()
    return Run(
        status=status,
        message=last_message(console, errors, status),
        results=results,
        folder=scratch,
        console=console,
        errors=errors,
    )


def run(
    folder: str | os.PathLike[str],
    set: Settings | None = None,  # noqa: A002 - the binary's own option name
    robust: bool = False,
    *,
    binary: str | os.PathLike[str] | None = None,
    scratch: str | os.PathLike[str] | None = None,
    timeout: float | None = None,
) -> Run:
    """Runs the job of `folder` in a fresh scratch folder and returns the run.

    `set` maps run-input names to values, as the binary's `--set` takes them
    (`{"TEMP": 900, "MTOT(H2O)": 82.7, "SUPPRESS": ["QUARTZ"]}`); `robust`
    runs in robust mode. The scratch folder is made under `scratch` (default:
    the system's temporary folder) and kept: its outputs are the run's.

    Raises MissingInputError for a missing folder or file,
    BinaryNotFoundError when there is no binary, InputError with the binary's
    message when it refuses its input (exit status 1), RunTimeoutError when
    `timeout` seconds pass. Other exit statuses are returned in the run."""
    inputs = read_inputs(folder)
    setting_args(set)  # refuse a malformed setting before making any folder
    program = find_binary(binary)
    if scratch is not None and not Path(scratch).is_dir():
        raise MissingInputError(f"scratch folder not found: {scratch}")
    where = Path(tempfile.mkdtemp(prefix="quon-", dir=scratch)).resolve()
    done = execute(inputs, where, set, robust, program, timeout)
    if done.status == STATUS_BAD_INPUT:
        raise InputError(done.message or f"quon: bad input in {folder} (exit status 1)")
    return done


def ensure_sequence(name: str, values: object) -> Sequence[object]:
    """A grid entry's values as a sequence: a single value (a number or a
    string) stands for a one-value list."""
    if isinstance(values, (str, bytes)) or not hasattr(values, "__iter__"):
        return [values]
    out = list(values)  # type: ignore[call-overload]
    if not out:
        raise InputError(f"quon: the grid gives no values for {name}")
    return out
