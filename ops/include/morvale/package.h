// A package opened for reading: its TOC held in memory, its DATA (where
// there is one) read by position, its records as entries, and each
// resource's bytes read on demand.
//
//   morvale::Error error;
//   auto package = morvale::Package::Open("pack.toc", "pack.data", &error);
//   if (!package) { std::fputs(error.message.c_str(), stderr); return 1; }
//   for (const morvale::Entry& entry : package->entries()) { ... }
//   const morvale::Entry* icon = package->Find("ui/icon.dds");
//   std::vector<uint8_t> bytes = package->Read(*icon, &error);
//   morvale::Sha256Digest digest = package->Digest(*icon, &error);
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "morvale/error.h"
#include "morvale/progress.h"

namespace morvale {

class FileSystem;  // morvale/support/file_system.h, which is not installed

// How a package is opened.
struct OpenOptions {
  // The files the TOC and the DATA are read through, then and whenever the
  // DATA is read: the system's when null (the file system must then outlive
  // the package). For the library's own tests, which put a file system that
  // fails on demand in front of the system's.
  FileSystem* file_system = nullptr;
  // When set (an addition), gets the line that says what was made of a pair
  // that a run of the program left half replaced as it ended (killed, or its
  // machine stopped, while it gave the new TOC and DATA their names): the
  // commit finished or undone before the pair is read, or, where that cannot
  // be done, the pair read as it was before that run.
  MessageCallback messages;
};

// Why extraction writes no file for a record.
enum class Refusal : uint8_t {
  kNone,
  kOutsideData,     // its offset and size do not lie inside the DATA
  kLineEnd,         // its name holds a line feed or carriage return
  kNamesDirectory,  // its name is empty, ends in a separator, or ends in "." or ".."
};

// One ItemResource record of the TOC.
struct Entry {
  uint32_t ordinal = 0;   // from 1, in record order
  std::string raw_path;   // the path's bytes as the TOC holds them
  // The path as the listing file and extraction name it: dot segments out,
  // cut at a NUL byte. UTF-8 where the TOC's bytes are UTF-8.
  std::string name;
  uint32_t size = 0;      // ResourceSize
  uint32_t offset = 0;    // ResourceOffset, in the DATA
  uint64_t class_object_type_node = 0;
  uint8_t flag = 0;
  Refusal refusal = Refusal::kNone;
};

// The SHA-256 of a resource's bytes: what sha256sum gives for its
// extracted file.
using Sha256Digest = std::array<uint8_t, 32>;

// `digest` as 64 lowercase hex digits, as sha256sum prints it.
std::string DigestHex(const Sha256Digest& digest);

struct PackageState;  // what a package holds: private to the library

// A package is an immutable value: copies share what was read, and any
// number of threads may use one at once. The entries, and the pointers to
// them that Find and Select give, live as long as the package or any copy.
class Package {
 public:
  // Reads the TOC file `toc` whole and, when given, opens the DATA file
  // `data` to read it by position (neither may be 4 GiB or larger). A pair
  // that a run of the program left half replaced is mended first, or read
  // as it was before that run (OpenOptions::messages). Nothing
  // when a file cannot be read: `error` (kind kIo) then holds the message the
  // command line prints, such as
  //   ReadWholeFile error file not found: "pack.toc".
  // A damaged TOC opens all the same: its entries are what can be read of it.
  static std::optional<Package> Open(const std::filesystem::path& toc, Error* error = nullptr);
  static std::optional<Package> Open(const std::filesystem::path& toc,
                                     const std::filesystem::path& data, Error* error = nullptr);
  // The same, as `options` say.
  static std::optional<Package> Open(const std::filesystem::path& toc, const OpenOptions& options,
                                     Error* error = nullptr);
  static std::optional<Package> Open(const std::filesystem::path& toc,
                                     const std::filesystem::path& data,
                                     const OpenOptions& options, Error* error = nullptr);
  // A package of bytes in memory, with or without a DATA. Nothing, with
  // kInvalidArgument, for 4 GiB or more.
  static std::optional<Package> FromMemory(std::vector<uint8_t> toc, Error* error = nullptr);
  static std::optional<Package> FromMemory(std::vector<uint8_t> toc, std::vector<uint8_t> data,
                                           Error* error = nullptr);

  // The paths as given to Open; empty for a package in memory.
  const std::filesystem::path& toc_path() const;
  const std::filesystem::path& data_path() const;
  const uint8_t* toc_bytes() const;
  size_t toc_size() const;
  bool has_data() const;
  uint32_t data_size() const;  // 0 without a DATA
  // False when both signature fields hold the fill bytes that packaging
  // writes without a signing key (or the TOC is too short to hold them);
  // true when either holds anything else. Tells an unsigned package from a
  // badly signed one, which Verify reports.
  bool is_signed() const;

  // Every record that can be read, in record order, walked and cleaned as
  // extraction walks and cleans them: when the TOC is too small for its
  // header or its record array, none; when a record does not fit the array,
  // those before it. Without a DATA no record is held to one
  // (kOutsideData). Worked out on the first call.
  const std::vector<Entry>& entries() const;
  // The records the header claims.
  uint32_t record_count() const;
  // The ordinal of the record where the walk stopped as it did not fit the
  // array; 0 when every record claimed was read (or the header was not).
  uint32_t stopped_at() const;
  // What the walk found wrong, in the words and the order of the command
  // line's listing (-L): a magic value, a TOC too small, the record where
  // it stopped. Empty for a sound TOC.
  const std::vector<std::string>& walk_messages() const;

  // The first entry whose name is `name`, byte for byte; null when none is.
  const Entry* Find(std::string_view name) const;
  // The entries whose names match any of `patterns` (UTF-8), in record
  // order, by the rules of the command line's --only: '*' any run of
  // characters within one name, '**' any run that may cross separators, '?'
  // one character other than a separator; '/' and '\' both separate; ASCII
  // letters match in either case; a pattern matches a whole name.
  std::vector<const Entry*> Select(const std::vector<std::string>& patterns) const;

  // The resource's bytes, read from the DATA. Empty on an error, which
  // `error` tells: kInvalidArgument without a DATA or for an entry of
  // another package, kFormat for a resource outside the DATA, kIo when the
  // DATA could not be read (it was cut short since it was opened).
  std::vector<uint8_t> Read(const Entry& entry, Error* error = nullptr) const;
  // The same into `buffer`, which holds `buffer_size` bytes, at least the
  // entry's size.
  Error ReadInto(const Entry& entry, void* buffer, size_t buffer_size) const;
  // Part of the resource: up to `size` bytes from `offset` within it into
  // `buffer`, the number read in `*got` (fewer only at the resource's end;
  // 0 from its end on). Errors as Read gives them, with `*got` 0.
  Error ReadAt(const Entry& entry, uint64_t offset, void* buffer, size_t size,
               size_t* got) const;
  // The SHA-256 of the resource's bytes, read from the DATA in pieces (never
  // whole). All zeros on an error, which `error` tells as Read does, or as
  // kCrypto when the platform's crypto failed.
  Sha256Digest Digest(const Entry& entry, Error* error = nullptr) const;

 private:
  explicit Package(std::shared_ptr<PackageState> state);
  friend const PackageState& StateOf(const Package& package);
  std::shared_ptr<const PackageState> state_;
};

}  // namespace morvale
