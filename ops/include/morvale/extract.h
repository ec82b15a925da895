// Extraction: each resource of a package into a file of its own below a
// directory, and the listing file that packaging reads back; one resource
// into a file of the caller's; and the name extraction gives a resource's
// file.
//
//   morvale::ExtractOptions options;
//   options.directory = "out";
//   options.only = {"textures/**"};
//   morvale::ExtractResult result = morvale::Extract(*package, options);
//   morvale::Error error = morvale::ExtractEntry(*package, *icon, "icon.dds");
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

// Told what became of one record of an extraction: `path` is where its file
// stands, or would have stood (the directory, the base directory and
// ExtractedPath(entry)); `error` is kNone when the file stands there whole,
// and otherwise says why it does not, with the record's messages: kFormat
// for a refused record, kIo for a file that could not be written (or a name
// that names a directory), kCancelled for a file that the run was writing
// when it stopped, which it removed.
using ExtractedCallback = std::function<void(const Entry& entry,
                                             const std::filesystem::path& path,
                                             const Error& error)>;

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
  // The files and directories the run writes through: the system's when
  // null. For the library's own tests, which put a file system that fails
  // on demand in front of the system's.
  FileSystem* file_system = nullptr;
  // Whether the resources go to directory/<base_name>/ (true) or straight
  // into the directory (false), each at ExtractedPath(entry) below it.
  // Without the base directory no listing is written (a listing names the
  // tree <base_name>/ beside it, which packaging reads back); the lock file
  // <base_name>.toc.lock stands among the resources, and a record of that
  // name is refused.
  bool base_directory = true;
  // When set, called on the calling thread for each record the run took up:
  // in record order, right after the record's messages; and, when the run
  // was stopped, then for each record taken beyond the last one told whose
  // file was left whole, or was removed as the stop found it part-written.
  // A record the run never took gets no call.
  ExtractedCallback on_entry;
};

struct ExtractResult {
  // kNone when every record picked was written. Otherwise the first failure:
  // kInvalidArgument for the options, kFormat for a TOC that cannot be
  // extracted or a record refused, kIo for a file or directory that could
  // not be made or written, kCancelled when stopped. Its message is that
  // failure's message.
  Error error;
  // The files written whole, every one that the run leaves: also those of a
  // stopped run, which may have written some beyond the last record its
  // progress counted.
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

// Where extraction writes the file of `entry`, relative to its resource
// directory: the cleaned name with the characters that names cannot hold
// replaced by '_', written by the platform's rule (on Windows each name as
// Windows would keep it), with the platform's separators. Empty for an
// entry whose name gets no file (a name that names a directory, or holds a
// line end).
std::filesystem::path ExtractedPath(const Entry& entry);

// Writes the resource of `entry` (of `package`, which needs a DATA) to the
// file `path`, making its missing parent directories: through a temporary
// file beside it that takes the name once it is complete, so that what
// stood at `path` stays until then, and stays when the call fails. The
// package's TOC and DATA are never written. Errors as Package::Read gives
// them for the entry (checked before anything is made); kIo, with the
// command line's messages, for a file or directory that could not be made
// or written; kCancelled when `cancel` stopped it.
Error ExtractEntry(const Package& package, const Entry& entry, const std::filesystem::path& path,
                   const CancelToken* cancel = nullptr);

}  // namespace morvale
