"""A run input from a gas analysis: `quon new` from Python.

    quon.new_run("merapi", gas={"H2O": 88.87, "H2": 1.54, "CO2": 5.58, ...},
                 temp_c=915, to_c=100, step_c=-25, database="examples/morvaxin.dat")
    run = quon.run("merapi", robust=True)
"""

from __future__ import annotations

import math
import os
import shutil
import subprocess
from collections.abc import Mapping
from numbers import Real
from pathlib import Path

from .errors import BinaryNotFoundError, InputError, MissingInputError, QuonError
from .runner import DATABASE, REACTANTS, RUN_INPUT, STATUS_OK, find_binary, setting_text


def new_run(
    folder: str | os.PathLike[str],
    gas: Mapping[str, float],
    temp_c: float,
    to_c: float | None = None,
    step_c: float | None = None,
    pressure_atm: float | None = None,
    title: str | None = None,
    database: str | os.PathLike[str] | None = None,
    force: bool = False,
    *,
    binary: str | os.PathLike[str] | None = None,
    timeout: float | None = None,
) -> Path:
    """Writes the run input `folder`/quonrun.dat of a gas analysis with
    `quon new` and returns its path.

    `gas` maps gas species of the database (components or derived species,
    as the database spells them) to moles or mol%. Without `to_c` the run
    input asks for a single equilibrium at `temp_c`; with it, a temperature
    path in steps of `step_c` (default 5 degrees towards `to_c`). `title` is
    the first title line.

    The database is `database`, or else the morvaxin.dat that a run of
    `folder` reads (in `folder`, or else in its parent, as `quon.run` takes
    it). A `database` given that the folder does not hold is copied into it,
    with the reactant table quonox.dat beside it, so that `quon.run(folder)`
    reads the data the totals were formed with. The folder is made when it
    does not exist; an existing run input is replaced only with `force`.

    Raises InputError with the binary's own line when it refuses the
    analysis (exit status 1: an unknown species, with the close names the
    database has; a species the database cannot form; a negative amount; a
    value its field cannot hold; an existing file without `force`) or the
    gas alone has no equilibrium (status 2), MissingInputError when there is
    no database, BinaryNotFoundError when there is no binary."""
    where = Path(folder)
    args: list[str] = []
    if not isinstance(gas, Mapping) or not gas:
        raise InputError("quon: new_run needs the gas as a mapping of species names to moles")
    for name, moles in gas.items():
        if not isinstance(name, str) or not name or "=" in name or name != name.strip():
            raise InputError(f"quon: bad gas species name {name!r}")
        args += ["--gas", f"{name}={_number('gas', moles, name)}"]
    args += ["--temp", _number("temp_c", temp_c)]
    if to_c is not None:
        args += ["--to", _number("to_c", to_c)]
    if step_c is not None:
        args += ["--step", _number("step_c", step_c)]
    if pressure_atm is not None:
        args += ["--pressure", _number("pressure_atm", pressure_atm)]
    if title is not None:
        args += ["--title", str(title)]
    if force:
        args.append("--force")

    if where.exists() and not where.is_dir():
        raise MissingInputError(f"run folder is not a folder: {where}")
    beside = [where / DATABASE, where.parent / DATABASE]
    if database is None:
        found = next((p for p in beside if p.is_file()), None)
        if found is None:
            raise MissingInputError(
                f"database not found: neither {beside[0]} nor {beside[1]} exists (give database=)"
            )
        source = found
    else:
        source = Path(database)
        if not source.is_file():
            raise MissingInputError(f"database not found: {source}")
        if beside[0].is_file() and not _same(beside[0], source):
            raise InputError(
                f"quon: {beside[0]} is not the database {source}: a run of {where} would read it"
            )
    program = find_binary(binary)
    where.mkdir(parents=True, exist_ok=True)
    target = where / RUN_INPUT
    command = [str(program), "new", *args, "--database", str(source), "-o", str(target)]
    try:
        done = subprocess.run(command, capture_output=True, timeout=timeout, check=False)
    except subprocess.TimeoutExpired as exc:
        raise QuonError(f"quon: quon new for {where} did not end within {timeout} s") from exc
    except OSError as exc:
        raise BinaryNotFoundError(f"quon binary {program} could not be started: {exc}") from exc
    if done.returncode != STATUS_OK:
        message = done.stderr.decode("utf-8", "replace").strip() or f"quon: quon new ended with status {done.returncode}"
        if done.returncode in (1, 2):
            raise InputError(message.splitlines()[-1], done.returncode)
        raise QuonError(message)
    _beside_the_run(source, where)
    return target


def _number(what: str, value: object, name: str = "") -> str:
    if isinstance(value, bool) or not isinstance(value, Real) or not math.isfinite(float(value)):
        label = f"{what} {name}".strip()
        raise InputError(f"quon: {label}: {value!r} is not a finite number")
    return setting_text(value)


def _beside_the_run(database: Path, folder: Path) -> None:
    """Puts the database (and the reactant table beside it) into `folder`
    when a run there would not read that database already."""
    for name, source in ((DATABASE, database), (REACTANTS, database.parent / REACTANTS)):
        if (folder / name).exists() or not source.is_file():
            continue
        if name == REACTANTS and (folder.parent / name).is_file():
            continue
        if name == DATABASE and (folder.parent / name).is_file() and _same(folder.parent / name, source):
            continue
        shutil.copyfile(source, folder / name)


def _same(a: Path, b: Path) -> bool:
    try:
        return a.resolve() == b.resolve() or a.read_bytes() == b.read_bytes()
    except OSError:
        return False
