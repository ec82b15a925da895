// What the C interface's opaque handles hold, and the helpers every entry
// point shares: the thread's last error, the guard that keeps C++
// exceptions from crossing the interface, UTF-8 paths made into paths of
// the platform, and structs taken from and given to callers at the size
// they were compiled with.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

#include "morvale/morvale.h"
#include "morvale/morvale_c.h"

namespace morvale::capi {

// What each handle holds. The C handle types are never defined: a handle is
// the address of its holder, so that the library's debug information, and
// the ABI description made from it, shows them opaque, as the header does.
struct PackageHolder {
  Package package;
};
struct KeysHolder {
  KeySet keys;
};
struct CancelHolder {
  CancelToken token;
};
struct BuilderHolder {
  PackageBuilder builder;
};
struct ReportHolder {
  VerifyReport report;
};
struct DiffHolder {
  DiffResult result;
};

template <typename Handle>
struct HolderOf;
template <>
struct HolderOf<morvale_package> { using type = PackageHolder; };
template <>
struct HolderOf<morvale_keys> { using type = KeysHolder; };
template <>
struct HolderOf<morvale_cancel> { using type = CancelHolder; };
template <>
struct HolderOf<morvale_builder> { using type = BuilderHolder; };
template <>
struct HolderOf<morvale_verify_report> { using type = ReportHolder; };
template <>
struct HolderOf<morvale_diff_report> { using type = DiffHolder; };

// The holder behind a handle; null for null.
template <typename Handle>
typename HolderOf<Handle>::type* Held(Handle* handle) {
  return reinterpret_cast<typename HolderOf<Handle>::type*>(handle);
}
template <typename Handle>
const typename HolderOf<Handle>::type* Held(const Handle* handle) {
  return reinterpret_cast<const typename HolderOf<Handle>::type*>(handle);
}
// The handle of a new holder, which the handle's free function deletes.
template <typename Handle>
Handle* HandleOf(typename HolderOf<Handle>::type* holder) {
  return reinterpret_cast<Handle*>(holder);
}
template <typename Handle>
void Free(Handle* handle) {
  delete Held(handle);
}

// Sets the thread's last error; returns `status`.
morvale_status Fail(morvale_status status, std::string message, int system_code = 0);
// The same for an error of the C++ interface (which is not kNone).
morvale_status Fail(const Error& error);
// An argument that cannot be used: "Error: <function>: <what>.\n".
morvale_status Refuse(const char* function, const std::string& what);

// The status of an error kind of the C++ interface.
morvale_status StatusOf(ErrorKind kind);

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

// A path of the platform in UTF-8, as the C interface gives paths.
std::string Utf8Of(const std::filesystem::path& path);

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
// The C number of an enumerator of the C++ interface, whose values the C
// enumerations repeat (conversions.cpp holds them to it).
int CNumberOf(Activity activity);
int CNumberOf(Refusal refusal);
int CNumberOf(Check check);
int CNumberOf(VerifyOutcome outcome);
int CNumberOf(ChangeKind kind);

// The end of `field` in `type`: where a struct of the version that brought
// it ended, when `field` was its last.
#define MORVALE_END_OF(type, field) (offsetof(type, field) + sizeof(static_cast<type*>(nullptr)->field))

// The size each struct had in the version of the interface that brought it
// (2.0; the diff's 2.2, the update's 2.3): the least a caller may state.
// Fields added later come after it, so these stay.
template <typename Struct>
constexpr size_t FirstSize();
template <>
constexpr size_t FirstSize<morvale_progress>() { return MORVALE_END_OF(morvale_progress, bytes_total); }
template <>
constexpr size_t FirstSize<morvale_entry>() { return MORVALE_END_OF(morvale_entry, refusal); }
template <>
constexpr size_t FirstSize<morvale_package_info>() {
  return MORVALE_END_OF(morvale_package_info, is_signed);
}
template <>
constexpr size_t FirstSize<morvale_verify_options>() {
  return MORVALE_END_OF(morvale_verify_options, cancel);
}
template <>
constexpr size_t FirstSize<morvale_defect>() { return MORVALE_END_OF(morvale_defect, message_length); }
template <>
constexpr size_t FirstSize<morvale_extract_options>() {
  return MORVALE_END_OF(morvale_extract_options, cancel);
}
template <>
constexpr size_t FirstSize<morvale_list_options>() {
  return MORVALE_END_OF(morvale_list_options, cancel);
}
template <>
constexpr size_t FirstSize<morvale_build_options>() {
  return MORVALE_END_OF(morvale_build_options, cancel);
}
template <>
constexpr size_t FirstSize<morvale_diff_options>() {
  return MORVALE_END_OF(morvale_diff_options, cancel);
}
template <>
constexpr size_t FirstSize<morvale_change>() { return MORVALE_END_OF(morvale_change, second_sha256); }
template <>
constexpr size_t FirstSize<morvale_build_result>() {
  return MORVALE_END_OF(morvale_build_result, unchanged);
}

// Refuses a struct of `size` bytes that is smaller than the first
// version's; `what` names it ("options", "out").
morvale_status RefuseSize(const char* function, const char* what, size_t size, size_t least);

// Fills options of `size` bytes with their defaults (`defaults`, the
// library's whole struct), writing no further than `size`.
template <typename Options>
void InitOptions(Options* options, size_t size, Options defaults) {
  if (options == nullptr || size < sizeof(size_t)) return;
  defaults.struct_size = std::min(size, sizeof(Options));
  std::memcpy(options, &defaults, defaults.struct_size);
  // Fields of a later version than the library's: left zero, as a caller
  // built with them expects from a library that does not know them.
  if (size > sizeof(Options)) {
    std::memset(reinterpret_cast<char*>(options) + sizeof(Options), 0, size - sizeof(Options));
  }
}

// The caller's options in `*taken`, which holds the defaults: the fields
// its struct_size reaches copied over them. Refused when struct_size is
// less than the first version's, or when it reaches past the library's
// struct with bytes that are not zero (fields of a later version, which
// this library cannot honour).
template <typename Options>
morvale_status TakeOptions(const char* function, const Options& given, Options* taken) {
  size_t size = given.struct_size;
  if (size < FirstSize<Options>()) {
    return RefuseSize(function, "options", size, FirstSize<Options>());
  }
  if (size > sizeof(Options)) {
    const char* extra = reinterpret_cast<const char*>(&given) + sizeof(Options);
    if (std::any_of(extra, extra + (size - sizeof(Options)), [](char c) { return c != 0; })) {
      return Refuse(function, "the options set fields of a later version of the C interface "
                              "than this library's (" + std::to_string(size) + " bytes, not " +
                              std::to_string(sizeof(Options)) + ")");
    }
    size = sizeof(Options);
  }
  std::memcpy(taken, &given, size);
  taken->struct_size = sizeof(Options);
  return MORVALE_OK;
}

// Writes `whole` to `out`, no further than `size` bytes, with the size
// written in its struct_size; `size` was checked against FirstSize.
template <typename Struct>
void GiveStruct(Struct whole, void* out, size_t size) {
  whole.struct_size = std::min(size, sizeof(Struct));
  std::memcpy(out, &whole, whole.struct_size);
}

// The package behind a handle, for the length of one call: a copy, which
// shares what the package read and keeps it while the call runs, so that
// morvale_package_free from one of the call's callbacks, or from another
// thread while the call runs, frees it only once the call returns.
inline Package PackageOf(const morvale_package* package) { return Held(package)->package; }
// The entry at `index` of `package`; null after the last error when there
// is none.
const Entry* EntryAt(const char* function, const Package& package, size_t index);

inline const KeySet& KeysOf(const morvale_keys* keys) {
  return keys != nullptr ? Held(keys)->keys : BuiltinKeys();
}
inline const CancelToken* CancelOf(const morvale_cancel* cancel) {
  return cancel != nullptr ? &Held(cancel)->token : nullptr;
}

}  // namespace morvale::capi
