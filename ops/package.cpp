// Packaging: the DATA file is written resource by resource in listing order,
// then the TOC is made in memory, its chunk digests read back from the DATA
// file on disk and its two signature fields signed over the TOC's bytes, or
// filled with placeholder bytes when there is no signing key. Both go to
// temporary files that take their own names once both are complete. The
// resource files are read ahead on several threads, within a byte budget,
// while this thread places and writes them in order; the chunks are digested
// on several threads and written in order. What is reported and written does
// not depend on the number of threads.
#include "morvale/ops/package.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "morvale/format/listing.h"
#include "morvale/format/package_layout.h"
#include "morvale/support/digest.h"
#include "morvale/support/keys.h"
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

// The listing file is read and fed to its reader this many bytes at a time.
constexpr size_t kListingPieceSize = size_t{1} << 20;

// The placement that writing a listed resource gave it.
struct Placement {
  uint32_t resource_size = 0;
  uint32_t resource_offset = 0;
};

// The DATA file on its way out: written through a buffer of its own, so
// that fill of a few bytes does not cost a system call each. A failed write
// is reported by the caller from the counts.
class DataWriter {
 public:
  explicit DataWriter(File& file) : file_(file) {}

  // Writes `count` bytes; returns how many reached the file (or the buffer).
  size_t Write(const uint8_t* bytes, size_t count) {
    if (count >= kBufferSize) {
      if (!Flush()) return 0;
      return file_.Write(bytes, count);
    }
    if (buffer_.size() + count > kBufferSize && !Flush()) return 0;
    buffer_.insert(buffer_.end(), bytes, bytes + count);
    return count;
  }

  // Writes out what the buffer holds; false when not all of it got there.
  bool Flush() {
    const size_t written = file_.Write(buffer_.data(), buffer_.size());
    const bool whole = written == buffer_.size();
    buffer_.clear();
    if (!whole) failed_ = true;
    return whole;
  }

  bool failed() const { return failed_; }

 private:
  static constexpr size_t kBufferSize = 256 << 10;
  File& file_;
  std::vector<uint8_t> buffer_;
  bool failed_ = false;
};

// The TOC, made in memory and written in one piece once it is complete.
struct TocBytes {
  std::vector<uint8_t> bytes;

  void Append(const void* data, size_t count) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    bytes.insert(bytes.end(), p, p + count);
  }
  void Fill(uint8_t byte, size_t count) { bytes.insert(bytes.end(), count, byte); }
  void AppendU32(uint32_t value) {
    uint8_t le[4];
    StoreU32Le(le, value);
    Append(le, sizeof le);
  }
};

// Appends one resource to the DATA file at `*position` by the placement
// rule, then the fill that aligns the next one. Returns false on a failure
// that counts against the run.
bool WriteResource(const Reporter& reporter, DataWriter* data, const WideString& file_path,
                   const FileImage& image, uint32_t* position, Placement* resource) {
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
    const size_t written = data->Write(GapBytesAt(*position), kDataAlignment);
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
      size == 0 ? 0 : static_cast<uint32_t>(data->Write(image.bytes.get(), size));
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
    data->Write(GapBytesAt(*position), fill);
    *position += fill;
  }
  return ok;
}

// One resource file on its way from its read to its place in the DATA file,
// with the messages its read gave. Slots are reused round the window.
struct ReadAhead {
  MessageLog messages;
  ResourceFile file;
  DataSource source;
  FileImage image;
  bool readable = false;
  bool link = false;  // a link stands in the way: the run fails
};

// What each thread that reads resource files keeps: its way through the
// resource directory. A thread finds its own through a thread-local number.
struct ReaderState {
  std::optional<DirectoryWalk> walk;
};

struct ReadContext {
  Directory* listing_directory;  // the resource directory lies below it
  WideString directory_shown;    // the listing's directory as shown ("out/", or "")
  WideString base_on_disk;       // the resource directory's name
  ResourceDirectory tree;        // as shown
  std::vector<ReaderState> readers;
  std::atomic<size_t> readers_taken{0};
  uint64_t run;
};

ReaderState& ThisReader(ReadContext* context) {
  thread_local uint64_t reader_run = 0;
  thread_local size_t reader_index = 0;
  if (reader_run != context->run) {
    reader_index = context->readers_taken++;
    reader_run = context->run;
  }
  ReaderState& reader = context->readers[reader_index];
  if (!reader.walk) reader.walk.emplace(*context->listing_directory);
  return reader;
}

// Opens the resource file of `slot` from the resource directory, name by
// name, never through a link.
void OpenResource(ReadContext* context, ReadAhead* slot) {
  const Reporter& reporter = slot->messages.reporter();
  const WideString relative = context->base_on_disk + L"/" + WideString(DirectoryPartOf(slot->file.name_on_disk));
  DirectoryFailure failure;
  size_t failed_end = 0;
  if (!PathFitsTheSystem(slot->file.path)) {
    OpenFailure too_long;
    too_long.error_number = kErrnoNameTooLong;
    ReportOpenFailure(reporter, slot->file.path, too_long);
    return;
  }
  Directory* directory = ThisReader(context).walk->Enter(relative, false, &failure, &failed_end);
  if (directory == nullptr) {
    if (failure.link) {
      slot->link = true;
      Report(reporter, "%s error resource file \"%ls\" is not read as \"%ls\" is a link, and no "
             "link below the listing's directory is followed.\n",
             kTag, slot->file.path.c_str(),
             (context->directory_shown + relative.substr(0, failed_end)).c_str());
    } else {
      OpenFailure open_failure;
      open_failure.error_number = failure.error_number;
      ReportOpenFailure(reporter, slot->file.path, open_failure);
    }
    return;
  }
  slot->readable = OpenDataSourceIn(*directory, FilePartOf(slot->file.name_on_disk), reporter, slot->file.path,
                                    &slot->source, &slot->link);
  if (slot->link) {
    Report(reporter, "%s error resource file \"%ls\" is not read as it is a link, and no link "
           "below the listing's directory is followed.\n",
           kTag, slot->file.path.c_str());
  }
}

// Writes the DATA file; returns false when a failure counted against the
// run, a resource file that could not be read among them (its record keeps
// size 0 and offset 0, which the placement rule allows only in front).
bool WriteData(const Reporter& reporter, DataWriter* data, ReadContext* reading,
               const ResourceListing& listing, std::vector<Placement>* placements,
               uint32_t* position, unsigned jobs) {
  bool ok = true;
  const size_t count = listing.entries.size();
  jobs = std::min(jobs, kMostReaders);
  reading->readers.resize(std::max(jobs, 1u));
  static std::atomic<uint64_t> runs{0};
  reading->run = ++runs;
  const size_t window = jobs <= 1 ? 1 : 4 * size_t{jobs};
  std::unique_ptr<ReadAhead[]> slots(new ReadAhead[window]);
  ReportProgress(reporter, {kPackaging, 0, count, 0, 0});

  OrderedWork run;
  run.count = count;
  run.jobs = jobs;
  run.window = window;
  run.byte_budget = kReadAheadBytes;
  run.weigh = [&](size_t i) -> uint64_t {
    ReadAhead& slot = slots[i % window];
    slot.file = ResourceFileAt(reading->tree, ResourceNameFor(listing.PathOf(listing.entries[i])));
    slot.readable = false;
    slot.link = false;
    OpenResource(reading, &slot);
    return slot.readable ? slot.source.size : 0;
  };
  run.work = [&](size_t i) {
    ReadAhead& slot = slots[i % window];
    if (slot.readable) {
      slot.readable = ReadWholeSource(slot.messages.reporter(), slot.file.path, slot.source,
                                      &slot.image);
    }
    slot.source = DataSource();
  };
  run.commit = [&](size_t i) {
    ReadAhead& slot = slots[i % window];
    slot.messages.ForwardTo(reporter);  // ReadWholeFile's message is the report
    if (!slot.readable) {
      ok = false;
    } else if (!WriteResource(reporter, data, slot.file.path, slot.image, position,
                              &(*placements)[i])) {
      ok = false;
    }
    slot.image = FileImage();
    ReportProgress(reporter, {kPackaging, i + 1, count, *position, 0});
  };
  RunInOrder(run);
  if (!data->Flush()) ok = false;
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
bool WriteChunkDigests(const Reporter& reporter, const KeySet& keys, TocBytes* toc,
                       const File& data, uint32_t data_size, uint32_t chunk_count, unsigned jobs) {
  bool ok = true;
  std::vector<ChunkDigest> chunks(chunk_count);
  BufferPool buffers(kDataChunkSize);
  ReportProgress(reporter, {kDigesting, 0, chunk_count, 0, data_size});
  OrderedWork run;
  run.count = chunk_count;
  run.jobs = std::min(jobs, kMostDigestThreads);
  run.work = [&](size_t i) {
    const DataChunk chunk = ChunkOf(data_size, chunk_count, static_cast<uint32_t>(i));
    const BufferPool::Lease buffer = buffers.Take();
    ChunkDigest& result = chunks[i];
    result.read = static_cast<uint32_t>(data.ReadAt(chunk.offset, buffer.get(), chunk.length));
    result.computed =
        result.read == chunk.length && SaltedSha1(keys, buffer.get(), chunk.length, result.digest);
  };
  run.commit = [&](size_t i) {
    const uint32_t index = static_cast<uint32_t>(i);
    const uint32_t length = ChunkOf(data_size, chunk_count, index).length;
    ChunkDigest& result = chunks[i];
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
    toc->Append(result.digest, sizeof result.digest);
    toc->Fill(0, kHashEntrySize - kDigestSize);
    const uint64_t digested = uint64_t{index} + 1;
    ReportProgress(reporter, {kDigesting, digested, chunk_count,
                              std::min<uint64_t>(data_size, digested * kDataChunkSize),
                              data_size});
  };
  RunInOrder(run);
  return ok;
}

// Appends a signature field over the TOC's bytes so far: signed with the
// signing key of `keys`, or placeholder bytes without one (or when signing
// fails, which fails the run). `signature` is 1 or 2, for the message.
bool AppendSignature(const Reporter& reporter, const KeySet& keys, TocBytes* toc,
                     int signature) {
  if (keys.signing_key != nullptr) {
    uint8_t value[kSignatureSize];
    if (SignEncryptionSignature(keys, toc->bytes.data(), static_cast<uint32_t>(toc->bytes.size()),
                                value)) {
      toc->Append(value, sizeof value);
      return true;
    }
    Report(reporter, "%s error TOC resource package Encryption signature %d could not be "
          "calculated.\n",
          kTag, signature);
    toc->Fill(kSignatureFill, kSignatureSize);
    return false;
  }
  toc->Fill(kSignatureFill, kSignatureSize);
  return true;
}

// Makes the TOC: the header, the chunk digests (read back from the DATA
// file), the records, and both signature fields.
bool MakeToc(const Reporter& reporter, const KeySet& keys, TocBytes* toc, const File& data,
             const ResourceListing& listing, const std::vector<Placement>& placements,
             uint32_t data_size, uint32_t array_size, unsigned jobs) {
  bool ok = true;
  const uint32_t chunk_count = static_cast<uint32_t>(ChunkCount(data_size));
  const TocAreas areas = ComputeTocAreas(chunk_count, array_size, 0);
  toc->bytes.reserve(areas.end);

  toc->Append(kMagic, sizeof kMagic);
  toc->AppendU32(kTocVersion);
  toc->AppendU32(static_cast<uint32_t>(listing.entries.size()));
  toc->AppendU32(data_size);
  toc->Fill(kReservedFill, 16);
  toc->AppendU32(chunk_count);
  toc->AppendU32(array_size);
  toc->Append(kOffsetMagic, sizeof kOffsetMagic);

  if (!WriteChunkDigests(reporter, keys, toc, data, data_size, chunk_count, jobs)) ok = false;
  toc->Fill(0, kHashEntrySize * chunk_count);  // ItemB

  for (size_t i = 0; i < listing.entries.size(); ++i) {
    const ListingEntry& entry = listing.entries[i];
    uint8_t head[kItemResourceHeadSize];
    StoreItemResourceHead(head, placements[i].resource_size, placements[i].resource_offset,
                          entry.class_object_type_node, entry.path_length, entry.flag);
    toc->Append(head, sizeof head);
    toc->Append(listing.PathOf(entry).data(), entry.path_length);
  }

  if (!AppendSignature(reporter, keys, toc, 1)) ok = false;  // EncryptionSignature1
  toc->Fill(kReservedFill, kDigestSize);                      // Hash2
  toc->Fill(0, kHash2Size - kDigestSize);
  toc->Fill(0, kZeroPadding1Size);
  toc->AppendU32(0);  // NumofHashTypeD
  if (!AppendSignature(reporter, keys, toc, 2)) ok = false;  // EncryptionSignature2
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

// The runtime error number that creating a file in a directory that could
// not be opened (with the Windows error code `code`) would give.
int CreationErrorNumber(uint32_t code) {
  switch (code) {
    case kErrorPathNotFound: return kErrnoNotFound;
    case 5: return kErrnoAccess;  // ERROR_ACCESS_DENIED
    default: return static_cast<int>(code & 0xFFFF);
  }
}

}  // namespace

bool PackageResources(const Reporter& reporter, const wchar_t* listing_path, unsigned jobs,
                      const KeySet& keys, FileSystem& files) {
  if (listing_path == nullptr || !EndsWithNoCase(listing_path, kListingSuffix)) {
    Report(reporter, "%s error resource package listing filename must end with \".toc.data.csv\".\n",
          kTag);
    return false;
  }
  if (jobs == 0) jobs = 1;
  const WideString listing_name(listing_path);
  const WideString base = listing_name.substr(0, listing_name.size() - kListingSuffixLength);
  // The package's own name, in front of ".toc.data.csv": "", "." or ".."
  // would make the resource directory the listing's directory itself or its
  // parent, and the package ".toc" and ".data".
  const std::wstring_view base_name = FileNamePart(base);
  const WideString directory_shown(std::wstring_view(base).substr(0, base.size() - base_name.size()));
  if (NameLeadsAway(base_name) ||
      (base_name.size() == base.size() && !base.empty() && IsPathSeparator(base[0]))) {
    Report(reporter, "%s error resource package listing filename \"%ls\" has no name of its own "
           "in front of \".toc.data.csv\".\n",
           kTag, listing_path);
    return false;
  }
  DataSource listing_source;
  if (!OpenDataSource(files, reporter, listing_name, &listing_source)) return false;

  const WideString toc_path = base + L".toc";
  const WideString data_path = base + L".data";
  const WideString base_on_disk = NameOnDisk(base_name);
  const ResourceDirectory tree = ResourceDirectoryAt(directory_shown + base_on_disk + L"/");

  // The new TOC and DATA are written under temporary names in the listing's
  // directory and take their own names only once both are complete and on
  // disk: a run that fails or is stopped leaves the earlier pair as it was.
  uint32_t code = 0;
  std::unique_ptr<Directory> directory =
      files.OpenDirectory(directory_shown.empty() ? WideString(L".") : directory_shown, &code);
  if (directory == nullptr) {
    ReportOpenWriteFailure(reporter, toc_path, CreationErrorNumber(code));
    ReportOpenWriteFailure(reporter, data_path, CreationErrorNumber(code));
    return false;
  }
  // One run at a time writes a package: another would mix its files with
  // this one's. Where no lock can be made, no file can be either, and what
  // follows says why.
  bool in_use = false;
  int lock_error = 0;
  const std::unique_ptr<FileLock> lock =
      directory->Lock(base_on_disk + L".toc.lock", &in_use, &lock_error);
  if (in_use) {
    Report(reporter, "%s error \"%ls\" is in use by another run of the program (lock file "
           "\"%ls.lock\"), so nothing is packaged.\n",
           kTag, toc_path.c_str(), toc_path.c_str());
    return false;
  }
  const WideString toc_name = base_on_disk + L".toc";
  const WideString data_name = base_on_disk + L".data";
  ReplacingFile toc;
  ReplacingFile data;
  auto create = [&](const WideString& name, const WideString& shown, ReplacingFile* file) {
    int error_number = 0;
    // A directory at the name would refuse the rename at the end.
    if (directory->Look(name).kind == EntryKind::kDirectory) {
      error_number = DirectoryOpenError();
    } else if (file->Create(*directory, name, &error_number)) {
      return true;
    }
    ReportOpenWriteFailure(reporter, shown, error_number);
    return false;
  };
  const bool toc_created = create(toc_name, toc_path, &toc);
  const bool data_created = create(data_name, data_path, &data);
  if (!toc_created || !data_created) return false;

  // The listing is read in pieces, and each line it rejects is reported as
  // it is met: what is kept grows with the accepted lines alone.
  bool ok = true;
  ListingReader reader([&](const RejectedLine& line) {
    ReportRejectedLine(reporter, line);
    // Such a line names a file outside the directory beside the listing.
    if (line.fault == ListingFault::DotDotName) ok = false;
  });
  if (!ReadSourceInPieces(reporter, listing_name, listing_source, kListingPieceSize,
                          [&reader](const uint8_t* bytes, size_t length) {
                            reader.Feed(bytes, length);
                          })) {
    return false;
  }
  reader.Finish();
  listing_source = DataSource();
  const ResourceListing listing = std::move(reader.listing());
  // The array's size, and with it the smallest TOC these records allow, is
  // known before any resource is read; in 64 bits, since a listing of up to
  // 4 GiB can describe a larger array than 32 bits hold.
  const uint64_t array_size =
      kItemResourceHeadSize * listing.entries.size() + listing.paths.size();
  const uint64_t smallest_toc = ComputeTocAreas(0, 0, 0).end + array_size;
  if (smallest_toc > kLargestTocSize) {
    ReportTocTooLarge(reporter, smallest_toc);
    return false;
  }
  std::vector<Placement> placements(listing.entries.size());

  ReadContext reading;
  reading.listing_directory = directory.get();
  reading.directory_shown = directory_shown;
  reading.base_on_disk = base_on_disk;
  reading.tree = tree;
  DataWriter data_writer(data.file());
  uint32_t data_size = 0;
  if (!WriteData(reporter, &data_writer, &reading, listing, &placements, &data_size, jobs)) {
    ok = false;
  }
  const uint64_t toc_size =
      ComputeTocAreas(static_cast<uint32_t>(ChunkCount(data_size)), 0, 0).end + array_size;
  if (toc_size > kLargestTocSize) {
    // The chunk digests take the TOC past the largest size.
    ReportTocTooLarge(reporter, toc_size);
    return false;
  }
  TocBytes toc_bytes;
  if (!MakeToc(reporter, keys, &toc_bytes, data.file(), listing, placements, data_size,
               static_cast<uint32_t>(array_size), jobs)) {
    ok = false;
  }
  const bool toc_written =
      toc.file().Write(toc_bytes.bytes.data(), toc_bytes.bytes.size()) == toc_bytes.bytes.size();
  // A write of the DATA's buffer that fell short lost bytes that no message
  // may have named yet (the fill after a resource, the last of the buffer).
  if (data_writer.failed() || !data.Finish()) {
    Report(reporter, "%s error could not finish writing file \"%ls\".\n", kTag, data_path.c_str());
    ok = false;
  }
  if (!toc_written || !toc.Finish()) {
    Report(reporter, "%s error could not finish writing file \"%ls\".\n", kTag, toc_path.c_str());
    ok = false;
  }
  if (!ok) return false;  // the temporaries go, the earlier pair stays
  // The DATA first: until the TOC follows, the earlier TOC stands beside a
  // DATA it does not describe, which a check reports. The earlier DATA is
  // kept aside meanwhile and put back should the TOC not take its name, so
  // that a run that fails leaves the earlier pair as it was.
  WideString earlier_data;
  if (data.Commit(&earlier_data) != 0) {
    Report(reporter, "%s error could not finish writing file \"%ls\".\n", kTag, data_path.c_str());
    return false;
  }
  if (toc.Commit() != 0) {
    if (earlier_data.empty()) {
      directory->Remove(data_name);
    } else {
      directory->Rename(earlier_data, data_name);
    }
    Report(reporter, "%s error could not finish writing file \"%ls\".\n", kTag, toc_path.c_str());
    return false;
  }
  if (!earlier_data.empty()) directory->Remove(earlier_data);
  return true;
}

}  // namespace morvale
