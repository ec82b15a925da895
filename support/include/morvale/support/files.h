// Whole-file input, output files and directory creation, over the file
// system seam (file_system.h). ReadWholeFile and the creation of output files
// report their own failure messages and give the failure back (kind kIo, with
// its cause); CreateDirectoryTree prints nothing and returns the Windows error
// code for its caller to report.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "morvale/cancel.h"
#include "morvale/support/buffer.h"
#include "morvale/support/file_system.h"
#include "morvale/support/report.h"

namespace morvale {

// Releases an image's buffer: array delete, or aligned delete (buffer.h).
struct ImageRelease {
  enum class Kind : uint8_t { kArray, kAligned };
  Kind kind = Kind::kArray;
  ImageRelease() = default;
  ImageRelease(std::default_delete<uint8_t[]>) {}  // lets new[] buffers move in
  ImageRelease(AlignedDelete) : kind(Kind::kAligned) {}  // and aligned ones
  void operator()(uint8_t* bytes) const;
};

// The bytes of a whole file, read into one buffer of exactly its length.
struct FileImage {
  std::unique_ptr<uint8_t[], ImageRelease> bytes;  // never null after a successful read
  uint32_t length = 0;
};

// Bytes that are read by position: an open file, read piece by piece and
// never whole, or bytes the caller already holds in memory. A DATA file is
// one; several threads may read one source at once.
struct DataSource {
  std::unique_ptr<File> file;      // when the bytes are a file's
  const uint8_t* bytes = nullptr;  // when they are in memory
  uint32_t size = 0;               // taken when the file was opened
};

// A source over `size` bytes in memory, which must outlive it.
inline DataSource MemorySource(const uint8_t* bytes, uint32_t size) {
  DataSource source;
  source.bytes = bytes;
  source.size = size;
  return source;
}

// Reads up to `length` bytes at `offset`; returns how many, fewer only past
// the end of the source (a file may also have been cut short meanwhile).
size_t ReadAt(const DataSource& source, uint64_t offset, uint8_t* buffer, size_t length);

// Reads `path` whole into `image`. On failure reports a "ReadWholeFile"
// message, returns the failure (an open's as ReportOpenFailure gives it) and
// leaves `image` untouched. Only a regular file is read: a FIFO, a device or
// a socket is refused without waiting on it. A file of 4 GiB or more is
// refused, since an image length is 32 bits. The second form reads through
// the system's files.
Error ReadWholeFile(FileSystem& files, const Reporter& reporter, const WideString& path,
                    FileImage* image);
Error ReadWholeFile(const Reporter& reporter, const WideString& path, FileImage* image);

// Opens `path` for reading by position into `source`: the first half of
// ReadWholeFile. On failure reports the "ReadWholeFile" message that reading
// it whole would report (not found, read error, not a regular file, unknown
// size, 4 GiB or larger), returns the failure and leaves `source`
// untouched. The second form reads through the system's files.
Error OpenDataSource(FileSystem& files, const Reporter& reporter, const WideString& path,
                     DataSource* source);
Error OpenDataSource(const Reporter& reporter, const WideString& path, DataSource* source);

// Opens the file `name` of `directory` the same way, never through a link,
// while the messages show `path`. A link at `name` is refused without a
// message (a failure of kind kIo without one), with `link` set, for the
// caller to word.
Error OpenDataSourceIn(Directory& directory, std::wstring_view name, const Reporter& reporter,
                       const WideString& path, DataSource* source, bool* link);

// The second half of ReadWholeFile: reads the `source.size` bytes of a source
// that OpenDataSource opened for `path` into `image`. When fewer bytes come
// (the file was cut short meanwhile) reports ReadWholeFile's "did not read
// whole file" message, returns the failure and leaves `image` untouched.
Error ReadWholeSource(const Reporter& reporter, const WideString& path, const DataSource& source,
                      FileImage* image);

// Reports ReadWholeFile's "did not read whole file" message (`read` of the
// source's bytes came) and returns the failure.
Error ReportShortRead(const Reporter& reporter, const WideString& path, const DataSource& source,
                      uint64_t read);

// ReadWholeSource without the whole image: hands the `source.size` bytes of
// a source that OpenDataSource opened for `path` to `take` in order, in
// pieces of at most `piece` bytes, read into one buffer of that size. When
// fewer bytes come reports ReadWholeSource's message and returns the
// failure.
Error ReadSourceInPieces(const Reporter& reporter, const WideString& path,
                         const DataSource& source, size_t piece,
                         const std::function<void(const uint8_t* bytes, size_t length)>& take);

// Reports the "ReadWholeFile" message of a file `path` that could not be
// opened for reading, and returns the failure: kIo, with its runtime error
// number (none for a file that is not a regular one).
Error ReportOpenFailure(const Reporter& reporter, const WideString& path,
                        const OpenFailure& failure);

// Reports the "OpenWriteFile" message for a file `path` that could not be
// opened for writing with the runtime error number `error_number`, and
// returns the failure: kIo, with that number.
Error ReportOpenWriteFailure(const Reporter& reporter, const WideString& path, int error_number);

// A file created by CreateFileAnew.
struct NewFile {
  std::unique_ptr<File> file;          // when the file was created
  const FileIdentity* kept = nullptr;  // the file of `keep` standing at the name, if one did
  Error error;                         // why it was not created, when no file was kept
};

// Creates the file `name` of `directory` anew for writing, while messages
// show `path`: whatever stands at the name that is not a directory (a file, a
// symbolic link, one name of a hard-linked file) is removed first, and the
// file is created exclusively, never through a link. A directory at the name
// is left alone, and the call fails as opening a directory for writing
// fails. When what stands there is, or leads to, one of the files of `keep`,
// it is left alone and `kept` names that file; no message. Other failures
// report an "OpenWriteFile" message and give it in `error`: kIo, with the
// runtime error number.
NewFile CreateFileAnew(Directory& directory, std::wstring_view name, const Reporter& reporter,
                       const WideString& path, const std::vector<FileIdentity>& keep);

class RunLock;  // run_lock.h

// A name for a temporary file beside `name`, ".<name>.<8 hex digits>.tmp",
// that no other run picks at the same moment.
WideString TemporaryNameFor(std::wstring_view name);

// A file written under a temporary name beside the name it is meant for,
// which takes that name only once it is complete and on disk: until then,
// and when it is discarded, whatever stood at the name stays as it was.
// Discarded when it goes without its name. The directory must outlive it.
class ReplacingFile {
 public:
  ReplacingFile() = default;
  ReplacingFile(ReplacingFile&& other) noexcept;
  ReplacingFile& operator=(ReplacingFile&& other) noexcept;
  ReplacingFile(const ReplacingFile&) = delete;
  ReplacingFile& operator=(const ReplacingFile&) = delete;
  ~ReplacingFile();

  // Creates the temporary file for `name` in `directory`; false with the
  // runtime error number when it cannot. With a `lock`, the temporary is
  // first noted in its journal (`journal_directory` names `directory` as a
  // JournalFile does), so that a run after this one removes it should this
  // one end before it could.
  bool Create(Directory& directory, std::wstring_view name, int* error_number,
              RunLock* lock = nullptr, const WideString& journal_directory = WideString());

  bool is_open() const { return file_ != nullptr; }
  File& file() { return *file_; }
  Directory& directory() const { return *directory_; }
  const WideString& name() const { return name_; }
  const WideString& temporary_name() const { return temporary_; }
  // The file made under the temporary name.
  const FileIdentity& identity() const { return identity_; }

  // Gives the file the permission bits of the file that stands at its name,
  // where one does, writes it to disk and closes it: false when writing or
  // closing fails.
  bool Finish();
  // True when the temporary name still leads to the file made here, and it
  // is `size` bytes long: no other process replaced or cut it meanwhile.
  bool IsTheFileWritten(uint64_t size) const;
  // Gives the finished file its name, replacing what stood there (a link
  // itself, never what it leads to); 0 or the runtime error number, after
  // which the temporary is removed.
  int Commit();
  // Tells that the file took its name otherwise (CommitPair): nothing is
  // left to discard.
  void Named();
  // Closes and removes the temporary file, if there is one.
  void Discard();

 private:
  Directory* directory_ = nullptr;
  WideString name_;
  WideString temporary_;
  std::unique_ptr<File> file_;
  FileIdentity identity_;
  bool finished_ = false;
};

// The directories that one thread works in below a root directory, opened
// one name at a time and never through a link, so that nothing is read or
// written through a link below the root, also when one is put there while
// the work goes on. The last directory entered is kept for the next call,
// which mostly asks for the same one or one below it; only one is held.
class DirectoryWalk {
 public:
  explicit DirectoryWalk(Directory& root) : root_(root) {}

  // The directory `relative` below the root (names separated by '/' or '';
  // empty for the root itself), each missing one made first when `create`.
  // Null when one cannot be opened or made, with `failure` filled and
  // `failed_end` the length of `relative` up to and including the name that
  // failed. The directory returned lives until the next call.
  Directory* Enter(std::wstring_view relative, bool create, DirectoryFailure* failure,
                   size_t* failed_end);

 private:
  Directory& root_;
  std::unique_ptr<Directory> current_;  // null: the root
  WideString current_path_;             // `relative` of current_
};

// Resource bytes pass through a buffer of this size when the system cannot
// copy them between files by itself.
constexpr size_t kCopyBufferSize = size_t{256} << 10;

// Copies `length` bytes of `source` at `offset` to the position of `target`:
// inside the system where it can, else through `buffer`, which the caller
// keeps for the copies of one thread and which grows to kCopyBufferSize bytes
// when first needed. Returns how many reached `target`: fewer when it could
// not take them all (a full disk), `source` ended first (a file cut short),
// or `cancel` was cancelled, which is looked at between pieces of at most
// kCancelPieceSize bytes.
constexpr uint64_t kCancelPieceSize = uint64_t{64} << 20;
uint64_t CopyToFile(const DataSource& source, uint64_t offset, uint64_t length, File& target,
                    std::vector<uint8_t>* buffer, const CancelToken* cancel = nullptr);

// Creates the directory `path` (with or without a trailing separator) and any
// missing parents, links followed: a path the user named. Returns 0 when
// something of that name exists afterwards, else the non-zero Windows error
// code of the failure. Holds one copy of the path, however deep it is.
uint32_t CreateDirectoryTree(FileSystem& files, const WideString& path);

}  // namespace morvale
