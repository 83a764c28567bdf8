"""Parameter studies: one path for every combination of a grid of settings.

Each combination is one task: the binary runs in its own scratch folder on
a copy of the run folder's inputs, and the task returns its exit status, its
last message and the rows of its results table. A failed run is data (its
rows, or one row without a point, carry its status and message) and never
stops the other runs. Tasks run on a local pool of processes, on a Dask
distributed cluster (a scheduler and its workers) given by a client or by
the scheduler's address, or, with the thread engine, in this process: each
task a run of the library held in memory against one database opened for
the whole sweep, on a pool of threads.
"""

from __future__ import annotations

import concurrent.futures
import contextlib
import csv
import itertools
import os
import queue
import shutil
import signal
import sys
import tempfile
from collections.abc import Iterable, Iterator, Mapping, Sequence
from dataclasses import dataclass, field
from pathlib import Path
from typing import Any

import numpy as np
import pandas as pd

from .errors import InputError, MissingInputError, QuonError
from .library import Database, run_input_components, run_memory
from .results import csv_field, is_text, read_results_text
from .runner import (
    DATABASE,
    RESULTS,
    STATUS_BAD_INPUT,
    Inputs,
    ensure_sequence,
    execute,
    find_binary,
    read_inputs,
    setting_args,
    setting_texts,
)

Grid = Mapping[str, object]

# Columns every sweep row carries before those of the results table.
RUN = "run"
STATUS = "status"
MESSAGE = "message"

# The number of the task that checks a sweep's settings before it starts.
PROBE = -1

# Tables of more values than this are assembled by several threads.
PARALLEL_COPY = 1 << 22

# Where the runs of a sweep go: a pool of processes (or the workers of a
# cluster), each run the binary in a scratch folder; or a pool of threads of
# this process, each run the library's in memory.
PROCESSES = "processes"
THREADS = "threads"
ENGINES = (PROCESSES, THREADS)


@dataclass(frozen=True)
class Task:
    """One run of a sweep: its number in the grid's order and its settings."""

    index: int
    settings: dict[str, object]


@dataclass(frozen=True)
class How:
    """How every task of a sweep runs."""

    robust: bool = False
    binary: str | None = None  # None: found on the machine that runs the task
    timeout: float | None = None
    scratch_root: str | None = None  # None: memory_folder() of that machine
    text: bool = False  # bring back the table's rows as the binary wrote them
    library: str | None = None  # the thread engine: libquon to load (None: found)


@dataclass(frozen=True)
class Outcome:
    """What a task brings back: the run's exit status (None when the binary
    did not run or was stopped), its last message, and its results table as
    column names and one row of reals per point, and the names of its text
    columns (the certificate's names) with one row of texts per point."""

    index: int
    status: int | None
    message: str
    columns: tuple[str, ...] = ()
    values: np.ndarray = field(default_factory=lambda: np.empty((0, 0)))
    text: str = ""  # with How.text: the rows, one line each, unconverted
    text_columns: tuple[str, ...] = ()
    texts: np.ndarray = field(default_factory=lambda: np.empty((0, 0), dtype=object))


def failure(index: int, exc: BaseException) -> Outcome:
    """The outcome of a task that raised: its message on one line."""
    text = f"{type(exc).__name__}: {exc}"
    return Outcome(index, None, text.replace("\r", " ").replace("\n", " "))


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


def run_task(task: Task, inputs: Inputs, how: How) -> Outcome:
    """Runs one task in a scratch folder of its own, removed afterwards.
    Never raises: whatever stops a run is its outcome's message."""
    try:
        root = how.scratch_root if how.scratch_root is not None else memory_folder()
        scratch = Path(tempfile.mkdtemp(prefix=f"quon-sweep-{task.index}-", dir=root))
    except OSError as exc:
        return failure(task.index, exc)
    try:
        program = find_binary(how.binary)
        done = execute(inputs, scratch, task.settings, how.robust, program, how.timeout, read=not how.text)
        if how.text:
            results = scratch / RESULTS
            header, body = read_results_text(results) if results.exists() else ([], "")
            return Outcome(task.index, done.status, done.message, tuple(header), text=body)
        table = done.table
        numbers = [c for c in table.columns if not is_text(c)]
        text = [c for c in table.columns if is_text(c)]
        return Outcome(
            task.index,
            done.status,
            done.message,
            tuple(numbers),
            table[numbers].to_numpy(dtype=np.float64),
            text_columns=tuple(text),
            texts=table[text].to_numpy(dtype=object),
        )
    except Exception as exc:  # noqa: BLE001 - a failed task is a row, whatever failed
        return failure(task.index, exc)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


def run_thread_task(task: Task, inputs: Inputs, db: Database, how: How) -> Outcome:
    """Runs one task in this process (the thread engine): the run input
    held in memory, the sweep's database, no file. Never raises."""
    try:
        done = run_memory(db, inputs.run_input, inputs.reactants, setting_texts(task.settings), how.robust, how.text)
        # The library gives the message as the process engine takes it: the
        # binary's line on standard error for bad input, else its last
        # console line.
        if how.text:
            return Outcome(task.index, done.status, done.message, done.columns, text=done.text)
        return Outcome(
            task.index,
            done.status,
            done.message,
            done.columns,
            done.values,
            text_columns=done.text_columns,
            texts=done.texts,
        )
    except Exception as exc:  # noqa: BLE001 - a failed task is a row, whatever failed
        return failure(task.index, exc)


def assemble(tasks: Sequence[Task], outcomes: Iterable[Outcome]) -> pd.DataFrame:
    """One table of every task's rows in the tasks' order: the grid values,
    `run`, `status` and `message`, then the results columns (the union of
    every run's, in the order they first appear; NaN where a run has none).
    A run without rows is one row whose `point` is missing. Each run's
    values are let go once copied, so that a sweep of many runs needs the
    memory of its table about once, not twice."""
    by_index = {o.index: o for o in outcomes}
    ordered = [by_index.pop(t.index) for t in tasks]
    statuses = np.array([o.status for o in ordered], dtype=object)
    messages = np.array([o.message for o in ordered], dtype=object)
    columns: dict[str, None] = {}
    text_columns: dict[str, None] = {}
    for outcome in ordered:
        columns.update(dict.fromkeys(outcome.columns))
        text_columns.update(dict.fromkeys(outcome.text_columns))
    # The point's number is an integer, missing on a run without rows: it
    # is kept apart from the block of reals that becomes the table.
    names = [c for c in columns if c != "point"]
    counts = [max(len(o.values), 1) for o in ordered]
    position = {name: j for j, name in enumerate(names)}
    # Every value is written below (NaN where a run has none), so the block
    # is not filled first: its pages are touched once, and for a large table
    # by several threads at once (a fresh block of hundreds of megabytes
    # costs more in page faults than in copying).
    values = np.empty((sum(counts), len(names)))
    points = np.full(sum(counts), np.nan)
    union = tuple(columns)
    starts = np.concatenate([[0], np.cumsum(counts)]).tolist()
    # The text columns (always the last of a table) apart, as objects.
    text_position = {name: j for j, name in enumerate(text_columns)}
    texts = np.full((sum(counts), len(text_columns)), np.nan, dtype=object)

    def copy(k: int) -> None:
        outcome, ordered[k] = ordered[k], None  # type: ignore[call-overload]
        row, n = starts[k], counts[k]
        block = values[row : row + n]
        if not len(outcome.values):
            block[:] = np.nan
        elif outcome.columns is union or outcome.columns == union:
            # The usual case: the run has the table's columns in its order.
            if "point" in columns:
                at = union.index("point")
                block[:, :at] = outcome.values[:, :at]
                block[:, at:] = outcome.values[:, at + 1 :]
                points[row : row + n] = outcome.values[:, at]
            else:
                block[:] = outcome.values
        else:
            block[:] = np.nan
            mine = [(j, position[c]) for j, c in enumerate(outcome.columns) if c != "point"]
            block[:, [p for _, p in mine]] = outcome.values[:, [j for j, _ in mine]]
            if "point" in outcome.columns:
                points[row : row + n] = outcome.values[:, outcome.columns.index("point")]
        if len(outcome.texts):
            where = [text_position[c] for c in outcome.text_columns]
            texts[row : row + n, where] = outcome.texts

    threads = min(8, len(os.sched_getaffinity(0)), len(ordered)) if values.size > PARALLEL_COPY else 1
    if threads > 1:
        with concurrent.futures.ThreadPoolExecutor(threads) as pool:
            list(pool.map(lambda part: [copy(k) for k in part], [range(t, len(ordered), threads) for t in range(threads)]))
    else:
        for k in range(len(ordered)):
            copy(k)
    missing = np.isnan(points)
    point = pd.arrays.IntegerArray(np.where(missing, 0, points).astype(np.int64), missing)
    table = pd.DataFrame(values, columns=names, copy=False)
    for j, name in enumerate(text_columns):
        table[name] = texts[:, j]
    front: dict[str, Any] = {
        name: list(itertools.chain.from_iterable([t.settings[name]] * n for t, n in zip(tasks, counts)))
        for name in tasks[0].settings
    }
    front[RUN] = np.repeat([t.index for t in tasks], counts)
    front[STATUS] = pd.array(np.repeat(statuses, counts).tolist(), dtype="Int64")
    front[MESSAGE] = np.repeat(messages, counts)
    if "point" in columns:
        front["point"] = point
    for at, (name, column) in enumerate(front.items()):
        table.insert(at, name, column)
    return table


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
    engine: str = "processes",
    library: str | os.PathLike[str] | None = None,
) -> pd.DataFrame:
    """Runs the job of `folder` for every combination of `grid`'s values
    (`{"TEMP": [1100, 1000], "PFLUID": [1, 10], "MTOT(SO2)": [4.0, 5.6]}`)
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

    With the runs, one short run checks the settings (the first
    combination, stopped after its data echo): a name the binary does not
    know, or a first value it refuses, raises InputError with its message
    and cancels the sweep. Any other failure is data: the run's rows carry
    its status and message.

    `engine="threads"` runs the grid in this process instead, on a pool of
    `processes` threads (default: one per core), each run the library
    libquon's (`library=`, else found as quon.find_library finds it) on the
    run input held in memory, with one database opened for the whole sweep:
    no scratch folder, no file written, the same table. It takes neither
    `client` nor `timeout`."""
    tasks, outcomes = _outcomes(
        folder, grid, robust, client, processes, progress, binary, timeout, scratch, engine=engine, library=library
    )
    return assemble(tasks, outcomes)


def sweep_csv(
    folder: str | os.PathLike[str],
    grid: Grid,
    path: str | os.PathLike[str],
    robust: bool = False,
    client: Any = None,
    *,
    processes: int | None = None,
    progress: bool | None = None,
    binary: str | os.PathLike[str] | None = None,
    timeout: float | None = None,
    scratch: str | os.PathLike[str] | None = None,
    engine: str = "processes",
    library: str | os.PathLike[str] | None = None,
) -> pd.DataFrame:
    """The sweep of `sweep` written to the CSV file `path` as the runs
    finish, with the same columns and rows as its DataFrame, and never held
    in memory whole: each run's rows are the binary's own text behind the
    grid values, `run`, `status` and `message`. Returns one row per run:
    the grid values, `run`, `status`, `message` and `rows`."""
    target = Path(path)
    if not target.parent.is_dir():
        raise MissingInputError(f"folder of {target} not found")
    tasks, outcomes = _outcomes(
        folder, grid, robust, client, processes, progress, binary, timeout, scratch, text=True,
        engine=engine, library=library,
    )
    return write_csv(tasks, outcomes, target)


def _outcomes(
    folder: str | os.PathLike[str],
    grid: Grid,
    robust: bool,
    client: Any,
    processes: int | None,
    progress: bool | None,
    binary: str | os.PathLike[str] | None,
    timeout: float | None,
    scratch: str | os.PathLike[str] | None,
    text: bool = False,
    engine: str = "processes",
    library: str | os.PathLike[str] | None = None,
) -> tuple[list[Task], Iterator[Outcome]]:
    if engine not in ENGINES:
        raise InputError(f"quon: engine={engine!r}: one of {', '.join(map(repr, ENGINES))}")
    inputs = read_inputs(folder)
    tasks = combinations(grid)
    root = None if scratch is None else str(scratch)
    show = progress if progress is not None else sys.stderr.isatty()
    if engine == THREADS:
        if client is not None:
            raise InputError("quon: the thread engine runs in this process; a cluster (client=) takes the process engine")
        if timeout is not None:
            raise InputError("quon: the thread engine cannot stop a run: timeout= takes the process engine")
        lib = None if library is None else str(library)
        db = Database.from_text(
            inputs.database, run_input_components(inputs.run_input, lib), DATABASE, library=lib
        )
        how = How(robust, None, None, None, text, lib)
        workers = processes or len(os.sched_getaffinity(0))
        return tasks, _thread_pool(workers, tasks, inputs, db, how, show)
    if client is None:
        if root is not None and not Path(root).is_dir():
            raise MissingInputError(f"scratch folder not found: {root}")
        how = How(robust, str(find_binary(binary)), timeout, root, text)
        workers = processes or len(os.sched_getaffinity(0))
        return tasks, _local_pool(workers, tasks, inputs, how, show)
    how = How(robust, None if binary is None else str(binary), timeout, root, text)
    return tasks, _dask_cluster(client, tasks, inputs, how, show)


def write_csv(tasks: Sequence[Task], outcomes: Iterable[Outcome], path: Path) -> pd.DataFrame:
    """Writes the runs' rows in the tasks' order as their outcomes arrive
    (in any order). The results columns are the union of every run's in the
    order they first appear; a run whose columns are those of the table so
    far (the usual case) is copied line for line, another one has its fields
    moved under their names. New columns come last, so the rows written
    before them only lack trailing fields: they are written to a part file
    first, and padded as it is copied behind the header."""
    names = list(tasks[0].settings)
    front = [*names, RUN, STATUS, MESSAGE]
    columns: list[str] = []
    position: dict[str, int] = {}
    waiting: dict[int, Outcome] = {}
    segments: list[tuple[int, int, int]] = []  # byte start, byte end, fields per line
    summary: list[dict[str, object]] = []
    order = iter(tasks)
    upcoming = next(order, None)
    part = path.with_name(path.name + ".part")
    try:
        with open(part, "wb") as body:
            for outcome in outcomes:
                waiting[outcome.index] = outcome
                while upcoming is not None and upcoming.index in waiting:
                    done = waiting.pop(upcoming.index)
                    start = body.tell()
                    rows = _write_run(body, upcoming, done, columns, position)
                    segments.append((start, body.tell(), len(front) + len(columns)))
                    summary.append(
                        {**upcoming.settings, RUN: upcoming.index, STATUS: done.status,
                         MESSAGE: done.message, "rows": rows}
                    )
                    upcoming = next(order, None)
        width = len(front) + len(columns)
        with open(path, "wb") as out, open(part, "rb") as body:
            out.write((",".join(csv_field(c) for c in front + columns) + "\n").encode())
            for start, end, fields in segments:
                body.seek(start)
                chunk = body.read(end - start)
                if fields < width:
                    pad = b"," * (width - fields)
                    chunk = chunk.replace(b"\n", pad + b"\n")
                out.write(chunk)
    except OSError as exc:
        raise QuonError(f"quon: cannot write {path}: {exc}") from exc
    finally:
        part.unlink(missing_ok=True)
    table = pd.DataFrame(summary)
    table[STATUS] = table[STATUS].astype("Int64")
    return table


def _write_run(body: Any, task: Task, outcome: Outcome, columns: list[str], position: dict[str, int]) -> int:
    """Writes one run's rows; returns how many. Adds its new columns to
    `columns` first."""
    for name in outcome.columns:
        if name not in position:
            position[name] = len(columns)
            columns.append(name)
    prefix = ",".join(
        [*(csv_field(task.settings[n]) for n in task.settings), str(task.index),
         csv_field(outcome.status), csv_field(outcome.message)]
    )
    lines = outcome.text.splitlines()
    if not lines:
        body.write((prefix + "," * len(columns) + "\n").encode())
        return 0
    if list(outcome.columns) == columns:
        body.write("".join(f"{prefix},{line}\n" for line in lines).encode())
        return len(lines)
    where = [position[c] for c in outcome.columns]
    rows = csv.reader(lines) if '"' in outcome.text else (line.split(",") for line in lines)
    out = []
    for fields in rows:
        placed = [""] * len(columns)
        for k, value in zip(where, fields):
            placed[k] = csv_field(value)
        out.append(prefix + "," + ",".join(placed) + "\n")
    body.write("".join(out).encode())
    return len(lines)


def _probe(task: Task) -> Task:
    """The first task stopped after its data echo (NLOOP 0, in place of the
    grid's own NLOOP): it reads the run input and the database and applies
    every other setting, and computes nothing."""
    settings = {k: v for k, v in task.settings.items() if k.upper() != "NLOOP"}
    return Task(PROBE, {**settings, "NLOOP": 0})


def _check(probe: Outcome) -> None:
    if probe.status is None:
        # The binary did not run at all: every other task would fail alike.
        raise QuonError(f"quon: the sweep's first run could not run: {probe.message}")
    if probe.status == STATUS_BAD_INPUT:
        raise InputError(probe.message)


def _progress(total: int, show: bool) -> Any:
    from tqdm import tqdm

    return tqdm(total=total, disable=not show, unit="run", desc="quon sweep")


def _swallow(signum: int, frame: Any) -> None:
    pass


def _ignore_interrupt() -> None:
    """Pool processes leave Ctrl-C to the sweep, which stops them in order.
    A handler, not SIG_IGN: a handled signal is reset at exec, so the
    binaries they run still stop on a Ctrl-C from the terminal."""
    signal.signal(signal.SIGINT, _swallow)


@contextlib.contextmanager
def _deferred_interrupt() -> Iterator[list[int]]:
    """Ctrl-C during the sweep is recorded, and acted on between two waits
    for results, never inside the pool's own locks (an interrupt there can
    leave a lock held and the pool's shutdown waiting for ever)."""
    caught: list[int] = []
    try:
        previous = signal.signal(signal.SIGINT, lambda signum, frame: caught.append(signum))
    except ValueError:  # not the main thread: nothing to defer
        yield caught
        return
    try:
        yield caught
    finally:
        signal.signal(signal.SIGINT, previous)


def _local_pool(
    workers: int, tasks: Sequence[Task], inputs: Inputs, how: How, show: bool
) -> Iterator[Outcome]:
    pool = concurrent.futures.ProcessPoolExecutor(max_workers=min(workers, len(tasks) + 1), initializer=_ignore_interrupt)
    return _on_pool(pool, lambda task: pool.submit(run_task, task, inputs, how), tasks, show)


def _thread_pool(
    workers: int, tasks: Sequence[Task], inputs: Inputs, db: Database, how: How, show: bool
) -> Iterator[Outcome]:
    pool = concurrent.futures.ThreadPoolExecutor(max_workers=min(workers, len(tasks) + 1), thread_name_prefix="quon")
    return _on_pool(pool, lambda task: pool.submit(run_thread_task, task, inputs, db, how), tasks, show)


def _on_pool(
    pool: concurrent.futures.Executor,
    submit: Any,
    tasks: Sequence[Task],
    show: bool,
) -> Iterator[Outcome]:
    """The outcomes of the tasks on a local pool, as they finish; the probe
    of the settings first."""
    with pool, _deferred_interrupt() as interrupted:
        probe = submit(_probe(tasks[0]))
        # Finished runs arrive on a queue (the pool's thread puts them there),
        # so that waiting for the next costs the same however many remain.
        finished: queue.SimpleQueue[concurrent.futures.Future[Outcome]] = queue.SimpleQueue()
        futures = {}
        for t in tasks:
            future = submit(t)
            futures[future] = t.index
            future.add_done_callback(finished.put)
        try:
            concurrent.futures.wait([probe])
            _check(_outcome_of(probe, PROBE))
            with _progress(len(tasks), show) as bar:
                remaining = len(futures)
                while remaining and not interrupted:
                    try:
                        future = finished.get(timeout=0.2)
                    except queue.Empty:
                        continue
                    # The pool keeps no outcome once it has been handed on.
                    yield _outcome_of(future, futures.pop(future))
                    remaining -= 1
                    bar.update(1)
            if interrupted:
                raise KeyboardInterrupt
        except BaseException:
            # The runs not yet started are dropped; the running ones end.
            pool.shutdown(wait=False, cancel_futures=True)
            raise


def _dask_cluster(client: Any, tasks: Sequence[Task], inputs: Inputs, how: How, show: bool) -> Iterator[Outcome]:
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
        probe = client.submit(run_task, _probe(tasks[0]), shared, how, pure=False)
        futures = client.map(run_task, list(tasks), inputs=shared, how=how, pure=False)
        try:
            _check(_outcome_of(probe, PROBE))
        except QuonError:
            client.cancel(futures)
            raise
        index = {f.key: t.index for f, t in zip(futures, tasks)}
        arriving = as_completed(futures)
        try:
            with _progress(len(tasks), show) as bar:
                for future in arriving:
                    outcome = _outcome_of(future, index[future.key])
                    # The cluster keeps no outcome once it has been handed on.
                    future.release()
                    yield outcome
                    bar.update(1)
        except BaseException:
            # Interrupted: the cluster drops the runs not yet done.
            client.cancel(futures)
            raise
    finally:
        if own:
            client.close()


def _outcome_of(future: Any, index: int) -> Outcome:
    """A finished future's outcome; a task that raised on its way (a lost
    worker, a pool that broke) is an outcome without a status."""
    try:
        return future.result()
    except Exception as exc:  # noqa: BLE001 - reported as data, never raised through the sweep
        return failure(index, exc)
