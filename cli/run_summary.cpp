// The line that sums up a run that succeeded, and the counts and sizes in
// its words.
#include "morvale/cli/run_summary.h"

#include <iterator>

namespace morvale {

std::string CountOf(uint64_t count, const char* one, const char* many) {
  const std::string digits = std::to_string(count);
  std::string text;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) text += ',';
    text += digits[i];
  }
  return text + ' ' + (count == 1 ? one : many);
}

std::string SizeOf(uint64_t bytes) {
  if (bytes < 1024) return CountOf(bytes, "byte", "bytes");
  static const char* const kUnits[] = {"KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
  constexpr size_t kLast = std::size(kUnits) - 1;
  size_t unit = 0;
  uint64_t scale = 1024;
  while (unit < kLast && bytes / scale >= 1024) {
    scale *= 1024;
    ++unit;
  }
  const uint64_t whole = bytes / scale;
  const uint64_t rest = bytes % scale;  // below 2^60: ten times it fits
  const uint64_t tenths = whole * 10 + (rest * 10 + scale / 2) / scale;
  if (tenths < 100) {
    return std::to_string(tenths / 10) + '.' + std::to_string(tenths % 10) + ' ' + kUnits[unit];
  }
  const uint64_t rounded = whole + (rest >= scale - rest ? 1 : 0);
  if (rounded == 1024 && unit < kLast) return std::string("1.0 ") + kUnits[unit + 1];
  return CountOf(rounded, kUnits[unit], kUnits[unit]);
}

std::string SummaryLine(const std::vector<ActionDone>& done) {
  std::string line;
  for (const ActionDone& action : done) {
    const std::string resources = CountOf(action.resources, "resource", "resources");
    std::string sentence;
    switch (action.action) {
      case ActionDone::Action::kListed:
        return "";
      case ActionDone::Action::kChecked:
        sentence = action.data_checked ? "Checked " + resources + " in " + SizeOf(action.data_bytes)
                                       : "Checked the TOC of " + resources;
        sentence += ": no defect";
        if (!action.signatures_checked) sentence += " (signatures not checked)";
        sentence += '.';
        break;
      case ActionDone::Action::kExtracted:
        sentence = "Extracted " + resources + " into " + action.place + '.';
        break;
      case ActionDone::Action::kPackaged:
        sentence = "Packaged " + resources + " into " + action.place + " and " + action.data_place +
                   '.';
        break;
      case ActionDone::Action::kUpdated:
        if (action.unchanged) {
          sentence = "Nothing to change in " + action.place + " and " + action.data_place +
                     ": the listing is empty.";
          break;
        }
        sentence = "Updated " + action.place + " and " + action.data_place + " (" + resources +
                   "): " + CountOf(action.replaced, "replaced", "replaced") + ", " +
                   CountOf(action.added, "added", "added") + ", " +
                   CountOf(action.removed, "removed", "removed") + '.';
        break;
    }
    if (!line.empty()) line += ' ';
    line += sentence;
  }
  if (!line.empty()) line += '\n';
  return line;
}

}  // namespace morvale
