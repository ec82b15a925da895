// Writing a package from its records and the bytes of their resources, which
// come from the files of a resource directory, from files named one by one,
// or from memory; to temporary files that take the TOC's and the DATA's
// names once both are complete, or to memory. Packaging from a listing
// (package.h) and the package builder both write through this.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "morvale/cancel.h"
#include "morvale/format/listing.h"
#include "morvale/support/files.h"
#include "morvale/support/key_text.h"
#include "morvale/support/report.h"
#include "morvale/support/resource_files.h"
#include "morvale/support/run_lock.h"

namespace morvale {

// Where one resource's bytes come from.
struct ResourceBytes {
  enum class From : uint8_t { kTree, kPath, kMemory };
  From from = From::kTree;
  WideString path;                 // kPath: a file the caller named, links followed
  const uint8_t* bytes = nullptr;  // kMemory: kept by the caller until the package is written
  uint32_t size = 0;
};

struct PackagingInput {
  // The records in package order: their paths as the TOC holds them, their
  // ClassObjectTypeNode and Flag.
  ResourceListing records;
  // Where each record's bytes come from; empty when every one is a file of
  // the resource directory below.
  std::vector<ResourceBytes> sources;
  // The resource directory: `tree_name` in `tree_parent`, which is the
  // listing's directory, and below which no link is followed; as shown,
  // `tree` (its paths) and `tree_parent_shown` (the listing's directory,
  // "" or ending in a separator).
  Directory* tree_parent = nullptr;
  WideString tree_name;
  ResourceDirectory tree;
  WideString tree_parent_shown;
};

struct PackagingOptions {
  unsigned jobs = 0;  // 0: one thread per processor
  const KeySet* keys = &BuiltinKeys();
  FileSystem* files = &SystemFileSystem();
  const CancelToken* cancel = nullptr;
  // Measure and report every resource, then stop: a run that is failed
  // already writes nothing.
  bool measure_only = false;
  // When set, told where each record's resource went (`index` in record
  // order), once the package was written (and its files have their names).
  std::function<void(size_t index, uint32_t offset, uint32_t size)> placed;
};

// Where a package goes: into the temporary files `toc` and `data`, which
// then take their names under `lock`, the lock beside the TOC (messages show
// `toc_path` and `data_path`; `data_journal_directory` names the DATA's
// directory as the lock's journal does), or into `toc_bytes` and
// `data_bytes` in memory.
struct PackagingOutput {
  ReplacingFile* toc = nullptr;
  ReplacingFile* data = nullptr;
  RunLock* lock = nullptr;
  WideString data_journal_directory;
  WideString toc_path;
  WideString data_path;
  std::vector<uint8_t>* toc_bytes = nullptr;
  std::vector<uint8_t>* data_bytes = nullptr;
};

// Measures every resource (messages in record order: ReadWholeFile's for one
// that cannot be opened, a warning for one larger than 0xFF0000 bytes), places
// each by the placement rule, fills the DATA on several threads, digests its
// chunks and makes the TOC, signed when `options.keys` holds a signing key
// (each signature checked against the key once it is made).
// A resource whose file changed between measuring and reading fails the run.
// Nothing when the package was written and, for files, has taken its names;
// the first failure after the messages, with nothing replaced, when anything
// failed, or kCancelled when the run was stopped.
Error WritePackage(const Reporter& reporter, const PackagingInput& input,
                   const PackagingOptions& options, PackagingOutput* output);

// Reports that the TOC would be `toc_size` bytes, more than the format
// allows, and returns that failure (kFormat).
Error ReportTocTooLarge(const Reporter& reporter, uint64_t toc_size);

}  // namespace morvale
