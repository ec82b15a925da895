// The platform seam on Windows: the wide command line from the shell, the C
// runtime's wide file functions on long-path forms of full paths, resource
// names as Windows names, and CryptoAPI for SHA-1 and RSA. The only file that
// includes <windows.h>.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <shellapi.h>
#include <wincrypt.h>

#include <direct.h>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <wchar.h>

#include <algorithm>
#include <climits>
#include <atomic>
#include <cerrno>
#include <memory>
#include <utility>

#include "morvale/support/platform.h"

#include "morvale/support/digest.h"
#include "morvale/support/utf8.h"
#include "windows_paths.h"

namespace morvale {

namespace {

// The console behind a standard handle, or null when it is a pipe or a file.
HANDLE StandardConsole(DWORD which) {
  const HANDLE handle = GetStdHandle(which);
  DWORD mode = 0;
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE ||
      !GetConsoleMode(handle, &mode)) {
    return nullptr;
  }
  return handle;
}

// Standard output's console, looked up once: it does not change during a run.
HANDLE OutputConsole() {
  static const HANDLE console = StandardConsole(STD_OUTPUT_HANDLE);
  return console;
}

// Blanks the row of the cursor and puts the cursor at its start.
void BlankCursorRow(HANDLE console, const CONSOLE_SCREEN_BUFFER_INFO& info) {
  const COORD start = {0, info.dwCursorPosition.Y};
  DWORD filled = 0;
  FillConsoleOutputCharacterW(console, L' ', static_cast<DWORD>(info.dwSize.X), start, &filled);
  SetConsoleCursorPosition(console, start);
}

// Set when the console did not take what was written to it; stdout's error
// indicator does the same for a pipe or a file.
bool console_write_failed = false;

// Shows UTF-8 bytes on a console as the characters they stand for, whatever
// the console's code page. Bytes that are not UTF-8 show as U+FFFD.
void WriteConsoleUtf8(HANDLE console, const char* bytes, size_t length) {
  while (length > 0) {
    // Pieces end on a character boundary: never in front of a continuation byte.
    size_t piece = length < 0x8000 ? length : 0x8000;
    while (piece < length && piece > 0 &&
           (static_cast<unsigned char>(bytes[piece]) & 0xC0) == 0x80) {
      --piece;
    }
    if (piece == 0) piece = length < 0x8000 ? length : 0x8000;
    const int narrow = static_cast<int>(piece);
    const int wide_length = MultiByteToWideChar(CP_UTF8, 0, bytes, narrow, nullptr, 0);
    if (wide_length > 0) {
      std::wstring wide(static_cast<size_t>(wide_length), L'\0');
      MultiByteToWideChar(CP_UTF8, 0, bytes, narrow, &wide[0], wide_length);
      DWORD written = 0;
      if (!WriteConsoleW(console, wide.data(), static_cast<DWORD>(wide.size()), &written,
                         nullptr) ||
          written != wide.size()) {
        console_write_failed = true;
      }
    }
    bytes += piece;
    length -= piece;
  }
}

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

// Handles that are released when they go out of scope.
struct ScopedProvider {
  HCRYPTPROV handle = 0;
  ~ScopedProvider() {
    if (handle != 0) CryptReleaseContext(handle, 0);
  }
};
struct ScopedHash {
  HCRYPTHASH handle = 0;
  ~ScopedHash() {
    if (handle != 0) CryptDestroyHash(handle);
  }
};
struct ScopedKey {
  HCRYPTKEY handle = 0;
  ~ScopedKey() {
    if (handle != 0) CryptDestroyKey(handle);
  }
};

// A context of its own. CRYPT_VERIFYCONTEXT needs no key container, so it
// works where no container was ever created; keys imported into it go with it.
bool AcquireProvider(ScopedProvider* provider) {
  if (CryptAcquireContextA(&provider->handle, nullptr, nullptr, PROV_RSA_FULL,
                           CRYPT_VERIFYCONTEXT)) {
    return true;
  }
  provider->handle = 0;
  return false;
}

// This thread's context for hashing and public-key checks, acquired at its
// first use and released when the thread ends: acquiring one costs far more
// than hashing a chunk, and a run digests thousands. 0 when none can be had;
// the next call tries again.
HCRYPTPROV ThreadProvider() {
  thread_local ScopedProvider provider;
  if (provider.handle == 0) AcquireProvider(&provider);
  return provider.handle;
}

// Feeds `size` bytes to the hash, in pieces that a DWORD can count.
bool HashBytes(HCRYPTHASH hash, const uint8_t* data, size_t size) {
  do {
    const DWORD piece = size < 0x40000000 ? static_cast<DWORD>(size) : 0x40000000;
    if (!CryptHashData(hash, data, piece, 0)) return false;
    data += piece;
    size -= piece;
  } while (size > 0);
  return true;
}

// Finishes the hash into `digest`; true when the value is 20 bytes long.
bool FinishSha1(HCRYPTHASH hash, uint8_t digest[20]) {
  DWORD length = 20;
  return CryptGetHashParam(hash, HP_HASHVAL, digest, &length, 0) && length == 20;
}

// True when the file-system calls take `system_path`: at most 32,766
// characters. The system counts a path's bytes in 16 bits, and a longer one
// must never reach it: Wine counts it round and acts on a prefix of the path,
// a directory or file above the one meant.
bool FitsTheSystem(const std::wstring& system_path) { return system_path.size() <= 32766; }

// The full path that GetFullPathNameW gives for `path`, or an empty string
// when it gives none.
std::wstring FullPathOf(const WideString& path) {
  const DWORD needed = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (needed == 0) return std::wstring();
  std::wstring full(needed, L'\0');
  const DWORD length = GetFullPathNameW(path.c_str(), needed, &full[0], nullptr);
  if (length == 0 || length >= needed) return std::wstring();
  full.resize(length);
  return full;
}

}  // namespace

WideString PathToWide(const std::filesystem::path& path) { return path.native(); }

std::filesystem::path WideToPath(const WideString& path) { return std::filesystem::path(path); }

WideString NameToWide(std::string_view utf8) {
  WideString wide;
  if (DecodeUtf8ToUtf16(utf8, &wide)) return wide;
  std::string mended;
  for (size_t at = 0; at < utf8.size();) {
    const size_t length = Utf8SequenceLength(utf8, at);
    if (length == 0) {
      AppendUtf8(0xFFFD, &mended);
      ++at;
    } else {
      mended.append(utf8.substr(at, length));
      at += length;
    }
  }
  DecodeUtf8ToUtf16(mended, &wide);
  return wide;
}

WideString FileSystemPath(const WideString& path) {
  if (IsLongPathForm(path)) return path;
  const std::wstring full = FullPathOf(path);
  return full.empty() ? path : LongPathForm(full);
}

bool GetCommandArguments(int /*argc*/, char** /*argv*/, std::vector<WideString>* args,
                         uint32_t* error) {
  int count = 0;
  LPWSTR* vector = CommandLineToArgvW(GetCommandLineW(), &count);
  if (vector == nullptr) {
    *error = GetLastError();
    return false;
  }
  args->assign(vector, vector + count);
  LocalFree(vector);
  return true;
}

namespace {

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

  int Reserve(uint64_t length, bool* reserved) override {
    *reserved = false;
    // The allocation first, so that a full disk is said now; then the length.
    FILE_ALLOCATION_INFO allocation = {};
    allocation.AllocationSize.QuadPart = static_cast<LONGLONG>(length);
    const bool allocated = SetFileInformationByHandle(handle_, FileAllocationInfo, &allocation,
                                                      sizeof allocation) != FALSE;
    if (!allocated && GetLastError() == ERROR_DISK_FULL) return kErrnoNoSpace;
    LARGE_INTEGER end;
    end.QuadPart = static_cast<LONGLONG>(length);
    if (!SetFilePointerEx(handle_, end, nullptr, FILE_BEGIN) || !SetEndOfFile(handle_)) {
      return GetLastError() == ERROR_DISK_FULL ? kErrnoNoSpace : RuntimeErrorNumber(GetLastError());
    }
    LARGE_INTEGER start = {};
    SetFilePointerEx(handle_, start, nullptr, FILE_BEGIN);
    *reserved = allocated;
    return 0;
  }

  std::unique_ptr<FileMapping> MapForWriting(uint64_t length) override;

  uint64_t CopyFrom(const File& /*source*/, uint64_t /*offset*/, uint64_t /*length*/) override {
    return 0;  // the caller copies through its own buffer
  }

  void StartWriteback(uint64_t /*offset*/, uint64_t /*length*/) override {}

  bool Sync() override { return FlushFileBuffers(handle_) != FALSE; }

  bool Close() override {
    if (handle_ == INVALID_HANDLE_VALUE) return true;
    const HANDLE handle = handle_;
    handle_ = INVALID_HANDLE_VALUE;
    return CloseHandle(handle) != FALSE;
  }

 private:
  HANDLE handle_;
};

class WindowsMapping final : public FileMapping {
 public:
  WindowsMapping(HANDLE mapping, void* view, size_t length)
      : mapping_(mapping), view_(view), length_(length) {}
  ~WindowsMapping() override {
    UnmapViewOfFile(view_);
    CloseHandle(mapping_);
  }
  uint8_t* data() override { return static_cast<uint8_t*>(view_); }
  bool Flush() override { return FlushViewOfFile(view_, length_) != FALSE; }

 private:
  HANDLE mapping_;
  void* view_;
  size_t length_;
};

std::unique_ptr<FileMapping> WindowsFile::MapForWriting(uint64_t length) {
  if (length == 0 || length > SIZE_MAX) return nullptr;
  const HANDLE mapping =
      CreateFileMappingW(handle_, nullptr, PAGE_READWRITE, static_cast<DWORD>(length >> 32),
                         static_cast<DWORD>(length), nullptr);
  if (mapping == nullptr) return nullptr;
  void* view = MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, static_cast<SIZE_T>(length));
  if (view == nullptr) {
    CloseHandle(mapping);
    return nullptr;
  }
  return std::make_unique<WindowsMapping>(mapping, view, static_cast<size_t>(length));
}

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

// Holds a lock file open and locked; the system removes it once the last
// handle goes, and lets go of the lock when the process ends.
class WindowsLock final : public FileLock {
 public:
  explicit WindowsLock(HANDLE handle) : handle_(handle) {}
  ~WindowsLock() override { CloseHandle(handle_); }

 private:
  HANDLE handle_;
};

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
    const int result = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? _wrmdir(path.c_str())
                                                                    : _wunlink(path.c_str());
    if (result == 0) return 0;
    return errno == ENOENT && GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES ? 0
                                                                                         : errno;
  }

  int Rename(std::wstring_view from, std::wstring_view to) override {
    if (!IsOneName(from) || !IsOneName(to) || !FitsTheSystem(Below(from)) ||
        !FitsTheSystem(Below(to))) {
      return kErrnoNotFound;
    }
    if (MoveFileExW(Below(from).c_str(), Below(to).c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      return 0;
    }
    return RuntimeErrorNumber(GetLastError());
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

  std::unique_ptr<FileLock> Lock(std::wstring_view name, bool* in_use,
                                 int* error_number) override {
    *in_use = false;
    *error_number = 0;
    if (!IsOneName(name) || !FitsTheSystem(Below(name))) {
      *error_number = kErrnoNotFound;
      return nullptr;
    }
    const HANDLE handle = CreateFileW(
        Below(name).c_str(), GENERIC_READ | GENERIC_WRITE,
        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
        FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      *error_number = RuntimeErrorNumber(GetLastError());
      return nullptr;
    }
    OVERLAPPED at = {};
    if (!LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
      const DWORD code = GetLastError();
      CloseHandle(handle);
      *in_use = code == ERROR_LOCK_VIOLATION || code == ERROR_IO_PENDING;
      if (!*in_use) *error_number = RuntimeErrorNumber(code);
      return nullptr;
    }
    return std::make_unique<WindowsLock>(handle);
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

  std::unique_ptr<Directory> OpenDirectory(const WideString& path, uint32_t* code) override {
    std::wstring target = FileSystemPath(path);
    const size_t volume = LongPathVolumeLength(target);
    while (volume > 0 && target.size() > volume && target.back() == L'\\') target.pop_back();
    if (!FitsTheSystem(target)) {
      *code = ERROR_FILENAME_EXCED_RANGE;
      return nullptr;
    }
    const DWORD attributes = GetFileAttributesW(target.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
      *code = ERROR_PATH_NOT_FOUND;
      return nullptr;
    }
    const HANDLE handle = WindowsDirectory::OpenHeldDirectory(target, 0);
    if (handle == INVALID_HANDLE_VALUE) {
      *code = GetLastError();
      return nullptr;
    }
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

WideString NameKey(std::wstring_view name) {
  // Letters outside ASCII fold by tables of the file system's own: they all
  // get one key character, which errs towards equal keys.
  WideString key;
  key.reserve(name.size());
  for (wchar_t c : name) {
    if (c >= 0x80) {
      key.push_back(0x80);
    } else if (c >= L'a' && c <= L'z') {
      key.push_back(static_cast<wchar_t>(c - L'a' + L'A'));
    } else {
      key.push_back(c);
    }
  }
  return key;
}

unsigned ThreadsForFileHandles(unsigned /*handles*/) {
  return UINT_MAX;  // a process may hold millions of handles
}

unsigned ProcessorCount() {
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0) {
    unsigned count = 0;
    for (; process != 0; process &= process - 1) ++count;
    return count;
  }
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return info.dwNumberOfProcessors > 0 ? info.dwNumberOfProcessors : 1;
}

WideString ResourceNameOnDisk(std::string_view name) {
  std::wstring text = WidenResourceName(name);
  ApplyWindowsNameRule(&text);
  return text;
}

bool NameLeadsAway(std::wstring_view name) {
  return name.find_first_not_of(L". ") == std::wstring_view::npos;
}

WideString NameOnDisk(std::wstring_view name) {
  std::wstring text(name);
  ApplyWindowsNameRule(&text);
  return text;
}

WideString SystemPathBelow(const WideString& system_directory, const WideString& name) {
  return AppendToLongPath(system_directory, name);
}

WideString ResourceOpenPath(const WideString& /*path*/, const WideString& system_path) {
  return system_path;
}

std::string DisplayBytes(const wchar_t* text, size_t length) {
  std::string bytes;
  bytes.reserve(length);
  for (size_t i = 0; i < length; ++i) {
    uint32_t code = static_cast<uint16_t>(text[i]);
    if (code >= 0xD800 && code < 0xDC00 && i + 1 < length) {
      const uint32_t low = static_cast<uint16_t>(text[i + 1]);
      if (low >= 0xDC00 && low < 0xE000) {
        code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        ++i;
      }
    }
    AppendUtf8(code, &bytes);
  }
  return bytes;
}

void WriteStandardOutput(const char* bytes, size_t length) {
  const HANDLE console = OutputConsole();
  if (console == nullptr) {
    // A pipe or a file gets the bytes, "\n" as CR LF (text mode).
    std::fwrite(bytes, 1, length, stdout);
    return;
  }
  std::fflush(stdout);
  WriteConsoleUtf8(console, bytes, length);
}

bool FlushStandardOutput() {
  const bool flushed = std::fflush(stdout) == 0;
  return flushed && std::ferror(stdout) == 0 && !console_write_failed;
}

void WriteStandardOutputLines(const char* bytes, size_t length) {
  if (OutputConsole() != nullptr) {
    WriteStandardOutput(bytes, length);
    return;
  }
  // Binary mode for these bytes alone: what the stream holds goes out in
  // text mode before, and these are out before text mode returns.
  std::fflush(stdout);
  const int mode = _setmode(_fileno(stdout), _O_BINARY);
  std::fwrite(bytes, 1, length, stdout);
  std::fflush(stdout);
  if (mode != -1) _setmode(_fileno(stdout), mode);
}

bool StandardOutputIsTerminal() { return OutputConsole() != nullptr; }
bool StandardInputIsTerminal() { return StandardConsole(STD_INPUT_HANDLE) != nullptr; }

// The status line goes through the console's own calls rather than control
// sequences: they work on every console, whether or not it processes VT
// sequences, and touch only the cursor's row, whatever its width.
void ShowStatusLine(std::string_view line) {
  const HANDLE console = OutputConsole();
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (console == nullptr || !GetConsoleScreenBufferInfo(console, &info)) return;
  BlankCursorRow(console, info);
  // Writing the last column would move the cursor to the next row.
  const size_t columns = info.dwSize.X > 0 ? static_cast<size_t>(info.dwSize.X) : 1;
  if (line.size() >= columns) line = line.substr(0, columns - 1);
  WriteConsoleUtf8(console, line.data(), line.size());
}

void EraseStatusLine() {
  const HANDLE console = OutputConsole();
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (console == nullptr || !GetConsoleScreenBufferInfo(console, &info)) return;
  BlankCursorRow(console, info);
}

std::vector<uint32_t> ConsoleProcessIds() {
  std::vector<DWORD> ids(4);
  for (;;) {
    const DWORD count = GetConsoleProcessList(ids.data(), static_cast<DWORD>(ids.size()));
    if (count == 0) return {};  // no console
    if (count <= ids.size()) return std::vector<uint32_t>(ids.begin(), ids.begin() + count);
    ids.resize(count);  // more processes than room: ask again with enough
  }
}

uint32_t CurrentProcessId() { return GetCurrentProcessId(); }

namespace {

CancelToken* interrupt_token = nullptr;
std::atomic<bool> interrupted{false};
HANDLE cleaned_up = nullptr;  // set once the run has cleaned up after an interrupt

// Runs on a thread of its own that the system starts for the event.
BOOL WINAPI OnConsoleControl(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      interrupted = true;
      if (interrupt_token != nullptr) interrupt_token->Cancel();
      return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      // The process ends when this returns: it waits (the system allows a
      // few seconds) until the run has cleaned up and EndAsInterrupted ends it.
      interrupted = true;
      if (interrupt_token != nullptr) interrupt_token->Cancel();
      if (cleaned_up != nullptr) WaitForSingleObject(cleaned_up, 4500);
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

void CatchInterrupts(CancelToken* token) {
  interrupt_token = token;
  cleaned_up = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

bool Interrupted() { return interrupted.load(); }

void EndAsInterrupted() {
  std::fflush(stdout);
  if (cleaned_up != nullptr) SetEvent(cleaned_up);
  ExitProcess(0xC000013Au);  // STATUS_CONTROL_C_EXIT, as Windows ends such a program
}

void WaitForEnter() {
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  FlushConsoleInputBuffer(input);
  wchar_t typed[64];
  DWORD count = 0;
  // A line-mode console returns at Enter; one in character mode returns each
  // key, so look for the Enter among them.
  while (ReadConsoleW(input, typed, 64, &count, nullptr) && count > 0) {
    if (wmemchr(typed, L'\r', count) != nullptr || wmemchr(typed, L'\n', count) != nullptr) {
      return;
    }
  }
}

bool ComputeSha1(const ByteRun* runs, size_t count, uint8_t digest[20]) {
  const HCRYPTPROV provider = ThreadProvider();
  ScopedHash hash;
  if (provider == 0 || !CryptCreateHash(provider, CALG_SHA1, 0, 0, &hash.handle)) return false;
  for (size_t i = 0; i < count; ++i) {
    if (!HashBytes(hash.handle, runs[i].data, runs[i].size)) return false;
  }
  return FinishSha1(hash.handle, digest);
}

bool VerifyRsaSha1Signature(const uint8_t* data, size_t size,
                            const uint8_t* signature, const uint8_t* key_blob) {
  const HCRYPTPROV provider = ThreadProvider();
  ScopedKey key;
  ScopedHash hash;
  uint8_t digest[20];
  if (provider == 0 ||
      !CryptImportKey(provider, key_blob, kPublicKeyBlobSize, 0, 0, &key.handle) ||
      !CryptCreateHash(provider, CALG_SHA1, 0, 0, &hash.handle) ||
      !HashBytes(hash.handle, data, size) || !FinishSha1(hash.handle, digest)) {
    return false;
  }
  // The description is a legacy parameter and must be null.
  return CryptVerifySignatureA(hash.handle, signature, kSignatureSize, key.handle,
                               nullptr, 0) != FALSE;
}

// The key lives in an ephemeral context of its own, which is released after
// the key (members go in reverse order).
struct SigningKey {
  ScopedProvider provider;
  ScopedKey key;
};

std::shared_ptr<const SigningKey> ImportSigningKey(const uint8_t* der, size_t size) {
  BYTE* blob = nullptr;
  DWORD blob_size = 0;
  if (size > MAXDWORD ||
      !CryptDecodeObjectEx(X509_ASN_ENCODING | PKCS_7_ASN_ENCODING, PKCS_RSA_PRIVATE_KEY, der,
                           static_cast<DWORD>(size), CRYPT_DECODE_ALLOC_FLAG, nullptr, &blob,
                           &blob_size)) {
    return nullptr;
  }
  auto signing = std::make_shared<SigningKey>();
  bool imported = false;
  if (blob_size >= sizeof(BLOBHEADER)) {
    // A PRIVATEKEYBLOB of an exchange key as decoded; this one only signs.
    reinterpret_cast<BLOBHEADER*>(blob)->aiKeyAlg = CALG_RSA_SIGN;
    imported = AcquireProvider(&signing->provider) &&
               CryptImportKey(signing->provider.handle, blob, blob_size, 0, 0,
                              &signing->key.handle);
  }
  SecureZeroMemory(blob, blob_size);
  LocalFree(blob);
  if (!imported) return nullptr;
  return signing;
}

bool SignRsaSha1(const SigningKey& key, const uint8_t* data, size_t size,
                 uint8_t signature[128]) {
  ScopedHash hash;
  DWORD length = kSignatureSize;
  // The signature comes out least significant byte first, as the TOC keeps it.
  return CryptCreateHash(key.provider.handle, CALG_SHA1, 0, 0, &hash.handle) &&
         HashBytes(hash.handle, data, size) &&
         CryptSignHashA(hash.handle, AT_SIGNATURE, nullptr, 0, signature, &length) &&
         length == kSignatureSize;
}

}  // namespace morvale
