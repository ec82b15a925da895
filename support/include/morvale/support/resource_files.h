// The files of a resource directory: the tree that extraction writes below
// the extract path and the TOC base name, and that packaging reads below the
// listing's name. Every path comes twice, as messages show it and as the
// file-system calls take it; on Windows the latter is built once from the
// directory's full path in the long-path form, so that Windows does not trim,
// fold or reinterpret the resources' own names.
#pragma once

#include <string_view>

#include "morvale/support/platform.h"

namespace morvale {

struct ResourceDirectory {
  WideString shown;   // as the caller formed it, ending in a separator
  WideString system;  // FileSystemPath(shown)
};

// The resource directory `shown` ("out/level1/", say).
ResourceDirectory ResourceDirectoryAt(const WideString& shown);

// The file of one resource in a resource directory.
struct ResourceFile {
  WideString path;              // the directory as shown, then the name on disk
  WideString system_path;       // the same, as the file-system calls take it
  WideString directory;         // `path` up to and including its last separator
  WideString system_directory;  // the same, as the file-system calls take it
};

// The file of the resource `name` (as the listing holds it, the TOC's path
// without dot segments) in `directory`. The name ends at a NUL byte if it
// holds one; its characters that file names cannot hold become '_'
// (ReplaceInvalidPathChars), and it is written as the platform writes
// resource names (ResourceNameOnDisk): on POSIX byte for byte, on Windows as
// UTF-8 where it is UTF-8 and by the Windows name rule.
ResourceFile ResourceFileIn(const ResourceDirectory& directory, std::string_view name);

}  // namespace morvale
