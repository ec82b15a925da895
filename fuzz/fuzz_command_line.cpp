// Fuzzes ClassifyOption and ParseCommandLine on arbitrary argument vectors.
// The input is split into arguments at NUL bytes; each byte becomes one wide
// character, except that 0xFE takes the next two bytes as one 16-bit
// character (never NUL), so characters beyond Latin-1 occur too. ClassifyOption is
// compared with a reference written from the option table's matching rule,
// and every path that the parse hands out must point just past an '=' of
// the argument that set it. Each argument is also matched, as a name
// pattern, against the others as names.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "morvale/cli/options.h"
#include "morvale/support/name_pattern.h"
#include "fuzz/fuzz_support.h"

using namespace morvale;

namespace {

struct Row {
  OptionKind kind;
  std::vector<std::wstring_view> forms;
};

const Row kRows[] = {
    {OptionKind::Version, {L"-V", L"--version"}},
    {OptionKind::Toc, {L"-T", L"--toc"}},
    {OptionKind::Data, {L"-D", L"--data"}},
    {OptionKind::Integrity, {L"-I", L"--integrity"}},
    {OptionKind::Extract, {L"-E", L"--extract"}},
    {OptionKind::Package, {L"-P", L"--package"}},
    {OptionKind::IgnoreEncryptionSignature, {L"-IES", L"--ignore-encryption-signature"}},
    {OptionKind::Help, {L"-H", L"/H", L"-help", L"--help", L"/help", L"/?", L"-?", L"--?"}},
    {OptionKind::Jobs, {L"-J", L"--jobs"}},
    {OptionKind::List, {L"-L", L"--list"}},
    {OptionKind::Only, {L"-O", L"--only"}},
    {OptionKind::Keys, {L"-K", L"--keys"}},
    {OptionKind::Sign, {L"-S", L"--sign"}},
    {OptionKind::Digest, {L"--digest"}},
    {OptionKind::Diff, {L"--diff"}},
    {OptionKind::DiffData, {L"--diff-data"}},
    {OptionKind::Json, {L"--json"}},
    {OptionKind::Update, {L"-U", L"--update"}},
    {OptionKind::Remove, {L"-R", L"--remove"}},
};

wchar_t LowerAscii(wchar_t c) { return (c >= L'A' && c <= L'Z') ? c - L'A' + L'a' : c; }

// The name part (before the first '=') must be as long as a form at most and
// equal to its beginning, ASCII case ignored.
OptionKind ReferenceClassify(std::wstring_view argument) {
  size_t name_length = 0;
  while (name_length < argument.size() && argument[name_length] != L'=') ++name_length;
  for (const Row& row : kRows) {
    for (std::wstring_view form : row.forms) {
      if (name_length > form.size()) continue;
      bool equal = true;
      for (size_t i = 0; i < name_length && equal; ++i) {
        equal = LowerAscii(form[i]) == LowerAscii(argument[i]);
      }
      if (equal) return row.kind;
    }
  }
  return OptionKind::Unknown;
}

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "fuzz_command_line: %s\n", what);
  std::abort();
}

// A path must be null or point just past the first '=' of some argument.
void CheckPath(const wchar_t* path, const std::vector<WideString>& args) {
  if (path == nullptr) return;
  for (size_t i = 1; i < args.size(); ++i) {
    const size_t eq = args[i].find(L'=');
    if (eq != WideString::npos && path == args[i].c_str() + eq + 1) return;
  }
  Fail("a parsed path does not point past an '=' of an argument");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<WideString> args = {L"Morvale-TOC-DATA-Tool"};
  WideString current;
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      args.push_back(current);
      current.clear();
    } else if (data[i] == 0xFE && i + 2 < size) {
      // Arguments from the system never hold a NUL character.
      const wchar_t c = static_cast<wchar_t>(data[i + 1] | data[i + 2] << 8);
      if (c != 0) current.push_back(c);
      i += 2;
    } else {
      current.push_back(static_cast<wchar_t>(data[i]));
    }
  }
  if (size != 0) args.push_back(current);

  for (size_t i = 1; i < args.size(); ++i) {
    if (ClassifyOption(args[i]) != ReferenceClassify(args[i])) {
      Fail("ClassifyOption differs from the option table's rule");
    }
  }

  MessageLog quiet;
  const ParseState state = ParseCommandLine(quiet.reporter(), args);
  CheckPath(state.toc_path, args);
  CheckPath(state.data_path, args);
  CheckPath(state.extract_path, args);
  CheckPath(state.package_path, args);
  CheckPath(state.keys_path, args);
  CheckPath(state.sign_path, args);
  CheckPath(state.diff_path, args);
  CheckPath(state.diff_data_path, args);
  CheckPath(state.update_path, args);
  if (state.failed && quiet.text().empty()) Fail("a failed parse printed nothing");
  const bool runs = !state.failed && !state.stop;
  if (runs && !state.integrity && !state.list && state.extract_path == nullptr &&
      state.package_path == nullptr && !Compares(state) && !state.updating()) {
    Fail("a parse that neither failed nor stopped asks for no action");
  }
  if (runs && state.updating() &&
      (state.list || state.extract_path != nullptr || state.package_path != nullptr ||
       Compares(state) || state.toc_path == nullptr || state.data_path == nullptr)) {
    Fail("an update was let through with another action, or without its TOC and DATA");
  }
  if (runs && Compares(state) &&
      (state.diff_path == nullptr || state.diff_data_path == nullptr ||
       state.toc_path == nullptr || state.data_path == nullptr || state.integrity ||
       state.list || state.extract_path != nullptr || state.package_path != nullptr ||
       state.keys_path != nullptr || state.sign_path != nullptr || state.digest ||
       state.ignore_encryption_signature)) {
    Fail("a diff was let through without both packages, or with another option");
  }
  if (runs && state.digest && (!state.list || state.data_path == nullptr)) {
    Fail("digests were let through without a listing of a DATA");
  }
  if (state.package_path != nullptr && !state.failed && !state.stop &&
      (state.integrity || state.list || state.extract_path != nullptr)) {
    Fail("packaging was let through together with another action");
  }
  if (!state.only_patterns.empty() && runs && !state.list && state.extract_path == nullptr &&
      !Compares(state)) {
    Fail("a selection was let through without a listing, an extraction or a diff");
  }
  if (state.sign_path != nullptr && runs && state.package_path == nullptr &&
      !state.updating()) {
    Fail("a signing key was let through without packaging or an update");
  }

  // Every argument as a pattern against every other as a name: the matcher
  // must end on anything, a name without wildcards matches itself (the
  // comparison ignores ASCII case only), and "**" matches every name.
  std::vector<std::string> names;
  for (size_t i = 1; i < args.size() && i < 9; ++i) {
    names.push_back(DisplayBytes(args[i].data(), args[i].size()));
  }
  NameSelection everything({"**"});
  NameSelection each(names);
  for (size_t i = 0; i < names.size(); ++i) {
    if (everything.Match(names[i]).empty()) Fail("\"**\" does not match a name");
    const std::vector<uint32_t>& matched = each.Match(names[i]);
    if (names[i].find_first_of("*?") == std::string::npos &&
        std::find(matched.begin(), matched.end(), i) == matched.end()) {
      Fail("a name without wildcards does not match itself");
    }
  }
  return 0;
}
