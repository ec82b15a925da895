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
  Digest = 14,
  Diff = 15,
  DiffData = 16,
  Json = 17,
  Update = 18,
  Remove = 19,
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
  const wchar_t* diff_path = nullptr;       // the TOC of the package to compare with
  const wchar_t* diff_data_path = nullptr;  // and its DATA
  bool integrity = false;
  bool ignore_encryption_signature = false;
  unsigned jobs = 0;        // threads to work on; 0 when not given (one per processor)
  bool list = false;        // list the package's resources
  std::vector<WideString> only_patterns;  // extract, list or compare only what these match
  bool digest = false;      // each listed line starts with its resource's SHA-256
  bool json = false;        // standard output takes JSON Lines (see json_output.h)
  const wchar_t* update_path = nullptr;   // a listing whose resources replace and add to the package's
  std::vector<WideString> remove_patterns;  // remove from the package what these match
  bool version_printed = false;
  bool stop = false;        // version or help: end with 0 unless failed
  bool show_usage = false;
  bool failed = false;      // any error: end with 1

  // -U or -R: the package is changed in place.
  bool updating() const { return update_path != nullptr || !remove_patterns.empty(); }
};

// Whether `state` asks for a diff (--diff or --diff-data given), whose exit
// codes are those of diff and cmp: 0 the same, 1 different, 2 trouble.
bool Compares(const ParseState& state);

// What a command line says of its run before it is parsed, so that even one
// that is refused answers in the form it asks for: whether standard output
// takes JSON Lines (--json anywhere), and whether it is a diff (--diff or
// --diff-data anywhere), whose failures end with the exit code 2.
struct CommandLineTraits {
  bool json = false;
  bool compares = false;
};
CommandLineTraits TraitsOf(const std::vector<WideString>& args);

// Parses `args` (the program's path first, never classified), validates the
// combination and reports every message, the version line and the usage text
// as they fall due; each ends its line. With no argument at all the usage
// text follows the message, and a failure without the usage text ends with
// a line that points to --help. The version line and the usage text go to
// `info` when it is given. `args` must outlive the returned state.
ParseState ParseCommandLine(const Reporter& reporter, const std::vector<WideString>& args,
                            const Reporter* info = nullptr);

}  // namespace morvale
