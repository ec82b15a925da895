// The C interface's version, cancel handles, keys and the names of its
// enumerations.
#include <cstring>

#include "handles.h"

using morvale::capi::Guarded;

extern "C" {

const char* morvale_version(void) { return morvale::kVersionText; }

void morvale_version_numbers(int* major, int* minor, int* patch, int* tweak) {
  if (major != nullptr) *major = morvale::kVersionMajor;
  if (minor != nullptr) *minor = morvale::kVersionMinor;
  if (patch != nullptr) *patch = morvale::kVersionPatch;
  if (tweak != nullptr) *tweak = morvale::kVersionTweak;
}

const char* morvale_activity_name(int activity) {
  if (activity < 0 || activity > static_cast<int>(morvale::Activity::kPackaging)) return "";
  return morvale::ActivityName(static_cast<morvale::Activity>(activity));
}

const char* morvale_check_name(int check) {
  if (check < 0 || check > static_cast<int>(morvale::Check::kTocLargerThanExpected)) return "";
  return morvale::CheckName(static_cast<morvale::Check>(check));
}

morvale_status morvale_cancel_create(morvale_cancel** out) {
  return Guarded([&] {
    if (out == nullptr) return morvale::capi::Refuse("morvale_cancel_create", "out is NULL");
    *out = new morvale_cancel;
    return MORVALE_OK;
  });
}

void morvale_cancel_free(morvale_cancel* cancel) { delete cancel; }

void morvale_cancel_trigger(morvale_cancel* cancel) {
  if (cancel != nullptr) cancel->token.Cancel();
}

int morvale_cancel_requested(const morvale_cancel* cancel) {
  return cancel != nullptr && cancel->token.cancelled() ? 1 : 0;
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
    *out = new morvale_keys{std::move(keys)};
    return MORVALE_OK;
  });
}

void morvale_keys_free(morvale_keys* keys) { delete keys; }

int morvale_keys_get(const morvale_keys* keys, uint8_t* salt, uint8_t* modulus) {
  const morvale::KeySet& set = morvale::capi::KeysOf(keys);
  if (salt != nullptr) std::memcpy(salt, set.salt.data(), set.salt.size());
  if (modulus != nullptr) std::memcpy(modulus, set.modulus.data(), set.modulus.size());
  return set.signing_key != nullptr ? 1 : 0;
}

}  // extern "C"
