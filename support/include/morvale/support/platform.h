// The only header that knows operating systems exist. Each function is one
// whole task, implemented once in platform_posix.cpp and once in
// platform_windows.cpp, with the same meaning on both: paths are wide strings,
// both '/' and '\' separate, and failures come back as the Windows error codes
// and runtime error numbers that the callers choose their messages by.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace morvale {

// A wide path. On Windows a UTF-16 string; on POSIX each character holds one
// byte of the system's file name, so any name survives the trip unchanged.
using WideString = std::wstring;

// Windows error codes that callers test for.
constexpr uint32_t kErrorPathNotFound = 3;
constexpr uint32_t kErrorAlreadyExists = 183;

// Runtime error numbers with their Windows values.
constexpr int kErrnoPermission = 1;  // EPERM
constexpr int kErrnoNotFound = 2;    // ENOENT
constexpr int kErrnoAccess = 13;     // EACCES
constexpr int kErrnoExists = 17;     // EEXIST

// Fills `args` with the process's arguments, the program's path first. On
// failure returns false and the Windows error code in `error`.
bool GetCommandArguments(int argc, char** argv, std::vector<WideString>* args,
                         uint32_t* error);

// The form of `path` that the file-system calls take. On Windows the
// long-path form ("\\?\C:\...") of the full path that GetFullPathNameW gives,
// so that no call is held to 260 characters; a path already in that form or
// in the device namespace stays as it is, and so does one whose full path
// cannot be had. On POSIX `path` itself. OpenFileStream, OpenFileForReading
// and MakeDirectory apply it to every path they get; every further
// file-system call must too.
WideString FileSystemPath(const WideString& path);

// Opens `path` with the binary mode "w+b". Returns null and the runtime
// error number (Windows values above) when it cannot.
std::FILE* OpenFileStream(const WideString& path, const char* mode,
                          int* error_number);

// Reads up to `length` bytes at `offset` of the file that `stream` writes,
// past its buffer (flush it first), without moving the stream; returns how
// many, fewer only at the end of the file or on a failure. Safe to call from
// several threads at once on one stream that nobody writes meanwhile.
size_t ReadStreamAt(std::FILE* stream, uint64_t offset, void* buffer, size_t length);

// An open file of the system's own: one opened for reading by position,
// which several threads may read at once, or one created for writing.
// Move-only; closes the file when it goes.
class NativeFile {
 public:
  NativeFile() = default;
  explicit NativeFile(intptr_t handle) : handle_(handle) {}
  NativeFile(NativeFile&& other) noexcept : handle_(other.handle_) { other.handle_ = -1; }
  NativeFile& operator=(NativeFile&& other) noexcept {
    if (this != &other) {
      Close();
      handle_ = other.handle_;
      other.handle_ = -1;
    }
    return *this;
  }
  NativeFile(const NativeFile&) = delete;
  NativeFile& operator=(const NativeFile&) = delete;
  ~NativeFile() { Close(); }

  bool is_open() const { return handle_ != -1; }
  intptr_t handle() const { return handle_; }  // a file descriptor or a HANDLE
  // Closes the file now; false when the system reports that closing failed
  // (what was written may not have reached the file).
  bool Close();

 private:
  intptr_t handle_ = -1;
};

// What a path names, as far as reading it goes.
enum class FileKind { kRegular, kDirectory, kFifo, kDevice, kSocket, kOther };

// Why OpenFileForReading refused a path: the runtime error number (Windows
// values above; a directory gets the number the runtime gives for one), or,
// for a FIFO, a device, a socket or anything else that is not a regular
// file, what it is, with the number 0.
struct OpenFailure {
  int error_number = 0;
  FileKind kind = FileKind::kRegular;
};

// Opens the regular file `path` for reading by position. Nothing else is
// opened for long, and nothing holds the call up: a FIFO without a writer, a
// device or a socket is refused at once. Returns a closed file and fills
// `failure` when it cannot.
NativeFile OpenFileForReading(const WideString& path, OpenFailure* failure);

// The length of an open file, in 64 bits, or -1.
int64_t NativeFileLength(const NativeFile& file);

// Reads up to `length` bytes at `offset` into `buffer`; returns how many it
// read, fewer only at the end of the file or on a failure. Safe to call from
// several threads at once on one file.
size_t ReadFileAt(const NativeFile& file, uint64_t offset, void* buffer, size_t length);

// Which file a name leads to: the device (volume) and the file's number on
// it. Two names of one file, hard links included, have the same identity.
struct FileIdentity {
  bool known = false;
  uint64_t volume = 0;
  uint64_t index = 0;
};
inline bool SameFile(const FileIdentity& a, const FileIdentity& b) {
  return a.known && b.known && a.volume == b.volume && a.index == b.index;
}

// The identity of an open file, or an unknown one.
FileIdentity IdentifyFile(const NativeFile& file);
// The identity of the file that `path` leads to, links followed, or an
// unknown one when it leads nowhere. Like every function below that takes a
// path, it applies FileSystemPath to it.
FileIdentity IdentifyPath(const WideString& path);

// What stands at a path, looked at without following a link at its last
// name: nothing, a directory, or something else (a file, a link, a device).
enum class EntryKind { Missing, Directory, Other };
struct PathEntry {
  EntryKind kind = EntryKind::Missing;
  FileIdentity itself;  // of the entry (for a link, the link's own)
  FileIdentity target;  // of what it leads to, links followed
};
PathEntry LookAtPath(const WideString& path);

// Removes the entry at `path` that is not a directory (for a link, the link
// alone). Returns 0, also when nothing stands there any more, or the runtime
// error number (Windows values).
int RemoveEntry(const WideString& path);

// Creates the file `path` for writing, exclusively: fails with EEXIST (17)
// when anything stands at that name, a link included, so that nothing is ever
// written through a link. Returns a closed file and the runtime error number
// (Windows values) when it cannot.
NativeFile CreateNewFile(const WideString& path, int* error_number);

// The runtime error number that opening a directory for writing gives.
int DirectoryOpenError();

// Writes `length` bytes at the file's position; returns how many were
// written, fewer only on a failure (a full disk, say).
size_t WriteFileAll(const NativeFile& file, const void* bytes, size_t length);

// Copies up to `length` bytes of `source` at `offset` to the position of
// `target` inside the system, without passing them through the program where
// the platform can. Returns how many were copied: fewer at the end of
// `source`, on a failure, or where the system cannot copy between the two
// (then 0); the caller copies the rest itself.
uint64_t CopyFileRange(const NativeFile& source, uint64_t offset, const NativeFile& target,
                       uint64_t length);

// The form of one name of a path (from ResourceNameOnDisk) under which the
// file system tells names apart: two names with equal keys may name one
// entry. On POSIX the name itself; on Windows without regard to case. Errs
// towards equal keys.
WideString NameKey(std::wstring_view name);

// The number of processors this process may run on (at least 1).
unsigned ProcessorCount();

// Creates one directory. Returns 0, or the Windows error code of the failure:
// kErrorAlreadyExists when something of that name exists, kErrorPathNotFound
// when its parent is missing (or is not a directory), others unchanged.
uint32_t MakeDirectory(const WideString& path);

// How a resource's name (a relative path whose characters that names cannot
// hold are already replaced) is written below a directory. On POSIX each byte
// becomes one character, so every byte of the name is kept. On Windows a name
// that is well-formed UTF-8 becomes the characters it spells, any other one
// character per byte, and then each name in it follows the Windows name rule
// (ApplyWindowsNameRule in windows_paths.h).
WideString ResourceNameOnDisk(std::string_view name);

// `name` (from ResourceNameOnDisk) below `system_directory` (a directory from
// FileSystemPath), as the file-system calls take it. On Windows it is joined
// to the long-path form without any of its names being trimmed, folded or
// taken for a device: '\' between the names, a run of separators as one, "."
// and ".." resolved (AppendToLongPath). On POSIX the two are joined as they
// stand.
WideString SystemPathBelow(const WideString& system_directory, const WideString& name);

// The path through which extraction creates a resource's file, which its
// messages show too, given the file's path as shown (`path`) and as
// SystemPathBelow made it (`system_path`). On Windows `system_path`; on POSIX
// the absolute, lexically normalised form of `path` ("." and ".." resolved as
// Windows resolves them, links not followed).
WideString ResourceOpenPath(const WideString& path, const WideString& system_path);

// Bytes that show a wide string in a message: on POSIX each character's byte,
// on Windows UTF-8. Never fails, whatever the locale.
std::string DisplayBytes(const wchar_t* text, size_t length);

// Writes bytes to standard output. A write that fails (a full disk, a
// terminal that is gone) is remembered, and FlushStandardOutput tells of it.
void WriteStandardOutput(const char* bytes, size_t length);

// Writes out what standard output still holds in its buffer. False when that
// failed, or any write to standard output before it did (a message's, or the
// status line's below).
bool FlushStandardOutput();

// Writes lines of data to standard output that end in a line feed alone on
// every platform, such as a listing's, which must read back as the listing
// file's lines do: on Windows a pipe or a file receives them without text
// mode's CR, while a console shows them as WriteStandardOutput does. On
// POSIX the same as WriteStandardOutput.
void WriteStandardOutputLines(const char* bytes, size_t length);

// True when standard output is a terminal (on Windows a console), not a pipe
// or a file.
bool StandardOutputIsTerminal();
bool StandardInputIsTerminal();

// The status line of the terminal behind standard output, for progress.
// ShowStatusLine draws `line` (ASCII) over the cursor's row, cut short of the
// terminal's width so that it never wraps, and leaves the cursor behind it.
// EraseStatusLine blanks the cursor's row and puts the cursor at its start.
// Both write at once: a message written after them appears after them.
void ShowStatusLine(std::string_view line);
void EraseStatusLine();

// The ids of the processes attached to this process's console, this one
// included; empty when there is no console (always on POSIX).
std::vector<uint32_t> ConsoleProcessIds();
uint32_t CurrentProcessId();

// Waits until Enter is pressed on the terminal or its input ends. Anything
// typed before the call is discarded first where the platform can tell.
void WaitForEnter();

// SHA-1 over the concatenation of `count` byte runs into `digest`.
// False when the platform's crypto fails.
struct ByteRun {
  const uint8_t* data;
  size_t size;
};
bool ComputeSha1(const ByteRun* runs, size_t count, uint8_t digest[20]);

// True only when `signature` (128 bytes, least significant byte first) is a
// PKCS #1 v1.5 RSA signature over SHA-1(`data`) under the key of the 148-byte
// PUBLICKEYBLOB `key_blob`. False for a bad signature or a platform failure.
bool VerifyRsaSha1Signature(const uint8_t* data, size_t size,
                            const uint8_t* signature, const uint8_t* key_blob);

// An RSA private key held by the platform's crypto, for signing; only the
// platform's source knows what it holds. One thread at a time signs with it.
struct SigningKey;

// Imports the PKCS #1 RSAPrivateKey `der` (as ReadPemPrivateKey gives it: two
// primes, a 1024-bit modulus). Null when the platform's crypto refuses it.
std::shared_ptr<const SigningKey> ImportSigningKey(const uint8_t* der, size_t size);

// Writes the PKCS #1 v1.5 RSA signature over SHA-1(`data`) with `key` to
// `signature`, 128 bytes least significant byte first. False when the
// platform's crypto fails.
bool SignRsaSha1(const SigningKey& key, const uint8_t* data, size_t size,
                 uint8_t signature[128]);

}  // namespace morvale
