// The command line's listing (-L): one line of text for each record, as a
// stream of lines for output that must keep up with a million records, with
// the SHA-256 of each resource in front where asked (-L --digest), or lines
// of the caller's making. Package::entries() gives the same records as data.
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

// One record as the listing takes it, for lines of the caller's making. The
// views point into the package and live as long as it does.
struct ListedRecord {
  uint32_t ordinal = 0;        // from 1
  std::string_view raw_path;   // the path's bytes as the TOC holds them
  std::string_view name;       // cleaned, as the listing file names it
  uint32_t size = 0;           // ResourceSize
  uint32_t offset = 0;         // ResourceOffset
  uint64_t class_object_type_node = 0;
  uint8_t flag = 0;
  const Sha256Digest* sha256 = nullptr;  // with ListOptions::digest; null otherwise
};

struct ListOptions {
  std::vector<std::string> only;  // patterns, as ExtractOptions::only
  unsigned jobs = 0;              // threads that make lines; 0: one per processor
  const CancelToken* cancel = nullptr;
  // Gets the lines, a run of whole lines at a time, in record order:
  //   0x%08x,0x%08x,0x%016llx,0x%02hhx,<name>\n
  // (ResourceSize, ResourceOffset, ClassObjectTypeNode, Flag, cleaned name).
  std::function<void(std::string_view lines)> lines;
  // Puts the SHA-256 of the resource's bytes in front of each line, as 64
  // lowercase hex digits and a comma (what sha256sum gives for the file
  // extraction writes). Needs a DATA; the resources are read on `jobs`
  // threads. A resource that cannot be read fails the listing.
  bool digest = false;
  // When set, makes each record's line in place of the one above: appends
  // it, line feed included, to `line`. Called on any of the threads, several
  // at once, in no order; the lines still arrive in record order.
  std::function<void(const ListedRecord& record, std::string* line)> format;
  // Gets every message (a record refused, a walk that stopped), in order
  // among the lines; otherwise the result keeps them.
  MessageCallback messages;
};

struct ListResult {
  // kFormat when a record was refused or the TOC could not be listed (the
  // first such message), kIo or kCrypto when a resource could not be
  // digested, kInvalidArgument for a digest without a DATA, kCancelled when
  // stopped.
  Error error;
  uint64_t records_listed = 0;  // the lines given
  // For each pattern of `only`, the records it matched; empty when the
  // listing stopped before it picked records.
  std::vector<uint64_t> pattern_matches;
  std::vector<std::string> messages;      // when no callback took them

  bool ok() const { return error.ok(); }
};

ListResult List(const Package& package, const ListOptions& options);

}  // namespace morvale
