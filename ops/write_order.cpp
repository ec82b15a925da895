// Which records must wait for which, from the names they touch.
#include "write_order.h"

#include <algorithm>

#include "morvale/support/paths.h"
#include "morvale/support/platform.h"

namespace morvale {

namespace {

// Names held at once at most; a package with more distinct names has its
// records wait, at one point, for all before it, and starts the table afresh.
constexpr size_t kMostNames = size_t{1} << 18;

constexpr uint64_t kHashStart = 0xcbf29ce484222325ull;  // FNV-1a
constexpr uint64_t kHashPrime = 0x100000001b3ull;

// The hash of `component` below the directory whose hash is `parent`.
uint64_t HashBelow(uint64_t parent, std::string_view component) {
  uint64_t hash = parent;
  for (char c : NameKey(component)) {
    hash = (hash ^ static_cast<unsigned char>(c)) * kHashPrime;
  }
  return (hash ^ '/') * kHashPrime;  // ends the component: "ab" + "c" is not "a" + "bc"
}

}  // namespace

RecordNames NamesOf(std::string_view file_name, bool names_directory) {
  RecordNames names;
  uint64_t hash = kHashStart;
  size_t start = 0;
  for (size_t i = 0; i <= file_name.size(); ++i) {
    if (i < file_name.size() && !IsPathSeparator(file_name[i])) continue;
    const std::string_view component = file_name.substr(start, i - start);
    const bool last = i == file_name.size();
    start = i + 1;
    if (last) {
      // The last name is the file, or "", "." or ".." of a directory name.
      if (!names_directory) {
        names.has_file = true;
        names.file = HashBelow(hash, component);
      }
    } else if (!component.empty()) {
      hash = HashBelow(hash, component);
      names.directories.push_back(hash);
    }
  }
  return names;
}

WriteOrder::WriteOrder(size_t count) : written_(count, 0) {}

size_t WriteOrder::Enter(size_t index, const RecordNames& names) {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [&] { return entered_ == index; });
  if (names_.size() + names.directories.size() + 1 > kMostNames) {
    names_.clear();
    barrier_ = index;
  }
  // All uses are read before this record's are stored, so that a record
  // never waits for itself.
  size_t after = barrier_;
  for (uint64_t directory : names.directories) {
    const auto found = names_.find(directory);
    if (found != names_.end()) after = std::max(after, found->second.file_end);
  }
  if (names.has_file) {
    const auto found = names_.find(names.file);
    if (found != names_.end()) {
      after = std::max({after, found->second.file_end, found->second.directory_end});
    }
  }
  for (uint64_t directory : names.directories) names_[directory].directory_end = index + 1;
  if (names.has_file) names_[names.file].file_end = index + 1;
  entered_ = index + 1;
  lock.unlock();
  changed_.notify_all();
  return after;
}

void WriteOrder::WaitWritten(size_t count) {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [&] { return written_prefix_ >= count; });
}

void WriteOrder::MarkWritten(size_t index) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    written_[index] = 1;
    while (written_prefix_ < written_.size() && written_[written_prefix_] != 0) ++written_prefix_;
  }
  changed_.notify_all();
}

}  // namespace morvale
