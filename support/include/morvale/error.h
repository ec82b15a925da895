// What went wrong, as data: the kind of failure, the system's error code
// where there is one, and the message the command line prints for it.
#pragma once

#include <string>

namespace morvale {

enum class ErrorKind {
  kNone,             // nothing went wrong
  kIo,               // a file or directory could not be read, made or written
  kFormat,           // a TOC, DATA or listing is not what it must be
  kCrypto,           // a digest or a signature could not be made
  kCancelled,        // the operation was asked to stop, and did
  kInvalidArgument,  // what the caller gave cannot be used (a path, a name, a key)
};

struct Error {
  ErrorKind kind = ErrorKind::kNone;
  // The system's error number of the cause, 0 where there is none. For a
  // file that could not be opened, created or written: the runtime error
  // number (errno; on Windows the number the C runtime gives for the
  // system's code, such as ENOENT 2 for a missing file or path and EACCES 13
  // for one refused). For a directory that could not be made or opened: the
  // Windows error code its message shows, on every system (elsewhere mapped
  // from errno, such as ERROR_PATH_NOT_FOUND 3 for a file in the way).
  // That of the first failure, as `kind` is.
  int system_code = 0;
  // The message, as the command line prints it, its line end included.
  std::string message;

  bool ok() const { return kind == ErrorKind::kNone; }
};

}  // namespace morvale
