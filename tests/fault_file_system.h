// A file system for tests that fails on demand: it stands in front of
// another (the system's, over a scratch directory), hands out its own
// wrappers of every Directory, File and FileLock the other gives, counts the
// calls by operation, and makes the Nth call of an operation that a fault
// names fail, as a full disk, a refused permission or a short read would.
// What it touches it touches through the other file system, so that what is
// left on disk afterwards is what the operations really did.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "morvale/support/file_system.h"

namespace morvale {

// The calls that are counted and can be made to fail, with what the failure
// gives back.
enum class FileOp : uint8_t {
  // FileSystem
  kOpenFile,       // null with `error_number`, or with `found` as what stands there
  kMakeDirectory,  // `code`
  kOpenDirectory,  // null with `code` and `error_number`; `found` kRegular: something
                   // that is no directory
  kIdentify,       // an unknown identity
  // Directory
  kOpenDirectoryIn,  // null with `code` and `error_number`; `found`: kLink for a
                     // link, kRegular for something that is no directory
  kCreateNewFile,    // null with `error_number`
  kOpenFileIn,       // as kOpenFile
  kLook,             // an entry of `found` (kDirectory, kLink, anything else for
                     // a file), or a missing one without it
  kRemove,           // `error_number`
  kRename,           // `error_number`
  kLink,             // `error_number`
  kSyncDirectory,    // false
  kList,             // `error_number`, no entries
  // File
  kReadAt,    // `length` bytes read, or half those asked for
  kLength,    // `length`, or -1 (not known)
  kIdentity,  // an unknown identity
  kWrite,     // `length` bytes written, or half those asked for
  kCopyFrom,  // `length` bytes copied, or half those asked for; 0 makes the
              // caller copy through its buffer, and so through Write; for a
              // copy to a position, matches at the position written
  kSyncFile,  // false
  kClose,     // false, the file closed all the same
  kWriteAt,   // `length` bytes written, or half those asked for; matches at
              // the offset written
  kReserve,   // `error_number`
  kTruncate,  // false
  kPermissionBits,     // -1
  kSetPermissionBits,  // false
  kTryLock,   // `error_number` (kErrnoAgain: another process holds it)
  kCount
};

// One failure to inject: the `nth` call of `op` (from 1) among those that
// match, and every later one too when `and_after`. A call matches when the
// text it concerns contains `match` (empty: every call): for the file
// system's calls their path, for a directory's calls the directory's path,
// '/' and the name (either name of a rename), for a file's calls the path
// it was opened or created under. Reads and copies match only at `offset`
// when it is given, and writes only at that position of the file. With
// several threads "the Nth call" is whichever comes Nth: a fault meant to
// fail one record's file must match that file alone.
struct Fault {
  FileOp op = FileOp::kCount;
  std::string match;  // a piece of the path, as a byte path (UTF-8 on Windows)
  uint64_t nth = 1;
  bool and_after = false;
  std::optional<uint64_t> offset;
  int error_number = 0;  // the runtime error number the call gives
  uint32_t code = 0;     // the Windows error code the call gives
  std::optional<FileKind> found;
  int64_t length = -1;
  // When set, the call does not fail: it runs `hook` (outside the file
  // system's lock) and then goes through as it would without a fault. So a
  // test can act at a chosen moment of a run: cancel it, say, between the
  // creation of a file and the copy into it.
  std::function<void()> hook;
  // When set, the process "dies" at the call: it and every later call of
  // any operation fail and reach nothing (no byte written, no name made,
  // renamed or removed), while files still close and so let go of their
  // locks. What stands on disk afterwards is what a run killed at that
  // moment leaves.
  bool dies = false;

  Fault Nth(uint64_t n) const;
  Fault AndAfter() const;
  Fault At(uint64_t position) const;
  Fault Leaving(int64_t bytes) const;  // sets `length`
};

// The plain failure of `op`: a read, write or copy of half, a length not
// known, a sync or close that fails, no identity, nothing found.
Fault Fail(FileOp op, const std::string& match);
Fault FailWithError(FileOp op, const std::string& match, int error_number, uint32_t code = 0);
Fault FailWithCode(FileOp op, const std::string& match, uint32_t code);
Fault FailFinding(FileOp op, const std::string& match, FileKind found);
// Every copy between files left to the caller's buffer, as on Windows, so
// that faults in reads and writes meet the resources' bytes on every system.
Fault NoSystemCopies();
// No failure: the call runs `hook` first (see Fault::hook).
Fault Calling(FileOp op, const std::string& match, std::function<void()> hook);
// The process dies at the `nth` call of any operation (see Fault::dies).
Fault DyingAt(uint64_t nth);

class FaultFileSystem final : public FileSystem {
 public:
  explicit FaultFileSystem(std::vector<Fault> faults = {},
                           FileSystem& inner = SystemFileSystem());
  ~FaultFileSystem() override;
  FaultFileSystem(const FaultFileSystem&) = delete;
  FaultFileSystem& operator=(const FaultFileSystem&) = delete;

  // How many calls of `op` there were, failed or not, matched or not.
  uint64_t Calls(FileOp op) const;
  // How many calls the faults made fail.
  uint64_t Failed() const;
  // How many calls there were of every operation together.
  uint64_t AllCalls() const;
  // Whether a fault that dies has been met.
  bool Dead() const;

  std::unique_ptr<File> OpenFile(const WideString& path, OpenFailure* failure) override;
  uint32_t MakeDirectory(const WideString& path) override;
  std::unique_ptr<Directory> OpenDirectory(const WideString& path,
                                           DirectoryFailure* failure) override;
  FileIdentity Identify(const WideString& path) override;

  // For the wrappers: counts a call of `op` about `subject` (at `offset` for
  // reads, copies and writes) and returns the fault that fails it, if any.
  std::optional<Fault> Hit(FileOp op, const WideString& subject,
                           std::optional<uint64_t> offset = {},
                           const WideString& other_subject = WideString());

 private:
  struct Armed {
    Fault fault;
    WideString match;
    uint64_t matched = 0;
  };
  FileSystem& inner_;
  mutable std::mutex mutex_;
  std::vector<Armed> faults_;
  std::array<uint64_t, static_cast<size_t>(FileOp::kCount)> calls_{};
  uint64_t all_calls_ = 0;
  uint64_t failed_ = 0;
  bool dead_ = false;
};

}  // namespace morvale
