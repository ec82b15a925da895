// Shared test helpers: scoped scratch directories, whole-file I/O on byte
// strings, and capture of the program's messages.
#pragma once

#include <string>
#include <vector>

#include "morvale/support/platform.h"
#include "morvale/support/report.h"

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

// A byte path as the program's wide path (one character per byte).
WideString Wide(const std::string& bytes);

// The bytes as a string, for comparing with ReadBytes.
std::string AsString(const std::vector<uint8_t>& bytes);

bool WriteBytes(const std::string& path, const std::string& bytes);
bool WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes);
// The file's bytes; empty when it cannot be read.
std::string ReadBytes(const std::string& path);
bool PathExists(const std::string& path);
// Every file and directory below `root`, relative to it, sorted; directories
// end in '/'.
std::vector<std::string> ListTree(const std::string& root);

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

// What the tests collect an operation's messages with.
using MessageCapture = MessageLog;

}  // namespace morvale
