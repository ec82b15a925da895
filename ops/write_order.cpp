// Which records must wait for which, from the names they touch.
#include "write_order.h"

#include <algorithm>
#include <unordered_map>

#include "morvale/support/paths.h"
#include "morvale/support/system_names.h"

namespace morvale {

namespace {

// Names held at once at most.
constexpr size_t kMostNames = size_t{1} << 18;

constexpr uint64_t kHashStart = 0xcbf29ce484222325ull;  // FNV-1a
constexpr uint64_t kHashPrime = 0x100000001b3ull;

// The hash of `component` below the directory whose hash is `parent`.
uint64_t HashBelow(uint64_t parent, std::wstring_view component) {
  uint64_t hash = parent;
  for (wchar_t c : NameKey(component)) {
    hash = (hash ^ static_cast<uint32_t>(c)) * kHashPrime;
  }
  // Ends the component (no name holds a separator): "ab" + "c" is not "a" + "bc".
  return (hash ^ L'/') * kHashPrime;
}

// The last records, plus 1 (0: none), that wrote a file of a name and that
// needed it as a directory.
struct NameUse {
  uint32_t file_end = 0;
  uint32_t directory_end = 0;
};

}  // namespace

RecordNames NamesOf(std::wstring_view file_name, bool names_directory) {
  RecordNames names;
  uint64_t hash = kHashStart;
  size_t start = 0;
  for (size_t i = 0; i <= file_name.size(); ++i) {
    if (i < file_name.size() && !IsPathSeparator(file_name[i])) continue;
    const std::wstring_view component = file_name.substr(start, i - start);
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

std::vector<uint32_t> WriteAfter(size_t count,
                                 const std::function<RecordNames(size_t index)>& names_of) {
  std::vector<uint32_t> after(count, 0);
  std::unordered_map<uint64_t, NameUse> uses;
  uint32_t barrier = 0;  // every record from here on waits for all before it
  for (size_t index = 0; index < count; ++index) {
    const RecordNames names = names_of(index);
    const uint32_t end = static_cast<uint32_t>(index + 1);
    if (uses.size() + names.directories.size() + 1 > kMostNames) {
      uses.clear();
      barrier = static_cast<uint32_t>(index);
    }
    // All uses are read before this record's are stored, so that a record
    // never waits for itself.
    uint32_t wait = barrier;
    for (uint64_t directory : names.directories) {
      const auto found = uses.find(directory);
      if (found != uses.end()) wait = std::max(wait, found->second.file_end);
    }
    if (names.has_file) {
      const auto found = uses.find(names.file);
      if (found != uses.end()) {
        wait = std::max({wait, found->second.file_end, found->second.directory_end});
      }
    }
    for (uint64_t directory : names.directories) uses[directory].directory_end = end;
    if (names.has_file) uses[names.file].file_end = end;
    after[index] = wait;
  }
  return after;
}

WrittenRecords::WrittenRecords(size_t count) : written_(count, 0) {}

void WrittenRecords::WaitWritten(size_t count) {
  MutexLock lock(mutex_);
  if (prefix_ >= count) return;
  ++waiting_;
  while (prefix_ < count) changed_.Wait(lock);
  --waiting_;
}

void WrittenRecords::MarkWritten(size_t index) {
  bool wake;
  {
    MutexLock lock(mutex_);
    written_[index] = 1;
    const size_t before = prefix_;
    while (prefix_ < written_.size() && written_[prefix_] != 0) ++prefix_;
    wake = waiting_ > 0 && prefix_ != before;
  }
  // Most records wait for nobody: then there is nobody to wake.
  if (wake) changed_.NotifyAll();
}

}  // namespace morvale
