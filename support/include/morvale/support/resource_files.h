// The files of a resource directory: the tree that extraction writes below
// the extract path and the TOC base name, and that packaging reads below the
// listing's name. A resource's name on disk is derived once, and every path
// is built from it, as messages show it and as the system takes it; on
// Windows the latter comes from the directory's full path in the long-path
// form, so that Windows does not trim, fold or reinterpret the resources'
// own names. Files are opened and created from a handle of the directory,
// name by name (files.h, DirectoryWalk), never through these paths.
#pragma once

#include <string_view>

#include "morvale/support/system_names.h"

namespace morvale {

struct ResourceDirectory {
  WideString shown;   // as the caller formed it, ending in a separator
  WideString system;  // FileSystemPath(shown)
};

// The resource directory `shown` ("out/level1/", say).
ResourceDirectory ResourceDirectoryAt(const WideString& shown);

// The name under which the resource `name` (as the listing holds it, the
// TOC's path without dot segments) is written below a resource directory:
// the name up to a NUL byte if it holds one, its characters that file names
// cannot hold replaced by '_' (ReplaceInvalidPathChars), written as the
// platform writes resource names (ResourceNameOnDisk): on POSIX byte for
// byte, on Windows as UTF-8 where it is UTF-8 and by the Windows name rule.
WideString ResourceNameFor(std::string_view name);

// The file of one resource in a resource directory.
struct ResourceFile {
  WideString name_on_disk;  // relative to the directory
  WideString path;          // the directory as shown, then the name on disk
  WideString system_path;   // the same, as the system's calls take it
  WideString directory;     // `path` up to and including its last separator
};

// A name on disk up to and including its last separator (the directories it
// lies in), and the name after it (the file's own).
std::wstring_view DirectoryPartOf(std::wstring_view name_on_disk);
std::wstring_view FilePartOf(std::wstring_view name_on_disk);

// The file whose name on disk (from ResourceNameFor) is `name_on_disk`.
ResourceFile ResourceFileAt(const ResourceDirectory& directory, WideString name_on_disk);

}  // namespace morvale
