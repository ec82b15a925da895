// The package the page shows, and the tree of it in view: opening a
// package, searching it with the selection patterns of the command line's
// -O, opening and closing folders, and the rows of the tree as JSON, a
// page at a time. Safe to use from the server's threads at once.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "morvale/package.h"
#include "name_tree.h"
#include "reply.h"

namespace morvale::browser {

// How a record is marked in the tree (a value of NameTree's marks).
enum class Mark : uint8_t {
  kNone = 0,
  kDefect = 1,      // the check found a defect in it or in its chunk
  kChanged = 2,     // compared: its bytes differ in the other package
  kAttributes = 3,  // compared: the same bytes, another ClassObjectTypeNode or Flag
  kRemoved = 4,     // compared: the other package lacks it
  kAdded = 5,       // compared: a record of the other package alone (an extra)
  kReplacing = 6,   // changed, not yet saved: it gets other bytes
  kRemoving = 7,    // changed, not yet saved: it goes
  kAdding = 8,      // changed, not yet saved: a record to be added (an extra)
};

// What the tree shows over the package's records: a mark for each, and
// records the package lacks (extras: those of a package it was compared
// with, or those to be added), each with its mark.
struct Overlay {
  std::string kind;  // "compare" or "edits"; "" for the check's marks
  std::string note;  // what the page says of it (the package compared with)
  std::vector<uint8_t> marks;  // for each entry, then for each extra
  std::shared_ptr<const std::vector<Entry>> extras;
};

class PackageView {
 public:
  // Opens the package of the TOC `toc` and the DATA `data` (UTF-8 paths).
  // An empty `data` means the DATA beside the TOC; when there is none there,
  // the TOC opens alone and the state says why the resources cannot be
  // read. On success the view shows the whole package, its folders closed.
  Reply Open(const std::string& toc, const std::string& data);
  // The library's message of the last package that could not be opened,
  // and why the one shown has no DATA; empty for none.
  std::string open_error();
  std::string data_note();

  // {"package": {...} or null, "error", "note", "generation", "tree",
  //  "total", "matched", "patterns"}: "generation" changes with whatever
  // the rows show, "tree" whenever the folders are numbered anew (another
  // package, a search).
  Reply State();
  // {"generation", "total", "first", "rows": [...]}: `count` rows from
  // `first`.
  Reply Rows(uint64_t first, uint32_t count);
  Reply Toggle(uint32_t folder, bool open);
  // Shows the records whose names match any of `patterns` (every folder
  // open); no pattern shows the whole package again.
  Reply Search(const std::vector<std::string>& patterns);
  // Opens the folders above the record `ordinal` (or, from 0, the extra
  // `extra`) and gives its row; when the search does not show it, the
  // whole package is shown first.
  Reply Reveal(uint32_t ordinal, std::optional<uint32_t> extra = std::nullopt);

  // The package shown and, in `serial`, a number that changes whenever
  // another opens.
  std::optional<Package> package(uint64_t* serial = nullptr);
  // Shows `overlay` over the package of `serial` (none other), in place of
  // any before it; false when another package is shown.
  bool SetOverlay(uint64_t serial, Overlay overlay);
  // Takes away the overlay of `kind`, if it is the one shown.
  Reply ClearOverlay(const std::string& kind);
  // The kind of the overlay shown ("" for none or the check's marks).
  std::string overlay_kind();
  // For each entry, whether the folders `folders` of the tree in view (all
  // their records) or the records `ordinals` name it; nothing when `tree`
  // is not the tree's number (the page has an older tree). The extras
  // below those folders are appended to `extras` when it is given.
  std::optional<std::vector<bool>> Selection(uint64_t tree,
                                             const std::vector<uint32_t>& folders,
                                             const std::vector<uint32_t>& ordinals,
                                             std::vector<uint32_t>* extras = nullptr);
  // The path of folder `folder` of the tree `tree`, its names joined by
  // '/' ("" for the root); nothing for an older tree or no such folder.
  std::optional<std::string> FolderPath(uint64_t tree, uint32_t folder);

 private:
  // Shows `tree` of the package shown, for `patterns`.
  void Show(NameTree tree, std::vector<std::string> patterns, uint64_t matched);
  // The tree of every record and extra, all folders closed.
  NameTree WholeTree() const;
  void WriteCounts(class JsonWriter* json);

  std::mutex mutex_;
  std::optional<Package> package_;
  uint64_t serial_ = 0;
  uint64_t generation_ = 0;
  uint64_t tree_serial_ = 0;
  std::string open_error_;  // why the last package could not be opened
  std::string data_note_;   // why the package shown has no DATA
  NameTree tree_;
  std::vector<std::string> patterns_;
  uint64_t matched_ = 0;
  Overlay overlay_;
};

}  // namespace morvale::browser
