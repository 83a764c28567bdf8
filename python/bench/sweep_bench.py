"""Throughput of a local sweep: 200 cooling paths (10 starting temperatures
times 20 SO2 totals) on a pool of one process per core.

    PYTHONPATH=python /usr/bin/python3 python/bench/sweep_bench.py [--runs 200] [--processes N]

Prints the cores used, the wall time, the runs per second, how many cores
the sweep kept busy on average (the CPU time of the pool's processes and of
the binaries they ran, over the wall time) and how much of the machine's
CPU time was idle meanwhile.
"""

from __future__ import annotations

import argparse
import os
import resource
import time
from pathlib import Path

import numpy as np

import quon
from quon.sweeps import memory_folder

COOLING = Path(__file__).resolve().parents[2] / "examples" / "cooling"


def grid_of(runs: int) -> dict[str, list[float]]:
    temps = 10 if runs >= 10 else runs
    per = -(-runs // temps)
    return {
        "TEMP": [1100.0 - 10 * k for k in range(temps)],
        "MTOT(SO2)": [round(float(v), 4) for v in np.linspace(2.0, 7.0, per)],
    }


def cpu_seconds(who: int) -> float:
    usage = resource.getrusage(who)
    return usage.ru_utime + usage.ru_stime


def machine_times() -> tuple[float, float] | None:
    """Idle and total CPU time of the whole machine (every core, every
    user) from /proc/stat, in clock ticks; None where there is no /proc."""
    try:
        with open("/proc/stat") as stat:
            fields = [float(v) for v in stat.readline().split()[1:]]
    except OSError:
        return None
    idle = fields[3] + (fields[4] if len(fields) > 4 else 0.0)  # idle + waiting for I/O
    return idle, sum(fields[:8])


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--runs", type=int, default=200)
    parser.add_argument("--processes", type=int, default=len(os.sched_getaffinity(0)))
    parser.add_argument("--scratch", help="folder of the runs' scratch folders (default: /dev/shm, else the temporary folder)")
    args = parser.parse_args()

    grid = grid_of(args.runs)
    before = cpu_seconds(resource.RUSAGE_SELF) + cpu_seconds(resource.RUSAGE_CHILDREN)
    machine = machine_times()
    start = time.perf_counter()
    table = quon.sweep(COOLING, grid, processes=args.processes, progress=False, scratch=args.scratch)
    wall = time.perf_counter() - start
    # The pool has been shut down and its processes waited for, so their CPU
    # time (and that of the binaries they waited for) is in RUSAGE_CHILDREN.
    cpu = cpu_seconds(resource.RUSAGE_SELF) + cpu_seconds(resource.RUSAGE_CHILDREN) - before
    after = machine_times()

    runs = table.drop_duplicates("run")
    failed = int((runs["status"] != 0).sum())
    print(f"cores available     {len(os.sched_getaffinity(0))}")
    print(f"processes           {args.processes}")
    print(f"scratch under       {args.scratch or memory_folder()}")
    print(f"runs                {len(runs)} ({failed} failed), {len(table)} rows")
    print(f"wall time           {wall:.2f} s")
    print(f"runs per second     {len(runs) / wall:.1f}")
    print(f"CPU time            {cpu:.2f} s")
    print(f"cores busy (mean)   {cpu / wall:.1f} with the sweep's processes")
    if machine is not None and after is not None and after[1] > machine[1]:
        idle = (after[0] - machine[0]) / (after[1] - machine[1])
        print(f"machine idle        {100 * idle:.0f} % of all cores during the sweep (other users included)")


if __name__ == "__main__":
    main()
