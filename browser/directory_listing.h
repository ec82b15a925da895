// The directory chooser's view of the file system: the folders (and, when
// asked, the files) in one directory, its parent and the roots, for the
// page, which gets no path from the browser's own file picker.
#pragma once

#include <string>

#include "reply.h"

namespace morvale::browser {

enum class ListedFiles { kNone, kTocs, kAll };

// {"path": the directory, absolute, "parent": its parent or "", "roots":
//  [...], "folders": [{"name", "path"}...], "files": [...]}, names in byte
// order; an empty
// `path` is the current directory. A directory that cannot be read gives
// the system's reason.
Reply ListDirectory(const std::string& path, ListedFiles files);

}  // namespace morvale::browser
