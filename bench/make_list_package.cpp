// Writes a TOC of many small resources for the listing benchmark: the
// records of COUNT resources of 1 to 16 bytes, each in a 16-byte slot of a
// DATA file that is not written (listing and the check without DATA read the
// TOC alone), under names of 1,000 directories. The chunk digests are zero
// and the signatures fill: the check runs with -IES and without DATA. With
// NAME_BYTES, every name is instead "resource<i>" followed by letters up to
// that length, with no separator (the selection benchmark's longest names).
// Usage: make_list_package TOC COUNT [NAME_BYTES]
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "morvale/format/package_layout.h"

using namespace morvale;

namespace {

void AppendU32(std::vector<uint8_t>* out, uint32_t value) {
  uint8_t bytes[4];
  StoreU32Le(bytes, value);
  out->insert(out->end(), bytes, bytes + 4);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: make_list_package TOC COUNT [NAME_BYTES]\n");
    return 1;
  }
  const uint32_t count = static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 10));
  if (count == 0 || count > 0x1000000) {
    std::fprintf(stderr, "make_list_package: COUNT must be from 1 to 16777216\n");
    return 1;
  }
  const unsigned long name_bytes = argc == 4 ? std::strtoul(argv[3], nullptr, 10) : 0;
  if (argc == 4 && (name_bytes < 16 || name_bytes > 0xFFFF)) {
    std::fprintf(stderr, "make_list_package: NAME_BYTES must be from 16 to 65535\n");
    return 1;
  }
  std::vector<uint8_t> records;
  uint32_t position = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t size = i % 16 + 1;
    const uint32_t offset = PlacedOffset(position, size);
    position = static_cast<uint32_t>(AlignUp(uint64_t{offset} + size));
    std::string path = "textures/set" + std::to_string(i % 1000) + "/resource" +
                       std::to_string(i) + ".dds";
    if (name_bytes != 0) {
      path = "resource" + std::to_string(i);
      path.resize(name_bytes, static_cast<char>('a' + i % 26));
    }
    uint8_t head[kItemResourceHeadSize];
    StoreItemResourceHead(head, size, offset, 0x10000 + i, static_cast<uint16_t>(path.size()),
                          static_cast<uint8_t>(i % 10));
    records.insert(records.end(), head, head + sizeof head);
    records.insert(records.end(), path.begin(), path.end());
  }
  const uint32_t chunks = static_cast<uint32_t>(ChunkCount(position));
  std::vector<uint8_t> toc;
  toc.insert(toc.end(), kMagic, kMagic + 4);
  AppendU32(&toc, kTocVersion);
  AppendU32(&toc, count);
  AppendU32(&toc, position);
  toc.insert(toc.end(), 16, 0);
  AppendU32(&toc, chunks);
  AppendU32(&toc, static_cast<uint32_t>(records.size()));
  toc.insert(toc.end(), kOffsetMagic, kOffsetMagic + 4);
  toc.insert(toc.end(), 2 * kHashEntrySize * chunks, 0);
  toc.insert(toc.end(), records.begin(), records.end());
  const TocAreas areas = ComputeTocAreas(chunks, static_cast<uint32_t>(records.size()), 0);
  toc.resize(areas.end, 0);
  for (uint64_t i = 0; i < kSignatureSize; ++i) {
    toc[areas.encryption_signature1 + i] = 0xEC;
    toc[areas.encryption_signature2 + i] = 0xEC;
  }
  std::FILE* file = std::fopen(argv[1], "wb");
  const bool ok = file != nullptr && std::fwrite(toc.data(), 1, toc.size(), file) == toc.size();
  if (file == nullptr || std::fclose(file) != 0 || !ok) {
    std::fprintf(stderr, "make_list_package: cannot write the TOC\n");
    return 1;
  }
  return 0;
}
