"""The fit table of a database build and the picture of its deviations."""

from __future__ import annotations

import subprocess
import sys
from pathlib import Path

import numpy as np
import pytest
from matplotlib.figure import Figure

import quon
from quon.__main__ import main
from conftest import EXAMPLES, package_env


@pytest.fixture(scope="module")
def fit_table(binary: Path, tmp_path_factory: pytest.TempPathFactory) -> Path:
    """The fit table of the shipped database rebuilt from its recipe."""
    out = tmp_path_factory.mktemp("fits")
    command = [
        str(binary),
        "database",
        "build",
        str(EXAMPLES / "database" / "recipe.yaml"),
        "-o",
        str(out / "morvaxin.dat"),
        "--fit-table",
        str(out / "fits.csv"),
    ]
    done = subprocess.run(command, capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    return out / "fits.csv"


def test_table_and_figure(fit_table: Path, tmp_path: Path) -> None:
    table = quon.read_fit_table(fit_table)
    assert list(table.columns) == ["name", "block", "T_K", "logK_source", "logK_fit", "deviation"]
    assert table["name"].nunique() == 138 + 58
    assert set(table["block"]) == {"species", "mineral"}
    largest = quon.largest_deviations(table)
    # The largest deviation of the shipped database: thenardite's three
    # polymorphs, fitted by the reweighted fit.
    assert largest.index[0] == "THENARDI"
    assert 0.02 < largest.iloc[0] < 0.0318
    assert list(largest) == sorted(largest, reverse=True)

    fig = quon.plot_fits(table, worst=4, title="rebuilt")
    assert isinstance(fig, Figure)
    all_ax, worst_ax = fig.axes
    assert all_ax.get_title() == "rebuilt"
    # Above, one line per entry and the zero line; below, the worst four,
    # labelled with their largest deviations.
    assert len(all_ax.get_lines()) == 196 + 1
    labels = [line.get_label() for line in worst_ax.get_lines() if not line.get_label().startswith("_")]
    assert labels == [f"{n} {largest[n]:.4f}" for n in largest.index[:4]]
    thenardite = worst_ax.get_lines()[0]
    rows = table[table["name"] == "THENARDI"]
    np.testing.assert_array_equal(thenardite.get_xdata(), rows["T_K"].to_numpy())
    np.testing.assert_array_equal(thenardite.get_ydata(), rows["deviation"].to_numpy())
    assert worst_ax.get_xlabel() == "temperature (K)"
    png = tmp_path / "fits.png"
    fig.savefig(png)
    assert png.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"


def test_database_plot_as_a_program(fit_table: Path, tmp_path: Path) -> None:
    out = tmp_path / "fits.png"
    command = [sys.executable, "-m", "quon", "database", "plot", str(fit_table), "-o", str(out)]
    done = subprocess.run(command, capture_output=True, text=True, cwd=tmp_path, env=package_env())
    assert done.returncode == 0, done.stderr
    assert out.read_bytes().startswith(b"\x89PNG")


@pytest.mark.parametrize(
    "args, words",
    [
        (["database", "plot", "{csv}", "-o", "{tmp}/f.gif"], ["f.gif", ".png, .svg or .pdf"]),
        (["database", "plot", "{tmp}/absent.csv", "-o", "{tmp}/f.png"], ["fit table not found", "absent.csv"]),
        (["database", "plot", "{bad}", "-o", "{tmp}/f.png"], ["not a fit table", "logK_fit"]),
        (["database", "plot", "{csv}", "-o", "{tmp}/f.png", "--worst", "-1"], ["--worst -1"]),
    ],
    ids=["bad suffix", "missing table", "not a fit table", "negative worst"],
)
def test_database_plot_errors(args, words, fit_table: Path, tmp_path: Path, capsys) -> None:
    bad = tmp_path / "bad.csv"
    bad.write_text("name,block,T_K,logK_source\nO2,species,300,1\n")
    argv = [a.format(csv=fit_table, tmp=tmp_path, bad=bad) for a in args]
    assert main(argv) == 1
    err = capsys.readouterr().err
    assert err.startswith("quon: ") and err.count("\n") == 1
    for word in words:
        assert word in err
