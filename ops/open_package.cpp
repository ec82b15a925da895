// Opening a package: the TOC read whole, the DATA opened to read by
// position, the records walked into entries on first use, and resources
// read and digested by entry.
#include "morvale/package.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <utility>

#include "morvale/format/package_layout.h"
#include "morvale/ops/walked_records.h"
#include "morvale/support/digest.h"
#include "morvale/support/pair_commit.h"
#include "morvale/support/print.h"
#include "morvale/support/report.h"
#include "package_state.h"

namespace morvale {

namespace {

constexpr const char* kReadTag = "ReadResource";

// Does nothing for a null `error`, so callers need not test it. Read and Digest call it on success
// as well, which overwrites an older failure in the caller's Error; the Open and FromMemory
// functions call it only on a failure.
void Fail(Error* error, Error what) {
  if (error != nullptr) *error = std::move(what);
}

// Memory that a package of bytes may hold: under 4 GiB, as lengths are 32 bits.
bool FitsALength(const std::vector<uint8_t>& bytes, const char* what, Error* error) {
  // 0xffffffff bytes still pass; one byte more would no longer fit the 32-bit lengths kept in the
  // state.
  if (bytes.size() <= UINT32_MAX) return true;
  Fail(error, {ErrorKind::kInvalidArgument, 0,
               FormatNarrow("Error: the %s in memory is 4 GiB or larger.\n", what)});
  return false;
}

Entry EntryOf(const WalkedRecord& walked) {
  Entry entry;
  entry.ordinal = walked.ordinal;
  // Taken by its stored length, not up to a terminator.
  entry.raw_path.assign(reinterpret_cast<const char*>(walked.record.path),
                        walked.record.path_length);
  entry.name = walked.cleaned_name;
  entry.size = walked.record.resource_size;
  entry.offset = walked.record.resource_offset;
  entry.class_object_type_node = walked.record.class_object_type_node;
  entry.flag = walked.record.flag;
  // A refusal by the walk goes before a name that names a directory: a record that is both is
  // marked with the walk's refusal. Readable relies on this to see kOutsideData.
  switch (walked.refusal) {
    case RecordRefusal::None:
      entry.refusal = walked.names_directory ? Refusal::kNamesDirectory : Refusal::kNone;
      break;
    case RecordRefusal::OutsideData: entry.refusal = Refusal::kOutsideData; break;
    case RecordRefusal::LineEnd: entry.refusal = Refusal::kLineEnd; break;
  }
  return entry;
}

}  // namespace

// Walks the records at most once for a state, whichever thread asks first, and fills the state's
// fields even though the method is const; the others wait until they are filled. When the walk
// fails, the entries stay empty and the messages logged on the way are kept in walk_messages.
const PackageState& PackageState::Walked() const {
  std::call_once(walked, [this] {
    MessageLog log;
    WalkedRecords records;
    if (WalkForListing(log.reporter(), toc, toc_length, DataOf(*this), &records).ok()) {
      record_count = records.record_count;
      stopped_at = records.stopped_at;
      entries.reserve(records.record_starts.size());
      for (size_t i = 0; i < records.record_starts.size(); ++i) {
        // Entries are pushed in record order with none left out, refused ones included, so the
        // record with ordinal n sits at index n - 1. Readable looks entries up that way.
        entries.push_back(EntryOf(CleanedRecordAt(records, i)));
      }
      if (records.stopped_at != 0) ReportWalkStopped(log.reporter(), records);
    }
    // Taken last, so that the message about a stopped walk is among them.
    walk_messages = log.messages();
  });
  return *this;
}

// Hands out the state as it is, without walking it: a caller that needs the entries has to go
// through Walked() first.
const PackageState& StateOf(const Package& package) { return *package.state_; }

// The state is shared, so Packages holding the same one also share its single walk and name index.
Package::Package(std::shared_ptr<PackageState> state) : state_(std::move(state)) {}

std::optional<Package> Package::Open(const std::filesystem::path& toc, Error* error) {
  return Open(toc, OpenOptions(), error);
}

std::optional<Package> Package::Open(const std::filesystem::path& toc,
                                     const std::filesystem::path& data, Error* error) {
  return Open(toc, data, OpenOptions(), error);
}

namespace {

// The reporter of `options`' messages.
Reporter ReporterOf(const OpenOptions& options) {
  Reporter reporter;
  reporter.message = options.messages;
  return reporter;
}

FileSystem& FilesOf(const OpenOptions& options) {
  return options.file_system != nullptr ? *options.file_system : SystemFileSystem();
}

// Reads the TOC `toc` whole into a new package's state; the failure, message
// and all, when it cannot.
std::shared_ptr<PackageState> ReadToc(FileSystem& files, const std::filesystem::path& toc,
                                      Error* error) {
  auto state = std::make_shared<PackageState>();
  state->toc_path = toc;
  state->toc_shown = PathToWide(toc);
  // The failure is the result, message and all: nothing is reported here.
  const Reporter quiet;
  DataSource source;
  // Both steps take the quiet reporter, and the second runs only if the first went well, so
  // `failure` holds the first fault met.
  Error failure = OpenDataSource(files, quiet, state->toc_shown, &source);
  if (failure.ok()) failure = ReadWholeSource(quiet, state->toc_shown, source, &state->toc_image);
  if (!failure.ok()) {
    Fail(error, std::move(failure));
    return nullptr;
  }
  // Points into the buffer that toc_image owns, within the same state, so it is valid for as long
  // as the state lives.
  state->toc = state->toc_image.bytes.get();
  state->toc_length = state->toc_image.length;
  state->toc_identity = source.file->Identity();  // of the file read, whatever its name is now
  return state;
}

// How often, and how long apart, a package is read again when a run gave
// its pair their names between the reads of its TOC and its DATA: that takes
// a moment, and a second run after it a moment more.
constexpr int kMostReads = 200;
// With 200 reads there are at most 199 pauses of 5 ms, so about one second of waiting on top of
// the reads themselves.
constexpr auto kReadAgainAfter = std::chrono::milliseconds(5);

}  // namespace

// With no DATA there is no pair to match, so the TOC is read once, without the loop of the
// overload below. Messages of the preparation go to the caller's reporter, while a failure to read
// comes back in `error`.
std::optional<Package> Package::Open(const std::filesystem::path& toc, const OpenOptions& options,
                                     Error* error) {
  FileSystem& files = FilesOf(options);
  PrepareToRead(files, ReporterOf(options), PathToWide(toc), nullptr);
  std::shared_ptr<PackageState> state = ReadToc(files, toc, error);
  if (state == nullptr) return std::nullopt;
  return Package(std::move(state));
}

// Each round prepares, reads the TOC and opens the DATA from the start, into a new state, so
// nothing of an earlier round is mixed into the package returned. A TOC that cannot be read ends
// the loop at once; a DATA that cannot be opened is first checked for a pair that changed in
// between.
std::optional<Package> Package::Open(const std::filesystem::path& toc,
                                     const std::filesystem::path& data,
                                     const OpenOptions& options, Error* error) {
  FileSystem& files = FilesOf(options);
  const WideString toc_shown = PathToWide(toc);
  const WideString data_shown = PathToWide(data);
  for (int reads = 1;; ++reads) {
    // Inside the loop because where the DATA is to be read from can differ from one round to the
    // next.
    const DataToRead read = PrepareToRead(files, ReporterOf(options), toc_shown, &data_shown);
    std::shared_ptr<PackageState> state = ReadToc(files, toc, error);
    if (state == nullptr) return std::nullopt;
    state->data_path = data;
    state->data_shown = data_shown;
    const Reporter quiet;
    Error failure;
    // No DATA to open: the failure is made here as a file not found, in the same form as one from
    // a real open.
    if (read.none) {
      OpenFailure missing;
      missing.error_number = kErrnoNotFound;
      failure = ReportOpenFailure(quiet, data_shown, missing);
    } else if (read.directory != nullptr) {
      // The DATA as it was before a run that could not be mended here.
      bool link = false;
      failure =
          OpenDataSourceIn(*read.directory, read.name, quiet, data_shown, &state->data, &link);
    } else {
      failure = OpenDataSource(files, quiet, data_shown, &state->data);
    }
    // Another run may have given the pair its names between the TOC and the
    // DATA: then they are read again, once it is done.
    const FileIdentity data_read =
        state->data.file != nullptr ? state->data.file->Identity() : FileIdentity();
    // Tested before `failure` is looked at: a DATA that could not be opened because the pair was
    // just changing is tried again, not returned as an error. A DATA that did not open takes part
    // with an empty identity. The 200th read is taken as it stands, without this test, so the loop
    // ends.
    if (reads < kMostReads &&
        !ReadAsOnePair(files, toc_shown, data_shown, read, state->toc_identity, data_read)) {
      std::this_thread::sleep_for(kReadAgainAfter);
      continue;
    }
    if (!failure.ok()) {
      Fail(error, std::move(failure));
      return std::nullopt;
    }
    state->has_data = true;
    return Package(std::move(state));
  }
}

// Checks only the length; the bytes are not parsed here. A malformed TOC therefore still gives a
// package, and its faults show in walk_messages() once the records are walked.
std::optional<Package> Package::FromMemory(std::vector<uint8_t> toc, Error* error) {
  if (!FitsALength(toc, "TOC", error)) return std::nullopt;
  auto state = std::make_shared<PackageState>();
  state->toc_memory = std::move(toc);
  // Taken after the move, from the state's own vector, since the parameter no longer holds the
  // bytes.
  state->toc = state->toc_memory.data();
  state->toc_length = static_cast<uint32_t>(state->toc_memory.size());
  return Package(std::move(state));
}

std::optional<Package> Package::FromMemory(std::vector<uint8_t> toc, std::vector<uint8_t> data,
                                           Error* error) {
  if (!FitsALength(data, "DATA", error)) return std::nullopt;
  std::optional<Package> package = FromMemory(std::move(toc), error);
  if (!package) return std::nullopt;
  // The state was made a moment ago by the call above and nobody else holds it, so it can still be
  // changed. The DATA has to be in place before anything calls Walked(), as the walk runs once and
  // judges the records against it.
  PackageState& state = const_cast<PackageState&>(*package->state_);
  state.data_memory = std::move(data);
  state.data = MemorySource(state.data_memory.data(),
                            static_cast<uint32_t>(state.data_memory.size()));
  state.has_data = true;
  return package;
}

const std::filesystem::path& Package::toc_path() const { return state_->toc_path; }
const std::filesystem::path& Package::data_path() const { return state_->data_path; }
const uint8_t* Package::toc_bytes() const { return state_->toc; }
size_t Package::toc_size() const { return state_->toc_length; }
bool Package::has_data() const { return state_->has_data; }
// Zero for an empty DATA as well as for none; has_data() tells the two apart.
uint32_t Package::data_size() const { return state_->has_data ? state_->data.size : 0; }

// Tells whether either signature area holds a byte other than the fill byte. Nothing is verified
// cryptographically, and a TOC too short to hold an area counts as having no signature there.
bool Package::is_signed() const {
  const uint8_t* toc = state_->toc;
  const uint64_t length = state_->toc_length;
  if (length < kHeaderSize) return false;
  const uint32_t chunk_count = LoadU32Le(toc + kNumOfChunksOffset);
  const uint32_t array_size = LoadU32Le(toc + kSizeofItemResourceArrayOffset);
  const auto holds_a_signature = [&](uint64_t offset) {
    // The range test has to come first, as it guards the bytes read after it.
    return HasRange(length, offset, kSignatureSize) &&
           !std::all_of(toc + offset, toc + offset + kSignatureSize,
                        [](uint8_t byte) { return byte == kSignatureFill; });
  };
  // The count of the last hash table is not known yet, so 0 stands in for it. This layout serves
  // only to find the first signature and the place of that count; the second signature is looked
  // up in a layout computed again with the real count.
  const TocAreas areas = ComputeTocAreas(chunk_count, array_size, 0);
  if (holds_a_signature(areas.encryption_signature1)) return true;
  if (!HasRange(length, areas.num_hash_type_d, kNumofHashTypeDSize)) return false;
  const uint32_t hash_d_count = LoadU32Le(toc + areas.num_hash_type_d);
  return holds_a_signature(ComputeTocAreas(chunk_count, array_size, hash_d_count)
                               .encryption_signature2);
}

// Whichever of these four is called first pays for the walk. The references point into the state
// and last as long as it does.
const std::vector<Entry>& Package::entries() const { return state_->Walked().entries; }
uint32_t Package::record_count() const { return state_->Walked().record_count; }
uint32_t Package::stopped_at() const { return state_->Walked().stopped_at; }
const std::vector<std::string>& Package::walk_messages() const {
  return state_->Walked().walk_messages;
}

// Looks up a cleaned name, not the raw path. The index is built on the first call, after the walk,
// so packages never searched do not pay for it. The pointer leads into the state's entries, and a
// refused entry is found like any other.
const Entry* Package::Find(std::string_view name) const {
  const PackageState& state = state_->Walked();
  std::call_once(state.indexed, [&state] {
    state.first_by_name.reserve(state.entries.size());
    for (size_t i = 0; i < state.entries.size(); ++i) {
      // emplace keeps what is already there, so the first record of a repeated name wins: for "a",
      // "b", "a" the name "a" gives index 0.
      state.first_by_name.emplace(state.entries[i].name, static_cast<uint32_t>(i));
    }
  });
  const auto found = state.first_by_name.find(name);
  return found == state.first_by_name.end() ? nullptr : &state.entries[found->second];
}

// Picks in record order, and an entry that fits several patterns is picked once. The pointers lead
// into the state's entries.
std::vector<const Entry*> Package::Select(const std::vector<std::string>& patterns) const {
  NameSelection selection(patterns);
  std::vector<const Entry*> picked;
  for (const Entry& entry : entries()) {
    if (!selection.Match(entry.name).empty()) picked.push_back(&entry);
  }
  return picked;
}

namespace {

// The package's own entry for `entry`, which can be read; null with the
// error when it cannot.
const Entry* Readable(const PackageState& state, const Entry& entry, Error* error) {
  const std::vector<Entry>& all = state.entries;
  // Ordinals count from 1, so 3 means all[2]; 0 is ruled out before the subtraction could wrap.
  // The state must have been walked already.
  const Entry* own = entry.ordinal >= 1 && entry.ordinal <= all.size() ? &all[entry.ordinal - 1]
                                                                        : nullptr;
  // The caller's entry may be a copy, or come from another package with the same ordinal. It is
  // only compared: the offset and size used for reading are those of the package's own entry.
  if (own == nullptr || own->offset != entry.offset || own->size != entry.size ||
      own->raw_path != entry.raw_path) {
    *error = {ErrorKind::kInvalidArgument, 0,
              FormatNarrow("%s error element 0x%x is not a record of this package.\n", kReadTag,
                           entry.ordinal)};
    return nullptr;
  }
  if (!state.has_data) {
    *error = {ErrorKind::kInvalidArgument, 0,
              FormatNarrow("%s error element 0x%x cannot be read as the package was opened "
                           "without a DATA file.\n",
                           kReadTag, entry.ordinal)};
    return nullptr;
  }
  // Only this refusal stops a read. A path with a line end or one naming a directory says nothing
  // against the bytes, so those resources can still be read.
  if (own->refusal == Refusal::kOutsideData) {
    *error = {ErrorKind::kFormat, 0,
              FormatNarrow("%s error TOC resource package file element 0x%x cannot be read as "
                           "the resource offset and size are invalid.\n",
                           kReadTag, entry.ordinal)};
    return nullptr;
  }
  return own;
}

// The resource `own` could not be read past its first `read` bytes: the DATA
// was cut short since it was opened.
Error ShortRead(const PackageState& state, const Entry& own, uint32_t read) {
  // `read` counts from the start of the resource, not of the range asked for. A DATA that ends 10
  // bytes into the resource gives "read 0x0000000a".
  return {ErrorKind::kIo, 0,
          FormatNarrow("%s error did not read whole resource of element 0x%x (whole 0x%08x) "
                       "(read 0x%08x) (file \"%ls\").\n",
                       kReadTag, own.ordinal, own.size, read, state.data_shown.c_str())};
}

// Reads `length` bytes from `start` within the resource `own` (a range
// inside it) into `buffer`.
Error ReadOwn(const PackageState& state, const Entry& own, uint32_t start, uint32_t length,
              uint8_t* buffer) {
  // Added in 64 bits, as an offset near 4 GiB plus `start` could wrap in 32: 0xfffffff0 + 0x20 is
  // 0x100000010.
  const size_t read = ReadAt(state.data, uint64_t{own.offset} + start, buffer, length);
  // For a range starting at 100 of which 20 bytes came, 120 is reported.
  if (read < length) return ShortRead(state, own, static_cast<uint32_t>(start + read));
  return {};
}

Error ReadOwn(const PackageState& state, const Entry& own, uint8_t* buffer) {
  return ReadOwn(state, own, 0, own.size, buffer);
}

// The SHA-256 of the resource `own` into `digest`, left all zeros on an
// error.
Error DigestOwn(const PackageState& state, const Entry& own, Sha256Digest* digest) {
  std::vector<uint8_t> buffer;
  uint32_t read = 0;
  // The digest is made aside and copied out only when done. On an error `digest` is not touched,
  // so it is all zeros only because the caller passed it so.
  Sha256Digest made{};
  switch (Sha256OfRange(state.data, own.offset, own.size, &buffer, made.data(), &read)) {
    case RangeDigest::kDone:
      *digest = made;
      return {};
    case RangeDigest::kShortRead:
    case RangeDigest::kCancelled:  // no token was given
      return ShortRead(state, own, read);
    case RangeDigest::kCryptoFailed:
      break;
  }
  return {ErrorKind::kCrypto, 0,
          FormatNarrow("%s error the SHA-256 of element 0x%x could not be calculated.\n",
                       kReadTag, own.ordinal)};
}

}  // namespace

Error Package::ReadInto(const Entry& entry, void* buffer, size_t buffer_size) const {
  const PackageState& state = state_->Walked();
  Error error;
  const Entry* own = Readable(state, entry, &error);
  if (own == nullptr) return error;
  // A larger buffer is fine; only the resource's own size is read into it.
  if (buffer_size < own->size) {
    return {ErrorKind::kInvalidArgument, 0,
            FormatNarrow("%s error element 0x%x holds 0x%08x bytes, more than the buffer's "
                         "0x%08llx.\n",
                         kReadTag, entry.ordinal, own->size,
                         static_cast<unsigned long long>(buffer_size))};
  }
  return ReadOwn(state, *own, static_cast<uint8_t*>(buffer));
}

Error Package::ReadAt(const Entry& entry, uint64_t offset, void* buffer, size_t size,
                      size_t* got) const {
  const PackageState& state = state_->Walked();
  size_t none = 0;
  // A caller that does not want the count may pass null; the rest then writes to a local.
  if (got == nullptr) got = &none;
  *got = 0;
  Error error;
  const Entry* own = Readable(state, entry, &error);
  if (own == nullptr) return error;
  // At or past the end there is nothing to read, which is success with a count of 0, as at the end
  // of a file. This also keeps the cast below from cutting off a larger offset.
  if (offset >= own->size || size == 0) return {};
  // Within the resource, by subtraction: offset < own->size.
  const uint32_t start = static_cast<uint32_t>(offset);
  // A range that runs past the end is shortened: for 50 bytes from offset 90 of a 100-byte
  // resource, the length is 10. The minimum is taken in 64 bits so that a large `size` is not cut
  // first.
  const uint32_t length = static_cast<uint32_t>(std::min<uint64_t>(size, own->size - start));
  // Tested only now, so a null buffer is accepted when no bytes would be written.
  if (buffer == nullptr) {
    return {ErrorKind::kInvalidArgument, 0,
            FormatNarrow("%s error element 0x%x cannot be read into no buffer.\n", kReadTag,
                         entry.ordinal)};
  }
  error = ReadOwn(state, *own, start, length, static_cast<uint8_t*>(buffer));
  // All or nothing: after a short read the count stays 0, even if some bytes reached the buffer.
  if (error.ok()) *got = length;
  return error;
}

// An empty result can mean an empty resource or a failure; only `error` tells which.
std::vector<uint8_t> Package::Read(const Entry& entry, Error* error) const {
  const PackageState& state = state_->Walked();
  Error problem;
  std::vector<uint8_t> bytes;
  if (const Entry* own = Readable(state, entry, &problem)) {
    // Readable has already turned away a record that lies outside the DATA, so a false size does
    // not decide how much is allocated.
    bytes.resize(own->size);
    problem = ReadOwn(state, *own, bytes.data());
    // Swapping with an empty vector also gives up the memory, which clear() would keep.
    if (!problem.ok()) std::vector<uint8_t>().swap(bytes);
  }
  Fail(error, std::move(problem));
  return bytes;
}

// Two digits a byte, so 64 characters for a SHA-256.
std::string DigestHex(const Sha256Digest& digest) {
  std::string hex;
  hex.reserve(2 * digest.size());
  for (const uint8_t byte : digest) AppendHex(&hex, byte, 2);
  return hex;
}

// All zeros are returned on a failure, so a caller has to look at `error` before using the digest.
Sha256Digest Package::Digest(const Entry& entry, Error* error) const {
  const PackageState& state = state_->Walked();
  Error problem;
  Sha256Digest digest{};
  if (const Entry* own = Readable(state, entry, &problem)) {
    problem = DigestOwn(state, *own, &digest);
  }
  Fail(error, std::move(problem));
  return digest;
}

}  // namespace morvale
