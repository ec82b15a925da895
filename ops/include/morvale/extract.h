// Extraction: each resource of a package into a file of its own below a
// directory, and the listing file that packaging reads back.
//
//   morvale::ExtractOptions options;
//   options.directory = "out";
//   options.only = {"textures/**"};
//   morvale::ExtractResult result = morvale::Extract(*package, options);
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "morvale/cancel.h"
#include "morvale/error.h"
#include "morvale/package.h"
#include "morvale/progress.h"

namespace morvale {

class FileSystem;  // morvale/support/file_system.h, which is not installed

// A resource that extraction wrote to a file of its own.
struct ExtractedFile {
  uint32_t ordinal = 0;        // the record's, from 1
  std::string name;            // its cleaned name, as the listing names it
  std::filesystem::path path;  // the file written
  uint32_t size = 0;           // ResourceSize
};

struct ExtractOptions {
  // Where the resource directory and the listing go: the directory is made
  // where it is missing, and a separator is put at its end where it has
  // none (the resources never land beside it).
  std::filesystem::path directory;
  // The package's name (UTF-8): its resources go to directory/<base_name>/
  // and the listing to directory/<base_name>.toc.data.csv. Empty: the TOC
  // file's name without ".toc", as the command line takes it. It must be
  // one name that stays below the directory: not "", "." or "..", and
  // without a separator.
  std::string base_name;
  // Whether a full extraction writes the listing file (replacing an earlier
  // one only once every record was taken). A selection never writes one,
  // and leaves one that stands there alone.
  bool write_listing = true;
  // A selection: the records whose names match one of these patterns
  // (Package::Select's rules) and, when set, that the predicate keeps; both
  // when both are given. Neither: every record.
  std::vector<std::string> only;
  std::function<bool(const Entry& entry)> predicate;
  unsigned jobs = 0;  // threads that write files; 0: one per processor
  // Called as records are written ("Extracting"); false stops the run.
  ProgressCallback progress;
  const CancelToken* cancel = nullptr;  // must outlive the call
  // When set, gets every message as it is issued; otherwise the result
  // keeps them.
  MessageCallback messages;
  // When set, gets each file written whole, in record order, as the run
  // takes it (after the messages of its record).
  std::function<void(const ExtractedFile& file)> extracted;
  // The files and directories the run writes through: the system's when
  // null. For the library's own tests, which put a file system that fails
  // on demand in front of the system's.
  FileSystem* file_system = nullptr;
};

struct ExtractResult {
  // kNone when every record picked was written. Otherwise the first failure:
  // kInvalidArgument for the options, kFormat for a TOC that cannot be
  // extracted or a record refused, kIo for a file or directory that could
  // not be made or written, kCancelled when stopped. Its message is that
  // failure's message.
  Error error;
  uint64_t files_written = 0;
  // For each pattern of `only`, the records it matched; empty when the run
  // stopped before it picked records (a TOC that cannot be walked, say).
  std::vector<uint64_t> pattern_matches;
  // Every message, in the order the command line prints them, when no
  // callback took them.
  std::vector<std::string> messages;

  bool ok() const { return error.ok(); }
};

// Extracts the records of `package` (which needs a DATA) that the options
// pick, with the command line's -X messages, files and listing. The same
// for every job count. Each file is created anew, never through a link: no
// link below the directory is followed, and the package's own TOC and DATA
// are never written. One run at a time works in a resource directory (the
// lock file <base_name>.toc.lock); a stopped run removes the file it was
// writing and leaves no listing.
ExtractResult Extract(const Package& package, const ExtractOptions& options);

}  // namespace morvale
