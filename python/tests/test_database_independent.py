"""A database built from a recipe with elements, components and kinds of
entry that the shipped recipes do not use, compared entry by entry with an
evaluation of the same sources that shares no code with the builder
(independent_thermo): formulas and their digits, molecular weights, fit
ranges, and log K within the deviation each entry states."""

from __future__ import annotations

import math
import subprocess
from pathlib import Path

import pytest

from conftest import ROOT

yaml = pytest.importorskip("yaml")
import independent_thermo as it  # noqa: E402

SOURCES = ROOT / "data" / "thermo-source"

# H2O before H2; bromine, lithium, boron, molybdenum, tungsten, nickel and
# strontium from thermo.inp (listed first, so its NASA9 data win over the
# YAML lists' NASA7 where both have a name), NiS2 and the NASA9 Ni(cr) of
# the condensed YAML list; minerals in several phases, two entries of one
# name (Ni(cr) in thermo.inp), phases that overlap (SrCL2(a), SrCL2(b)) and
# phases with a gap (Mg(OH)2), data that begin above the fit range's start
# (WO3(I)), per-entry fits and log K tables.
RECIPE = f"""title: |-
  BROMINE, LITHIUM, BORON, MOLYBDENUM, TUNGSTEN, NICKEL
sources: [{SOURCES}/thermo.inp, {SOURCES}/nasa_gas.yaml, {SOURCES}/nasa_condensed.yaml, table.csv]
fit: {{tmin: 298.15, tmax: 1600.0, step: 3.0}}
components:
  - H2O
  - {{name: HBR, source: HBr}}
  - H2
  - HCL
  - HF
  - SO2
  - {{name: LICL, source: LiCL}}
  - BCL3
  - {{name: MOO3, source: MoO3}}
  - {{name: WO2CL2, source: WO2CL2}}
  - {{name: NICL2, source: NiCL2}}
  - {{name: SRCL2, source: SrCL2}}
  - {{name: MGCL2, source: MgCL2}}
species:
  - O2
  - {{name: BR2, source: Br2}}
  - {{name: BRCL, source: BrCL}}
  - {{name: LI2BR2, source: Li2Br2}}
  - {{name: LIOH, source: LiOH, fit: {{tmin: 500, tmax: 1200, step: 5}}}}
  - {{name: H3BO3, source: H3BO3}}
  - {{name: BBR3, source: BBr3}}
  - {{name: MO3O9, source: Mo3O9}}
  - {{name: W3O9, source: (WO3)3}}
  - WOCL4
  - {{name: NIS, source: NiS}}
  - {{name: BRX, formula: {{HBR: 2, H2: -1}}, logk: BRX}}
minerals:
  - {{name: LIBR, source: [LiBr(cr), LiBr(L)], solution: 2, exponent: 0.75}}
  - {{name: B2O3, source: [B2O3(cr), B2O3(L)]}}
  - {{name: BROMINE, source: [Br2(cr), Br2(L)]}}
  - {{name: MOO3, source: [MoO3(cr), MoO3(L)]}}
  - {{name: WO3, source: [WO3(III), "WO3(III,II)", WO3(I), WO3(L)]}}
  - {{name: WO3HIGH, source: WO3(I)}}
  - {{name: NICKEL, source: [Ni(cr), Ni(L)]}}
  - {{name: VAESITE, source: NiS2(s)}}
  - {{name: HEAZLEWO, source: [Ni3S2(a), Ni3S2(b), Ni3S2(L)], fit: {{step: 1.0}}}}
  - {{name: SRCL2, source: [SrCL2(a), SrCL2(b), SrCL2(L)]}}
  - {{name: BRUCITE, source: [Mg(OH)2(cr), Mg(OH)2(L)]}}
  - {{name: LIBX, formula: {{LICL: 1, HBR: 1, HCL: -1, SO2: 0.125}}, logk: "LIB,X", fit: {{tmin: 450, tmax: 950}}}}
"""


def table() -> str:
    rows = ["# log K of the dissociations, 1 atm", "name,T_K,logK"]
    rows += [f"BRX,{t},{2.0 + 3000.0 / t - 1e-4 * t + 0.3 * math.log10(t):.6f}" for t in range(300, 1601, 50)]
    rows += [f'"LIB,X",{t},{-5.0 + 8000.0 / t + 0.01 * math.sin(t / 50):.6f}' for t in range(400, 1001, 25)]
    return "\n".join(rows) + "\n"


def test_unusual_recipe_agrees_with_independent_evaluation(binary: Path, tmp_path: Path) -> None:
    (tmp_path / "recipe.yaml").write_text(RECIPE)
    (tmp_path / "table.csv").write_text(table())
    built = subprocess.run(
        [str(binary), "database", "build", "recipe.yaml", "-o", "test.dat"],
        cwd=tmp_path, capture_output=True, text=True,
    )
    assert built.returncode == 0, built.stderr
    problems, rows = it.compare(tmp_path / "recipe.yaml", tmp_path / "test.dat")
    assert problems == []
    assert len(rows) == 12 + 12
    ranges = {name: (lo, hi) for _, name, lo, hi, *_ in rows}
    assert ranges["WO3HIGH"] == (1013.0, 1600.0)
    assert ranges["BRUCITE"] == (300.0, 1000.0)
    assert ranges["LIOH"] == (500.0, 1200.0)
    checked = subprocess.run(
        [str(binary), "database", "check", "recipe.yaml", "test.dat"],
        cwd=tmp_path, capture_output=True, text=True,
    )
    assert checked.returncode == 0, checked.stdout + checked.stderr
