// The listing reader: how lines are split, how each is read or rejected, and
// that a written line reads back.
#include "morvale/format/listing.h"

#include <gtest/gtest.h>

#include "tests/test_support.h"

namespace morvale {

namespace {

// A string literal with its NUL bytes, without the terminator.
template <size_t N>
std::string Bytes(const char (&literal)[N]) {
  return std::string(literal, N - 1);
}

ResourceListing Parse(const std::string& listing) {
  return ParseResourceListing(reinterpret_cast<const uint8_t*>(listing.data()),
                              listing.size());
}

// The rejected lines as "number:fault " pieces, for comparing whole runs.
std::string Message(unsigned line, const char* fault) {
  return std::to_string(line) + ":" + fault + " ";
}

const char kComma[] = "comma";
const char kEmpty[] = "empty";
const char kLong[] = "long";
const char kNode[] = "node";
const char kFlag[] = "flag";
const char kDotDot[] = "dotdot";

std::string Rejections(const ResourceListing& listing) {
  std::string text;
  for (const RejectedLine& line : listing.rejected) {
    const char* fault = "";
    switch (line.fault) {
      case ListingFault::MissingComma: fault = kComma; break;
      case ListingFault::EmptyPath: fault = kEmpty; break;
      case ListingFault::PathTooLong: fault = kLong; break;
      case ListingFault::BadClassObjectTypeNode: fault = kNode; break;
      case ListingFault::BadFlag: fault = kFlag; break;
      case ListingFault::DotDotName: fault = kDotDot; break;
    }
    text += Message(line.number, fault);
  }
  return text;
}

struct LineCase {
  const char* name;
  std::string line;
  const char* rejection;  // null when the line is accepted
  uint64_t node = 0;
  uint8_t flag = 0;
  std::string path = {};
};

std::vector<LineCase> LineCases() {
  return {
      {"as written", "0x00000000deadbeef,0x09,ui/a.txt", nullptr, 0xdeadbeef, 9, "ui/a.txt"},
      {"commas in the path", "0x1,0x2,a,b", nullptr, 1, 2, "a,b"},
      {"blanks in the path", "0x1,0x2, a ", nullptr, 1, 2, " a "},
      {"either case of digits", "0xAbC,0x09,p", nullptr, 0xabc, 9, "p"},
      {"leading zeros", "0x0003,0x003,p", nullptr, 3, 3, "p"},
      {"largest values", "0xffffffffffffffff,0xff,p", nullptr, UINT64_MAX, 0xff, "p"},
      {"16 digits behind zeros", "0x00000ffffffffffffffff,0x1,p", nullptr, UINT64_MAX, 1, "p"},
      {"rest of a column ignored", "0x1fzz,0x2q,p", nullptr, 0x1f, 2, "p"},
      {"blanks after the prefix", "0x \t1,0x  2,p", nullptr, 1, 2, "p"},
      {"plus sign", "0x+1,0x+2,p", nullptr, 1, 2, "p"},
      {"minus in 64 bits", "0x-1,0x1,p", nullptr, UINT64_MAX, 1, "p"},
      {"minus in 8 bits", "0x1,0x-1,p", nullptr, 1, 0xff, "p"},
      {"minus of a wide flag", "0x1,0x-101,p", nullptr, 1, 0xff, "p"},
      {"second prefix", "0x0x10,0x0X2,p", nullptr, 0x10, 2, "p"},
      {"blank sign and prefix", "0x -0x1,0x2,p", nullptr, UINT64_MAX, 2, "p"},
      {"flag keeps its low bits", "0x1,0x1ff,p", nullptr, 1, 0xff, "p"},
      {"flag 0x100 is 0", "0x1,0x100,p", nullptr, 1, 0, "p"},
      {"flag of many digits", "0x1,0x123456789abcdef0123,p", nullptr, 1, 0x23, "p"},
      {"flag above 9 is accepted", "0x1,0xa,p", nullptr, 1, 10, "p"},
      {"path ends at NUL", Bytes("0x1,0x2,ab\0cd"), nullptr, 1, 2, "ab"},
      {"node ends at NUL", Bytes("0x1\0" "2,0x2,p"), nullptr, 1, 2, "p"},
      {"path of 65535 bytes", "0x1,0x2," + std::string(65535, 'p'), nullptr, 1, 2,
       std::string(65535, 'p')},
      {"dots that are not \"..\"", "0x1,0x2,.../..a/a../.\\./b.", nullptr, 1, 2,
       ".../..a/a../.\\./b."},
      {"a single dot", "0x1,0x2,.", nullptr, 1, 2, "."},

      {"no comma", "0x1", kComma},
      {"one comma", "0x1,0x2", kComma},
      {"empty path", "0x1,0x2,", kEmpty},
      {"path tested before numbers", "zz,yy,", kEmpty},
      {"only NUL in the path", Bytes("0x1,0x2,\0a"), kEmpty},
      {"path of 65536 bytes", "0x1,0x2," + std::string(65536, 'p'), kLong},
      {"long path tested before numbers", "zz,yy," + std::string(70000, 'p'), kLong},
      {"blank before the node", " 0x1,0x2,a", kNode},
      {"upper-case X in the node", "0X1,0x2,a", kNode},
      {"byte-order mark", "\xEF\xBB\xBF" "0x1,0x2,a", kNode},
      {"empty node", ",0x2,a", kNode},
      {"node without digits", "0x,0x2,a", kNode},
      {"node with a non-digit", "0xg,0x2,a", kNode},
      {"second prefix without digits", "0x0x,0x2,a", kNode},
      {"two signs", "0x+-1,0x2,a", kNode},
      {"17 significant digits", "0x10000000000000000,0x2,a", kNode},
      {"too long behind a sign", "0x-10000000000000000,0x2,a", kNode},
      {"NUL before the digits", Bytes("0x\0" "1,0x2,a"), kNode},
      {"upper-case X in the flag", "0x1,0X2,a", kFlag},
      {"empty flag", "0x1,,a", kFlag},
      {"flag without digits", "0x1,0x,a", kFlag},
      {"node checked before flag", "0xg,0xg,a", kNode},
      {"\"..\" at the start", "0x1,0x2,../../outside/secret.txt", kDotDot},
      {"\"..\" between separators", "0x1,0x2,a/b/../../../c", kDotDot},
      {"\"..\" at the end", "0x1,0x2,a/..", kDotDot},
      {"\"..\" alone", "0x1,0x2,..", kDotDot},
      {"\"..\" between backslashes", "0x1,0x2,a\\..\\b", kDotDot},
      {"\"..\" after a doubled separator", "0x1,0x2,a//../b", kDotDot},
      {"numbers checked before \"..\"", "zz,0x1,../a", kNode},
  };
}

TEST(ParseResourceListingTest, OneLine) {
  for (const LineCase& c : LineCases()) {
    SCOPED_TRACE(c.name);
    const ResourceListing listing = Parse(c.line);
    const std::vector<ListingEntry>& entries = listing.entries;
    if (c.rejection != nullptr) {
      EXPECT_TRUE(entries.empty());
      EXPECT_EQ(Message(1, c.rejection), Rejections(listing));
      continue;
    }
    EXPECT_EQ("", Rejections(listing));
    ASSERT_EQ(1u, entries.size());
    EXPECT_EQ(c.node, entries[0].class_object_type_node);
    EXPECT_EQ(c.flag, entries[0].flag);
    EXPECT_EQ(c.path, entries[0].path);
  }
}

struct SplitCase {
  const char* name;
  std::string listing;
  std::vector<std::string> paths;  // of the accepted lines, in order
  std::string messages;
};

TEST(ParseResourceListingTest, LineEnds) {
  const std::vector<SplitCase> cases = {
      {"empty listing", "", {}, ""},
      {"LF, none after the last", "0x1,0x2,a\n0x1,0x2,b\n", {"a", "b"}, ""},
      {"last line without end", "0x1,0x2,a\n0x1,0x2,b", {"a", "b"}, ""},
      {"LF CR is one line end", "0x1,0x2,a\n\r0x1,0x2,b\n\r", {"a", "b"}, ""},
      {"CR alone", "0x1,0x2,a\r0x1,0x2,b\r", {"a", "b"}, ""},
      {"CR LF makes empty lines", "0x1,0x2,a\r\n0x1,0x2,b\r\n0x1,0x2,c\r\n", {"a", "b", "c"},
       Message(2, kComma) + Message(4, kComma) + Message(6, kComma)},
      {"two LF make an empty line", "0x1,0x2,a\n\n0x1,0x2,b\n", {"a", "b"},
       Message(2, kComma)},
      {"LF CR CR", "0x1,0x2,a\n\r\r0x1,0x2,b", {"a", "b"}, Message(2, kComma)},
      {"a lone LF", "\n", {}, Message(1, kComma)},
      {"a lone CR LF", "\r\n", {}, Message(1, kComma) + Message(2, kComma)},
      {"rejected lines keep their numbers", "x\n0x1,0x2,a\n0x1,0x2,\nzz,0x1,b\n0x1,0x2,c",
       {"a", "c"}, Message(1, kComma) + Message(3, kEmpty) + Message(4, kNode)},
      {"CR inside a path splits the line", "0x1,0x2,ab\rcd\n", {"ab"}, Message(2, kComma)},
      {"NUL does not split lines", Bytes("0x1,0x2,a\0\n0x1,0x2,b"), {"a", "b"}, ""},
  };
  for (const SplitCase& c : cases) {
    SCOPED_TRACE(c.name);
    const ResourceListing listing = Parse(c.listing);
    std::vector<std::string> paths;
    for (const ListingEntry& entry : listing.entries) paths.push_back(entry.path);
    EXPECT_EQ(c.paths, paths);
    EXPECT_EQ(c.messages, Rejections(listing));
  }
}

TEST(ParseResourceListingTest, WrittenLinesReadBack) {
  const struct {
    uint64_t node;
    uint8_t flag;
    const char* path;
  } rows[] = {{0, 0, "a"}, {UINT64_MAX, 0xff, "dir/x y,z.bin"}, {0x0123456789abcdef, 9, "q"}};
  std::string listing;
  for (const auto& row : rows) listing += FormatListingLine(row.node, row.flag, row.path);
  EXPECT_EQ("0x0123456789abcdef,0x09,q\n", FormatListingLine(0x0123456789abcdef, 9, "q"));
  for (const auto& row : rows) {
    EXPECT_EQ(FormatNarrow("0x%016llx,0x%02hhx,%s\n",
                           static_cast<unsigned long long>(row.node), row.flag, row.path),
              FormatListingLine(row.node, row.flag, row.path));
  }

  const ResourceListing parsed = Parse(listing);
  const std::vector<ListingEntry>& entries = parsed.entries;
  EXPECT_EQ("", Rejections(parsed));
  ASSERT_EQ(3u, entries.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(rows[i].node, entries[i].class_object_type_node);
    EXPECT_EQ(rows[i].flag, entries[i].flag);
    EXPECT_EQ(rows[i].path, entries[i].path);
  }
}

}  // namespace

}  // namespace morvale
