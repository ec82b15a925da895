// Extraction of every resource of a package into a directory tree, with the
// listing file that packaging reads back.
#pragma once

#include <cstdint>
#include <functional>

#include "morvale/ops/extract_plan.h"
#include "morvale/support/files.h"
#include "morvale/support/report.h"

namespace morvale {

// What the public interface asks of an extraction beyond what the command
// line does.
struct ExtractionExtras {
  // False: the resources go straight below the extract path, rather than
  // below the extract path + the base name + '/', and no listing is written
  // (a listing names the tree beside it); the lock file stays beside them.
  bool base_directory = true;
  // When set, told on the calling thread what became of each record the run
  // took up (`index` in the records taken, after any selection; `ordinal`
  // from 1 in the TOC): kNone when its file stands whole, otherwise why it
  // does not, with the record's messages. In record order as the records'
  // messages are given, then, once a stopped run has ended, for each record
  // taken beyond the last one given whose file was written whole (kNone) or
  // was removed as the stop found it part-written (kCancelled).
  std::function<void(uint32_t ordinal, const Error& error)> record_done;
};

// Writes each resource of the TOC image, copied from `data` by position,
// below `extract_path` + `toc_base_name` + '/', and the listing
// `extract_path` + `toc_base_name` + ".toc.data.csv". `extract_path` ends in
// '/' or '\'. Each file is created anew: what stood at its name is removed
// first, unless it is a directory or is (or leads to) the TOC file
// `toc_file`, the DATA file or the listing, which are never removed or
// written. Works on `jobs` threads (0: one per processor); messages, files
// and result are the same for every count. With a `selection`, only the
// records it picks are extracted, and the others are passed over without a
// word; its counts of matches are filled. Directories below the extract path
// are made and opened name by name, never through a link; a record whose
// path meets one fails. A full extraction removes the earlier listing when
// it starts and gives the new one its name once every record was taken; a
// selection writes no listing and leaves one that stands there alone. One
// extraction at a time works in a resource directory (the lock file
// `toc_base_name` + ".toc.lock" beside the listing). Without
// `write_listing` no listing is written and an earlier one stays; the files
// written whole are counted into `files_written`, also those of a stopped
// run. When `cancel` is cancelled, the records in hand are finished or
// their files removed, no listing is left, and false comes back. Reports
// its own messages; true when nothing counted as failed. `extras` as
// ExtractionExtras says.
bool ExtractResourcePackage(const Reporter& reporter, const uint8_t* toc, uint32_t toc_length,
                            const DataSource* data, const wchar_t* extract_path,
                            const wchar_t* toc_base_name, unsigned jobs,
                            const FileIdentity& toc_file = FileIdentity(),
                            Selection* selection = nullptr,
                            FileSystem& files = SystemFileSystem(),
                            const CancelToken* cancel = nullptr, bool write_listing = true,
                            uint64_t* files_written = nullptr,
                            const ExtractionExtras& extras = ExtractionExtras());

}  // namespace morvale
