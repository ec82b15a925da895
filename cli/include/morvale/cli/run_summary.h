// What the actions of a run did, as the dispatch tells it, and the one line
// in plain words that sums up a run that succeeded. The operations know
// nothing of it: the reporter that shows a summary (the console reporter,
// on a terminal) collects the actions and decides; others ignore them.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace morvale {

struct ActionDone {
  enum class Action : uint8_t {
    kChecked,    // -I
    kListed,     // -L
    kExtracted,  // -E
    kPackaged,   // -P
    kUpdated,    // -U, -R
  };
  Action action = Action::kChecked;
  // Checked and listed: the records of the TOC; extracted: the files
  // written; packaged and updated: the records of the new package.
  uint64_t resources = 0;
  // Updated: the records replaced, added and removed; or nothing changed,
  // and nothing was written.
  uint64_t replaced = 0;
  uint64_t added = 0;
  uint64_t removed = 0;
  bool unchanged = false;
  // Checked: whether a DATA was named and digested, its size, and whether
  // the signatures were checked (not with -IES).
  bool data_checked = false;
  uint64_t data_bytes = 0;
  bool signatures_checked = false;
  // As messages show paths: extracted, the resource directory; packaged
  // and updated, the TOC and DATA.
  std::string place;
  std::string data_place;
};

// Takes each action of a run once it has succeeded, in the order they ran.
using ActionSink = std::function<void(const ActionDone& done)>;

// The line, line feed included, that sums up a run whose actions all
// succeeded: one sentence for each, in order, such as "Checked 20,000
// resources in 414 MiB: no defect. Extracted 20,000 resources into
// out/pack/.". Empty for a run without actions, and for one that listed: its
// lines are its account of itself.
std::string SummaryLine(const std::vector<ActionDone>& done);

// `count` in decimal digits with a comma between each group of three
// ("20,000"), then `one` or `many` after a space as the count asks.
std::string CountOf(uint64_t count, const char* one, const char* many);

// `bytes` as people read a size: "512 bytes", "1.5 KiB", "414 MiB", "3.9 GiB"
// (one decimal below 10 of a unit, whole units from 10 up, rounded to the
// nearest).
std::string SizeOf(uint64_t bytes);

}  // namespace morvale
