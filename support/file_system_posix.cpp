// Files and directories on POSIX: byte file names held one byte per wide
// character, '\' taken as '/', names below a directory opened with openat
// and O_NOFOLLOW, and errno mapped to the Windows codes the callers expect.
#include "morvale/support/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <memory>
#include <string>
#include <utility>

namespace morvale {

namespace {

// The system's name for a wide path: one byte per character, '\' as '/'.
// Characters above 0xFF cannot come from a byte name; they become UTF-8,
// whose bytes are never '\'.
std::string SystemPath(const WideString& path) {
  std::string bytes = DisplayBytes(path.data(), path.size());
  std::replace(bytes.begin(), bytes.end(), '\\', '/');
  return bytes;
}

uint32_t WindowsCode(int error_number) {
  switch (error_number) {
    case ENOENT:
    case ENOTDIR:
      return kErrorPathNotFound;
    case EEXIST:
      return kErrorAlreadyExists;
    case EACCES:
    case EPERM:
      return 5;  // ERROR_ACCESS_DENIED
    case EROFS:
      return 19;  // ERROR_WRITE_PROTECT
    case ENOSPC:
      return 112;  // ERROR_DISK_FULL
    case ENAMETOOLONG:
      return 206;  // ERROR_FILENAME_EXCED_RANGE
    default:
      // Codes with the customer bit set are never system codes.
      return 0x20000000u | static_cast<uint32_t>(error_number);
  }
}

FileKind KindOf(mode_t mode) {
  if (S_ISREG(mode)) return FileKind::kRegular;
  if (S_ISDIR(mode)) return FileKind::kDirectory;
  if (S_ISFIFO(mode)) return FileKind::kFifo;
  if (S_ISCHR(mode) || S_ISBLK(mode)) return FileKind::kDevice;
  if (S_ISSOCK(mode)) return FileKind::kSocket;
  return FileKind::kOther;
}

// Reads `length` bytes at `offset` of `fd`, as many pieces as it takes.
size_t ReadAllAt(int fd, uint64_t offset, void* buffer, size_t length) {
  size_t done = 0;
  while (done < length) {
    const size_t piece = std::min<size_t>(length - done, size_t{1} << 30);
    const ssize_t n =
        pread(fd, static_cast<char*>(buffer) + done, piece, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  return done;
}

FileIdentity IdentityOf(const struct stat& info) {
  FileIdentity identity;
  identity.known = true;
  identity.volume = static_cast<uint64_t>(info.st_dev);
  identity.index = static_cast<uint64_t>(info.st_ino);
  return identity;
}

// The runtime error number of a failed open: a path through something that
// is not a directory counts as one that does not exist, as on Windows.
int OpenErrorNumber(int error_number) { return error_number == ENOTDIR ? kErrnoNotFound : error_number; }

// A name that the calls below a directory take: one name, never a way up.
bool IsOneName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

class PosixFile final : public File {
 public:
  explicit PosixFile(int fd) : fd_(fd) {}
  // A file opened for reading, whose length and identity are those of
  // `opened`, its state when it was opened: one system call fewer each.
  PosixFile(int fd, const struct stat& opened) : fd_(fd), opened_(opened), known_(true) {}
  ~PosixFile() override { Close(); }

  intptr_t handle() const override { return fd_; }

  size_t ReadAt(uint64_t offset, void* buffer, size_t length) const override {
    return ReadAllAt(fd_, offset, buffer, length);
  }

  int64_t Length() const override {
    struct stat info = opened_;
    if ((!known_ && fstat(fd_, &info) != 0) || !S_ISREG(info.st_mode)) return -1;
    return info.st_size;
  }

  FileIdentity Identity() const override {
    struct stat info = opened_;
    if (!known_ && fstat(fd_, &info) != 0) return FileIdentity();
    return IdentityOf(info);
  }

  size_t Write(const void* bytes, size_t length) override {
    size_t done = 0;
    while (done < length) {
      const size_t piece = std::min<size_t>(length - done, size_t{1} << 30);
      const ssize_t n = write(fd_, static_cast<const char*>(bytes) + done, piece);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    return done;
  }

  size_t WriteAt(uint64_t offset, const void* bytes, size_t length) override {
    size_t done = 0;
    while (done < length) {
      const size_t piece = std::min<size_t>(length - done, size_t{1} << 30);
      const ssize_t n = pwrite(fd_, static_cast<const char*>(bytes) + done, piece,
                               static_cast<off_t>(offset + done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    return done;
  }

  int Reserve(uint64_t length) override {
    if (length == 0) return ftruncate(fd_, 0) == 0 ? 0 : errno;
#ifdef __linux__
    // Space taken now, or a full disk said now rather than later; a file
    // system that cannot take it in advance only gets the length.
    if (fallocate(fd_, 0, 0, static_cast<off_t>(length)) == 0) return 0;
    if (errno == ENOSPC || errno == EDQUOT || errno == EFBIG) return ENOSPC;
#endif
    return ftruncate(fd_, static_cast<off_t>(length)) == 0 ? 0 : errno;
  }

  bool Truncate(uint64_t length) override {
    return ftruncate(fd_, static_cast<off_t>(length)) == 0;
  }

  uint64_t CopyFrom(const File& source, uint64_t offset, uint64_t length) override {
    const int from_fd = static_cast<int>(source.handle());
    uint64_t done = 0;
    while (done < length) {
      // The source's offset is passed, so threads copying from one DATA file
      // at once do not disturb each other; the target's own position advances.
      off_t from = static_cast<off_t>(offset + done);
      const size_t piece =
          static_cast<size_t>(std::min<uint64_t>(length - done, uint64_t{1} << 30));
      const ssize_t n = copy_file_range(from_fd, &from, fd_, nullptr, piece, 0);
      if (n < 0 && errno == EINTR) continue;
      // Unsupported between these files, a failure, or the source's end: the
      // caller's own copy takes over and finds out which.
      if (n <= 0) break;
      done += static_cast<uint64_t>(n);
    }
    return done;
  }

  void StartWriteback(uint64_t offset, uint64_t length) override {
#ifdef __linux__
    sync_file_range(fd_, static_cast<off_t>(offset), static_cast<off_t>(length),
                    SYNC_FILE_RANGE_WRITE);
#else
    (void)offset;
    (void)length;
#endif
  }

  bool Sync() override { return fdatasync(fd_) == 0; }

  int PermissionBits() const override {
    struct stat info;
    if (fstat(fd_, &info) != 0) return -1;
    return static_cast<int>(info.st_mode & 0777);
  }

  bool SetPermissionBits(int bits) override {
    return fchmod(fd_, static_cast<mode_t>(bits & 0777)) == 0;
  }

  int TryLock(bool exclusive) override {
    while (flock(fd_, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
      if (errno == EINTR) continue;
      return errno == EWOULDBLOCK ? kErrnoAgain : errno;
    }
    return 0;
  }

  bool Close() override {
    if (fd_ == -1) return true;
    const int fd = fd_;
    fd_ = -1;
    // Linux closes the descriptor even when close fails, so it is never retried.
    return close(fd) == 0;
  }

 private:
  int fd_;
  struct stat opened_ {};
  bool known_ = false;
};

// Opens `name` in `dir_fd` (AT_FDCWD: a path) for reading, refusing what is
// not a regular file, and a link when `no_follow`.
std::unique_ptr<File> OpenForReading(int dir_fd, const std::string& name, bool no_follow,
                                     OpenFailure* failure) {
  *failure = OpenFailure();
  // Looked at before it is opened, so that a FIFO or a device is never
  // opened at all: opening either can wait, or do something.
  struct stat info;
  if (fstatat(dir_fd, name.c_str(), &info, no_follow ? AT_SYMLINK_NOFOLLOW : 0) == 0) {
    if (S_ISLNK(info.st_mode)) {
      failure->kind = FileKind::kLink;
      return nullptr;
    }
    const FileKind kind = KindOf(info.st_mode);
    if (kind != FileKind::kRegular && kind != FileKind::kDirectory) {
      failure->kind = kind;
      return nullptr;
    }
  }
  // Without blocking, should the name have become a FIFO since.
  const int fd = openat(dir_fd, name.c_str(),
                        O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | (no_follow ? O_NOFOLLOW : 0));
  if (fd < 0) {
    if (no_follow && errno == ELOOP) {
      failure->kind = FileKind::kLink;
    } else {
      failure->error_number = OpenErrorNumber(errno);
    }
    return nullptr;
  }
  if (fstat(fd, &info) != 0) {
    failure->error_number = errno;
    close(fd);
    return nullptr;
  }
  auto file = std::make_unique<PosixFile>(fd, info);
  failure->kind = KindOf(info.st_mode);
  if (failure->kind == FileKind::kDirectory) {
    failure->error_number = EISDIR;  // Windows refuses a directory too
    return nullptr;
  }
  if (failure->kind != FileKind::kRegular) return nullptr;
  return file;
}

class PosixDirectory final : public Directory {
 public:
  explicit PosixDirectory(int fd) : fd_(fd) {}
  ~PosixDirectory() override { close(fd_); }

  std::unique_ptr<Directory> OpenDirectory(std::wstring_view name, bool create,
                                           DirectoryFailure* failure) override {
    *failure = DirectoryFailure();
    const std::string system_name = SystemPath(WideString(name));
    auto fail = [&](int error_number) -> std::unique_ptr<Directory> {
      // O_NOFOLLOW refuses a link at the name, whatever it leads to (with
      // ELOOP, or ENOTDIR where O_DIRECTORY is asked for as well).
      struct stat info;
      failure->link = (error_number == ELOOP || error_number == ENOTDIR) &&
                      fstatat(fd_, system_name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
                      S_ISLNK(info.st_mode);
      failure->not_directory = error_number == ENOTDIR && !failure->link;
      failure->code = failure->link ? kErrorPathNotFound : WindowsCode(error_number);
      failure->error_number = OpenErrorNumber(error_number);
      return nullptr;
    };
    if (!IsOneName(system_name)) return fail(ENOENT);
    if (create && mkdirat(fd_, system_name.c_str(), 0777) != 0 && errno != EEXIST) {
      return fail(errno);
    }
    const int fd =
        openat(fd_, system_name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return fail(errno);
    return std::make_unique<PosixDirectory>(fd);
  }

  std::unique_ptr<File> CreateNewFile(std::wstring_view name, int* error_number) override {
    const std::string system_name = SystemPath(WideString(name));
    if (!IsOneName(system_name)) {
      *error_number = kErrnoNotFound;
      return nullptr;
    }
    const int fd = openat(fd_, system_name.c_str(),
                          O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
      *error_number = OpenErrorNumber(errno);
      return nullptr;
    }
    return std::make_unique<PosixFile>(fd);
  }

  std::unique_ptr<File> OpenFile(std::wstring_view name, OpenFailure* failure) override {
    const std::string system_name = SystemPath(WideString(name));
    if (!IsOneName(system_name)) {
      *failure = OpenFailure();
      failure->error_number = kErrnoNotFound;
      return nullptr;
    }
    return OpenForReading(fd_, system_name, true, failure);
  }

  DirectoryEntry Look(std::wstring_view name) override {
    const std::string system_name = SystemPath(WideString(name));
    DirectoryEntry entry;
    struct stat info;
    if (!IsOneName(system_name) ||
        fstatat(fd_, system_name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
      return entry;
    }
    if (S_ISDIR(info.st_mode)) {
      entry.kind = EntryKind::kDirectory;
      return entry;
    }
    entry.itself = IdentityOf(info);
    if (!S_ISLNK(info.st_mode)) {
      entry.kind = EntryKind::kOther;
      entry.target = entry.itself;
      return entry;
    }
    entry.kind = EntryKind::kLink;
    if (fstatat(fd_, system_name.c_str(), &info, 0) == 0) entry.target = IdentityOf(info);
    return entry;
  }

  int Remove(std::wstring_view name) override {
    const std::string system_name = SystemPath(WideString(name));
    if (!IsOneName(system_name)) return kErrnoNotFound;
    if (unlinkat(fd_, system_name.c_str(), 0) == 0 || errno == ENOENT) return 0;
    return OpenErrorNumber(errno);
  }

  int Rename(std::wstring_view from, std::wstring_view to) override {
    const std::string system_from = SystemPath(WideString(from));
    const std::string system_to = SystemPath(WideString(to));
    if (!IsOneName(system_from) || !IsOneName(system_to)) return kErrnoNotFound;
    if (renameat(fd_, system_from.c_str(), fd_, system_to.c_str()) == 0) return 0;
    return OpenErrorNumber(errno);
  }

  int Link(std::wstring_view from, std::wstring_view to) override {
    const std::string system_from = SystemPath(WideString(from));
    const std::string system_to = SystemPath(WideString(to));
    if (!IsOneName(system_from) || !IsOneName(system_to)) return kErrnoNotFound;
    if (linkat(fd_, system_from.c_str(), fd_, system_to.c_str(), 0) == 0) return 0;
    return OpenErrorNumber(errno);
  }

  bool Sync() override { return fsync(fd_) == 0; }

  int List(std::vector<ListedEntry>* entries) override {
    entries->clear();
    // A description of its own, so that its position is nobody else's.
    const int fd = openat(fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    DIR* stream = fdopendir(fd);
    if (stream == nullptr) {
      const int error = errno;
      close(fd);
      return error;
    }
    int error = 0;
    for (;;) {
      errno = 0;
      const struct dirent* entry = readdir(stream);
      if (entry == nullptr) {
        error = errno;
        break;
      }
      const std::string name = entry->d_name;
      if (name == "." || name == "..") continue;
      ListedEntry listed;
      listed.name = NameToWide(name);
      switch (entry->d_type) {
        case DT_REG: listed.kind = FileKind::kRegular; break;
        case DT_DIR: listed.kind = FileKind::kDirectory; break;
        case DT_LNK: listed.kind = FileKind::kLink; break;
        default: {
          // The file system does not say, or says something rarer: ask.
          struct stat info;
          if (fstatat(fd_, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue;  // gone
          listed.kind = S_ISLNK(info.st_mode) ? FileKind::kLink : KindOf(info.st_mode);
          break;
        }
      }
      entries->push_back(std::move(listed));
    }
    closedir(stream);
    return error;
  }

 private:
  int fd_;
};

class PosixFileSystem final : public FileSystem {
 public:
  std::unique_ptr<File> OpenFile(const WideString& path, OpenFailure* failure) override {
    return OpenForReading(AT_FDCWD, SystemPath(path), false, failure);
  }

  uint32_t MakeDirectory(const WideString& path) override {
    if (mkdir(SystemPath(path).c_str(), 0777) == 0) return 0;
    return WindowsCode(errno);
  }

  std::unique_ptr<Directory> OpenDirectory(const WideString& path,
                                           DirectoryFailure* failure) override {
    *failure = DirectoryFailure();
    const int fd = open(SystemPath(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
      failure->code = WindowsCode(errno);
      failure->error_number = OpenErrorNumber(errno);
      failure->not_directory = errno == ENOTDIR;
      return nullptr;
    }
    return std::make_unique<PosixDirectory>(fd);
  }

  FileIdentity Identify(const WideString& path) override {
    struct stat info;
    if (stat(SystemPath(path).c_str(), &info) != 0) return FileIdentity();
    return IdentityOf(info);
  }
};

}  // namespace

FileSystem& SystemFileSystem() {
  static PosixFileSystem file_system;
  return file_system;
}

int DirectoryOpenError() { return EISDIR; }

bool PathFitsTheSystem(const WideString& path) { return SystemPath(path).size() < PATH_MAX; }

}  // namespace morvale
