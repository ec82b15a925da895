// Whole-file input, output files and directory creation. ReadWholeFile and
// OpenWriteFile print their own failure messages; CreateDirectoryTree prints
// nothing and returns the Windows error code for its caller to report.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>

#include "support/platform.h"

// Releases an image's buffer: array delete, or the unmapping of a file view.
struct ImageRelease {
  uint64_t mapped_length = 0;  // 0: the buffer came from new[]
  ImageRelease() = default;
  explicit ImageRelease(uint64_t mapped) : mapped_length(mapped) {}
  ImageRelease(std::default_delete<uint8_t[]>) {}  // lets new[] buffers move in
  void operator()(uint8_t* bytes) const;
};

// The bytes of a whole file in one buffer of exactly its length: read into
// memory, or a private view of the file (MapFileImage), which must then not
// be truncated while the image lives.
struct FileImage {
  std::unique_ptr<uint8_t[], ImageRelease> bytes;  // never null after a successful read
  uint32_t length = 0;
};

struct StreamCloser {
  void operator()(std::FILE* stream) const { std::fclose(stream); }
};
using FileStream = std::unique_ptr<std::FILE, StreamCloser>;

// Reads `path` whole into `image`. On failure prints a "ReadWholeFile" message,
// returns false and leaves `image` untouched. A file of 4 GiB or more is
// refused, since an image length is 32 bits.
bool ReadWholeFile(const WideString& path, FileImage* image);

// Creates or empties `path` and opens it for writing and reading back, in
// binary mode. On failure prints an "OpenWriteFile" message and returns null.
FileStream OpenWriteFile(const WideString& path);

// Creates the directory `path` (with or without a trailing separator) and any
// missing parents. Returns 0 when something of that name exists afterwards,
// else the non-zero Windows error code of the failure.
uint32_t CreateDirectoryTree(const WideString& path);
