// Files and directories on Windows: CreateFileW and the C runtime's wide
// file functions on long-path forms of full paths, directories held open
// without delete sharing, reparse points never followed below them, and
// Windows error codes mapped to the runtime error numbers the callers expect.
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "morvale/support/file_system.h"

#include "morvale/support/system_names.h"
#include "windows_paths.h"

namespace morvale {

namespace {

// The runtime error number that opening a file with the C runtime gives for
// a Windows error code, as the runtime maps them.
int RuntimeErrorNumber(DWORD code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE:
      return kErrnoNotFound;
    case ERROR_ACCESS_DENIED:
    case ERROR_DELETE_PENDING:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_NETWORK_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
      return kErrnoAccess;
    case ERROR_TOO_MANY_OPEN_FILES:
      return EMFILE;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    default:
      return EINVAL;
  }
}

// Moves `length` bytes at `offset` in as many pieces as it takes, each by
// `transfer(done, piece, &at, &moved)` (a ReadFile or WriteFile at the
// position `at`), until one fails or moves none; the bytes moved.
template <typename Transfer>
size_t TransferAt(uint64_t offset, size_t length, Transfer transfer) {
  size_t done = 0;
  while (done < length) {
    const DWORD piece = static_cast<DWORD>(std::min<size_t>(length - done, size_t{1} << 30));
    OVERLAPPED at = {};
    const uint64_t position = offset + done;
    at.Offset = static_cast<DWORD>(position);
    at.OffsetHigh = static_cast<DWORD>(position >> 32);
    DWORD moved = 0;
    if (!transfer(done, piece, &at, &moved) || moved == 0) break;
    done += moved;
  }
  return done;
}

// Reads `length` bytes at `offset` of `handle`, as many pieces as it takes.
size_t ReadAllAt(HANDLE handle, uint64_t offset, void* buffer, size_t length) {
  return TransferAt(offset, length, [&](size_t done, DWORD piece, OVERLAPPED* at, DWORD* read) {
    return ReadFile(handle, static_cast<char*>(buffer) + done, piece, read, at);
  });
}

// True when the file-system calls take `system_path`: at most 32,766
// characters. The system counts a path's bytes in 16 bits, and a longer one
// must never reach it: Wine counts it round and acts on a prefix of the path,
// a directory or file above the one meant.
bool FitsTheSystem(const std::wstring& system_path) { return system_path.size() <= 32766; }

FileIdentity IdentityOfHandle(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info;
  FileIdentity identity;
  if (!GetFileInformationByHandle(handle, &info)) return identity;
  identity.known = true;
  identity.volume = info.dwVolumeSerialNumber;
  identity.index = uint64_t{info.nFileIndexHigh} << 32 | info.nFileIndexLow;
  return identity;
}

// The identity of what the system path `path` names; `flags` may ask for a
// link itself (FILE_FLAG_OPEN_REPARSE_POINT) rather than what it leads to.
FileIdentity IdentityOfName(const std::wstring& path, DWORD flags) {
  const HANDLE handle =
      CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                  FILE_FLAG_BACKUP_SEMANTICS | flags, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return FileIdentity();
  const FileIdentity identity = IdentityOfHandle(handle);
  CloseHandle(handle);
  return identity;
}

// True when the handle, opened with FILE_FLAG_OPEN_REPARSE_POINT, is a
// reparse point (a symbolic link, a junction) itself.
bool IsReparsePoint(HANDLE handle) {
  FILE_ATTRIBUTE_TAG_INFO tag{};
  return GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag) &&
         (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// Clears the read-only attribute of the file at the system path `path`;
// true when it had one, which RestoreReadOnly gives it back. Windows refuses
// to remove or replace a read-only file, where POSIX asks only whether its
// directory may be changed: as there, a read-only file does not stop its
// removal or replacement.
bool ClearReadOnly(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0 &&
         (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
         SetFileAttributesW(path.c_str(), attributes & ~DWORD{FILE_ATTRIBUTE_READONLY});
}
void RestoreReadOnly(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    SetFileAttributesW(path.c_str(), attributes | FILE_ATTRIBUTE_READONLY);
  }
}

// A name that the calls below a directory take: one name, never a way up.
bool IsOneName(std::wstring_view name) {
  return !name.empty() && name != L"." && name != L".." &&
         name.find_first_of(L"/\\") == std::wstring_view::npos;
}

class WindowsFile final : public File {
 public:
  explicit WindowsFile(HANDLE handle) : handle_(handle) {}
  ~WindowsFile() override { Close(); }

  intptr_t handle() const override { return reinterpret_cast<intptr_t>(handle_); }

  size_t ReadAt(uint64_t offset, void* buffer, size_t length) const override {
    return ReadAllAt(handle_, offset, buffer, length);
  }

  int64_t Length() const override {
    LARGE_INTEGER size;
    if (GetFileType(handle_) != FILE_TYPE_DISK || !GetFileSizeEx(handle_, &size)) return -1;
    return size.QuadPart;
  }

  FileIdentity Identity() const override { return IdentityOfHandle(handle_); }

  size_t Write(const void* bytes, size_t length) override {
    size_t done = 0;
    while (done < length) {
      const DWORD piece = static_cast<DWORD>(std::min<size_t>(length - done, size_t{1} << 30));
      DWORD written = 0;
      if (!WriteFile(handle_, static_cast<const char*>(bytes) + done, piece, &written, nullptr) ||
          written == 0) {
        break;
      }
      done += written;
    }
    return done;
  }

  size_t WriteAt(uint64_t offset, const void* bytes, size_t length) override {
    return TransferAt(offset, length,
                      [&](size_t done, DWORD piece, OVERLAPPED* at, DWORD* written) {
                        return WriteFile(handle_, static_cast<const char*>(bytes) + done, piece,
                                         written, at);
                      });
  }

  int Reserve(uint64_t length) override {
    // The allocation first, so that a full disk is said now; then the length.
    FILE_ALLOCATION_INFO allocation = {};
    allocation.AllocationSize.QuadPart = static_cast<LONGLONG>(length);
    if (!SetFileInformationByHandle(handle_, FileAllocationInfo, &allocation, sizeof allocation) &&
        GetLastError() == ERROR_DISK_FULL) {
      return kErrnoNoSpace;
    }
    if (!Truncate(length)) {
      return GetLastError() == ERROR_DISK_FULL ? kErrnoNoSpace : RuntimeErrorNumber(GetLastError());
    }
    return 0;
  }

  bool Truncate(uint64_t length) override {
    LARGE_INTEGER end;
    end.QuadPart = static_cast<LONGLONG>(length);
    if (!SetFilePointerEx(handle_, end, nullptr, FILE_BEGIN) || !SetEndOfFile(handle_)) {
      return false;
    }
    LARGE_INTEGER start = {};
    SetFilePointerEx(handle_, start, nullptr, FILE_BEGIN);
    return true;
  }

  uint64_t CopyFrom(const File& /*source*/, uint64_t /*offset*/, uint64_t /*length*/) override {
    return 0;  // the caller copies through its own buffer
  }

  void StartWriteback(uint64_t /*offset*/, uint64_t /*length*/) override {}

  bool Sync() override { return FlushFileBuffers(handle_) != FALSE; }

  int PermissionBits() const override {
    FILE_BASIC_INFO info;
    if (!GetFileInformationByHandleEx(handle_, FileBasicInfo, &info, sizeof info)) return -1;
    return (info.FileAttributes & FILE_ATTRIBUTE_READONLY) != 0 ? 0444 : 0666;
  }

  bool SetPermissionBits(int bits) override {
    FILE_BASIC_INFO info;
    if (!GetFileInformationByHandleEx(handle_, FileBasicInfo, &info, sizeof info)) return false;
    const bool read_only = (bits & 0222) == 0;
    if (read_only == ((info.FileAttributes & FILE_ATTRIBUTE_READONLY) != 0)) return true;
    info.FileAttributes ^= FILE_ATTRIBUTE_READONLY;
    if (info.FileAttributes == 0) info.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    // Only the attributes change: zero times are left as they are.
    info.CreationTime.QuadPart = info.LastAccessTime.QuadPart = 0;
    info.LastWriteTime.QuadPart = info.ChangeTime.QuadPart = 0;
    return SetFileInformationByHandle(handle_, FileBasicInfo, &info, sizeof info) != FALSE;
  }

  int TryLock(bool exclusive) override {
    // A byte far beyond anything the file holds, so that the lock, which
    // Windows enforces on the bytes it covers, never stands in the way of
    // reading or writing the file.
    OVERLAPPED at = {};
    at.OffsetHigh = 0x40000000;
    if (LockFileEx(handle_, (exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0) | LOCKFILE_FAIL_IMMEDIATELY,
                   0, 1, 0, &at)) {
      return 0;
    }
    const DWORD code = GetLastError();
    return code == ERROR_LOCK_VIOLATION || code == ERROR_IO_PENDING ? kErrnoAgain
                                                                    : RuntimeErrorNumber(code);
  }

  bool Close() override {
    if (handle_ == INVALID_HANDLE_VALUE) return true;
    const HANDLE handle = handle_;
    handle_ = INVALID_HANDLE_VALUE;
    return CloseHandle(handle) != FALSE;
  }

 private:
  HANDLE handle_;
};

// Opens the system path `path` for reading by position, refusing what is not
// a file on a disk, and a reparse point when `no_follow`.
std::unique_ptr<File> OpenForReading(const std::wstring& path, bool no_follow,
                                     OpenFailure* failure) {
  *failure = OpenFailure();
  if (!FitsTheSystem(path)) {
    failure->error_number = RuntimeErrorNumber(ERROR_FILENAME_EXCED_RANGE);
    return nullptr;
  }
  if (no_follow) {
    // Wine shows a link to a directory by the attributes of its name only.
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      failure->kind = FileKind::kLink;
      return nullptr;
    }
  }
  // Opening a pipe, the console or another device does not wait; what the
  // handle is shows before anything is read from it.
  const HANDLE handle = CreateFileW(
      path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | (no_follow ? FILE_FLAG_OPEN_REPARSE_POINT : 0),
      nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    failure->error_number = RuntimeErrorNumber(GetLastError());
    return nullptr;
  }
  auto file = std::make_unique<WindowsFile>(handle);
  if (no_follow && IsReparsePoint(handle)) {
    failure->kind = FileKind::kLink;
    return nullptr;
  }
  switch (GetFileType(handle)) {
    case FILE_TYPE_DISK:
      return file;
    case FILE_TYPE_PIPE:
      failure->kind = FileKind::kFifo;
      break;
    case FILE_TYPE_CHAR:
      failure->kind = FileKind::kDevice;
      break;
    default:
      failure->kind = FileKind::kOther;
      break;
  }
  return nullptr;
}

// A directory held open without delete sharing: while it is held, it cannot
// be renamed, removed or replaced by a link, and nor can the directories
// above it, which hold an open directory.
class WindowsDirectory final : public Directory {
 public:
  WindowsDirectory(HANDLE handle, std::wstring path) : handle_(handle), path_(std::move(path)) {}
  ~WindowsDirectory() override { CloseHandle(handle_); }

  std::unique_ptr<Directory> OpenDirectory(std::wstring_view name, bool create,
                                           DirectoryFailure* failure) override {
    *failure = DirectoryFailure();
    auto fail = [failure](DWORD code) -> std::unique_ptr<Directory> {
      failure->code = code;
      failure->error_number = RuntimeErrorNumber(code);
      return nullptr;
    };
    if (!IsOneName(name)) return fail(ERROR_PATH_NOT_FOUND);
    const std::wstring path = Below(name);
    if (!FitsTheSystem(path)) return fail(ERROR_FILENAME_EXCED_RANGE);
    if (create && !CreateDirectoryW(path.c_str(), nullptr) &&
        GetLastError() != ERROR_ALREADY_EXISTS) {
      return fail(GetLastError());
    }
    // Wine shows a link to a directory by the attributes of its name only;
    // Windows by those of the reparse point opened below.
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return fail(GetLastError());
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      failure->link = true;
      return fail(ERROR_PATH_NOT_FOUND);
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
      failure->not_directory = true;
      return fail(ERROR_PATH_NOT_FOUND);
    }
    const HANDLE handle = OpenHeldDirectory(path, FILE_FLAG_OPEN_REPARSE_POINT);
    if (handle == INVALID_HANDLE_VALUE) return fail(GetLastError());
    auto directory = std::make_unique<WindowsDirectory>(handle, path);
    if (IsReparsePoint(handle)) {
      failure->link = true;
      return fail(ERROR_PATH_NOT_FOUND);
    }
    return directory;
  }

  std::unique_ptr<File> CreateNewFile(std::wstring_view name, int* error_number) override {
    if (!IsOneName(name) || !FitsTheSystem(Below(name))) {
      *error_number = kErrnoNotFound;
      return nullptr;
    }
    // Created through the runtime, whose error numbers the messages go by,
    // then kept as a handle of the system's own. Exclusive creation fails on
    // any name that exists, a link included, so no link is followed.
    const int fd = _wopen(Below(name).c_str(),
                          _O_CREAT | _O_EXCL | _O_RDWR | _O_BINARY | _O_NOINHERIT,
                          _S_IREAD | _S_IWRITE);
    if (fd < 0) {
      *error_number = errno;
      return nullptr;
    }
    HANDLE handle = nullptr;
    const BOOL duplicated =
        DuplicateHandle(GetCurrentProcess(), reinterpret_cast<HANDLE>(_get_osfhandle(fd)),
                        GetCurrentProcess(), &handle, 0, FALSE, DUPLICATE_SAME_ACCESS);
    _close(fd);
    if (!duplicated) {
      *error_number = EINVAL;
      return nullptr;
    }
    return std::make_unique<WindowsFile>(handle);
  }

  std::unique_ptr<File> OpenFile(std::wstring_view name, OpenFailure* failure) override {
    if (!IsOneName(name)) {
      *failure = OpenFailure();
      failure->error_number = kErrnoNotFound;
      return nullptr;
    }
    return OpenForReading(Below(name), true, failure);
  }

  DirectoryEntry Look(std::wstring_view name) override {
    DirectoryEntry entry;
    if (!IsOneName(name)) return entry;
    const std::wstring path = Below(name);
    if (!FitsTheSystem(path)) return entry;
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return entry;
    // A directory that is a link (a symbolic link or a junction) counts as a
    // link: removing it removes the link alone.
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      entry.kind = EntryKind::kLink;
    } else if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      entry.kind = EntryKind::kDirectory;
      return entry;
    } else {
      entry.kind = EntryKind::kOther;
    }
    entry.itself = IdentityOfName(path, FILE_FLAG_OPEN_REPARSE_POINT);
    entry.target = IdentityOfName(path, 0);
    return entry;
  }

  int Remove(std::wstring_view name) override {
    if (!IsOneName(name)) return kErrnoNotFound;
    const std::wstring path = Below(name);
    if (!FitsTheSystem(path)) return 0;  // nothing can stand there
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return 0;
    // The runtime's functions, so that a failure has the error number that
    // _wopen would give for the same cause.
    int result = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? _wrmdir(path.c_str())
                                                              : _wunlink(path.c_str());
    if (result != 0 && errno == EACCES && ClearReadOnly(path)) {
      result = _wunlink(path.c_str());
      if (result != 0) RestoreReadOnly(path);
      if (result != 0) errno = EACCES;
    }
    if (result == 0) return 0;
    return errno == ENOENT && GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES ? 0
                                                                                         : errno;
  }

  int Rename(std::wstring_view from, std::wstring_view to) override {
    if (!IsOneName(from) || !IsOneName(to) || !FitsTheSystem(Below(from)) ||
        !FitsTheSystem(Below(to))) {
      return kErrnoNotFound;
    }
    const std::wstring target = Below(to);
    const auto move = [&] {
      return MoveFileExW(Below(from).c_str(), target.c_str(),
                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != FALSE;
    };
    if (move()) return 0;
    DWORD code = GetLastError();
    if (code == ERROR_ACCESS_DENIED && ClearReadOnly(target)) {
      if (move()) return 0;
      code = GetLastError();
      RestoreReadOnly(target);
    }
    return RuntimeErrorNumber(code);
  }

  int Link(std::wstring_view from, std::wstring_view to) override {
    if (!IsOneName(from) || !IsOneName(to) || !FitsTheSystem(Below(from)) ||
        !FitsTheSystem(Below(to))) {
      return kErrnoNotFound;
    }
    if (CreateHardLinkW(Below(to).c_str(), Below(from).c_str(), nullptr)) return 0;
    return RuntimeErrorNumber(GetLastError());
  }

  // Windows writes a directory's entries with the renames that ask for it
  // (MOVEFILE_WRITE_THROUGH); a directory handle cannot be flushed.
  bool Sync() override { return true; }

  int List(std::vector<ListedEntry>* entries) override {
    entries->clear();
    // By the held directory's path, which stays where it is while it is held.
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirstFileExW(Below(L"*").c_str(), FindExInfoBasic, &found,
                                           FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE) {
      const DWORD code = GetLastError();
      return code == ERROR_FILE_NOT_FOUND ? 0 : RuntimeErrorNumber(code);
    }
    DWORD code = ERROR_NO_MORE_FILES;
    do {
      const std::wstring_view name = found.cFileName;
      if (name == L"." || name == L"..") continue;
      ListedEntry listed;
      listed.name = WideString(name);
      // A directory that is a link (a symbolic link or a junction) counts as
      // a link, as Look says.
      if ((found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        listed.kind = FileKind::kLink;
      } else if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        listed.kind = FileKind::kDirectory;
      } else {
        listed.kind = FileKind::kRegular;
      }
      entries->push_back(std::move(listed));
    } while (FindNextFileW(search, &found) || (code = GetLastError()) != ERROR_NO_MORE_FILES);
    FindClose(search);
    return code == ERROR_NO_MORE_FILES ? 0 : RuntimeErrorNumber(code);
  }

  // Opens the directory at the system path `path` for holding, without
  // delete sharing, so that it stays where it is while it is held.
  static HANDLE OpenHeldDirectory(const std::wstring& path, DWORD flags) {
    return CreateFileW(path.c_str(), FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES,
                       FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS | flags, nullptr);
  }

 private:
  std::wstring Below(std::wstring_view name) const {
    std::wstring path = path_;
    if (path.empty() || path.back() != L'\\') path.push_back(L'\\');
    path.append(name);
    return path;
  }

  HANDLE handle_;
  std::wstring path_;  // in long-path form
};

class WindowsFileSystem final : public FileSystem {
 public:
  std::unique_ptr<File> OpenFile(const WideString& path, OpenFailure* failure) override {
    return OpenForReading(FileSystemPath(path), false, failure);
  }

  uint32_t MakeDirectory(const WideString& path) override {
    std::wstring target = FileSystemPath(path);
    // In the long-path form only a volume's root keeps its trailing separator.
    const size_t volume = LongPathVolumeLength(target);
    while (volume > 0 && target.size() > volume && target.back() == L'\\') target.pop_back();
    if (!FitsTheSystem(target)) return ERROR_FILENAME_EXCED_RANGE;
    if (CreateDirectoryW(target.c_str(), nullptr)) return 0;
    return GetLastError();
  }

  std::unique_ptr<Directory> OpenDirectory(const WideString& path,
                                           DirectoryFailure* failure) override {
    *failure = DirectoryFailure();
    auto fail = [failure](DWORD code) -> std::unique_ptr<Directory> {
      failure->code = code;
      failure->error_number = RuntimeErrorNumber(code);
      return nullptr;
    };
    std::wstring target = FileSystemPath(path);
    const size_t volume = LongPathVolumeLength(target);
    while (volume > 0 && target.size() > volume && target.back() == L'\\') target.pop_back();
    if (!FitsTheSystem(target)) return fail(ERROR_FILENAME_EXCED_RANGE);
    const DWORD attributes = GetFileAttributesW(target.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
      failure->not_directory = true;
      return fail(ERROR_PATH_NOT_FOUND);
    }
    const HANDLE handle = WindowsDirectory::OpenHeldDirectory(target, 0);
    if (handle == INVALID_HANDLE_VALUE) return fail(GetLastError());
    return std::make_unique<WindowsDirectory>(handle, target);
  }

  FileIdentity Identify(const WideString& path) override {
    const std::wstring system_path = FileSystemPath(path);
    if (!FitsTheSystem(system_path)) return FileIdentity();
    return IdentityOfName(system_path, 0);
  }
};

}  // namespace

FileSystem& SystemFileSystem() {
  static WindowsFileSystem file_system;
  return file_system;
}

int DirectoryOpenError() { return EACCES; }

bool PathFitsTheSystem(const WideString& path) { return FitsTheSystem(FileSystemPath(path)); }

}  // namespace morvale
