// Fuzzes RemoveDotSegments against its one-rule definition, written here
// independently: every name "." or ".." that is followed by a separator ('/'
// or '\') is removed together with that separator, and nothing else changes.
// The input is the path; a NUL is appended as the buffer's last byte, and
// NUL bytes inside the input count as ordinary characters.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz/fuzz_support.h"
#include "morvale/support/name_cleaning.h"

using namespace morvale;

namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

std::string Reference(const std::string& path) {
  std::string out;
  size_t name_start = 0;
  for (size_t i = 0; i < path.size(); ++i) {
    if (!IsSeparator(path[i])) continue;
    const std::string name = path.substr(name_start, i - name_start);
    if (name != "." && name != "..") out += path.substr(name_start, i + 1 - name_start);
    name_start = i + 1;
  }
  out += path.substr(name_start);  // the last name always stays
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path(reinterpret_cast<const char*>(data), size);
  const std::string expected = Reference(path);

  // Path + NUL against a guard page, so a write or read past the terminator
  // is caught.
  const GuardedBytes buffer(reinterpret_cast<const uint8_t*>(path.c_str()), size + 1,
                            GuardedBytes::Access::kReadWrite);
  char* text = reinterpret_cast<char*>(buffer.data());
  RemoveDotSegments(text, size + 1);

  if (std::memcmp(text, expected.data(), expected.size()) != 0 ||
      text[expected.size()] != '\0') {
    std::fprintf(stderr, "RemoveDotSegments(\"%s\") differs from \"%s\"\n", path.c_str(),
                 expected.c_str());
    std::abort();
  }
  return 0;
}
