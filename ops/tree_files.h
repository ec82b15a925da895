// The files of a directory tree that a builder adds (AddDirectory): walked
// once, name by name from the directory, no link below it followed, each
// file with the resource name it gets and its path below the directory.
#pragma once

#include <string>
#include <vector>

#include "morvale/error.h"
#include "morvale/support/file_system.h"

namespace morvale {

struct TreeFile {
  std::string name;    // the resource's name: its path below the directory, '/' between
  WideString on_disk;  // the same as the system names it, '/' between the names
};

// Every regular file below the directory `directory` (links followed to it,
// the one the caller named) into `found`, in no particular order; the
// failure (kIo when a directory cannot be opened or read, kInvalidArgument
// for a link, a file that is not a regular one or, on POSIX, a name holding
// a '\', which resource names take for a separator), its message not
// reported, when the tree cannot be added whole.
Error FindTreeFiles(FileSystem& files, const WideString& directory, std::vector<TreeFile>* found);

// As messages show a directory whose files are named below it: ending in a
// separator.
WideString DirectoryShown(const WideString& directory);

}  // namespace morvale
