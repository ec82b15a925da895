// Building packages: resources added one by one from memory or from files,
// from a directory, or a listing file and its resource directory as the
// command line's -P takes them, written to a TOC and DATA pair on disk or in
// memory; and changing a package without a full repack: its records
// replaced, removed and added to, written back over it (-U, -R).
//
//   morvale::PackageBuilder builder;
//   builder.Add("ui/icon.dds", icon_bytes);
//   builder.AddFile("sound/theme.ogg", "/home/me/theme.ogg");
//   morvale::BuildResult result = builder.Write("mod.toc", "mod.data");
//
//   morvale::PackageBuilder update = morvale::PackageBuilder::From(*package);
//   update.ReplaceFile("ui/icon.dds", "icon.dds", entry.class_object_type_node, entry.flag);
//   update.Remove("old/unused.bin");
//   result = update.Write(package->toc_path(), package->data_path());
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
#include "morvale/package.h"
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
  // What the records of a package that the builder was made from
  // (PackageBuilder::From) came to, when it was written: those given other
  // bytes by Replace, ReplaceFile or an updating listing, those added, and
  // those removed.
  uint64_t resources_replaced = 0;
  uint64_t resources_added = 0;
  uint64_t resources_removed = 0;
  // True when the builder, made from a package and changed in nothing, was
  // to be written over that package's own TOC and DATA: then nothing was
  // written, and resources_written is 0.
  bool unchanged = false;

  bool ok() const { return error.ok(); }
};

// What each resource that AddDirectory adds is given.
struct ResourceAttributes {
  uint64_t class_object_type_node = 0;
  uint8_t flag = 0;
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

  // A builder that holds the records of `package` in their order, as the
  // package extracted (-E) and its listing packaged again (-P) would hold
  // them: each under its name as extraction cleans it (Entry::name), with
  // its ClassObjectTypeNode and Flag; their bytes are read from the
  // package's DATA when the package is written, never copied into memory.
  // Records whose names lead to one file (the same name; on Windows names
  // that differ in case alone; on both systems names such as "a:b" and
  // "a_b", whose files take one name) all hold the bytes of the last of
  // them, as that file would. The builder keeps a copy of the package (a
  // package is a shared value). Written unchanged to other paths, it writes
  // what -E then -P writes; written to the package's own TOC and DATA
  // (Write), it updates the package. Write refuses a package whose DATA was
  // not opened, and one with a record that extraction refuses or that would
  // write no file (Refusal), or whose file would stand where another record
  // needs a directory, naming the record; check the package (Verify) before
  // you change it, since its bytes are copied and digested anew as they are.
  static PackageBuilder From(const Package& package);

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
  // Every file below `directory` (links followed to the directory itself,
  // which the caller named), each as a resource named `prefix`, a '/' unless
  // `prefix` is empty or ends in one, and its path below the directory with
  // '/' between its names (UTF-8 on Windows; the bytes of its names on
  // POSIX), with `attributes`; added after the resources so far in the byte
  // order of their names, so that the same tree always gives the same
  // package. The tree is walked now and its files are read when the package
  // is written, name by name from the directory as -P reads a resource
  // directory. A link below the directory, a file that is not a regular one,
  // or a name that the listing could not hold (or, on POSIX, one holding a
  // '\', which names take for a separator) refuses the whole directory, and
  // nothing of it is added (kInvalidArgument, or kIo when it cannot be read).
  Error AddDirectory(std::filesystem::path directory, std::string prefix = std::string(),
                     ResourceAttributes attributes = ResourceAttributes());
  // Every record of the listing file `listing` (a name ending in
  // ".toc.data.csv"), read from the resource directory beside it, as -P
  // reads them: when the package is written, with -P's messages, no link
  // below the listing's directory followed. One listing per builder.
  Error AddListing(std::filesystem::path listing);
  // The command line's -U: the listing `listing` (as AddListing takes one)
  // changes the records, when the package is written: each listed name that
  // is, byte for byte, the name of one or more records gives those records
  // the bytes of its file and its ClassObjectTypeNode and Flag; every other
  // listed name is added after the last record, in listing order. A name
  // added that would be extracted to the same file as a record there (on
  // Windows "UI/A.txt" beside "ui/a.txt"; on both systems "a:b" beside
  // "a_b"), or to a file where one needs a directory or the other way
  // round, fails the write with a message naming that record. One listing
  // per builder, this or AddListing.
  Error UpdateFromListing(std::filesystem::path listing);

  // Gives every record named `name` (byte for byte) the bytes `bytes` (kept,
  // at most 4 GiB - 1) or those of `file` (read when the package is
  // written, links followed), and the ClassObjectTypeNode and Flag given
  // (an entry's own keep them). A record of the package whose file is the
  // same as theirs (see From) gets those bytes too. kInvalidArgument when no
  // record is named so; a listing's records are not among them.
  Error Replace(const std::string& name, std::vector<uint8_t> bytes,
                uint64_t class_object_type_node, uint8_t flag);
  Error ReplaceFile(const std::string& name, std::filesystem::path file,
                    uint64_t class_object_type_node, uint8_t flag);
  // Removes every record named `name` (byte for byte); how many it removed.
  uint64_t Remove(const std::string& name);
  // Removes every record whose name matches any of `patterns` (UTF-8), by
  // the rules of Package::Select; for each pattern, how many records it
  // matched (0: the pattern matches none, which -R takes for an error).
  std::vector<uint64_t> RemoveMatching(const std::vector<std::string>& patterns);

  // The records so far: those of a package the builder was made from that
  // were not removed, and those added by Add, AddFile and AddDirectory. A
  // listing's records are read at each Write and are not counted here.
  size_t size() const;

  // Writes the package to `toc` and `data`, through temporary files beside
  // them that take their names only once both are complete and on disk.
  // One run at a time writes a TOC (the lock file <toc>.lock beside it).
  // For a builder made from a package, `toc` or `data` may be that
  // package's own files (the paths it was opened with, or names of the same
  // files): then both must be, and still be the files it was opened from
  // once the lock is taken, else nothing is written (kIo); the earlier DATA
  // is read as the new one is written, and the pair is replaced as above.
  // Changed in nothing (no record replaced, removed or added, an updating
  // listing without lines), such a builder writes nothing over its own
  // package, and the result says so (unchanged).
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
