// Whole-file input, output files and directory creation.
#include "morvale/support/files.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <random>
#include <utility>

#include "morvale/support/paths.h"
#include "morvale/support/print.h"
#include "morvale/support/report.h"
#include "morvale/support/run_lock.h"

namespace morvale {

void ImageRelease::operator()(uint8_t* bytes) const {
  switch (kind) {
    case Kind::kArray: delete[] bytes; break;
    case Kind::kAligned: AlignedDelete()(bytes); break;
  }
}

namespace {

// The length of a file about to be read, or false after its message: the
// length must be known and below 4 GiB, since images and DATA offsets are
// 32 bits.
Error CheckedLength(const Reporter& reporter, const WideString& path, int64_t length,
                    uint32_t* whole) {
  if (length < 0) {
    return ReportFailure(reporter, ErrorKind::kIo, {},
                         "%s error could not find the size of file \"%ls\".\n", "ReadWholeFile",
                         path.c_str());
  }
  if (length > int64_t{UINT32_MAX}) {
    return ReportFailure(reporter, ErrorKind::kIo, {},
                         "%s error file is 4 GiB or larger (size 0x%llx) and cannot be read whole "
                         "(file \"%ls\").\n",
                         "ReadWholeFile", static_cast<unsigned long long>(length), path.c_str());
  }
  *whole = static_cast<uint32_t>(length);
  return {};
}

// Takes the file that an open gave into `source`, or reports why there is none.
Error TakeSource(const Reporter& reporter, const WideString& path, std::unique_ptr<File> file,
                 const OpenFailure& failure, DataSource* source) {
  if (file == nullptr) return ReportOpenFailure(reporter, path, failure);
  uint32_t whole = 0;
  Error error = CheckedLength(reporter, path, file->Length(), &whole);
  if (!error.ok()) return error;
  source->file = std::move(file);
  source->bytes = nullptr;
  source->size = whole;
  return error;
}

}  // namespace

WideString TemporaryNameFor(std::wstring_view name) {
  static std::atomic<uint32_t> counter{0};
  static const uint64_t seed = [] {
    std::random_device device;
    return (uint64_t{device()} << 32) ^ device() ^
           static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  }();
  uint64_t mixed = seed + 0x9e3779b97f4a7c15ull * (uint64_t{counter++} + 1);
  mixed = (mixed ^ (mixed >> 31)) * 0xbf58476d1ce4e5b9ull;
  mixed ^= mixed >> 29;
  return L"." + WideString(name) +
         FormatWide(L".%hs.tmp", FormatNarrow("%08x", static_cast<unsigned>(mixed)).c_str());
}

Error ReportOpenFailure(const Reporter& reporter, const WideString& path,
                        const OpenFailure& failure) {
  const SystemCause cause = RuntimeCause(failure.error_number);
  const char* what = nullptr;
  switch (failure.kind) {
    case FileKind::kFifo: what = "a FIFO"; break;
    case FileKind::kDevice: what = "a device"; break;
    case FileKind::kSocket: what = "a socket"; break;
    case FileKind::kLink: what = "a link"; break;  // where links are not followed
    case FileKind::kOther: what = "neither a file nor a directory"; break;
    case FileKind::kRegular:
    case FileKind::kDirectory: break;
  }
  if (what != nullptr) {
    return ReportFailure(reporter, ErrorKind::kIo, cause,
                         "%s file read error: not a regular file (%s), \"%ls\".\n",
                         "ReadWholeFile", what, path.c_str());
  }
  if (failure.error_number == kErrnoNotFound) {
    return ReportFailure(reporter, ErrorKind::kIo, cause, "%s error file not found: \"%ls\".\n",
                         "ReadWholeFile", path.c_str());
  }
  return ReportFailure(reporter, ErrorKind::kIo, cause, "%s file read error: %d, \"%ls\".\n",
                       "ReadWholeFile", failure.error_number, path.c_str());
}

Error ReadWholeFile(FileSystem& files, const Reporter& reporter, const WideString& path,
                    FileImage* image) {
  DataSource source;
  Error error = OpenDataSource(files, reporter, path, &source);
  if (!error.ok()) return error;
  return ReadWholeSource(reporter, path, source, image);
}

Error ReadWholeFile(const Reporter& reporter, const WideString& path, FileImage* image) {
  return ReadWholeFile(SystemFileSystem(), reporter, path, image);
}

Error OpenDataSource(FileSystem& files, const Reporter& reporter, const WideString& path,
                     DataSource* source) {
  OpenFailure failure;
  std::unique_ptr<File> file = files.OpenFile(path, &failure);
  return TakeSource(reporter, path, std::move(file), failure, source);
}

Error OpenDataSource(const Reporter& reporter, const WideString& path, DataSource* source) {
  return OpenDataSource(SystemFileSystem(), reporter, path, source);
}

Error OpenDataSourceIn(Directory& directory, std::wstring_view name, const Reporter& reporter,
                       const WideString& path, DataSource* source, bool* link) {
  OpenFailure failure;
  std::unique_ptr<File> file = directory.OpenFile(name, &failure);
  *link = file == nullptr && failure.kind == FileKind::kLink;
  if (*link) return FailureOf(ErrorKind::kIo, {}, std::string());
  return TakeSource(reporter, path, std::move(file), failure, source);
}

Error ReportShortRead(const Reporter& reporter, const WideString& path, const DataSource& source,
                      uint64_t read) {
  return ReportFailure(reporter, ErrorKind::kIo, {},
                       "%s error did not read whole file (whole 0x%08x) (read 0x%08x) (file "
                       "\"%ls\").\n",
                       "ReadWholeFile", source.size, static_cast<unsigned>(read), path.c_str());
}

Error ReadWholeSource(const Reporter& reporter, const WideString& path, const DataSource& source,
                      FileImage* image) {
  AlignedBytes bytes = NewAlignedBytes(source.size);
  const size_t read = ReadAt(source, 0, bytes.get(), source.size);
  if (read < source.size) return ReportShortRead(reporter, path, source, read);
  image->bytes = std::move(bytes);
  image->length = source.size;
  return {};
}

Error ReadSourceInPieces(const Reporter& reporter, const WideString& path,
                         const DataSource& source, size_t piece,
                         const std::function<void(const uint8_t* bytes, size_t length)>& take) {
  const size_t size = static_cast<size_t>(std::min<uint64_t>(std::max<size_t>(piece, 1), source.size));
  std::unique_ptr<uint8_t[]> buffer(new uint8_t[std::max<size_t>(size, 1)]);
  uint64_t offset = 0;
  while (offset < source.size) {
    const size_t wanted = static_cast<size_t>(std::min<uint64_t>(size, source.size - offset));
    const size_t read = ReadAt(source, offset, buffer.get(), wanted);
    offset += read;
    if (read < wanted) return ReportShortRead(reporter, path, source, offset);
    take(buffer.get(), read);
  }
  return {};
}

size_t ReadAt(const DataSource& source, uint64_t offset, uint8_t* buffer, size_t length) {
  // Memory of no bytes may have no address, and a read of none no buffer.
  if (source.file != nullptr) return source.file->ReadAt(offset, buffer, length);
  if (offset >= source.size) return 0;
  const size_t available = static_cast<size_t>(std::min<uint64_t>(length, source.size - offset));
  if (available != 0) std::memcpy(buffer, source.bytes + offset, available);
  return available;
}

Error ReportOpenWriteFailure(const Reporter& reporter, const WideString& path, int error_number) {
  const SystemCause cause = RuntimeCause(error_number);
  if (error_number == kErrnoAccess || error_number == kErrnoPermission) {
    return ReportFailure(reporter, ErrorKind::kIo, cause,
                         "%s error failed to open file for writing due to insufficient "
                         "permissions: \"%ls\".\n",
                         "OpenWriteFile", path.c_str());
  }
  if (error_number == kErrnoNotFound) {
    return ReportFailure(reporter, ErrorKind::kIo, cause,
                         "%s error failed to open file for writing due to path not existing: "
                         "\"%ls\".\n",
                         "OpenWriteFile", path.c_str());
  }
  return ReportFailure(reporter, ErrorKind::kIo, cause, "%s file write error: %d, \"%ls\".\n",
                       "OpenWriteFile", error_number, path.c_str());
}

NewFile CreateFileAnew(Directory& directory, std::wstring_view name, const Reporter& reporter,
                       const WideString& path, const std::vector<FileIdentity>& keep) {
  NewFile created;
  int error_number = 0;
  // Into an empty directory the first try is the only one.
  created.file = directory.CreateNewFile(name, &error_number);
  if (created.file != nullptr) return created;
  if (error_number == kErrnoExists) {
    const DirectoryEntry entry = directory.Look(name);
    for (const FileIdentity& file : keep) {
      if (SameFile(entry.itself, file) || SameFile(entry.target, file)) {
        created.kept = &file;
        return created;
      }
    }
    if (entry.kind == EntryKind::kDirectory) {
      error_number = DirectoryOpenError();
    } else {
      error_number = directory.Remove(name);
      if (error_number == 0) created.file = directory.CreateNewFile(name, &error_number);
      if (created.file != nullptr) return created;
    }
  }
  created.error = ReportOpenWriteFailure(reporter, path, error_number);
  return created;
}

ReplacingFile::ReplacingFile(ReplacingFile&& other) noexcept
    : directory_(other.directory_),
      name_(std::move(other.name_)),
      temporary_(std::move(other.temporary_)),
      file_(std::move(other.file_)),
      identity_(other.identity_),
      finished_(other.finished_) {
  other.directory_ = nullptr;
  other.finished_ = false;
}

ReplacingFile& ReplacingFile::operator=(ReplacingFile&& other) noexcept {
  if (this != &other) {
    Discard();
    directory_ = other.directory_;
    name_ = std::move(other.name_);
    temporary_ = std::move(other.temporary_);
    file_ = std::move(other.file_);
    identity_ = other.identity_;
    finished_ = other.finished_;
    other.directory_ = nullptr;
    other.finished_ = false;
  }
  return *this;
}

ReplacingFile::~ReplacingFile() { Discard(); }

bool ReplacingFile::Create(Directory& directory, std::wstring_view name, int* error_number,
                           RunLock* lock, const WideString& journal_directory) {
  Discard();
  // Another name when one of that name stands there: a run killed before
  // it could remove its temporary, say.
  for (int attempt = 0; attempt < 16; ++attempt) {
    WideString temporary = TemporaryNameFor(name);
    if (lock != nullptr && !lock->NoteMade({journal_directory, temporary})) {
      *error_number = kErrnoNoSpace;
      return false;
    }
    std::unique_ptr<File> file = directory.CreateNewFile(temporary, error_number);
    if (file != nullptr) {
      directory_ = &directory;
      name_ = WideString(name);
      temporary_ = std::move(temporary);
      file_ = std::move(file);
      identity_ = file_->Identity();
      finished_ = false;
      return true;
    }
    if (*error_number != kErrnoExists) return false;
  }
  return false;
}

bool ReplacingFile::Finish() {
  // Replacing a file keeps its permission bits (a read-only package stays
  // read-only); a link there is replaced, and its target's are not taken.
  if (directory_->Look(name_).kind == EntryKind::kOther) {
    OpenFailure failure;
    const std::unique_ptr<File> earlier = directory_->OpenFile(name_, &failure);
    const int bits = earlier != nullptr ? earlier->PermissionBits() : -1;
    if (bits >= 0) file_->SetPermissionBits(bits);
  }
  const bool synced = file_->Sync();
  const bool closed = file_->Close();
  finished_ = synced && closed;
  return finished_;
}

bool ReplacingFile::IsTheFileWritten(uint64_t size) const {
  OpenFailure failure;
  const std::unique_ptr<File> named = directory_->OpenFile(temporary_, &failure);
  return named != nullptr && SameFile(named->Identity(), identity_) && named->Length() >= 0 &&
         uint64_t(named->Length()) == size;
}

int ReplacingFile::Commit() {
  const int error_number = directory_->Rename(temporary_, name_);
  if (error_number != 0) return error_number;
  directory_->Sync();
  Named();
  return 0;
}

void ReplacingFile::Named() {
  file_.reset();
  directory_ = nullptr;
}

void ReplacingFile::Discard() {
  if (directory_ == nullptr) return;
  if (file_ != nullptr) file_->Close();
  file_.reset();
  directory_->Remove(temporary_);
  directory_ = nullptr;
}

Directory* DirectoryWalk::Enter(std::wstring_view relative, bool create,
                                DirectoryFailure* failure, size_t* failed_end) {
  *failure = DirectoryFailure();
  *failed_end = 0;
  if (current_ != nullptr && relative == current_path_) return current_.get();
  // From the directory held when `relative` lies below it, else from the root.
  size_t from = 0;
  const bool below_current = current_ != nullptr && relative.size() > current_path_.size() &&
                             relative.compare(0, current_path_.size(), current_path_) == 0 &&
                             (IsPathSeparator(current_path_.back()) ||
                              IsPathSeparator(relative[current_path_.size()]));
  if (below_current) {
    from = current_path_.size();
  } else {
    current_.reset();
    current_path_.clear();
  }
  std::unique_ptr<Directory> held = std::move(current_);
  current_path_.clear();
  const bool entered = ForEachName(relative.substr(from), [&](std::wstring_view name, size_t end) {
    Directory& parent = held != nullptr ? *held : root_;
    std::unique_ptr<Directory> next = parent.OpenDirectory(name, create, failure);
    if (next == nullptr) {
      *failed_end = from + end;
      return false;
    }
    // The parent goes only once the child is open, so that the way down is
    // held throughout.
    held = std::move(next);
    return true;
  });
  if (!entered) return nullptr;
  current_ = std::move(held);
  current_path_.assign(relative);
  return current_ != nullptr ? current_.get() : &root_;
}

namespace {

// CopyToFile for one piece, which the system copies whole where it can.
uint64_t CopyPiece(const DataSource& source, uint64_t offset, uint64_t length, File& target,
                   std::vector<uint8_t>* buffer) {
  if (source.file == nullptr) {
    if (offset >= source.size) return 0;
    const size_t available = static_cast<size_t>(std::min<uint64_t>(length, source.size - offset));
    return target.Write(source.bytes + offset, available);
  }
  uint64_t done = target.CopyFrom(*source.file, offset, length);
  if (done == length) return done;
  buffer->resize(kCopyBufferSize);
  while (done < length) {
    const size_t piece = static_cast<size_t>(std::min<uint64_t>(length - done, kCopyBufferSize));
    const size_t read = ReadAt(source, offset + done, buffer->data(), piece);
    const size_t written = target.Write(buffer->data(), read);
    done += written;
    if (read < piece || written < read) break;
  }
  return done;
}

}  // namespace

uint64_t CopyToFile(const DataSource& source, uint64_t offset, uint64_t length, File& target,
                    std::vector<uint8_t>* buffer, const CancelToken* cancel) {
  if (cancel == nullptr) return CopyPiece(source, offset, length, target, buffer);
  uint64_t done = 0;
  while (done < length && !cancel->cancelled()) {
    const uint64_t piece = std::min(length - done, kCancelPieceSize);
    const uint64_t copied = CopyPiece(source, offset + done, piece, target, buffer);
    done += copied;
    if (copied < piece) break;
  }
  return done;
}

uint32_t CreateDirectoryTree(FileSystem& files, const WideString& path) {
  uint32_t code = files.MakeDirectory(path);
  if (code == 0 || code == kErrorAlreadyExists) return 0;
  if (code != kErrorPathNotFound) return code;

  // A missing parent. Climb to the nearest directory that can be made or
  // exists, then make each missing one below it, outermost first, all
  // through one buffer. A part of the path that is a file makes the climb
  // succeed ("exists") and the way down fail with its code.
  WideString prefix;
  size_t end = path.size();
  for (;;) {
    const std::wstring_view part = std::wstring_view(path).substr(0, end);
    const size_t parent = part.size() - LastComponent(part).size();
    if (parent == 0 || parent >= end) return code;  // nothing left to make there
    end = parent;
    prefix.assign(path, 0, end);
    code = files.MakeDirectory(prefix);
    if (code == 0 || code == kErrorAlreadyExists) break;
    if (code != kErrorPathNotFound) return code;
  }
  while (end < path.size()) {
    // The next name down: up to and including its separator, if any.
    size_t next = end;
    while (next < path.size() && IsPathSeparator(path[next])) ++next;
    while (next < path.size() && !IsPathSeparator(path[next])) ++next;
    if (next < path.size()) ++next;
    end = next;
    prefix.assign(path, 0, end);
    code = files.MakeDirectory(prefix);
    if (code != 0 && code != kErrorAlreadyExists) return code;
  }
  return 0;
}

}  // namespace morvale
