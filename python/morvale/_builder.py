"""Building packages: resources added from bytes, files or a directory, or a
listing file with its tree as -P reads it, written to a TOC and a DATA on
disk or returned as bytes; and a package changed without a full repack, its
records replaced, removed and added to, written back over it (-U, -R)."""

from __future__ import annotations

import ctypes
from typing import Iterable, NamedTuple, Optional, Union

from ._errors import check
from ._keys import Keys, PathLike, handle_of
from ._native import (BuildOptions, BuildResult, fits, lib, name_bytes, path_bytes,
                      terminated)
from ._native import options as new_options
from ._package import Package, _patterns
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


class Written(NamedTuple):
    """What a write came to: the records of the package written and, for a
    builder made from a package, its records replaced, those added and those
    removed, and whether nothing changed, so that nothing was written over
    the package's own pair."""
    resources: int
    replaced: int
    added: int
    removed: int
    unchanged: bool


class Builder:
    """Resources in the order added, placed, digested and written as -P
    writes the same resources in the same order. Names are refused
    (InvalidArgument) as the listing refuses them: empty, longer than 65535
    bytes, or holding a ".." name; a name with a NUL byte raises ValueError,
    a node or flag that does not fit its field (64 bits, 8 bits)
    OverflowError."""

    def __init__(self, _handle: Optional[ctypes.c_void_p] = None) -> None:
        handle = _handle
        if handle is None:
            handle = ctypes.c_void_p()
            check(lib.morvale_builder_create(ctypes.byref(handle)))
        self._handle = handle

    @classmethod
    def from_package(cls, package: Package) -> "Builder":
        """A builder that holds the records of `package` in their order, as
        the package extracted and its listing packaged again would hold
        them; their bytes are read from its DATA when the package is
        written. Written to the package's own TOC and DATA, it updates them
        (under the pair's lock, once it has found them still the files the
        package was opened from); changed in nothing, it writes nothing
        there. Check the package (verify) before you change it."""
        handle = ctypes.c_void_p()
        with package._handle as package_handle:
            check(lib.morvale_builder_from_package(package_handle, ctypes.byref(handle)))
        return cls(handle)

    def __del__(self) -> None:
        handle, self._handle = getattr(self, "_handle", None), None
        if handle:
            lib.morvale_builder_free(handle)

    def __len__(self) -> int:
        """The records so far: those added by add, add_file and
        add_directory, and those of a package the builder was made from that
        were not removed; a listing's records are read at each write and are
        not counted here."""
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

    def add_directory(self, directory: PathLike, prefix: Union[str, bytes] = "", node: int = 0,
                      flag: int = 0) -> None:
        """Every file below `directory`, each named `prefix` (a '/' follows
        unless it ends in one) and its path below the directory, with `node`
        and `flag`, in the byte order of the names; read when the package is
        written. A link below the directory, or a file that is not a regular
        one, refuses it all."""
        node, flag = _node_and_flag(node, flag)
        check(lib.morvale_builder_add_directory(self._handle, path_bytes(directory),
                                                _name(prefix), node, flag), directory)

    def update_from_listing(self, listing: PathLike) -> None:
        """The command line's -U: each name of the listing (X.toc.data.csv,
        its files below X/) that names records gives them its file's bytes,
        node and flag; the others are added after the last record. Read when
        the package is written; one listing per builder."""
        check(lib.morvale_builder_update_from_listing(self._handle, path_bytes(listing)), listing)

    def replace(self, name: Union[str, bytes], data: bytes, node: int, flag: int) -> None:
        """Gives every record named `name` the bytes `data` (copied), `node`
        and `flag` (an entry's own keep them); InvalidArgument when no record
        is named so."""
        encoded = _name(name)
        node, flag = _node_and_flag(node, flag)
        data = bytes(data)
        check(lib.morvale_builder_replace(self._handle, encoded, data, len(data), node, flag))

    def replace_file(self, name: Union[str, bytes], path: PathLike, node: int, flag: int) -> None:
        """The same with the bytes of the file `path`, read when the package
        is written."""
        encoded = _name(name)
        node, flag = _node_and_flag(node, flag)
        check(lib.morvale_builder_replace_file(self._handle, encoded, path_bytes(path), node, flag),
              path)

    def remove(self, name: Union[str, bytes]) -> int:
        """Removes every record named `name`; how many it removed."""
        removed = ctypes.c_uint64()
        check(lib.morvale_builder_remove(self._handle, _name(name), ctypes.byref(removed)))
        return removed.value

    def remove_matching(self, patterns: Union[str, Iterable[str]]) -> list[int]:
        """Removes every record whose name matches any of `patterns` (the
        rules of Package.select); how many records each pattern matched."""
        array, count = _patterns(patterns)
        matched = (ctypes.c_uint64 * max(count, 1))()
        check(lib.morvale_builder_remove_matching(self._handle, array, count, matched))
        return list(matched[:count])

    def write(self, toc: PathLike, data: PathLike, keys: Optional[Keys] = None, jobs: int = 0,
              progress: Optional[ProgressCallback] = None,
              cancel: Optional[CancelToken] = None) -> Written:
        """Writes the package to `toc` and `data`, replacing what stood there
        only when both are complete. With `keys` that sign, both signature
        fields are signed. `progress` returning False, `cancel` (or Ctrl+C)
        stops the run as Package.extract's does. What the write came to."""
        with Run(progress, cancel=cancel) as run:
            options = _options(run, keys, jobs)
            result = BuildResult()
            run.finish(lib.morvale_builder_write_sized(
                self._handle, path_bytes(toc), path_bytes(data), ctypes.byref(options),
                ctypes.byref(result), ctypes.sizeof(result)), toc, data)
            return Written(result.resources_written, result.resources_replaced,
                           result.resources_added, result.resources_removed,
                           bool(result.unchanged))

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
