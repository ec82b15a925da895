// The listing file that joins extraction to packaging: one line per resource,
// "0x%016llx,0x%02hhx,%s\n" with ClassObjectTypeNode, Flag and the path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "support/print.h"

// One accepted listing line.
struct ListingEntry {
  uint64_t class_object_type_node = 0;
  uint8_t flag = 0;
  std::string path;  // at least one byte; its length is the record's PathLength
};

// The listing line of one resource, line feed included.
inline std::string FormatListingLine(uint64_t class_object_type_node, uint8_t flag,
                                     const char* path) {
  return FormatNarrow("0x%016llx,0x%02hhx,%s\n",
                      static_cast<unsigned long long>(class_object_type_node), flag, path);
}

// Splits a whole listing into lines and reads each; prints one
// "PackageResources" message per rejected line (numbered from 1) and returns
// the accepted entries in line order.
std::vector<ListingEntry> ParseResourceListing(const uint8_t* bytes, size_t length);
