"""Reads, checks, extracts and builds TOC and DATA resource packages,
through the shared library of the C interface (libmorvale.so, morvale.dll).

    import morvale
    package = morvale.Package("pack.toc", "pack.data")
    for entry in package.entries:
        print(entry.name, entry.size)
    icon = package.read("ui/icon.dds")
    for defect in package.verify():
        print(defect.check, defect.chunk, defect.record, defect.message, end="")
    package.extract("out", only=["ui/**"], progress=lambda p: True)

    builder = morvale.Builder()
    builder.add("ui/icon.dds", icon, node=0x1234, flag=1)
    builder.write("new.toc", "new.data")

Failures raise morvale.Error (IoError, FormatError, CryptoError, Cancelled,
InvalidArgument, OutOfMemory, InternalError), which carries `kind`, `code`
and `message`. A progress callback that returns False stops its run, which
raises Cancelled; Ctrl+C during a long run stops it between records or
chunks and raises KeyboardInterrupt.
"""

from __future__ import annotations

import ctypes

from ._builder import Builder, package_listing
from ._errors import (Cancelled, CryptoError, Error, FormatError, InternalError, InvalidArgument,
                      IoError, OutOfMemory)
from ._keys import Keys
from ._native import lib as _lib
from ._package import Defect, Entry, Package, Report
from ._run import Progress


def version() -> str:
    """The shared library's version, such as "1.0.1.1"."""
    return _lib.morvale_version().decode()


def version_info() -> tuple[int, int, int, int]:
    """The shared library's version as four numbers."""
    numbers = [ctypes.c_int() for _ in range(4)]
    _lib.morvale_version_numbers(*(ctypes.byref(n) for n in numbers))
    return (numbers[0].value, numbers[1].value, numbers[2].value, numbers[3].value)


__version__ = version()

for _name in ("Builder", "Cancelled", "CryptoError", "Defect", "Entry", "Error", "FormatError",
              "InternalError", "InvalidArgument", "IoError", "Keys", "OutOfMemory", "Package",
              "Progress", "Report"):
    globals()[_name].__module__ = __name__

__all__ = [
    "Builder", "Cancelled", "CryptoError", "Defect", "Entry", "Error", "FormatError",
    "InternalError", "InvalidArgument", "IoError", "Keys", "OutOfMemory", "Package", "Progress",
    "Report", "package_listing", "version", "version_info",
]
