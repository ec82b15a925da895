// Opening, searching and paging the package in view. Trees are built
// outside the lock, so that a search of a million names does not hold up
// the page's other requests.
#include "package_view.h"

#include <cstdio>
#include <filesystem>
#include <utility>

#include "browser_options.h"
#include "json_text.h"
#include "morvale/support/name_pattern.h"

namespace morvale::browser {

// Strips the line ends at the close of the message, in whatever mix they come ("bad\r\n" gives
// "bad"), and leaves those inside it. A message of nothing but line ends becomes an empty one.
Reply ErrorReply(int status, std::string_view message) {
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) {
    message.remove_suffix(1);
  }
  JsonWriter json;
  json.BeginObject().Key("error").String(message).EndObject();
  return {status, json.text()};
}

namespace {

const char* RefusalName(Refusal refusal) {
  switch (refusal) {
    case Refusal::kOutsideData: return "outside_data";
    case Refusal::kLineEnd: return "line_end";
    case Refusal::kNamesDirectory: return "names_directory";
    default: return "";
  }
}

// `digits` is the least width, padded with zeros: 0xA2 with 16 digits gives 0x00000000000000a2.
// The longest result at 16 digits is 18 characters and the terminator, which the buffer holds.
std::string Hex(uint64_t value, int digits) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%0*llx", digits, static_cast<unsigned long long>(value));
  return text;
}

Reply JsonReply(const JsonWriter& json) { return {200, json.text()}; }

}  // namespace

// Everything slow (opening, building the tree) happens on locals, and the members change together
// under one lock, so that no request sees the new package with the old tree. A failure replaces
// only open_error_: the package shown before stays in view.
Reply PackageView::Open(const std::string& toc, const std::string& data) {
  Error error;
  std::optional<Package> opened;
  std::string note;
  const std::filesystem::path toc_path = std::filesystem::u8path(toc);
  if (!data.empty()) {
    opened = Package::Open(toc_path, std::filesystem::u8path(data), &error);
  } else {
    const std::filesystem::path beside = std::filesystem::u8path(DataBesideToc(toc));
    opened = Package::Open(toc_path, beside, &error);
    std::error_code ignored;
    // The TOC is opened alone only when the DATA is absent. A DATA that exists but cannot be
    // opened stays an error, and a missing TOC keeps the message of the first attempt.
    if (!opened && !std::filesystem::exists(beside, ignored) &&
        std::filesystem::is_regular_file(toc_path, ignored)) {
      // No DATA beside it: the TOC alone, and why its resources cannot be read.
      note = error.message;
      // The note is copied above because this second attempt is given the same `error`.
      opened = Package::Open(toc_path, &error);
    }
  }
  if (!opened) {
    std::lock_guard<std::mutex> lock(mutex_);
    open_error_ = error.message;
    return ErrorReply(422, error.message);
  }
  NameTree tree = NameTree::Build(opened->entries(), nullptr);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    package_ = std::move(opened);
    // A search or an overlay begun for the package before compares this number when it ends, and
    // is refused.
    ++serial_;
    open_error_.clear();
    data_note_ = note;
    // The marks and extras are numbered by the old package's entries, so they cannot outlive it.
    overlay_ = Overlay();
    tree_ = std::move(tree);
    patterns_.clear();
    matched_ = tree_.record_count();
    ++generation_;
    ++tree_serial_;
  }
  return State();
}

std::string PackageView::open_error() {
  std::lock_guard<std::mutex> lock(mutex_);
  return open_error_;
}

std::string PackageView::data_note() {
  std::lock_guard<std::mutex> lock(mutex_);
  return data_note_;
}

// Takes no lock itself: the caller holds mutex_, which cannot be locked twice by one thread, and
// has an object open in `json`.
void PackageView::WriteCounts(JsonWriter* json) {
  json->Key("generation").Number(generation_);
  json->Key("tree").Number(tree_serial_);
  json->Key("total").Number(tree_.row_count());
  json->Key("matched").Number(matched_);
}

// Locks mutex_ itself, so the other methods call it only after letting their own lock go.
Reply PackageView::State() {
  std::lock_guard<std::mutex> lock(mutex_);
  JsonWriter json;
  json.BeginObject();
  json.Key("package");
  if (!package_) {
    json.Null();
  } else {
    const Package& p = *package_;
    json.BeginObject();
    json.Key("toc").String(p.toc_path().u8string());
    json.Key("data").String(p.data_path().u8string());
    json.Key("has_data").Bool(p.has_data());
    json.Key("toc_size").Number(p.toc_size());
    json.Key("data_size").Number(p.data_size());
    json.Key("records").Number(p.entries().size());
    json.Key("record_count").Number(p.record_count());
    json.Key("stopped_at").Number(p.stopped_at());
    json.Key("walk_messages").BeginArray();
    for (const std::string& message : p.walk_messages()) json.String(message);
    json.EndArray();
    json.EndObject();
  }
  json.Key("error").String(open_error_);
  json.Key("note").String(data_note_);
  json.Key("overlay").BeginObject();
  json.Key("kind").String(overlay_.kind);
  json.Key("note").String(overlay_.note);
  json.Key("extras").Number(overlay_.extras ? overlay_.extras->size() : 0);
  json.EndObject();
  WriteCounts(&json);
  json.Key("patterns").BeginArray();
  for (const std::string& pattern : patterns_) json.String(pattern);
  json.EndArray();
  json.EndObject();
  return JsonReply(json);
}

// The lock is held to the end, since the folders and entries are read by reference while the rows
// are written. With no package open the reply is still whole, with an empty "rows".
Reply PackageView::Rows(uint64_t first, uint32_t count) {
  std::lock_guard<std::mutex> lock(mutex_);
  JsonWriter json;
  json.BeginObject();
  WriteCounts(&json);
  json.Key("first").Number(first);
  json.Key("rows").BeginArray();
  if (package_) {
    const std::vector<Entry>& entries = package_->entries();
    for (const TreeRow& row : tree_.Rows(first, count)) {
      json.BeginObject();
      json.Key("depth").Number(row.depth);
      if (row.entry == kNoIndex) {
        const TreeFolder& folder = tree_.folder(row.folder);
        json.Key("folder").Number(row.folder);
        json.Key("name").String(DisplayText(folder.name));
        json.Key("open").Bool(folder.open);
        json.Key("records").Number(folder.records);
        json.Key("bytes").Number(folder.bytes);
        json.Key("marked").Number(folder.marked);
      } else {
        const Entry& entry = tree_.EntryAt(row.entry);
        // Indexes run through the package's entries and then the extras: with 4 entries, index 3
        // is a record of the package and index 4 is extra 0.
        if (row.entry < entries.size()) {
          json.Key("ordinal").Number(entry.ordinal);
        } else {
          json.Key("extra").Number(row.entry - entries.size());
        }
        json.Key("name").String(DisplayText(tree_.LeafName(row.entry)));
        json.Key("path").String(DisplayText(entry.name));
        json.Key("size").Number(entry.size);
        json.Key("offset").Number(entry.offset);
        // Text keeps all 64 bits, where a reader that takes JSON numbers as doubles is exact only
        // up to 2^53.
        json.Key("node").String(Hex(entry.class_object_type_node, 16));
        json.Key("flag").Number(entry.flag);
        json.Key("refusal").String(RefusalName(entry.refusal));
        json.Key("mark").Number(tree_.mark(row.entry));
      }
      json.EndObject();
    }
  }
  json.EndArray();
  json.EndObject();
  return JsonReply(json);
}

Reply PackageView::Toggle(uint32_t folder, bool open) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!tree_.SetOpen(folder, open)) return ErrorReply(400, "No such folder.");
  // Only the rows change. The folders keep their numbers, so tree_serial_ stays and a selection
  // the page holds remains good.
  ++generation_;
  JsonWriter json;
  json.BeginObject();
  WriteCounts(&json);
  json.EndObject();
  return JsonReply(json);
}

// The caller holds mutex_. The marks come from overlay_, so a new overlay must be in place before
// this is called, as SetOverlay does. Both counters move, because the new tree has other rows and
// numbers its folders anew.
void PackageView::Show(NameTree tree, std::vector<std::string> patterns, uint64_t matched) {
  tree.SetMarks(overlay_.marks);
  tree_ = std::move(tree);
  patterns_ = std::move(patterns);
  matched_ = matched;
  ++generation_;
  ++tree_serial_;
}

// The caller holds mutex_ and has made sure that a package is open, since package_ is read
// unchecked.
NameTree PackageView::WholeTree() const {
  return NameTree::Build(package_->entries(), nullptr, false, overlay_.extras);
}

// Works in three steps: copies what it needs under the lock, matches and builds the tree without
// it, then locks again and shows the tree if its ground has not shifted.
Reply PackageView::Search(const std::vector<std::string>& patterns) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (!package_) return ErrorReply(409, "No package is open.");
  const uint64_t serial = serial_;
  const Package shown = *package_;
  // Sharing the pointer keeps these extras alive while unlocked, even if another overlay takes
  // their place.
  const std::shared_ptr<const std::vector<Entry>> extras = overlay_.extras;
  lock.unlock();
  const std::vector<Entry>& entries = shown.entries();
  const uint64_t extra_count = extras ? extras->size() : 0;
  NameTree tree;
  uint64_t matched = entries.size() + extra_count;
  if (patterns.empty()) {
    tree = NameTree::Build(entries, nullptr, false, extras);
  } else {
    std::vector<uint32_t> picked;
    for (const Entry* entry : shown.Select(patterns)) {
      // The selected entries point into `entries`, so the distance from its start is the index
      // that the tree uses.
      picked.push_back(static_cast<uint32_t>(entry - entries.data()));
    }
    // The extras by the same rules as the package's own records.
    NameSelection selection(patterns);
    for (uint64_t k = 0; k < extra_count; ++k) {
      if (!selection.Match((*extras)[k].name).empty()) {
        // Extras follow the entries: with 4 entries, a match on extra 0 is picked as index 4.
        picked.push_back(static_cast<uint32_t>(entries.size() + k));
      }
    }
    matched = picked.size();
    tree = NameTree::Build(entries, &picked, true, extras);
  }
  lock.lock();
  // The indexes picked hold only for this package with these very extras, so the pointers are
  // compared, not the contents. An overlay that changed nothing but marks passes, as Show applies
  // the marks of the moment.
  if (serial != serial_ || extras != overlay_.extras) {
    return ErrorReply(409, "Another package was opened meanwhile.");
  }
  Show(std::move(tree), patterns, matched);
  JsonWriter json;
  json.BeginObject();
  WriteCounts(&json);
  json.EndObject();
  return JsonReply(json);
}

// Ordinals count from 1, so 0 is free to mean an extra: with 4 entries, ordinal 3 is index 2, and
// ordinal 0 with extra 0 is index 4. Ordinal 0 without an extra is refused.
Reply PackageView::Reveal(uint32_t ordinal, std::optional<uint32_t> extra) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (!package_) return ErrorReply(409, "No package is open.");
  const std::vector<Entry>& entries = package_->entries();
  const uint64_t extra_count = overlay_.extras ? overlay_.extras->size() : 0;
  uint32_t index = 0;
  if (ordinal >= 1 && ordinal <= entries.size()) {
    index = ordinal - 1;
  } else if (ordinal == 0 && extra && *extra < extra_count) {
    index = static_cast<uint32_t>(entries.size() + *extra);
  } else {
    return ErrorReply(400, "No such record.");
  }
  bool search_cleared = false;
  if (!tree_.Holds(index)) {
    // Clears the search with its patterns; the folders are numbered anew, which the page learns
    // from "tree".
    Show(WholeTree(), {}, entries.size() + extra_count);
    search_cleared = true;
  }
  // The row is counted in the tree as it stands after the folders above the record are opened.
  const std::optional<uint64_t> row = tree_.Reveal(index);
  ++generation_;
  JsonWriter json;
  json.BeginObject();
  WriteCounts(&json);
  json.Key("row").Number(row.value_or(0));
  json.Key("search_cleared").Bool(search_cleared);
  json.EndObject();
  return JsonReply(json);
}

// The package and its number are read under one lock, so they belong together. Handing the number
// back to SetOverlay ties an overlay to the package it was made for.
std::optional<Package> PackageView::package(uint64_t* serial) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (serial != nullptr) *serial = serial_;
  return package_;
}

bool PackageView::SetOverlay(uint64_t serial, Overlay overlay) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (serial != serial_ || !package_) return false;
  // The same extras (or none both times) mean the same rows, so new marks alone leave the search
  // and the open folders as they are.
  const bool same_extras = overlay.extras == overlay_.extras;
  overlay_ = std::move(overlay);
  if (same_extras) {
    tree_.SetMarks(overlay_.marks);
    ++generation_;
  } else {
    // Other rows: the whole package again, with the extras.
    const uint64_t extra_count = overlay_.extras ? overlay_.extras->size() : 0;
    // An overlay with other extras ends the search: the indexes past the entries now stand for
    // other records.
    Show(WholeTree(), {}, package_->entries().size() + extra_count);
  }
  return true;
}

// A `kind` that is not the one shown changes nothing and gets an empty object. An empty `kind`
// takes away the check's marks.
Reply PackageView::ClearOverlay(const std::string& kind) {
  uint64_t serial = 0;
  {
    // The lock ends with this block because SetOverlay and State each take it again.
    std::lock_guard<std::mutex> lock(mutex_);
    serial = serial_;
    if (overlay_.kind != kind) return {200, "{}"};
  }
  SetOverlay(serial, Overlay());
  return State();
}

std::string PackageView::overlay_kind() {
  std::lock_guard<std::mutex> lock(mutex_);
  return overlay_.kind;
}

std::optional<std::vector<bool>> PackageView::Selection(uint64_t tree,
                                                        const std::vector<uint32_t>& folders,
                                                        const std::vector<uint32_t>& ordinals,
                                                        std::vector<uint32_t>* extras) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Folder numbers mean something only within one tree, so a request made from an older one gets
  // nothing rather than the records of other folders.
  if (!package_ || tree != tree_serial_) return std::nullopt;
  std::vector<bool> picked(package_->entries().size(), false);
  std::vector<uint32_t> below;
  // Gathers what the tree in view holds: after a search, a folder stands for its matching records
  // alone.
  for (const uint32_t folder : folders) tree_.CollectEntries(folder, &below);
  for (const uint32_t entry : below) {
    if (entry < picked.size()) {
      // A flag for each entry makes overlaps harmless. In a package of 4, a folder holding entries
      // 0 and 1 together with ordinal 3 gives true, true, true, false.
      picked[entry] = true;
    } else if (extras != nullptr) {
      extras->push_back(static_cast<uint32_t>(entry - picked.size()));
    }
  }
  for (const uint32_t ordinal : ordinals) {
    // Ordinals outside the package are passed over, 0 among them.
    if (ordinal >= 1 && ordinal <= picked.size()) picked[ordinal - 1] = true;
  }
  return picked;
}

std::optional<std::string> PackageView::FolderPath(uint64_t tree, uint32_t folder) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!package_ || tree != tree_serial_ || folder >= tree_.folder_count()) return std::nullopt;
  std::vector<const std::string*> names;
  // Climbs from the folder to the root, which is number 0 and adds no name. The names are pointers
  // into tree_, good while the lock is held.
  for (uint32_t f = folder; f != 0; f = tree_.folder(f).parent) names.push_back(&tree_.folder(f).name);
  std::string path;
  // They were gathered from the innermost outwards, so they are joined in reverse: "icons", then
  // "ui", gives "ui/icons".
  for (auto name = names.rbegin(); name != names.rend(); ++name) {
    if (!path.empty()) path += '/';
    path += **name;
  }
  return path;
}

}  // namespace morvale::browser
