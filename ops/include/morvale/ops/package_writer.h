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
  enum class From : uint8_t { kTree, kPath, kMemory, kPackage };
  From from = From::kTree;
  // kTree: the file of the input's tree `tree` named `path` below it, as the
  // system names it (empty: the record's name as packaging maps a listed
  // name to a file). kPath: a file the caller named, links followed.
  uint32_t tree = 0;
  WideString path;
  const uint8_t* bytes = nullptr;  // kMemory: kept by the caller until the package is written
  uint32_t size = 0;               // kMemory and kPackage
  // kPackage: the resource at `offset` of the input's package DATA, which is
  // record `ordinal` of that package (for messages).
  uint64_t offset = 0;
  uint32_t ordinal = 0;
};

// A directory that resources are read from, below which no link is
// followed: `name` in `parent` (or `parent` itself when `name` is empty);
// as shown, `shown` (its paths) and `parent_shown` ("" or ending in a
// separator).
struct ResourceTree {
  Directory* parent = nullptr;
  WideString name;
  ResourceDirectory shown;
  WideString parent_shown;
};

struct PackagingInput {
  // The records in package order: their paths as the TOC holds them, their
  // ClassObjectTypeNode and Flag.
  ResourceListing records;
  // Where each record's bytes come from; empty when every one is a file of
  // the first tree, named as its record's path.
  std::vector<ResourceBytes> sources;
  // The directories of kTree sources: a listing's resource directory (X/
  // below the listing's directory) first, when there is one.
  std::vector<ResourceTree> trees;
  // The DATA of the package that kPackage sources come from, and its path
  // as messages show it.
  const DataSource* package_data = nullptr;
  WideString package_data_shown;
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
