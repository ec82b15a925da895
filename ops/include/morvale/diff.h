// What changed between two packages: their records paired by cleaned name
// (the k-th record of a name in the first with the k-th of that name in the
// second) and compared by the SHA-256 of their bytes, their
// ClassObjectTypeNode and their Flag. Where a resource lies and the order
// of the records are no difference. The command line's --diff prints it.
//
//   morvale::DiffResult diff = morvale::Diff(*old_package, *new_package);
//   for (const morvale::Change& change : diff.changes) {
//     std::printf("%s,%s\n", morvale::ChangeKindName(change.kind), change.name.c_str());
//   }
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "morvale/cancel.h"
#include "morvale/error.h"
#include "morvale/package.h"
#include "morvale/progress.h"

namespace morvale {

// What became of a resource. Their numbers are also the C interface's
// (MORVALE_CHANGE_*) and fixed for good.
enum class ChangeKind : uint8_t {
  kChanged,     // its bytes differ
  kAttributes,  // the same bytes, another ClassObjectTypeNode or Flag
  kRemoved,     // in the first package only
  kAdded,       // in the second package only
};

// "changed", "attributes", "removed", "added".
const char* ChangeKindName(ChangeKind kind);

// One side of a change: the record of one package.
struct ChangeSide {
  Entry entry;          // the record, as Package::entries() gives it
  Sha256Digest sha256;  // of its bytes
};

struct Change {
  ChangeKind kind = ChangeKind::kChanged;
  std::string name;  // the cleaned name both sides share
  // The record of the first package (none when added) and of the second
  // (none when removed).
  std::optional<ChangeSide> first;
  std::optional<ChangeSide> second;
};

struct DiffOptions {
  // Both packages narrowed to the records whose names match one of these
  // patterns (Package::Select's rules); none: every record.
  std::vector<std::string> only;
  unsigned jobs = 0;  // threads that read and digest; 0: one per processor
  const CancelToken* cancel = nullptr;  // must outlive the call
  // When set, gets each change as it is found, in order: those of the first
  // package's records in its record order, then the records added in the
  // second's; otherwise the result keeps them.
  std::function<void(const Change& change)> changes;
  // When set, gets every message as it is issued; otherwise the result
  // keeps them.
  MessageCallback messages;
};

struct DiffResult {
  // kNone when both packages were compared whole, whatever they hold.
  // Otherwise the first failure: kFormat for a TOC that cannot be walked or
  // a record that cannot be compared (its resource outside its DATA, a line
  // end in its name), after which nothing is compared; kIo for a resource
  // that could not be read, or kCrypto for one that could not be digested,
  // which is left out while the others are compared; kInvalidArgument for
  // a package without a DATA; kCancelled when stopped.
  Error error;
  std::vector<Change> changes;  // when no callback took them
  uint64_t change_count = 0;    // given to the callback or kept
  // For each pattern of `only`, the records it matched in both packages
  // together; empty when the run stopped before it picked records.
  std::vector<uint64_t> pattern_matches;
  std::vector<std::string> messages;  // when no callback took them

  bool ok() const { return error.ok(); }
  // Compared, and something differs.
  bool different() const { return ok() && change_count != 0; }
};

// Compares `first` with `second`, both opened with their DATA. The changes
// and messages are the same for every job count.
DiffResult Diff(const Package& first, const Package& second, const DiffOptions& options = {});

}  // namespace morvale
