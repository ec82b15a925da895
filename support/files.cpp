// Whole-file input, output files and directory creation.
#include "morvale/support/files.h"

#include <algorithm>
#include <cstring>

#include "morvale/support/paths.h"
#include "morvale/support/report.h"

namespace morvale {

void ImageRelease::operator()(uint8_t* bytes) const {
  switch (kind) {
    case Kind::kArray: delete[] bytes; break;
    case Kind::kAligned: AlignedDelete()(bytes); break;
  }
}

namespace {

void ReportOpenFailure(const Reporter& reporter, const WideString& path,
                       const OpenFailure& failure) {
  const char* what = nullptr;
  switch (failure.kind) {
    case FileKind::kFifo: what = "a FIFO"; break;
    case FileKind::kDevice: what = "a device"; break;
    case FileKind::kSocket: what = "a socket"; break;
    case FileKind::kOther: what = "neither a file nor a directory"; break;
    case FileKind::kRegular:
    case FileKind::kDirectory: break;
  }
  if (what != nullptr) {
    Report(reporter, "%s file read error: not a regular file (%s), \"%ls\".\n", "ReadWholeFile",
           what, path.c_str());
  } else if (failure.error_number == kErrnoNotFound) {
    Report(reporter, "%s error file not found: \"%ls\".\n", "ReadWholeFile", path.c_str());
  } else {
    Report(reporter, "%s file read error: %d, \"%ls\".\n", "ReadWholeFile",
           failure.error_number, path.c_str());
  }
}

// The length of a file about to be read, or false after its message: the
// length must be known and below 4 GiB, since images and DATA offsets are
// 32 bits.
bool CheckedLength(const Reporter& reporter, const WideString& path, int64_t length,
                   uint32_t* whole) {
  if (length < 0) {
    Report(reporter, "%s error could not find the size of file \"%ls\".\n", "ReadWholeFile",
           path.c_str());
    return false;
  }
  if (length > int64_t{UINT32_MAX}) {
    Report(reporter,
           "%s error file is 4 GiB or larger (size 0x%llx) and cannot be read whole "
           "(file \"%ls\").\n",
           "ReadWholeFile", static_cast<unsigned long long>(length), path.c_str());
    return false;
  }
  *whole = static_cast<uint32_t>(length);
  return true;
}

// Opens the file that the file-system calls know as `system_path`, while
// the messages show `path`.
bool OpenSource(const Reporter& reporter, const WideString& path, const WideString& system_path,
                DataSource* source) {
  OpenFailure failure;
  NativeFile file = OpenFileForReading(system_path, &failure);
  if (!file.is_open()) {
    ReportOpenFailure(reporter, path, failure);
    return false;
  }
  uint32_t whole = 0;
  if (!CheckedLength(reporter, path, NativeFileLength(file), &whole)) return false;
  source->file = std::move(file);
  source->bytes = nullptr;
  source->size = whole;
  return true;
}

}  // namespace

bool ReadWholeFile(const Reporter& reporter, const WideString& path, FileImage* image) {
  DataSource source;
  return OpenSource(reporter, path, path, &source) &&
         ReadWholeSource(reporter, path, source, image);
}

bool ReadWholeFile(const Reporter& reporter, const WideString& path,
                   const WideString& system_path, FileImage* image) {
  DataSource source;
  return OpenSource(reporter, path, system_path, &source) &&
         ReadWholeSource(reporter, path, source, image);
}

bool OpenDataSource(const Reporter& reporter, const WideString& path, DataSource* source) {
  return OpenSource(reporter, path, path, source);
}

bool OpenDataSource(const Reporter& reporter, const WideString& path,
                    const WideString& system_path, DataSource* source) {
  return OpenSource(reporter, path, system_path, source);
}

namespace {

void ReportShortRead(const Reporter& reporter, const WideString& path, const DataSource& source,
                     uint64_t read) {
  Report(reporter,
         "%s error did not read whole file (whole 0x%08x) (read 0x%08x) (file "
         "\"%ls\").\n",
         "ReadWholeFile", source.size, static_cast<unsigned>(read), path.c_str());
}

}  // namespace

bool ReadWholeSource(const Reporter& reporter, const WideString& path, const DataSource& source,
                     FileImage* image) {
  AlignedBytes bytes = NewAlignedBytes(source.size);
  const size_t read = ReadAt(source, 0, bytes.get(), source.size);
  if (read < source.size) {
    ReportShortRead(reporter, path, source, read);
    return false;
  }
  image->bytes = std::move(bytes);
  image->length = source.size;
  return true;
}

bool ReadSourceInPieces(const Reporter& reporter, const WideString& path,
                        const DataSource& source, size_t piece,
                        const std::function<void(const uint8_t* bytes, size_t length)>& take) {
  const size_t size = static_cast<size_t>(std::min<uint64_t>(std::max<size_t>(piece, 1), source.size));
  std::unique_ptr<uint8_t[]> buffer(new uint8_t[std::max<size_t>(size, 1)]);
  uint64_t offset = 0;
  while (offset < source.size) {
    const size_t wanted = static_cast<size_t>(std::min<uint64_t>(size, source.size - offset));
    const size_t read = ReadAt(source, offset, buffer.get(), wanted);
    offset += read;
    if (read < wanted) {
      ReportShortRead(reporter, path, source, offset);
      return false;
    }
    take(buffer.get(), read);
  }
  return true;
}

size_t ReadAt(const DataSource& source, uint64_t offset, uint8_t* buffer, size_t length) {
  if (source.bytes == nullptr) return ReadFileAt(source.file, offset, buffer, length);
  if (offset >= source.size) return 0;
  const size_t available = static_cast<size_t>(std::min<uint64_t>(length, source.size - offset));
  std::memcpy(buffer, source.bytes + offset, available);
  return available;
}

FileStream OpenWriteFile(const Reporter& reporter, const WideString& path) {
  int error_number = 0;
  FileStream stream(OpenFileStream(path, "w+b", &error_number));
  if (stream) return stream;
  ReportOpenWriteFailure(reporter, path, error_number);
  return nullptr;
}

void ReportOpenWriteFailure(const Reporter& reporter, const WideString& path, int error_number) {
  if (error_number == kErrnoAccess || error_number == kErrnoPermission) {
    Report(reporter, "%s error failed to open file for writing due to insufficient "
          "permissions: \"%ls\".\n",
          "OpenWriteFile", path.c_str());
  } else if (error_number == kErrnoNotFound) {
    Report(reporter, "%s error failed to open file for writing due to path not existing: "
          "\"%ls\".\n",
          "OpenWriteFile", path.c_str());
  } else {
    Report(reporter, "%s file write error: %d, \"%ls\".\n", "OpenWriteFile", error_number,
          path.c_str());
  }
}

NewFile CreateFileAnew(const Reporter& reporter, const WideString& path,
                       const std::vector<FileIdentity>& keep) {
  NewFile created;
  int error_number = 0;
  // Into an empty directory the first try is the only one.
  created.file = CreateNewFile(path, &error_number);
  if (created.file.is_open()) return created;
  if (error_number == kErrnoExists) {
    const PathEntry entry = LookAtPath(path);
    for (const FileIdentity& file : keep) {
      if (SameFile(entry.itself, file) || SameFile(entry.target, file)) {
        created.kept = &file;
        return created;
      }
    }
    if (entry.kind == EntryKind::Directory) {
      error_number = DirectoryOpenError();
    } else {
      error_number = RemoveEntry(path);
      if (error_number == 0) created.file = CreateNewFile(path, &error_number);
      if (created.file.is_open()) return created;
    }
  }
  ReportOpenWriteFailure(reporter, path, error_number);
  return created;
}

uint64_t CopyToFile(const DataSource& source, uint64_t offset, uint64_t length,
                    const NativeFile& target, std::vector<uint8_t>* buffer) {
  if (source.bytes != nullptr) {
    if (offset >= source.size) return 0;
    const size_t available = static_cast<size_t>(std::min<uint64_t>(length, source.size - offset));
    return WriteFileAll(target, source.bytes + offset, available);
  }
  uint64_t done = CopyFileRange(source.file, offset, target, length);
  if (done == length) return done;
  buffer->resize(kCopyBufferSize);
  while (done < length) {
    const size_t piece = static_cast<size_t>(std::min<uint64_t>(length - done, kCopyBufferSize));
    const size_t read = ReadAt(source, offset + done, buffer->data(), piece);
    const size_t written = WriteFileAll(target, buffer->data(), read);
    done += written;
    if (read < piece || written < read) break;
  }
  return done;
}

bool FinishWriting(const Reporter& reporter, const char* tag, FileStream stream,
                   const WideString& path) {
  std::FILE* raw = stream.release();
  const bool failed_before = std::ferror(raw) != 0;
  const bool flushed = std::fflush(raw) == 0;
  if (std::fclose(raw) == 0 && flushed && !failed_before) return true;
  Report(reporter, "%s error could not finish writing file \"%ls\".\n", tag, path.c_str());
  return false;
}

uint32_t CreateDirectoryTree(const WideString& path) {
  uint32_t code = MakeDirectory(path);
  if (code == 0 || code == kErrorAlreadyExists) return 0;
  if (code != kErrorPathNotFound) return code;

  // A missing parent: create it first, then try once more. The parent of a
  // path without a separator is empty, and nothing is left to create there.
  const WideString parent = ParentDirectory(path);
  if (parent.empty() || parent.size() >= path.size()) return code;
  const uint32_t parent_code = CreateDirectoryTree(parent);
  if (parent_code != 0) return parent_code;
  // The parent is in place now; a retry that still fails (a part of the path
  // that is a file, say) reports its code rather than going round again.
  code = MakeDirectory(path);
  return code == kErrorAlreadyExists ? 0 : code;
}

}  // namespace morvale
