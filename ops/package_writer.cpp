// Writing a package: every resource is measured first, so that its place in
// the DATA, and the DATA's size, are known before a byte is written; then the
// DATA is filled on several threads, each resource at its own place, by
// positioned writes, and each chunk is digested as soon as all of its bytes
// are in, read back from the system's cache by whichever thread put its last
// bytes there. No mapping of the file is made: another process could cut the
// file under it, and the program would die of the fault; nor does the
// program's memory grow with the DATA. The TOC is made in memory, signed,
// and each signature checked. Messages come in record order, so they, the
// bytes and the result do not depend on the number of threads.
#include "morvale/ops/package_writer.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "morvale/format/package_layout.h"
#include "morvale/support/buffer.h"
#include "morvale/support/digest.h"
#include "morvale/support/pair_commit.h"
#include "morvale/support/parallel.h"
#include "morvale/support/paths.h"
#include "morvale/support/thread_limits.h"

namespace morvale {

namespace {

constexpr char kTag[] = "PackageResources";
constexpr Activity kMeasuring = Activity::kMeasuring;
constexpr Activity kPackaging = Activity::kPackaging;
constexpr uint8_t kReservedFill = 0xAE;
// The most threads that read resource files and write the DATA, whatever
// the job count: each holds a directory and a file open, and a buffer.
constexpr unsigned kMostWriters = 64;
constexpr unsigned kHandlesPerWriter = 2;
// Resources taken ahead of the one whose messages are reported next: their
// slots hold only messages, and a large resource must not hold up the
// threads behind it.
constexpr size_t kWindow = 4096;
// Each thread writes the DATA through a buffer this big, between whose
// pieces a stop is seen; a DATA in memory takes its resources' bytes
// straight in, in pieces of kCopyPiece.
constexpr size_t kWriteBuffer = size_t{256} << 10;
constexpr size_t kCopyPiece = size_t{8} << 20;

// Where a resource was placed in the DATA.
struct Placement {
  uint32_t resource_size = 0;
  uint32_t resource_offset = 0;
};

// What each thread keeps from resource to resource: its way through each
// resource directory, and a buffer for the resources' bytes and the chunks
// read back.
struct WriterState {
  std::vector<std::optional<DirectoryWalk>> walks;  // by tree
  AlignedBytes buffer;
};

// The bytes of one resource as they are read: a source of their own, or a
// part of a package's DATA.
struct ResourceSource {
  DataSource own;
  const DataSource* within = nullptr;  // the package's DATA, for a part of it
  uint64_t start = 0;                  // where the part begins
  uint32_t part_size = 0;

  uint32_t size() const { return within != nullptr ? part_size : own.size; }
  const File* file() const { return within != nullptr ? nullptr : own.file.get(); }
  size_t Read(uint64_t offset, uint8_t* buffer, size_t length) const {
    if (within == nullptr) return ReadAt(own, offset, buffer, length);
    if (offset >= part_size) return 0;
    length = static_cast<size_t>(std::min<uint64_t>(length, part_size - offset));
    return ReadAt(*within, start + offset, buffer, length);
  }
};

// What measuring one resource gave: its messages, and its failure or its
// size and identity.
struct Measured {
  MessageLog messages;
  Error failure;
  uint32_t size = 0;
  FileIdentity identity;

  // Made ready for the next resource that takes the slot.
  void Reset() {
    messages.Clear();
    failure = Error();
    size = 0;
    identity = FileIdentity();
  }
};

// What writing one resource gave.
struct Written {
  MessageLog messages;
  Error failure;
  bool fill_lost = false;  // alignment fill, which has no message of its own, fell short

  // Made ready for the next resource that takes the slot.
  void Reset() {
    messages.Clear();
    failure = Error();
    fill_lost = false;
  }
};

// Which file a resource was when it was measured, in 8 bytes (0 for none
// known): a record is kept of every resource, by the million.
uint64_t IdentityKey(const FileIdentity& identity) {
  if (!identity.known) return 0;
  uint64_t key = identity.volume * 0x9e3779b97f4a7c15ull ^ identity.index;
  key = (key ^ (key >> 31)) * 0xbf58476d1ce4e5b9ull;
  return (key ^ (key >> 29)) | 1;
}

// A chunk's digest, made by the thread that wrote its last bytes.
struct ChunkDigest {
  bool read = true;      // its bytes could be read back from the file
  uint32_t bytes_read = 0;
  bool computed = false;
  uint8_t digest[kDigestSize];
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

// Reports that the temporary `temporary` of the file shown as `shown` was
// cut or replaced by another process as it was written; that failure.
Error ReportChanged(const Reporter& reporter, const WideString& shown,
                    const WideString& temporary) {
  return ReportFailure(reporter, ErrorKind::kIo, {},
                       "%s error \"%ls%ls\", the new file of \"%ls\", was changed by another "
                       "process while it was written, so nothing is replaced.\n",
                       kTag, ParentDirectory(shown).c_str(), temporary.c_str(), shown.c_str());
}

// The resources' bytes, what is known of them, and where they go.
class Writer {
 public:
  Writer(const Reporter& reporter, const PackagingInput& input, const PackagingOptions& options)
      : reporter_(reporter), input_(input), options_(options),
        count_(input.records.entries.size()), placements_(count_), measured_identity_(count_, 0) {}

  Error Run(PackagingOutput* output);

 private:
  // The path that messages about resource `index` show.
  WideString ShownPath(size_t index) const;
  // Opens the bytes of resource `index` into `source`; the failure after its
  // messages (into `reporter`) when it cannot.
  Error Open(size_t index, WriterState* state, const Reporter& reporter,
             ResourceSource* source) const;
  // Reports that resource `index` gave only `read` of its bytes; the failure.
  Error ReportShortRead(const Reporter& reporter, size_t index, const ResourceSource& source,
                        uint64_t read) const;
  Error Measure();
  Error Fill(PackagingOutput* output);
  // Where the bytes that resource `index` puts into the DATA begin (the fill
  // in front of it first, if it moved to a block) and end (after the
  // alignment fill behind it).
  uint64_t OwnedStart(size_t index) const { return index == 0 ? 0 : OwnedEnd(index - 1); }
  uint64_t OwnedEnd(size_t index) const {
    return AlignUp(uint64_t{placements_[index].resource_offset} + placements_[index].resource_size);
  }
  // Opens resource `index` as Open does, and checks that it is the file
  // of the size measured; the failure after its message otherwise.
  Error OpenMeasured(size_t index, WriterState* state, const Reporter& reporter,
                     ResourceSource* source) const;
  // Splits the records into groups of neighbours whose bytes in the DATA
  // fit the write buffer together (or one larger record alone).
  void Group();
  void WriteGroup(size_t group, WriterState* state, Written* written);
  void WriteOne(size_t index, WriterState* state, Written* written);
  // Reports where the write of the bytes [from, to) of the records
  // [first, end), gathered, stopped at `at`.
  void ReportShortGroup(size_t first, size_t end, uint64_t at, Written* written) const;
  bool PutBytes(uint64_t offset, const uint8_t* bytes, size_t length);
  // Writes the fill of [from, to); false when that falls short, and then,
  // with a `reporter`, keeps in `failure` that the block fill before
  // resource `index` failed.
  bool PutGap(uint64_t from, uint64_t to, const Reporter* reporter, size_t index, Error* failure);
  void ChunkBytesIn(uint64_t from, uint64_t to, WriterState* state);
  Error MakeToc(TocBytes* toc);
  // Tells options_.placed where every resource went.
  void TellPlaces() const;

  const Reporter& reporter_;
  const PackagingInput& input_;
  const PackagingOptions& options_;
  const size_t count_;
  // Each resource's size, as measured, and place.
  std::vector<Placement> placements_;
  // Where each group of records that is written at once begins; the last
  // is count_.
  std::vector<size_t> group_starts_;
  std::vector<uint64_t> measured_identity_;  // IdentityKey
  uint32_t data_size_ = 0;
  uint32_t chunk_count_ = 0;
  // Where the DATA goes: memory (`base_`), or positioned writes to a file.
  uint8_t* base_ = nullptr;
  File* data_file_ = nullptr;
  std::unique_ptr<std::atomic<uint32_t>[]> chunk_bytes_left_;
  std::vector<ChunkDigest> digests_;
  std::atomic<bool> data_cut_{false};  // found shorter than its length as a chunk was read back
};

WideString Writer::ShownPath(size_t index) const {
  const ResourceBytes* source = input_.sources.empty() ? nullptr : &input_.sources[index];
  if (source != nullptr && source->from == ResourceBytes::From::kPath) return source->path;
  const WideString name = ResourceNameFor(input_.records.PathOf(input_.records.entries[index]));
  if (source != nullptr && (source->from == ResourceBytes::From::kMemory ||
                            source->from == ResourceBytes::From::kPackage)) {
    return name;
  }
  const ResourceTree& tree = input_.trees[source != nullptr ? source->tree : 0];
  return ResourceFileAt(tree.shown, source != nullptr && !source->path.empty() ? source->path : name)
      .path;
}

Error Writer::Open(size_t index, WriterState* state, const Reporter& reporter,
                   ResourceSource* source) const {
  const ResourceBytes* from = input_.sources.empty() ? nullptr : &input_.sources[index];
  if (from != nullptr && from->from == ResourceBytes::From::kMemory) {
    source->own = MemorySource(from->bytes, from->size);
    return {};
  }
  if (from != nullptr && from->from == ResourceBytes::From::kPackage) {
    source->within = input_.package_data;
    source->start = from->offset;
    source->part_size = from->size;
    return {};
  }
  if (from != nullptr && from->from == ResourceBytes::From::kPath) {
    return OpenDataSource(*options_.files, reporter, from->path, &source->own);
  }
  // A file of a resource directory, opened name by name from the directory
  // that holds it, never through a link.
  const uint32_t tree_index = from != nullptr ? from->tree : 0;
  const ResourceTree& tree = input_.trees[tree_index];
  const ResourceFile file = ResourceFileAt(
      tree.shown, from != nullptr && !from->path.empty()
                      ? from->path
                      : ResourceNameFor(input_.records.PathOf(input_.records.entries[index])));
  if (!PathFitsTheSystem(file.path)) {
    OpenFailure too_long;
    too_long.error_number = kErrnoNameTooLong;
    return ReportOpenFailure(reporter, file.path, too_long);
  }
  if (state->walks.size() < input_.trees.size()) state->walks.resize(input_.trees.size());
  std::optional<DirectoryWalk>& walk = state->walks[tree_index];
  if (!walk) walk.emplace(*tree.parent);
  const WideString relative =
      tree.name.empty() ? WideString(DirectoryPartOf(file.name_on_disk))
                        : tree.name + L"/" + WideString(DirectoryPartOf(file.name_on_disk));
  DirectoryFailure failure;
  size_t failed_end = 0;
  Directory* directory = walk->Enter(relative, false, &failure, &failed_end);
  if (directory == nullptr) {
    if (failure.link) {
      return ReportFailure(reporter, ErrorKind::kIo, {},
                           "%s error resource file \"%ls\" is not read as \"%ls\" is a link, "
                           "and no link below the listing's directory is followed.\n",
                           kTag, file.path.c_str(),
                           (tree.parent_shown + relative.substr(0, failed_end)).c_str());
    }
    OpenFailure open_failure;
    open_failure.error_number = failure.error_number;
    return ReportOpenFailure(reporter, file.path, open_failure);
  }
  bool link = false;
  const Error error = OpenDataSourceIn(*directory, FilePartOf(file.name_on_disk), reporter,
                                       file.path, &source->own, &link);
  if (!link) return error;
  return ReportFailure(reporter, ErrorKind::kIo, {},
                       "%s error resource file \"%ls\" is not read as it is a link, and no link "
                       "below the listing's directory is followed.\n",
                       kTag, file.path.c_str());
}

Error Writer::ReportShortRead(const Reporter& reporter, size_t index,
                              const ResourceSource& source, uint64_t read) const {
  if (source.within == nullptr) {
    return morvale::ReportShortRead(reporter, ShownPath(index), source.own, read);
  }
  // A package's DATA cut short since it was opened.
  return ReportFailure(reporter, ErrorKind::kIo, {},
                       "%s error did not read whole resource of element 0x%x (whole 0x%08x) "
                       "(read 0x%08x) (file \"%ls\").\n",
                       kTag, input_.sources[index].ordinal, source.part_size,
                       static_cast<unsigned>(read), input_.package_data_shown.c_str());
}

unsigned WriterCount(unsigned jobs) {
  return std::max(1u, std::min({ResolveJobCount(jobs), kMostWriters,
                                ThreadsForFileHandles(kHandlesPerWriter)}));
}

// Every resource opened and measured, in record order, and placed by the
// placement rule: the DATA's size and every offset follow from the sizes.
Error Writer::Measure() {
  Error first;
  uint32_t position = 0;
  ReportProgress(reporter_, {kMeasuring, 0, count_, 0, 0});
  OrderedWork<Measured, WriterState> run;
  run.count = count_;
  run.jobs = WriterCount(options_.jobs);
  run.window = kWindow;
  run.cancel = options_.cancel;
  run.work = [&](size_t i, Measured& slot, WriterState& state) {
    ResourceSource source;
    slot.failure = Open(i, &state, slot.messages.reporter(), &source);
    if (!slot.failure.ok()) return;
    slot.size = source.size();
    slot.identity = source.file() != nullptr ? source.file()->Identity() : FileIdentity();
  };
  run.commit = [&](size_t i, Measured& slot) {
    slot.messages.ForwardTo(reporter_);  // ReadWholeFile's message is the report
    if (!slot.failure.ok()) {
      KeepFirst(&first, slot.failure);
    } else {
      measured_identity_[i] = IdentityKey(slot.identity);
      if (slot.size > kDataBlockSize) {
        Report(reporter_, "%s WARNING resource \"%ls\" is larger than 0x00ff0000 in size. Unknown "
               "if the game will accept this (without error or crash).\n",
               kTag, ShownPath(i).c_str());
      }
      uint32_t start = 0;
      if (!PlaceResource(position, slot.size, &start)) {
        KeepFirst(&first, ReportFailure(reporter_, ErrorKind::kFormat, {},
                                        "%s error resource file \"%ls\" does not fit in the "
                                        ".DATA resource package, which cannot exceed 0xffffffff "
                                        "bytes.\n",
                                        kTag, ShownPath(i).c_str()));
      } else {
        placements_[i] = {slot.size, start};
        position = static_cast<uint32_t>(AlignUp(uint64_t{start} + slot.size));
      }
    }
    ReportProgress(reporter_, {kMeasuring, i + 1, count_, 0, 0});
    slot.Reset();
  };
  if (!RunInOrder(run)) return Cancelled();
  data_size_ = position;
  chunk_count_ = static_cast<uint32_t>(ChunkCount(data_size_));
  return first;
}

bool Writer::PutBytes(uint64_t offset, const uint8_t* bytes, size_t length) {
  if (base_ != nullptr) {
    std::memcpy(base_ + offset, bytes, length);
    return true;
  }
  return data_file_->WriteAt(offset, bytes, length) == length;
}

bool Writer::PutGap(uint64_t from, uint64_t to, const Reporter* reporter, size_t index,
                    Error* failure) {
  uint8_t fill[4096];
  while (from < to) {
    const size_t piece = static_cast<size_t>(std::min<uint64_t>(to - from, sizeof fill));
    for (size_t k = 0; k < piece; ++k) fill[k] = GapByte(from + k);
    if (!PutBytes(from, fill, piece)) {
      if (reporter != nullptr) {
        KeepFirst(failure, ReportFailure(*reporter, ErrorKind::kIo, {},
                                         "%s error failed to pad space before resource file "
                                         "\"%ls\" in .DATA resource package.\n",
                                         kTag, ShownPath(index).c_str()));
      }
      return false;
    }
    from += piece;
  }
  return true;
}

// Counts the bytes [from, to) of the DATA as in, and digests each chunk
// whose last bytes they were.
void Writer::ChunkBytesIn(uint64_t from, uint64_t to, WriterState* state) {
  while (from < to) {
    const uint32_t chunk = static_cast<uint32_t>(from / kDataChunkSize);
    const uint64_t chunk_end = std::min<uint64_t>(uint64_t{chunk + 1} * kDataChunkSize, data_size_);
    const uint64_t end = std::min(to, chunk_end);
    const uint32_t bytes = static_cast<uint32_t>(end - from);
    if (chunk_bytes_left_[chunk].fetch_sub(bytes, std::memory_order_acq_rel) == bytes) {
      const DataChunk whole = ChunkOf(data_size_, chunk_count_, chunk);
      ChunkDigest& result = digests_[chunk];
      const uint8_t* bytes_in = nullptr;
      if (base_ != nullptr) {
        bytes_in = base_ + whole.offset;
      } else {
        // Where the DATA is not mapped, the chunk comes back from the file,
        // which the system still holds in memory.
        if (!state->buffer) state->buffer = NewAlignedBytes(kDataChunkSize);
        result.bytes_read =
            static_cast<uint32_t>(data_file_->ReadAt(whole.offset, state->buffer.get(), whole.length));
        result.read = result.bytes_read == whole.length;
        bytes_in = state->buffer.get();
        // Its whole length was taken before anything was written, and only
        // another process makes it shorter, cutting bytes that are in
        // already: the chunks digested would no longer be the file's.
        if (data_file_->Length() != int64_t{data_size_}) data_cut_.store(true);
      }
      result.computed = result.read && SaltedSha1(*options_.keys, bytes_in, whole.length,
                                                  result.digest);
      // Its bytes head for the disk now, so that the flush at the end, which
      // must not be left out, waits for little.
      if (data_file_ != nullptr) data_file_->StartWriteback(whole.offset, whole.length);
    }
    from = end;
  }
}

Error Writer::OpenMeasured(size_t index, WriterState* state, const Reporter& reporter,
                           ResourceSource* source) const {
  const Error opened = Open(index, state, reporter, source);
  if (!opened.ok()) return opened;
  const uint64_t identity =
      source->file() != nullptr ? IdentityKey(source->file()->Identity()) : uint64_t{0};
  const uint32_t measured = placements_[index].resource_size;
  if (source->size() == measured &&
      (identity == measured_identity_[index] || measured_identity_[index] == 0)) {
    return {};
  }
  return ReportFailure(reporter, ErrorKind::kIo, {},
                       "%s error resource file \"%ls\" changed while it was packaged (0x%08x "
                       "bytes when measured, 0x%08x bytes when read).\n",
                       kTag, ShownPath(index).c_str(), measured, source->size());
}

void Writer::Group() {
  group_starts_.clear();
  uint64_t gathered = 0;
  for (size_t i = 0; i < count_; ++i) {
    const uint64_t owned = OwnedEnd(i) - OwnedStart(i);
    if (group_starts_.empty() || gathered + owned > kWriteBuffer) {
      group_starts_.push_back(i);
      gathered = 0;
    }
    gathered += owned;
  }
  group_starts_.push_back(count_);
}

// Writes the records of group `group`: one larger than the write buffer on
// its own (WriteOne), or its small neighbours with the fill around them,
// gathered in the thread's buffer and written at once, so that a million
// resources of a byte do not cost two writes each.
void Writer::WriteGroup(size_t group, WriterState* state, Written* written) {
  const size_t first = group_starts_[group];
  const size_t end = group_starts_[group + 1];
  const uint64_t from = OwnedStart(first);
  const uint64_t to = OwnedEnd(end - 1);
  if (end - first == 1 && to - from > kWriteBuffer) return WriteOne(first, state, written);
  if (options_.cancel != nullptr && options_.cancel->cancelled()) {
    KeepFirst(&written->failure, Cancelled());
    return;
  }
  const Reporter& reporter = written->messages.reporter();
  // Where the group's bytes go: straight into a DATA in memory, or into the
  // buffer, its first byte the group's first.
  uint8_t* gathered = base_ != nullptr ? base_ + from : nullptr;
  if (gathered == nullptr) {
    if (!state->buffer) state->buffer = NewAlignedBytes(kDataChunkSize);
    gathered = state->buffer.get();
  }
  const auto fill = [&](uint64_t at, uint64_t until) {
    for (; at < until; ++at) gathered[at - from] = GapByte(at);
  };
  for (size_t i = first; i < end; ++i) {
    const Placement& placement = placements_[i];
    const uint64_t start = placement.resource_offset;
    fill(OwnedStart(i), start);
    if (placement.resource_size > 0) {
      ResourceSource source;
      Error error = OpenMeasured(i, state, reporter, &source);
      if (error.ok()) {
        const size_t read = source.Read(0, gathered + (start - from), placement.resource_size);
        if (read < placement.resource_size) {
          error = ReportShortRead(reporter, i, source, read);
        }
      }
      KeepFirst(&written->failure, error);
    }
    fill(start + placement.resource_size, OwnedEnd(i));
  }
  if (base_ == nullptr) {
    const size_t put = data_file_->WriteAt(from, gathered, static_cast<size_t>(to - from));
    if (put < to - from) ReportShortGroup(first, end, from + put, written);
  }
  ChunkBytesIn(from, to, state);
}

void Writer::ReportShortGroup(size_t first, size_t end, uint64_t at, Written* written) const {
  for (size_t i = first; i < end; ++i) {
    if (at >= OwnedEnd(i)) continue;
    const Placement& placement = placements_[i];
    const Reporter& reporter = written->messages.reporter();
    if (at < placement.resource_offset) {
      KeepFirst(&written->failure, ReportFailure(reporter, ErrorKind::kIo, {},
                                                 "%s error failed to pad space before resource "
                                                 "file \"%ls\" in .DATA resource package.\n",
                                                 kTag, ShownPath(i).c_str()));
    } else if (at < uint64_t{placement.resource_offset} + placement.resource_size) {
      KeepFirst(&written->failure,
                ReportFailure(reporter, ErrorKind::kIo, {},
                              "%s error did not write whole resource file \"%ls\" to .DATA "
                              "resource package (whole 0x%08x) (written 0x%08x).\n",
                              kTag, ShownPath(i).c_str(), placement.resource_size,
                              static_cast<uint32_t>(at - placement.resource_offset)));
    } else {
      written->fill_lost = true;
    }
    return;
  }
}

void Writer::WriteOne(size_t index, WriterState* state, Written* written) {
  const Reporter& reporter = written->messages.reporter();
  const Placement& placement = placements_[index];
  const uint64_t start = placement.resource_offset;
  const uint64_t end = start + placement.resource_size;
  Error* const failure = &written->failure;
  PutGap(OwnedStart(index), start, &reporter, index, failure);
  if (placement.resource_size > 0) {
    ResourceSource source;
    const Error opened = OpenMeasured(index, state, reporter, &source);
    if (!opened.ok()) {
      KeepFirst(failure, opened);
    } else {
      uint64_t done = 0;
      while (done < placement.resource_size) {
        if (options_.cancel != nullptr && options_.cancel->cancelled()) {
          KeepFirst(failure, Cancelled());
          break;
        }
        const size_t piece = static_cast<size_t>(std::min<uint64_t>(
            placement.resource_size - done, base_ != nullptr ? kCopyPiece : kWriteBuffer));
        uint8_t* into = nullptr;
        if (base_ != nullptr) {
          into = base_ + start + done;  // read straight into the DATA in memory
        } else {
          if (!state->buffer) state->buffer = NewAlignedBytes(kDataChunkSize);
          into = state->buffer.get();
        }
        const size_t read = source.Read(done, into, piece);
        if (read < piece) {
          KeepFirst(failure, ReportShortRead(reporter, index, source, done + read));
          break;
        }
        if (base_ == nullptr) {
          const size_t put = data_file_->WriteAt(start + done, into, piece);
          if (put < piece) {
            KeepFirst(failure, ReportFailure(reporter, ErrorKind::kIo, {},
                                             "%s error did not write whole resource file \"%ls\" "
                                             "to .DATA resource package (whole 0x%08x) (written "
                                             "0x%08x).\n",
                                             kTag, ShownPath(index).c_str(),
                                             placement.resource_size,
                                             static_cast<uint32_t>(done + put)));
            break;
          }
        }
        done += piece;
      }
    }
  }
  // The alignment fill has no message of its own: the DATA's is said once
  // every resource was written.
  if (!PutGap(end, OwnedEnd(index), nullptr, index, failure)) written->fill_lost = true;
  ChunkBytesIn(OwnedStart(index), OwnedEnd(index), state);
}

// Fills the DATA: every resource at its place, with the fill in front and
// behind, each chunk digested once its bytes are in.
Error Writer::Fill(PackagingOutput* output) {
  if (output->data_bytes != nullptr) {
    output->data_bytes->assign(data_size_, 0);
    base_ = output->data_bytes->data();
  } else {
    data_file_ = &output->data->file();
    // The whole DATA's space is taken now where the file system can, so
    // that a full disk is said before anything is written.
    const int error_number = data_file_->Reserve(data_size_);
    if (error_number == kErrnoNoSpace) {
      return ReportFailure(reporter_, ErrorKind::kIo, RuntimeCause(error_number),
                           "%s error no space for the 0x%08x bytes of .DATA resource package "
                           "\"%ls\".\n",
                           kTag, data_size_, output->data_path.c_str());
    }
    if (error_number != 0) {
      return ReportFailure(reporter_, ErrorKind::kIo, RuntimeCause(error_number),
                           "%s error could not make room for the 0x%08x bytes of .DATA resource "
                           "package \"%ls\" (error %d).\n",
                           kTag, data_size_, output->data_path.c_str(), error_number);
    }
  }
  chunk_bytes_left_.reset(new std::atomic<uint32_t>[chunk_count_]);
  for (uint32_t c = 0; c < chunk_count_; ++c) {
    chunk_bytes_left_[c].store(ChunkOf(data_size_, chunk_count_, c).length);
  }
  digests_.assign(chunk_count_, ChunkDigest());

  Error first;
  bool fill_lost = false;
  Group();
  ReportProgress(reporter_, {kPackaging, 0, count_, 0, data_size_});
  OrderedWork<Written, WriterState> run;
  run.count = group_starts_.size() - 1;
  run.jobs = WriterCount(options_.jobs);
  run.window = kWindow;
  run.cancel = options_.cancel;
  run.work = [&](size_t g, Written& slot, WriterState& state) { WriteGroup(g, &state, &slot); };
  run.commit = [&](size_t g, Written& slot) {
    slot.messages.ForwardTo(reporter_);
    KeepFirst(&first, slot.failure);
    if (slot.fill_lost) fill_lost = true;
    slot.Reset();
    // One report for each record, as the records go.
    for (size_t i = group_starts_[g]; i < group_starts_[g + 1]; ++i) {
      ReportProgress(reporter_, {kPackaging, i + 1, count_, OwnedEnd(i), data_size_});
    }
  };
  if (!RunInOrder(run)) return Cancelled();
  if (data_cut_.load()) {
    KeepFirst(&first, ReportChanged(reporter_, output->data_path, output->data->temporary_name()));
  }
  if (fill_lost) {
    KeepFirst(&first, ReportFailure(reporter_, ErrorKind::kIo, {},
                                    "%s error could not finish writing file \"%ls\".\n", kTag,
                                    output->data_path.c_str()));
  }
  // Which file each resource was is asked no more: its room goes before the
  // TOC is made, which takes more.
  std::vector<uint64_t>().swap(measured_identity_);
  return first;
}

// Appends a signature field over the TOC's bytes so far: signed with the
// signing key, or placeholder bytes without one (or when signing fails,
// which fails the run). `signature` is 1 or 2, for the message.
Error AppendSignature(const Reporter& reporter, const KeySet& keys, TocBytes* toc,
                      int signature) {
  if (keys.signing_key != nullptr) {
    uint8_t value[kSignatureSize];
    if (SignEncryptionSignature(keys, toc->bytes.data(), static_cast<uint32_t>(toc->bytes.size()),
                                value)) {
      toc->Append(value, sizeof value);
      return {};
    }
    toc->Fill(kSignatureFill, kSignatureSize);
    return ReportFailure(reporter, ErrorKind::kCrypto, {},
                         "%s error TOC resource package Encryption signature %d could not be "
                         "calculated.\n",
                         kTag, signature);
  }
  toc->Fill(kSignatureFill, kSignatureSize);
  return {};
}

// The TOC: the header, the chunk digests, the records, both signatures.
Error Writer::MakeToc(TocBytes* toc) {
  Error first;
  const ResourceListing& records = input_.records;
  const uint64_t array_size = kItemResourceHeadSize * records.entries.size() + records.paths.size();
  const TocAreas areas = ComputeTocAreas(chunk_count_, static_cast<uint32_t>(array_size), 0);
  toc->bytes.reserve(areas.end);

  toc->Append(kMagic, sizeof kMagic);
  toc->AppendU32(kTocVersion);
  toc->AppendU32(static_cast<uint32_t>(records.entries.size()));
  toc->AppendU32(data_size_);
  toc->Fill(kReservedFill, 16);
  toc->AppendU32(chunk_count_);
  toc->AppendU32(static_cast<uint32_t>(array_size));
  toc->Append(kOffsetMagic, sizeof kOffsetMagic);

  for (uint32_t c = 0; c < chunk_count_; ++c) {
    ChunkDigest& result = digests_[c];
    const uint32_t length = ChunkOf(data_size_, chunk_count_, c).length;
    if (!result.read) {
      KeepFirst(&first, ReportFailure(reporter_, ErrorKind::kIo, {},
                                      "%s error TOC resource package HashTypeA index 0x%x chunk "
                                      "was not read in whole (requested: 0x%08x. actual: "
                                      "0x%08x).\n",
                                      kTag, c, length, result.bytes_read));
      std::memset(result.digest, kReservedFill, sizeof result.digest);
    } else if (!result.computed) {
      KeepFirst(&first, ReportFailure(reporter_, ErrorKind::kCrypto, {},
                                      "%s error TOC resource package HashTypeA index 0x%x SHA1 "
                                      "plus salt could not be calculated.\n",
                                      kTag, c));
      std::memset(result.digest, kReservedFill, sizeof result.digest);
    }
    toc->Append(result.digest, sizeof result.digest);
    toc->Fill(0, kHashEntrySize - kDigestSize);
  }
  toc->Fill(0, kHashEntrySize * chunk_count_);  // ItemB

  for (size_t i = 0; i < records.entries.size(); ++i) {
    const ListingEntry& entry = records.entries[i];
    uint8_t head[kItemResourceHeadSize];
    StoreItemResourceHead(head, placements_[i].resource_size, placements_[i].resource_offset,
                          entry.class_object_type_node, entry.path_length, entry.flag);
    toc->Append(head, sizeof head);
    toc->Append(records.PathOf(entry).data(), entry.path_length);
  }

  KeepFirst(&first, AppendSignature(reporter_, *options_.keys, toc, 1));  // EncryptionSignature1
  toc->Fill(kReservedFill, kDigestSize);                                 // Hash2
  toc->Fill(0, kHash2Size - kDigestSize);
  toc->Fill(0, kZeroPadding1Size);
  toc->AppendU32(0);  // NumofHashTypeD
  KeepFirst(&first, AppendSignature(reporter_, *options_.keys, toc, 2));  // EncryptionSignature2
  return first;
}

bool Stopped(const CancelToken* cancel) { return cancel != nullptr && cancel->cancelled(); }

Error Writer::Run(PackagingOutput* output) {
  Error failure = Measure();
  if (Stopped(options_.cancel)) return Cancelled();
  if (!failure.ok() || options_.measure_only) return failure;
  const uint64_t array_size =
      kItemResourceHeadSize * input_.records.entries.size() + input_.records.paths.size();
  const uint64_t toc_size = ComputeTocAreas(chunk_count_, 0, 0).end + array_size;
  // The chunk digests take the TOC past the largest size.
  if (toc_size > kLargestTocSize) return ReportTocTooLarge(reporter_, toc_size);
  failure = Fill(output);
  if (Stopped(options_.cancel)) return Cancelled();
  if (!failure.ok()) return failure;
  TocBytes toc;
  failure = MakeToc(&toc);
  if (!failure.ok()) return failure;
  if (output->toc_bytes != nullptr) {
    *output->toc_bytes = std::move(toc.bytes);
    TellPlaces();
    return failure;
  }
  const uint64_t toc_length = toc.bytes.size();
  const bool toc_written =
      output->toc->file().Write(toc.bytes.data(), toc.bytes.size()) == toc.bytes.size();
  std::vector<uint8_t>().swap(toc.bytes);
  if (!output->data->Finish()) {
    KeepFirst(&failure, ReportFailure(reporter_, ErrorKind::kIo, {},
                                      "%s error could not finish writing file \"%ls\".\n", kTag,
                                      output->data_path.c_str()));
  }
  if (!toc_written || !output->toc->Finish()) {
    KeepFirst(&failure, ReportFailure(reporter_, ErrorKind::kIo, {},
                                      "%s error could not finish writing file \"%ls\".\n", kTag,
                                      output->toc_path.c_str()));
  }
  // Failed or stopped: the temporaries go, the earlier pair stays. Once
  // the pair has its names the run is done, and a stop changes nothing.
  if (Stopped(options_.cancel)) return Cancelled();
  if (!failure.ok()) return failure;
  const CommitFailure committed = CommitPair(*output->lock, *output->data, data_size_,
                                             output->data_journal_directory, *output->toc,
                                             toc_length);
  using Step = CommitFailure::Step;
  switch (committed.step) {
    case Step::kNone:
      TellPlaces();
      return failure;
    case Step::kDataChanged:
      return ReportChanged(reporter_, output->data_path, output->data->temporary_name());
    case Step::kTocChanged:
      return ReportChanged(reporter_, output->toc_path, output->toc->temporary_name());
    case Step::kRecord:
      return ReportFailure(reporter_, ErrorKind::kIo, RuntimeCause(committed.error_number),
                           "%s error could not finish writing file \"%ls.lock\".\n", kTag,
                           output->toc_path.c_str());
    case Step::kData:
    case Step::kToc: break;
  }
  return ReportFailure(reporter_, ErrorKind::kIo, RuntimeCause(committed.error_number),
                       "%s error could not finish writing file \"%ls\".\n", kTag,
                       (committed.step == Step::kToc ? output->toc_path : output->data_path).c_str());
}

void Writer::TellPlaces() const {
  if (!options_.placed) return;
  for (size_t i = 0; i < count_; ++i) {
    options_.placed(i, placements_[i].resource_offset, placements_[i].resource_size);
  }
}

}  // namespace

Error ReportTocTooLarge(const Reporter& reporter, uint64_t toc_size) {
  return ReportFailure(reporter, ErrorKind::kFormat, {},
                       "%s error TOC resource package would be 0x%llx bytes, larger than maximum "
                       "(0x6400000) specified by game code.\n",
                       kTag, static_cast<unsigned long long>(toc_size));
}

Error WritePackage(const Reporter& reporter, const PackagingInput& input,
                   const PackagingOptions& options, PackagingOutput* output) {
  Writer writer(reporter, input, options);
  return writer.Run(output);
}

}  // namespace morvale
