// What the C interface's opaque handles hold, and the helpers every entry
// point shares: the thread's last error, the guard that keeps C++
// exceptions from crossing the interface, and UTF-8 paths made into paths of
// the platform.
#pragma once

#include <filesystem>
#include <new>
#include <string>
#include <vector>

#include "morvale/morvale.h"
#include "morvale/morvale_c.h"

struct morvale_package {
  morvale::Package package;
};
struct morvale_keys {
  morvale::KeySet keys;
};
struct morvale_cancel {
  morvale::CancelToken token;
};
struct morvale_builder {
  morvale::PackageBuilder builder;
};
struct morvale_verify_report {
  morvale::VerifyReport report;
};

namespace morvale::capi {

// Sets the thread's last error; returns `status`.
morvale_status Fail(morvale_status status, std::string message, int system_code = 0);
// The same for an error of the C++ interface (which is not kNone).
morvale_status Fail(const Error& error);
// An argument that cannot be used: "Error: <function>: <what>.\n".
morvale_status Refuse(const char* function, const std::string& what);

// The status of a failure that escaped as an exception, with its last error.
morvale_status FailFromException() noexcept;

// Runs `body` (which returns a morvale_status); an exception becomes a
// status and the last error instead of crossing the interface.
template <typename Body>
morvale_status Guarded(Body&& body) noexcept {
  try {
    return body();
  } catch (...) {
    return FailFromException();
  }
}

// The same for an accessor that cannot fail but for memory: `otherwise`
// when an exception was caught.
template <typename Value, typename Body>
Value GuardedValue(Value otherwise, Body&& body) noexcept {
  try {
    return body();
  } catch (...) {
    FailFromException();
    return otherwise;
  }
}

// The UTF-8 path `utf8` as a path of the platform (from UTF-16 on
// Windows); MORVALE_ERROR_INVALID_ARGUMENT, with the last error, when it is
// NULL, empty or, on Windows, not UTF-8.
morvale_status PathOf(const char* function, const char* what, const char* utf8,
            std::filesystem::path* path);

// The callbacks of the C options as the C++ interface takes them; empty
// when the function pointer is NULL.
ProgressCallback ProgressOf(morvale_progress_fn progress, void* user);
MessageCallback MessagesOf(morvale_message_fn messages, void* user);
// The patterns of a C array; MORVALE_ERROR_INVALID_ARGUMENT when one is
// NULL.
morvale_status PatternsOf(const char* function, const char* const* patterns, size_t count,
                std::vector<std::string>* out);
// The C form of an entry, pointing into `entry`.
morvale_entry EntryOf(const Entry& entry);

inline const KeySet& KeysOf(const morvale_keys* keys) {
  return keys != nullptr ? keys->keys : BuiltinKeys();
}
inline const CancelToken* CancelOf(const morvale_cancel* cancel) {
  return cancel != nullptr ? &cancel->token : nullptr;
}

}  // namespace morvale::capi
