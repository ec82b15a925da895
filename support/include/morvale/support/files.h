// Whole-file input, output files and directory creation. ReadWholeFile and
// OpenWriteFile report their own failure messages; CreateDirectoryTree prints
// nothing and returns the Windows error code for its caller to report.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

#include "morvale/support/buffer.h"
#include "morvale/support/platform.h"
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
  NativeFile file;                // when the bytes are a file's
  const uint8_t* bytes = nullptr;  // when they are in memory
  uint32_t size = 0;              // taken when the file was opened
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

struct StreamCloser {
  void operator()(std::FILE* stream) const { std::fclose(stream); }
};
using FileStream = std::unique_ptr<std::FILE, StreamCloser>;

// Reads `path` whole into `image`. On failure reports a "ReadWholeFile" message,
// returns false and leaves `image` untouched. Only a regular file is read: a
// FIFO, a device or a socket is refused without waiting on it. A file of
// 4 GiB or more is refused, since an image length is 32 bits.
bool ReadWholeFile(const Reporter& reporter, const WideString& path, FileImage* image);

// Reads the file that the file-system calls know as `system_path` (a
// resource's file, see ResourceFileIn), while the messages show `path`.
bool ReadWholeFile(const Reporter& reporter, const WideString& path,
                   const WideString& system_path, FileImage* image);

// Opens `path` for reading by position into `source`: the first half of
// ReadWholeFile. On failure reports the "ReadWholeFile" message that reading
// it whole would report (not found, read error, not a regular file, unknown
// size, 4 GiB or larger), returns false and leaves `source` untouched. The
// second form opens `system_path` and shows `path`, as ReadWholeFile does.
bool OpenDataSource(const Reporter& reporter, const WideString& path, DataSource* source);
bool OpenDataSource(const Reporter& reporter, const WideString& path,
                    const WideString& system_path, DataSource* source);

// The second half of ReadWholeFile: reads the `source.size` bytes of a source
// that OpenDataSource opened for `path` into `image`. When fewer bytes come
// (the file was cut short meanwhile) reports ReadWholeFile's "did not read
// whole file" message, returns false and leaves `image` untouched.
bool ReadWholeSource(const Reporter& reporter, const WideString& path, const DataSource& source,
                     FileImage* image);

// ReadWholeSource without the whole image: hands the `source.size` bytes of
// a source that OpenDataSource opened for `path` to `take` in order, in
// pieces of at most `piece` bytes, read into one buffer of that size. When
// fewer bytes come reports ReadWholeSource's message and returns false.
bool ReadSourceInPieces(const Reporter& reporter, const WideString& path,
                        const DataSource& source, size_t piece,
                        const std::function<void(const uint8_t* bytes, size_t length)>& take);

// Creates or empties `path` and opens it for writing and reading back, in
// binary mode. On failure reports an "OpenWriteFile" message and returns null.
FileStream OpenWriteFile(const Reporter& reporter, const WideString& path);

// Reports the "OpenWriteFile" message for a file `path` that could not be
// opened for writing with the runtime error number `error_number`.
void ReportOpenWriteFailure(const Reporter& reporter, const WideString& path, int error_number);

// A file created by CreateFileAnew.
struct NewFile {
  NativeFile file;                     // open when the file was created
  const FileIdentity* kept = nullptr;  // the file of `keep` standing at the path, if one did
};

// Creates `path` anew for writing: whatever stands at its name that is not a
// directory (a file, a symbolic link, one name of a hard-linked file) is
// removed first, and the file is created exclusively, never through a link;
// the directories above it are used as they are. A directory at the name is
// left alone, and the call fails as opening a directory for writing fails.
// When what stands there is, or leads to, one of the files of `keep`, it is
// left alone and `kept` names that file; no message. Other failures report an
// "OpenWriteFile" message. Either way the file comes back closed.
NewFile CreateFileAnew(const Reporter& reporter, const WideString& path,
                       const std::vector<FileIdentity>& keep);

// Resource bytes pass through a buffer of this size when the system cannot
// copy them between files by itself.
constexpr size_t kCopyBufferSize = size_t{256} << 10;

// Copies `length` bytes of `source` at `offset` to the position of `target`:
// inside the system where it can, else through `buffer`, which the caller
// keeps for the copies of one thread and which grows to kCopyBufferSize bytes
// when first needed. Returns how many reached `target`: fewer when it could
// not take them all (a full disk) or `source` ended first (a file cut short).
uint64_t CopyToFile(const DataSource& source, uint64_t offset, uint64_t length,
                    const NativeFile& target, std::vector<uint8_t>* buffer);

// Writes out what `stream` still buffers and closes it. When a write failed
// on the way (while the stream flushed its buffer, say), or the final flush
// or close fails, the file lacks what was written last: reports "<tag> error
// could not finish writing file" with `path` and returns false.
bool FinishWriting(const Reporter& reporter, const char* tag, FileStream stream,
                   const WideString& path);

// Creates the directory `path` (with or without a trailing separator) and any
// missing parents. Returns 0 when something of that name exists afterwards,
// else the non-zero Windows error code of the failure.
uint32_t CreateDirectoryTree(const WideString& path);

}  // namespace morvale
