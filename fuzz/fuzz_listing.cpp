// Fuzzes the listing reader on arbitrary listing bytes. Input: one byte N,
// then N bytes that are the lengths of the first pieces the listing is fed
// in (0: an empty piece; cut to what is left), then the listing, whose rest
// after those pieces is fed whole. Read in those pieces, the listing must
// read exactly as it does fed whole. Every line must be either accepted or
// rejected, once; an accepted path is never empty, holds no line end or NUL
// and no ".." name; and the listing that FormatListingLine writes for the
// accepted entries reads back to the same entries, silently.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "morvale/format/listing.h"

using namespace morvale;

namespace {

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "fuzz_listing: %s\n", what);
  std::abort();
}

// Lines as the listing splits them: LF or CR ends a line, with the other one
// right after it (LF CR, CR LF); a line end that reaches the end of the
// buffer starts none.
size_t CountLines(const uint8_t* bytes, size_t length) {
  size_t lines = 0;
  size_t position = 0;
  while (position < length) {
    ++lines;
    size_t i = position;
    while (i < length && bytes[i] != '\n' && bytes[i] != '\r') ++i;
    if (i == length) break;
    if (i + 1 < length && (bytes[i + 1] == '\n' || bytes[i + 1] == '\r') &&
        bytes[i + 1] != bytes[i]) {
      ++i;
    }
    position = i + 1;
  }
  return lines;
}

// What one reading gave: every rejected line, and every accepted line as
// FormatListingLine writes it.
struct Reading {
  std::vector<RejectedLine> rejected;
  ResourceListing listing;
  std::string written;
};

// Reads `length` bytes fed in pieces of the given lengths, then the rest
// whole. Each piece is a guarded copy, so that a read past its end faults.
Reading Read(const uint8_t* bytes, size_t length, const std::vector<size_t>& pieces) {
  Reading reading;
  ListingReader reader([&](const RejectedLine& line) { reading.rejected.push_back(line); });
  size_t at = 0;
  for (size_t piece : pieces) {
    const size_t taken = std::min(piece, length - at);
    const GuardedBytes copy(bytes + at, taken, GuardedBytes::Access::kReadOnly);
    reader.Feed(copy.data(), taken);
    at += taken;
  }
  const GuardedBytes rest(bytes + at, length - at, GuardedBytes::Access::kReadOnly);
  reader.Feed(rest.data(), length - at);
  reader.Finish();
  reading.listing = std::move(reader.listing());
  for (const ListingEntry& entry : reading.listing.entries) {
    reading.written += FormatListingLine(entry.class_object_type_node, entry.flag,
                                         reading.listing.PathOf(entry));
  }
  return reading;
}

bool SameRejections(const Reading& a, const Reading& b) {
  if (a.rejected.size() != b.rejected.size()) return false;
  for (size_t i = 0; i < a.rejected.size(); ++i) {
    if (a.rejected[i].number != b.rejected[i].number ||
        a.rejected[i].fault != b.rejected[i].fault) {
      return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  InputReader input{data, size};
  std::vector<size_t> pieces(input.TakeByte());
  for (size_t& piece : pieces) piece = input.TakeByte();
  const auto listing = input.TakeRest();

  const Reading whole = Read(listing.first, listing.second, {});
  const Reading cut = Read(listing.first, listing.second, pieces);
  if (!SameRejections(whole, cut) || whole.written != cut.written) {
    Fail("a listing fed in pieces reads otherwise than fed whole");
  }

  if (whole.listing.entries.size() + whole.rejected.size() !=
      CountLines(listing.first, listing.second)) {
    Fail("lines are not each either accepted or rejected once");
  }
  for (const ListingEntry& entry : whole.listing.entries) {
    const std::string path(whole.listing.PathOf(entry));
    if (path.empty()) Fail("an accepted path is empty");
    if (path.find_first_of(std::string("\r\n\0", 3)) != std::string::npos) {
      Fail("an accepted path holds a line end or a NUL");
    }
    const std::string bounded = "/" + path + "/";
    for (const char* dot_dot : {"/../", "\\../", "/..\\", "\\..\\"}) {
      if (bounded.find(dot_dot) != std::string::npos) Fail("an accepted path has a \"..\" name");
    }
  }

  const Reading reread = Read(reinterpret_cast<const uint8_t*>(whole.written.data()),
                              whole.written.size(), {});
  if (!reread.rejected.empty()) Fail("a written listing rejects a line when read back");
  if (reread.written != whole.written) Fail("a written listing reads back to other entries");
  return 0;
}
