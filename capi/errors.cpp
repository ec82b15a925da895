// The C interface's statuses and the thread's last error, which every
// failing call sets, and the one function that frees what the library
// allocated for the caller.
#include <cstdlib>
#include <exception>
#include <utility>

#include "handles.h"

namespace morvale::capi {

namespace {

struct LastError {
  morvale_status status = MORVALE_OK;
  int system_code = 0;
  SystemCategory system_category = SystemCategory::kNone;
  std::string message;
};

thread_local LastError last_error;

}  // namespace

morvale_status StatusOf(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::kNone: return MORVALE_OK;
    case ErrorKind::kIo: return MORVALE_ERROR_IO;
    case ErrorKind::kFormat: return MORVALE_ERROR_FORMAT;
    case ErrorKind::kCrypto: return MORVALE_ERROR_CRYPTO;
    case ErrorKind::kCancelled: return MORVALE_ERROR_CANCELLED;
    case ErrorKind::kInvalidArgument: return MORVALE_ERROR_INVALID_ARGUMENT;
  }
  return MORVALE_ERROR_INTERNAL;
}

namespace {

// Sets the last error without allocating: for when memory ran out, or the
// message could not be kept.
morvale_status FailWithoutMessage(morvale_status status, const char* message) noexcept {
  last_error.status = status;
  last_error.system_code = 0;
  last_error.system_category = SystemCategory::kNone;
  try {
    last_error.message = message;
  } catch (...) {
    last_error.message.clear();
  }
  return status;
}

}  // namespace

morvale_status Fail(morvale_status status, std::string message, int system_code) {
  last_error.status = status;
  last_error.system_code = system_code;
  last_error.system_category = SystemCategory::kNone;
  last_error.message = std::move(message);
  return status;
}

morvale_status Fail(const Error& error) {
  Fail(StatusOf(error.kind), error.message, error.system_code);
  last_error.system_category = error.system_category;
  return last_error.status;
}

morvale_status Refuse(const char* function, const std::string& what) {
  return Fail(MORVALE_ERROR_INVALID_ARGUMENT, "Error: " + std::string(function) + ": " + what +
                                                  ".\n");
}

morvale_status RefuseSize(const char* function, const char* what, size_t size, size_t least) {
  return Refuse(function, std::string(what) + " of " + std::to_string(size) +
                              " bytes are smaller than the " + std::to_string(least) +
                              " of the C interface's first version (is struct_size set?)");
}

morvale_status FailFromException() noexcept {
  try {
    throw;
  } catch (const std::bad_alloc&) {
    return FailWithoutMessage(MORVALE_ERROR_OUT_OF_MEMORY, "Error: the library ran out of memory.\n");
  } catch (const std::exception& failure) {
    try {
      return Fail(MORVALE_ERROR_INTERNAL,
                  std::string("Error: an unexpected failure in the library: ") + failure.what() +
                      "\n");
    } catch (...) {
    }
  } catch (...) {
  }
  return FailWithoutMessage(MORVALE_ERROR_INTERNAL, "Error: an unexpected failure in the library.\n");
}

}  // namespace morvale::capi

extern "C" {

const char* morvale_status_name(morvale_status status) {
  switch (status) {
    case MORVALE_OK: return "ok";
    case MORVALE_ERROR_IO: return "io";
    case MORVALE_ERROR_FORMAT: return "format";
    case MORVALE_ERROR_CRYPTO: return "crypto";
    case MORVALE_ERROR_CANCELLED: return "cancelled";
    case MORVALE_ERROR_INVALID_ARGUMENT: return "invalid_argument";
    case MORVALE_ERROR_OUT_OF_MEMORY: return "out_of_memory";
    case MORVALE_ERROR_INTERNAL: return "internal";
  }
  return "";
}

morvale_status morvale_last_error_kind(void) { return morvale::capi::last_error.status; }
int morvale_last_error_code(void) { return morvale::capi::last_error.system_code; }
int morvale_last_error_system_category(void) {
  return static_cast<int>(morvale::capi::last_error.system_category);
}
const char* morvale_last_error_message(void) {
  return morvale::capi::last_error.message.c_str();
}

void morvale_free(void* memory) { std::free(memory); }

}  // extern "C"
