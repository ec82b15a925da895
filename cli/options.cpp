// The option table, argument classification, parsing and validation.
#include "morvale/cli/options.h"

#include <algorithm>
#include <cstdint>

#include "morvale/support/paths.h"
#include "morvale/support/report.h"
#include "morvale/version.h"

namespace morvale {

namespace {

struct OptionRow {
  OptionKind kind;
  std::wstring_view forms[8];
};

// Tried in order; the order decides between forms that share a beginning.
const OptionRow kOptionTable[] = {
    {OptionKind::Version, {L"-V", L"--version"}},
    {OptionKind::Toc, {L"-T", L"--toc"}},
    {OptionKind::Data, {L"-D", L"--data"}},
    {OptionKind::Integrity, {L"-I", L"--integrity"}},
    {OptionKind::Extract, {L"-E", L"--extract"}},
    {OptionKind::Package, {L"-P", L"--package"}},
    {OptionKind::IgnoreEncryptionSignature, {L"-IES", L"--ignore-encryption-signature"}},
    {OptionKind::Help,
     {L"-H", L"/H", L"-help", L"--help", L"/help", L"/?", L"-?", L"--?"}},
    // Rows added after the help row, so that every argument the rows above
    // take keeps its kind.
    {OptionKind::Jobs, {L"-J", L"--jobs"}},
    {OptionKind::List, {L"-L", L"--list"}},
    {OptionKind::Only, {L"-O", L"--only"}},
    {OptionKind::Keys, {L"-K", L"--keys"}},
    {OptionKind::Sign, {L"-S", L"--sign"}},
    {OptionKind::Digest, {L"--digest"}},
    // "--diff" is a leading piece of both: the first matching row takes it.
    {OptionKind::Diff, {L"--diff"}},
    {OptionKind::DiffData, {L"--diff-data"}},
    {OptionKind::Json, {L"--json"}},
    {OptionKind::Update, {L"-U", L"--update"}},
    {OptionKind::Remove, {L"-R", L"--remove"}},
};

// The last line of a run that the command line failed without the usage text.
const char kSeeHelp[] = "Try --help for the options.\n";

// The most threads a run starts, however many are asked for.
constexpr unsigned kMostJobs = 1024;

// One message a line, so that each message's only line feed is its last byte.
const char* const kUsageLines[] = {
    "Usage: Morvale-TOC-DATA-Tool.exe [OPTION]...\n",
    " -V,    --version               Prints out the version of this tool and exits.\n",
    " -T=<>, --toc=<filepath>        The filepath of the .TOC resource package.\n",
    " -D=<>, --data=<filepath>       The filepath of the .DATA resource package.\n",
    " -I,    --integrity             Validate the integrity of the resource package.\n",
    " -E=<>, --extract=<path>        The path to extract the resource package to.\n",
    " -P=<>, --package=<filepath>    The filepath to place the resource package at.\n",
    " -IES,  --ignore-encryption-signature   Ignore when validating integrity.\n",
    " -J=<>, --jobs=<count>          The number of threads to work on (default: one per processor).\n",
    " -L,    --list                  Lists the resources of the resource package.\n",
    " -O=<>, --only=<pattern>        Extracts or lists only the resources whose path matches.\n",
    " -K=<>, --keys=<filepath>       The salt and public key file for validating and packaging.\n",
    " -S=<>, --sign=<filepath>       The RSA private key file (PEM) to sign the package with.\n",
    "        --digest                Lists each resource's SHA-256 first (with --list and --data).\n",
    "        --diff=<filepath>       The .TOC of a second package to compare the first with.\n",
    "        --diff-data=<filepath>  The .DATA of the second package.\n",
    "        --json                  Writes JSON Lines to standard output, one object a line.\n",
    " -U=<>, --update=<filepath>     The listing file whose resources replace or join those of the package.\n",
    " -R=<>, --remove=<pattern>      Removes the resources whose path matches from the package.\n",
};

// The count of a jobs value: a whole number from 1 up, in decimal digits only.
// Counts beyond kMostJobs are taken as kMostJobs. Zero when not valid.
unsigned ParseJobCount(std::wstring_view value) {
  if (value.empty()) return 0;
  uint64_t count = 0;
  for (wchar_t c : value) {
    if (c < L'0' || c > L'9') return 0;
    count = std::min<uint64_t>(count * 10 + static_cast<uint64_t>(c - L'0'), kMostJobs + 1);
  }
  if (count == 0) return 0;
  return static_cast<unsigned>(std::min<uint64_t>(count, kMostJobs));
}

const wchar_t** PathSlot(ParseState* state, OptionKind kind) {
  switch (kind) {
    case OptionKind::Toc: return &state->toc_path;
    case OptionKind::Data: return &state->data_path;
    case OptionKind::Extract: return &state->extract_path;
    case OptionKind::Package: return &state->package_path;
    case OptionKind::Keys: return &state->keys_path;
    case OptionKind::Sign: return &state->sign_path;
    case OptionKind::Update: return &state->update_path;
    case OptionKind::Diff: return &state->diff_path;
    case OptionKind::DiffData: return &state->diff_data_path;
    default: return nullptr;
  }
}

// What follows the first '=' of `arg`. Without one, reports that the option
// needs a value, fails the parse and returns null.
const wchar_t* ValueOf(const Reporter& reporter, const WideString& arg, ParseState* state) {
  const size_t eq = arg.find(L'=');
  if (eq != WideString::npos) return arg.c_str() + eq + 1;
  Report(reporter, "%ls requires an additional parameter.\n", arg.c_str());
  state->failed = true;
  state->show_usage = true;
  return nullptr;
}

// Runs the argument checks; returns when the parse ends.
void ParseArguments(const Reporter& reporter, const Reporter& info,
                    const std::vector<WideString>& args, ParseState* state) {
  for (size_t i = 1; i < args.size(); ++i) {
    const WideString& arg = args[i];
    const OptionKind kind = ClassifyOption(arg);
    switch (kind) {
      case OptionKind::Version:
        Report(info, "Morvale-TOC-DATA-Tool.exe version: %hhu.%hhu.%hhu.%hhu.\n",
               kVersionMajor, kVersionMinor, kVersionPatch, kVersionTweak);
        state->version_printed = true;
        state->stop = true;
        return;
      case OptionKind::Help:
        state->stop = true;
        state->show_usage = true;
        return;
      case OptionKind::Toc:
      case OptionKind::Data:
      case OptionKind::Extract:
      case OptionKind::Package:
      case OptionKind::Keys:
      case OptionKind::Sign:
      case OptionKind::Update:
      case OptionKind::Diff:
      case OptionKind::DiffData: {
        const wchar_t** slot = PathSlot(state, kind);
        *slot = ValueOf(reporter, arg, state);
        if (*slot == nullptr) return;
        break;
      }
      case OptionKind::Integrity:
        state->integrity = true;
        break;
      case OptionKind::List:
        state->list = true;
        break;
      case OptionKind::Only:
      case OptionKind::Remove: {
        const wchar_t* pattern = ValueOf(reporter, arg, state);
        if (pattern == nullptr) return;
        (kind == OptionKind::Only ? state->only_patterns : state->remove_patterns)
            .emplace_back(pattern);
        break;
      }
      case OptionKind::IgnoreEncryptionSignature:
        state->ignore_encryption_signature = true;
        break;
      case OptionKind::Digest:
        state->digest = true;
        break;
      case OptionKind::Json:
        state->json = true;
        break;
      case OptionKind::Jobs: {
        const wchar_t* count = ValueOf(reporter, arg, state);
        if (count == nullptr) return;
        state->jobs = ParseJobCount(count);
        if (state->jobs == 0) {
          Report(reporter, "%ls requires a whole number of jobs from 1 up.\n", arg.c_str());
          state->failed = true;
          state->show_usage = true;
          return;
        }
        break;
      }
      case OptionKind::Unknown:
        Report(reporter, "Unknown flag: \"%ls\".\n", arg.c_str());
        state->failed = true;
        state->show_usage = true;
        return;
    }
  }
}

}  // namespace

bool Compares(const ParseState& state) {
  return state.diff_path != nullptr || state.diff_data_path != nullptr;
}

namespace {

// Each validation message ends its line, as every other message does.
void Validate(const Reporter& reporter, ParseState* state) {
  auto fail = [&reporter, state](const char* message) {
    Report(reporter, "%s", message);
    state->failed = true;
  };
  if (state->extract_path != nullptr) {
    const std::wstring_view path = state->extract_path;
    if (path.empty() || !IsPathSeparator(path.back())) {
      fail("Error: --extract path must end in a slash ('/' or '\\').\n");
    }
  }
  if (state->extract_path != nullptr && state->package_path != nullptr) {
    fail("Error: --extract and --package flags were both specified.\n");
  } else if (state->list && state->package_path != nullptr) {
    fail("Error: --list and --package flags were both specified.\n");
  } else if (state->integrity && state->package_path != nullptr) {
    fail("Error: --integrity and --package flags were both specified.\n");
  }
  // A package changed in place is changed alone, with its check before.
  const bool updating = state->updating();
  const char* update_flag = state->update_path != nullptr ? "--update" : "--remove";
  if (updating && state->extract_path != nullptr) {
    fail(FormatNarrow("Error: %s and --extract flags were both specified.\n", update_flag).c_str());
  } else if (updating && state->package_path != nullptr) {
    fail(FormatNarrow("Error: %s and --package flags were both specified.\n", update_flag).c_str());
  } else if (updating && state->list) {
    fail(FormatNarrow("Error: %s and --list flags were both specified.\n", update_flag).c_str());
  }
  const bool comparing = Compares(*state);
  if ((state->integrity || state->list || state->extract_path != nullptr || comparing ||
       updating) &&
      state->toc_path == nullptr) {
    fail("Error: --toc flag was not specified.\n");
  }
  if ((state->extract_path != nullptr || comparing || updating) && state->data_path == nullptr) {
    fail("Error: --data flag was not specified.\n");
  }
  if (!state->only_patterns.empty() && !state->list && state->extract_path == nullptr &&
      !comparing) {
    fail("Error: --only flag was specified without --extract or --list.\n");
  }
  if (state->sign_path != nullptr && state->package_path == nullptr && !updating) {
    fail("Error: --sign flag was specified without --package.\n");
  }
  if (comparing) {
    // A diff compares two packages and does nothing else.
    const char* diff = state->diff_path != nullptr ? "--diff" : "--diff-data";
    const struct {
      bool given;
      const char* name;
    } others[] = {
        {state->integrity, "--integrity"},
        {state->extract_path != nullptr, "--extract"},
        {state->list, "--list"},
        {state->package_path != nullptr, "--package"},
        {state->ignore_encryption_signature, "--ignore-encryption-signature"},
        {state->keys_path != nullptr, "--keys"},
        {state->sign_path != nullptr, "--sign"},
        {state->digest, "--digest"},
        {state->update_path != nullptr, "--update"},
        {!state->remove_patterns.empty(), "--remove"},
    };
    for (const auto& other : others) {
      if (!other.given) continue;
      Report(reporter, "Error: %s and %s flags were both specified.\n", diff, other.name);
      state->failed = true;
    }
    if (state->diff_path == nullptr) fail("Error: --diff flag was not specified.\n");
    if (state->diff_data_path == nullptr) fail("Error: --diff-data flag was not specified.\n");
  } else if (state->digest && !state->list) {
    fail("Error: --digest flag was specified without --list.\n");
  } else if (state->digest && state->data_path == nullptr) {
    fail("Error: --digest flag was specified without --data.\n");
  }
  if (!state->failed && !state->stop && !state->integrity && !state->list &&
      state->extract_path == nullptr && state->package_path == nullptr && !comparing &&
      !updating) {
    fail("Error: No action was specified.\n");
  }
}

}  // namespace

OptionKind ClassifyOption(std::wstring_view argument) {
  const size_t name_length = std::min(argument.find(L'='), argument.size());
  for (const OptionRow& row : kOptionTable) {
    for (std::wstring_view form : row.forms) {
      if (form.empty()) break;
      if (EqualPrefixNoCase(form, argument, name_length)) return row.kind;
    }
  }
  return OptionKind::Unknown;
}

CommandLineTraits TraitsOf(const std::vector<WideString>& args) {
  CommandLineTraits traits;
  for (size_t i = 1; i < args.size(); ++i) {
    const OptionKind kind = ClassifyOption(args[i]);
    traits.json = traits.json || kind == OptionKind::Json;
    traits.compares = traits.compares || kind == OptionKind::Diff || kind == OptionKind::DiffData;
  }
  return traits;
}

ParseState ParseCommandLine(const Reporter& reporter, const std::vector<WideString>& args,
                            const Reporter* info) {
  const Reporter& shown = info != nullptr ? *info : reporter;
  ParseState state;
  if (args.size() < 2) {
    // Typed alone, or started with a double click: what to do comes with it.
    Report(reporter, "Error: No action was specified.\n");
    state.failed = true;
    state.show_usage = true;
  } else {
    ParseArguments(reporter, shown, args, &state);
    Validate(reporter, &state);
  }
  if (state.show_usage) {
    for (const char* line : kUsageLines) Report(shown, "%s", line);
  } else if (state.failed) {
    Report(reporter, "%s", kSeeHelp);
  }
  return state;
}

}  // namespace morvale
