// Reading the key files that a command line names, and their refusals.
#include "morvale/cli/command_line_keys.h"

#include "morvale/support/report.h"

namespace morvale {

namespace {

// Reports what is wrong with a key file; false then.
bool Loaded(const Reporter& reporter, const Error& error) {
  if (error.ok()) return true;
  Report(reporter, "%s", error.message.c_str());
  return false;
}

}  // namespace

bool LoadKeyFiles(const Reporter& reporter, const ParseState& state, KeySet* keys) {
  *keys = BuiltinKeys();
  if (state.keys_path != nullptr && !Loaded(reporter, LoadKeys(WideToPath(state.keys_path), keys))) {
    return false;
  }
  if (state.sign_path != nullptr &&
      !Loaded(reporter, LoadSigningKey(WideToPath(state.sign_path), keys))) {
    return false;
  }
  return true;
}

}  // namespace morvale
