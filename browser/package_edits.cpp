// Keeping the changes the page makes: each dropped file written to a
// temporary file as its request's bytes arrive, the names it replaces or
// adds, the records removed, and the marks and records to be added that
// show them in the tree.
#include "package_edits.h"

#include <algorithm>
#include <fstream>
#include <unordered_set>
#include <utility>

#include "access_guard.h"
#include "json_text.h"
#include "morvale/builder.h"
#include "morvale/support/name_pattern.h"

namespace morvale::browser {

namespace {

// Keeps a list of pending changes to the open package in memory, with the bytes of dropped files
// in a temporary directory. Receive, RemoveSelected and RemoveMatching take the package and its
// serial from view_, then under mutex_ refuse a list begun for another serial, change edits_ and
// let ShowLocked pass marks and added records to the view. The first change to an empty list ties
// it to a package and serial. added_sizes_ must stay in step with edits_.added, and methods ending
// in Locked expect mutex_ to be held. Discard and a matching Saved empty the list and delete its
// files.
constexpr char kAnotherPackage[] = "Another package was opened meanwhile.";

// A name below a folder as the listing holds names: each name between
// separators kept, '/' between them; empty when `relative` has no name or
// a "." or ".." one.
std::string JoinedName(const std::string& folder, const std::string& relative) {
  std::string name = folder;
  size_t start = 0;
  // The bound is inclusive so that a trailing separator yields one last empty part and is refused,
  // as is an empty name. Folder "ui" with "x\y.png" gives "ui/x/y.png".
  while (start <= relative.size()) {
    size_t end = relative.find_first_of("/\\", start);
    if (end == std::string::npos) end = relative.size();
    const std::string part = relative.substr(start, end - start);
    // Unlike the tree, which passes over empty parts, this refuses them; refusing ".." keeps the
    // name below the folder it was dropped on.
    if (part.empty() || part == "." || part == "..") return {};
    if (!name.empty()) name += '/';
    name += part;
    start = end + 1;
  }
  return name;
}

}  // namespace

PackageEdits::~PackageEdits() {
  std::lock_guard<std::mutex> lock(mutex_);
  ClearLocked();
}

// Makes the directory at the first drop and returns the same one until ClearLocked deletes it. The
// caller holds mutex_, which guards directory_.
std::optional<std::filesystem::path> PackageEdits::TemporaryDirectory(std::string* error) {
  if (!directory_.empty()) return directory_;
  std::error_code code;
  const std::filesystem::path base = std::filesystem::temp_directory_path(code);
  if (code) {
    *error = "The program has no directory for temporary files: " + code.message() + ".";
    return std::nullopt;
  }
  const std::filesystem::path made = base / ("morvale-browser-" + RandomHex(8));
  // An existing directory also gives false, but with no error code, so the program never takes
  // over one it didn't make; the message then has no system reason to add.
  if (!std::filesystem::create_directory(made, code)) {
    *error = "The program cannot make its directory for the dropped files, " + made.u8string() +
             (code ? ": " + code.message() : std::string()) + ".";
    return std::nullopt;
  }
  directory_ = made;
  return directory_;
}

// Works in three stages: settle the name, write the bytes without holding mutex_, then lock and
// record the change. A slow transfer therefore doesn't block the other methods, but what was
// checked before it must be checked again after.
Reply PackageEdits::Receive(const DropTarget& target, uint64_t size, const BodyReader& read) {
  // Turns away a size announced as too large before any byte is read; the callback below holds the
  // bytes that really come to the same limit.
  if (size > kLargestDrop) {
    return ErrorReply(413, "The file is larger than a resource can be (" +
                               std::to_string(kLargestDrop) + " bytes).");
  }
  uint64_t serial = 0;
  std::optional<Package> package = view_->package(&serial);
  if (!package) return ErrorReply(409, "No package is open.");
  if (!package->has_data()) return ErrorReply(409, "The package has no DATA file to change.");
  const std::vector<Entry>& entries = package->entries();

  // The name the file goes under.
  std::string name;
  std::optional<size_t> added_index;
  // Ordinals count from 1, so 0 means that the target is not a record of the package.
  if (target.ordinal != 0) {
    if (target.ordinal > entries.size()) return ErrorReply(400, "No such record.");
    name = entries[target.ordinal - 1].name;
  } else if (target.extra) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!package_ || *target.extra >= edits_.added.size()) return ErrorReply(400, "No such record.");
    // The name is carried on rather than the index, because RemoveSelected may shift the indexes
    // of additions during the transfer.
    name = edits_.added[*target.extra].name;
  } else {
    const std::optional<std::string> folder = view_->FolderPath(target.tree, target.folder.value_or(0));
    if (!folder) return ErrorReply(409, "The tree changed since the file was dropped: drop it again.");
    name = JoinedName(*folder, target.relative);
    if (name.empty()) {
      return ErrorReply(400, "The dropped file's name \"" + target.relative + "\" cannot name a resource.");
    }
  }
  // Refused now, as the builder refuses such a name (empty, too long, "..").
  Error refused = PackageBuilder().AddFile(name, "unread");
  if (!refused.ok()) return ErrorReply(422, refused.message);
  // Null means that the package has no such name; this alone decides later whether the file
  // replaces a record or is an addition.
  const Entry* record = package->Find(name);

  // The bytes, to a file of their own as they come.
  std::filesystem::path file;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    std::string error;
    const std::optional<std::filesystem::path> directory = TemporaryDirectory(&error);
    if (!directory) return ErrorReply(500, error);
    // The counter is raised under the lock and isn't reset with the list, so two drops under way
    // at once never share a file.
    file = *directory / ("drop-" + std::to_string(++files_made_) + ".bin");
  }
  uint64_t written = 0;
  bool stored = false;
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    stored = out.is_open() && read([&](const char* data, size_t length) {
      // Counted before the limit is checked, so that written ends above kLargestDrop and the reply
      // below can tell an oversized file from a failed write.
      written += length;
      if (written > kLargestDrop) return false;
      out.write(data, static_cast<std::streamsize>(length));
      return static_cast<bool>(out);
    });
    // Closing flushes what is still buffered, so a full disk may show only here; the stream is
    // tested after it for that reason.
    out.close();
    stored = stored && !out.fail();
  }
  std::error_code ignored;
  // A body that ends early is refused too, even if every write succeeded: the list must hold whole
  // files only.
  if (!stored || written != size) {
    std::filesystem::remove(file, ignored);
    return ErrorReply(written > kLargestDrop ? 413 : 500,
                      written > kLargestDrop
                          ? "The file is larger than a resource can be."
                          : "The dropped file could not be received whole into " + file.u8string() + ".");
  }

  std::lock_guard<std::mutex> lock(mutex_);
  uint64_t now_serial = 0;
  // The package may have changed while the bytes came in. Both the view's serial and that of a
  // list already begun must match the one read at the start, or the file is deleted.
  if (!view_->package(&now_serial) || now_serial != serial ||
      (package_ && !edits_.empty() && edits_.serial != serial)) {
    std::filesystem::remove(file, ignored);
    return ErrorReply(409, kAnotherPackage);
  }
  // An empty list belongs to no package yet; this first change ties it to the one the name was
  // checked against.
  if (edits_.empty()) {
    package_ = package;
    edits_.serial = serial;
  }
  bool added_changed = false;
  // Keeps one file per name: the earlier drop's file is deleted before its path is overwritten, or
  // it would lie unused until the list is cleared.
  auto old_file = [&](std::filesystem::path* slot) {
    std::filesystem::remove(*slot, ignored);
    *slot = file;
  };
  if (record != nullptr) {
    // A removal by pattern can't be lifted for one name, so the drop is refused. A removal by name
    // can be, and the drop simply takes it back.
    if (!edits_.removed_patterns.empty() && !NameSelection(edits_.removed_patterns).Match(name).empty()) {
      std::filesystem::remove(file, ignored);
      return ErrorReply(409, "\"" + name + "\" is removed when the changes are saved: discard them to replace it.");
    }
    // Dropped again onto a record: its latest file.
    edits_.removed.erase(std::remove(edits_.removed.begin(), edits_.removed.end(), name),
                         edits_.removed.end());
    auto same = std::find_if(edits_.replaced.begin(), edits_.replaced.end(),
                             [&](const EditList::Replacement& r) { return r.name == name; });
    if (same != edits_.replaced.end()) {
      old_file(&same->file);
    } else {
      // The record's own type and flag go along with the new file, since the dropped bytes carry
      // neither.
      edits_.replaced.push_back({name, file, record->class_object_type_node, record->flag});
    }
  } else {
    auto same = std::find_if(edits_.added.begin(), edits_.added.end(),
                             [&](const EditList::Addition& a) { return a.name == name; });
    if (same != edits_.added.end()) {
      // The addition keeps its place in the list, so its extra index stays the same; only its file
      // and size change.
      old_file(&same->file);
      added_index = static_cast<size_t>(same - edits_.added.begin());
      added_sizes_[*added_index] = written;
    } else {
      added_index = edits_.added.size();
      edits_.added.push_back({name, file});
      added_sizes_.push_back(written);
    }
    // Set even when an addition was only given a new file, because its size is part of the extras
    // that the tree shows.
    added_changed = true;
  }
  ShowLocked(added_changed);
  JsonWriter json;
  json.BeginObject();
  // This is the name made fit for display, which can differ from the stored one where that has
  // control characters.
  json.Key("name").String(DisplayText(name));
  json.Key("replaces").Bool(record != nullptr);
  json.Key("extra");
  // The index of the addition, or null when a record was replaced.
  added_index ? json.Number(*added_index) : json.Null();
  json.EndObject();
  return {200, json.text()};
}

Reply PackageEdits::RemoveSelected(uint64_t tree, const std::vector<uint32_t>& folders,
                                   const std::vector<uint32_t>& ordinals,
                                   const std::vector<uint32_t>& extras) {
  uint64_t serial = 0;
  std::optional<Package> package = view_->package(&serial);
  if (!package) return ErrorReply(409, "No package is open.");
  if (!package->has_data()) return ErrorReply(409, "The package has no DATA file to change.");
  // Copied because Selection takes a pointer to a list it may change, while the caller's is const.
  std::vector<uint32_t> extras_below = extras;
  const std::optional<std::vector<bool>> picked = view_->Selection(tree, folders, ordinals, &extras_below);
  if (!picked) return ErrorReply(409, "The tree changed since the selection was made: select again.");
  std::lock_guard<std::mutex> lock(mutex_);
  if (package_ && !edits_.empty() && edits_.serial != serial) return ErrorReply(409, kAnotherPackage);
  if (edits_.empty()) {
    package_ = package;
    edits_.serial = serial;
  }
  const std::vector<Entry>& entries = package->entries();
  std::unordered_set<std::string> removed(edits_.removed.begin(), edits_.removed.end());
  std::unordered_set<std::string> dropped;  // names whose new bytes go with them
  for (size_t i = 0; i < picked->size(); ++i) {
    if (!(*picked)[i]) continue;
    const std::string& name = entries[i].name;
    // Removal goes by name, so two records both named "a/z.dds" make one item in the list, and
    // ShowLocked marks both. The set also keeps a name removed earlier from being listed again.
    if (removed.insert(name).second) {
      edits_.removed.push_back(name);
      dropped.insert(name);
    }
  }
  std::error_code ignored;
  auto gone = std::remove_if(edits_.replaced.begin(), edits_.replaced.end(),
                             [&](const EditList::Replacement& r) {
                               if (dropped.count(r.name) == 0) return false;
                               // Deleting inside the predicate works because remove_if calls it
                               // exactly once for each item.
                               std::filesystem::remove(r.file, ignored);
                               return true;
                             });
  edits_.replaced.erase(gone, edits_.replaced.end());
  // Records to be added that are taken away again.
  std::vector<bool> take(edits_.added.size(), false);
  for (const uint32_t extra : extras_below) {
    // Flags instead of direct erasing: indexes given twice or out of range do no harm, and none
    // shifts while the rest are still to be handled.
    if (extra < take.size()) take[extra] = true;
  }
  bool added_changed = false;
  size_t kept = 0;
  for (size_t i = 0; i < edits_.added.size(); ++i) {
    if (take[i]) {
      std::filesystem::remove(edits_.added[i].file, ignored);
      added_changed = true;
      continue;
    }
    // Closes the gaps in both lists together. With three additions and the second taken, the third
    // moves from 2 to 1 and kept ends at 2. The test avoids moving an item onto itself.
    if (kept != i) {
      edits_.added[kept] = std::move(edits_.added[i]);
      added_sizes_[kept] = added_sizes_[i];
    }
    ++kept;
  }
  edits_.added.resize(kept);
  added_sizes_.resize(kept);
  ShowLocked(added_changed);
  return CountsLocked();
}

Reply PackageEdits::RemoveMatching(const std::vector<std::string>& patterns) {
  uint64_t serial = 0;
  std::optional<Package> package = view_->package(&serial);
  if (!package) return ErrorReply(409, "No package is open.");
  if (!package->has_data()) return ErrorReply(409, "The package has no DATA file to change.");
  if (patterns.empty()) return ErrorReply(400, "Name the patterns of the records to remove.");
  for (const std::string& pattern : patterns) {
    // Every pattern is tried before any is recorded, so one that matches nothing leaves the list
    // as it was.
    if (package->Select({pattern}).empty()) {
      return ErrorReply(422, "The pattern \"" + pattern + "\" matches no record.");
    }
  }
  std::lock_guard<std::mutex> lock(mutex_);
  if (package_ && !edits_.empty() && edits_.serial != serial) return ErrorReply(409, kAnotherPackage);
  if (edits_.empty()) {
    package_ = package;
    edits_.serial = serial;
  }
  for (const std::string& pattern : patterns) {
    if (std::find(edits_.removed_patterns.begin(), edits_.removed_patterns.end(), pattern) ==
        edits_.removed_patterns.end()) {
      edits_.removed_patterns.push_back(pattern);
    }
  }
  // New bytes for a record that goes are dropped with it.
  NameSelection selection(edits_.removed_patterns);
  std::error_code ignored;
  auto gone = std::remove_if(edits_.replaced.begin(), edits_.replaced.end(),
                             [&](const EditList::Replacement& r) {
                               if (selection.Match(r.name).empty()) return false;
                               std::filesystem::remove(r.file, ignored);
                               return true;
                             });
  edits_.replaced.erase(gone, edits_.replaced.end());
  ShowLocked(false);
  return CountsLocked();
}

Reply PackageEdits::Discard() {
  std::lock_guard<std::mutex> lock(mutex_);
  ClearLocked();
  // Cleared here directly, since ShowLocked returns at once when package_ is gone, as it is after
  // ClearLocked.
  view_->ClearOverlay("edits");
  return CountsLocked();
}

bool PackageEdits::pending() {
  std::lock_guard<std::mutex> lock(mutex_);
  return !edits_.empty();
}

// Gives a copy, so the caller can work through it without the lock. The files it names are not
// copied: they last only until they are replaced, dropped or cleared here.
EditList PackageEdits::Snapshot() {
  std::lock_guard<std::mutex> lock(mutex_);
  return edits_;
}

void PackageEdits::Saved(uint64_t serial) {
  std::lock_guard<std::mutex> lock(mutex_);
  // A list begun for another package since then has another serial and is kept.
  if (edits_.serial == serial) ClearLocked();
}

void PackageEdits::ClearLocked() {
  edits_ = EditList();
  added_sizes_.clear();
  extras_.reset();
  package_.reset();
  // Removes the directory with every dropped file in it. Forgetting the path makes the next drop
  // create a new directory.
  if (!directory_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(directory_, ignored);
    directory_.clear();
  }
}

void PackageEdits::ShowLocked(bool added_changed) {
  if (!package_) return;
  if (edits_.empty()) {
    view_->ClearOverlay("edits");
    return;
  }
  const std::vector<Entry>& entries = package_->entries();
  // The extras are rebuilt only when the additions changed. A new vector is made each time instead
  // of altering the old one, so whoever still shares that one sees it unchanged.
  if (added_changed || !extras_) {
    auto extras = std::make_shared<std::vector<Entry>>();
    for (size_t i = 0; i < edits_.added.size(); ++i) {
      Entry entry;
      entry.name = entry.raw_path = edits_.added[i].name;
      entry.size = static_cast<uint32_t>(added_sizes_[i]);
      extras->push_back(std::move(entry));
    }
    extras_ = std::move(extras);
  }
  Overlay overlay;
  overlay.kind = "edits";
  // Counts items of the list, not records: a single pattern that matches fifty records is one
  // change.
  const uint64_t changes = edits_.removed.size() + edits_.removed_patterns.size() +
                           edits_.replaced.size() + edits_.added.size();
  overlay.note = std::to_string(changes) + (changes == 1 ? " change" : " changes");
  // Marks follow the tree's indexes, the package's entries first and the extras after them. With 5
  // entries and 2 additions there are 7 marks, and the last two, 5 and 6, become kAdding.
  overlay.marks.assign(entries.size() + extras_->size(), 0);
  std::unordered_set<std::string> removed(edits_.removed.begin(), edits_.removed.end());
  std::unordered_set<std::string> replaced;
  for (const EditList::Replacement& r : edits_.replaced) replaced.insert(r.name);
  NameSelection patterns(edits_.removed_patterns);
  for (size_t i = 0; i < entries.size(); ++i) {
    const std::string& name = entries[i].name;
    // Removal is tested first, so it wins where a name is also replaced. An empty pattern list
    // skips the matching for every entry.
    if (removed.count(name) != 0 ||
        (!edits_.removed_patterns.empty() && !patterns.Match(name).empty())) {
      overlay.marks[i] = static_cast<uint8_t>(Mark::kRemoving);
    } else if (replaced.count(name) != 0) {
      overlay.marks[i] = static_cast<uint8_t>(Mark::kReplacing);
    }
  }
  std::fill(overlay.marks.begin() + static_cast<std::ptrdiff_t>(entries.size()), overlay.marks.end(),
            static_cast<uint8_t>(Mark::kAdding));
  overlay.extras = extras_;
  // Called with mutex_ held, and that mutex is not recursive: the view must not call back into
  // this class from here on the same thread.
  view_->SetOverlay(edits_.serial, std::move(overlay));
}

// Gives the sizes of the four lists, so after Discard all are 0, and a pattern counts once however
// many records it matches.
Reply PackageEdits::CountsLocked() const {
  JsonWriter json;
  json.BeginObject();
  json.Key("removed").Number(edits_.removed.size());
  json.Key("removed_patterns").Number(edits_.removed_patterns.size());
  json.Key("replaced").Number(edits_.replaced.size());
  json.Key("added").Number(edits_.added.size());
  json.EndObject();
  return {200, json.text()};
}

}  // namespace morvale::browser
