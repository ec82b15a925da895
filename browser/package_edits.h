// The changes to the package shown that the page makes before it saves
// them: files dropped onto the tree (a record's new bytes, or records to be
// added), and records to be removed, by name or by the selection patterns.
// A dropped file reaches the program as the bytes of a request, which go
// straight to a temporary file of its own (never whole into memory) that
// the package is written from when the changes are saved. The changes show
// in the tree as an overlay of kind "edits". Safe to use from the server's
// threads at once.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "morvale/package.h"
#include "package_view.h"
#include "reply.h"

namespace morvale::browser {

// The largest file a record can hold (its size is 32 bits).
constexpr uint64_t kLargestDrop = 0xFFFFFFFF;

// Where a dropped file goes in the tree the page shows (the tree's number
// `tree`): onto a record (its new bytes), onto a record to be added (its
// file replaced), or into a folder (0: the root), at the path `relative`
// below it ('/' between names: a file of a dropped directory).
struct DropTarget {
  uint64_t tree = 0;
  uint32_t ordinal = 0;                // from 1: the record dropped onto
  std::optional<uint32_t> extra;       // the record to be added dropped onto
  std::optional<uint32_t> folder;      // the folder dropped into
  std::string relative;                // UTF-8, below the folder
};

// Feeds the body of a request, piece by piece, to `sink` (which returns
// false to stop it); false when the body could not be read whole.
using BodyReader = std::function<bool(const std::function<bool(const char*, size_t)>& sink)>;

// The changes as the package is written with them: removals first, then
// the new bytes, then the records added (as -R, then -U, change a package).
struct EditList {
  uint64_t serial = 0;  // of the package they change
  std::vector<std::string> removed;           // names, each as it is
  std::vector<std::string> removed_patterns;  // as -R takes them
  struct Replacement {
    std::string name;
    std::filesystem::path file;
    uint64_t class_object_type_node = 0;
    uint8_t flag = 0;
  };
  std::vector<Replacement> replaced;
  struct Addition {
    std::string name;
    std::filesystem::path file;
  };
  std::vector<Addition> added;

  bool empty() const {
    return removed.empty() && removed_patterns.empty() && replaced.empty() && added.empty();
  }
};

class PackageEdits {
 public:
  explicit PackageEdits(PackageView* view) : view_(view) {}
  ~PackageEdits();
  PackageEdits(const PackageEdits&) = delete;
  PackageEdits& operator=(const PackageEdits&) = delete;

  // Takes a dropped file of `size` bytes (as the request says), read by
  // `read`, for `target`: the new bytes of the record of that name, or a
  // record to be added. {"name", "replaces", "extra" (the row of a record
  // to be added) or null, counts}, or the failure.
  Reply Receive(const DropTarget& target, uint64_t size, const BodyReader& read);
  // Removes the records the selection names (as PackageView::Selection
  // takes it) and the records to be added among `extras`.
  Reply RemoveSelected(uint64_t tree, const std::vector<uint32_t>& folders,
                       const std::vector<uint32_t>& ordinals, const std::vector<uint32_t>& extras);
  // Removes the records whose names match any of `patterns`, by the rules
  // of -R (each must match a record).
  Reply RemoveMatching(const std::vector<std::string>& patterns);
  // Drops every change and its files.
  Reply Discard();

  bool pending();
  EditList Snapshot();
  // The changes of the package `serial` were saved: they and their files go.
  void Saved(uint64_t serial);

 private:
  // Recomputes the overlay of the changes and shows it; `added_changed`
  // when the records to be added differ from those shown. Under mutex_.
  void ShowLocked(bool added_changed);
  Reply CountsLocked() const;
  void ClearLocked();
  // The directory of the dropped files, made on first use.
  std::optional<std::filesystem::path> TemporaryDirectory(std::string* error);

  PackageView* view_;
  std::mutex mutex_;
  // All guarded by mutex_.
  std::optional<Package> package_;  // the one the changes are for
  EditList edits_;
  std::vector<uint64_t> added_sizes_;  // for each of edits_.added
  std::shared_ptr<const std::vector<Entry>> extras_;  // the records to be added, shown
  std::filesystem::path directory_;  // of the dropped files; empty until one comes
  uint64_t files_made_ = 0;
};

}  // namespace morvale::browser
