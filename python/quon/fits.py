"""The fit table of `quon database build|check --fit-table CSV`, and the
picture of its deviations.

One row per temperature of every species and mineral of the database:
`name`, `block` (species or mineral), `T_K`, `logK_source` (log K from the
source data) and `logK_fit` (log K of the fitted coefficients, or of the
file's on a check).
"""

from __future__ import annotations

import os
from pathlib import Path

import pandas as pd
from matplotlib.figure import Figure

from .errors import MissingInputError, QuonError
from .plot import style

COLUMNS = ["name", "block", "T_K", "logK_source", "logK_fit"]


def read_fit_table(path: str | os.PathLike[str]) -> pd.DataFrame:
    """The fit table at `path`, with a column `deviation` (fit less source)."""
    p = Path(path)
    if not p.is_file():
        raise MissingInputError(f"quon: fit table not found: {p}")
    try:
        table = pd.read_csv(p, dtype={"name": str, "block": str}, keep_default_na=False)
    except (ValueError, pd.errors.ParserError) as exc:
        raise QuonError(f"quon: {p}: not a fit table: {exc}") from exc
    missing = [c for c in COLUMNS if c not in table.columns]
    if missing:
        raise QuonError(f"quon: {p}: not a fit table: no column {', '.join(missing)}")
    for c in COLUMNS[2:]:
        table[c] = pd.to_numeric(table[c], errors="coerce")
    if table[COLUMNS[2:]].isna().any().any():
        raise QuonError(f"quon: {p}: not a fit table: a value of T_K, logK_source or logK_fit is not a number")
    table["deviation"] = table["logK_fit"] - table["logK_source"]
    return table


def largest_deviations(table: pd.DataFrame) -> pd.Series:
    """The largest |deviation| of each entry, the largest first (entries of
    equal deviation in table order)."""
    worst = table["deviation"].abs().groupby(table["name"], sort=False).max()
    return worst.sort_values(ascending=False, kind="stable")


def plot_fits(table: pd.DataFrame, worst: int = 6, title: str | None = None) -> Figure:
    """A figure of the deviations of a fit table in two panels over
    temperature: above, fit less source of every entry (species and minerals
    in two colours); below, the `worst` entries of the largest deviation,
    each labelled with it. The caller saves or shows the figure."""
    if len(table) == 0:
        raise ValueError("plot_fits: the fit table has no rows")
    largest = largest_deviations(table)
    shown = list(largest.index[: max(worst, 0)])

    fig = Figure(figsize=(9.0, 7.5), layout="constrained")
    ax_all, ax_worst = fig.subplots(2, 1, sharex=True)
    colours = {"species": "C0", "mineral": "C1"}
    labelled: set[str] = set()
    for name, rows in table.groupby("name", sort=False):
        block = rows["block"].iloc[0]
        label = block if block not in labelled else None
        labelled.add(block)
        ax_all.plot(rows["T_K"], rows["deviation"], color=colours.get(block, "C7"), lw=0.7, alpha=0.6, label=label)
    ax_all.set_ylabel("log K, fit - source")
    ax_all.set_title(title if title is not None else f"deviations of {largest.size} entries")
    ax_all.legend(loc="upper left", bbox_to_anchor=(1.01, 1.0), fontsize="small")

    for k, name in enumerate(shown):
        rows = table[table["name"] == name]
        ax_worst.plot(rows["T_K"], rows["deviation"], label=f"{name} {largest[name]:.4f}", **style(k))
    ax_worst.set_ylabel("log K, fit - source")
    ax_worst.set_title(f"the {len(shown)} largest deviations")
    if shown:
        ax_worst.legend(loc="upper left", bbox_to_anchor=(1.01, 1.0), fontsize="small", title="max |dev|")
    ax_worst.set_xlabel("temperature (K)")
    for ax in (ax_all, ax_worst):
        ax.axhline(0.0, color="k", lw=0.5)
        ax.grid(True, alpha=0.3)
    return fig
