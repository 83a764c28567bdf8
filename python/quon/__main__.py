"""Command line of the package:

    python3 -m quon plot results.csv -o path.png
    python3 -m quon database plot fits.csv -o fits.png [--worst N]
    python3 -m quon sweep FOLDER --set TEMP=1100,1000,900 --set PFLUID=1,10 -o sweep.csv
        [--robust] [--processes N] [--engine processes|threads] [--scheduler tcp://HOST:PORT] [--timeout S]
"""

from __future__ import annotations

import argparse
import sys
from collections.abc import Sequence
from pathlib import Path

from .errors import InputError, QuonError

# The suffixes a figure can be saved under, and the format of each.
FIGURE_FORMATS = {".png": "png", ".svg": "svg", ".pdf": "pdf"}

# Settings whose value is itself a list of mineral names: in a sweep they
# are one value, not a list of grid values.
LIST_SETTINGS = ("SUPPRESS", "ALLOW")


def grid_of(items: Sequence[str]) -> dict[str, list[str]]:
    """The sweep grid of `--set NAME=V1,V2,...` arguments."""
    grid: dict[str, list[str]] = {}
    for item in items:
        name, sep, values = item.partition("=")
        name = name.strip()
        if not sep or not name or not values:
            raise InputError(f"quon: --set {item}: expected NAME=VALUE[,VALUE...]")
        if name in grid:
            raise InputError(f"quon: --set {name} is given twice")
        if name.upper() in LIST_SETTINGS:
            grid[name] = [values]
        else:
            parts = [v.strip() for v in values.split(",")]
            if any(not p for p in parts):
                raise InputError(f"quon: --set {item}: an empty value")
            grid[name] = parts
    return grid


def main(argv: Sequence[str] | None = None) -> int:
    parser = argparse.ArgumentParser(
        prog="python3 -m quon",
        description="Draw the path of a quon results table or the deviations of a database's fits, "
        "or sweep a grid of --set values.",
    )
    commands = parser.add_subparsers(dest="command", required=True)

    plot = commands.add_parser("plot", help="draw the path of a results table")
    plot.add_argument("results", help="results table (CSV) written by quon --results")
    plot.add_argument("-o", "--output", required=True, metavar="FILE", help="picture file: .png, .svg or .pdf")
    plot.add_argument("--title", help="title of the figure")

    database = commands.add_parser("database", help="pictures of a database build")
    database_commands = database.add_subparsers(dest="database_command", required=True)
    fits = database_commands.add_parser("plot", help="draw the deviations of a fit table")
    fits.add_argument("table", help="fit table (CSV) written by quon database build|check --fit-table")
    fits.add_argument("-o", "--output", required=True, metavar="FILE", help="picture file: .png, .svg or .pdf")
    fits.add_argument("--worst", type=int, default=6, metavar="N", help="entries in the panel of the worst (6)")
    fits.add_argument("--title", help="title of the figure")

    sweep = commands.add_parser("sweep", help="run every combination of --set values")
    sweep.add_argument("folder", help="run folder (quonrun.dat; morvaxin.dat and quonox.dat in it or its parent)")
    sweep.add_argument(
        "--set",
        dest="settings",
        action="append",
        default=[],
        metavar="NAME=V1,V2",
        help="a run-input name and its values, comma separated (repeatable)",
    )
    sweep.add_argument("-o", "--output", required=True, metavar="FILE", help="CSV file of every run's rows")
    sweep.add_argument("--robust", action="store_true", help="run in robust mode")
    sweep.add_argument("--processes", type=int, metavar="N", help="local processes or threads (default: one per core)")
    sweep.add_argument(
        "--engine",
        choices=["processes", "threads"],
        default="processes",
        help="a pool of processes running the binary (default), or of threads running the library in memory",
    )
    sweep.add_argument("--scheduler", metavar="ADDRESS", help="Dask scheduler address, e.g. tcp://10.0.0.5:8786")
    sweep.add_argument("--timeout", type=float, metavar="SECONDS", help="time limit of each run")
    sweep.add_argument(
        "--progress",
        action=argparse.BooleanOptionalAction,
        default=None,
        help="a progress bar on stderr (default: when stderr is a terminal)",
    )

    args = parser.parse_args(argv)
    try:
        if args.command == "plot":
            return plot_command(args)
        if args.command == "database":
            return fits_command(args)
        return sweep_command(args)
    except QuonError as exc:
        print(exc if str(exc).startswith("quon:") else f"quon: {exc}", file=sys.stderr)
        return 1


def plot_command(args: argparse.Namespace) -> int:
    from .plot import plot_path
    from .results import read_results

    out = Path(args.output)
    fmt = figure_format(out)
    results = read_results(args.results)
    try:
        figure = plot_path(results, title=args.title)
    except ValueError as exc:
        raise InputError(f"quon: {args.results}: {exc}") from exc
    save_figure(figure, out, fmt)
    return 0


def figure_format(out: Path) -> str:
    fmt = FIGURE_FORMATS.get(out.suffix.lower())
    if fmt is None:
        raise InputError(f"quon: {out}: the picture's suffix must be .png, .svg or .pdf")
    return fmt


def save_figure(figure, out: Path, fmt: str) -> None:
    try:
        figure.savefig(out, format=fmt, dpi=120)
    except OSError as exc:
        raise QuonError(f"quon: cannot write {out}: {exc}") from exc


def fits_command(args: argparse.Namespace) -> int:
    from .fits import plot_fits, read_fit_table

    out = Path(args.output)
    fmt = figure_format(out)
    if args.worst < 0:
        raise InputError(f"quon: --worst {args.worst}: a number of entries, 0 or more")
    table = read_fit_table(args.table)
    try:
        figure = plot_fits(table, worst=args.worst, title=args.title)
    except ValueError as exc:
        raise InputError(f"quon: {args.table}: {exc}") from exc
    save_figure(figure, out, fmt)
    return 0


def sweep_command(args: argparse.Namespace) -> int:
    from .sweeps import STATUS, sweep_csv

    if not args.settings:
        raise InputError("quon: a sweep needs at least one --set NAME=V1,V2,...")
    runs = sweep_csv(
        args.folder,
        grid_of(args.settings),
        args.output,
        robust=args.robust,
        client=args.scheduler,
        processes=args.processes,
        progress=args.progress,
        timeout=args.timeout,
        engine=args.engine,
    )
    failed = runs[runs[STATUS].isna() | (runs[STATUS] != 0)]
    rows = int(runs["rows"].sum()) + int((runs["rows"] == 0).sum())
    print(
        f"quon: {len(runs)} runs, {len(failed)} failed, {rows} rows written to {args.output}",
        file=sys.stderr,
    )
    return 0


if __name__ == "__main__":
    sys.exit(main())
