"""Parameter studies: one path for every combination of a grid of settings.

Each combination is one task: the binary runs in its own scratch folder on
a copy of the run folder's inputs, and the task returns the rows of its
results table with the grid values, the exit status and the last message.
A failed run is data, one row with its status and message, and never stops
the other runs. Tasks run on a local pool of processes, or on a Dask
distributed cluster (a scheduler and its workers) given by a client or by
the scheduler's address.
"""

from __future__ import annotations

import concurrent.futures
import itertools
import os
import shutil
import sys
import tempfile
from collections.abc import Callable, Iterator, Mapping, Sequence
from dataclasses import dataclass
from pathlib import Path
from typing import Any

import pandas as pd

from .errors import InputError, MissingInputError, QuonError
from .runner import (
    STATUS_BAD_INPUT,
    Inputs,
    ensure_sequence,
    execute,
    find_binary,
    read_inputs,
    setting_args,
)

Grid = Mapping[str, object]

# Columns every sweep row carries before those of the results table.
RUN = "run"
STATUS = "status"
MESSAGE = "message"


@dataclass(frozen=True)
class Task:
    """One run of a sweep: its number in the grid's order and its settings."""

    index: int
    settings: dict[str, object]


def combinations(grid: Grid) -> list[Task]:
    """Every combination of the grid's values, the last name varying
    fastest (the order of itertools.product)."""
    if not isinstance(grid, Mapping) or not grid:
        raise InputError("quon: a sweep needs a grid: a mapping of --set names to lists of values")
    names = list(grid)
    values = [ensure_sequence(name, grid[name]) for name in names]
    tasks = [Task(i, dict(zip(names, combo))) for i, combo in enumerate(itertools.product(*values))]
    for task in tasks:
        setting_args(task.settings)  # refuse a malformed name or value before any run
    return tasks


def run_task(
    task: Task,
    inputs: Inputs,
    robust: bool = False,
    binary: str | None = None,
    timeout: float | None = None,
    scratch_root: str | None = None,
) -> pd.DataFrame:
    """Runs one task in a scratch folder of its own (under `scratch_root`,
    default `memory_folder()`), removed afterwards, and returns its rows.
    Never raises: a run that cannot start or does not end is a row whose
    status is missing and whose message says why."""
    try:
        root = scratch_root if scratch_root is not None else memory_folder()
        scratch = Path(tempfile.mkdtemp(prefix=f"quon-sweep-{task.index}-", dir=root))
    except OSError as exc:
        return task_frame(task, None, f"{type(exc).__name__}: {exc}", None)
    try:
        program = find_binary(binary)
        done = execute(inputs, scratch, task.settings, robust, program, timeout)
        return task_frame(task, done.status, done.message, done.table)
    except Exception as exc:  # noqa: BLE001 - a failed task is a row, whatever failed
        return task_frame(task, None, f"{type(exc).__name__}: {exc}", None)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


def memory_folder() -> str:
    """Where a sweep's scratch folders go by default: /dev/shm, a file system
    in memory, when this machine has one, else the temporary folder. A run
    replaces its pickup after every point, and a disk file system follows
    each such rename with a flush: on disk a sweep waits for the disk, in
    memory it keeps the cores busy. A run's folder holds about 1 MB and is
    removed as soon as its table is read."""
    shm = "/dev/shm"
    if os.path.isdir(shm) and os.access(shm, os.W_OK | os.X_OK):
        return shm
    return tempfile.gettempdir()


def task_frame(task: Task, status: int | None, message: str, table: pd.DataFrame | None) -> pd.DataFrame:
    """A task's rows: the grid values, the run number, the status and the
    message in front of the results table (one row of them alone when the
    run left no rows)."""
    rows = table if table is not None and len(table) else pd.DataFrame(index=[0])
    n = len(rows)
    front = {name: [value] * n for name, value in task.settings.items()}
    front[RUN] = [task.index] * n
    front[STATUS] = pd.array([status] * n, dtype="Int64")
    front[MESSAGE] = [message] * n
    head = pd.DataFrame(front, index=rows.index)
    return pd.concat([head, rows], axis=1)


def sweep(
    folder: str | os.PathLike[str],
    grid: Grid,
    robust: bool = False,
    client: Any = None,
    *,
    processes: int | None = None,
    progress: bool | None = None,
    binary: str | os.PathLike[str] | None = None,
    timeout: float | None = None,
    scratch: str | os.PathLike[str] | None = None,
) -> pd.DataFrame:
    """Runs the job of `folder` for every combination of `grid`'s values
    (`{"TEMP": [1100, 1000], "PFLUID": [1, 10], "MTOT(H2S)": [0.3, 0.6]}`)
    and returns one DataFrame of every run's rows, in the grid's order, with
    the grid values, `run`, `status` and `message` as its first columns.

    Runs go to a local pool of `processes` processes (default: one per core),
    or, when `client` is a `distributed.Client` or a scheduler address such
    as "tcp://10.0.0.5:8786", to that Dask cluster; its workers need this
    package on their Python path and the binary (on PATH, QUON, or
    `binary`). A progress bar is shown when stderr is a terminal (or when
    `progress` is True). `timeout` limits each run, in seconds. Each run's
    scratch folder is made under `scratch` (default: /dev/shm on the
    machine that runs it, else its temporary folder) and removed when the
    run has been read.

    Before the sweep, one short run (the first combination, stopped after
    the data echo) checks the settings: a name the binary does not know, or
    a first value it refuses, raises InputError with its message. Any other
    failure is data: the run's rows carry its status and message."""
    inputs = read_inputs(folder)
    tasks = combinations(grid)
    root = None if scratch is None else str(scratch)
    if client is None and root is not None and not Path(root).is_dir():
        raise MissingInputError(f"scratch folder not found: {root}")
    if client is None:
        program: str | None = str(find_binary(binary))
        backend: Callable[..., Iterator[pd.DataFrame]] = _local_pool
        target: Any = processes or len(os.sched_getaffinity(0))
    else:
        program = None if binary is None else str(binary)
        backend = _dask_cluster
        target = client
    show = progress if progress is not None else sys.stderr.isatty()
    frames = list(backend(target, tasks, inputs, (robust, program, timeout, root), show))
    frames.sort(key=lambda f: int(f[RUN].iloc[0]))
    table = pd.concat(frames, ignore_index=True)
    if "point" in table:
        table["point"] = table["point"].astype("Int64")  # missing on a run without rows
    return table


def _check_first(done: pd.DataFrame) -> None:
    status, message = done[STATUS].iloc[0], str(done[MESSAGE].iloc[0])
    if pd.isna(status):
        # The binary did not run at all: every other task would fail alike.
        raise QuonError(f"quon: the sweep's first run could not run: {message}")
    if int(status) == STATUS_BAD_INPUT:
        raise InputError(message)


def _probe(task: Task) -> Task:
    """The first task stopped after its data echo (NLOOP 0): it reads the run
    input and the database and applies every setting, and computes nothing.
    A grid that sets NLOOP itself is probed with its first run in full."""
    if "NLOOP" in task.settings:
        return Task(-1, dict(task.settings))
    return Task(-1, {**task.settings, "NLOOP": 0})


def _progress(total: int, show: bool) -> Any:
    from tqdm import tqdm

    return tqdm(total=total, disable=not show, unit="run", desc="quon sweep")


def _local_pool(
    workers: int,
    tasks: Sequence[Task],
    inputs: Inputs,
    how: tuple[bool, str | None, float | None, str | None],
    show: bool,
) -> Iterator[pd.DataFrame]:
    _check_first(run_task(_probe(tasks[0]), inputs, *how))
    with concurrent.futures.ProcessPoolExecutor(max_workers=min(workers, len(tasks))) as pool:
        futures = {pool.submit(run_task, t, inputs, *how): t for t in tasks}
        with _progress(len(tasks), show) as bar:
            for future in concurrent.futures.as_completed(futures):
                yield _frame_of(future, futures[future])
                bar.update(1)


def _dask_cluster(
    client: Any,
    tasks: Sequence[Task],
    inputs: Inputs,
    how: tuple[bool, str | None, float | None, str | None],
    show: bool,
) -> Iterator[pd.DataFrame]:
    from distributed import Client, as_completed

    own = not isinstance(client, Client)
    if own:
        try:
            client = Client(str(client), timeout=30)
        except (OSError, TimeoutError) as exc:
            raise QuonError(f"quon: cannot reach the Dask scheduler at {client}: {exc}") from exc
    try:
        # One copy of the inputs goes to every worker, not one per task.
        shared = client.scatter(inputs, broadcast=True)
        probe = client.submit(run_task, _probe(tasks[0]), shared, *how, pure=False)
        _check_first(_frame_of(probe, tasks[0]))
        robust, binary, timeout, root = how
        futures = client.map(
            run_task,
            list(tasks),
            inputs=shared,
            robust=robust,
            binary=binary,
            timeout=timeout,
            scratch_root=root,
            pure=False,
        )
        which = {f.key: t for f, t in zip(futures, tasks)}
        with _progress(len(tasks), show) as bar:
            for future in as_completed(futures):
                yield _frame_of(future, which[future.key])
                bar.update(1)
    finally:
        if own:
            client.close()


def _frame_of(future: Any, task: Task) -> pd.DataFrame:
    """A finished future's rows; a task that raised on its way (a lost
    worker, a pool that broke) is a row whose status is missing."""
    try:
        return future.result()
    except Exception as exc:  # noqa: BLE001 - reported as data, never raised through the sweep
        return task_frame(task, None, f"{type(exc).__name__}: {exc}", None)
