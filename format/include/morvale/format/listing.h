// The listing file that joins extraction to packaging: one line per resource,
// "0x%016llx,0x%02hhx,%s\n" with ClassObjectTypeNode, Flag and the path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>

#include "morvale/support/print.h"

namespace morvale {

// Appends the listing line of one resource, line feed included.
inline void AppendListingLine(std::string* out, uint64_t class_object_type_node, uint8_t flag,
                              std::string_view path) {
  out->append("0x");
  AppendHex(out, class_object_type_node, 16);
  out->append(",0x");
  AppendHex(out, flag, 2);
  out->push_back(',');
  out->append(path);
  out->push_back('\n');
}

// The listing line of one resource, line feed included.
inline std::string FormatListingLine(uint64_t class_object_type_node, uint8_t flag,
                                     std::string_view path) {
  std::string line;
  AppendListingLine(&line, class_object_type_node, flag, path);
  return line;
}

// Why a listing line was rejected.
enum class ListingFault {
  MissingComma,         // no comma, or only one
  EmptyPath,            // nothing after the second comma
  PathTooLong,          // a path of more than 65,535 bytes
  BadClassObjectTypeNode,  // column 1 does not read as one number
  BadFlag,              // column 2 does not read as one number
  DotDotName,           // a ".." name in the path, which would lead outside its directory
};

// True when one of the names of `path`, between its separators ('/' or '\')
// or at either end, is "..".
bool HasDotDotName(std::string_view path);

struct RejectedLine {
  uint32_t number;  // from 1, counting every line
  ListingFault fault;
};

// One accepted listing line. Its path lies in the listing's path bytes,
// which are fewer than 4 GiB: a listing file is, and a package's records
// are held to the largest TOC. 16 bytes, as packages come with millions.
struct ListingEntry {
  uint64_t class_object_type_node = 0;
  uint32_t path_start = 0;   // in ResourceListing::paths
  uint16_t path_length = 0;  // at least 1; the record's PathLength
  uint8_t flag = 0;
};

// The accepted lines of a listing, in line order: a small record each, their
// paths one after another in one string. A deque, so that growing it never
// holds two copies of the records.
struct ResourceListing {
  std::deque<ListingEntry> entries;
  std::string paths;

  std::string_view PathOf(const ListingEntry& entry) const {
    return std::string_view(paths).substr(entry.path_start, entry.path_length);
  }
};

// Reads a listing fed in pieces of any size; a line may span pieces. Each
// line is read as its bytes arrive: the two number columns are scanned as
// they come and at most 65,536 bytes of a path are held, so that what the
// reader keeps grows with the accepted lines alone, never with the
// listing's other bytes or its rejected lines. A rejected line is handed to
// `on_rejected` as soon as its end is read; never fails as a whole.
class ListingReader {
 public:
  explicit ListingReader(std::function<void(const RejectedLine&)> on_rejected);

  void Feed(const uint8_t* bytes, size_t length);
  // Reads the last line when the listing does not end with a line end. Call
  // once, after the last Feed.
  void Finish();

  // The accepted lines so far; after Finish, all of them. Until then its
  // paths may end with the path of the line being read.
  ResourceListing& listing() { return listing_; }

 private:
  // Where the scan of a number column stands (listing.cpp).
  struct NumberScan {
    enum class Step : uint8_t { kZero, kX, kBlanks, kSigned, kZeroDigit, kPrefixed, kDigits,
                                kDone, kFailed };
    Step step = Step::kZero;
    bool negative = false;
    uint8_t significant = 0;  // digits from the first non-zero one, when they are limited
    uint64_t value = 0;
  };
  static void ScanNumberByte(NumberScan* scan, char c, unsigned max_digits);
  static bool NumberRead(const NumberScan& scan);

  void EndLine();
  void KeepPathBytes(const char* bytes, size_t count);

  std::function<void(const RejectedLine&)> on_rejected_;
  ResourceListing listing_;
  uint32_t line_number_ = 0;  // of the lines ended so far
  bool line_open_ = false;    // bytes of a line not yet ended were read
  char line_end_ = '\0';      // the last byte when it ended a line (LF or CR): the
                              // other one right after it belongs to that line end
  uint8_t commas_ = 0;        // of the line so far, counted up to two
  NumberScan node_;
  NumberScan flag_;
  bool path_ended_ = false;   // a NUL ended the path; the rest of the line is not kept
  bool path_too_long_ = false;
  size_t path_length_ = 0;    // bytes of the path, kept at the end of `listing_.paths`
};

}  // namespace morvale
