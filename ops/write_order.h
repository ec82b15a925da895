// The order in which extraction writes its records on several threads. Most
// records touch names no other record touches and may be written in any
// order; a record whose file or directories meet an earlier record's (the
// same file, or a file where the other needs a directory) waits until that
// one is written, so that every outcome is the one a single thread gives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "morvale/support/mutex.h"

namespace morvale {

// The names below the resource root that a record touches, each as a hash of
// its path from the root. A path's components are compared by NameKey, and
// empty components are dropped, as the file system does. Equal names always
// have equal hashes; a rare equal hash of different names only makes one
// record wait for another.
struct RecordNames {
  std::vector<uint64_t> directories;  // every directory the record needs
  bool has_file = false;
  uint64_t file = 0;  // the file it writes
};

// The names of a record whose file has the name `name_on_disk` (relative
// to the resource root, from ResourceNameOnDisk). One that `names_directory`
// writes no file; it still creates the directories in front of its last name.
RecordNames NamesOf(std::wstring_view name_on_disk, bool names_directory);

// For each of `count` records, whose names `names_of` gives in record order:
// n such that records 0 .. n - 1 must be written before it (all the earlier
// records whose names meet its names lie among them); 0 for most. Names are
// held in a table of bounded size; when it fills, one record waits for all
// before it, and the table starts afresh.
std::vector<uint32_t> WriteAfter(size_t count,
                                 const std::function<RecordNames(size_t index)>& names_of);

// Which records are written, for threads that wait for the ones before them.
class WrittenRecords {
 public:
  explicit WrittenRecords(size_t count);

  // Waits until the records 0 .. count - 1 are written.
  void WaitWritten(size_t count) MORVALE_EXCLUDES(mutex_);
  // Records that record `index` is written (or passed over).
  void MarkWritten(size_t index) MORVALE_EXCLUDES(mutex_);

 private:
  Mutex mutex_;
  CondVar changed_;
  size_t prefix_ MORVALE_GUARDED_BY(mutex_) = 0;   // records 0 .. prefix_ - 1 are written
  size_t waiting_ MORVALE_GUARDED_BY(mutex_) = 0;  // threads in WaitWritten
  std::vector<char> written_ MORVALE_GUARDED_BY(mutex_);
};

}  // namespace morvale
