// Packaging: the DATA file is written resource by resource in listing order,
// then the TOC front to back, its chunk digests read back from the DATA file
// on disk and its two signature fields filled with placeholder bytes. The
// resource files are read ahead on several threads, within a byte budget,
// while this thread places and writes them in order; the chunks are digested
// on several threads and written in order. What is reported and written does
// not depend on the number of threads.
#include "morvale/ops/package.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "morvale/format/listing.h"
#include "morvale/format/package_layout.h"
#include "morvale/support/buffer.h"
#include "morvale/support/digest.h"
#include "morvale/support/files.h"
#include "morvale/support/parallel.h"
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
// The most bytes of resource files read ahead of the one being written,
// unless that one alone is larger.
constexpr uint64_t kReadAheadBytes = 64 << 20;
// The most threads that read resource files, whatever the job count: each
// holds one file open, and more would gain nothing while the one writer
// keeps up. The most that digest chunks: each holds a chunk buffer.
constexpr unsigned kMostReaders = 64;
constexpr unsigned kMostDigestThreads = 128;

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
bool WriteResource(const Reporter& reporter, std::FILE* data, const WideString& file_path,
                   const FileImage& image, uint32_t* position, PackagedResource* resource) {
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

// One resource file on its way from its read to its place in the DATA file,
// with the messages its read gave. The run reuses its slots.
struct ReadAhead {
  MessageLog messages;
  ResourceFile file;
  DataSource source;
  FileImage image;
  bool readable = false;
};

// Writes the DATA file; returns false when a failure counted against the
// run, a resource file that could not be read among them (its record keeps
// size 0 and offset 0, which the placement rule allows only in front).
bool WriteData(const Reporter& reporter, std::FILE* data, const ResourceDirectory& directory,
               std::vector<PackagedResource>* resources, uint32_t* position, unsigned jobs) {
  bool ok = true;
  const size_t count = resources->size();
  ReportProgress(reporter, {kPackaging, 0, count, 0, 0});

  OrderedWork<ReadAhead> run;
  run.count = count;
  run.jobs = std::min(jobs, kMostReaders);
  run.byte_budget = kReadAheadBytes;
  run.weigh = [&](size_t i, ReadAhead& slot, NoWorkerState&) -> uint64_t {
    slot.file = ResourceFileIn(directory, (*resources)[i].entry.path);
    slot.readable = OpenDataSource(slot.messages.reporter(), slot.file.path,
                                   slot.file.system_path, &slot.source);
    return slot.readable ? slot.source.size : 0;
  };
  run.work = [&](size_t, ReadAhead& slot, NoWorkerState&) {
    if (slot.readable) {
      slot.readable = ReadWholeSource(slot.messages.reporter(), slot.file.path, slot.source,
                                      &slot.image);
    }
    slot.source = DataSource();
  };
  run.commit = [&](size_t i, ReadAhead& slot) {
    slot.messages.ForwardTo(reporter);  // ReadWholeFile's message is the report
    if (!slot.readable) {
      ok = false;
    } else if (!WriteResource(reporter, data, slot.file.path, slot.image, position,
                              &(*resources)[i])) {
      ok = false;
    }
    slot.image = FileImage();
    ReportProgress(reporter, {kPackaging, i + 1, count, *position, 0});
  };
  RunInOrder(run);
  return ok;
}

// What reading one DATA chunk back gave.
struct ChunkDigest {
  uint32_t read = 0;  // bytes read back
  bool computed = false;
  uint8_t digest[kDigestSize];
};

// Writes one HashTypeA entry per DATA chunk, each digest computed from the
// chunk as read back from the DATA file, on several threads.
bool WriteChunkDigests(const Reporter& reporter, std::FILE* toc, std::FILE* data, uint32_t data_size,
                       uint32_t chunk_count, unsigned jobs) {
  bool ok = true;
  std::fflush(data);  // what it still buffers goes to the file before it is read back
  ReportProgress(reporter, {kDigesting, 0, chunk_count, 0, data_size});
  // Each thread reads into a chunk buffer of its own, made for its first chunk.
  OrderedWork<ChunkDigest, AlignedBytes> run;
  run.count = chunk_count;
  run.jobs = std::min(jobs, kMostDigestThreads);
  run.work = [&](size_t i, ChunkDigest& result, AlignedBytes& buffer) {
    const DataChunk chunk = ChunkOf(data_size, chunk_count, static_cast<uint32_t>(i));
    if (!buffer) buffer = NewAlignedBytes(kDataChunkSize);
    result.read = static_cast<uint32_t>(ReadStreamAt(data, chunk.offset, buffer.get(), chunk.length));
    result.computed =
        result.read == chunk.length && SaltedSha1(buffer.get(), chunk.length, result.digest);
  };
  run.commit = [&](size_t i, ChunkDigest& result) {
    const uint32_t index = static_cast<uint32_t>(i);
    const uint32_t length = ChunkOf(data_size, chunk_count, index).length;
    if (result.read < length) {
      Report(reporter, "%s error TOC resource package HashTypeA index 0x%x chunk was not read in "
            "whole (requested: 0x%08x. actual: 0x%08x).\n",
            kTag, index, length, result.read);
      std::memset(result.digest, kReservedFill, sizeof result.digest);
      ok = false;
    } else if (!result.computed) {
      Report(reporter, "%s error TOC resource package HashTypeA index 0x%x SHA1 plus salt could not "
            "be calculated.\n",
            kTag, index);
      std::memset(result.digest, kReservedFill, sizeof result.digest);
      ok = false;
    }
    WriteBytes(toc, result.digest, sizeof result.digest);
    WriteFill(toc, 0, kHashEntrySize - kDigestSize);
    const uint64_t digested = uint64_t{index} + 1;
    ReportProgress(reporter, {kDigesting, digested, chunk_count,
                              std::min<uint64_t>(data_size, digested * kDataChunkSize),
                              data_size});
  };
  RunInOrder(run);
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

bool WriteToc(const Reporter& reporter, std::FILE* toc, std::FILE* data,
              const std::vector<PackagedResource>& resources, uint32_t data_size,
              uint32_t array_size, unsigned jobs) {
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

  if (!WriteChunkDigests(reporter, toc, data, data_size, chunk_count, jobs)) ok = false;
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
    case ListingFault::DotDotName:
      reason = "the resource path has a \"..\" name, which leads outside the resource directory";
      break;
  }
  Report(reporter, "%s error resource package listing file line %u is not valid as %s.\n",
         kTag, line.number, reason);
}

// The message of a TOC that would be larger than the format allows.
void ReportTocTooLarge(const Reporter& reporter, uint64_t toc_size) {
  Report(reporter, "%s error TOC resource package would be 0x%llx bytes, larger than maximum "
         "(0x6400000) specified by game code.\n",
         kTag, static_cast<unsigned long long>(toc_size));
}

}  // namespace

bool PackageResources(const Reporter& reporter, const wchar_t* listing_path, unsigned jobs) {
  if (listing_path == nullptr || !EndsWithNoCase(listing_path, kListingSuffix)) {
    Report(reporter, "%s error resource package listing filename must end with \".toc.data.csv\".\n",
          kTag);
    return false;
  }
  jobs = ResolveJobCount(jobs);
  const WideString listing_name(listing_path);
  FileImage listing;
  if (!ReadWholeFile(reporter, listing_name, &listing)) return false;

  const WideString base = listing_name.substr(0, listing_name.size() - kListingSuffixLength);
  const WideString toc_path = base + L".toc";
  const WideString data_path = base + L".data";
  const ResourceDirectory tree = ResourceDirectoryAt(base + L"/");

  // The array's size, and with it the smallest TOC these records allow, is
  // known before anything is opened; in 64 bits, since a listing of up to
  // 4 GiB can describe a larger array than 32 bits hold.
  ResourceListing parsed = ParseResourceListing(listing.bytes.get(), listing.length);
  listing = FileImage();
  uint64_t array_size = 0;
  for (const ListingEntry& entry : parsed.entries) {
    array_size += kItemResourceHeadSize + entry.path.size();
  }
  const uint64_t smallest_toc = ComputeTocAreas(0, 0, 0).end + array_size;
  if (smallest_toc > kLargestTocSize) {
    for (const RejectedLine& line : parsed.rejected) ReportRejectedLine(reporter, line);
    ReportTocTooLarge(reporter, smallest_toc);
    return false;
  }

  FileStream toc = OpenWriteFile(reporter, toc_path);
  FileStream data = OpenWriteFile(reporter, data_path);
  if (!toc || !data) return false;  // the one that opened is closed, empty

  bool ok = true;
  for (const RejectedLine& line : parsed.rejected) {
    ReportRejectedLine(reporter, line);
    // Such a line names a file outside the directory beside the listing.
    if (line.fault == ListingFault::DotDotName) ok = false;
  }
  std::vector<PackagedResource> resources;
  for (ListingEntry& entry : parsed.entries) resources.push_back({std::move(entry)});

  uint32_t data_size = 0;
  if (!WriteData(reporter, data.get(), tree, &resources, &data_size, jobs)) ok = false;
  // The chunk digests may take the TOC past the largest size: then it is
  // refused, and stays empty.
  const uint64_t toc_size =
      ComputeTocAreas(static_cast<uint32_t>(ChunkCount(data_size)), 0, 0).end + array_size;
  if (toc_size > kLargestTocSize) {
    ReportTocTooLarge(reporter, toc_size);
    ok = false;
  } else if (!WriteToc(reporter, toc.get(), data.get(), resources, data_size,
                       static_cast<uint32_t>(array_size), jobs)) {
    ok = false;
  }
  if (!FinishWriting(reporter, kTag, std::move(data), data_path)) ok = false;
  if (!FinishWriting(reporter, kTag, std::move(toc), toc_path)) ok = false;
  return ok;
}

}  // namespace morvale
