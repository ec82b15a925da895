"""Reads, checks, extracts and builds TOC and DATA resource packages,
through the shared library of the C interface (libmorvale.so, morvale.dll).

    import morvale
    package = morvale.Package("pack.toc", "pack.data")
    for entry in package.entries:
        print(entry.name, entry.size)
    icon = package.read("ui/icon.dds")        # or package["ui/icon.dds"], "ui/icon.dds" in package
    with package.open("ui/icon.dds") as stream:  # a seekable stream of partial reads
        header = stream.read(128)
    for defect in package.verify():
        print(defect.check, defect.chunk, defect.record, defect.message, end="")
    print(package.digest("ui/icon.dds").hex())     # the SHA-256, as sha256sum prints it
    for change in package.diff(morvale.Package("new.toc", "new.data")):
        print(change.kind, change.name)          # changed, attributes, removed, added
    package.extract("out", only=["ui/**"], progress=lambda p: True)

    builder = morvale.Builder()
    builder.add("ui/icon.dds", icon, node=0x1234, flag=1)
    builder.write("new.toc", "new.data")

    update = morvale.Builder.from_package(package)   # a package changed in place
    update.replace_file("ui/icon.dds", "icon.dds", node=0x1234, flag=1)
    update.remove_matching(["old/**"])
    update.write("pack.toc", "pack.data")

Failures raise morvale.Error (IoError, also an OSError with errno and
filename; FormatError, CryptoError, Cancelled, InvalidArgument, OutOfMemory,
InternalError), which carries `kind`, `code` and `message`. A progress
callback that returns False stops its run, as a CancelToken (cancel=) does,
which raises Cancelled; Ctrl+C during a long run stops it between records or
chunks and raises KeyboardInterrupt. Check, Outcome, Activity, Refusal and
ChangeKind are string enums of the names the library gives.

The package checks when it is imported that the library it loads is of its
C interface's version, with the same struct layouts and enumeration names;
an ImportError says what differs.
"""

from __future__ import annotations

import ctypes

from ._builder import Builder, Written, package_listing
from ._enums import Activity, ChangeKind, Check, Outcome, Refusal
from ._errors import (Cancelled, CryptoError, Error, FormatError, InternalError, InvalidArgument,
                      IoError, OutOfMemory)
from ._keys import Keys
from ._native import lib as _lib
from ._package import Change, Defect, Entries, Entry, Package, Report, ResourceStream
from ._run import CancelToken, Progress


def version() -> str:
    """The shared library's version, such as "1.0.1.1"."""
    return _lib.morvale_version().decode()


def version_info() -> tuple[int, int, int, int]:
    """The shared library's version as four numbers."""
    numbers = [ctypes.c_int() for _ in range(4)]
    _lib.morvale_version_numbers(*(ctypes.byref(n) for n in numbers))
    return (numbers[0].value, numbers[1].value, numbers[2].value, numbers[3].value)


__version__ = version()

__all__ = [
    "Activity", "Builder", "CancelToken", "Cancelled", "Change", "ChangeKind", "Check",
    "CryptoError", "Defect", "Entries",
    "Entry", "Error", "FormatError", "InternalError", "InvalidArgument", "IoError", "Keys",
    "OutOfMemory", "Outcome", "Package", "Progress", "Refusal", "Report", "ResourceStream",
    "Written", "package_listing", "version", "version_info",
]

for _name in __all__:
    if isinstance(globals()[_name], type):
        globals()[_name].__module__ = __name__
