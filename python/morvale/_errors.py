"""The exceptions of the package: one Error hierarchy, a class for each kind
of failure the C interface reports, each carrying the kind, the system's
error code and the message as the command line prints it. IoError is an
OSError too, with errno, filename (and winerror on Windows) as Python's own
file errors have them."""

from __future__ import annotations

import os
import sys
from typing import Any, Iterable, Optional

from ._native import lib

# The system's error code of a failure, by its category: the runtime's
# error numbers (errno, on every system), or the Windows error codes.
SYSTEM_CATEGORY_NONE = 0
SYSTEM_CATEGORY_ERRNO = 1
SYSTEM_CATEGORY_WINDOWS = 2



class Error(Exception):
    """A failure of the library. `kind` is the C interface's status name
    ("io", "format", "crypto", "cancelled", "invalid_argument",
    "out_of_memory", "internal"), `code` the system's error number (0 where
    there is none) and `message` the command line's text, line end
    included; str() gives the message without its line end."""

    kind = "internal"

    def __init__(self, message: str, code: int = 0, kind: str | None = None) -> None:
        super().__init__(message.rstrip("\n"))
        self.message = message
        self.code = code
        if kind is not None:
            self.kind = kind

    def __str__(self) -> str:
        return self.message.rstrip("\n")


class IoError(Error, OSError):
    """A file or directory could not be read, made or written. As an
    OSError, `errno` is the runtime's error number of the cause (ENOENT for a
    missing file) or None, `filename` the path given to the call that the
    message names, where it names one, and on Windows `winerror` the
    system's error code where the cause has one; `strerror` is the message."""
    kind = "io"

    def __init__(self, message: str, code: int = 0, kind: str | None = None,
                 category: int = SYSTEM_CATEGORY_ERRNO, filename: Any = None) -> None:
        Error.__init__(self, message, code, kind)
        self.strerror = message.rstrip("\n")
        self.errno = code if code and category == SYSTEM_CATEGORY_ERRNO else None
        self.filename = filename
        if sys.platform == "win32":
            self.winerror = code if code and category == SYSTEM_CATEGORY_WINDOWS else None


class FormatError(Error):
    """A TOC, DATA or listing is not what it must be."""
    kind = "format"


class CryptoError(Error):
    """A digest or a signature could not be made."""
    kind = "crypto"


class Cancelled(Error):
    """The operation was stopped: its progress callback returned False, or
    its cancel handle was triggered."""
    kind = "cancelled"


class InvalidArgument(Error, ValueError):
    """A path, name, key or value that cannot be used."""
    kind = "invalid_argument"


class OutOfMemory(Error, MemoryError):
    """The library ran out of memory."""
    kind = "out_of_memory"


class InternalError(Error):
    """An unexpected failure inside the library."""
    kind = "internal"


_BY_STATUS: dict[int, type[Error]] = {
    1: IoError, 2: FormatError, 3: CryptoError, 4: Cancelled, 5: InvalidArgument,
    6: OutOfMemory, 7: InternalError,
}


def _named_path(message: str, paths: Iterable[Any]) -> Any:
    """The first of `paths` that the message names (in double quotes, as the
    library's messages show paths), as it was given; None for none."""
    for path in paths:
        if path is None:
            continue
        shown = os.fsdecode(os.fspath(path))
        if f'"{shown}"' in message:
            return path
    return None


def error_of(status: int, message: str, code: int = 0,
             category: int = SYSTEM_CATEGORY_ERRNO, paths: Iterable[Any] = ()) -> Error:
    """The exception of a failure of `status` with its message and system's
    error code; an IoError's filename is the one of `paths` that the message
    names."""
    cls = _BY_STATUS.get(status, InternalError)
    kind = (lib.morvale_status_name(status) or b"internal").decode()
    if cls is IoError:
        return IoError(message, code, kind, category, _named_path(message, paths))
    return cls(message, code, kind)


def last_error(status: int, paths: Iterable[Any] = ()) -> Error:
    """The calling thread's last error as an exception of its class; an
    IoError's filename is the one of `paths` (the call's) that the message
    names."""
    message = (lib.morvale_last_error_message() or b"").decode("utf-8", "surrogateescape")
    return error_of(status, message, lib.morvale_last_error_code(),
                    lib.morvale_last_error_system_category(), paths)


def check(status: int, *paths: Any) -> None:
    """Raises the last error unless `status` is MORVALE_OK; `paths` are the
    call's, one of which an IoError may name."""
    if status != 0:
        raise last_error(status, paths)
