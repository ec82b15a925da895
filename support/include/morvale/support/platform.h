// The only header that knows operating systems exist. Each function is one
// whole task, implemented once in platform_posix.cpp and once in
// platform_windows.cpp, with the same meaning on both: paths are wide strings,
// both '/' and '\' separate, and failures come back as the Windows error codes
// and runtime error numbers that the callers choose their messages by.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "morvale/cancel.h"
#include "morvale/keys.h"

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
constexpr int kErrnoNoSpace = 28;    // ENOSPC

// Fills `args` with the process's arguments, the program's path first. On
// failure returns false and the Windows error code in `error`.
bool GetCommandArguments(int argc, char** argv, std::vector<WideString>* args,
                         uint32_t* error);

// A path of the public interface as the wide path of the calls below, and
// back: on Windows its UTF-16 text, on POSIX one character per byte of the
// system's name.
WideString PathToWide(const std::filesystem::path& path);
std::filesystem::path WideToPath(const WideString& path);

// UTF-8 text of the public interface (a name, a pattern) as a wide string:
// on POSIX one character per byte, on Windows UTF-16, with each byte that
// starts no well-formed sequence as U+FFFD. DisplayBytes is the way back.
WideString NameToWide(std::string_view utf8);

// The form of `path` that the system's calls take. On Windows the
// long-path form ("\\?\C:\...") of the full path that GetFullPathNameW
// gives, so that no call is held to 260 characters; a path already in that
// form or in the device namespace stays as it is, and so does one whose full
// path cannot be had. On POSIX `path` itself. SystemFileSystem applies it to
// every path it gets.
WideString FileSystemPath(const WideString& path);

// What a path names, as far as reading it goes. kLink: a symbolic link (or,
// on Windows, another reparse point) met where links are never followed.
enum class FileKind { kRegular, kDirectory, kFifo, kDevice, kSocket, kLink, kOther };

// Why a file could not be opened for reading: the runtime error number
// (Windows values above; a directory gets the number the runtime gives for
// one), or, for a FIFO, a device, a socket, a link or anything else that is
// not a regular file, what it is, with the number 0.
struct OpenFailure {
  int error_number = 0;
  FileKind kind = FileKind::kRegular;
};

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

// The bytes of a file mapped into memory for writing: several threads may
// write it at once, each at places of its own. Unmapped when it goes.
class FileMapping {
 public:
  virtual ~FileMapping() = default;
  virtual uint8_t* data() = 0;
  // Hands what was written through the mapping to the file (File::Sync then
  // takes it to the disk); false when that failed.
  virtual bool Flush() = 0;
};

// An open file: one opened for reading by position, which several threads may
// read at once, or one created for writing. Closes itself when it goes.
class File {
 public:
  virtual ~File() = default;

  // The file descriptor or HANDLE, for copies between two files of the
  // system's own.
  virtual intptr_t handle() const = 0;
  // Reads up to `length` bytes at `offset`; returns how many, fewer only at
  // the end of the file or on a failure.
  virtual size_t ReadAt(uint64_t offset, void* buffer, size_t length) const = 0;
  // The length in 64 bits, or -1.
  virtual int64_t Length() const = 0;
  // The file's identity, or an unknown one.
  virtual FileIdentity Identity() const = 0;
  // Writes at the file's position; returns how many bytes were written, fewer
  // only on a failure (a full disk, say).
  virtual size_t Write(const void* bytes, size_t length) = 0;
  // Writes at `offset`, leaving the file's position alone; several threads
  // may write at once. Returns how many bytes were written.
  virtual size_t WriteAt(uint64_t offset, const void* bytes, size_t length) = 0;
  // Makes the file `length` bytes long, with the disk space for all of them
  // taken now where the file system can (`reserved`), so that nothing
  // written below `length` later fails for want of space. 0, or the runtime
  // error number (no space: ENOSPC, 28).
  virtual int Reserve(uint64_t length, bool* reserved) = 0;
  // Maps the file's first `length` bytes (at most its length) for writing;
  // null where the system cannot. Write only where the space was reserved.
  virtual std::unique_ptr<FileMapping> MapForWriting(uint64_t length) = 0;
  // Copies up to `length` bytes of `source` at `offset` to this file's
  // position inside the system, where it can. Returns how many were copied:
  // fewer at the end of `source`, on a failure, or where the system cannot
  // copy between the two (then 0); the caller copies the rest itself.
  virtual uint64_t CopyFrom(const File& source, uint64_t offset, uint64_t length) = 0;
  // Starts writing the bytes [offset, offset + length) that the system holds
  // to the disk, without waiting, so that a Sync later has less to wait for.
  // Nothing where the system cannot.
  virtual void StartWriteback(uint64_t offset, uint64_t length) = 0;
  // Writes what the system still holds of the file to the disk.
  virtual bool Sync() = 0;
  // Closes the file now; false when the system reports that closing failed
  // (what was written may not have reached the file). Later calls do nothing.
  virtual bool Close() = 0;
};

// What stands at a name, looked at without following a link there.
enum class EntryKind { kMissing, kDirectory, kLink, kOther };
struct DirectoryEntry {
  EntryKind kind = EntryKind::kMissing;
  FileIdentity itself;  // of the entry (for a link, the link's own)
  FileIdentity target;  // of what it leads to, links followed
};

// Why a directory below another could not be opened or made: the Windows
// error code that messages show (kErrorPathNotFound when something other
// than a directory stands there), the runtime error number (Windows values)
// that opening a file below it would give, and what stands there instead: a
// link, or something else that is no directory (a file, say).
struct DirectoryFailure {
  uint32_t code = 0;
  int error_number = 0;
  bool link = false;
  bool not_directory = false;
};

// A lock on a file beside the work that it guards, which the system drops
// when the process ends however it ends. The file goes with the lock.
class FileLock {
 public:
  virtual ~FileLock() = default;
};

// A directory held open. Every name given to it is one name (no separator),
// and no link at such a name is ever followed: a directory that is a link
// is refused, and a file is created or opened only where no link stands, so
// that nobody who can write in the tree can aim a run elsewhere, also while
// it runs. The directory itself stays where it was opened however its path
// changes meanwhile. Several threads may use one directory at once.
class Directory {
 public:
  virtual ~Directory() = default;

  // Opens the directory `name`, first making it when it is missing and
  // `create` is set. Null with `failure` filled when it cannot.
  virtual std::unique_ptr<Directory> OpenDirectory(std::wstring_view name, bool create,
                                                   DirectoryFailure* failure) = 0;
  // Creates the file `name` for writing, exclusively: fails with EEXIST (17)
  // when anything stands there, a link included. Null with the runtime error
  // number when it cannot.
  virtual std::unique_ptr<File> CreateNewFile(std::wstring_view name, int* error_number) = 0;
  // Opens the regular file `name` for reading by position, as
  // FileSystem::OpenFile does, but refuses a link (FileKind::kLink).
  virtual std::unique_ptr<File> OpenFile(std::wstring_view name, OpenFailure* failure) = 0;
  virtual DirectoryEntry Look(std::wstring_view name) = 0;
  // Removes the entry `name` that is not a directory (for a link, the link
  // alone). Returns 0, also when nothing stands there, or the runtime error
  // number.
  virtual int Remove(std::wstring_view name) = 0;
  // Gives the entry `from` the name `to` in one step, replacing what stood at
  // `to` (a link itself, never its target). 0 or the runtime error number.
  virtual int Rename(std::wstring_view from, std::wstring_view to) = 0;
  // Gives the file `from` a second name `to` (a hard link to the entry
  // itself), failing with EEXIST when anything stands at `to`. 0 or the
  // runtime error number; file systems without hard links refuse it.
  virtual int Link(std::wstring_view from, std::wstring_view to) = 0;
  // Writes the directory's entries (names made, renamed, removed) to disk.
  virtual bool Sync() = 0;
  // Takes the lock file `name`, made when missing; null when another process
  // holds it (`in_use` set) or it cannot be made (the runtime error number).
  virtual std::unique_ptr<FileLock> Lock(std::wstring_view name, bool* in_use,
                                         int* error_number) = 0;
};

// Files and directories by path. Paths are taken as the user gave them,
// links followed: what the user named is used as it stands. Everything the
// operations do with files and directories goes through one of these; the
// default is the system's, and tests put one in front of it that fails any
// call they choose.
class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // Opens the regular file `path` for reading by position. Nothing else is
  // opened for long, and nothing holds the call up: a FIFO without a writer,
  // a device or a socket is refused at once.
  virtual std::unique_ptr<File> OpenFile(const WideString& path, OpenFailure* failure) = 0;
  // Creates one directory. Returns 0, or the Windows error code of the
  // failure: kErrorAlreadyExists when something of that name exists,
  // kErrorPathNotFound when its parent is missing (or is not a directory).
  virtual uint32_t MakeDirectory(const WideString& path) = 0;
  // Opens the directory `path`; null with the Windows error code when it
  // cannot (kErrorPathNotFound where something else stands).
  virtual std::unique_ptr<Directory> OpenDirectory(const WideString& path, uint32_t* code) = 0;
  // The identity of the file that `path` leads to, or an unknown one.
  virtual FileIdentity Identify(const WideString& path) = 0;
};

// The system's files and directories.
FileSystem& SystemFileSystem();

// False when `path` is longer than the system takes a path to be: on POSIX
// PATH_MAX bytes with its terminator, on Windows 32,766 characters in the
// long-path form. Files and directories are made and opened name by name
// below a directory held open, which knows no such limit on POSIX, but what
// they are made under must stay a path that other programs can open; and a
// path that is too long as a whole is refused at once rather than made name
// by name until the limit is met.
bool PathFitsTheSystem(const WideString& path);

// The runtime error number of a path that is too long.
constexpr int kErrnoNameTooLong = 36;  // ENAMETOOLONG on Linux

// The runtime error number that opening a directory for writing gives.
int DirectoryOpenError();

// The form of one name of a path (from ResourceNameOnDisk) under which the
// file system tells names apart: two names with equal keys may name one
// entry. On POSIX the name itself; on Windows without regard to case. Errs
// towards equal keys.
WideString NameKey(std::wstring_view name);

// The number of processors this process may run on (at least 1).
unsigned ProcessorCount();

// The most threads that may each hold `handles` files open at once within
// the process's limit on open files, less a margin for the rest of the
// program; at least 1. So that a run on any number of threads never fails
// for want of file handles where one thread would not.
unsigned ThreadsForFileHandles(unsigned handles);

// How a resource's name (a relative path whose characters that names cannot
// hold are already replaced) is written below a directory. On POSIX each byte
// becomes one character, so every byte of the name is kept. On Windows a name
// that is well-formed UTF-8 becomes the characters it spells, any other one
// character per byte, and then each name in it follows the Windows name rule
// (ApplyWindowsNameRule in windows_paths.h).
WideString ResourceNameOnDisk(std::string_view name);

// True when the system takes the one name `name` for no name below a
// directory: the directory itself or its parent. "", "." and "..", and on
// Windows every name that becomes one of them once its trailing dots and
// spaces are trimmed ("...", ".. ", " ").
bool NameLeadsAway(std::wstring_view name);

// The name under which the one name `name`, a name the user gave (a TOC's
// base name), is made below a directory: on POSIX as it stands, on Windows by
// the Windows name rule (ApplyWindowsNameRule in windows_paths.h), as
// resource names are.
WideString NameOnDisk(std::wstring_view name);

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

// From the call on, an interrupt of the program (Ctrl+C, Ctrl+Break, closing
// its console window, SIGINT, SIGTERM, SIGHUP) cancels `token` and is
// remembered; nothing else happens where it is caught, so that the run stops
// at its next look at the token and cleans up after itself. A signal that
// the program was started to ignore stays ignored.
void CatchInterrupts(CancelToken* token);

// True once an interrupt was caught.
bool Interrupted();

// Ends the process as the interrupt it caught ends a program on the
// platform: on POSIX by that same signal (a shell shows 130 for Ctrl+C), on
// Windows with the exit code 0xC000013A. Write out standard output first.
[[noreturn]] void EndAsInterrupted();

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

// SigningKey (keys.h), an RSA private key held by the platform's crypto, for
// signing: only the platform's source knows what it holds. One thread at a
// time signs with it.

// Imports the PKCS #1 RSAPrivateKey `der` (as ReadPemPrivateKey gives it: two
// primes, a 1024-bit modulus). Null when the platform's crypto refuses it.
std::shared_ptr<const SigningKey> ImportSigningKey(const uint8_t* der, size_t size);

// Writes the PKCS #1 v1.5 RSA signature over SHA-1(`data`) with `key` to
// `signature`, 128 bytes least significant byte first. False when the
// platform's crypto fails.
bool SignRsaSha1(const SigningKey& key, const uint8_t* data, size_t size,
                 uint8_t signature[128]);

}  // namespace morvale
