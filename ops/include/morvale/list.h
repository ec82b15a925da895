// The command line's listing (-L): one line of text for each record, as a
// stream of lines for output that must keep up with a million records.
// Package::entries() gives the same records as data.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "morvale/cancel.h"
#include "morvale/error.h"
#include "morvale/package.h"
#include "morvale/progress.h"

namespace morvale {

struct ListOptions {
  std::vector<std::string> only;  // patterns, as ExtractOptions::only
  unsigned jobs = 0;              // threads that make lines; 0: one per processor
  const CancelToken* cancel = nullptr;
  // Gets the lines, a run of whole lines at a time, in record order:
  //   0x%08x,0x%08x,0x%016llx,0x%02hhx,<name>\n
  // (ResourceSize, ResourceOffset, ClassObjectTypeNode, Flag, cleaned name).
  std::function<void(std::string_view lines)> lines;
  // Gets every message (a record refused, a walk that stopped), in order
  // among the lines; otherwise the result keeps them.
  MessageCallback messages;
};

struct ListResult {
  // kFormat when a record was refused or the TOC could not be listed (the
  // first such message), kCancelled when stopped.
  Error error;
  // For each pattern of `only`, the records it matched; empty when the
  // listing stopped before it picked records.
  std::vector<uint64_t> pattern_matches;
  std::vector<std::string> messages;      // when no callback took them

  bool ok() const { return error.ok(); }
};

ListResult List(const Package& package, const ListOptions& options);

}  // namespace morvale
