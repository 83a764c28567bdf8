"""Fixtures of the package's tests: the bundled examples, the cooling run,
a reader of the report's printed values, and a Dask cluster on 127.0.0.1."""

from __future__ import annotations

import json
import os
import re
import subprocess
import sys
import time
from dataclasses import dataclass, field
from pathlib import Path

import matplotlib
import pytest

matplotlib.use("Agg")

import quon  # noqa: E402

ROOT = Path(__file__).resolve().parents[2]
EXAMPLES = ROOT / "examples"
COOLING = EXAMPLES / "cooling"


def pytest_configure(config: pytest.Config) -> None:
    # Debian's distributed calls a tornado function that tornado deprecates.
    config.addinivalue_line("filterwarnings", "ignore:make_current is deprecated:DeprecationWarning")


def package_env(**extra: str) -> dict[str, str]:
    """The environment of a child Python that imports this package."""
    env = dict(os.environ)
    env["PYTHONPATH"] = os.pathsep.join(p for p in [str(ROOT / "python"), env.get("PYTHONPATH", "")] if p)
    env.update(extra)
    return env


@pytest.fixture(scope="session")
def binary() -> Path:
    """The real binary: QUON (as CTest sets it), PATH or the build folder."""
    return quon.find_binary()


@pytest.fixture(scope="session")
def cooling_run(binary: Path, tmp_path_factory: pytest.TempPathFactory) -> quon.Run:
    return quon.run(COOLING, binary=binary, scratch=tmp_path_factory.mktemp("cooling"))


# ---------------------------------------------------------------------------
# The report's printed values of each settled point of a path.


@dataclass
class ReportPoint:
    temp_c: str
    pfluid_atm: str
    gastot_mol: str
    moles: dict[str, str] = field(default_factory=dict)  # species name -> MOLE NUMBER text
    logf: dict[str, str] = field(default_factory=dict)  # species name -> LOG(F) text
    minerals: dict[str, str] = field(default_factory=dict)  # mineral name -> MOLES text


CONDITIONS_LINE = re.compile(r"^ TEMPERATURE =\s*(\S+) C\.; P\(FLUID\) =\s*(\S+) ATM")
GASTOT_LINE = re.compile(r"TOTAL MOLES OF GAS =\s*(\S+)")
SPECIES_LINE = re.compile(r"^ {0,3}\d{1,4} (.{8}) (\S+) \S+ \S+ \S+ +(\S+) +\S+$")


def report_points(report: Path) -> list[ReportPoint]:
    """The equilibrium that settled each point of the path: the last one
    printed before the path moves on ("TEMPERATURE CHANGED BY ...") or the
    run ends. Earlier blocks at the same point are the solves that added or
    removed a mineral."""
    settled: list[ReportPoint] = []
    current: ReportPoint | None = None
    section = ""
    for line in report.read_text().splitlines():
        m = CONDITIONS_LINE.match(line)
        if m:
            current = ReportPoint(m.group(1), m.group(2), "")
            section = "conditions"
            continue
        if current is None:
            continue
        if "CHANGED BY" in line:
            settled.append(current)
            current = None
            continue
        m = GASTOT_LINE.search(line)
        if m:
            current.gastot_mol = m.group(1)
            section = "gas"
            continue
        if line.startswith("  COMPONENT     MOLE NUMBER"):
            section = ""
        elif line.startswith("  MINERAL      MOLES    LOG MOLES"):
            section = "minerals"
        elif section == "gas":
            m = SPECIES_LINE.match(line)
            if m:
                name = m.group(1).rstrip()
                current.moles[name] = m.group(2)
                current.logf[name] = m.group(3)
        elif section == "minerals":
            if line.strip():
                name, moles = line[2:10].rstrip(), line[10:].split()[0]
                current.minerals[name] = moles
            elif current.minerals:
                section = ""
    if current is not None:
        settled.append(current)
    return settled


def printed_close(value: float, text: str) -> bool:
    """Whether `value` rounds to the printed `text` (an F field such as
    "-1.8130" or a D field such as "0.15419D+01" or ".1002391D+03"): within
    half a unit of its last printed digit."""
    mantissa, _, exponent = text.upper().partition("D")
    decimals = len(mantissa.split(".")[1]) if "." in mantissa else 0
    scale = 10.0 ** int(exponent) if exponent else 1.0
    printed = float(mantissa) * scale
    half_unit = 0.5 * 10.0**-decimals * scale
    return abs(value - printed) <= half_unit * (1 + 1e-9) + 1e-300


# ---------------------------------------------------------------------------
# A Dask cluster of one scheduler and two workers, each its own process,
# listening on 127.0.0.1 only.


def stop(process: subprocess.Popen[bytes]) -> None:
    if process.poll() is None:
        process.terminate()
        try:
            process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait(timeout=10)


@pytest.fixture(scope="module")
def dask_scheduler(binary: Path, tmp_path_factory: pytest.TempPathFactory):
    """The address of a running scheduler with two connected workers. The
    scheduler takes a free port itself and writes its address to a file
    that the workers read, so no other program can take the port between
    the choice and the start."""
    distributed = pytest.importorskip("distributed")
    work = tmp_path_factory.mktemp("dask")
    contact = work / "scheduler.json"
    # The workers import this package and run the same binary.
    env = package_env(QUON=str(binary))
    processes: list[subprocess.Popen[bytes]] = []
    logs = []

    def start(name: str, command: list[str]) -> None:
        log = open(work / f"{name}.log", "wb")
        logs.append(log)
        processes.append(subprocess.Popen(command, cwd=work, env=env, stdout=log, stderr=subprocess.STDOUT))

    def failed(why: str) -> None:
        texts = "\n".join(p.read_text() for p in sorted(work.glob("*.log")))
        pytest.fail(f"the Dask cluster {why}:\n{texts}")

    try:
        start("scheduler", [sys.executable, "-m", "distributed.cli.dask_scheduler", "--host", "127.0.0.1",
                            "--port", "0", "--no-dashboard", "--scheduler-file", str(contact)])
        for n in range(2):
            start(f"worker{n}", [sys.executable, "-m", "distributed.cli.dask_worker",
                                 "--scheduler-file", str(contact), "--host", "127.0.0.1",
                                 "--nworkers", "1", "--nthreads", "2", "--no-dashboard",
                                 "--local-directory", str(work / f"worker{n}")])
        deadline = time.monotonic() + 60
        address = ""
        while not address:
            try:
                address = json.loads(contact.read_text())["address"]
            except (OSError, ValueError, KeyError):  # not there yet, or half written
                if time.monotonic() > deadline or processes[0].poll() is not None:
                    failed("scheduler did not start")
                time.sleep(0.1)
        assert address.startswith("tcp://127.0.0.1:"), address
        with distributed.Client(address, timeout=60) as client:
            while len(client.scheduler_info()["workers"]) < 2:
                if time.monotonic() > deadline or any(p.poll() is not None for p in processes):
                    failed("workers did not connect")
                time.sleep(0.2)
        yield address
    finally:
        for process in reversed(processes):
            stop(process)
        for log in logs:
            log.close()
