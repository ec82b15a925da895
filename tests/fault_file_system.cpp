// The file system that fails on demand: wrappers that count each call, ask
// the faults whether it fails, and otherwise pass it to what they wrap.
#include "tests/fault_file_system.h"

#include <algorithm>
#include <utility>

#include "morvale/support/paths.h"
#include "tests/test_support.h"

namespace morvale {

namespace {

// `name` below the directory `path`, as the faults match it.
WideString Below(const WideString& path, std::wstring_view name) {
  WideString joined = path;
  if (!joined.empty() && !IsPathSeparator(joined.back())) joined.push_back(L'/');
  joined.append(name);
  return joined;
}

// How many of `asked` bytes a faulty read, write or copy moves.
uint64_t Moved(const Fault& fault, uint64_t asked) {
  return fault.length < 0 ? asked / 2 : std::min<uint64_t>(asked, uint64_t(fault.length));
}

class FaultFile final : public File {
 public:
  FaultFile(FaultFileSystem* faults, std::unique_ptr<File> inner, WideString path)
      : faults_(faults), inner_(std::move(inner)), path_(std::move(path)) {}

  // The system's own handle, so that a copy between two wrapped files still
  // happens inside the system.
  intptr_t handle() const override { return inner_->handle(); }

  size_t ReadAt(uint64_t offset, void* buffer, size_t length) const override {
    const std::optional<Fault> fault = faults_->Hit(FileOp::kReadAt, path_, offset);
    if (fault) length = static_cast<size_t>(Moved(*fault, length));
    return inner_->ReadAt(offset, buffer, length);
  }

  int64_t Length() const override {
    const std::optional<Fault> fault = faults_->Hit(FileOp::kLength, path_);
    return fault ? fault->length : inner_->Length();
  }

  FileIdentity Identity() const override {
    return faults_->Hit(FileOp::kIdentity, path_) ? FileIdentity() : inner_->Identity();
  }

  size_t Write(const void* bytes, size_t length) override {
    const std::optional<Fault> fault = faults_->Hit(FileOp::kWrite, path_, position_);
    if (fault) length = static_cast<size_t>(Moved(*fault, length));
    const size_t written = inner_->Write(bytes, length);
    position_ += written;
    return written;
  }

  size_t WriteAt(uint64_t offset, const void* bytes, size_t length) override {
    const std::optional<Fault> fault = faults_->Hit(FileOp::kWriteAt, path_, offset);
    if (fault) length = static_cast<size_t>(Moved(*fault, length));
    return inner_->WriteAt(offset, bytes, length);
  }

  int Reserve(uint64_t length) override {
    const std::optional<Fault> fault = faults_->Hit(FileOp::kReserve, path_);
    return fault ? fault->error_number : inner_->Reserve(length);
  }

  bool Truncate(uint64_t length) override {
    return !faults_->Hit(FileOp::kTruncate, path_) && inner_->Truncate(length);
  }

  int PermissionBits() const override {
    return faults_->Hit(FileOp::kPermissionBits, path_) ? -1 : inner_->PermissionBits();
  }

  bool SetPermissionBits(int bits) override {
    return !faults_->Hit(FileOp::kSetPermissionBits, path_) && inner_->SetPermissionBits(bits);
  }

  int TryLock(bool exclusive) override {
    const std::optional<Fault> fault = faults_->Hit(FileOp::kTryLock, path_);
    return fault ? fault->error_number : inner_->TryLock(exclusive);
  }

  void StartWriteback(uint64_t offset, uint64_t length) override {
    inner_->StartWriteback(offset, length);
  }

  uint64_t CopyFrom(const File& source, uint64_t offset, uint64_t length) override {
    const std::optional<Fault> fault = faults_->Hit(FileOp::kCopyFrom, path_, offset);
    if (fault) length = Moved(*fault, length);
    // The source is reached through its handle(), wrapped or not.
    const uint64_t copied = length == 0 ? 0 : inner_->CopyFrom(source, offset, length);
    position_ += copied;
    return copied;
  }

  bool Sync() override { return !faults_->Hit(FileOp::kSyncFile, path_) && inner_->Sync(); }

  bool Close() override {
    const bool failed = faults_->Hit(FileOp::kClose, path_).has_value();
    return inner_->Close() && !failed;
  }

 private:
  FaultFileSystem* faults_;
  std::unique_ptr<File> inner_;
  WideString path_;
  uint64_t position_ = 0;  // of writes, which start at the file's start
};

std::unique_ptr<File> Wrap(FaultFileSystem* faults, std::unique_ptr<File> file,
                           WideString path) {
  if (file == nullptr) return nullptr;
  return std::make_unique<FaultFile>(faults, std::move(file), std::move(path));
}

// An open that a fault fails: what it says stands there, or its error.
std::unique_ptr<File> FailOpen(const Fault& fault, OpenFailure* failure) {
  *failure = OpenFailure();
  if (fault.found) {
    failure->kind = *fault.found;
  } else {
    failure->error_number = fault.error_number;
  }
  return nullptr;
}

class FaultDirectory final : public Directory {
 public:
  FaultDirectory(FaultFileSystem* faults, std::unique_ptr<Directory> inner, WideString path)
      : faults_(faults), inner_(std::move(inner)), path_(std::move(path)) {}

  std::unique_ptr<Directory> OpenDirectory(std::wstring_view name, bool create,
                                           DirectoryFailure* failure) override {
    const WideString path = Below(path_, name);
    if (const std::optional<Fault> fault = faults_->Hit(FileOp::kOpenDirectoryIn, path)) {
      *failure = DirectoryFailure();
      failure->code = fault->code;
      failure->error_number = fault->error_number;
      failure->link = fault->found == FileKind::kLink;
      failure->not_directory = fault->found == FileKind::kRegular;
      return nullptr;
    }
    std::unique_ptr<Directory> directory = inner_->OpenDirectory(name, create, failure);
    if (directory == nullptr) return nullptr;
    return std::make_unique<FaultDirectory>(faults_, std::move(directory), path);
  }

  std::unique_ptr<File> CreateNewFile(std::wstring_view name, int* error_number) override {
    const WideString path = Below(path_, name);
    if (const std::optional<Fault> fault = faults_->Hit(FileOp::kCreateNewFile, path)) {
      *error_number = fault->error_number;
      return nullptr;
    }
    return Wrap(faults_, inner_->CreateNewFile(name, error_number), path);
  }

  std::unique_ptr<File> OpenFile(std::wstring_view name, OpenFailure* failure) override {
    const WideString path = Below(path_, name);
    if (const std::optional<Fault> fault = faults_->Hit(FileOp::kOpenFileIn, path)) {
      return FailOpen(*fault, failure);
    }
    return Wrap(faults_, inner_->OpenFile(name, failure), path);
  }

  DirectoryEntry Look(std::wstring_view name) override {
    const std::optional<Fault> fault = faults_->Hit(FileOp::kLook, Below(path_, name));
    if (!fault) return inner_->Look(name);
    DirectoryEntry entry;
    if (fault->found) {
      entry.kind = *fault->found == FileKind::kDirectory ? EntryKind::kDirectory
                   : *fault->found == FileKind::kLink    ? EntryKind::kLink
                                                         : EntryKind::kOther;
    }
    return entry;
  }

  int Remove(std::wstring_view name) override {
    const std::optional<Fault> fault = faults_->Hit(FileOp::kRemove, Below(path_, name));
    return fault ? fault->error_number : inner_->Remove(name);
  }

  int Rename(std::wstring_view from, std::wstring_view to) override {
    const std::optional<Fault> fault =
        faults_->Hit(FileOp::kRename, Below(path_, from), {}, Below(path_, to));
    return fault ? fault->error_number : inner_->Rename(from, to);
  }

  int Link(std::wstring_view from, std::wstring_view to) override {
    const std::optional<Fault> fault =
        faults_->Hit(FileOp::kLink, Below(path_, from), {}, Below(path_, to));
    return fault ? fault->error_number : inner_->Link(from, to);
  }

  bool Sync() override { return !faults_->Hit(FileOp::kSyncDirectory, path_) && inner_->Sync(); }

  int List(std::vector<ListedEntry>* entries) override {
    if (const std::optional<Fault> fault = faults_->Hit(FileOp::kList, path_)) {
      entries->clear();
      return fault->error_number;
    }
    return inner_->List(entries);
  }

 private:
  FaultFileSystem* faults_;
  std::unique_ptr<Directory> inner_;
  WideString path_;
};

}  // namespace

Fault Fault::Nth(uint64_t n) const {
  Fault fault = *this;
  fault.nth = n;
  return fault;
}

Fault Fault::AndAfter() const {
  Fault fault = *this;
  fault.and_after = true;
  return fault;
}

Fault Fault::At(uint64_t position) const {
  Fault fault = *this;
  fault.offset = position;
  return fault;
}

Fault Fault::Leaving(int64_t bytes) const {
  Fault fault = *this;
  fault.length = bytes;
  return fault;
}

Fault Fail(FileOp op, const std::string& match) {
  Fault fault;
  fault.op = op;
  fault.match = match;
  return fault;
}

Fault FailWithError(FileOp op, const std::string& match, int error_number, uint32_t code) {
  Fault fault = Fail(op, match);
  fault.error_number = error_number;
  fault.code = code;
  return fault;
}

Fault FailWithCode(FileOp op, const std::string& match, uint32_t code) {
  return FailWithError(op, match, 0, code);
}

Fault FailFinding(FileOp op, const std::string& match, FileKind found) {
  Fault fault = Fail(op, match);
  fault.found = found;
  return fault;
}

Fault DyingAt(uint64_t nth) {
  Fault fault;
  fault.nth = nth;
  fault.dies = true;
  return fault;
}

Fault NoSystemCopies() { return Fail(FileOp::kCopyFrom, "").Leaving(0).AndAfter(); }

Fault Calling(FileOp op, const std::string& match, std::function<void()> hook) {
  Fault fault = Fail(op, match);
  fault.hook = std::move(hook);
  return fault;
}

FaultFileSystem::FaultFileSystem(std::vector<Fault> faults, FileSystem& inner) : inner_(inner) {
  for (Fault& fault : faults) {
    const WideString match = Wide(fault.match);
    faults_.push_back({std::move(fault), match, 0});
  }
}

FaultFileSystem::~FaultFileSystem() = default;

uint64_t FaultFileSystem::Calls(FileOp op) const {
  const std::lock_guard<std::mutex> hold(mutex_);
  return calls_[static_cast<size_t>(op)];
}

uint64_t FaultFileSystem::Failed() const {
  const std::lock_guard<std::mutex> hold(mutex_);
  return failed_;
}

uint64_t FaultFileSystem::AllCalls() const {
  const std::lock_guard<std::mutex> hold(mutex_);
  return all_calls_;
}

bool FaultFileSystem::Dead() const {
  const std::lock_guard<std::mutex> hold(mutex_);
  return dead_;
}

std::optional<Fault> FaultFileSystem::Hit(FileOp op, const WideString& subject,
                                          std::optional<uint64_t> offset,
                                          const WideString& other_subject) {
  std::optional<Fault> hit;
  std::vector<std::function<void()>> hooks;
  {
    const std::lock_guard<std::mutex> hold(mutex_);
    ++calls_[static_cast<size_t>(op)];
    ++all_calls_;
    for (const Armed& armed : faults_) {
      if (armed.fault.dies && all_calls_ == armed.fault.nth) dead_ = true;
    }
    if (dead_) {
      // Nothing reaches the disk any more: every call fails, and moves and
      // finds nothing.
      Fault dead;
      dead.op = op;
      dead.error_number = 5;  // EIO
      dead.code = 21;         // ERROR_NOT_READY
      dead.length = 0;
      ++failed_;
      return dead;
    }
    for (Armed& armed : faults_) {
      const Fault& fault = armed.fault;
      if (fault.op != op) continue;
      if (subject.find(armed.match) == WideString::npos &&
          (other_subject.empty() || other_subject.find(armed.match) == WideString::npos)) {
        continue;
      }
      if (fault.offset && offset != fault.offset) continue;
      ++armed.matched;
      const bool fails =
          armed.matched == fault.nth || (fault.and_after && armed.matched > fault.nth);
      if (fails && fault.hook) {
        hooks.push_back(fault.hook);
      } else if (fails && !hit) {
        hit = fault;
      }
    }
    if (hit) ++failed_;
  }
  for (const std::function<void()>& hook : hooks) hook();
  return hit;
}

std::unique_ptr<File> FaultFileSystem::OpenFile(const WideString& path, OpenFailure* failure) {
  if (const std::optional<Fault> fault = Hit(FileOp::kOpenFile, path)) {
    return FailOpen(*fault, failure);
  }
  return Wrap(this, inner_.OpenFile(path, failure), path);
}

uint32_t FaultFileSystem::MakeDirectory(const WideString& path) {
  const std::optional<Fault> fault = Hit(FileOp::kMakeDirectory, path);
  return fault ? fault->code : inner_.MakeDirectory(path);
}

std::unique_ptr<Directory> FaultFileSystem::OpenDirectory(const WideString& path,
                                                          DirectoryFailure* failure) {
  if (const std::optional<Fault> fault = Hit(FileOp::kOpenDirectory, path)) {
    *failure = DirectoryFailure();
    failure->code = fault->code;
    failure->error_number = fault->error_number;
    failure->not_directory = fault->found == FileKind::kRegular;
    return nullptr;
  }
  std::unique_ptr<Directory> directory = inner_.OpenDirectory(path, failure);
  if (directory == nullptr) return nullptr;
  return std::make_unique<FaultDirectory>(this, std::move(directory), path);
}

FileIdentity FaultFileSystem::Identify(const WideString& path) {
  return Hit(FileOp::kIdentify, path) ? FileIdentity() : inner_.Identify(path);
}

}  // namespace morvale
