"""The exceptions of the package: one Error hierarchy, a class for each kind
of failure the C interface reports, each carrying the kind, the system's
error code and the message as the command line prints it."""

from __future__ import annotations

from ._native import lib


class Error(Exception):
    """A failure of the library. `kind` is the C interface's status name
    ("io", "format", "crypto", "cancelled", "invalid_argument",
    "out_of_memory", "internal"), `code` the system's error number (0 where
    there is none), `category` what kind of number it is ("errno" for a
    runtime error number, "windows" for a Windows error code, "" for none)
    and `message` the command line's text, line end included; str() gives
    the message without its line end."""

    kind = "internal"

    def __init__(self, message: str, code: int = 0, kind: str | None = None,
                 category: str = "") -> None:
        super().__init__(message.rstrip("\n"))
        self.message = message
        self.code = code
        self.category = category
        if kind is not None:
            self.kind = kind


class IoError(Error):
    """A file or directory could not be read, made or written."""
    kind = "io"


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


# The C interface's MORVALE_SYSTEM_CATEGORY_* by value.
_CATEGORIES: dict[int, str] = {1: "errno", 2: "windows"}


def last_error(status: int) -> Error:
    """The calling thread's last error as an exception of its class."""
    message = (lib.morvale_last_error_message() or b"").decode("utf-8", "replace")
    cls = _BY_STATUS.get(status, InternalError)
    return cls(message, lib.morvale_last_error_code(),
               (lib.morvale_status_name(status) or b"internal").decode(),
               _CATEGORIES.get(lib.morvale_last_error_system_category(), ""))


def check(status: int) -> None:
    """Raises the last error unless `status` is MORVALE_OK."""
    if status != 0:
        raise last_error(status)
