"""A package opened for reading: its entries (made on first use), lookup
and selection by name, reads into bytes or through a seekable stream,
digests, the integrity check with its defects as data, extraction, the
listing and the diff of two packages."""

from __future__ import annotations

import ctypes
import io
import os
import threading
from collections.abc import Sequence as SequenceABC
from dataclasses import dataclass, field
from typing import Callable, Iterable, Iterator, List, Optional, Sequence, Union, overload

from ._enums import CHANGE_KINDS, CHECKS, OUTCOMES, REFUSALS, ChangeKind, Check, Outcome, Refusal
from ._errors import Error, InvalidArgument, check, error_of
from ._keys import Keys, PathLike, handle_of
from ._native import (EXTRACTED_FN, FILTER_FN, LINES_FN, MESSAGE_FN, Change as _CChange,
                      Defect as _CDefect, DiffOptions, Entry as _CEntry, ExtractOptions,
                      ListOptions, PackageInfo, VerifyOptions, fits, lib, name_bytes, path_bytes,
                      path_text, terminated, text)
from ._native import options as new_options
from ._run import CancelToken, ProgressCallback, Run


@dataclass(frozen=True)
class Entry:
    """One record of the TOC. `name` is the cleaned name that the listing
    file and extraction use (bytes that are not UTF-8 held as surrogate
    escapes), `raw_name` the TOC's bytes; `node` is ClassObjectTypeNode;
    `refusal` says why extraction would write no file for it (a Refusal:
    "outside_data", "line_end", "names_directory"), or is None."""
    index: int
    name: str
    raw_name: bytes
    size: int
    offset: int
    node: int
    flag: int
    refusal: Optional[Refusal]
    # The token of the package it is of: an object of that package's alone,
    # which this reference keeps from being reused by another.
    _package: object = field(default=None, repr=False, compare=False)

    @property
    def ordinal(self) -> int:
        """The record's number, from 1, as messages count records."""
        return self.index + 1


@dataclass(frozen=True)
class Defect:
    """One defect the integrity check found: the rule it failed (`check`, a
    Check, such as "chunk_digest_incorrect"), the DATA chunk (from 0), the
    record (its ordinal, from 1) and the HashTypeD entry it concerns, each
    None where it does not apply, and `message` as -I prints it."""
    check: Check
    chunk: Optional[int]
    record: Optional[int]
    hash_type_d: Optional[int]
    message: str


@dataclass(frozen=True)
class Change:
    """One difference between two packages (Package.diff): `kind` (a
    ChangeKind: "changed", "attributes", "removed", "added"), the cleaned
    `name` both sides share, `first` and `second` the entries of the first
    and the second package (None where that side has none: added, removed),
    and `first_sha256` and `second_sha256` the SHA-256 of each side's bytes
    (32 bytes, or None likewise)."""
    kind: ChangeKind
    name: str
    first: Optional[Entry]
    second: Optional[Entry]
    first_sha256: Optional[bytes]
    second_sha256: Optional[bytes]


class Report(List[Defect]):
    """The defects of a check, in the order -I prints them, and `outcome`
    (an Outcome): "valid", "invalid" (checked to the end, with defects) or
    "could_not_check" (stopped at a defect that leaves nothing to check)."""
    outcome: Outcome = Outcome.VALID

    @property
    def valid(self) -> bool:
        return self.outcome == Outcome.VALID


def _patterns(only: Union[None, str, Iterable[str]]) -> tuple[ctypes.Array, int]:
    if only is None:
        return (ctypes.c_char_p * 1)(), 0
    if isinstance(only, (str, bytes)):
        only = [only]
    encoded = [terminated(name_bytes(p)) for p in only]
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


class Entries(SequenceABC):
    """A package's entries in record order, each made on first use (in
    blocks, so that iterating costs one call of the library per block)."""

    _BLOCK = 512

    def __init__(self, package: "Package", count: int) -> None:
        self._package = package
        self._made: list[Optional[Entry]] = [None] * count

    def __len__(self) -> int:
        return len(self._made)

    def _make(self, start: int) -> None:
        count = min(self._BLOCK, len(self._made) - start)
        array = (_CEntry * count)()
        with self._package._handle as handle:
            check(lib.morvale_package_entries_sized(handle, start, count, array,
                                                    ctypes.sizeof(_CEntry)))
        owner = self._package._token
        for i, e in enumerate(array):
            if self._made[start + i] is None:
                refusal = REFUSALS.get(e.refusal)
                self._made[start + i] = Entry(
                    start + i, text(e.name, e.name_length).decode("utf-8", "surrogateescape"),
                    text(e.raw_name, e.raw_name_length), e.size, e.offset, e.node, e.flag,
                    refusal, owner)

    @overload
    def __getitem__(self, index: int) -> Entry: ...
    @overload
    def __getitem__(self, index: slice) -> list[Entry]: ...

    def __getitem__(self, index):  # type: ignore[no-untyped-def]
        if isinstance(index, slice):
            return [self[i] for i in range(*index.indices(len(self)))]
        if index < 0:
            index += len(self._made)
        if not 0 <= index < len(self._made):
            raise IndexError("entry index out of range")
        made = self._made[index]
        if made is None:
            self._make(index)
            made = self._made[index]
        return made  # type: ignore[return-value]

    def __iter__(self) -> Iterator[Entry]:
        for start in range(0, len(self._made), self._BLOCK):
            if any(e is None for e in self._made[start:start + self._BLOCK]):
                self._make(start)
            yield from self._made[start:start + self._BLOCK]  # type: ignore[misc]

    def __eq__(self, other: object) -> bool:
        if isinstance(other, (Entries, list, tuple)):
            return len(self) == len(other) and all(a == b for a, b in zip(self, other))
        return NotImplemented

    def __repr__(self) -> str:
        return f"<morvale.Entries of {len(self)} entries>"


class ResourceStream(io.RawIOBase):
    """A resource read as a binary stream (Package.open): seekable, read in
    parts from the DATA as asked, never whole. The package must stay open."""

    def __init__(self, package: "Package", entry: Entry) -> None:
        super().__init__()
        self._package = package
        self.entry = entry
        self._position = 0

    @property
    def name(self) -> str:
        return self.entry.name

    def readable(self) -> bool:
        return True

    def seekable(self) -> bool:
        return True

    def readinto(self, buffer) -> int:  # type: ignore[no-untyped-def,override]
        if self.closed:
            raise ValueError("I/O operation on closed stream.")
        view = memoryview(buffer).cast("B")
        if len(view) == 0 or self._position >= self.entry.size:
            return 0
        pointer = (ctypes.c_char * len(view)).from_buffer(view)
        got = ctypes.c_size_t()
        with self._package._handle as handle:
            check(lib.morvale_package_read_at(handle, self.entry.index, self._position, pointer,
                                              len(view), ctypes.byref(got)))
        self._position += got.value
        return got.value

    def readall(self) -> bytes:
        if self.closed:
            raise ValueError("I/O operation on closed stream.")
        with self._package._handle as handle:
            self._package._check_readable(handle, self.entry)
        rest = bytearray(max(self.entry.size - self._position, 0))
        done = 0
        while done < len(rest):
            got = self.readinto(memoryview(rest)[done:])
            if got == 0:
                break
            done += got
        return bytes(rest[:done])

    def seek(self, offset: int, whence: int = io.SEEK_SET) -> int:
        if self.closed:
            raise ValueError("I/O operation on closed stream.")
        if whence == io.SEEK_SET:
            position = offset
        elif whence == io.SEEK_CUR:
            position = self._position + offset
        elif whence == io.SEEK_END:
            position = self.entry.size + offset
        else:
            raise ValueError(f"invalid whence ({whence})")
        if position < 0:
            raise ValueError(f"negative seek position {position}")
        self._position = position
        return position

    def tell(self) -> int:
        if self.closed:
            raise ValueError("I/O operation on closed stream.")
        return self._position


class _Handle:
    """A package's C handle, shared by the threads that call with it: a call
    holds it for its length (`with package._handle as handle:`); close()
    marks it closed, so that later calls raise InvalidArgument, and frees it
    once no call holds it: at once, or when the last call in flight returns
    (one of whose callbacks may have closed it)."""

    __slots__ = ("_lock", "_value", "_calls", "_closed")

    def __init__(self, value: ctypes.c_void_p) -> None:
        self._lock = threading.Lock()
        self._value: Optional[ctypes.c_void_p] = value
        self._calls = 0
        self._closed = False

    # (acquire and release rather than `with self._lock`: every read of a
    # resource passes here twice.)
    def __enter__(self) -> ctypes.c_void_p:
        self._lock.acquire()
        closed = self._closed
        if not closed:
            self._calls += 1
        value = self._value
        self._lock.release()
        if closed:
            raise InvalidArgument("Error: the package is closed.\n")
        return value  # type: ignore[return-value]

    def __exit__(self, *_exc: object) -> None:
        self._lock.acquire()
        self._calls -= 1
        value = self._unused() if self._closed else None
        self._lock.release()
        if value:
            lib.morvale_package_free(value)

    def close(self) -> None:
        with self._lock:
            self._closed = True
            value = self._unused()
        if value:
            lib.morvale_package_free(value)

    def _unused(self) -> Optional[ctypes.c_void_p]:
        """The handle to free, taken, once it is closed and no call holds
        it; None otherwise (with the lock held)."""
        if not self._closed or self._calls:
            return None
        value, self._value = self._value, None
        return value


class Package:
    """Package(toc, data=None) reads the TOC file whole and, when `data` is
    given, opens the DATA file to read resources from by position. Raises
    IoError (with the command line's message) when a file cannot be read; a
    damaged TOC opens all the same, its entries being what can be read.
    Package.from_bytes(toc, data=None) takes the files' bytes instead.
    Any number of threads may use one package at once, and close() it at
    any time, even from a callback of one of its calls: calls in flight run
    to their end, later ones raise InvalidArgument.

    `name in package` and `package[name]` look entries up by cleaned name
    (package[i] by index); iterating gives the entries in record order."""

    def __init__(self, toc: PathLike, data: Optional[PathLike] = None) -> None:
        handle = ctypes.c_void_p()
        check(lib.morvale_package_open(path_bytes(toc),
                                       None if data is None else path_bytes(data),
                                       ctypes.byref(handle)), toc, data)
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
        self._handle = _Handle(handle)
        self._token = object()
        info = PackageInfo()
        lib.morvale_package_get_info_sized(handle, ctypes.byref(info), ctypes.sizeof(info))
        self.has_data: bool = bool(info.has_data)
        self.data_size: int = info.data_size
        self.record_count: int = info.record_count
        self.stopped_at: int = info.stopped_at
        self.walk_messages: list[str] = [
            lib.morvale_package_walk_message(handle, i).decode("utf-8", "surrogateescape")
            for i in range(info.walk_message_count)]
        self.signed: bool = bool(info.is_signed)
        """False when both signature fields hold the fill bytes of an unsigned
        package; True when either holds anything else (verify() says whether
        it is valid)."""
        self._entries = Entries(self, lib.morvale_package_entry_count(handle))

    @property
    def entries(self) -> Entries:
        """Every entry, in record order: a sequence whose entries are made on
        first use."""
        return self._entries

    def close(self) -> None:
        """Frees the package now rather than when it is collected: at once,
        or when the last call in flight returns. Later calls raise
        InvalidArgument."""
        handle = getattr(self, "_handle", None)
        if handle is not None:
            handle.close()

    __del__ = close

    def __enter__(self) -> "Package":
        return self

    def __exit__(self, *_exc: object) -> None:
        self.close()

    def __len__(self) -> int:
        return len(self._entries)

    def __iter__(self) -> Iterator[Entry]:
        return iter(self._entries)

    def __contains__(self, item: object) -> bool:
        """Whether an entry has the cleaned name `item` (or `item` is one of
        this package's entries)."""
        if isinstance(item, Entry):
            return self._own(item) is not None
        if isinstance(item, (str, bytes)):
            return self.find(item) is not None
        return False

    def __getitem__(self, key: Union[int, str, bytes]) -> Entry:
        """The entry at an index, or the first whose cleaned name is `key`
        (KeyError when none is)."""
        if isinstance(key, int):
            return self._entries[key]
        found = self.find(key)
        if found is None:
            raise KeyError(key)
        return found

    def find(self, name: Union[str, bytes]) -> Optional[Entry]:
        """The first entry whose cleaned name is `name`, exactly; None when
        none is."""
        encoded = name_bytes(name)
        with self._handle as handle:
            index = lib.morvale_package_find(handle, encoded, len(encoded))
        return None if index < 0 else self._entries[index]

    def select(self, *patterns: str) -> list[Entry]:
        """The entries whose names match any of `patterns`, in record order,
        by the rules of the command line's --only ('*', '**', '?'; either
        separator; ASCII letters in either case)."""
        array, count = _patterns(patterns)
        indexes = ctypes.POINTER(ctypes.c_size_t)()
        found = ctypes.c_size_t()
        with self._handle as handle:
            check(lib.morvale_package_select(handle, array, count, ctypes.byref(indexes),
                                             ctypes.byref(found)))
        try:
            return [self._entries[indexes[i]] for i in range(found.value)]
        finally:
            lib.morvale_free(indexes)

    def _own(self, entry: Entry) -> Optional[Entry]:
        """The package's own entry that `entry` is, as the library gave it;
        None for an entry of another package, or one changed since."""
        if entry._package is not self._token or not 0 <= entry.index < len(self._entries):
            return None
        own = self._entries[entry.index]
        return own if own is entry or own == entry else None

    def _entry(self, entry: Union[Entry, str, bytes]) -> Entry:
        """The package's own entry for an entry or a cleaned name: reads are
        sized by its fields, never by the caller's."""
        if isinstance(entry, Entry):
            own = self._own(entry)
            if own is None:
                raise InvalidArgument("Error: the entry is not one of this package's.\n")
            return own
        found = self.find(entry)
        if found is None:
            raise KeyError(entry)
        return found

    def _check_readable(self, handle: ctypes.c_void_p, entry: Entry) -> None:
        """Raises the library's error for an entry that cannot be read (no
        DATA, or a record refused as outside it, which may claim up to 4 GiB)
        before anything is allocated for its size: a read of no bytes checks
        the record as a whole read does."""
        if entry.refusal is Refusal.OUTSIDE_DATA or not self.has_data:
            got = ctypes.c_size_t()
            check(lib.morvale_package_read_at(handle, entry.index, 0, None, 0, ctypes.byref(got)))

    def read(self, entry: Union[Entry, str, bytes]) -> bytes:
        """The resource's bytes (an entry, or a cleaned name: KeyError when
        no entry has it). InvalidArgument without a DATA, FormatError for a
        resource outside the DATA, IoError when the DATA could not be read."""
        entry = self._entry(entry)
        with self._handle as handle:
            self._check_readable(handle, entry)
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
        with self._handle as handle:
            check(lib.morvale_package_read_into(handle, entry.index, pointer, len(view)))
        return entry.size

    def read_at(self, entry: Union[Entry, str, bytes], offset: int, size: int) -> bytes:
        """Up to `size` bytes of the resource from the byte `offset` within
        it: fewer only at its end, none from its end on."""
        entry = self._entry(entry)
        if offset < 0 or size < 0:
            raise InvalidArgument("Error: the offset and size must not be negative.\n")
        with self._handle as handle:
            self._check_readable(handle, entry)
            buffer = bytearray(min(size, max(entry.size - offset, 0)))
            if not buffer:
                return b""
            pointer = (ctypes.c_char * len(buffer)).from_buffer(buffer)
            got = ctypes.c_size_t()
            check(lib.morvale_package_read_at(handle, entry.index, offset, pointer, len(buffer),
                                              ctypes.byref(got)))
        return bytes(buffer[:got.value])

    def digest(self, entry: Union[Entry, str, bytes]) -> bytes:
        """The SHA-256 of the resource's bytes (32 bytes, as hashlib's
        digest() gives them; .hex() gives what sha256sum prints), read from
        the DATA in parts. Errors as read() raises them."""
        entry = self._entry(entry)
        sha256 = (ctypes.c_uint8 * 32)()
        with self._handle as handle:
            check(lib.morvale_package_digest(handle, entry.index, sha256))
        return bytes(sha256)

    def diff(self, other: "Package", only: Union[None, str, Sequence[str]] = None,
             jobs: int = 0, cancel: Optional[CancelToken] = None) -> list[Change]:
        """What changed from this package to `other` (both with their DATA),
        as --diff finds it: their records paired by cleaned name (the k-th
        record of a name here with the k-th of that name there) and compared
        by their bytes, node and flag; a Change for each difference, those of
        this package's records in its record order first, then the records
        only `other` holds. [] when they hold the same resources. `only`
        narrows both to the names the patterns match. FormatError for a
        record that cannot be compared, IoError for a DATA that cannot be
        read; a stop raises Cancelled, Ctrl+C KeyboardInterrupt."""
        if not isinstance(other, Package):
            raise InvalidArgument("Error: a package is compared with another package.\n")
        with Run(None, cancel=cancel) as run:
            options = new_options(DiffOptions)
            patterns, options.only_count = _patterns(only)
            options.only = patterns
            options.jobs = fits(jobs, 32, "jobs")
            options.cancel = run.cancel
            report = ctypes.c_void_p()
            with self._handle as handle, other._handle as other_handle:
                status = lib.morvale_diff(handle, other_handle, ctypes.byref(options), None,
                                          ctypes.byref(report))
            try:
                run.finish(status)
                changes = []
                change = _CChange()
                for i in range(lib.morvale_diff_report_change_count(report)):
                    check(lib.morvale_diff_report_change_sized(report, i, ctypes.byref(change),
                                                               ctypes.sizeof(change)))
                    first = None if change.first < 0 else self._entries[change.first]
                    second = None if change.second < 0 else other._entries[change.second]
                    changes.append(Change(
                        CHANGE_KINDS.get(change.kind) or change.kind_name.decode(),
                        text(change.name, change.name_length).decode("utf-8", "surrogateescape"),
                        first, second,
                        None if first is None else bytes(change.first_sha256),
                        None if second is None else bytes(change.second_sha256)))
                return changes
            finally:
                lib.morvale_diff_report_free(report)

    def open(self, entry: Union[Entry, str, bytes]) -> ResourceStream:
        """The resource as a seekable binary stream (io.RawIOBase) that reads
        the DATA in parts as asked; wrap it in io.BufferedReader for small
        reads. KeyError when no entry has the name."""
        return ResourceStream(self, self._entry(entry))

    def verify(self, check_signatures: bool = True, keys: Optional[Keys] = None, jobs: int = 0,
               progress: Optional[ProgressCallback] = None,
               cancel: Optional[CancelToken] = None) -> Report:
        """Checks the package as -I does (check_signatures=False: as -IES),
        the TOC alone without a DATA, every chunk digest with one. Defects
        are findings: they are returned, not raised. A stopped check (by
        `progress` returning False, or `cancel`) raises Cancelled, Ctrl+C
        KeyboardInterrupt."""
        with Run(progress, cancel=cancel) as run:
            options = new_options(VerifyOptions)
            options.check_signatures = 1 if check_signatures else 0
            options.keys = handle_of(keys)
            options.jobs = fits(jobs, 32, "jobs")
            options.progress = run.progress
            options.cancel = run.cancel
            report_handle = ctypes.c_void_p()
            with self._handle as handle:
                status = lib.morvale_verify(handle, ctypes.byref(options),
                                            ctypes.byref(report_handle))
            try:
                run.finish(status)
                report = Report()
                report.outcome = OUTCOMES[lib.morvale_verify_report_outcome(report_handle)]
                defect = _CDefect()
                for i in range(lib.morvale_verify_report_defect_count(report_handle)):
                    check(lib.morvale_verify_report_defect_sized(
                        report_handle, i, ctypes.byref(defect), ctypes.sizeof(defect)))
                    report.append(Defect(
                        CHECKS.get(defect.check) or defect.check_name.decode(),
                        _optional(defect.chunk),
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
                messages: Optional[Callable[[str], object]] = None,
                cancel: Optional[CancelToken] = None, base_directory: bool = True,
                on_entry: Optional[Callable[[Entry, str, Optional[Error]], object]] = None) -> int:
        """Extracts as -E does: resources to directory/<base_name>/ and, for a
        full extraction with `listing`, the listing directory/<base_name>.toc.data.csv
        (base_name: the TOC file's name without ".toc"); with
        base_directory=False, straight into `directory`, with no listing.
        Each file goes to extracted_path(entry) below. `only`: patterns as
        --only; `filter`: a function of an Entry that keeps it when true.
        `on_entry(entry, path, error)` is told of each record the run took,
        in record order: `path` is where its file stands, `error` None when
        it stands there whole, else the Error that says why not (Cancelled
        for a file the run was writing as it stopped, which it removed); a
        stopped run tells then of each further file it left whole.
        `progress` is called with a Progress after each file; returning
        False stops the run, which raises Cancelled, as `cancel` does. Ctrl+C
        stops it too and raises KeyboardInterrupt. Returns the number of files
        written whole; an Error raised has it as `files_written` (every file
        a stopped run left, also beyond the records its progress counted)."""
        with Run(progress, messages, cancel) as run:
            options = new_options(ExtractOptions)
            options.directory = path_bytes(directory)
            if base_name is not None:
                options.base_name = terminated(name_bytes(base_name))
            options.write_listing = 1 if listing else 0
            options.base_directory = 1 if base_directory else 0
            patterns, options.only_count = _patterns(only)
            options.only = patterns
            if filter is not None:
                keep = FILTER_FN(lambda entry, _user: run.call(
                    lambda: 1 if filter(self._entries[entry.contents.ordinal - 1]) else 0, 0))
                options.filter = keep
            if on_entry is not None:
                def tell(extracted, _user):  # type: ignore[no-untyped-def]
                    e = extracted.contents
                    error = None if e.status == 0 else error_of(
                        e.status, text(e.message, e.message_length).decode(
                            "utf-8", "surrogateescape"), e.code, e.system_category)
                    run.call(lambda: on_entry(self._entries[e.entry.contents.ordinal - 1],
                                              path_text(text(e.path, e.path_length)), error))
                told = EXTRACTED_FN(tell)
                options.on_entry = told
            options.jobs = fits(jobs, 32, "jobs")
            options.progress = run.progress
            options.messages = run.messages
            options.cancel = run.cancel
            written = ctypes.c_uint64()
            with self._handle as handle:
                status = lib.morvale_extract(handle, ctypes.byref(options),
                                             ctypes.byref(written), None)
            try:
                run.finish(status, directory)
            except Error as error:
                error.files_written = written.value
                raise
            return written.value

    def extracted_path(self, entry: Union[Entry, str, bytes]) -> str:
        """Where extraction writes the entry's file, relative to the resource
        directory: its cleaned name with the characters that names cannot
        hold replaced by '_', by the platform's rule, with its separators;
        "" for a name that gets no file (it names a directory, or holds a
        line end)."""
        entry = self._entry(entry)
        path = ctypes.c_void_p()
        with self._handle as handle:
            check(lib.morvale_extracted_path(handle, entry.index, ctypes.byref(path)))
        try:
            return path_text(ctypes.string_at(path))
        finally:
            lib.morvale_free(path)

    def extract_entry(self, entry: Union[Entry, str, bytes], path: PathLike,
                      cancel: Optional[CancelToken] = None) -> None:
        """Writes the resource to the file `path`, making its missing parent
        directories, through a temporary file beside it that takes the name
        once it is complete: what stood there stays until then, and when the
        call fails. The package's TOC and DATA are never written. Errors as
        read() raises them for the entry (before anything is made), IoError
        for a file or directory that could not be made or written, Cancelled
        when `cancel` stopped it."""
        entry = self._entry(entry)
        with Run(None, cancel=cancel) as run:
            with self._handle as handle:
                status = lib.morvale_extract_entry(handle, entry.index, path_bytes(path),
                                                   run.cancel)
            run.finish(status, path)

    def listing(self, only: Union[None, str, Sequence[str]] = None, jobs: int = 0,
                cancel: Optional[CancelToken] = None) -> str:
        """The lines -L prints, in record order. FormatError when a record is
        refused."""
        chunks: list[bytes] = []
        with Run(None, cancel=cancel) as run:
            options = new_options(ListOptions)
            patterns, options.only_count = _patterns(only)
            options.only = patterns
            options.jobs = fits(jobs, 32, "jobs")
            lines = LINES_FN(lambda data, length, _user: chunks.append(text(data, length)))
            options.lines = lines
            options.messages = MESSAGE_FN()
            options.cancel = run.cancel
            with self._handle as handle:
                status = lib.morvale_list(handle, ctypes.byref(options), None)
            run.finish(status)
        return b"".join(chunks).decode("utf-8", "surrogateescape")
