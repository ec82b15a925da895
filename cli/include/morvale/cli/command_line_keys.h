// The key files of a command line: --keys (salt and public key) and --sign
// (the private key that packaging signs with).
#pragma once

#include "morvale/cli/options.h"
#include "morvale/keys.h"

namespace morvale {

// The key set of a run: the built-in one, with the salt and modulus of the
// --keys file and the signing key of the --sign file where they are named.
// A file that cannot be read, or is not what it must be, is reported with
// its name and what is wrong with it; then returns false.
bool LoadKeyFiles(const Reporter& reporter, const ParseState& state, KeySet* keys);

}  // namespace morvale
