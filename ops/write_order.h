// The order in which extraction writes its records on several threads. Most
// records touch names no other record touches and may be written in any
// order; a record whose file or directories meet an earlier record's (the
// same file, or a file where the other needs a directory) waits until that
// one is written, so that every outcome is the one a single thread gives.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <vector>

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

// The names of a record with the file name `file_name` (relative to the
// resource root). One that `names_directory` writes no file; it still
// creates the directories in front of its last name.
RecordNames NamesOf(std::string_view file_name, bool names_directory);

// Records enter in index order, each once; records may be written on any
// thread once Enter has said which of those before them must be written first.
class WriteOrder {
 public:
  explicit WriteOrder(size_t count);

  // Waits until every record before `index` has entered, then enters this
  // one. Returns n: the records 0 .. n - 1 must be written before this one
  // (all the earlier records whose names meet its names lie among them).
  size_t Enter(size_t index, const RecordNames& names);
  // Waits until the records 0 .. count - 1 are written.
  void WaitWritten(size_t count);
  // Records that record `index` is written (or passed over).
  void MarkWritten(size_t index);

 private:
  // The last records, plus 1 (0: none), that wrote a file of a name and that
  // needed it as a directory.
  struct NameUse {
    size_t file_end = 0;
    size_t directory_end = 0;
  };

  std::mutex mutex_;
  std::condition_variable changed_;
  size_t entered_ = 0;
  size_t written_prefix_ = 0;  // records 0 .. written_prefix_ - 1 are written
  std::vector<char> written_;
  // Every record from `barrier_` on waits for all records before it: the
  // names table was emptied there to bound its memory.
  size_t barrier_ = 0;
  std::unordered_map<uint64_t, NameUse> names_;
};

}  // namespace morvale
