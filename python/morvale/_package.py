"""A package opened for reading: its entries, lookup and selection by name,
reads into bytes, the integrity check with its defects as data, extraction
and the listing."""

from __future__ import annotations

import ctypes
import os
from dataclasses import dataclass, field
from typing import Callable, Iterable, List, Optional, Sequence, Union

from ._errors import InvalidArgument, check
from ._keys import Keys, PathLike, handle_of
from ._native import (FILTER_FN, LINES_FN, MESSAGE_FN, Defect as _CDefect, Entry as _CEntry,
                      ExtractOptions, ListOptions, PackageInfo, VerifyOptions, lib, path_bytes,
                      text)
from ._native import options as new_options
from ._run import ProgressCallback, Run

_REFUSALS = (None, "outside_data", "line_end", "names_directory")
_OUTCOMES = ("valid", "invalid", "could_not_check")


@dataclass(frozen=True)
class Entry:
    """One record of the TOC. `name` is the cleaned name that the listing
    file and extraction use (bytes that are not UTF-8 held as surrogate
    escapes), `raw_name` the TOC's bytes; `node` is ClassObjectTypeNode;
    `refusal` says why extraction would write no file for it ("outside_data",
    "line_end", "names_directory"), or is None."""
    index: int
    name: str
    raw_name: bytes
    size: int
    offset: int
    node: int
    flag: int
    refusal: Optional[str]
    _package: int = field(default=0, repr=False, compare=False)

    @property
    def ordinal(self) -> int:
        """The record's number, from 1, as messages count records."""
        return self.index + 1


@dataclass(frozen=True)
class Defect:
    """One defect the integrity check found: the rule it failed (`check`,
    such as "chunk_digest_incorrect"), the DATA chunk (from 0), the record
    (its ordinal, from 1) and the HashTypeD entry it concerns, each None
    where it does not apply, and `message` as -I prints it."""
    check: str
    chunk: Optional[int]
    record: Optional[int]
    hash_type_d: Optional[int]
    message: str


class Report(List[Defect]):
    """The defects of a check, in the order -I prints them, and `outcome`:
    "valid", "invalid" (checked to the end, with defects) or
    "could_not_check" (stopped at a defect that leaves nothing to check)."""
    outcome: str = "valid"

    @property
    def valid(self) -> bool:
        return self.outcome == "valid"


def _name_bytes(name: Union[str, bytes]) -> bytes:
    return name if isinstance(name, bytes) else name.encode("utf-8", "surrogateescape")


def _patterns(only: Union[None, str, Iterable[str]]) -> tuple[ctypes.Array, int]:
    if only is None:
        return (ctypes.c_char_p * 1)(), 0
    if isinstance(only, (str, bytes)):
        only = [only]
    encoded = [_name_bytes(p) for p in only]
    return (ctypes.c_char_p * max(len(encoded), 1))(*encoded), len(encoded)


def _optional(value: int) -> Optional[int]:
    return None if value < 0 else value


try:  # bytes made by the interpreter and filled in place: no second copy
    _new_bytes = ctypes.pythonapi.PyBytes_FromStringAndSize
    _new_bytes.restype = ctypes.py_object
    _new_bytes.argtypes = [ctypes.c_void_p, ctypes.c_ssize_t]
    _bytes_pointer = ctypes.pythonapi.PyBytes_AsString
    _bytes_pointer.restype = ctypes.c_void_p
    _bytes_pointer.argtypes = [ctypes.py_object]
except (AttributeError, ValueError):
    _new_bytes = None


class Package:
    """Package(toc, data=None) reads the TOC file whole and, when `data` is
    given, opens the DATA file to read resources from by position. Raises
    IoError (with the command line's message) when a file cannot be read; a
    damaged TOC opens all the same, its entries being what can be read.
    Package.from_bytes(toc, data=None) takes the files' bytes instead.
    Any number of threads may use one package at once."""

    def __init__(self, toc: PathLike, data: Optional[PathLike] = None) -> None:
        handle = ctypes.c_void_p()
        check(lib.morvale_package_open(path_bytes(toc),
                                       None if data is None else path_bytes(data),
                                       ctypes.byref(handle)))
        self._adopt(handle)

    @classmethod
    def from_bytes(cls, toc: bytes, data: Optional[bytes] = None) -> "Package":
        """A package of bytes in memory (copied), with or without a DATA."""
        handle = ctypes.c_void_p()
        toc = bytes(toc)
        data = None if data is None else bytes(data)
        check(lib.morvale_package_from_memory(toc, len(toc), data,
                                              0 if data is None else len(data),
                                              ctypes.byref(handle)))
        package = cls.__new__(cls)
        package._adopt(handle)
        return package

    def _adopt(self, handle: ctypes.c_void_p) -> None:
        self._handle = handle
        info = PackageInfo()
        lib.morvale_package_get_info_sized(handle, ctypes.byref(info), ctypes.sizeof(info))
        self.has_data: bool = bool(info.has_data)
        self.data_size: int = info.data_size
        self.record_count: int = info.record_count
        self.stopped_at: int = info.stopped_at
        self.walk_messages: list[str] = [
            lib.morvale_package_walk_message(handle, i).decode("utf-8", "surrogateescape")
            for i in range(info.walk_message_count)]
        count = lib.morvale_package_entry_count(handle)
        array = (_CEntry * max(count, 1))()
        if count:
            check(lib.morvale_package_entries_sized(handle, 0, count, array,
                                                    ctypes.sizeof(_CEntry)))
        owner = id(self)
        self.entries: list[Entry] = [
            Entry(i, text(e.name, e.name_length).decode("utf-8", "surrogateescape"),
                  text(e.raw_name, e.raw_name_length), e.size, e.offset, e.node, e.flag,
                  _REFUSALS[e.refusal] if 0 <= e.refusal < len(_REFUSALS) else "unknown",
                  owner)
            for i, e in enumerate(array[:count])]
        self._by_name: dict[str, Entry] = {}
        for entry in reversed(self.entries):
            self._by_name[entry.name] = entry

    def close(self) -> None:
        """Frees the package now rather than when it is collected."""
        handle, self._handle = getattr(self, "_handle", None), None
        if handle:
            lib.morvale_package_free(handle)

    __del__ = close

    def __enter__(self) -> "Package":
        return self

    def __exit__(self, *_exc: object) -> None:
        self.close()

    def __len__(self) -> int:
        return len(self.entries)

    def __iter__(self):  # type: ignore[no-untyped-def]
        return iter(self.entries)

    def _live(self) -> ctypes.c_void_p:
        if not self._handle:
            raise InvalidArgument("Error: the package is closed.\n")
        return self._handle

    def find(self, name: Union[str, bytes]) -> Optional[Entry]:
        """The first entry whose cleaned name is `name`, exactly; None when
        none is."""
        if isinstance(name, bytes):
            name = name.decode("utf-8", "surrogateescape")
        return self._by_name.get(name)

    def select(self, *patterns: str) -> list[Entry]:
        """The entries whose names match any of `patterns`, in record order,
        by the rules of the command line's --only ('*', '**', '?'; either
        separator; ASCII letters in either case)."""
        array, count = _patterns(patterns)
        indexes = ctypes.POINTER(ctypes.c_size_t)()
        found = ctypes.c_size_t()
        check(lib.morvale_package_select(self._live(), array, count, ctypes.byref(indexes),
                                         ctypes.byref(found)))
        try:
            return [self.entries[indexes[i]] for i in range(found.value)]
        finally:
            lib.morvale_free(indexes)

    def _entry(self, entry: Union[Entry, str, bytes]) -> Entry:
        if isinstance(entry, Entry):
            if entry._package != id(self) or entry.index >= len(self.entries):
                raise InvalidArgument("Error: the entry is not one of this package's.\n")
            return entry
        found = self.find(entry)
        if found is None:
            raise KeyError(entry)
        return found

    def read(self, entry: Union[Entry, str, bytes]) -> bytes:
        """The resource's bytes (an entry, or a cleaned name: KeyError when
        no entry has it). InvalidArgument without a DATA, FormatError for a
        resource outside the DATA, IoError when the DATA could not be read."""
        entry = self._entry(entry)
        handle = self._live()
        if _new_bytes is not None and entry.size:
            result = _new_bytes(None, entry.size)
            check(lib.morvale_package_read_into(handle, entry.index, _bytes_pointer(result),
                                                entry.size))
            return result  # type: ignore[no-any-return]
        buffer = bytearray(entry.size)
        self.read_into(entry, buffer)
        return bytes(buffer)

    def read_into(self, entry: Union[Entry, str, bytes], buffer: Union[bytearray, memoryview]) -> int:
        """Reads the resource into the writable `buffer`, at least the
        entry's size; returns the size."""
        entry = self._entry(entry)
        view = memoryview(buffer).cast("B")
        if view.readonly or len(view) < entry.size:
            raise InvalidArgument("Error: the buffer is read-only or smaller than the resource.\n")
        pointer = (ctypes.c_char * len(view)).from_buffer(view) if len(view) else None
        check(lib.morvale_package_read_into(self._live(), entry.index, pointer, len(view)))
        return entry.size

    def verify(self, check_signatures: bool = True, keys: Optional[Keys] = None, jobs: int = 0,
               progress: Optional[ProgressCallback] = None) -> Report:
        """Checks the package as -I does (check_signatures=False: as -IES),
        the TOC alone without a DATA, every chunk digest with one. Defects
        are findings: they are returned, not raised. A stopped check raises
        Cancelled (or KeyboardInterrupt after Ctrl+C)."""
        with Run(progress) as run:
            options = new_options(VerifyOptions)
            options.check_signatures = 1 if check_signatures else 0
            options.keys = handle_of(keys)
            options.jobs = jobs
            options.progress = run.progress
            options.cancel = run.cancel
            report_handle = ctypes.c_void_p()
            status = lib.morvale_verify(self._live(), ctypes.byref(options),
                                        ctypes.byref(report_handle))
            try:
                run.finish(status)
                report = Report()
                report.outcome = _OUTCOMES[lib.morvale_verify_report_outcome(report_handle)]
                defect = _CDefect()
                for i in range(lib.morvale_verify_report_defect_count(report_handle)):
                    check(lib.morvale_verify_report_defect_sized(
                        report_handle, i, ctypes.byref(defect), ctypes.sizeof(defect)))
                    report.append(Defect(
                        defect.check_name.decode(), _optional(defect.chunk),
                        _optional(defect.record), _optional(defect.hash_type_d),
                        text(defect.message, defect.message_length).decode(
                            "utf-8", "surrogateescape")))
                return report
            finally:
                lib.morvale_verify_report_free(report_handle)

    def extract(self, directory: PathLike, only: Union[None, str, Sequence[str]] = None,
                jobs: int = 0, progress: Optional[ProgressCallback] = None,
                filter: Optional[Callable[[Entry], bool]] = None,
                base_name: Optional[str] = None, listing: bool = True,
                messages: Optional[Callable[[str], object]] = None) -> int:
        """Extracts as -E does: resources to directory/<base_name>/ and, for a
        full extraction with `listing`, the listing directory/<base_name>.toc.data.csv
        (base_name: the TOC file's name without ".toc"). `only`: patterns as
        --only; `filter`: a function of an Entry that keeps it when true.
        `progress` is called with a Progress after each file; returning
        False stops the run, which raises Cancelled. Ctrl+C stops it too and
        raises KeyboardInterrupt. Returns the number of files written."""
        with Run(progress, messages) as run:
            options = new_options(ExtractOptions)
            options.directory = path_bytes(directory)
            if base_name is not None:
                options.base_name = _name_bytes(base_name)
            options.write_listing = 1 if listing else 0
            patterns, options.only_count = _patterns(only)
            options.only = patterns
            keep = None
            if filter is not None:
                def keep(entry, _user):  # type: ignore[no-untyped-def]
                    try:
                        return 1 if filter(self.entries[entry.contents.ordinal - 1]) else 0
                    except BaseException as failure:
                        run._failure = failure
                        lib.morvale_cancel_trigger(run.cancel)
                        return 0
                keep = FILTER_FN(keep)
                options.filter = keep
            options.jobs = jobs
            options.progress = run.progress
            options.messages = run.messages
            options.cancel = run.cancel
            written = ctypes.c_uint64()
            status = lib.morvale_extract(self._live(), ctypes.byref(options),
                                         ctypes.byref(written), None)
            run.finish(status)
            return written.value

    def listing(self, only: Union[None, str, Sequence[str]] = None, jobs: int = 0) -> str:
        """The lines -L prints, in record order. FormatError when a record is
        refused."""
        chunks: list[bytes] = []
        with Run(None) as run:
            options = new_options(ListOptions)
            patterns, options.only_count = _patterns(only)
            options.only = patterns
            options.jobs = jobs
            lines = LINES_FN(lambda data, length, _user: chunks.append(text(data, length)))
            options.lines = lines
            options.messages = MESSAGE_FN()
            options.cancel = run.cancel
            run.finish(lib.morvale_list(self._live(), ctypes.byref(options), None))
        return b"".join(chunks).decode("utf-8", "surrogateescape")
