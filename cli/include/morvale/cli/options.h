// The command line: the option table, classification of one argument, and
// the parse and validation of a whole argument vector into a ParseState.
#pragma once

#include <string_view>
#include <vector>

#include "morvale/support/report.h"
#include "morvale/support/system_text.h"

namespace morvale {

enum class OptionKind {
  Unknown = 0,
  Version = 1,
  Help = 2,
  Toc = 3,
  Data = 4,
  Integrity = 5,
  Extract = 6,
  Package = 7,
  IgnoreEncryptionSignature = 8,
  Jobs = 9,
  List = 10,
  Only = 11,
  Keys = 12,
  Sign = 13,
  Update = 14,
  Remove = 15,
};

// The kind of one argument: its name part (before the first '=') must be a
// whole form of the option table or a leading piece of one, ASCII case
// ignored; the earliest row, and the earliest form in it, wins.
OptionKind ClassifyOption(std::wstring_view argument);

// What one run asked for. The paths point into the argument vector given to
// ParseCommandLine (the text after the first '='); null when absent.
struct ParseState {
  const wchar_t* toc_path = nullptr;
  const wchar_t* data_path = nullptr;
  const wchar_t* extract_path = nullptr;
  const wchar_t* package_path = nullptr;
  const wchar_t* keys_path = nullptr;  // the salt and public key to use
  const wchar_t* sign_path = nullptr;  // the private key to sign a package with
  bool integrity = false;
  bool ignore_encryption_signature = false;
  unsigned jobs = 0;        // threads to work on; 0 when not given (one per processor)
  bool list = false;        // list the package's resources
  std::vector<WideString> only_patterns;  // extract or list only what these match
  const wchar_t* update_path = nullptr;   // a listing whose resources replace and add to the package's
  std::vector<WideString> remove_patterns;  // remove from the package what these match
  bool version_printed = false;
  bool stop = false;        // version or help: end with 0 unless failed
  bool show_usage = false;
  bool failed = false;      // any error: end with 1

  // -U or -R: the package is changed in place.
  bool updating() const { return update_path != nullptr || !remove_patterns.empty(); }
};

// Parses `args` (the program's path first, never classified), validates the
// combination and reports every message, the version line and the usage text
// as they fall due; each ends its line. With no argument at all the usage
// text follows the message, and a failure without the usage text ends with
// a line that points to --help. `args` must outlive the returned state.
ParseState ParseCommandLine(const Reporter& reporter, const std::vector<WideString>& args);

}  // namespace morvale
