// The platform seam on Linux and other POSIX systems: byte file names held one
// byte per wide character, '\' taken as '/', errno mapped to the Windows codes
// the callers expect, and OpenSSL's libcrypto for SHA-1 and RSA.
#include "morvale/support/platform.h"

#include "morvale/support/paths.h"
#include "morvale/support/digest.h"
#include "morvale/support/utf8.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <climits>
#include <memory>
#include <utility>

namespace morvale {

namespace {

// The system's name for a wide path: one byte per character, '\' as '/'.
// Characters above 0xFF cannot come from a byte name; they become UTF-8.
std::string SystemPath(const WideString& path) {
  std::string bytes;
  bytes.reserve(path.size());
  for (wchar_t c : path) {
    const uint32_t code = static_cast<uint32_t>(c);
    if (code == '\\') {
      bytes.push_back('/');
    } else if (code <= 0xFF) {
      bytes.push_back(static_cast<char>(code));
    } else {
      AppendUtf8(code, &bytes);
    }
  }
  return bytes;
}

WideString WidenBytes(const char* bytes, size_t length) {
  WideString wide(length, L'\0');
  for (size_t i = 0; i < length; ++i) {
    wide[i] = static_cast<wchar_t>(static_cast<unsigned char>(bytes[i]));
  }
  return wide;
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

struct MdCtxFree {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};
struct PkeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct PkeyCtxFree {
  void operator()(EVP_PKEY_CTX* ctx) const { EVP_PKEY_CTX_free(ctx); }
};
struct BnFree {
  void operator()(BIGNUM* bn) const { BN_free(bn); }
};
struct ParamBldFree {
  void operator()(OSSL_PARAM_BLD* bld) const { OSSL_PARAM_BLD_free(bld); }
};
struct ParamFree {
  void operator()(OSSL_PARAM* params) const { OSSL_PARAM_free(params); }
};

// The RSA public key of a PUBLICKEYBLOB: exponent at 16, modulus at 20,
// both least significant byte first.
std::unique_ptr<EVP_PKEY, PkeyFree> ImportPublicKeyBlob(const uint8_t* blob) {
  uint8_t modulus[128];
  for (size_t i = 0; i < sizeof modulus; ++i) modulus[i] = blob[20 + 127 - i];
  const uint32_t exponent = uint32_t{blob[16]} | uint32_t{blob[17]} << 8 |
                            uint32_t{blob[18]} << 16 | uint32_t{blob[19]} << 24;

  std::unique_ptr<BIGNUM, BnFree> n(BN_bin2bn(modulus, sizeof modulus, nullptr));
  std::unique_ptr<BIGNUM, BnFree> e(BN_new());
  std::unique_ptr<OSSL_PARAM_BLD, ParamBldFree> bld(OSSL_PARAM_BLD_new());
  if (!n || !e || !bld || !BN_set_word(e.get(), exponent) ||
      !OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_N, n.get()) ||
      !OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_E, e.get())) {
    return nullptr;
  }
  std::unique_ptr<OSSL_PARAM, ParamFree> params(OSSL_PARAM_BLD_to_param(bld.get()));
  std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree> ctx(
      EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
  EVP_PKEY* key = nullptr;
  if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) <= 0 ||
      EVP_PKEY_fromdata(ctx.get(), &key, EVP_PKEY_PUBLIC_KEY, params.get()) <= 0) {
    return nullptr;
  }
  return std::unique_ptr<EVP_PKEY, PkeyFree>(key);
}

}  // namespace

WideString FileSystemPath(const WideString& path) { return path; }

WideString PathToWide(const std::filesystem::path& path) {
  const std::string& bytes = path.native();
  return WidenBytes(bytes.data(), bytes.size());
}

WideString NameToWide(std::string_view utf8) { return WidenBytes(utf8.data(), utf8.size()); }

std::filesystem::path WideToPath(const WideString& path) {
  std::string bytes;
  bytes.reserve(path.size());
  for (wchar_t c : path) {
    const uint32_t code = static_cast<uint32_t>(c);
    if (code <= 0xFF) {
      bytes.push_back(static_cast<char>(code));
    } else {
      AppendUtf8(code, &bytes);
    }
  }
  return std::filesystem::path(bytes);
}

bool GetCommandArguments(int argc, char** argv, std::vector<WideString>* args,
                         uint32_t* /*error*/) {
  args->clear();
  args->reserve(static_cast<size_t>(argc));
  for (int i = 0; i < argc; ++i) {
    args->push_back(WidenBytes(argv[i], std::char_traits<char>::length(argv[i])));
  }
  return true;
}

namespace {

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

  int Reserve(uint64_t length, bool* reserved) override {
    *reserved = false;
    if (length == 0) return ftruncate(fd_, 0) == 0 ? 0 : errno;
#ifdef __linux__
    // Space taken now, or a full disk said now rather than later; a file
    // system that cannot take it in advance only gets the length.
    if (fallocate(fd_, 0, 0, static_cast<off_t>(length)) == 0) {
      *reserved = true;
      return 0;
    }
    if (errno == ENOSPC || errno == EDQUOT || errno == EFBIG) return ENOSPC;
#endif
    return ftruncate(fd_, static_cast<off_t>(length)) == 0 ? 0 : errno;
  }

  std::unique_ptr<FileMapping> MapForWriting(uint64_t length) override;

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

class PosixMapping final : public FileMapping {
 public:
  PosixMapping(void* data, size_t length) : data_(data), length_(length) {}
  ~PosixMapping() override { munmap(data_, length_); }
  uint8_t* data() override { return static_cast<uint8_t*>(data_); }
  bool Flush() override { return msync(data_, length_, MS_ASYNC) == 0; }

 private:
  void* data_;
  size_t length_;
};

std::unique_ptr<FileMapping> PosixFile::MapForWriting(uint64_t length) {
  if (length == 0 || length > SIZE_MAX) return nullptr;
  void* data = mmap(nullptr, static_cast<size_t>(length), PROT_READ | PROT_WRITE, MAP_SHARED,
                    fd_, 0);
  if (data == MAP_FAILED) return nullptr;
  return std::make_unique<PosixMapping>(data, static_cast<size_t>(length));
}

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

// Holds a lock file open and locked; removes it and lets go when it goes.
class PosixLock final : public FileLock {
 public:
  PosixLock(int dir_fd, std::string name, int fd) : dir_fd_(dir_fd), name_(std::move(name)), fd_(fd) {}
  ~PosixLock() override {
    // Removed while still locked, so that a run waiting for it finds the
    // name gone (or made anew) rather than this file.
    unlinkat(dir_fd_, name_.c_str(), 0);
    close(fd_);
    close(dir_fd_);
  }

 private:
  int dir_fd_;
  std::string name_;
  int fd_;
};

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

  std::unique_ptr<FileLock> Lock(std::wstring_view name, bool* in_use,
                                 int* error_number) override {
    *in_use = false;
    *error_number = 0;
    const std::string system_name = SystemPath(WideString(name));
    if (!IsOneName(system_name)) {
      *error_number = kErrnoNotFound;
      return nullptr;
    }
    for (;;) {
      const int fd = openat(fd_, system_name.c_str(),
                            O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666);
      if (fd < 0) {
        *error_number = OpenErrorNumber(errno);
        return nullptr;
      }
      if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        close(fd);
        *in_use = error == EWOULDBLOCK;
        if (!*in_use) *error_number = error;
        return nullptr;
      }
      // The holder before removes the file as it lets go: a lock taken on a
      // file that has no name any more guards nothing, so take it again.
      struct stat locked;
      struct stat named;
      if (fstat(fd, &locked) == 0 &&
          fstatat(fd_, system_name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
          locked.st_dev == named.st_dev && locked.st_ino == named.st_ino) {
        const int dir_fd = fcntl(fd_, F_DUPFD_CLOEXEC, 0);
        if (dir_fd < 0) {
          *error_number = errno;
          close(fd);
          return nullptr;
        }
        return std::make_unique<PosixLock>(dir_fd, system_name, fd);
      }
      close(fd);
    }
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

  std::unique_ptr<Directory> OpenDirectory(const WideString& path, uint32_t* code) override {
    const int fd = open(SystemPath(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
      *code = WindowsCode(errno);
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

WideString NameKey(std::wstring_view name) { return WideString(name); }

unsigned ThreadsForFileHandles(unsigned handles) {
  // What the program holds besides: standard streams, the TOC, DATA and
  // listing, directories, the lock, with room to spare.
  constexpr rlim_t kMargin = 32;
  struct rlimit limit;
  if (handles == 0 || getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
    return UINT_MAX;
  }
  if (limit.rlim_cur <= kMargin + handles) return 1;
  const rlim_t threads = (limit.rlim_cur - kMargin) / handles;
  return threads > UINT_MAX ? UINT_MAX : static_cast<unsigned>(threads);
}

unsigned ProcessorCount() {
#ifdef __linux__
  // The processors this process may use, which taskset or a container may
  // make fewer than the machine has.
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) {
    return static_cast<unsigned>(CPU_COUNT(&set));
  }
#endif
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<unsigned>(online) : 1;
}

WideString ResourceNameOnDisk(std::string_view name) {
  return WidenBytes(name.data(), name.size());
}

bool NameLeadsAway(std::wstring_view name) {
  return name.empty() || name == L"." || name == L"..";
}

WideString NameOnDisk(std::wstring_view name) { return WideString(name); }

WideString SystemPathBelow(const WideString& system_directory, const WideString& name) {
  return system_directory + name;
}

WideString ResourceOpenPath(const WideString& path, const WideString& /*system_path*/) {
  WideString joined;
  if (path.empty() || !IsPathSeparator(path[0])) {
    std::string cwd(256, '\0');
    while (getcwd(&cwd[0], cwd.size()) == nullptr) {
      if (errno != ERANGE) return WideString();
      cwd.resize(cwd.size() * 2);
    }
    cwd.resize(std::char_traits<char>::length(cwd.c_str()));
    joined = WidenBytes(cwd.data(), cwd.size()) + L"/";
  }
  joined += path;

  // Keep a stack of names; "." vanishes, ".." drops the name before it and
  // stops at the root. A trailing separator stays, as GetFullPathNameW keeps it.
  std::vector<std::wstring_view> names;
  ForEachName(std::wstring_view(joined), [&](std::wstring_view name, size_t) {
    if (name == L"..") {
      if (!names.empty()) names.pop_back();
    } else if (name != L".") {
      names.push_back(name);
    }
    return true;
  });
  WideString full;
  for (const std::wstring_view name : names) {
    full += L"/";
    full += name;
  }
  if (full.empty() || IsPathSeparator(joined.back())) full += L"/";
  return full;
}

std::string DisplayBytes(const wchar_t* text, size_t length) {
  std::string bytes;
  bytes.reserve(length);
  for (size_t i = 0; i < length; ++i) {
    const uint32_t code = static_cast<uint32_t>(text[i]);
    if (code <= 0xFF) {
      bytes.push_back(static_cast<char>(code));
    } else {
      AppendUtf8(code, &bytes);
    }
  }
  return bytes;
}

// Messages come from one thread at a time, so stdout's lock is not taken:
// on a listing of a million lines it costs more than the copy. A write that
// fails, here or when stdout writes out its buffer, sets stdout's error
// indicator, which stays set until FlushStandardOutput reads it.
void WriteStandardOutput(const char* bytes, size_t length) {
  fwrite_unlocked(bytes, 1, length, stdout);
}

bool FlushStandardOutput() {
  const bool flushed = std::fflush(stdout) == 0;
  return flushed && std::ferror(stdout) == 0;
}

void WriteStandardOutputLines(const char* bytes, size_t length) {
  WriteStandardOutput(bytes, length);
}

bool StandardOutputIsTerminal() { return isatty(STDOUT_FILENO) == 1; }
bool StandardInputIsTerminal() { return isatty(STDIN_FILENO) == 1; }

// Through stdout, behind any message still in its buffer; ESC [ K erases from
// the cursor to the end of the row.
void ShowStatusLine(std::string_view line) {
  winsize size{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 &&
      line.size() >= size.ws_col) {
    line = line.substr(0, size.ws_col - 1u);
  }
  std::fputc('\r', stdout);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputs("\x1b[K", stdout);
  std::fflush(stdout);
}

void EraseStatusLine() {
  std::fputs("\r\x1b[K", stdout);
  std::fflush(stdout);
}

std::vector<uint32_t> ConsoleProcessIds() { return {}; }

uint32_t CurrentProcessId() { return static_cast<uint32_t>(getpid()); }

namespace {

CancelToken* interrupt_token = nullptr;
volatile std::sig_atomic_t interrupt_signal = 0;

extern "C" void OnInterrupt(int signal_number) {
  if (interrupt_signal == 0) interrupt_signal = signal_number;
  if (interrupt_token != nullptr) interrupt_token->Cancel();  // a lock-free store
}

}  // namespace

void CatchInterrupts(CancelToken* token) {
  interrupt_token = token;
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction now;
    if (sigaction(signal_number, nullptr, &now) == 0 && now.sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(signal_number, &action, nullptr);
  }
}

bool Interrupted() { return interrupt_signal != 0; }

void EndAsInterrupted() {
  const int signal_number = interrupt_signal != 0 ? interrupt_signal : SIGINT;
  std::signal(signal_number, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal_number);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  std::raise(signal_number);
  _exit(128 + signal_number);  // should the signal not end the process
}

void WaitForEnter() {
  int c = 0;
  do {
    c = std::getchar();
  } while (c != EOF && c != '\n');
}

bool ComputeSha1(const ByteRun* runs, size_t count, uint8_t digest[20]) {
  // Fetched once for the whole run: EVP_sha1() would be looked up again at
  // every init, under a lock that every digesting thread then waits for.
  static EVP_MD* const sha1 = EVP_MD_fetch(nullptr, "SHA1", nullptr);
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
  if (sha1 == nullptr || !ctx || EVP_DigestInit_ex(ctx.get(), sha1, nullptr) != 1) return false;
  for (size_t i = 0; i < count; ++i) {
    if (EVP_DigestUpdate(ctx.get(), runs[i].data, runs[i].size) != 1) return false;
  }
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(ctx.get(), digest, &length) != 1) return false;
  return length == 20;
}

bool VerifyRsaSha1Signature(const uint8_t* data, size_t size,
                            const uint8_t* signature, const uint8_t* key_blob) {
  std::unique_ptr<EVP_PKEY, PkeyFree> key = ImportPublicKeyBlob(key_blob);
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
  if (!key || !ctx ||
      EVP_DigestVerifyInit(ctx.get(), nullptr, EVP_sha1(), nullptr, key.get()) != 1) {
    return false;
  }
  uint8_t big_endian[kSignatureSize];
  for (size_t i = 0; i < sizeof big_endian; ++i) big_endian[i] = signature[127 - i];
  return EVP_DigestVerify(ctx.get(), big_endian, sizeof big_endian, data, size) == 1;
}

struct SigningKey {
  std::unique_ptr<EVP_PKEY, PkeyFree> key;
};

std::shared_ptr<const SigningKey> ImportSigningKey(const uint8_t* der, size_t size) {
  const unsigned char* next = der;
  std::unique_ptr<EVP_PKEY, PkeyFree> key(
      d2i_PrivateKey(EVP_PKEY_RSA, nullptr, &next, static_cast<long>(size)));
  if (!key || next != der + size) return nullptr;
  auto signing = std::make_shared<SigningKey>();
  signing->key = std::move(key);
  return signing;
}

bool SignRsaSha1(const SigningKey& key, const uint8_t* data, size_t size,
                 uint8_t signature[128]) {
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
  uint8_t big_endian[kSignatureSize];
  size_t length = sizeof big_endian;
  if (!ctx ||
      EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha1(), nullptr, key.key.get()) != 1 ||
      EVP_DigestSign(ctx.get(), big_endian, &length, data, size) != 1 ||
      length != sizeof big_endian) {
    return false;
  }
  for (size_t i = 0; i < sizeof big_endian; ++i) signature[i] = big_endian[127 - i];
  return true;
}

}  // namespace morvale
