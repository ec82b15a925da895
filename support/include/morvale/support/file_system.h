// Files and directories, behind an interface that the system's file system
// implements and that tests put a failing one in front of: files opened for
// reading by position or created for writing, directories held open and
// worked in name by name, and locks on open files. Paths are wide strings (system_text.h) and
// both '/' and '\' separate; failures come back as the Windows error codes
// and runtime error numbers that the callers choose their messages by. Part
// of the platform seam (system_text.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "morvale/support/system_text.h"

namespace morvale {

// Windows error codes that callers test for.
constexpr uint32_t kErrorPathNotFound = 3;
constexpr uint32_t kErrorAlreadyExists = 183;

// Runtime error numbers with their Windows values.
constexpr int kErrnoPermission = 1;  // EPERM
constexpr int kErrnoNotFound = 2;    // ENOENT
constexpr int kErrnoAgain = 11;      // EAGAIN: a lock that another holds
constexpr int kErrnoAccess = 13;     // EACCES
constexpr int kErrnoExists = 17;     // EEXIST
constexpr int kErrnoNoSpace = 28;    // ENOSPC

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
  // taken now where the file system can, so that a full disk is said now
  // rather than by a write later. 0, or the runtime error number (no space:
  // ENOSPC, 28).
  virtual int Reserve(uint64_t length) = 0;
  // Cuts or extends the file to `length` bytes; false when that fails.
  virtual bool Truncate(uint64_t length) = 0;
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
  // The file's permission bits (POSIX: the rwx bits of its mode; Windows:
  // 0444 for a read-only file, else 0666), or -1 when they cannot be read;
  // and setting them, false when that fails.
  virtual int PermissionBits() const = 0;
  virtual bool SetPermissionBits(int bits) = 0;
  // Locks the file against other processes that lock it, shared or
  // exclusive (advisory: reading and writing it stay open to all), until it
  // closes; the system lets go when the process ends however it ends. 0,
  // kErrnoAgain when another process holds a lock that this one would
  // meet, or another runtime error number. Never waits.
  virtual int TryLock(bool exclusive) = 0;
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

// Why a directory (below another) could not be opened or made: the Windows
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

// One entry of a directory as listing it finds it: its name, and what it is,
// a link not followed (kLink: a symbolic link, or on Windows another reparse
// point).
struct ListedEntry {
  WideString name;
  FileKind kind = FileKind::kOther;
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
  // Every entry of the directory but "." and "..", in no particular order,
  // into `entries`; 0, or the runtime error number when it cannot be read.
  virtual int List(std::vector<ListedEntry>* entries) = 0;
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
  // Opens the directory `path`; null with `failure` filled when it cannot:
  // the Windows error code (kErrorPathNotFound where something else stands,
  // with `not_directory`) and the runtime error number that creating a file
  // in it gives. Links are followed: `link` stays false.
  virtual std::unique_ptr<Directory> OpenDirectory(const WideString& path,
                                                   DirectoryFailure* failure) = 0;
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

}  // namespace morvale
