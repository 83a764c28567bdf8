"""Exceptions of the quon package.

Every error a user can cause (a missing folder or file, a setting the
binary refuses, a binary that cannot be found) is raised as one of these,
with a message that names the folder, file or option at fault.
"""

from __future__ import annotations


class QuonError(Exception):
    """Base class of every error raised by the quon package."""


class MissingInputError(QuonError, FileNotFoundError):
    """A run folder, or a file a run needs, does not exist."""


class BinaryNotFoundError(QuonError, FileNotFoundError):
    """The quon program could not be found or is not executable."""


class InputError(QuonError, ValueError):
    """The binary refused its input (exit status 1): a bad setting, or a run
    input, database or reactant table it cannot read. `message` is the
    binary's own one-line message, `status` its exit status."""

    def __init__(self, message: str, status: int = 1) -> None:
        super().__init__(message)
        self.message = message
        self.status = status


class RunTimeoutError(QuonError, TimeoutError):
    """A run did not end within its time limit and was killed."""


class LibraryNotFoundError(QuonError, FileNotFoundError):
    """The shared library libquon could not be found or loaded."""


class ComputationError(QuonError, RuntimeError):
    """No equilibrium was found in this process: the literal iteration did
    not converge, or no restart of the robust mode settled the point.
    `message` says why, `status` is the library's status code (2)."""

    def __init__(self, message: str, status: int = 2) -> None:
        super().__init__(message)
        self.message = message
        self.status = status
