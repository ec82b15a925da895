// Packaging: the DATA file is written resource by resource in listing order,
// then the TOC front to back, its chunk digests read back from the DATA file
// on disk and its two signature fields filled with placeholder bytes.
#include "morvale/ops/package.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "morvale/format/listing.h"
#include "morvale/format/package_layout.h"
#include "morvale/support/digest.h"
#include "morvale/support/files.h"
#include "morvale/support/paths.h"
#include "morvale/support/report.h"
#include "morvale/support/resource_files.h"

namespace morvale {

namespace {

constexpr char kTag[] = "PackageResources";
constexpr char kPackaging[] = "Packaging resources";
constexpr char kDigesting[] = "Digesting chunks";
constexpr wchar_t kListingSuffix[] = L".toc.data.csv";
constexpr size_t kListingSuffixLength = 13;
constexpr uint8_t kReservedFill = 0xAE;
constexpr uint8_t kSignatureFill = 0xEC;

// A listing entry with the placement that writing its resource gave it.
struct PackagedResource {
  ListingEntry entry;
  uint32_t resource_size = 0;
  uint32_t resource_offset = 0;
};

void WriteBytes(std::FILE* file, const void* bytes, size_t count) {
  std::fwrite(bytes, 1, count, file);
}

void WriteFill(std::FILE* file, uint8_t byte, size_t count) {
  uint8_t bytes[128];
  std::memset(bytes, byte, sizeof bytes);
  while (count > 0) {
    const size_t piece = count < sizeof bytes ? count : sizeof bytes;
    WriteBytes(file, bytes, piece);
    count -= piece;
  }
}

void WriteU32(std::FILE* file, uint32_t value) {
  uint8_t bytes[4];
  StoreU32Le(bytes, value);
  WriteBytes(file, bytes, sizeof bytes);
}

// Appends one resource to the DATA file at `*position` by the placement
// rule, then the fill that aligns the next one. Returns false on a failure
// that counts against the run.
bool WriteResource(const Reporter& reporter, std::FILE* data, const WideString& file_path, const FileImage& image,
                   uint32_t* position, PackagedResource* resource) {
  const uint32_t size = image.length;
  if (size > kDataBlockSize) {
    Report(reporter, "%s WARNING resource \"%ls\" is larger than 0x00ff0000 in size. Unknown if the "
          "game will accept this (without error or crash).\n",
          kTag, file_path.c_str());
  }
  uint32_t start = 0;
  if (!PlaceResource(*position, size, &start)) {
    Report(reporter, "%s error resource file \"%ls\" does not fit in the .DATA resource package, "
          "which cannot exceed 0xffffffff bytes.\n",
          kTag, file_path.c_str());
    return false;
  }

  bool ok = true;
  while (*position < start) {
    const size_t written = std::fwrite(GapBytesAt(*position), 1, kDataAlignment, data);
    *position += static_cast<uint32_t>(written);
    if (written < kDataAlignment) {
      Report(reporter, "%s error failed to pad space before resource file \"%ls\" in .DATA resource "
            "package.\n",
            kTag, file_path.c_str());
      ok = false;
      break;
    }
  }

  const uint32_t written =
      size == 0 ? 0 : static_cast<uint32_t>(std::fwrite(image.bytes.get(), 1, size, data));
  if (written < size) {
    Report(reporter, "%s error did not write whole resource file \"%ls\" to .DATA resource package "
          "(whole 0x%08x) (written 0x%08x).\n",
          kTag, file_path.c_str(), size, written);
    ok = false;
  }
  resource->resource_offset = *position;
  *position += written;
  resource->resource_size = written;

  const uint32_t misalignment = *position % kDataAlignment;
  if (misalignment != 0) {
    const uint32_t fill = kDataAlignment - misalignment;
    WriteBytes(data, GapBytesAt(*position), fill);
    *position += fill;
  }
  return ok;
}

// Writes the DATA file; returns false when a failure counted against the run.
bool WriteData(const Reporter& reporter, std::FILE* data, const ResourceDirectory& directory,
               std::vector<PackagedResource>* resources, uint32_t* position,
               uint32_t* array_size) {
  bool ok = true;
  const uint64_t total = resources->size();
  uint64_t finished = 0;
  for (PackagedResource& resource : *resources) {
    ReportProgress(reporter, {kPackaging, finished, total, *position, 0});
    ++finished;
    const ListingEntry& entry = resource.entry;
    *array_size += static_cast<uint32_t>(kItemResourceHeadSize + entry.path.size());
    const ResourceFile file = ResourceFileIn(directory, entry.path);
    FileImage image;
    // Its message is the only report of a file that cannot be read.
    if (!ReadWholeFile(reporter, file.path, file.system_path, &image)) continue;
    if (!WriteResource(reporter, data, file.path, image, position, &resource)) ok = false;
  }
  ReportProgress(reporter, {kPackaging, total, total, *position, 0});
  return ok;
}

// Writes one HashTypeA entry per DATA chunk, each digest computed from the
// chunk as read back from the DATA file.
bool WriteChunkDigests(const Reporter& reporter, std::FILE* toc, std::FILE* data, uint32_t data_size,
                       uint32_t chunk_count) {
  bool ok = true;
  std::unique_ptr<uint8_t[]> chunk(new uint8_t[kDataChunkSize]);
  std::fseek(data, 0, SEEK_SET);
  ReportProgress(reporter, {kDigesting, 0, chunk_count, 0, data_size});
  for (uint32_t index = 0; index < chunk_count; ++index) {
    const uint32_t length = ChunkOf(data_size, chunk_count, index).length;
    uint8_t digest[kDigestSize];
    const uint32_t read = static_cast<uint32_t>(std::fread(chunk.get(), 1, length, data));
    if (read < length) {
      Report(reporter, "%s error TOC resource package HashTypeA index 0x%x chunk was not read in "
            "whole (requested: 0x%08x. actual: 0x%08x).\n",
            kTag, index, length, read);
      std::memset(digest, kReservedFill, sizeof digest);
      ok = false;
    } else if (!SaltedSha1(chunk.get(), length, digest)) {
      Report(reporter, "%s error TOC resource package HashTypeA index 0x%x SHA1 plus salt could not "
            "be calculated.\n",
            kTag, index);
      std::memset(digest, kReservedFill, sizeof digest);
      ok = false;
    }
    WriteBytes(toc, digest, sizeof digest);
    WriteFill(toc, 0, kHashEntrySize - kDigestSize);
    const uint64_t digested = uint64_t{index} + 1;
    ReportProgress(reporter, {kDigesting, digested, chunk_count,
                              std::min<uint64_t>(data_size, digested * kDataChunkSize),
                              data_size});
  }
  return ok;
}

// Reads the TOC's first `toc_position` bytes back, leaves the stream at
// `toc_position` and writes a signature field of placeholder bytes there.
bool WriteSignaturePlaceholder(const Reporter& reporter, std::FILE* toc, uint64_t toc_position, int signature) {
  std::unique_ptr<uint8_t[]> written(new uint8_t[toc_position]);
  std::fseek(toc, 0, SEEK_SET);
  const size_t read = std::fread(written.get(), 1, toc_position, toc);
  std::fseek(toc, static_cast<long>(toc_position), SEEK_SET);
  const bool ok = read == toc_position;
  if (!ok) {
    Report(reporter, "%s error TOC resource package Encryption signature %d data was not read in "
          "whole (requested: 0x%08x. actual: 0x%08x).\n",
          kTag, signature, static_cast<uint32_t>(toc_position), static_cast<uint32_t>(read));
  }
  WriteFill(toc, kSignatureFill, kSignatureSize);
  return ok;
}

bool WriteToc(const Reporter& reporter, std::FILE* toc, std::FILE* data, const std::vector<PackagedResource>& resources,
              uint32_t data_size, uint32_t array_size) {
  bool ok = true;
  const uint32_t chunk_count = static_cast<uint32_t>(ChunkCount(data_size));
  const TocAreas areas = ComputeTocAreas(chunk_count, array_size, 0);

  WriteBytes(toc, kMagic, sizeof kMagic);
  WriteU32(toc, kTocVersion);
  WriteU32(toc, static_cast<uint32_t>(resources.size()));
  WriteU32(toc, data_size);
  WriteFill(toc, kReservedFill, 16);
  WriteU32(toc, chunk_count);
  WriteU32(toc, array_size);
  WriteBytes(toc, kOffsetMagic, sizeof kOffsetMagic);

  if (!WriteChunkDigests(reporter, toc, data, data_size, chunk_count)) ok = false;
  WriteFill(toc, 0, kHashEntrySize * chunk_count);  // ItemB

  for (const PackagedResource& resource : resources) {
    const ListingEntry& entry = resource.entry;
    uint8_t head[kItemResourceHeadSize];
    StoreItemResourceHead(head, resource.resource_size, resource.resource_offset,
                          entry.class_object_type_node,
                          static_cast<uint16_t>(entry.path.size()), entry.flag);
    WriteBytes(toc, head, sizeof head);
    WriteBytes(toc, entry.path.data(), entry.path.size());
  }

  if (!WriteSignaturePlaceholder(reporter, toc, areas.encryption_signature1, 1)) ok = false;
  WriteFill(toc, kReservedFill, kDigestSize);  // Hash2
  WriteFill(toc, 0, kHash2Size - kDigestSize);
  WriteFill(toc, 0, kZeroPadding1Size);
  WriteU32(toc, 0);  // NumofHashTypeD
  if (!WriteSignaturePlaceholder(reporter, toc, areas.encryption_signature2, 2)) ok = false;
  return ok;
}

// The message of a rejected listing line.
void ReportRejectedLine(const Reporter& reporter, const RejectedLine& line) {
  const char* reason = "";
  switch (line.fault) {
    case ListingFault::MissingComma: reason = "it is missing a comma"; break;
    case ListingFault::EmptyPath: reason = "the resource path is empty"; break;
    case ListingFault::PathTooLong:
      reason = "the resource path is longer than 65535 bytes";
      break;
    case ListingFault::BadClassObjectTypeNode:
      reason = "the resource ClassObjectTypeNode cannot be parsed as a hexadecimal number";
      break;
    case ListingFault::BadFlag:
      reason = "the resource Flag cannot be parsed as a hexadecimal number";
      break;
  }
  Report(reporter, "%s error resource package listing file line %u is not valid as %s.\n",
         kTag, line.number, reason);
}

}  // namespace

bool PackageResources(const Reporter& reporter, const wchar_t* listing_path) {
  if (listing_path == nullptr || !EndsWithNoCase(listing_path, kListingSuffix)) {
    Report(reporter, "%s error resource package listing filename must end with \".toc.data.csv\".\n",
          kTag);
    return false;
  }
  const WideString listing_name(listing_path);
  FileImage listing;
  if (!ReadWholeFile(reporter, listing_name, &listing)) return false;

  const WideString base = listing_name.substr(0, listing_name.size() - kListingSuffixLength);
  const WideString toc_path = base + L".toc";
  const WideString data_path = base + L".data";
  const ResourceDirectory tree = ResourceDirectoryAt(base + L"/");

  FileStream toc = OpenWriteFile(reporter, toc_path);
  FileStream data = OpenWriteFile(reporter, data_path);
  if (!toc || !data) return false;  // the one that opened is closed, empty

  ResourceListing parsed = ParseResourceListing(listing.bytes.get(), listing.length);
  listing = FileImage();
  for (const RejectedLine& line : parsed.rejected) ReportRejectedLine(reporter, line);
  std::vector<PackagedResource> resources;
  for (ListingEntry& entry : parsed.entries) resources.push_back({std::move(entry)});

  bool ok = true;
  uint32_t data_size = 0;
  uint32_t array_size = 0;
  if (!WriteData(reporter, data.get(), tree, &resources, &data_size, &array_size)) ok = false;
  if (!WriteToc(reporter, toc.get(), data.get(), resources, data_size, array_size)) ok = false;
  if (!FinishWriting(reporter, kTag, std::move(data), data_path)) ok = false;
  if (!FinishWriting(reporter, kTag, std::move(toc), toc_path)) ok = false;
  return ok;
}

}  // namespace morvale
