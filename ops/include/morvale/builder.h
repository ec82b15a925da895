// Building packages: resources added one by one from memory or from files,
// or a listing file and its resource directory as the command line's -P
// takes them, written to a TOC and DATA pair on disk or in memory.
//
//   morvale::PackageBuilder builder;
//   builder.Add("ui/icon.dds", icon_bytes);
//   builder.AddFile("sound/theme.ogg", "/home/me/theme.ogg");
//   morvale::BuildResult result = builder.Write("mod.toc", "mod.data");
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "morvale/cancel.h"
#include "morvale/error.h"
#include "morvale/keys.h"
#include "morvale/progress.h"

namespace morvale {

class FileSystem;  // morvale/support/file_system.h, which is not installed

// One record of a package that was written: where its resource went.
struct PackagedRecord {
  uint32_t ordinal = 0;  // from 1, in package order
  std::string name;      // the path the TOC holds
  uint32_t offset = 0;   // ResourceOffset, in the new DATA
  uint32_t size = 0;     // ResourceSize
  uint64_t class_object_type_node = 0;
  uint8_t flag = 0;
};

struct BuildOptions {
  // The salt of the chunk digests and, when it holds one, the key that signs
  // both signature fields (fill bytes without one).
  KeySet keys = BuiltinKeys();
  unsigned jobs = 0;  // threads that read and write resources; 0: one per processor
  // Called as resources are measured ("Measuring resources"), then as the
  // DATA is written ("Packaging"); false stops the run.
  ProgressCallback progress;
  const CancelToken* cancel = nullptr;  // must outlive the call
  // When set, gets every message as it is issued; otherwise the result
  // keeps them.
  MessageCallback messages;
  // When set, gets each record of the package once it was written (on
  // disk, once both files have their names), in package order; a run that
  // fails gives none.
  std::function<void(const PackagedRecord& record)> packaged;
  // The files and directories the run goes through: the system's when
  // null. For the library's own tests, which put a file system that fails
  // on demand in front of the system's.
  FileSystem* file_system = nullptr;
};

struct BuildResult {
  // kNone when the package was written. Otherwise the first failure (kIo,
  // kFormat, kInvalidArgument, kCancelled), with its message; a run that
  // fails writes nothing, and on disk leaves what stood there as it was.
  Error error;
  std::vector<std::string> messages;  // when no callback took them
  // The records of the package written (on disk or in memory); 0 when it
  // was not.
  uint64_t resources_written = 0;

  bool ok() const { return error.ok(); }
};

struct BuilderState;  // the resources added: private to the library

// The records of a package in the order they were added, each with its
// name (the path the TOC holds, UTF-8), ClassObjectTypeNode and Flag. The
// same resources in the same order give the same package, byte for byte, as
// -P gives from a listing of them.
class PackageBuilder {
 public:
  PackageBuilder();
  ~PackageBuilder();
  PackageBuilder(PackageBuilder&&) noexcept;
  PackageBuilder& operator=(PackageBuilder&&) noexcept;

  // A name is refused (kInvalidArgument) as the listing refuses one: empty,
  // longer than 65535 bytes, or holding a ".." name.
  //
  // A resource of `bytes`, which the builder keeps (at most 4 GiB - 1).
  Error Add(std::string name, std::vector<uint8_t> bytes, uint64_t class_object_type_node = 0,
            uint8_t flag = 0);
  // A resource read from `file` when the package is written (links followed:
  // the caller named the file).
  Error AddFile(std::string name, std::filesystem::path file,
                uint64_t class_object_type_node = 0, uint8_t flag = 0);
  // Every record of the listing file `listing` (a name ending in
  // ".toc.data.csv"), read from the resource directory beside it, as -P
  // reads them: when the package is written, with -P's messages, no link
  // below the listing's directory followed. One listing per builder.
  Error AddListing(std::filesystem::path listing);

  // Resources added by Add and AddFile so far. A listing's records are read
  // at each Write and are not counted here.
  size_t size() const;

  // Writes the package to `toc` and `data`, through temporary files beside
  // them that take their names only once both are complete and on disk.
  // One run at a time writes a TOC (the lock file <toc>.lock beside it).
  BuildResult Write(const std::filesystem::path& toc, const std::filesystem::path& data,
                    const BuildOptions& options = {}) const;
  // The same into memory; a listing is still read from disk.
  BuildResult WriteToMemory(std::vector<uint8_t>* toc, std::vector<uint8_t>* data,
                            const BuildOptions& options = {}) const;

 private:
  std::unique_ptr<BuilderState> state_;
};

// The command line's -P: X.toc and X.data from the listing X.toc.data.csv
// and the files below X/, with its messages, beside the listing.
BuildResult PackageListing(const std::filesystem::path& listing, const BuildOptions& options = {});

}  // namespace morvale
