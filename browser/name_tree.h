// The folder tree of a package's names, and the rows of it that the page
// shows: folders that open and close, each with the records and bytes below
// it, and every row numbered from the top, so that the page can ask for any
// run of rows of a tree of a million records and draw only those.
//
//   NameTree tree = NameTree::Build(package.entries(), nullptr);
//   tree.SetOpen(folder, true);
//   for (const TreeRow& row : tree.Rows(first, 200)) { ... }
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "morvale/package.h"

namespace morvale::browser {

constexpr uint32_t kNoIndex = 0xFFFFFFFF;

// One folder: a name between separators ('/' or '\'; empty names between
// two separators are passed over) that some record's name runs through.
struct TreeFolder {
  std::string name;             // its own name, as the record names hold it
  uint32_t parent = kNoIndex;   // kNoIndex for the root, which has no row
  uint32_t depth = 0;           // 0 for the root, 1 for the folders in it
  uint64_t records = 0;         // below it, at every depth
  uint64_t bytes = 0;           // the sizes of those records, summed
  uint64_t marked = 0;          // those of them that bear a mark
  std::vector<uint32_t> folders;  // the folders in it, by name
  std::vector<uint32_t> files;    // the entries in it, by their last name
  bool open = false;              // the root is always open
};

// One row: a folder (entry is kNoIndex) or a record in `folder`.
struct TreeRow {
  uint32_t folder = 0;
  uint32_t entry = kNoIndex;
  uint32_t depth = 0;  // its indent: 0 for what the root holds
};

class NameTree {
 public:
  NameTree() = default;
  // The tree of `entries`' names, or of those whose indexes `picked` gives
  // (in any order) when it is set. Every folder closed; `open_all` opens
  // every one. `extras` are records shown beside the entries (of another
  // package, or to be added): entry index entries.size() + k is extras[k].
  static NameTree Build(const std::vector<Entry>& entries, const std::vector<uint32_t>* picked,
                        bool open_all = false,
                        std::shared_ptr<const std::vector<Entry>> extras = nullptr);

  // The rows shown, and `count` of them from row `first` (fewer at the end).
  uint64_t row_count() const { return folders_.empty() ? 0 : RowsBelow(0); }
  std::vector<TreeRow> Rows(uint64_t first, uint32_t count) const;

  // Opens or closes folder `folder` (not the root); false for no such one.
  bool SetOpen(uint32_t folder, bool open);
  // Opens the folders above entry `entry` and gives its row; nothing when
  // the tree does not hold that entry.
  std::optional<uint64_t> Reveal(uint32_t entry);

  // Marks: a value for each entry index (0 unmarked); the folders count the
  // marked records below them. Empty clears them.
  void SetMarks(const std::vector<uint8_t>& marks);
  uint8_t mark(uint32_t entry) const { return entry < marks_.size() ? marks_[entry] : 0; }

  size_t folder_count() const { return folders_.size(); }
  const TreeFolder& folder(uint32_t index) const { return folders_[index]; }
  uint64_t record_count() const { return folders_.empty() ? 0 : folders_[0].records; }
  // The entry of index `entry`: one of the entries, or one of the extras.
  const Entry& EntryAt(uint32_t entry) const {
    return entry < entries_->size() ? (*entries_)[entry] : (*extras_)[entry - entries_->size()];
  }
  // The last name of entry `entry`'s name: what follows its last separator.
  std::string_view LeafName(uint32_t entry) const;
  // The entries below folder `folder`, at every depth, appended to `out`.
  void CollectEntries(uint32_t folder, std::vector<uint32_t>* out) const;
  bool Holds(uint32_t entry) const {
    return entry < folder_of_.size() && folder_of_[entry] != kNoIndex;
  }

 private:
  // The rows below `folder` while it is open; none while it is closed.
  uint64_t RowsBelow(uint32_t folder) const {
    return folders_[folder].open ? starts_[folder].back() + folders_[folder].files.size() : 0;
  }
  // Recounts the rows below `folder` from its folders' counts.
  void Recount(uint32_t folder);
  void RecountUpFrom(uint32_t folder);
  // The row of the first row below `folder` (0 for the root's).
  uint64_t FirstRowBelow(uint32_t folder) const;

  const std::vector<Entry>* entries_ = nullptr;
  std::shared_ptr<const std::vector<Entry>> extras_;
  std::vector<TreeFolder> folders_;
  // For each folder: starts_[f][i] is the row, counted from the first row
  // below f, of its i-th folder; the last element follows its last folder.
  // Empty below a closed folder but for that last element, 0.
  std::vector<std::vector<uint64_t>> starts_;
  std::vector<uint32_t> index_in_parent_;  // for each folder
  std::vector<uint32_t> folder_of_;        // for each entry index; kNoIndex: not here
  std::vector<uint32_t> leaf_start_;       // for each entry index
  std::vector<uint8_t> marks_;
};

}  // namespace morvale::browser
