// How the system names files: the form of a path that its calls take, how a
// resource's or a package's name is written below a directory, which names
// it tells apart and which lead out of a directory. Part of the platform
// seam (system_text.h).
#pragma once

#include <string_view>

#include "morvale/support/system_text.h"

namespace morvale {

// The form of `path` that the system's calls take. On Windows the
// long-path form ("\\?\C:\...") of the full path that GetFullPathNameW
// gives, so that no call is held to 260 characters; a path already in that
// form or in the device namespace stays as it is, and so does one whose full
// path cannot be had. On POSIX `path` itself. SystemFileSystem applies it to
// every path it gets.
WideString FileSystemPath(const WideString& path);

// The form of one name of a path (from ResourceNameOnDisk) under which the
// file system tells names apart: two names with equal keys may name one
// entry. On POSIX the name itself; on Windows without regard to case. Errs
// towards equal keys.
WideString NameKey(std::wstring_view name);

// The form of one name (from ResourceNameOnDisk) under which the file
// system takes two names for one entry, as closely as the system's own
// tables tell: on POSIX the name itself; on Windows its letters in upper
// case as the invariant locale has them, as NTFS folds them. Unlike NameKey
// it does not err: names with different keys are taken for different
// entries, as far as the tables go.
WideString EntryKey(std::wstring_view name);

// How a resource's name (a relative path whose characters that names cannot
// hold are already replaced) is written below a directory. On POSIX each byte
// becomes one character, so every byte of the name is kept. On Windows a name
// that is well-formed UTF-8 becomes the characters it spells, any other one
// character per byte, and then each name in it follows the Windows name rule
// (ApplyWindowsNameRule in windows_paths.h).
WideString ResourceNameOnDisk(std::string_view name);

// True when the system takes the one name `name` for no name below a
// directory: the directory itself or its parent. "", "." and "..", and on
// Windows every name that becomes one of them once its trailing dots and
// spaces are trimmed ("...", ".. ", " ").
bool NameLeadsAway(std::wstring_view name);

// The name under which the one name `name`, a name the user gave (a TOC's
// base name), is made below a directory: on POSIX as it stands, on Windows by
// the Windows name rule (ApplyWindowsNameRule in windows_paths.h), as
// resource names are.
WideString NameOnDisk(std::wstring_view name);

// `name` (from ResourceNameOnDisk) below `system_directory` (a directory from
// FileSystemPath), as the file-system calls take it. On Windows it is joined
// to the long-path form without any of its names being trimmed, folded or
// taken for a device: '\' between the names, a run of separators as one, "."
// and ".." resolved (AppendToLongPath). On POSIX the two are joined as they
// stand.
WideString SystemPathBelow(const WideString& system_directory, const WideString& name);

// The path through which extraction creates a resource's file, which its
// messages show too, given the file's path as shown (`path`) and as
// SystemPathBelow made it (`system_path`). On Windows `system_path`; on POSIX
// the absolute, lexically normalised form of `path` ("." and ".." resolved as
// Windows resolves them, links not followed).
WideString ResourceOpenPath(const WideString& path, const WideString& system_path);

}  // namespace morvale
