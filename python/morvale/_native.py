"""The shared library of the C interface, loaded once, with the C types and
function prototypes of morvale/morvale_c.h that the package uses, checked
against the library when it loads: the interface's version, each struct's
size and fields' offsets (an ImportError names a struct that differs).

The library is the one named by the environment variable MORVALE_LIBRARY,
else the one beside this file (in the wheel that `cmake --install` writes),
else the one `cmake --install` recorded in _library_path.py beside this file
(relative to it), else whatever the system's loader finds by the library's
own name.
"""

from __future__ import annotations

import ctypes
import operator
import os
import sys
from typing import Callable
from ctypes import (POINTER, c_char_p, c_int, c_int64, c_size_t, c_uint, c_uint8, c_uint32,
                    c_uint64, c_void_p)


# The C interface's version that these prototypes and layouts are of.
C_VERSION = (2, 3)
_LIBRARY_NAME = "morvale.dll" if sys.platform == "win32" else f"libmorvale.so.{C_VERSION[0]}"


def _library_file() -> str:
    override = os.environ.get("MORVALE_LIBRARY")
    if override:
        return override
    here = os.path.dirname(os.path.abspath(__file__))
    beside = os.path.join(here, _LIBRARY_NAME)
    if os.path.exists(beside):
        return beside
    try:
        from ._library_path import LIBRARY  # written by `cmake --install`
    except ImportError:
        LIBRARY = ""
    if LIBRARY:
        installed = os.path.join(here, LIBRARY)
        if os.path.exists(installed):
            return installed
    return _LIBRARY_NAME


def _load() -> ctypes.CDLL:
    path = _library_file()
    if sys.platform == "win32" and os.path.dirname(path):
        os.add_dll_directory(os.path.dirname(os.path.abspath(path)))
    try:
        return ctypes.CDLL(path)
    except OSError as failure:
        raise ImportError(
            f"morvale: cannot load the shared library {path!r} ({failure}); "
            "set MORVALE_LIBRARY to its path") from failure


lib = _load()

# ---- Status and the last error ----
OK = 0
ERROR_CANCELLED = 4

lib.morvale_status_name.restype = c_char_p
lib.morvale_status_name.argtypes = [c_int]
lib.morvale_last_error_kind.restype = c_int
lib.morvale_last_error_kind.argtypes = []
lib.morvale_last_error_code.restype = c_int
lib.morvale_last_error_code.argtypes = []
lib.morvale_last_error_system_category.restype = c_int
lib.morvale_last_error_system_category.argtypes = []
lib.morvale_last_error_message.restype = c_char_p
lib.morvale_last_error_message.argtypes = []
lib.morvale_free.restype = None
lib.morvale_free.argtypes = [c_void_p]

# ---- Version ----
lib.morvale_version.restype = c_char_p
lib.morvale_version.argtypes = []
lib.morvale_version_numbers.restype = None
lib.morvale_version_numbers.argtypes = [POINTER(c_int)] * 4
lib.morvale_c_version_check.restype = c_int
lib.morvale_c_version_check.argtypes = [c_int, c_int]
lib.morvale_struct_size.restype = c_size_t
lib.morvale_struct_size.argtypes = [c_char_p]
lib.morvale_struct_field_offset.restype = c_int64
lib.morvale_struct_field_offset.argtypes = [c_char_p, c_char_p]
if lib.morvale_c_version_check(*C_VERSION) != OK:
    raise ImportError(f"morvale: {lib.morvale_last_error_message().decode().strip()}")


# ---- Callbacks, progress and cancelling ----
class Progress(ctypes.Structure):
    _fields_ = [("struct_size", c_size_t), ("activity", c_int), ("records_done", c_uint64), ("records_total", c_uint64),
                ("bytes_done", c_uint64), ("bytes_total", c_uint64)]


PROGRESS_FN = ctypes.CFUNCTYPE(c_int, POINTER(Progress), c_void_p)
# The message's bytes are taken as a pointer, not c_char_p, so that none is
# lost at a NUL.
MESSAGE_FN = ctypes.CFUNCTYPE(None, c_void_p, c_size_t, c_void_p)
LINES_FN = MESSAGE_FN

lib.morvale_activity_name.restype = c_char_p
lib.morvale_activity_name.argtypes = [c_int]
lib.morvale_check_name.restype = c_char_p
lib.morvale_check_name.argtypes = [c_int]
lib.morvale_refusal_name.restype = c_char_p
lib.morvale_refusal_name.argtypes = [c_int]
lib.morvale_verify_outcome_name.restype = c_char_p
lib.morvale_verify_outcome_name.argtypes = [c_int]
lib.morvale_cancel_create.restype = c_int
lib.morvale_cancel_create.argtypes = [POINTER(c_void_p)]
lib.morvale_cancel_free.restype = None
lib.morvale_cancel_free.argtypes = [c_void_p]
lib.morvale_cancel_trigger.restype = None
lib.morvale_cancel_trigger.argtypes = [c_void_p]
lib.morvale_cancel_requested.restype = c_int
lib.morvale_cancel_requested.argtypes = [c_void_p]

# ---- Keys ----
lib.morvale_keys_load.restype = c_int
lib.morvale_keys_load.argtypes = [c_char_p, c_char_p, POINTER(c_void_p)]
lib.morvale_keys_from_memory.restype = c_int
lib.morvale_keys_from_memory.argtypes = [c_char_p, c_size_t, c_char_p, c_size_t, c_char_p,
                                         c_size_t, POINTER(c_void_p)]
lib.morvale_keys_free.restype = None
lib.morvale_keys_free.argtypes = [c_void_p]
lib.morvale_keys_get.restype = c_int
lib.morvale_keys_get.argtypes = [c_void_p, c_void_p, c_void_p]


# ---- Packages ----
class Entry(ctypes.Structure):
    _fields_ = [("struct_size", c_size_t), ("ordinal", c_uint32), ("name", c_void_p), ("name_length", c_size_t),
                ("raw_name", c_void_p), ("raw_name_length", c_size_t), ("size", c_uint32),
                ("offset", c_uint32), ("node", c_uint64), ("flag", c_uint8), ("refusal", c_int)]


class PackageInfo(ctypes.Structure):
    _fields_ = [("struct_size", c_size_t), ("toc", c_void_p), ("toc_size", c_size_t),
                ("has_data", c_int), ("data_size", c_uint32), ("record_count", c_uint32),
                ("stopped_at", c_uint32), ("walk_message_count", c_size_t),
                ("is_signed", c_int)]


lib.morvale_package_open.restype = c_int
lib.morvale_package_open.argtypes = [c_char_p, c_char_p, POINTER(c_void_p)]
lib.morvale_package_from_memory.restype = c_int
lib.morvale_package_from_memory.argtypes = [c_void_p, c_size_t, c_void_p, c_size_t,
                                            POINTER(c_void_p)]
lib.morvale_package_free.restype = None
lib.morvale_package_free.argtypes = [c_void_p]
lib.morvale_package_get_info_sized.restype = None
lib.morvale_package_get_info_sized.argtypes = [c_void_p, POINTER(PackageInfo), c_size_t]
lib.morvale_package_walk_message.restype = c_char_p
lib.morvale_package_walk_message.argtypes = [c_void_p, c_size_t]
lib.morvale_package_entry_count.restype = c_size_t
lib.morvale_package_entry_count.argtypes = [c_void_p]
lib.morvale_package_entries_sized.restype = c_int
lib.morvale_package_entries_sized.argtypes = [c_void_p, c_size_t, c_size_t, c_void_p, c_size_t]
lib.morvale_package_find.restype = c_int64
lib.morvale_package_find.argtypes = [c_void_p, c_char_p, c_size_t]
lib.morvale_package_select.restype = c_int
lib.morvale_package_select.argtypes = [c_void_p, POINTER(c_char_p), c_size_t,
                                       POINTER(POINTER(c_size_t)), POINTER(c_size_t)]
lib.morvale_package_read_into.restype = c_int
lib.morvale_package_read_into.argtypes = [c_void_p, c_size_t, c_void_p, c_size_t]
lib.morvale_package_read_at.restype = c_int
lib.morvale_package_read_at.argtypes = [c_void_p, c_size_t, c_uint64, c_void_p, c_size_t,
                                        POINTER(c_size_t)]
lib.morvale_package_digest.restype = c_int
lib.morvale_package_digest.argtypes = [c_void_p, c_size_t, c_void_p]


# ---- The integrity check ----
class VerifyOptions(ctypes.Structure):
    _fields_ = [("struct_size", c_size_t), ("check_signatures", c_int), ("keys", c_void_p), ("jobs", c_uint),
                ("progress", PROGRESS_FN), ("progress_user", c_void_p),
                ("messages", MESSAGE_FN), ("messages_user", c_void_p), ("cancel", c_void_p)]


class Defect(ctypes.Structure):
    _fields_ = [("struct_size", c_size_t), ("check", c_int), ("check_name", c_char_p), ("chunk", c_int64),
                ("record", c_int64), ("hash_type_d", c_int64), ("message", c_void_p),
                ("message_length", c_size_t)]


lib.morvale_verify_options_init_sized.restype = None
lib.morvale_verify_options_init_sized.argtypes = [POINTER(VerifyOptions), c_size_t]
lib.morvale_verify.restype = c_int
lib.morvale_verify.argtypes = [c_void_p, POINTER(VerifyOptions), POINTER(c_void_p)]
lib.morvale_verify_report_free.restype = None
lib.morvale_verify_report_free.argtypes = [c_void_p]
lib.morvale_verify_report_outcome.restype = c_int
lib.morvale_verify_report_outcome.argtypes = [c_void_p]
lib.morvale_verify_report_defect_count.restype = c_size_t
lib.morvale_verify_report_defect_count.argtypes = [c_void_p]
lib.morvale_verify_report_defect_sized.restype = c_int
lib.morvale_verify_report_defect_sized.argtypes = [c_void_p, c_size_t, POINTER(Defect), c_size_t]

# ---- Extraction and the listing ----
FILTER_FN = ctypes.CFUNCTYPE(c_int, POINTER(Entry), c_void_p)


class Extracted(ctypes.Structure):
    _fields_ = [("struct_size", c_size_t), ("entry", POINTER(Entry)), ("path", c_void_p),
                ("path_length", c_size_t), ("status", c_int), ("code", c_int),
                ("system_category", c_int), ("message", c_void_p),
                ("message_length", c_size_t)]


EXTRACTED_FN = ctypes.CFUNCTYPE(None, POINTER(Extracted), c_void_p)


class ExtractOptions(ctypes.Structure):
    _fields_ = [("struct_size", c_size_t), ("directory", c_char_p), ("base_name", c_char_p), ("write_listing", c_int),
                ("only", POINTER(c_char_p)), ("only_count", c_size_t), ("filter", FILTER_FN),
                ("filter_user", c_void_p), ("jobs", c_uint), ("progress", PROGRESS_FN),
                ("progress_user", c_void_p), ("messages", MESSAGE_FN),
                ("messages_user", c_void_p), ("cancel", c_void_p), ("base_directory", c_int),
                ("on_entry", EXTRACTED_FN), ("on_entry_user", c_void_p)]


class ListOptions(ctypes.Structure):
    _fields_ = [("struct_size", c_size_t), ("only", POINTER(c_char_p)), ("only_count", c_size_t), ("jobs", c_uint),
                ("lines", LINES_FN), ("lines_user", c_void_p), ("messages", MESSAGE_FN),
                ("messages_user", c_void_p), ("cancel", c_void_p)]


lib.morvale_extract_options_init_sized.restype = None
lib.morvale_extract_options_init_sized.argtypes = [POINTER(ExtractOptions), c_size_t]
lib.morvale_extract.restype = c_int
lib.morvale_extract.argtypes = [c_void_p, POINTER(ExtractOptions), POINTER(c_uint64),
                                POINTER(c_uint64)]
lib.morvale_extracted_path.restype = c_int
lib.morvale_extracted_path.argtypes = [c_void_p, c_size_t, POINTER(c_void_p)]
lib.morvale_extract_entry.restype = c_int
lib.morvale_extract_entry.argtypes = [c_void_p, c_size_t, c_char_p, c_void_p]
lib.morvale_list_options_init_sized.restype = None
lib.morvale_list_options_init_sized.argtypes = [POINTER(ListOptions), c_size_t]
lib.morvale_list.restype = c_int
lib.morvale_list.argtypes = [c_void_p, POINTER(ListOptions), POINTER(c_uint64)]


# ---- The diff of two packages ----
class DiffOptions(ctypes.Structure):
    _fields_ = [("struct_size", c_size_t), ("only", POINTER(c_char_p)), ("only_count", c_size_t),
                ("jobs", c_uint), ("messages", MESSAGE_FN), ("messages_user", c_void_p),
                ("cancel", c_void_p)]


class Change(ctypes.Structure):
    _fields_ = [("struct_size", c_size_t), ("kind", c_int), ("kind_name", c_char_p),
                ("name", c_void_p), ("name_length", c_size_t), ("first", c_int64),
                ("second", c_int64), ("first_sha256", c_uint8 * 32),
                ("second_sha256", c_uint8 * 32)]


lib.morvale_change_kind_name.restype = c_char_p
lib.morvale_change_kind_name.argtypes = [c_int]
lib.morvale_diff_options_init_sized.restype = None
lib.morvale_diff_options_init_sized.argtypes = [POINTER(DiffOptions), c_size_t]
lib.morvale_diff.restype = c_int
lib.morvale_diff.argtypes = [c_void_p, c_void_p, POINTER(DiffOptions), POINTER(c_uint64),
                             POINTER(c_void_p)]
lib.morvale_diff_report_free.restype = None
lib.morvale_diff_report_free.argtypes = [c_void_p]
lib.morvale_diff_report_change_count.restype = c_size_t
lib.morvale_diff_report_change_count.argtypes = [c_void_p]
lib.morvale_diff_report_change_sized.restype = c_int
lib.morvale_diff_report_change_sized.argtypes = [c_void_p, c_size_t, POINTER(Change), c_size_t]


# ---- Building packages ----
class BuildOptions(ctypes.Structure):
    _fields_ = [("struct_size", c_size_t), ("keys", c_void_p), ("jobs", c_uint), ("progress", PROGRESS_FN),
                ("progress_user", c_void_p), ("messages", MESSAGE_FN),
                ("messages_user", c_void_p), ("cancel", c_void_p)]


lib.morvale_build_options_init_sized.restype = None
lib.morvale_build_options_init_sized.argtypes = [POINTER(BuildOptions), c_size_t]
lib.morvale_builder_create.restype = c_int
lib.morvale_builder_create.argtypes = [POINTER(c_void_p)]
lib.morvale_builder_free.restype = None
lib.morvale_builder_free.argtypes = [c_void_p]
lib.morvale_builder_add.restype = c_int
lib.morvale_builder_add.argtypes = [c_void_p, c_char_p, c_void_p, c_size_t, c_uint64, c_uint8]
lib.morvale_builder_add_file.restype = c_int
lib.morvale_builder_add_file.argtypes = [c_void_p, c_char_p, c_char_p, c_uint64, c_uint8]
lib.morvale_builder_add_listing.restype = c_int
lib.morvale_builder_add_listing.argtypes = [c_void_p, c_char_p]
lib.morvale_builder_size.restype = c_size_t
lib.morvale_builder_size.argtypes = [c_void_p]
lib.morvale_builder_write.restype = c_int
lib.morvale_builder_write.argtypes = [c_void_p, c_char_p, c_char_p, POINTER(BuildOptions)]
lib.morvale_builder_write_to_memory.restype = c_int
lib.morvale_builder_write_to_memory.argtypes = [c_void_p, POINTER(BuildOptions),
                                                POINTER(c_void_p), POINTER(c_size_t),
                                                POINTER(c_void_p), POINTER(c_size_t)]
lib.morvale_package_listing.restype = c_int
lib.morvale_package_listing.argtypes = [c_char_p, POINTER(BuildOptions)]


# ---- Changing a package without a full repack ----
class BuildResult(ctypes.Structure):
    _fields_ = [("struct_size", c_size_t), ("resources_written", c_uint64),
                ("resources_replaced", c_uint64), ("resources_added", c_uint64),
                ("resources_removed", c_uint64), ("unchanged", c_int)]


_UPDATE_PROTOTYPES = {
    "morvale_builder_from_package": [c_void_p, POINTER(c_void_p)],
    "morvale_builder_replace": [c_void_p, c_char_p, c_void_p, c_size_t, c_uint64, c_uint8],
    "morvale_builder_replace_file": [c_void_p, c_char_p, c_char_p, c_uint64, c_uint8],
    "morvale_builder_remove": [c_void_p, c_char_p, POINTER(c_uint64)],
    "morvale_builder_remove_matching": [c_void_p, POINTER(c_char_p), c_size_t, POINTER(c_uint64)],
    "morvale_builder_add_directory": [c_void_p, c_char_p, c_char_p, c_uint64, c_uint8],
    "morvale_builder_update_from_listing": [c_void_p, c_char_p],
    "morvale_builder_write_sized": [c_void_p, c_char_p, c_char_p, POINTER(BuildOptions),
                                    POINTER(BuildResult), c_size_t],
}
for _name, _argtypes in _UPDATE_PROTOTYPES.items():
    getattr(lib, _name).restype = c_int
    getattr(lib, _name).argtypes = _argtypes


# Each struct as the library states it: its size and every field's offset
# must be ours, or the prototypes above would read and write the wrong bytes.
_STRUCTS = {"morvale_progress": Progress, "morvale_entry": Entry,
            "morvale_package_info": PackageInfo, "morvale_verify_options": VerifyOptions,
            "morvale_defect": Defect, "morvale_extract_options": ExtractOptions,
            "morvale_extracted": Extracted,
            "morvale_list_options": ListOptions, "morvale_build_options": BuildOptions,
            "morvale_diff_options": DiffOptions, "morvale_change": Change,
            "morvale_build_result": BuildResult}


def _check_layouts() -> None:
    for name, structure in _STRUCTS.items():
        size = lib.morvale_struct_size(name.encode())
        wrong = [] if size == ctypes.sizeof(structure) else [
            f"{size} bytes, not {ctypes.sizeof(structure)}"]
        for field, *_ in structure._fields_:
            offset = lib.morvale_struct_field_offset(name.encode(), field.encode())
            if offset != getattr(structure, field).offset:
                wrong.append(f"{field} at {offset}, not {getattr(structure, field).offset}")
        if wrong:
            raise ImportError(f"morvale: the library's struct {name} is not the package's: "
                              + ", ".join(wrong))


_check_layouts()


def enum_names(name_of: Callable[[int], bytes], values: range = range(256)) -> dict[int, str]:
    """The library's names of an enumeration's values (those it names)."""
    names = {}
    for value in values:
        name = (name_of(value) or b"").decode()
        if name:
            names[value] = name
    return names


def options(structure: type) -> ctypes.Structure:
    """A new options struct of `structure`, filled with the library's
    defaults (by its *_init_sized function, which sets struct_size)."""
    value = structure()
    _OPTIONS_INIT[structure](ctypes.byref(value), ctypes.sizeof(value))
    return value


_OPTIONS_INIT = {
    VerifyOptions: lib.morvale_verify_options_init_sized,
    ExtractOptions: lib.morvale_extract_options_init_sized,
    ListOptions: lib.morvale_list_options_init_sized,
    BuildOptions: lib.morvale_build_options_init_sized,
    DiffOptions: lib.morvale_diff_options_init_sized,
}


def terminated(value: bytes) -> bytes:
    """`value` for a NUL-terminated C string, which would end at a NUL byte
    inside it: ValueError then, as Python's own file functions raise."""
    if b"\0" in value:
        raise ValueError("embedded null byte")
    return value


def name_bytes(name: "str | bytes") -> bytes:
    """A resource name or pattern as the C interface takes it: bytes as they
    are, a str in UTF-8 (surrogate escapes as the bytes they stand for)."""
    return name if isinstance(name, bytes) else name.encode("utf-8", "surrogateescape")


def fits(value: int, bits: int, what: str) -> int:
    """`value` (an integer) for an unsigned C integer of `bits` bits, which
    would keep only its low bits: OverflowError when it does not fit, as
    Python raises for an integer too large for a C type."""
    value = operator.index(value)
    if not 0 <= value < 1 << bits:
        raise OverflowError(f"{what} {value} is not in range(0, {1 << bits})")
    return value


def text(pointer: int | None, length: int) -> bytes:
    """The `length` bytes at `pointer` (None for none)."""
    return ctypes.string_at(pointer, length) if length else b""


def path_text(path: bytes) -> str:
    """A path the C interface gave (UTF-8; on POSIX the system's bytes) as
    Python's str paths hold it."""
    return path.decode("utf-8", "surrogatepass") if sys.platform == "win32" else os.fsdecode(path)


def path_bytes(path: "os.PathLike[str] | os.PathLike[bytes] | str | bytes") -> bytes:
    """A path as the C interface takes it: UTF-8 on every platform (on POSIX
    a str path's bytes are its file-system encoding's, as os.fsencode gives);
    ValueError for a NUL byte, which would end the path early."""
    value = os.fspath(path)
    if isinstance(value, str):
        value = value.encode("utf-8") if sys.platform == "win32" else os.fsencode(value)
    return terminated(value)
