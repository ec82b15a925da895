// Shared test helpers: scoped scratch directories, whole-file I/O on byte
// strings, and capture of the program's messages. A path here is a byte
// string: on Windows, UTF-8.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "morvale/progress.h"
#include "morvale/support/file_system.h"
#include "morvale/support/report.h"
#include "morvale/support/run_lock.h"
#include "morvale/support/system_text.h"

namespace morvale {

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes.
class ScopedTempDir {
 public:
  ScopedTempDir();
  ~ScopedTempDir();
  ScopedTempDir(const ScopedTempDir&) = delete;
  ScopedTempDir& operator=(const ScopedTempDir&) = delete;

  // The directory's path, without a trailing '/'.
  const std::string& path() const { return path_; }
  // path() + "/" + relative.
  std::string Join(const std::string& relative) const { return path_ + "/" + relative; }

 private:
  std::string path_;
};

// A byte path as the program's wide path: one character per byte, or on
// Windows the UTF-16 of its UTF-8.
WideString Wide(const std::string& bytes);

// The bytes as a string, for comparing with ReadBytes.
std::string AsString(const std::vector<uint8_t>& bytes);

bool WriteBytes(const std::string& path, const std::string& bytes);
bool WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes);
// The file's bytes; empty when it cannot be read.
std::string ReadBytes(const std::string& path);
// A file of tests/data: its path, and its bytes.
std::string TestDataPath(const std::string& name);
std::string TestData(const std::string& name);
// The bytes as lower-case hex digits, two a byte.
std::string Hex(const uint8_t* bytes, size_t size);
// The SHA-256 of `bytes` as sha256sum prints it (64 lower-case hex digits),
// made in one piece.
std::string Sha256Hex(const std::string& bytes);
bool PathExists(const std::string& path);
// True when a regular file stands at `path` itself, not a link to one.
bool IsPlainFile(const std::string& path);
// How many names the file at `path` has (hard links).
uint64_t LinkCount(const std::string& path);
bool MakeDir(const std::string& path);
// Gives the file at `target` the second name `link`.
bool MakeHardLink(const std::string& target, const std::string& link);
// The permission bits of the file at `path` as File::PermissionBits gives
// them (POSIX: the rwx bits; Windows: 0444 read-only, else 0666), or -1; and
// setting them.
int PermissionBitsOf(const std::string& path);
bool SetPermissionBitsOf(const std::string& path, int bits);
// Cuts or extends the file to `size` bytes.
bool ResizeFile(const std::string& path, uint64_t size);
// Every file and directory below `root`, relative to it, with '/' between
// names, sorted; directories end in '/'.
std::vector<std::string> ListTree(const std::string& root);

// A pipe that nobody writes to, where the file functions look for files: on
// POSIX a FIFO made at `fifo_path`; on Windows, which has no FIFOs among its
// files, a named pipe (\\.\pipe\...) whose server ends stay open while the
// object lives, ready for a few opens. path() is where it is.
class ScopedFifo {
 public:
  explicit ScopedFifo(const std::string& fifo_path);
  ~ScopedFifo();
  ScopedFifo(const ScopedFifo&) = delete;
  ScopedFifo& operator=(const ScopedFifo&) = delete;

  const std::string& path() const { return path_; }

 private:
  std::string path_;
#ifdef _WIN32
  intptr_t servers_[4] = {-1, -1, -1, -1};  // the pipe's server HANDLEs
#endif
};

// The runtime error number that reading a directory as a file gives: EISDIR,
// or EACCES on Windows.
#ifdef _WIN32
constexpr int kDirectoryReadErrno = 13;
#else
constexpr int kDirectoryReadErrno = 21;
#endif

// The message for a directory standing where a file is to be written, at
// `shown`: POSIX reports EISDIR's number, Windows refuses it as access
// denied.
std::string DirectoryWriteMessage(const std::string& shown);

// How extraction shows the path through which it creates a resource's file,
// given that path as the extract path and the name make it (absolute, without
// dot segments): on POSIX itself; on Windows its long-path form, '\' between
// the names.
std::string ResourcePathAsShown(const std::string& path);

// Sets the environment variable `name` to `value` in this process, or removes
// it when `value` is null. (On Windows an empty value removes it too.)
void SetEnvironment(const char* name, const char* value);

#ifndef _WIN32
// While alive, no file of this process or of the programs it starts may grow
// past `bytes`: writes beyond fall short (EFBIG), as on a full disk.
class ScopedFileSizeLimit {
 public:
  explicit ScopedFileSizeLimit(uint64_t bytes);
  ~ScopedFileSizeLimit();
  ScopedFileSizeLimit(const ScopedFileSizeLimit&) = delete;
  ScopedFileSizeLimit& operator=(const ScopedFileSizeLimit&) = delete;

 private:
  uint64_t old_soft_limit_;
  void (*old_handler_)(int);
};
#endif

// The lock file `name` in the directory `path`, held as another run of the
// program holds it while the object lives (held() tells that it was taken).
class HeldLock {
 public:
  HeldLock(const std::string& path, const std::wstring& name);
  bool held() const { return lock_.held(); }

 private:
  std::unique_ptr<Directory> directory_;
  RunLock lock_;
};

// What the tests collect an operation's messages with.
using MessageCapture = MessageLog;

// The messages of a call of the public interface, one after another.
std::string Joined(const std::vector<std::string>& messages);

// The callbacks of the public interface that hand a call's messages and
// progress to `reporter` (which must outlive them), as the command line's
// do; the progress never stops the call.
MessageCallback MessagesTo(const Reporter& reporter);
ProgressCallback ProgressTo(const Reporter& reporter);

}  // namespace morvale
