"""The results table that the binary writes with `--results FILE`.

One row per point of the path. Columns: `point`, `temp_c`, `pfluid_atm`,
`log_fo2`, `gastot_mol`, `totmix`, then `mol:NAME` and `logf:NAME` for every
gas species (components first), `min:NAME` for every mineral of the run
(0 when absent), and in robust mode the certificate columns `cert_*`: its
four figures and `cert_passed`, then the name of the component, species or
mineral behind each figure (`cert_*_name`, text; empty when nothing gives
the figure). Every other column is a number.
"""

from __future__ import annotations

import csv
import io
import os
from dataclasses import dataclass
from pathlib import Path

import numpy as np
import pandas as pd

from .errors import MissingInputError, QuonError

CONDITIONS = ["point", "temp_c", "pfluid_atm", "log_fo2", "gastot_mol", "totmix"]
MOLES = "mol:"
LOGF = "logf:"
MINERAL = "min:"
CERTIFICATE = "cert_"
NAME = "_name"

# Log fugacity the binary writes for a species whose fugacity is not positive.
LOGF_ABSENT = -300.0


@dataclass(frozen=True)
class Results:
    """A results table and its parts. `table` is the whole table as read;
    the other members are views of it indexed by `point`, with the species
    and mineral names (without their prefixes) as columns."""

    table: pd.DataFrame

    @staticmethod
    def empty() -> Results:
        return Results(pd.DataFrame(columns=CONDITIONS))

    def _part(self, prefix: str) -> pd.DataFrame:
        cols = [c for c in self.table.columns if c.startswith(prefix)]
        part = self.table[cols].copy()
        part.columns = [c[len(prefix) :] for c in cols]
        part.index = self._index()
        return part

    def _index(self) -> pd.Index:
        if "point" in self.table:
            return pd.Index(self.table["point"], name="point")
        return pd.RangeIndex(1, len(self.table) + 1, name="point")

    @property
    def conditions(self) -> pd.DataFrame:
        """temp_c, pfluid_atm, log_fo2, gastot_mol and totmix of each point."""
        cols = [c for c in CONDITIONS[1:] if c in self.table]
        part = self.table[cols].copy()
        part.index = self._index()
        return part

    @property
    def moles(self) -> pd.DataFrame:
        """Moles of every gas species (columns by species name)."""
        return self._part(MOLES)

    @property
    def logf(self) -> pd.DataFrame:
        """log10 fugacity of every gas species; -300 where it is not positive."""
        return self._part(LOGF)

    @property
    def minerals(self) -> pd.DataFrame:
        """Moles of every mineral of the run, 0 where it is absent."""
        return self._part(MINERAL)

    @property
    def certificate(self) -> pd.DataFrame:
        """The robust mode's certificate of each point (empty outside it)."""
        return self._part(CERTIFICATE)

    @property
    def species(self) -> list[str]:
        return list(self.moles.columns)

    @property
    def present(self) -> list[str]:
        """The minerals present at some point of the path, in database order."""
        minerals = self.minerals
        return [m for m in minerals.columns if (minerals[m].fillna(0) != 0).any()]

    @property
    def path_variable(self) -> str:
        """The column that the path advances: `totmix` on a mixing or
        titration path, else `temp_c` when the temperature changes, else
        `pfluid_atm` when the pressure does, else `point` (a single point or
        a path at fixed conditions)."""
        for name in ("totmix", "temp_c", "pfluid_atm"):
            if name in self.table and self.table[name].nunique(dropna=True) > 1:
                return name
        return "point"

    @property
    def path(self) -> pd.Series:
        """The path variable at each point."""
        values = self.table[self.path_variable] if len(self.table.columns) else pd.Series(dtype=float)
        return pd.Series(values.to_numpy(), index=self._index(), name=self.path_variable)

    def __len__(self) -> int:
        return len(self.table)


def read_results(path: str | os.PathLike[str]) -> Results:
    """Reads a results table. A run that was killed may leave a last row
    without its line end: that row is incomplete and is left out."""
    where = Path(path)
    header, body = read_results_text(where)
    if not header:
        return Results.empty()
    table = _fast_table(header, body)
    if table is None:
        table = _pandas_table(where, ",".join(csv_field(h) for h in header) + "\n" + body, header)
    return Results(table)


def read_results_text(path: str | os.PathLike[str]) -> tuple[list[str], str]:
    """The column names of a results table and its complete rows as text,
    unconverted (an empty header for an empty file)."""
    where = Path(path)
    if not where.is_file():
        raise MissingInputError(f"results table not found: {where}")
    data = where.read_bytes()
    if not data.strip():
        return [], ""
    end = data.rfind(b"\n")
    if end < 0:
        raise QuonError(f"results table {where} has no complete header line")
    text = data[: end + 1].decode("utf-8")
    first = text.index("\n") + 1
    header = next(csv.reader(io.StringIO(text[:first])))
    missing = [c for c in CONDITIONS if c not in header]
    if missing:
        raise QuonError(f"results table {where} lacks the columns {', '.join(missing)}")
    return header, text[first:]


def is_text(column: str) -> bool:
    """Whether a column of the table holds names rather than numbers."""
    return column.startswith(CERTIFICATE) and column.endswith(NAME)


def csv_field(value: object) -> str:
    """A CSV field (RFC 4180): quoted only when it holds a comma, a quote or
    a line end; None is the empty field."""
    text = "" if value is None else str(value)
    if any(c in text for c in ',"\r\n'):
        return '"' + text.replace('"', '""') + '"'
    return text


def _fast_table(header: list[str], body: str) -> pd.DataFrame | None:
    """The rows of an unquoted body, each number converted to the double it
    is the shortest text of (numpy's conversion is correctly rounded, like
    float()) and the names kept as text; None when the body needs the full
    CSV reader."""
    if '"' in body:
        return None
    lines = body.splitlines()
    rows = [line.split(",") for line in lines]
    if any(len(row) != len(header) for row in rows):
        return None
    text = [k for k, name in enumerate(header) if is_text(name)]
    numbers = [k for k, name in enumerate(header) if not is_text(name)]
    names: list[list[str]] = []
    if text:
        names = [[row[k] for row in rows] for k in text]
        rows = [[row[k] for k in numbers] for row in rows]
    try:
        values = np.array(rows, dtype=np.float64).reshape(len(lines), len(numbers))
    except ValueError:
        return None
    table = pd.DataFrame(values, columns=[header[k] for k in numbers])
    for k, column in zip(text, names):
        table.insert(k, header[k], pd.Series(column, dtype=object))
    point = table["point"]
    if not np.isfinite(point).all() or (point != np.round(point)).any():
        return None
    table["point"] = point.astype("int64")
    return table


def _pandas_table(where: Path, text: str, header: list[str]) -> pd.DataFrame:
    # Every value but the point's number and the names is a real: a column
    # that happens to hold only whole numbers (a mineral that never forms)
    # stays float, so that the tables of many runs have the same types. A
    # name is text as written, an empty one too.
    types = {name: "str" if is_text(name) else "float64" for name in header}
    types["point"] = "int64"
    missing = {name: [] if is_text(name) else ["nan", ""] for name in header}
    try:
        table = pd.read_csv(
            io.StringIO(text),
            dtype=types,
            float_precision="round_trip",
            na_values=missing,
            keep_default_na=False,
        )
    except (pd.errors.ParserError, ValueError, TypeError) as exc:
        raise QuonError(f"results table {where} cannot be read: {exc}") from exc
    return table
