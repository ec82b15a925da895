// What went wrong, as data: the kind of failure, the system's error code
// where there is one with what kind of number it is, and the message the
// command line prints for it.
#pragma once

#include <cstdint>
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

// What kind of number Error::system_code is, as the category of a
// std::error_code says of its value.
enum class SystemCategory : uint8_t {
  kNone,     // no number: system_code is 0
  kRuntime,  // a runtime error number (errno): ENOENT 2, EACCES 13, ...
  kWindows,  // a Windows error code: ERROR_PATH_NOT_FOUND 3, ERROR_ACCESS_DENIED 5, ...
};

struct Error {
  ErrorKind kind = ErrorKind::kNone;
  // The system's error number of the cause, 0 where there is none, of the
  // category `system_category`. For a file that could not be opened,
  // created or written: the runtime error number (kRuntime: errno; on
  // Windows the number the C runtime gives for the system's code, such as
  // ENOENT 2 for a missing file or path and EACCES 13 for one refused). For
  // a directory that could not be made or opened: the Windows error code its
  // message shows (kWindows), on every system (elsewhere mapped from errno,
  // such as ERROR_PATH_NOT_FOUND 3 for a file in the way). That of the first
  // failure, as `kind` is.
  int system_code = 0;
  // The message, as the command line prints it, its line end included.
  std::string message;
  // What kind of number system_code is: kNone exactly when it is 0.
  SystemCategory system_category = SystemCategory::kNone;

  bool ok() const { return kind == ErrorKind::kNone; }
};

}  // namespace morvale
