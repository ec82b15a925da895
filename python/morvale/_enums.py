"""The enumerations of the package as string enums, whose values are the
names the library gives (so that `defect.check == "signature1"` holds, and
str() gives the name), each checked against the library's names when the
package is imported: a library whose names differ raises ImportError."""

from __future__ import annotations

import enum

from ._native import enum_names, lib


class _Named(str, enum.Enum):
    """A string enum that prints as its value, as the strings it stands for
    did."""
    __str__ = str.__str__
    __format__ = str.__format__


class Check(_Named):
    """The rule a defect of the integrity check failed."""
    TOC_EMPTY = "toc_empty"
    TOC_TOO_SMALL_FOR_MAGIC = "toc_too_small_for_magic"
    TOC_MAGIC = "toc_magic"
    TOC_TOO_SMALL_FOR_VERSION = "toc_too_small_for_version"
    VERSION = "version"
    TOC_TOO_LARGE = "toc_too_large"
    TOC_ENDS_EARLY = "toc_ends_early"
    CHUNK_COUNT = "chunk_count"
    DATA_IN_USE = "data_in_use"
    TOC_OFFSET_MAGIC = "toc_offset_magic"
    CHUNK_NOT_IN_DATA = "chunk_not_in_data"
    CHUNK_DIGEST_FAILED = "chunk_digest_failed"
    CHUNK_DIGEST_INCORRECT = "chunk_digest_incorrect"
    HASH_TYPE_A_PADDING = "hash_type_a_padding"
    ITEM_B_NOT_ZERO = "item_b_not_zero"
    RECORDS_DO_NOT_FIT = "records_do_not_fit"
    RECORD_FLAG = "record_flag"
    RECORD_OFFSET = "record_offset"
    RECORD_PADDING_OUTSIDE = "record_padding_outside"
    SIGNATURE1 = "signature1"
    HASH2_PADDING = "hash2_padding"
    ZERO_PADDING1 = "zero_padding1"
    HASH_TYPE_D_PADDING = "hash_type_d_padding"
    SIGNATURE2 = "signature2"
    TOC_LARGER_THAN_EXPECTED = "toc_larger_than_expected"


class Outcome(_Named):
    """A check's outcome: every check passed, checked to the end with
    defects, or stopped at a defect that leaves nothing to check."""
    VALID = "valid"
    INVALID = "invalid"
    COULD_NOT_CHECK = "could_not_check"


class Activity(_Named):
    """What a long operation is doing, as its progress reports say."""
    VERIFYING = "Verifying chunks"
    EXTRACTING = "Extracting resources"
    MEASURING = "Measuring resources"
    PACKAGING = "Packaging resources"


class ChangeKind(_Named):
    """What became of a resource in the diff of two packages: its bytes
    differ, the same bytes have another node or flag, it is in the first
    package only, or in the second only."""
    CHANGED = "changed"
    ATTRIBUTES = "attributes"
    REMOVED = "removed"
    ADDED = "added"


class Refusal(_Named):
    """Why extraction writes no file for a record."""
    OUTSIDE_DATA = "outside_data"
    LINE_END = "line_end"
    NAMES_DIRECTORY = "names_directory"


def _members(cls: type[_Named], name_of, none: str | None = None) -> dict[int, _Named | None]:
    """The library's number of each member of `cls`, by the names it gives;
    ImportError unless they are the same names."""
    names = enum_names(name_of)
    ours = {member.value for member in cls}
    theirs = set(names.values()) - ({none} if none else set())
    if ours != theirs:
        raise ImportError(f"morvale: the library's names of {cls.__name__} are not the "
                          f"package's (the library's alone: {sorted(theirs - ours)}, the "
                          f"package's alone: {sorted(ours - theirs)})")
    return {number: (None if name == none else cls(name)) for number, name in names.items()}


CHECKS = _members(Check, lib.morvale_check_name)
OUTCOMES = _members(Outcome, lib.morvale_verify_outcome_name)
ACTIVITIES = _members(Activity, lib.morvale_activity_name)
REFUSALS = _members(Refusal, lib.morvale_refusal_name, none="none")
CHANGE_KINDS = _members(ChangeKind, lib.morvale_change_kind_name)
