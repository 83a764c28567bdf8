"""quon.new_run: the run input of a gas analysis, run as a single
equilibrium and along a path, and what it refuses."""

from __future__ import annotations

import shutil
from pathlib import Path

import pytest

import quon
from conftest import EXAMPLES

# A published high-temperature volcanic gas analysis, mol%, with a trace of
# sodium chloride.
GAS = {"H2O": 88.87, "H2": 1.54, "CO2": 5.58, "CO": 0.07, "SO2": 1.30, "S2": 0.03,
       "H2S": 0.83, "HCL": 0.52, "HF": 0.05, "NACL": 0.002}
DATABASE = EXAMPLES / "morvaxin.dat"


def test_single_equilibrium_of_the_analysis(binary: Path, tmp_path: Path) -> None:
    folder = tmp_path / "gas"
    written = quon.new_run(folder, GAS, temp_c=915, database=DATABASE, binary=binary)
    assert written == folder / "quonrun.dat"
    # The database and the reactant table are put beside the run input, so
    # that a run of the folder reads the data the totals were formed with.
    assert (folder / "morvaxin.dat").read_bytes() == DATABASE.read_bytes()
    assert (folder / "quonox.dat").read_bytes() == (EXAMPLES / "quonox.dat").read_bytes()
    text = written.read_text()
    # H2 = 1.54 + CO 0.07 + 3 H2S + 4 S2; H2O = 88.87 - CO - 2 H2S - 4 S2.
    for record in ("    1 H2           0.422000000D+01", "    2 H2O          0.870200000D+02",
                   "    3 CO2          0.565000000D+01", "    4 SO2          0.219000000D+01",
                   "    8 NACL         0.200000000D-02"):
        assert record in text, record
    assert "    7 N2 " not in text

    run = quon.run(folder, binary=binary, scratch=tmp_path)
    assert run.status == 0, run.message
    assert len(run.table) == 1
    assert run.table["temp_c"].iloc[0] == 915
    # The trial moles are the gas alone's: the single equilibrium is it.
    assert run.console.count("LOOP NO.") <= 6


def test_a_path_only_robust_mode_can_start(binary: Path, tmp_path: Path) -> None:
    gas = dict(GAS, KCL=0.0008, CACL2=5e-5, MGCL2=3e-5, FECL2=5e-4, ALF3=2e-5, SIF4=2e-4,
               TICL4=1e-6, CUCL=1e-5, PBCL2=1e-5)
    folder = tmp_path / "path"
    quon.new_run(folder, gas, temp_c=915, to_c=100, step_c=-25, title="A VOLCANIC GAS COOLING",
                 database=DATABASE, binary=binary)
    literal = quon.run(folder, binary=binary, scratch=tmp_path)
    assert literal.status == 2 and len(literal.table) == 0
    assert literal.errors == ("quon: no equilibrium found at 915.000 DEG.C., 1.000 ATM "
                              "(computational singularity); quon --robust solves such points\n")
    robust = quon.run(folder, robust=True, binary=binary, scratch=tmp_path)
    assert robust.status == 0, robust.message
    table = robust.table
    assert list(table["temp_c"]) == list(range(915, 100, -25))
    assert (table["cert_passed"] == 1).all()
    assert "HALITE" in robust.results.present


def test_the_folder_database_is_the_default_and_force_replaces(binary: Path, tmp_path: Path) -> None:
    folder = tmp_path / "run"
    folder.mkdir()
    shutil.copy(DATABASE, tmp_path / "morvaxin.dat")  # in the parent, as in examples/
    first = quon.new_run(folder, {"H2O": 90, "CO2": 10}, temp_c=900, binary=binary)
    assert not (folder / "morvaxin.dat").exists()
    before = first.read_bytes()
    with pytest.raises(quon.InputError) as info:
        quon.new_run(folder, {"H2O": 80, "CO2": 20}, temp_c=900, binary=binary)
    assert info.value.message == f"quon: {first} exists; --force replaces it"
    assert first.read_bytes() == before
    quon.new_run(folder, {"H2O": 80, "CO2": 20}, temp_c=900, force=True, binary=binary)
    assert "    2 H2O          0.800000000D+02" in first.read_text()


@pytest.mark.parametrize(
    "gas, kwargs, words",
    [
        ({"CH5": 1}, {}, ["quon: --gas CH5: ", "has no gas species CH5 (close names: CH4)"]),
        ({"QUARTZ": 1}, {}, ["QUARTZ is a mineral"]),
        ({"H2O": -1}, {}, ["--gas H2O=-1: a negative amount"]),
        ({"H2O": 1}, {"to_c": 100, "step_c": 25}, ["--step 25: the path goes from 900 C to 100 C"]),
        ({"H2O": 1}, {"temp_c": 900.1234567}, ["the F10.5 field of TEMP in quonrun.dat holds 900.12346"]),
    ],
    ids=["unknown species", "a mineral", "negative amount", "step away from the end", "too many digits"],
)
def test_refused_analyses_raise_the_binarys_line(gas, kwargs, words, binary: Path, tmp_path: Path) -> None:
    args = {"temp_c": 900, **kwargs}
    with pytest.raises(quon.InputError) as info:
        quon.new_run(tmp_path / "run", gas, database=DATABASE, binary=binary, **args)
    assert info.value.status == 1
    for word in words:
        assert word in info.value.message, info.value.message
    assert not (tmp_path / "run" / "quonrun.dat").exists()


def test_refused_before_the_binary_runs(tmp_path: Path) -> None:
    with pytest.raises(quon.InputError, match="'much' is not a finite number"):
        quon.new_run(tmp_path, {"H2O": "much"}, temp_c=900, database=DATABASE)
    with pytest.raises(quon.InputError, match="mapping of species"):
        quon.new_run(tmp_path, {}, temp_c=900, database=DATABASE)
    with pytest.raises(quon.MissingInputError, match="database not found"):
        quon.new_run(tmp_path / "empty", {"H2O": 1}, temp_c=900)
    (tmp_path / "other").mkdir()
    (tmp_path / "other" / "morvaxin.dat").write_text("ANOTHER DATABASE\n")
    with pytest.raises(quon.InputError, match="is not the database"):
        quon.new_run(tmp_path / "other", {"H2O": 1}, temp_c=900, database=DATABASE)
    assert not (tmp_path / "empty").exists()
