"""The library in this process: the database, single equilibria against the
report of the same input run by the binary, errors, warm starts, threads,
and the thread engine of the sweeps against the process engine."""

from __future__ import annotations

import concurrent.futures
import math
import os
import shutil
from pathlib import Path

import numpy as np
import pandas as pd
import pytest

import quon
from conftest import COOLING, EXAMPLES, printed_close, report_points

DATABASE = EXAMPLES / "morvaxin.dat"

# A library built with AddressSanitizer cannot be loaded into an interpreter
# built without it; its C++ tests cover it in that build.
pytestmark = pytest.mark.skipif(
    os.environ.get("QUON_SANITIZED") == "1", reason="libquon of a sanitizer build is not loadable by ctypes"
)

# The cooling gas of examples/cooling: totals and the trial values of its
# run input (moles of the component species, and GASTOT).
TOTALS = {
    "H2": 2.85, "H2O": 82.75, "CO2": 8.05, "SO2": 5.6, "HCL": 1.0, "HF": 0.1, "N2": 0.2,
    "NACL": 0.002, "KCL": 0.0008, "CACL2": 5e-05, "MGCL2": 3e-05, "FECL2": 0.0005,
    "ALF3": 2e-05, "SIF4": 0.0002, "TICL4": 1e-06, "CUCL": 1e-05, "PBCL2": 1e-05, "AR": 0.0005,
}
TRIAL = {
    "H2": 1.5418, "H2O": 83.802, "CO2": 7.7545, "SO2": 5.2136, "HCL": 1.0001, "HF": 0.10062,
    "N2": 0.2, "NACL": 0.0019965, "KCL": 0.00079888, "CACL2": 4.9731e-05, "MGCL2": 2.6171e-05,
    "FECL2": 0.00043989, "ALF3": 2.1499e-10, "SIF4": 4.9161e-05, "TICL4": 4.1354e-08,
    "CUCL": 9.9291e-06, "PBCL2": 3.3177e-07, "AR": 0.0005, "GASTOT": 99.95412,
}
SUPPRESSED = ["SPINEL", "FORSTERI", "MULLITE", "CORUNDUM", "ARCANITE", "PERICLAS", "QANDILIT"]


@pytest.fixture(scope="module")
def db() -> quon.Database:
    return quon.Database(DATABASE)


def test_database_components_and_errors(db: quon.Database, tmp_path: Path) -> None:
    assert db.components[:3] == ["H2", "H2O", "CO2"] and db.components[-1] == "AR"
    assert len(db.components) == 18
    # The same text from memory, with the count given.
    again = quon.Database.from_text(DATABASE.read_bytes(), components=18)
    assert again.components == db.components
    with pytest.raises(quon.MissingInputError, match="not found"):
        quon.Database(tmp_path / "none.dat")
    # A record every run reads (a species' log K) fails the opening; one that
    # only the runs using its entry read (a component's weight) fails those.
    text = DATABASE.read_text()
    with pytest.raises(quon.InputError, match=r"morvaxin.dat \(unit 1\), line 38, columns 9-22"):
        quon.Database.from_text(text.replace("0.4711458D+01", "0.47x1458D+01"))
    broken = quon.Database.from_text(text.replace("H2O            18.0153", "H2O            18.0x53"), components=18)
    with pytest.raises(quon.InputError, match=r"line 18, columns 14-22, field F9.4"):
        quon.equilibrate(broken, temp_c=900, totals=TOTALS)
    dry = {k: v for k, v in TOTALS.items() if k != "H2O"}
    assert quon.equilibrate(broken, temp_c=900, totals=dry).moles["H2"] > 0
    with pytest.raises(quon.InputError, match="components"):
        quon.Database(DATABASE, components=0)


def test_robust_equilibrium_matches_the_single_report(db: quon.Database, binary: Path, tmp_path: Path) -> None:
    """The equilibrium call gives what the report of the same input prints,
    run by the binary as a single equilibrium (LOOC 3) in robust mode."""
    run = quon.run(COOLING, set={"LOOC": 3, "TEMP": 900}, robust=True, binary=binary, scratch=tmp_path)
    assert run.status == 0
    (point,) = report_points(run.outputs["quonout.dat"])
    eq = quon.equilibrate(db, temp_c=900, p_atm=1, totals=TOTALS, trial=TRIAL, suppress=SUPPRESSED, robust=True)
    assert printed_close(eq.gas_moles, point.gastot_mol)
    assert len(point.moles) > 25
    for name, text in point.moles.items():
        assert printed_close(eq.moles[name], text), name
        assert printed_close(eq.logf[name], point.logf[name]), name
    assert set(eq.present) == set(point.minerals)
    for name, text in point.minerals.items():
        assert printed_close(eq.minerals[name], text), name
    assert eq.certificate is not None and eq.certificate["passed"] == 1
    # The views of a run's results, on the one point.
    res = eq.results
    assert res.moles.loc[1, "H2S"] == eq.moles["H2S"]
    assert res.logf.loc[1, "O2"] == res.conditions.loc[1, "log_fo2"]
    assert res.present == eq.present
    assert list(res.certificate.columns) == [
        "mass_balance", "mass_action", "outside", "inside", "passed",
        "mass_balance_name", "mass_action_name", "outside_name", "inside_name",
    ]
    # What gives each figure, as the run's table names it.
    for figure in ("mass_balance", "mass_action", "outside", "inside"):
        column = f"cert_{figure}_name"
        assert eq.certificate_names[figure] == (run.table[column].iloc[0] or ""), figure
    # The table has the columns of the run's own table.
    assert list(eq.table.columns) == list(run.table.columns)
    # Every component is conserved between the gas and the minerals.
    total = eq.components["gas"] + eq.components["solid"]
    for name, value in TOTALS.items():
        assert total[name] == pytest.approx(value, rel=1e-8, abs=1e-12), name


@pytest.mark.parametrize(
    "change, match",
    [
        ({"totals": {"H2O": 80.0, "XENON": 1.0}}, "XENON"),
        ({"totals": {"H2O": math.nan, "CO2": 1.0}}, "H2O"),
        ({"totals": {"H2O": 80.0, "N2": -1.0}}, "N2"),
        ({"temp_c": -273.15}, "0 K"),
        ({"p_atm": 0.0}, "pressure"),
        ({"suppress": ["NOTHING"]}, "NOTHING"),
        ({"trial": {"QUARTZ": -1.0}}, "QUARTZ"),
    ],
    ids=["unknown component", "nan total", "negative total", "absolute zero", "no pressure",
         "unknown suppressed", "negative trial"],
)
def test_bad_input_is_an_input_error(db: quon.Database, change: dict, match: str) -> None:
    args = {"temp_c": 900.0, "p_atm": 1.0, "totals": TOTALS, "robust": True, **change}
    with pytest.raises(quon.InputError, match=match) as caught:
        quon.equilibrate(db, **args)
    assert caught.value.status == 1


def test_warm_start_reaches_the_cold_equilibrium(db: quon.Database) -> None:
    cold = quon.equilibrate(db, temp_c=700, totals=TOTALS, robust=True)
    neighbour = quon.equilibrate(db, temp_c=725, totals=TOTALS, robust=True)
    warm = quon.equilibrate(db, temp_c=700, totals=TOTALS, robust=True, start=neighbour)
    assert warm.present == cold.present
    np.testing.assert_allclose(warm.logf[warm.logf > -30], cold.logf[warm.logf > -30], atol=1e-7)
    np.testing.assert_allclose(warm.minerals, cold.minerals, rtol=1e-7, atol=1e-14)


def test_equilibria_on_threads_equal_those_in_turn(db: quon.Database) -> None:
    temps = [1100.0 - 50 * k for k in range(16)]

    def solve(t: float) -> pd.Series:
        return quon.equilibrate(db, temp_c=t, totals=TOTALS, robust=True).logf

    alone = [solve(t) for t in temps]
    with concurrent.futures.ThreadPoolExecutor(8) as pool:
        together = list(pool.map(solve, temps))
    for a, b in zip(alone, together):
        pd.testing.assert_series_equal(a, b)


def test_library_is_found_by_the_environment(monkeypatch: pytest.MonkeyPatch, tmp_path: Path) -> None:
    monkeypatch.setenv("QUON_LIBRARY", str(tmp_path / "libquon.so"))
    with pytest.raises(quon.LibraryNotFoundError, match="QUON_LIBRARY"):
        quon.find_library()
    monkeypatch.delenv("QUON_LIBRARY")
    assert quon.find_library().name.startswith("libquon.so")


# The thread engine against the process engine, on a grid whose runs at
# 100 atm end early in the literal mode (no convergence, status 2).
GRID = {"TEMP": [1100, 700], "PFLUID": [1, 100], "MTOT(SO2)": [2.0, 5.6]}


@pytest.mark.parametrize("robust", [False, True], ids=["literal", "robust"])
def test_thread_engine_equals_process_engine(binary: Path, robust: bool) -> None:
    processes = quon.sweep(COOLING, GRID, robust=robust, processes=4, binary=binary, progress=False)
    threads = quon.sweep(COOLING, GRID, robust=robust, processes=4, engine="threads", progress=False)
    pd.testing.assert_frame_equal(threads, processes)


def test_thread_engine_csv_equals_process_engine_csv(binary: Path, tmp_path: Path) -> None:
    grid = {"TEMP": [1000, 800], "SUPPRESS": [["QUARTZ"], ["RUTILE", "HEMATITE"]]}
    by_processes = quon.sweep_csv(COOLING, grid, tmp_path / "p.csv", processes=2, binary=binary, progress=False)
    by_threads = quon.sweep_csv(COOLING, grid, tmp_path / "t.csv", processes=2, engine="threads", progress=False)
    assert (tmp_path / "t.csv").read_bytes() == (tmp_path / "p.csv").read_bytes()
    pd.testing.assert_frame_equal(by_threads, by_processes)


def test_thread_engine_refuses_bad_settings_and_options(tmp_path: Path) -> None:
    with pytest.raises(quon.InputError, match="NOSUCH"):
        quon.sweep(COOLING, {"NOSUCH": [1]}, engine="threads", progress=False)
    with pytest.raises(quon.InputError, match="timeout"):
        quon.sweep(COOLING, {"TEMP": [900]}, engine="threads", timeout=5, progress=False)
    with pytest.raises(quon.InputError, match="engine"):
        quon.sweep(COOLING, {"TEMP": [900]}, engine="fibres", progress=False)
    # A database the run cannot read fails the sweep at once, as the probe
    # of the process engine does.
    folder = tmp_path / "broken"
    folder.mkdir()
    shutil.copy(COOLING / "quonrun.dat", folder)
    shutil.copy(EXAMPLES / "quonox.dat", folder)
    (folder / "morvaxin.dat").write_text(DATABASE.read_text().replace("18.0153", "18.0x53"))
    with pytest.raises(quon.InputError, match="morvaxin.dat"):
        quon.sweep(folder, {"TEMP": [900]}, engine="threads", progress=False)
