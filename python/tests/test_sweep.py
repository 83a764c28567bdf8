"""Sweeps on the local pool and on a Dask cluster of separate processes."""

from __future__ import annotations

import subprocess
import sys
from pathlib import Path

import pandas as pd
import pytest

import quon
from conftest import COOLING, ROOT, package_env

# 6 x 4 = 24 cooling paths, each from its own start down to 175 C.
GRID = {"TEMP": [1100, 1000, 900, 800, 700, 600], "MTOT(SO2)": [2.0, 4.0, 5.6, 7.0]}
# A run that hangs becomes a failed row rather than a stalled test.
LIMIT = 60.0


@pytest.fixture(scope="module")
def local_sweep(binary: Path) -> pd.DataFrame:
    return quon.sweep(COOLING, GRID, processes=4, binary=binary, progress=False, timeout=LIMIT)


def test_local_sweep_runs_every_combination(local_sweep: pd.DataFrame, binary: Path, tmp_path: Path) -> None:
    table = local_sweep
    assert list(table.columns[:5]) == ["TEMP", "MTOT(SO2)", "run", "status", "message"]
    runs = table.groupby("run", sort=True)
    assert len(runs) == 24
    assert (table["status"] == 0).all()
    assert (table["message"] == "TEMP =  150.000  EXECUTION STOPPED.").all()
    for (temp, so2), (run_index, rows) in zip([(t, s) for t in GRID["TEMP"] for s in GRID["MTOT(SO2)"]], runs):
        # The grid's order, each run's rows in their own order, with the
        # conditions of its own settings.
        assert (rows["TEMP"] == temp).all() and (rows["MTOT(SO2)"] == so2).all()
        assert list(rows["point"]) == list(range(1, len(rows) + 1))
        assert rows["temp_c"].iloc[0] == temp and rows["temp_c"].iloc[-1] == 175
        assert len(rows) == (temp - 175) // 25 + 1
        # At the start, before sulfur minerals take it up, nearly all the
        # sulfur is in the gas: more SO2 in, more sulfur gas out.
        first = rows.iloc[0]
        assert first["mol:SO2"] + first["mol:H2S"] == pytest.approx(so2, rel=0.1)
    # One run of the sweep is the same as the same run on its own.
    alone = quon.run(COOLING, set={"TEMP": 900, "MTOT(SO2)": 4}, binary=binary, scratch=tmp_path).table
    swept = table[(table["TEMP"] == 900) & (table["MTOT(SO2)"] == 4)][alone.columns].reset_index(drop=True)
    swept["point"] = swept["point"].astype("int64")
    pd.testing.assert_frame_equal(swept, alone)


def test_dask_sweep_equals_local_sweep(local_sweep: pd.DataFrame, dask_scheduler: str) -> None:
    from distributed import Client

    # By the scheduler's address, and by a client the caller already holds.
    by_address = quon.sweep(COOLING, GRID, client=dask_scheduler, progress=False, timeout=LIMIT)
    pd.testing.assert_frame_equal(by_address, local_sweep)
    with Client(dask_scheduler, timeout=30) as client:
        by_client = quon.sweep(
            COOLING, {"TEMP": [1000], "MTOT(SO2)": [4.0, 7.0]}, client=client, progress=False, timeout=LIMIT
        )
        # The sweep leaves the caller's client open.
        assert client.status == "running"
    part = local_sweep[(local_sweep["TEMP"] == 1000) & local_sweep["MTOT(SO2)"].isin([4, 7])]
    pd.testing.assert_frame_equal(
        by_client.drop(columns=["run"]), part.drop(columns=["run"]).reset_index(drop=True)
    )


def test_dask_sweep_without_a_binary_on_the_workers(dask_scheduler: str) -> None:
    with pytest.raises(quon.QuonError, match="could not run.*no-such-quon"):
        quon.sweep(COOLING, {"TEMP": [1100]}, client=dask_scheduler, binary="/no-such-quon", progress=False)


def test_local_sweep_without_a_binary(tmp_path: Path) -> None:
    with pytest.raises(quon.BinaryNotFoundError, match="no-such-quon"):
        quon.sweep(COOLING, {"TEMP": [1100]}, binary=tmp_path / "no-such-quon", progress=False)


def test_failed_runs_are_rows(binary: Path, capsys: pytest.CaptureFixture[str]) -> None:
    # NLOOP 15 stops at a low-temperature point after many rows; NLOOP 10 at
    # the very first point, with no rows at all; -300 C is refused.
    grid = {"NLOOP": [200, 15, 10], "TEMP": [1100, -300]}
    table = quon.sweep(COOLING, grid, processes=3, binary=binary, progress=True)
    assert "6/6" in capsys.readouterr().err  # the progress bar on request
    runs = table.drop_duplicates("run").set_index(["NLOOP", "TEMP"])
    assert len(runs) == 6
    assert runs.loc[(200, 1100), "status"] == 0
    for nloop in (200, 15, 10):
        refused = runs.loc[(nloop, -300)]
        assert refused["status"] == 1 and refused["message"].startswith("quon:")
        assert "TEMP" in refused["message"]
    for nloop in (15, 10):
        assert runs.loc[(nloop, 1100), "status"] == 2
        assert runs.loc[(nloop, 1100), "message"] == "NON-CONVERGENCE ASSUMED. EXECUTION ABORTED."
    rows = table.groupby(["NLOOP", "TEMP"]).size()
    assert rows[(200, 1100)] == 38
    assert 0 < (table[(table["NLOOP"] == 15) & (table["TEMP"] == 1100)]["point"].notna()).sum() < 38
    # A run that left no rows is one row of its own, with no point.
    assert rows[(10, 1100)] == 1 and rows[(10, -300)] == 1
    assert table[(table["NLOOP"] == 10)]["point"].isna().all()


@pytest.mark.parametrize(
    "grid, error, words",
    [
        ({"TEMPERATURE": [900, 800]}, quon.InputError, ["TEMPERATURE"]),
        ({"TEMP": [-300, 900]}, quon.InputError, ["TEMP"]),
        ({"TEMP": []}, quon.InputError, ["no values for TEMP"]),
        ({}, quon.InputError, ["needs a grid"]),
    ],
    ids=["unknown name", "refused first value", "no values", "no grid"],
)
def test_bad_grids_raise_before_the_sweep(grid, error, words, binary: Path) -> None:
    with pytest.raises(error) as info:
        quon.sweep(COOLING, grid, processes=2, binary=binary, progress=False)
    for word in words:
        assert word in str(info.value)


def test_sweep_command(local_sweep: pd.DataFrame, dask_scheduler: str, tmp_path: Path, binary: Path) -> None:
    out_local, out_dask = tmp_path / "local.csv", tmp_path / "dask.csv"
    # Two pressures, down to 500 C.
    base = [sys.executable, "-m", "quon", "sweep", str(COOLING), "--set", "TEMP=1100,1000",
            "--set", "PFLUID=1,10", "--set", "SLIM=500"]
    env = package_env(QUON=str(binary))
    for extra, out in ((["--processes", "2"], out_local), (["--scheduler", dask_scheduler], out_dask)):
        done = subprocess.run([*base, *extra, "-o", str(out)], capture_output=True, text=True, cwd=ROOT, env=env)
        assert done.returncode == 0, done.stderr
        assert "4 runs, 0 failed" in done.stderr
    local = pd.read_csv(out_local, float_precision="round_trip")
    dask = pd.read_csv(out_dask, float_precision="round_trip")
    pd.testing.assert_frame_equal(local, dask)
    assert list(local.columns[:6]) == ["TEMP", "PFLUID", "SLIM", "run", "status", "message"]
    assert local.groupby("run").size().tolist() == [25, 25, 21, 21]
    assert (local["pfluid_atm"] == local["PFLUID"]).all() and (local["temp_c"] >= 500).all()
    # The CSV holds the same numbers as the sweep's DataFrame.
    alone = quon.sweep(COOLING, {"TEMP": [1000], "PFLUID": [10], "SLIM": [500]}, processes=1, binary=binary)
    assert local[local["run"] == 3]["logf:H2S"].tolist() == alone["logf:H2S"].tolist()

    bad = subprocess.run([*base[:5], "--set", "TEMPERATURE=900", "-o", str(tmp_path / "x.csv")],
                         capture_output=True, text=True, cwd=ROOT, env=env)
    assert bad.returncode == 1 and bad.stderr.startswith("quon:") and "TEMPERATURE" in bad.stderr
    assert "Traceback" not in bad.stderr and not (tmp_path / "x.csv").exists()


def test_csv_of_a_sweep_equals_its_table(binary: Path, tmp_path: Path) -> None:
    # Runs without rows (NLOOP 10 stops at the first point), without a table
    # at all (-300 C is refused) and with other columns (what SUPPRESS takes
    # off the run is not in its table), in one sweep.
    grid = {"NLOOP": [10, 200], "SUPPRESS": ["RUTILE", "QUARTZ,H2S"], "TEMP": [1100, -300], "SLIM": [1000]}
    out = tmp_path / "sweep.csv"
    runs = quon.sweep_csv(COOLING, grid, out, processes=3, binary=binary, progress=False)
    table = quon.sweep(COOLING, grid, processes=3, binary=binary, progress=False)
    written = pd.read_csv(out, float_precision="round_trip", keep_default_na=False, na_values=[""])
    assert list(written.columns) == list(table.columns)
    assert "min:QUARTZ" in table and "logf:H2S" in table and "min:RUTILE" in table
    for name in table.columns:
        want, got = table[name].astype(object), written[name].astype(object)
        assert [None if pd.isna(v) else v for v in want] == [None if pd.isna(v) else v for v in got], name
    assert runs["rows"].tolist() == [0, 0, 0, 0, 5, 0, 5, 0]
    assert runs["status"].tolist() == [2, 1, 2, 1, 0, 1, 0, 1]
    assert not (tmp_path / "sweep.csv.part").exists()


def test_robust_sweep_keeps_the_certificates_names(binary: Path, tmp_path: Path) -> None:
    grid = {"TEMP": [1100, 1050], "SLIM": [1000]}
    table = quon.sweep(COOLING, grid, robust=True, processes=2, binary=binary, progress=False)
    assert (table["status"] == 0).all() and (table["cert_passed"] == 1).all()
    assert table["cert_inside_name"].map(type).eq(str).all()
    for _, row in table.iterrows():
        assert row[f"min:{row['cert_inside_name']}"] > 0
    out = tmp_path / "sweep.csv"
    quon.sweep_csv(COOLING, grid, out, robust=True, processes=2, binary=binary, progress=False)
    written = pd.read_csv(out, float_precision="round_trip", keep_default_na=False, na_values=[""])
    pd.testing.assert_frame_equal(written, table, check_dtype=False)
