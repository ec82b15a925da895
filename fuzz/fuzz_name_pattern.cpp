// Fuzzes NameSelection against the selection rule's plain statement
// (tests/name_pattern_reference.h). The input's first 512 bytes (8 words of
// states; the reference takes the square of the length) are split at NUL
// bytes, which neither a cleaned name nor a command-line pattern holds, into
// up to 16 pieces. All of them are compiled as one selection, and each piece,
// and each with its wildcards turned into letters, is matched as a name: the
// patterns reported must be exactly those that the reference finds.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "morvale/support/name_pattern.h"
#include "tests/name_pattern_reference.h"

using namespace morvale;

namespace {

void Check(NameSelection* selection, const std::vector<std::string>& patterns,
           const std::string& name) {
  std::vector<uint32_t> expected;
  for (size_t p = 0; p < patterns.size(); ++p) {
    if (ReferenceMatchesNamePattern(patterns[p], name)) {
      expected.push_back(static_cast<uint32_t>(p));
    }
  }
  if (selection->Match(name) != expected) {
    std::fprintf(stderr, "the selection and the reference differ on the name \"%s\"\n",
                 name.c_str());
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> pieces(1);
  for (size_t i = 0; i < size && i < 512 && pieces.size() <= 16; ++i) {
    if (data[i] == 0) {
      pieces.emplace_back();
    } else {
      pieces.back().push_back(static_cast<char>(data[i]));
    }
  }
  if (pieces.size() > 16) pieces.pop_back();
  NameSelection selection(pieces);
  for (const std::string& piece : pieces) {
    Check(&selection, pieces, piece);
    std::string tame = piece;
    for (char& c : tame) {
      if (c == '*') c = 'a';
      if (c == '?') c = 'B';
    }
    Check(&selection, pieces, tame);
  }
  return 0;
}
