"""The thread engine against the process pool, side by side, on the same
sweep of cooling paths (10 starting temperatures times 100 SO2 totals: 1,000
runs), each engine with one worker per core, taken in turn so that both meet
the same load of the machine.

    PYTHONPATH=python /usr/bin/python3 python/bench/engines_bench.py [--runs 1000] [--rounds 3] [--workers N]

The process engine runs the binary (QUON, PATH or build/quon) in a scratch
folder per run; the thread engine runs the library (QUON_LIBRARY or found
beside the binary) in memory. Prints each round's wall time, runs per
second and CPU time per run (the sweep's process and its children), the
medians, and their ratio; the two tables are checked equal.
"""

from __future__ import annotations

import argparse
import os
import resource
import statistics
import time

import pandas as pd

import quon
from sweep_bench import COOLING, grid_of  # the same paths as the process sweep's


def cpu_seconds() -> float:
    """CPU time of this process and of the children it has waited for (the
    pool's processes and the binaries they ran)."""
    total = 0.0
    for who in (resource.RUSAGE_SELF, resource.RUSAGE_CHILDREN):
        usage = resource.getrusage(who)
        total += usage.ru_utime + usage.ru_stime
    return total


def timed(
    engine: str, grid: dict[str, list[float]], workers: int, robust: bool
) -> tuple[float, float, pd.DataFrame]:
    cpu = cpu_seconds()
    start = time.perf_counter()
    table = quon.sweep(COOLING, grid, robust=robust, processes=workers, engine=engine, progress=False)
    return time.perf_counter() - start, cpu_seconds() - cpu, table


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--runs", type=int, default=1000)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--workers", type=int, default=len(os.sched_getaffinity(0)))
    parser.add_argument("--robust", action="store_true")
    args = parser.parse_args()

    grid = grid_of(args.runs)
    runs = len(grid["TEMP"]) * len(grid["MTOT(SO2)"])
    rates: dict[str, list[float]] = {"processes": [], "threads": []}
    tables: dict[str, pd.DataFrame] = {}
    print(f"{runs} runs, {args.workers} workers, {'robust' if args.robust else 'literal'}")
    for k in range(args.rounds):
        for engine in ("processes", "threads"):
            wall, cpu, table = timed(engine, grid, args.workers, args.robust)
            rates[engine].append(runs / wall)
            tables[engine] = table
            print(
                f"round {k + 1}  {engine:9}  {wall:6.2f} s  {runs / wall:7.1f} runs/s  "
                f"{1000 * cpu / runs:5.1f} ms CPU per run  ({len(table)} rows)"
            )
    pd.testing.assert_frame_equal(tables["threads"], tables["processes"])
    p, t = statistics.median(rates["processes"]), statistics.median(rates["threads"])
    print(f"median    processes  {p:7.1f} runs/s")
    print(f"median    threads    {t:7.1f} runs/s")
    print(f"ratio     {t / p:.2f}  (the tables are equal)")


if __name__ == "__main__":
    main()
