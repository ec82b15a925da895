// The files of a directory tree that a builder adds, walked once.
#include "tree_files.h"

#include <memory>
#include <utility>

#include "morvale/support/paths.h"
#include "morvale/support/print.h"
#include "morvale/support/report.h"

namespace morvale {

namespace {

// Flattens a directory tree, depth first, into a list of resource names and paths. FindTreeFiles
// opens the root by its path; WalkTree opens each directory below through its parent's Directory
// object and calls itself on it. The first failure ends the whole walk and is handed up unchanged
// through the levels.
Error Refused(std::string message) {
  return {ErrorKind::kInvalidArgument, 0, std::move(message)};
}

// Walks the tree below `directory` (whose path as shown is `shown`,
// ending in a separator) into `found`, `relative` being its path below the
// root; the failure (not reported) when a name cannot be added.
Error WalkTree(Directory& directory, const WideString& shown, const WideString& relative,
               std::vector<TreeFile>* found) {
  std::vector<ListedEntry> entries;
  const int error_number = directory.List(&entries);
  if (error_number != 0) {
    return FailureOf(ErrorKind::kIo, RuntimeCause(error_number),
                     FormatNarrow("Error: the directory \"%ls\" could not be read (error %d).\n",
                                  (shown + relative).c_str(), error_number));
  }
  for (const ListedEntry& entry : entries) {
    // `relative` is empty at the root and ends in '/' below it, so plain joining works: for
    // "tree", "a/" and "z.bin" give the path "a/z.bin" and, for messages, "tree/a/z.bin".
    const WideString path = relative + entry.name;
    const WideString whole = shown + path;
    // Resource names take '\' for a separator (on POSIX a name may hold
    // one): the file could not be named.
    if (entry.name.find(L'\\') != WideString::npos) {
      return Refused(FormatNarrow("Error: \"%ls\" has a '\\' in its name, which resource "
                                  "names take for a separator, so it cannot be added.\n",
                                  whole.c_str()));
    }
    switch (entry.kind) {
      case FileKind::kRegular:
        found->push_back({DisplayBytes(path.data(), path.size()), path});
        break;
      case FileKind::kDirectory: {
        DirectoryFailure failure;
        std::unique_ptr<Directory> below = directory.OpenDirectory(entry.name, false, &failure);
        // The listing called this a directory but the open met a link, as when the entry was
        // replaced in between; it is refused just as a listed link is.
        if (below == nullptr && failure.link) {
          return Refused(FormatNarrow("Error: \"%ls\" is a link, and no link below the "
                                      "directory \"%ls\" is added.\n",
                                      whole.c_str(), shown.c_str()));
        }
        if (below == nullptr) {
          return FailureOf(ErrorKind::kIo, WindowsCause(failure.code),
                           FormatNarrow("Error: the directory \"%ls\" could not be opened (error "
                                        "0x%08x).\n",
                                        whole.c_str(), failure.code));
        }
        // `shown` goes down unchanged, so messages at any depth name the root directory. Each
        // level keeps its Directory open until the levels below it return.
        Error error = WalkTree(*below, shown, path + L"/", found);
        if (!error.ok()) return error;
        break;
      }
      case FileKind::kLink:
        return Refused(FormatNarrow("Error: \"%ls\" is a link, and no link below the directory "
                                    "\"%ls\" is added.\n",
                                    whole.c_str(), shown.c_str()));
      // A FIFO, for example, ends here: one such entry refuses the whole tree rather than being
      // skipped.
      default:
        return Refused(FormatNarrow("Error: \"%ls\" is not a regular file, so it cannot be "
                                    "added.\n",
                                    whole.c_str()));
    }
  }
  return {};
}

}  // namespace

// Appends to `found` without clearing it. After a failure the files met before it are still there,
// so the error must be checked before the list is used.
Error FindTreeFiles(FileSystem& files, const WideString& directory, std::vector<TreeFile>* found) {
  DirectoryFailure failure;
  std::unique_ptr<Directory> root = files.OpenDirectory(directory, &failure);
  if (root == nullptr) {
    return FailureOf(ErrorKind::kIo, WindowsCause(failure.code),
                     FormatNarrow("Error: the directory \"%ls\" could not be opened (error "
                                  "0x%08x).\n",
                                  directory.c_str(), failure.code));
  }
  return WalkTree(*root, DirectoryShown(directory), WideString(), found);
}

// "tree" becomes "tree/", and "tree/" stays as it is. An empty path is tested first, because
// back() needs a character, and stays empty, since "/" would name the root of the file system.
WideString DirectoryShown(const WideString& directory) {
  if (!directory.empty() && !IsPathSeparator(directory.back())) return directory + L"/";
  return directory;
}

}  // namespace morvale
