// Building the folder tree of a package's names, opening and closing its
// folders, and finding the row at any position without walking the rows
// before it: each folder keeps the row where each of its folders starts.
#include "name_tree.h"

#include <algorithm>
#include <unordered_map>
#include <utility>

namespace morvale::browser {

namespace {

// Groups a flat list of record names into folders kept in one vector, where a folder is known by
// its index and folder 0 is the root. Build files each record under its folder, sorts, sums
// records and bytes, and has Recount fill starts_, the row offsets of each folder's folders. Rows,
// FirstRowBelow and Reveal read those offsets, so a change to an open flag must be followed by
// RecountUpFrom. The tree points at the caller's entries and doesn't copy them, so they must
// outlive it.
bool IsSeparator(char c) { return c == '/' || c == '\\'; }

}  // namespace

NameTree NameTree::Build(const std::vector<Entry>& entries, const std::vector<uint32_t>* picked,
                         bool open_all, std::shared_ptr<const std::vector<Entry>> extras) {
  NameTree tree;
  tree.entries_ = &entries;
  tree.extras_ = std::move(extras);
  const size_t count = entries.size() + (tree.extras_ ? tree.extras_->size() : 0);
  tree.folders_.emplace_back();
  tree.folders_[0].open = true;
  // kNoIndex here means that the tree doesn't hold the entry; Holds, SetMarks and the check for
  // repeated picks below rely on it.
  tree.folder_of_.assign(count, kNoIndex);
  tree.leaf_start_.assign(count, 0);

  // Folders by the path of names that leads to them, joined by '/'.
  std::unordered_map<std::string, uint32_t> by_path;
  std::string_view last_directory;
  uint32_t last_folder = 0;
  bool have_last = false;
  std::string path;
  auto add = [&](uint32_t index) {
    const std::string& name = tree.EntryAt(index).name;
    size_t leaf = name.size();
    while (leaf > 0 && !IsSeparator(name[leaf - 1])) --leaf;
    tree.leaf_start_[index] = static_cast<uint32_t>(leaf);
    // The directory keeps its trailing separator: "a/b/x.txt" gives leaf 4 and "a/b/". It is a
    // view into the entry's name, so last_directory stays valid from one call to the next.
    const std::string_view directory(name.data(), leaf);
    uint32_t folder = 0;
    if (have_last && directory == last_directory) {
      folder = last_folder;  // neighbours mostly share a folder
    } else {
      path.clear();
      size_t start = 0;
      while (start < leaf) {
        size_t end = start;
        while (end < leaf && !IsSeparator(name[end])) ++end;
        // Empty parts make no folder, so "a//r" lands in the same "a" as "a/r".
        if (end > start) {
          if (!path.empty()) path += '/';
          path.append(name, start, end - start);
          auto found = by_path.find(path);
          if (found == by_path.end()) {
            // The new index is the size before the push. The parent is looked up by index again
            // afterwards, because push_back may move the folders.
            const auto created = static_cast<uint32_t>(tree.folders_.size());
            TreeFolder child;
            child.name.assign(name, start, end - start);
            child.parent = folder;
            child.depth = tree.folders_[folder].depth + 1;
            tree.folders_.push_back(std::move(child));
            tree.folders_[folder].folders.push_back(created);
            found = by_path.emplace(path, created).first;
          }
          folder = found->second;
        }
        start = end + 1;
      }
      last_directory = directory;
      last_folder = folder;
      have_last = true;
    }
    tree.folder_of_[index] = folder;
    tree.folders_[folder].files.push_back(index);
  };
  if (picked == nullptr) {
    for (uint32_t i = 0; i < count; ++i) add(i);
  } else {
    for (const uint32_t i : *picked) {
      // An index out of range or given twice is passed over: picks of 3, 0, 0 file two records, so
      // the sums count each once.
      if (i < count && tree.folder_of_[i] == kNoIndex) add(i);
    }
  }

  // Names in byte order; records of one name in record order.
  auto leaf_less = [&](uint32_t a, uint32_t b) {
    const std::string_view leaf_a = tree.LeafName(a), leaf_b = tree.LeafName(b);
    // The index breaks ties, which leaves no two files equal; Reveal's binary search depends on
    // this same order.
    return leaf_a != leaf_b ? leaf_a < leaf_b : a < b;
  };
  for (TreeFolder& folder : tree.folders_) {
    std::sort(folder.folders.begin(), folder.folders.end(), [&](uint32_t a, uint32_t b) {
      return tree.folders_[a].name < tree.folders_[b].name;
    });
    std::sort(folder.files.begin(), folder.files.end(), leaf_less);
    if (open_all) folder.open = true;
  }
  tree.index_in_parent_.assign(tree.folders_.size(), 0);
  tree.starts_.assign(tree.folders_.size(), std::vector<uint64_t>(1, 0));
  // A folder is made after the one that holds it: from the last one back,
  // each is counted before its parent.
  for (size_t f = tree.folders_.size(); f-- > 0;) {
    TreeFolder& folder = tree.folders_[f];
    for (size_t i = 0; i < folder.folders.size(); ++i) {
      const TreeFolder& child = tree.folders_[folder.folders[i]];
      // Positions are taken only now, after the sort, since they index the sorted list and starts_
      // alike.
      tree.index_in_parent_[folder.folders[i]] = static_cast<uint32_t>(i);
      folder.records += child.records;
      folder.bytes += child.bytes;
    }
    folder.records += folder.files.size();
    for (const uint32_t entry : folder.files) folder.bytes += tree.EntryAt(entry).size;
    tree.Recount(static_cast<uint32_t>(f));
  }
  return tree;
}

std::string_view NameTree::LeafName(uint32_t entry) const {
  return std::string_view(EntryAt(entry).name).substr(leaf_start_[entry]);
}

// Needs the counts of the folders directly inside to be current. With two folders, the first open
// with 3 rows below it and the second closed, starts becomes 0, 4, 5: the files begin at row 5.
void NameTree::Recount(uint32_t folder) {
  const TreeFolder& f = folders_[folder];
  std::vector<uint64_t>& starts = starts_[folder];
  starts.assign(1, 0);
  // Folders inside a closed one keep their own flags and offsets, so opening it again shows them
  // as they were.
  if (!f.open) return;
  starts.reserve(f.folders.size() + 1);
  for (const uint32_t child : f.folders) {
    starts.push_back(starts.back() + 1 + RowsBelow(child));
  }
}

void NameTree::RecountUpFrom(uint32_t folder) {
  // Goes upwards because each folder's offsets are built from those of the folders in it; folders
  // beside this path are unaffected.
  for (uint32_t f = folder; f != kNoIndex; f = folders_[f].parent) Recount(f);
}

bool NameTree::SetOpen(uint32_t folder, bool open) {
  if (folder == 0 || folder >= folders_.size()) return false;
  if (folders_[folder].open != open) {
    folders_[folder].open = open;
    RecountUpFrom(folder);
  }
  return true;
}

// Finds each row by its own descent from the root, so the cost grows with depth and the width of
// the search, not with the number of rows before it.
std::vector<TreeRow> NameTree::Rows(uint64_t first, uint32_t count) const {
  std::vector<TreeRow> rows;
  const uint64_t total = row_count();
  for (uint64_t k = first; k < total && rows.size() < count; ++k) {
    uint32_t f = 0;
    uint64_t rest = k;  // counted from the first row below f
    while (true) {
      const std::vector<uint64_t>& starts = starts_[f];
      const uint64_t folder_rows = starts.back();
      // Files come after all the folders, so the remainder past the folder rows is an index into
      // files.
      if (rest >= folder_rows) {
        rows.push_back({f, folders_[f].files[rest - folder_rows], folders_[f].depth});
        break;
      }
      // The last folder that starts at or before `rest`.
      const size_t i = static_cast<size_t>(
          std::upper_bound(starts.begin(), starts.end() - 1, rest) - starts.begin() - 1);
      // The search left out the last offset, where the files begin. With starts 0, 4, 5, a rest of
      // 3 gives folder 0 and a rest of 4 gives folder 1.
      const uint32_t child = folders_[f].folders[i];
      if (rest == starts[i]) {
        // A folder's row is indented like the files beside it, one level less than what it holds.
        rows.push_back({child, kNoIndex, folders_[child].depth - 1});
        break;
      }
      // The extra one is the child's own row: a rest of 3 in a child starting at 0 becomes 2, the
      // third row below it. A closed child has only its own row, so the descent never enters one.
      rest -= starts[i] + 1;
      f = child;
    }
  }
  return rows;
}

// Every folder above must be open, since a closed one has no offsets for its folders; Reveal opens
// them first.
uint64_t NameTree::FirstRowBelow(uint32_t folder) const {
  uint64_t row = 0;
  for (uint32_t f = folder; f != 0; f = folders_[f].parent) {
    row += starts_[folders_[f].parent][index_in_parent_[f]] + 1;
  }
  return row;
}

std::optional<uint64_t> NameTree::Reveal(uint32_t entry) {
  if (!Holds(entry)) return std::nullopt;
  const uint32_t folder = folder_of_[entry];
  for (uint32_t f = folder; f != 0; f = folders_[f].parent) folders_[f].open = true;
  RecountUpFrom(folder);
  const std::vector<uint32_t>& files = folders_[folder].files;
  const std::string_view leaf = LeafName(entry);
  // The second argument is always the entry itself, whose leaf is already at hand, so the
  // comparison ignores it. The entry is in this folder, so the search ends exactly on it.
  const auto at = std::lower_bound(files.begin(), files.end(), entry, [&](uint32_t a, uint32_t) {
    const std::string_view leaf_a = LeafName(a);
    return leaf_a != leaf ? leaf_a < leaf : a < entry;
  });
  return FirstRowBelow(folder) + starts_[folder].back() + static_cast<uint64_t>(at - files.begin());
}

void NameTree::SetMarks(const std::vector<uint8_t>& marks) {
  marks_ = marks;
  // Counts start again from zero, so setting marks twice doesn't add them up.
  for (TreeFolder& folder : folders_) folder.marked = 0;
  for (size_t entry = 0; entry < marks_.size() && entry < folder_of_.size(); ++entry) {
    if (marks_[entry] == 0 || folder_of_[entry] == kNoIndex) continue;
    // A marked record counts once in its own folder and once in each folder above it, up to the
    // root.
    for (uint32_t f = folder_of_[entry]; f != kNoIndex; f = folders_[f].parent) ++folders_[f].marked;
  }
}

void NameTree::CollectEntries(uint32_t folder, std::vector<uint32_t>* out) const {
  if (folder >= folders_.size()) return;
  std::vector<uint32_t> pending(1, folder);
  while (!pending.empty()) {
    // The reference is into folders_, not pending, so it survives the pop and the insert. Open
    // flags play no part, and the entries come out in no row order.
    const TreeFolder& f = folders_[pending.back()];
    pending.pop_back();
    out->insert(out->end(), f.files.begin(), f.files.end());
    pending.insert(pending.end(), f.folders.begin(), f.folders.end());
  }
}

}  // namespace morvale::browser
