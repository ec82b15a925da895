// The platform seam on Windows: the wide command line from the shell, the C
// runtime's wide file functions, GetFullPathNameW with the long-path prefix,
// and CryptoAPI for SHA-1 and RSA. The only file that includes <windows.h>.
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

#include <cerrno>

#include <algorithm>

#include "morvale/support/platform.h"

#include "morvale/support/digest.h"
#include "utf8.h"

namespace morvale {

namespace {

// The console behind standard output, or null when it is a pipe or a file.
HANDLE StandardOutputConsole() {
  const HANDLE handle = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE ||
      !GetConsoleMode(handle, &mode)) {
    return nullptr;
  }
  return handle;
}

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
      WriteConsoleW(console, wide.data(), static_cast<DWORD>(wide.size()), &written,
                    nullptr);
    }
    bytes += piece;
    length -= piece;
  }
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

// A context for hashing and public-key checks. CRYPT_VERIFYCONTEXT needs no
// key container, so it works where no container was ever created.
bool AcquireProvider(ScopedProvider* provider) {
  return CryptAcquireContextA(&provider->handle, nullptr, nullptr, PROV_RSA_FULL,
                              CRYPT_VERIFYCONTEXT) != FALSE;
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

}  // namespace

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

std::FILE* OpenFileStream(const WideString& path, const char* mode,
                          int* error_number) {
  std::wstring wide_mode(mode, mode + std::char_traits<char>::length(mode));
  std::FILE* stream = nullptr;
  const errno_t code = _wfopen_s(&stream, path.c_str(), wide_mode.c_str());
  if (code != 0 || stream == nullptr) {
    *error_number = code != 0 ? code : EINVAL;
    return nullptr;
  }
  return stream;
}

int64_t StreamLength(std::FILE* stream) {
  if (_fseeki64(stream, 0, SEEK_END) != 0) return -1;
  const int64_t end = _ftelli64(stream);
  if (_fseeki64(stream, 0, SEEK_SET) != 0) return -1;
  return end;
}

NativeFile& NativeFile::operator=(NativeFile&& other) noexcept {
  if (this != &other) {
    if (handle_ != -1) CloseHandle(reinterpret_cast<HANDLE>(handle_));
    handle_ = other.handle_;
    other.handle_ = -1;
  }
  return *this;
}

NativeFile::~NativeFile() {
  if (handle_ != -1) CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

bool NativeFile::Close() {
  if (handle_ == -1) return true;
  const HANDLE handle = reinterpret_cast<HANDLE>(handle_);
  handle_ = -1;
  return CloseHandle(handle) != FALSE;
}

NativeFile OpenFileForReading(const WideString& path, int* error_number) {
  const HANDLE handle =
      CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    switch (GetLastError()) {
      case ERROR_FILE_NOT_FOUND:
      case ERROR_PATH_NOT_FOUND:
      case ERROR_INVALID_NAME:
        *error_number = kErrnoNotFound;
        break;
      case ERROR_ACCESS_DENIED:
      case ERROR_SHARING_VIOLATION:
        *error_number = kErrnoAccess;
        break;
      default:
        *error_number = EINVAL;
        break;
    }
    return NativeFile();
  }
  // A handle value never equals -1 (INVALID_HANDLE_VALUE) once opened.
  return NativeFile(reinterpret_cast<intptr_t>(handle));
}

int64_t NativeFileLength(const NativeFile& file) {
  LARGE_INTEGER size;
  const HANDLE handle = reinterpret_cast<HANDLE>(file.handle());
  if (GetFileType(handle) != FILE_TYPE_DISK || !GetFileSizeEx(handle, &size)) return -1;
  return size.QuadPart;
}

size_t ReadFileAt(const NativeFile& file, uint64_t offset, void* buffer, size_t length) {
  size_t done = 0;
  while (done < length) {
    const DWORD piece = static_cast<DWORD>(std::min<size_t>(length - done, size_t{1} << 30));
    OVERLAPPED at = {};
    const uint64_t position = offset + done;
    at.Offset = static_cast<DWORD>(position);
    at.OffsetHigh = static_cast<DWORD>(position >> 32);
    DWORD read = 0;
    if (!ReadFile(reinterpret_cast<HANDLE>(file.handle()), static_cast<char*>(buffer) + done,
                  piece, &read, &at) ||
        read == 0) {
      break;
    }
    done += read;
  }
  return done;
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

// The identity of what `path` names; `flags` may ask for a link itself
// (FILE_FLAG_OPEN_REPARSE_POINT) rather than what it leads to.
FileIdentity IdentityOfName(const WideString& path, DWORD flags) {
  const HANDLE handle =
      CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                  FILE_FLAG_BACKUP_SEMANTICS | flags, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return FileIdentity();
  const FileIdentity identity = IdentityOfHandle(handle);
  CloseHandle(handle);
  return identity;
}

}  // namespace

FileIdentity IdentifyFile(const NativeFile& file) {
  if (!file.is_open()) return FileIdentity();
  return IdentityOfHandle(reinterpret_cast<HANDLE>(file.handle()));
}

FileIdentity IdentifyPath(const WideString& path) { return IdentityOfName(path, 0); }

PathEntry LookAtPath(const WideString& path) {
  PathEntry entry;
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return entry;
  // A directory that is a link (a symbolic link or a junction) counts as a
  // link: removing it removes the link alone.
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
      (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
    entry.kind = EntryKind::Directory;
    return entry;
  }
  entry.kind = EntryKind::Other;
  entry.itself = IdentityOfName(path, FILE_FLAG_OPEN_REPARSE_POINT);
  entry.target = IdentityOfName(path, 0);
  return entry;
}

int RemoveEntry(const WideString& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return 0;
  // The runtime's functions, so that a failure has the error number that
  // _wfopen_s would give for the same cause.
  const int result = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? _wrmdir(path.c_str())
                                                                   : _wunlink(path.c_str());
  if (result == 0) return 0;
  return errno == ENOENT && GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES ? 0
                                                                                        : errno;
}

NativeFile CreateNewFile(const WideString& path, int* error_number) {
  // Created through the runtime, whose error numbers the messages go by,
  // then kept as a handle of the system's own.
  const int fd = _wopen(path.c_str(), _O_CREAT | _O_EXCL | _O_WRONLY | _O_BINARY | _O_NOINHERIT,
                        _S_IREAD | _S_IWRITE);
  if (fd < 0) {
    *error_number = errno;
    return NativeFile();
  }
  HANDLE handle = nullptr;
  const BOOL duplicated =
      DuplicateHandle(GetCurrentProcess(), reinterpret_cast<HANDLE>(_get_osfhandle(fd)),
                      GetCurrentProcess(), &handle, 0, FALSE, DUPLICATE_SAME_ACCESS);
  _close(fd);
  if (!duplicated) {
    *error_number = EINVAL;
    return NativeFile();
  }
  return NativeFile(reinterpret_cast<intptr_t>(handle));
}

int DirectoryOpenError() { return EACCES; }

size_t WriteFileAll(const NativeFile& file, const void* bytes, size_t length) {
  size_t done = 0;
  while (done < length) {
    const DWORD piece = static_cast<DWORD>(std::min<size_t>(length - done, size_t{1} << 30));
    DWORD written = 0;
    if (!WriteFile(reinterpret_cast<HANDLE>(file.handle()),
                   static_cast<const char*>(bytes) + done, piece, &written, nullptr) ||
        written == 0) {
      break;
    }
    done += written;
  }
  return done;
}

uint64_t CopyFileRange(const NativeFile& /*source*/, uint64_t /*offset*/,
                       const NativeFile& /*target*/, uint64_t /*length*/) {
  return 0;  // the caller copies through its own buffer
}

std::string NameKey(std::string_view component) {
  // Bytes above 0x7F become characters by the runtime's conversion and may
  // fold to each other: they all get one key byte.
  std::string key;
  key.reserve(component.size());
  for (char c : component) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if (byte >= 0x80) {
      key.push_back('\x80');
    } else if (byte >= 'a' && byte <= 'z') {
      key.push_back(static_cast<char>(byte - 'a' + 'A'));
    } else {
      key.push_back(c);
    }
  }
  while (!key.empty() && (key.back() == '.' || key.back() == ' ')) key.pop_back();
  return key;
}

uint8_t* MapFileImage(std::FILE* stream, uint64_t length) {
  if (length == 0) return nullptr;
  const HANDLE file = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
  if (file == INVALID_HANDLE_VALUE || GetFileType(file) != FILE_TYPE_DISK) return nullptr;
  // Copy-on-write: the image may be written, the file never is. Windows keeps
  // a mapped file from being truncated while the view lives.
  const HANDLE mapping = CreateFileMappingW(file, nullptr, PAGE_WRITECOPY, 0, 0, nullptr);
  if (mapping == nullptr) return nullptr;
  void* view = MapViewOfFile(mapping, FILE_MAP_COPY, 0, 0, static_cast<SIZE_T>(length));
  CloseHandle(mapping);  // the view keeps the mapping alive
  return static_cast<uint8_t*>(view);
}

void UnmapFileImage(uint8_t* view, uint64_t /*length*/) { UnmapViewOfFile(view); }

uint32_t MakeDirectory(const WideString& path) {
  if (_wmkdir(path.c_str()) == 0) return 0;
  return GetLastError();
}

WideString ResourceOpenPath(const WideString& output_path) {
  // The first call gives the length with its terminator; a failed call (0)
  // leaves the buffer empty, and the result is the prefix alone.
  const DWORD needed = GetFullPathNameW(output_path.c_str(), 0, nullptr, nullptr);
  std::wstring full(static_cast<size_t>(needed) + 1, L'\0');
  GetFullPathNameW(output_path.c_str(), needed + 1, &full[0], nullptr);
  full.resize(wcslen(full.c_str()));
  return L"\\\\?\\" + full;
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
  static const HANDLE console = StandardOutputConsole();
  if (console == nullptr) {
    // A pipe or a file gets the bytes, "\n" as CR LF (text mode).
    std::fwrite(bytes, 1, length, stdout);
    return;
  }
  std::fflush(stdout);
  WriteConsoleUtf8(console, bytes, length);
}

bool ComputeSha1(const ByteRun* runs, size_t count, uint8_t digest[20]) {
  ScopedProvider provider;
  ScopedHash hash;
  if (!AcquireProvider(&provider) ||
      !CryptCreateHash(provider.handle, CALG_SHA1, 0, 0, &hash.handle)) {
    return false;
  }
  for (size_t i = 0; i < count; ++i) {
    if (!HashBytes(hash.handle, runs[i].data, runs[i].size)) return false;
  }
  return FinishSha1(hash.handle, digest);
}

bool VerifyRsaSha1Signature(const uint8_t* data, size_t size,
                            const uint8_t* signature, const uint8_t* key_blob) {
  ScopedProvider provider;
  ScopedKey key;
  ScopedHash hash;
  uint8_t digest[20];
  if (!AcquireProvider(&provider) ||
      !CryptImportKey(provider.handle, key_blob, kPublicKeyBlobSize, 0, 0, &key.handle) ||
      !CryptCreateHash(provider.handle, CALG_SHA1, 0, 0, &hash.handle) ||
      !HashBytes(hash.handle, data, size) || !FinishSha1(hash.handle, digest)) {
    return false;
  }
  // The description is a legacy parameter and must be null.
  return CryptVerifySignatureA(hash.handle, signature, kSignatureSize, key.handle,
                               nullptr, 0) != FALSE;
}

}  // namespace morvale
