// The listing file that joins extraction to packaging: one line per resource,
// "0x%016llx,0x%02hhx,%s\n" with ClassObjectTypeNode, Flag and the path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "morvale/support/print.h"

namespace morvale {

// One accepted listing line.
struct ListingEntry {
  uint64_t class_object_type_node = 0;
  uint8_t flag = 0;
  std::string path;  // at least one byte; its length is the record's PathLength
};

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

struct RejectedLine {
  uint32_t number;  // from 1, counting every line
  ListingFault fault;
};

// What a whole listing holds: its accepted lines as entries and its rejected
// lines, each in line order.
struct ResourceListing {
  std::vector<ListingEntry> entries;
  std::vector<RejectedLine> rejected;
};

// Splits a whole listing into lines and reads each. Never fails as a whole:
// a listing with no acceptable line gives no entries.
ResourceListing ParseResourceListing(const uint8_t* bytes, size_t length);

}  // namespace morvale
