"""quon.run and quon.read_results on the bundled cooling example, checked
against the values the run's own report prints."""

from __future__ import annotations

import hashlib
import math
import shutil
from pathlib import Path

import numpy as np
import pandas as pd
import pytest

import quon
from conftest import COOLING, EXAMPLES, printed_close, report_points


def digest(folder: Path) -> dict[str, str]:
    return {p.name: hashlib.sha256(p.read_bytes()).hexdigest() for p in folder.iterdir() if p.is_file()}


def test_cooling_run_matches_its_report(cooling_run: quon.Run) -> None:
    run = cooling_run
    assert run.status == 0 and run.ok
    assert run.message == "TEMP =  150.000  EXECUTION STOPPED."
    points = report_points(run.outputs["quonout.dat"])
    table = run.table
    # 1100 C down to the limit of 175 C in steps of 25 C.
    assert len(points) == 38
    assert len(table) == len(points)
    assert list(table["point"]) == list(range(1, 39))
    assert table["temp_c"].iloc[0] == 1100 and table["temp_c"].iloc[-1] == 175

    res = run.results
    moles, logf, minerals = res.moles, res.logf, res.minerals
    for k, point in enumerate(points):
        row = table.iloc[k]
        assert printed_close(row["temp_c"], point.temp_c), (k, point.temp_c)
        assert printed_close(row["pfluid_atm"], point.pfluid_atm)
        assert printed_close(row["gastot_mol"], point.gastot_mol)
        assert row["totmix"] == 0
        # The report lists the species above its print threshold: 28 to 74
        # of them on this path.
        assert len(point.moles) >= 25, f"species table of point {k + 1} not read"
        for name, text in point.moles.items():
            assert printed_close(moles[name].iloc[k], text), (k, name, text)
            assert printed_close(logf[name].iloc[k], point.logf[name]), (k, name)
        # Every mineral the report lists is in the table with its moles, and
        # every other mineral of the run is 0.
        for name in minerals.columns:
            value = minerals[name].iloc[k]
            if name in point.minerals:
                assert printed_close(value, point.minerals[name]), (k, name)
            else:
                assert value == 0, (k, name, value)
        assert point.minerals, f"mineral table of point {k + 1} not read"
        # O2 is the first derived species: its log fugacity is the table's log fO2.
        assert row["log_fo2"] == logf["O2"].iloc[k]


def test_results_parts_select_by_name(cooling_run: quon.Run) -> None:
    res = cooling_run.results
    assert res.species[:3] == ["H2", "H2O", "CO2"]
    assert res.species[18] == "O2"
    assert "FE(OH)2" in res.species and "QUARTZ" in res.minerals
    assert res.path_variable == "temp_c"
    assert list(res.path) == list(cooling_run.table["temp_c"])
    assert res.moles.index.name == "point" and res.moles.index[0] == 1
    assert list(res.conditions.columns) == ["temp_c", "pfluid_atm", "log_fo2", "gastot_mol", "totmix"]
    assert res.certificate.empty
    assert {"QUARTZ", "PYRITE", "SULFUR"} <= set(res.present)
    # The first point's printed values (report: 1100 C).
    assert res.logf.loc[1, "H2O"] == pytest.approx(-0.0778, abs=5e-5)
    assert res.moles.loc[1, "H2S"] == pytest.approx(0.25476, rel=2e-5)
    assert res.minerals.loc[1, "QUARTZ"] == pytest.approx(0.1661e-3, rel=3e-4)
    # The same table read from the file the run wrote.
    again = quon.read_results(cooling_run.outputs["results.csv"])
    pd.testing.assert_frame_equal(again.table, cooling_run.table)


def test_run_leaves_the_users_files_alone(binary: Path, tmp_path: Path) -> None:
    folder = tmp_path / "user"
    shutil.copytree(COOLING, folder)
    for data in ("morvaxin.dat", "quonox.dat"):
        shutil.copy(EXAMPLES / data, folder)
    before = digest(folder)
    run = quon.run(folder, set={"PFLUID": 10}, binary=binary, scratch=tmp_path)
    assert digest(folder) == before
    assert run.folder.parent == tmp_path and run.folder != folder
    assert {"quonrun.dat", "quonout.dat", "quonplot.dat", "quonrun.sav", "results.csv"} <= set(run.outputs)
    # The run rewrote the scratch copy of its run input (its pickup).
    assert run.outputs["quonrun.dat"].read_bytes() != (folder / "quonrun.dat").read_bytes()
    assert (run.table["pfluid_atm"] == 10).all()


def test_settings_change_the_path(binary: Path, tmp_path: Path) -> None:
    run = quon.run(COOLING, set={"TEMP": 900.0, "SLIM": 800, "MTOT(SO2)": 4}, binary=binary, scratch=tmp_path)
    assert run.ok
    assert list(run.table["temp_c"]) == [900, 875, 850, 825, 800]


def test_robust_mode_adds_the_certificate(binary: Path, tmp_path: Path) -> None:
    run = quon.run(COOLING, set={"SLIM": 1000}, robust=True, binary=binary, scratch=tmp_path)
    assert run.ok, run.message
    cert = run.results.certificate
    assert list(cert.columns) == [
        "mass_balance", "mass_action", "outside", "inside", "passed",
        "mass_balance_name", "mass_action_name", "outside_name", "inside_name",
    ]
    assert len(cert) == len(run.table) == 5
    assert not cert.isna().any().any()
    # Every point of the hot end of the cooling path is certified, its
    # balances closed to rounding.
    assert (cert["passed"] == 1).all()
    assert (cert[["mass_balance", "mass_action"]].abs() < 1e-10).all().all()
    # Each figure names what gives it: a component or the gas total, a
    # derived species, a mineral outside the matrix and one in it.
    components = set(run.results.species[:18])
    minerals = run.results.minerals
    for point, row in cert.iterrows():
        assert row["mass_balance_name"] in components | {"GASTOT"}
        assert row["mass_action_name"] in set(run.results.species) - components
        assert minerals.loc[point, row["outside_name"]] == 0
        assert minerals.loc[point, row["inside_name"]] > 0


def test_failed_computation_is_returned_with_its_rows(binary: Path, tmp_path: Path) -> None:
    # 15 Newton passes are too few for one of the low-temperature points.
    run = quon.run(COOLING, set={"NLOOP": 15}, binary=binary, scratch=tmp_path)
    assert run.status == 2 and not run.ok
    assert run.message == "NON-CONVERGENCE ASSUMED. EXECUTION ABORTED."
    assert 0 < len(run.table) < 38
    # Standard error names the point and the mode that solves it.
    assert run.errors == ("quon: no equilibrium found at 275.000 DEG.C., 1.000 ATM (no convergence "
                          "within NLOOP = 15 passes); quon --robust solves such points\n")


@pytest.mark.parametrize(
    "make, error, words",
    [
        (lambda d: d / "nowhere", quon.MissingInputError, ["run folder not found", "nowhere"]),
        (lambda d: _file(d / "f.txt"), quon.MissingInputError, ["not a folder", "f.txt"]),
        (lambda d: d, quon.MissingInputError, ["run input not found", "quonrun.dat"]),
        (
            lambda d: shutil.copy(COOLING / "quonrun.dat", d) and d,
            quon.MissingInputError,
            ["database not found", "morvaxin.dat"],
        ),
    ],
    ids=["no folder", "a file", "no run input", "no database"],
)
def test_missing_inputs_are_named(make, error, words, tmp_path: Path, binary: Path) -> None:
    folder = make(_fresh(tmp_path))
    with pytest.raises(error) as info:
        quon.run(folder, binary=binary, scratch=tmp_path)
    for word in words:
        assert word in str(info.value)


def _file(path: Path) -> Path:
    path.write_text("")
    return path


def _fresh(tmp_path: Path) -> Path:
    # A folder with no data files beside it either (its parent is empty too).
    d = tmp_path / "parent" / "case"
    d.mkdir(parents=True)
    return d


@pytest.mark.parametrize(
    "settings, words",
    [
        ({"TEMPERATURE": 900}, ["TEMPERATURE"]),
        ({"MTOT(XE)": 1}, ["XE"]),
        ({"TEMP": "hot"}, ["TEMP", "hot"]),
        ({"SUPPRESS": ["UNOBTAIN"]}, ["UNOBTAIN"]),
    ],
    ids=["unknown name", "unknown component", "unreadable value", "unknown mineral"],
)
def test_refused_settings_raise_the_binarys_message(settings, words, binary: Path, tmp_path: Path) -> None:
    with pytest.raises(quon.InputError) as info:
        quon.run(COOLING, set=settings, binary=binary, scratch=tmp_path)
    message = info.value.message
    assert message.startswith("quon:") and "\n" not in message
    for word in words:
        assert word in message


@pytest.mark.parametrize("settings", [{"": 1}, {"TEMP=": 1}, {"TEMP": "9 00"}, {"TEMP": ""}])
def test_malformed_settings_are_refused_before_running(settings, tmp_path: Path) -> None:
    with pytest.raises(quon.InputError):
        quon.run(COOLING, set=settings, binary=tmp_path / "never-run", scratch=tmp_path)
    assert list(tmp_path.iterdir()) == []


def test_binary_not_found_is_named(tmp_path: Path, monkeypatch: pytest.MonkeyPatch) -> None:
    with pytest.raises(quon.BinaryNotFoundError, match="no-such-quon"):
        quon.run(COOLING, binary=tmp_path / "no-such-quon", scratch=tmp_path)
    monkeypatch.setenv("QUON", str(tmp_path / "also-missing"))
    with pytest.raises(quon.BinaryNotFoundError, match="also-missing.*QUON"):
        quon.find_binary()
    (tmp_path / "plain").write_text("not a program")
    monkeypatch.setenv("QUON", str(tmp_path / "plain"))
    with pytest.raises(quon.BinaryNotFoundError, match="not an executable"):
        quon.find_binary()


def test_read_results_edge_cases(tmp_path: Path) -> None:
    header = "point,temp_c,pfluid_atm,log_fo2,gastot_mol,totmix,mol:H2,logf:H2,min:QUARTZ\n"
    table = tmp_path / "r.csv"
    # Shortest round-trip texts read back exactly; a killed run's last,
    # unfinished row is left out.
    table.write_text(header + "1,1100,1,-9.5898,100.2391,0,1.5419e-300,nan,0\n"
                     "2,1075,1,inf,-inf,0,0.1,-300,5e-324\n3,1050,1,-9.")
    res = quon.read_results(table)
    assert len(res) == 2
    assert res.moles.loc[1, "H2"] == 1.5419e-300
    assert math.isnan(res.logf.loc[1, "H2"])
    assert res.conditions.loc[2, "log_fo2"] == np.inf and res.conditions.loc[2, "gastot_mol"] == -np.inf
    assert res.minerals.loc[2, "QUARTZ"] == 5e-324
    assert res.present == ["QUARTZ"]

    # Quoted fields (RFC 4180) and empty ones go through the full CSV reader.
    quoted = tmp_path / "q.csv"
    quoted.write_text(header.replace("min:QUARTZ", '"min:A,B"') + '1,1100,1,-9.5,100,0,"0.5",,0\n')
    res = quon.read_results(quoted)
    assert res.minerals.columns.tolist() == ["A,B"] and res.moles.loc[1, "H2"] == 0.5
    assert math.isnan(res.logf.loc[1, "H2"])
    bad = tmp_path / "bad.csv"
    bad.write_text(header + "1,1100,1,-9.5,100,0,0.5,x,0\n")
    with pytest.raises(quon.QuonError, match="bad.csv"):
        quon.read_results(bad)

    # The certificate's names are text, an empty one too, in both readers.
    names = header.rstrip("\n") + ",cert_outside,cert_outside_name,cert_inside_name\n"
    for quote in ("", '"'):
        named = tmp_path / "n.csv"
        named.write_text(names + f"1,1100,1,-9.5,100,0,0.5,-1,0,-0.25,{quote}NAN{quote},QUARTZ\n"
                         "2,1075,1,-9.6,100,0,0.5,-1,0,-999,,QUARTZ\n")
        cert = quon.read_results(named).certificate
        assert cert.columns.tolist() == ["outside", "outside_name", "inside_name"]
        assert cert["outside_name"].tolist() == ["NAN", ""] and cert["outside"].tolist() == [-0.25, -999]
    only_header = tmp_path / "h.csv"
    only_header.write_text(header)
    assert len(quon.read_results(only_header)) == 0
    with pytest.raises(quon.MissingInputError, match="missing.csv"):
        quon.read_results(tmp_path / "missing.csv")
    other = tmp_path / "other.csv"
    other.write_text("a,b\n1,2\n")
    with pytest.raises(quon.QuonError, match="lacks the columns point"):
        quon.read_results(other)


@pytest.mark.parametrize(
    "example, variable",
    [("mixing", "totmix"), ("titration", "totmix"), ("single", "point")],
)
def test_path_variable_of_the_other_examples(example: str, variable: str, binary: Path, tmp_path: Path) -> None:
    run = quon.run(EXAMPLES / example, binary=binary, scratch=tmp_path)
    assert run.ok, run.message
    assert run.results.path_variable == variable
    if variable == "totmix":
        assert run.table["totmix"].is_monotonic_increasing and run.table["totmix"].iloc[-1] > 0


def test_a_run_past_its_time_limit_is_stopped(binary: Path, tmp_path: Path) -> None:
    with pytest.raises(quon.RunTimeoutError, match="did not end within 0.001 s"):
        quon.run(COOLING, binary=binary, scratch=tmp_path, timeout=0.001)
