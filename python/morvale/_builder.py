"""Building packages: resources added from bytes or files, or a listing
file with its tree as -P reads it, written to a TOC and a DATA on disk or
returned as bytes."""

from __future__ import annotations

import ctypes
from typing import Optional

from ._errors import check
from ._keys import Keys, PathLike, handle_of
from ._native import BuildOptions, fits, lib, name_bytes, path_bytes, terminated
from ._native import options as new_options
from ._run import CancelToken, ProgressCallback, Run


def _options(run: Run, keys: Optional[Keys], jobs: int) -> BuildOptions:
    options = new_options(BuildOptions)
    options.keys = handle_of(keys)
    options.jobs = fits(jobs, 32, "jobs")
    options.progress = run.progress
    options.cancel = run.cancel
    return options


def _name(name: str | bytes) -> bytes:
    return terminated(name_bytes(name))


def _node_and_flag(node: int, flag: int) -> tuple[int, int]:
    return fits(node, 64, "node"), fits(flag, 8, "flag")


class Builder:
    """Resources in the order added, placed, digested and written as -P
    writes the same resources in the same order. Names are refused
    (InvalidArgument) as the listing refuses them: empty, longer than 65535
    bytes, or holding a ".." name; a name with a NUL byte raises ValueError,
    a node or flag that does not fit its field (64 bits, 8 bits)
    OverflowError."""

    def __init__(self) -> None:
        handle = ctypes.c_void_p()
        check(lib.morvale_builder_create(ctypes.byref(handle)))
        self._handle = handle

    def __del__(self) -> None:
        handle, self._handle = getattr(self, "_handle", None), None
        if handle:
            lib.morvale_builder_free(handle)

    def __len__(self) -> int:
        """Resources added by add and add_file so far; a listing's records
        are read at each write and are not counted here."""
        return lib.morvale_builder_size(self._handle)

    def add(self, name: str | bytes, data: bytes, node: int = 0, flag: int = 0) -> None:
        """A resource of the bytes `data` (copied), with its
        ClassObjectTypeNode and Flag."""
        encoded = _name(name)
        node, flag = _node_and_flag(node, flag)
        data = bytes(data)
        check(lib.morvale_builder_add(self._handle, encoded, data, len(data), node, flag))

    def add_file(self, name: str | bytes, path: PathLike, node: int = 0, flag: int = 0) -> None:
        """A resource read from the file `path` when the package is written."""
        encoded = _name(name)
        node, flag = _node_and_flag(node, flag)
        check(lib.morvale_builder_add_file(self._handle, encoded, path_bytes(path), node, flag))

    def add_listing(self, listing: PathLike) -> None:
        """Every record of a listing file (X.toc.data.csv), read with the
        tree X/ beside it when the package is written; one per builder."""
        check(lib.morvale_builder_add_listing(self._handle, path_bytes(listing)), listing)

    def write(self, toc: PathLike, data: PathLike, keys: Optional[Keys] = None, jobs: int = 0,
              progress: Optional[ProgressCallback] = None,
              cancel: Optional[CancelToken] = None) -> None:
        """Writes the package to `toc` and `data`, replacing what stood there
        only when both are complete. With `keys` that sign, both signature
        fields are signed. `progress` returning False, `cancel` (or Ctrl+C)
        stops the run as Package.extract's does."""
        with Run(progress, cancel=cancel) as run:
            options = _options(run, keys, jobs)
            run.finish(lib.morvale_builder_write(self._handle, path_bytes(toc), path_bytes(data),
                                                 ctypes.byref(options)), toc, data)

    def write_to_memory(self, keys: Optional[Keys] = None, jobs: int = 0,
                        progress: Optional[ProgressCallback] = None,
                        cancel: Optional[CancelToken] = None) -> tuple[bytes, bytes]:
        """The package's TOC and DATA as bytes."""
        with Run(progress, cancel=cancel) as run:
            options = _options(run, keys, jobs)
            toc, toc_size = ctypes.c_void_p(), ctypes.c_size_t()
            data, data_size = ctypes.c_void_p(), ctypes.c_size_t()
            run.finish(lib.morvale_builder_write_to_memory(
                self._handle, ctypes.byref(options), ctypes.byref(toc), ctypes.byref(toc_size),
                ctypes.byref(data), ctypes.byref(data_size)))
            try:
                return (ctypes.string_at(toc, toc_size.value) if toc_size.value else b"",
                        ctypes.string_at(data, data_size.value) if data_size.value else b"")
            finally:
                lib.morvale_free(toc)
                lib.morvale_free(data)


def package_listing(listing: PathLike, keys: Optional[Keys] = None, jobs: int = 0,
                    progress: Optional[ProgressCallback] = None,
                    cancel: Optional[CancelToken] = None) -> None:
    """The command line's -P: X.toc and X.data from the listing
    X.toc.data.csv and the files below X/."""
    with Run(progress, cancel=cancel) as run:
        options = _options(run, keys, jobs)
        run.finish(lib.morvale_package_listing(path_bytes(listing), ctypes.byref(options)),
                   listing)
