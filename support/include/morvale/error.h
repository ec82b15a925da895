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
  // The system's error number (errno, or the Windows error code of a
  // directory), 0 where there is none.
  int system_code = 0;
  // The message, as the command line prints it, its line end included.
  std::string message;

  bool ok() const { return kind == ErrorKind::kNone; }
};

}  // namespace morvale
