"""Pictures of a reaction path."""

from __future__ import annotations

import os

import numpy as np
import pandas as pd
from matplotlib.figure import Figure

from .results import LOGF_ABSENT, Results, read_results

AXIS_LABELS = {
    "temp_c": "temperature (°C)",
    "pfluid_atm": "pressure (atm)",
    "totmix": "amount mixed or consumed (TOTMIX)",
    "point": "point",
}


def style(k: int) -> dict[str, str]:
    """The k-th series' colour and line style: ten colours, then the same
    ten dashed, dotted and dash-dotted, so that no two series look alike."""
    return {"color": f"C{k % 10}", "linestyle": ("-", "--", ":", "-.")[k // 10 % 4]}


def as_results(data: object) -> Results:
    """Results from a Results, a run (anything with `.results`), a results
    DataFrame, or the path of a results table."""
    if isinstance(data, Results):
        return data
    if isinstance(data, pd.DataFrame):
        return Results(data)
    if isinstance(data, (str, os.PathLike)):
        return read_results(data)
    inner = getattr(data, "results", None)
    if isinstance(inner, Results):
        return inner
    raise TypeError(f"plot_path takes results, a run, a DataFrame or a path, not {type(data).__name__}")


def major_species(results: Results, min_logf: float = -6.0, count: int = 8) -> list[str]:
    """The gas species whose log fugacity reaches `min_logf` somewhere on the
    path, the highest first, at most `count` of them."""
    logf = results.logf.replace(LOGF_ABSENT, np.nan)
    peak = logf.max(axis=0, skipna=True).dropna()
    peak = peak[peak >= min_logf].sort_values(ascending=False, kind="stable")
    return list(peak.index[:count])


def plot_path(
    results: object,
    species: list[str] | None = None,
    minerals: list[str] | None = None,
    min_logf: float = -6.0,
    max_species: int = 8,
    title: str | None = None,
) -> Figure:
    """A figure of a path in two panels over the path variable (temperature,
    pressure, or the amount mixed or consumed): above, the moles of the
    minerals present (log scale); below, the log fugacities of the major gas
    species (those that reach `min_logf`, at most `max_species`, or the
    `species` given). The caller saves or shows the figure."""
    res = as_results(results)
    if len(res) == 0:
        raise ValueError("plot_path: the results table has no points")
    x = res.path.to_numpy(dtype=float)
    variable = res.path_variable
    shown_minerals = res.present if minerals is None else list(minerals)
    shown_species = major_species(res, min_logf, max_species) if species is None else list(species)
    unknown = [m for m in shown_minerals if m not in res.minerals] + [
        s for s in shown_species if s not in res.logf
    ]
    if unknown:
        raise ValueError(f"plot_path: not in the results table: {', '.join(unknown)}")

    # The object interface only: the figure is not registered with pyplot.
    fig = Figure(figsize=(9.0, 7.5), layout="constrained")
    axes = fig.subplots(2, 1, sharex=True)
    ax_min, ax_gas = axes

    moles = res.minerals
    for k, name in enumerate(shown_minerals):
        y = moles[name].to_numpy(dtype=float)
        y = np.where(y > 0, y, np.nan)  # absent: a gap, not a drop to zero
        ax_min.plot(x, y, marker=".", label=name, **style(k))
    ax_min.set_ylabel("minerals (mol)")
    if shown_minerals:
        ax_min.set_yscale("log")
        ax_min.legend(loc="upper left", bbox_to_anchor=(1.01, 1.0), fontsize="small", title="minerals")
    else:
        ax_min.text(0.5, 0.5, "no minerals on this path", transform=ax_min.transAxes, ha="center")
    ax_min.set_title(title if title is not None else "minerals present")

    logf = res.logf.replace(LOGF_ABSENT, np.nan)
    # A single equilibrium is one point per series: a marker, not a line.
    gas_marker = "o" if len(x) == 1 else None
    for k, name in enumerate(shown_species):
        ax_gas.plot(x, logf[name].to_numpy(dtype=float), label=name, marker=gas_marker, **style(k))
    ax_gas.set_ylabel("log fugacity (atm)")
    ax_gas.set_title("major gas species")
    if shown_species:
        ax_gas.legend(loc="upper left", bbox_to_anchor=(1.01, 1.0), fontsize="small", title="gas")
    ax_gas.set_xlabel(AXIS_LABELS[variable])

    finite = x[np.isfinite(x)]
    if variable == "pfluid_atm" and finite.size and finite.min() > 0 and finite.max() / finite.min() > 100:
        ax_gas.set_xscale("log")
    if finite.size > 1 and finite[-1] < finite[0]:
        # A cooling or decompressing path reads from left to right.
        ax_gas.invert_xaxis()
    for ax in axes:
        ax.grid(True, alpha=0.3)
    return fig
