// Fuzzes ParseResourceListing on arbitrary listing bytes. Every line must be
// either accepted or rejected; an accepted path is never empty, holds no line
// end or NUL and no ".." name; and the listing that FormatListingLine writes
// for the accepted entries reads back to the same entries, silently.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "morvale/format/listing.h"
#include "fuzz/fuzz_support.h"

using namespace morvale;

namespace {

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "fuzz_listing: %s\n", what);
  std::abort();
}

// Lines as the listing splits them: LF (with a CR right after it) or a lone CR
// ends a line; a line end that reaches the end of the buffer starts none.
size_t CountLines(const uint8_t* bytes, size_t length) {
  size_t lines = 0;
  size_t position = 0;
  while (position < length) {
    ++lines;
    size_t i = position;
    while (i < length && bytes[i] != '\n' && bytes[i] != '\r') ++i;
    if (i == length) break;
    if (bytes[i] == '\n' && i + 1 < length && bytes[i + 1] == '\r') ++i;
    position = i + 1;
  }
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const GuardedBytes listing(data, size, GuardedBytes::Access::kReadOnly);
  const ResourceListing parsed = ParseResourceListing(listing.data(), size);
  const std::vector<ListingEntry>& entries = parsed.entries;
  std::string written;
  if (entries.size() + parsed.rejected.size() != CountLines(data, size)) {
    Fail("lines are not each either accepted or rejected once");
  }
  for (const ListingEntry& entry : entries) {
    if (entry.path.empty()) Fail("an accepted path is empty");
    if (entry.path.find_first_of(std::string("\r\n\0", 3)) != std::string::npos) {
      Fail("an accepted path holds a line end or a NUL");
    }
    const std::string bounded = "/" + entry.path + "/";
    for (const char* dot_dot : {"/../", "\\../", "/..\\", "\\..\\"}) {
      if (bounded.find(dot_dot) != std::string::npos) Fail("an accepted path has a \"..\" name");
    }
    written += FormatListingLine(entry.class_object_type_node, entry.flag, entry.path.c_str());
  }

  const GuardedBytes rewritten(reinterpret_cast<const uint8_t*>(written.data()), written.size(),
                               GuardedBytes::Access::kReadOnly);
  const ResourceListing reread = ParseResourceListing(rewritten.data(), written.size());
  const std::vector<ListingEntry>& again = reread.entries;
  if (!reread.rejected.empty()) Fail("a written listing rejects a line when read back");
  if (again.size() != entries.size()) Fail("a written listing reads back to other entries");
  for (size_t i = 0; i < again.size(); ++i) {
    if (again[i].class_object_type_node != entries[i].class_object_type_node ||
        again[i].flag != entries[i].flag || again[i].path != entries[i].path) {
      Fail("a written listing reads back to other entries");
    }
  }
  return 0;
}
