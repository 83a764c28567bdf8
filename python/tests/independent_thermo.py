"""An evaluation of a database recipe from its sources that shares nothing
with the C++ builder: its own readers of the three source forms (NASA7 and
NASA9 species lists in YAML, thermo.inp, log K tables), atomic weights,
formulas in components, g/RT and log K; and a reader of the database's
fixed columns, so that a built file can be compared with it entry by entry."""

from __future__ import annotations

import csv
import math
import re
from dataclasses import dataclass, field
from pathlib import Path

import numpy as np
import yaml

LN10 = math.log(10.0)
BAR_ATM = math.log10(1.0 / 1.01325)

# IUPAC standard atomic weights 2007 (Pure Appl. Chem. 81, 2131, 2009).
AW = {
    "H": 1.00794, "He": 4.002602, "Li": 6.941, "Be": 9.012182, "B": 10.811,
    "C": 12.0107, "N": 14.0067, "O": 15.9994, "F": 18.9984032, "Ne": 20.1797,
    "Na": 22.98976928, "Mg": 24.3050, "Al": 26.9815386, "Si": 28.0855,
    "P": 30.973762, "S": 32.065, "Cl": 35.453, "Ar": 39.948, "K": 39.0983,
    "Ca": 40.078, "Sc": 44.955912, "Ti": 47.867, "V": 50.9415, "Cr": 51.9961,
    "Mn": 54.938045, "Fe": 55.845, "Co": 58.933195, "Ni": 58.6934,
    "Cu": 63.546, "Zn": 65.38, "Ga": 69.723, "Ge": 72.64, "As": 74.92160,
    "Se": 78.96, "Br": 79.904, "Kr": 83.798, "Rb": 85.4678, "Sr": 87.62,
    "Y": 88.90585, "Zr": 91.224, "Nb": 92.90638, "Mo": 95.96, "Ru": 101.07,
    "Rh": 102.90550, "Pd": 106.42, "Ag": 107.8682, "Cd": 112.411,
    "In": 114.818, "Sn": 118.710, "Sb": 121.760, "Te": 127.60, "I": 126.90447,
    "Xe": 131.293, "Cs": 132.9054519, "Ba": 137.327, "La": 138.90547,
    "Ce": 140.116, "Hf": 178.49, "Ta": 180.94788, "W": 183.84, "Re": 186.207,
    "Os": 190.23, "Ir": 192.217, "Pt": 195.084, "Au": 196.966569, "Hg": 200.59,
    "Tl": 204.3833, "Pb": 207.2, "Bi": 208.98040, "Th": 232.03806,
    "U": 238.02891, "D": 2.01410178, "E": 0.000548579909,
}


def element(sym: str) -> str:
    sym = sym.strip()
    return sym[0].upper() + sym[1:].lower()


@dataclass
class Interval:
    lo: float
    hi: float
    kind: int  # 7 or 9
    a: list

    def holds(self, t: float) -> bool:
        return self.lo < self.hi and self.lo - 1e-9 <= t <= self.hi + 1e-9

    def g(self, t: float) -> float:
        a = self.a
        if self.kind == 7:
            h = a[0] + a[1] * t / 2 + a[2] * t**2 / 3 + a[3] * t**3 / 4 + a[4] * t**4 / 5 + a[5] / t
            s = a[0] * math.log(t) + a[1] * t + a[2] * t**2 / 2 + a[3] * t**3 / 3 + a[4] * t**4 / 4 + a[6]
        else:
            h = (-a[0] / t**2 + a[1] * math.log(t) / t + a[2] + a[3] * t / 2 + a[4] * t**2 / 3
                 + a[5] * t**3 / 4 + a[6] * t**4 / 5 + a[7] / t)
            s = (-a[0] / t**2 / 2 - a[1] / t + a[2] * math.log(t) + a[3] * t + a[4] * t**2 / 2
                 + a[5] * t**3 / 3 + a[6] * t**4 / 4 + a[8])
        return h - s


@dataclass
class Phase:
    name: str
    source: str
    comp: dict
    gas: bool | None
    intervals: list = field(default_factory=list)

    def holds(self, t):
        return any(i.holds(t) for i in self.intervals)

    def g(self, t):
        for i in self.intervals:
            if i.holds(t):
                return i.g(t)
        return None

    def spans(self):
        return [(i.lo, i.hi) for i in self.intervals if i.lo < i.hi]


def read_yaml_source(path: Path):
    doc = yaml.load(path.read_text(), Loader=yaml.BaseLoader)
    items = doc["species"] if isinstance(doc, dict) else doc
    out = {}
    for sp in items:
        th = sp.get("thermo", {})
        model = th.get("model")
        if model not in ("NASA7", "NASA9"):
            continue
        kind = 7 if model == "NASA7" else 9
        tr = th["temperature-ranges"]
        ph = Phase(sp["name"], path.name, {element(k): float(v) for k, v in sp["composition"].items()}, None)
        for k, row in enumerate(th["data"]):
            ph.intervals.append(Interval(float(tr[k]), float(tr[k + 1]), kind, [float(x) for x in row]))
        out.setdefault(sp["name"], []).append(ph)
    return out


def dnum(s: str) -> float:
    s = s.strip().replace("D", "E").replace("d", "e")
    return float(s) if s else 0.0


def read_thermo_inp(path: Path):
    lines = path.read_text().split("\n")
    out = {}
    i = 0
    while i < len(lines) and lines[i].strip() != "thermo":
        i += 1
    i += 2
    while i < len(lines):
        ln = lines[i]
        if ln.startswith("END REACTANTS"):
            break
        if ln.startswith("END PRODUCTS") or ln.startswith("!") or not ln.strip():
            i += 1
            continue
        name = ln[:24].split()[0] if ln[:24].strip() else ""
        r2 = lines[i + 1].ljust(80)
        nint = int(r2[0:2])
        comp = {}
        for p in range(5):
            sym = r2[10 + 8 * p:12 + 8 * p]
            cnt = r2[12 + 8 * p:18 + 8 * p]
            if sym.strip() and cnt.strip() and float(cnt) != 0.0:
                comp[element(sym)] = comp.get(element(sym), 0.0) + float(cnt)
        phase = int(r2[50:52])
        ph = Phase(name, path.name, comp, phase == 0)
        if nint == 0:
            i += 3
        else:
            for k in range(nint):
                r3 = lines[i + 2 + 3 * k].ljust(80)
                r4 = lines[i + 3 + 3 * k].ljust(80)
                r5 = lines[i + 4 + 3 * k].ljust(80)
                lo, hi = float(r3[0:11]), float(r3[11:22])
                a = [dnum(r4[16 * j:16 * j + 16]) for j in range(5)]
                a += [dnum(r5[0:16]), dnum(r5[16:32]), dnum(r5[48:64]), dnum(r5[64:80])]
                ph.intervals.append(Interval(lo, hi, 9, a))
            i += 2 + 3 * nint
        out.setdefault(name, []).append(ph)
    return out


def read_csv_source(path: Path):
    out = {}
    with path.open() as f:
        for row in csv.reader(f):
            if not row or row[0].lstrip().startswith("#"):
                continue
            try:
                t, k = float(row[1]), float(row[2])
            except ValueError:
                continue  # heading
            out.setdefault(row[0].strip(), []).append((t, k))
    return out


class Sources:
    def __init__(self, paths):
        self.tables = []
        for p in paths:
            if p.suffix in (".yaml", ".yml"):
                self.tables.append(("thermo", p.name, read_yaml_source(p)))
            elif p.suffix == ".csv":
                self.tables.append(("logk", p.name, read_csv_source(p)))
            else:
                self.tables.append(("thermo", p.name, read_thermo_inp(p)))

    def thermo(self, name):
        for kind, fname, tab in self.tables:
            if kind == "thermo" and name in tab:
                return tab[name]
        raise KeyError(name)

    def logk(self, name):
        for kind, fname, tab in self.tables:
            if kind == "logk" and name in tab:
                return sorted(tab[name])
        raise KeyError(name)


def mw(comp):
    return sum(AW[e] * n for e, n in comp.items())


@dataclass
class Entry:
    block: str
    name: str
    phases: list  # list of Phase, or None for a table entry
    formula: dict  # component name -> coefficient
    fit: dict
    table: list | None = None
    solution: int = 0
    exponent: float = 1.0


def entry_fields(block, item):
    if isinstance(item, str):
        return {"name": item, "source": item}
    d = dict(item)
    d.setdefault("source", d["name"])
    return d


class Recipe:
    def __init__(self, path: Path):
        self.path = path
        doc = yaml.load(path.read_text(), Loader=yaml.BaseLoader)
        self.doc = doc
        self.fit = {"tmin": 298.15, "tmax": 1500.0, "step": 2.0}
        self.fit.update(doc.get("fit") or {})
        self.src = Sources([path.parent / s for s in doc["sources"]])
        self.components = []  # (name, Phase)
        for item in doc["components"]:
            d = entry_fields("component", item)
            ph = self.src.thermo(d["source"])
            self.components.append((d["name"], ph[0]))
        self.elements = sorted({e for _, p in self.components for e in p.comp})
        self.A = np.array([[p.comp.get(e, 0.0) for _, p in self.components] for e in self.elements])
        self.entries = []
        for block in ("species", "minerals"):
            for item in doc.get(block) or []:
                d = entry_fields(block, item)
                fit = dict(self.fit)
                fit.update(d.get("fit") or {})
                if "logk" in d:
                    self.entries.append(Entry(block, d["name"], None, {k: float(v) for k, v in d["formula"].items()},
                                              fit, table=self.src.logk(d["logk"]),
                                              solution=int(d.get("solution", 0)), exponent=float(d.get("exponent", 1.0))))
                    continue
                srcs = d["source"] if isinstance(d["source"], list) else [d["source"]]
                phases = []
                for s in srcs:
                    phases += self.src.thermo(s)
                formula = self.solve(phases[0].comp)
                self.entries.append(Entry(block, d["name"], phases, formula, fit,
                                          solution=int(d.get("solution", 0)), exponent=float(d.get("exponent", 1.0))))

    def solve(self, comp):
        b = np.array([comp.get(e, 0.0) for e in self.elements])
        extra = set(comp) - set(self.elements)
        if extra:
            raise ValueError(f"elements {extra} outside the components")
        x, *_ = np.linalg.lstsq(self.A, b, rcond=None)
        if np.max(np.abs(self.A @ x - b)) > 1e-9:
            raise ValueError("outside the span")
        out = {}
        for (n, _), v in zip(self.components, x):
            v = round(v, 6)
            if v != 0.0:
                out[n] = v + 0.0
        return out

    def comp_phase(self, name):
        for n, p in self.components:
            if n == name:
                return p
        raise KeyError(name)

    def logk(self, e: Entry, t: float):
        """log K of the entry at t from its sources, or None where a phase or
        component has no data."""
        gs = [p.g(t) for p in e.phases if p.holds(t)]
        if not gs:
            return None
        g = min(gs)
        tot = 0.0
        for n, c in e.formula.items():
            gc = self.comp_phase(n).g(t)
            if gc is None:
                return None
            tot += c * gc
        lk = -(tot - g) / LN10
        s = sum(e.formula.values())
        lk += (s - 1.0) * BAR_ATM if e.block == "species" else s * BAR_ATM
        return lk

    def coverage(self, e: Entry):
        """The first stretch of [tmin, tmax] where the entry and its components
        all have data, as (lo, hi), from interval ends."""
        tmin, tmax = float(e.fit["tmin"]), float(e.fit["tmax"])
        if e.table is not None:
            ts = [t for t, _ in e.table if tmin - 1e-9 <= t <= tmax + 1e-9]
            return (min(ts), max(ts)) if ts else None
        sets = [sorted(s for p in e.phases for s in p.spans())]
        for n in e.formula:
            sets.append(sorted(self.comp_phase(n).spans()))

        def merge(sp):
            out = []
            for lo, hi in sorted(sp):
                if out and lo <= out[-1][1] + 1e-9:
                    out[-1][1] = max(out[-1][1], hi)
                else:
                    out.append([lo, hi])
            return out

        cur = [[tmin, tmax]]
        for sp in sets:
            m = merge(sp)
            nxt = []
            for lo, hi in cur:
                for a, b in m:
                    l2, h2 = max(lo, a), min(hi, b)
                    if l2 <= h2:
                        nxt.append([l2, h2])
            cur = nxt
        return tuple(cur[0]) if cur else None


def grid(lo, hi, step):
    ts = []
    k = 0
    while True:
        t = lo + k * step
        if t > hi - 1e-9:
            break
        ts.append(t)
        k += 1
    ts.append(hi)
    return ts


# --- the database file -----------------------------------------------------

def fnum(s):
    s = s.strip().replace("D", "E")
    return float(s) if s else 0.0


def inum(s):
    s = s.strip()
    return int(s) if s else 0


def read_database(path: Path, ncomp: int):
    lines = path.read_text().split("\n")
    i = 0
    while lines[i][:8] != "********":
        i += 1
    i += 1
    comps = []
    for k in range(ncomp):
        ln = lines[i].ljust(22)
        comps.append((ln[:8].strip(), ln[13:22].strip()))
        i += 1
    species = []
    while lines[i][:8].strip():
        r = lines[i].ljust(80)
        itot = inum(r[16])
        pairs = []
        starts = [17 + 8 * k for k in range(7)]
        for p in range(1, itot):
            if p < 7:
                c, n = r[starts[p]:starts[p] + 6], r[starts[p] + 6:starts[p] + 8]
            else:
                c, n = r[73:78], r[78:80]
            pairs.append((c.strip(), inum(n)))
        t1, t2, t3 = lines[i + 1], lines[i + 2], lines[i + 3].ljust(78)
        coef = [fnum(t3[8 + 14 * j:22 + 14 * j]) for j in range(5)]
        species.append(dict(name=r[:8].strip(), flag=r[15], pairs=pairs, text1=t1, text2=t2, coef=coef))
        i += 4
    i += 2  # end record, separator
    minerals = []
    while i < len(lines) and lines[i][:8].strip():
        r = lines[i].ljust(96)
        itot = inum(r[17:19])
        pairs = []
        for p in range(itot):
            if p < 7:
                s = 20 + 8 * p
                pairs.append((r[s:s + 6].strip(), inum(r[s + 6:s + 8])))
            elif p == 7:
                pairs.append((r[76:80].strip(), inum(r[80:82])))
        if itot <= 6:
            s = 20 + 8 * itot
            b, ss = r[s:s + 6], r[s + 6:s + 8]
        elif itot == 7:
            b, ss = r[76:80], r[80:82]
        else:
            b, ss = r[82:88], r[88:90]
        t1, t2, t3 = lines[i + 1], lines[i + 2], lines[i + 3].ljust(78)
        coef = [fnum(t3[8 + 14 * j:22 + 14 * j]) for j in range(5)]
        minerals.append(dict(name=r[:8].strip(), flag=r[8], mw=r[10:17].strip(), pairs=pairs, b=fnum(b),
                             ssidx=inum(ss), text1=t1, text2=t2, coef=coef))
        i += 4
    return comps, species, minerals


def evalk(c, t):
    return c[0] + c[1] / t + c[2] * t + c[3] / t**2 + c[4] * math.log10(t)


def written(v, width, maxdec):
    """The number as a field of the width holds it with the most decimals."""
    for d in range(maxdec, -1, -1):
        s = f"{v:.{d}f}"
        if len(s) <= width and abs(float(s) - v) < 1e-9:
            return s
    return None


def own_fit(ts, ys):
    X = np.array([[1.0, 1 / t, t, 1 / t**2, math.log10(t)] for t in ts])
    sc = np.linalg.norm(X, axis=0)
    x, *_ = np.linalg.lstsq(X / sc, np.array(ys), rcond=None)
    x = x / sc
    return max(abs(evalk(x, t) - y) for t, y in zip(ts, ys))


def compare(recipe_path, db_path):
    """The problems of a built database against the independent evaluation
    of its recipe, and per entry (block, name, fit range, largest deviation,
    stated deviation, deviation of a plain least-squares fit)."""
    rc = Recipe(Path(recipe_path))
    comps, species, minerals = read_database(Path(db_path), len(rc.components))
    problems = []
    cnames = [n for n, _ in rc.components]
    # components
    for (n, ph), (dn, dmw) in zip(rc.components, comps):
        want = f"{mw(ph.comp):.4f}"
        if dn != n[:8] or float(dmw) != float(want):
            problems.append(f"component {n}: file {dn} {dmw}, expected {want}")
    got = {("species", s["name"]): s for s in species}
    got.update({("minerals", m["name"]): m for m in minerals})
    order = [s["name"] for s in species] + [m["name"] for m in minerals]
    if order != [e.name for e in rc.entries]:
        problems.append("entry order differs")
    rows = []
    for e in rc.entries:
        rec = got.get((e.block, e.name))
        if rec is None:
            problems.append(f"{e.name}: missing")
            continue
        # The formula in ascending component number, each coefficient
        # exactly and with the most decimals its field holds (F6.3; pair 8:
        # F5.3 in a species record, F4.3 in a mineral record).
        want = sorted((cnames.index(n) + 1, c) for n, c in e.formula.items())
        if [n for n, _ in want] != [n for _, n in rec["pairs"]]:
            problems.append(f"{e.name}: components {rec['pairs']} expected {want}")
        else:
            last = 6 if e.block == "species" else 7
            for k, ((_, c), (text, _)) in enumerate(zip(want, rec["pairs"])):
                expected = written(c, 6 if k < last else (5 if e.block == "species" else 4), 3)
                if text != expected:
                    problems.append(f"{e.name}: coefficient {text!r} written, {expected!r} expected")
        if e.block == "minerals":
            if e.phases is not None:
                wmw = f"{mw(e.phases[0].comp):.2f}"
            else:
                wmw = f"{sum(c * mw(rc.comp_phase(n).comp) for n, c in e.formula.items()):.2f}"
            if float(rec["mw"]) != float(wmw):
                problems.append(f"{e.name}: mw {rec['mw']} expected {wmw}")
            if rec["ssidx"] != e.solution or abs(rec["b"] - e.exponent) > 1e-9:
                problems.append(f"{e.name}: solution {rec['ssidx']} {rec['b']} expected {e.solution} {e.exponent}")
        m = re.search(r"fit ([\d.]+)-([\d.]+) K", rec["text2"])
        md = re.search(r"max dev ([\d.]+)", rec["text2"])
        lo, hi = float(m.group(1)), float(m.group(2))
        stated = float(md.group(1))
        cov = rc.coverage(e)
        if cov is None or abs(cov[0] - lo) > 0.006 or abs(cov[1] - hi) > 0.006:
            problems.append(f"{e.name}: fit range {lo}-{hi}, coverage {cov}")
        if cov is not None:
            lo, hi = max(lo, cov[0]), min(hi, cov[1])
        if e.table is not None:
            pts = [(t, k) for t, k in e.table if lo - 1e-9 <= t <= hi + 1e-9]
        else:
            pts = [(t, rc.logk(e, t)) for t in grid(lo, hi, float(e.fit["step"]))]
        miss = [t for t, k in pts if k is None]
        if miss:
            problems.append(f"{e.name}: no source value at {miss[:3]}")
            pts = [(t, k) for t, k in pts if k is not None]
        dev = max(abs(evalk(rec["coef"], t) - k) for t, k in pts)
        own = own_fit([t for t, _ in pts], [k for _, k in pts]) if len(pts) >= 5 else float("nan")
        rows.append((e.block, e.name, lo, hi, dev, stated, own))
        if dev > stated + 1e-6:
            problems.append(f"{e.name}: deviation {dev:.6f} above stated {stated}")
        if stated > 1.5 * own + 0.002 and stated > 0.0005:
            problems.append(f"{e.name}: stated {stated} well above a plain least-squares fit's {own:.5f}")
    return problems, rows


