// Test packages, signed with the test key.
#include "tests/package_builder.h"

#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "morvale/format/bytes.h"
#include "morvale/format/listing.h"
#include "morvale/format/package_layout.h"
#include "morvale/support/digest.h"
#include "tests/test_support.h"

namespace morvale {

namespace {

void Append(std::vector<uint8_t>* out, const void* bytes, size_t size) {
  const uint8_t* p = static_cast<const uint8_t*>(bytes);
  out->insert(out->end(), p, p + size);
}

void AppendU32(std::vector<uint8_t>* out, uint32_t value) {
  uint8_t b[4];
  StoreU32Le(b, value);
  Append(out, b, 4);
}

}  // namespace

TestResource Resource(const std::string& path, size_t size, uint64_t node, uint8_t flag) {
  uint8_t seed = 0;
  for (unsigned char c : path) seed = static_cast<uint8_t>(seed * 31 + c);
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(seed + i * 7);
  return {path, bytes, node, flag};
}

size_t RecordOffset(const std::vector<uint8_t>& toc, uint32_t ordinal) {
  size_t offset = kHeaderSize + 2 * kHashEntrySize * size_t{GetU32(toc, kNumOfChunksOffset)};
  for (uint32_t i = 1; i < ordinal; ++i) {
    offset += kItemResourceHeadSize + LoadU16Le(toc.data() + offset + 16);
  }
  return offset;
}

bool WriteTree(const std::string& root, const std::string& name,
               const std::vector<TestResource>& resources,
               const std::vector<std::string>& file_paths, const std::string& extra_lines) {
  std::string listing;
  for (size_t i = 0; i < resources.size(); ++i) {
    const TestResource& r = resources[i];
    listing += FormatListingLine(r.class_object_type_node, r.flag, r.path.c_str());
    const std::filesystem::path file =
        root + "/" + name + "/" + (i < file_paths.size() ? file_paths[i] : r.path);
    std::error_code error;
    std::filesystem::create_directories(file.parent_path(), error);
    if (error || !WriteBytes(file.string(), r.bytes)) return false;
  }
  return WriteBytes(root + "/" + name + ".toc.data.csv", listing + extra_lines);
}

void PutU32(std::vector<uint8_t>* bytes, size_t offset, uint32_t value) {
  StoreU32Le(bytes->data() + offset, value);
}

uint32_t GetU32(const std::vector<uint8_t>& bytes, size_t offset) {
  return LoadU32Le(bytes.data() + offset);
}

void ResignToc(std::vector<uint8_t>* toc) {
  if (toc->size() < kSmallestTocSize) return;
  const TocAreas areas = ComputeTocAreas(GetU32(*toc, kNumOfChunksOffset),
                                         GetU32(*toc, kSizeofItemResourceArrayOffset), 0);
  if (areas.num_hash_type_d + 4 > toc->size()) return;
  const TocAreas full = ComputeTocAreas(GetU32(*toc, kNumOfChunksOffset),
                                        GetU32(*toc, kSizeofItemResourceArrayOffset),
                                        GetU32(*toc, areas.num_hash_type_d));
  if (full.end > toc->size()) return;
  std::vector<uint8_t> sig1 = SignWithTestKey(toc->data(), full.encryption_signature1);
  std::copy(sig1.begin(), sig1.end(), toc->begin() + full.encryption_signature1);
  std::vector<uint8_t> sig2 = SignWithTestKey(toc->data(), full.encryption_signature2);
  std::copy(sig2.begin(), sig2.end(), toc->begin() + full.encryption_signature2);
}

TestPackage BuildTestPackage(const std::vector<TestResource>& resources, bool sign) {
  TestPackage package;
  std::vector<uint8_t> records;
  uint32_t position = 0;
  for (const TestResource& resource : resources) {
    const uint32_t size = static_cast<uint32_t>(resource.bytes.size());
    const uint32_t offset = PlacedOffset(position, size);
    while (package.data.size() < offset) package.data.push_back(GapByte(package.data.size()));
    Append(&package.data, resource.bytes.data(), size);
    position = static_cast<uint32_t>(AlignUp(offset + size));
    while (package.data.size() < position) package.data.push_back(GapByte(package.data.size()));

    uint8_t head[kItemResourceHeadSize];
    StoreItemResourceHead(head, size, offset, resource.class_object_type_node,
                          static_cast<uint16_t>(resource.path.size()), resource.flag);
    Append(&records, head, sizeof head);
    Append(&records, resource.path.data(), resource.path.size());
  }

  const uint32_t chunks = static_cast<uint32_t>(ChunkCount(package.data.size()));
  std::vector<uint8_t>& toc = package.toc;
  Append(&toc, kMagic, 4);
  AppendU32(&toc, kTocVersion);
  AppendU32(&toc, static_cast<uint32_t>(resources.size()));
  AppendU32(&toc, static_cast<uint32_t>(package.data.size()));
  toc.insert(toc.end(), 16, 0xAE);
  AppendU32(&toc, chunks);
  AppendU32(&toc, static_cast<uint32_t>(records.size()));
  Append(&toc, kOffsetMagic, 4);
  for (uint32_t i = 0; i < chunks; ++i) {
    const uint64_t start = uint64_t{i} * kDataChunkSize;
    const uint32_t length = ChunkOf(package.data.size(), chunks, i).length;
    uint8_t digest[kDigestSize];
    if (!SaltedSha1(BuiltinKeys(), package.data.data() + start, length, digest)) {
      throw std::runtime_error("digest failed");
    }
    Append(&toc, digest, sizeof digest);
    toc.insert(toc.end(), 12, 0);
  }
  toc.insert(toc.end(), kHashEntrySize * chunks, 0);  // ItemB
  Append(&toc, records.data(), records.size());
  toc.insert(toc.end(), kSignatureSize, 0xEC);
  toc.insert(toc.end(), 20, 0xAE);  // Hash2
  toc.insert(toc.end(), 12, 0);
  toc.insert(toc.end(), kZeroPadding1Size, 0);
  AppendU32(&toc, 0);  // NumofHashTypeD
  toc.insert(toc.end(), kSignatureSize, 0xEC);
  if (sign) ResignToc(&toc);
  return package;
}

}  // namespace morvale
