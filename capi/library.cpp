// The C interface's version and its check, cancel handles, keys and the
// names of its enumerations.
#include <limits>
#include <type_traits>
#include <cstdint>
#include <cstring>

#include "handles.h"

using morvale::capi::Guarded;

namespace {

// The C++ enumerator of the C number `value` (the same number, which
// conversions.cpp holds them to), when the enumeration's type can hold it;
// any such value is named, or gets "" from the C++ name function.
template <typename Enum>
bool FromCNumber(int value, Enum* out) {
  using Underlying = std::underlying_type_t<Enum>;
  if (value < 0 || static_cast<long long>(value) > static_cast<long long>(
                                                      std::numeric_limits<Underlying>::max())) {
    return false;
  }
  *out = static_cast<Enum>(value);
  return true;
}

}  // namespace

extern "C" {

const char* morvale_version(void) { return morvale::kVersionText; }

void morvale_version_numbers(int* major, int* minor, int* patch, int* tweak) {
  if (major != nullptr) *major = morvale::kVersionMajor;
  if (minor != nullptr) *minor = morvale::kVersionMinor;
  if (patch != nullptr) *patch = morvale::kVersionPatch;
  if (tweak != nullptr) *tweak = morvale::kVersionTweak;
}

void morvale_c_version(int* major, int* minor, int* patch) {
  if (major != nullptr) *major = MORVALE_C_VERSION_MAJOR;
  if (minor != nullptr) *minor = MORVALE_C_VERSION_MINOR;
  if (patch != nullptr) *patch = MORVALE_C_VERSION_PATCH;
}

morvale_status morvale_c_version_check(int major, int minor) {
  return Guarded([&] {
    if (major == MORVALE_C_VERSION_MAJOR && minor >= 0 && minor <= MORVALE_C_VERSION_MINOR) {
      return MORVALE_OK;
    }
    return morvale::capi::Fail(
        MORVALE_ERROR_INVALID_ARGUMENT,
        "Error: the library's C interface is version " + std::to_string(MORVALE_C_VERSION_MAJOR) +
            "." + std::to_string(MORVALE_C_VERSION_MINOR) + ", which does not serve a program "
            "built for version " + std::to_string(major) + "." + std::to_string(minor) + ".\n");
  });
}

const char* morvale_activity_name(int activity) {
  morvale::Activity value;
  return FromCNumber(activity, &value) ? morvale::ActivityName(value) : "";
}

const char* morvale_check_name(int check) {
  morvale::Check value;
  return FromCNumber(check, &value) ? morvale::CheckName(value) : "";
}

const char* morvale_change_kind_name(int kind) {
  morvale::ChangeKind value;
  return FromCNumber(kind, &value) ? morvale::ChangeKindName(value) : "";
}

const char* morvale_refusal_name(int refusal) {
  morvale::Refusal value;
  if (!FromCNumber(refusal, &value)) return "";
  switch (value) {
    case morvale::Refusal::kNone: return "none";
    case morvale::Refusal::kOutsideData: return "outside_data";
    case morvale::Refusal::kLineEnd: return "line_end";
    case morvale::Refusal::kNamesDirectory: return "names_directory";
  }
  return "";
}

const char* morvale_verify_outcome_name(int outcome) {
  morvale::VerifyOutcome value;
  if (!FromCNumber(outcome, &value)) return "";
  switch (value) {
    case morvale::VerifyOutcome::kValid: return "valid";
    case morvale::VerifyOutcome::kInvalid: return "invalid";
    case morvale::VerifyOutcome::kCouldNotCheck: return "could_not_check";
  }
  return "";
}

morvale_status morvale_cancel_create(morvale_cancel** out) {
  return Guarded([&] {
    if (out == nullptr) return morvale::capi::Refuse("morvale_cancel_create", "out is NULL");
    *out = morvale::capi::HandleOf<morvale_cancel>(new morvale::capi::CancelHolder);
    return MORVALE_OK;
  });
}

void morvale_cancel_free(morvale_cancel* cancel) { morvale::capi::Free(cancel); }

void morvale_cancel_trigger(morvale_cancel* cancel) {
  if (cancel != nullptr) morvale::capi::Held(cancel)->token.Cancel();
}

int morvale_cancel_requested(const morvale_cancel* cancel) {
  return cancel != nullptr && morvale::capi::Held(cancel)->token.cancelled() ? 1 : 0;
}

morvale_status morvale_keys_load(const char* keys_file, const char* signing_key_file,
                                 morvale_keys** out) {
  return Guarded([&] {
    constexpr const char* kFunction = "morvale_keys_load";
    if (out == nullptr) return morvale::capi::Refuse(kFunction, "out is NULL");
    morvale::KeySet keys = morvale::BuiltinKeys();
    std::filesystem::path path;
    if (keys_file != nullptr) {
      const morvale_status status = morvale::capi::PathOf(kFunction, "keys file", keys_file, &path);
      if (status != MORVALE_OK) return status;
      const morvale::Error error = morvale::LoadKeys(path, &keys);
      if (!error.ok()) return morvale::capi::Fail(error);
    }
    if (signing_key_file != nullptr) {
      const morvale_status status =
          morvale::capi::PathOf(kFunction, "signing key", signing_key_file, &path);
      if (status != MORVALE_OK) return status;
      const morvale::Error error = morvale::LoadSigningKey(path, &keys);
      if (!error.ok()) return morvale::capi::Fail(error);
    }
    *out = morvale::capi::HandleOf<morvale_keys>(new morvale::capi::KeysHolder{std::move(keys)});
    return MORVALE_OK;
  });
}

morvale_status morvale_keys_from_memory(const uint8_t* salt, size_t salt_size,
                                        const uint8_t* modulus, size_t modulus_size,
                                        const char* signing_key_pem, size_t pem_length,
                                        morvale_keys** out) {
  return Guarded([&] {
    constexpr const char* kFunction = "morvale_keys_from_memory";
    if (out == nullptr) return morvale::capi::Refuse(kFunction, "out is NULL");
    morvale::KeySet keys = morvale::BuiltinKeys();
    if (salt != nullptr || modulus != nullptr) {
      const morvale::Error error =
          morvale::LoadKeysFromMemory(salt, salt_size, modulus, modulus_size, &keys);
      if (!error.ok()) return morvale::capi::Fail(error);
    }
    if (signing_key_pem != nullptr) {
      const morvale::Error error =
          morvale::LoadSigningKeyFromPem(std::string_view(signing_key_pem, pem_length), &keys);
      if (!error.ok()) return morvale::capi::Fail(error);
    }
    *out = morvale::capi::HandleOf<morvale_keys>(new morvale::capi::KeysHolder{std::move(keys)});
    return MORVALE_OK;
  });
}

void morvale_keys_free(morvale_keys* keys) { morvale::capi::Free(keys); }

int morvale_keys_get(const morvale_keys* keys, uint8_t* salt, uint8_t* modulus) {
  const morvale::KeySet& set = morvale::capi::KeysOf(keys);
  if (salt != nullptr) std::memcpy(salt, set.salt.data(), set.salt.size());
  if (modulus != nullptr) std::memcpy(modulus, set.modulus.data(), set.modulus.size());
  return set.signing_key != nullptr ? 1 : 0;
}

}  // extern "C"
