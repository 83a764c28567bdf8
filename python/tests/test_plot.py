"""The picture of a path: its panels and series, rendered to files."""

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


def lines_by_label(ax) -> dict[str, object]:
    return {line.get_label(): line for line in ax.get_lines()}


def test_cooling_figure_panels_and_series(cooling_run: quon.Run, tmp_path: Path) -> None:
    res = cooling_run.results
    fig = quon.plot_path(res)
    assert isinstance(fig, Figure)
    assert len(fig.axes) == 2
    minerals_ax, gas_ax = fig.axes
    assert gas_ax.get_xlabel() == "temperature (°C)"
    # Cooling reads from left to right: the x axis runs from hot to cold.
    left, right = gas_ax.get_xlim()
    assert left > right

    # Upper panel: one series per mineral present, its moles over
    # temperature, with a gap (not a zero) where the mineral is absent.
    mineral_lines = lines_by_label(minerals_ax)
    assert list(mineral_lines) == res.present
    assert minerals_ax.get_yscale() == "log"
    quartz = mineral_lines["QUARTZ"]
    np.testing.assert_array_equal(quartz.get_xdata(), res.table["temp_c"].to_numpy())
    moles = res.minerals["QUARTZ"].to_numpy()
    np.testing.assert_array_equal(np.isnan(quartz.get_ydata()), moles == 0)
    np.testing.assert_array_equal(quartz.get_ydata()[moles > 0], moles[moles > 0])

    # Lower panel: the major gas species by their highest log fugacity.
    gas_lines = lines_by_label(gas_ax)
    assert list(gas_lines)[:2] == ["H2O", "CO2"]
    assert len(gas_lines) == 8
    np.testing.assert_array_equal(gas_lines["H2O"].get_ydata(), res.logf["H2O"].to_numpy())
    peaks = {name: np.nanmax(line.get_ydata()) for name, line in gas_lines.items()}
    assert list(peaks.values()) == sorted(peaks.values(), reverse=True)
    assert min(peaks.values()) >= -6

    png = tmp_path / "path.png"
    fig.savefig(png)
    assert png.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"


def test_chosen_series_and_unknown_names(cooling_run: quon.Run) -> None:
    fig = quon.plot_path(cooling_run.results, species=["H2S", "SO2"], minerals=["PYRITE"], title="cooling")
    minerals_ax, gas_ax = fig.axes
    assert list(lines_by_label(gas_ax)) == ["H2S", "SO2"]
    assert list(lines_by_label(minerals_ax)) == ["PYRITE"]
    assert minerals_ax.get_title() == "cooling"
    with pytest.raises(ValueError, match="UNOBTAIN"):
        quon.plot_path(cooling_run.results, minerals=["UNOBTAIN"])


@pytest.mark.parametrize("suffix, magic", [(".png", b"\x89PNG"), (".svg", b"<?xml"), (".pdf", b"%PDF")])
def test_plot_command_writes_the_format_of_its_suffix(
    suffix: str, magic: bytes, cooling_run: quon.Run, tmp_path: Path
) -> None:
    out = tmp_path / f"path{suffix}"
    assert main(["plot", str(cooling_run.outputs["results.csv"]), "-o", str(out)]) == 0
    assert out.read_bytes().startswith(magic)


def test_plot_command_as_a_program(cooling_run: quon.Run, tmp_path: Path) -> None:
    out = tmp_path / "path.png"
    command = [sys.executable, "-m", "quon", "plot", str(cooling_run.outputs["results.csv"]), "-o", str(out)]
    done = subprocess.run(command, capture_output=True, text=True, cwd=tmp_path, env=package_env())
    assert done.returncode == 0, done.stderr
    assert out.read_bytes().startswith(b"\x89PNG")


@pytest.mark.parametrize(
    "args, words",
    [
        (["plot", "{csv}", "-o", "{tmp}/path.gif"], ["path.gif", ".png, .svg or .pdf"]),
        (["plot", "{tmp}/absent.csv", "-o", "{tmp}/p.png"], ["results table not found", "absent.csv"]),
        (["plot", "{csv}", "-o", "{tmp}/no/such/folder/p.png"], ["cannot write", "p.png"]),
    ],
    ids=["bad suffix", "missing table", "unwritable picture"],
)
def test_plot_command_errors(args, words, cooling_run: quon.Run, tmp_path: Path, capsys) -> None:
    argv = [a.format(csv=cooling_run.outputs["results.csv"], tmp=tmp_path) for a in args]
    assert main(argv) == 1
    err = capsys.readouterr().err
    assert err.startswith("quon: ") and err.count("\n") == 1
    for word in words:
        assert word in err


def test_axis_follows_the_path_variable(cooling_run: quon.Run, binary: Path, tmp_path: Path) -> None:
    # A mixing path runs along TOTMIX, left to right as it grows.
    mixing = quon.run(EXAMPLES / "mixing", binary=binary, scratch=tmp_path)
    gas_ax = quon.plot_path(mixing.results).axes[1]
    assert gas_ax.get_xlabel() == "amount mixed or consumed (TOTMIX)"
    left, right = gas_ax.get_xlim()
    assert left < right and gas_ax.get_xscale() == "linear"
    # A decompression over decades: pressure on a log axis, high to low.
    table = cooling_run.table.copy()
    table["temp_c"] = 900.0
    table["pfluid_atm"] = np.geomspace(1000.0, 1.0, len(table))
    gas_ax = quon.plot_path(table).axes[1]
    assert gas_ax.get_xlabel() == "pressure (atm)" and gas_ax.get_xscale() == "log"
    left, right = gas_ax.get_xlim()
    assert left > right
