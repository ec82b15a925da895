// The listing reader: how lines are split, how each is read or rejected, in
// pieces as whole, what it keeps, and that a written line reads back.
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

// What reading a listing gave: its accepted lines and its rejected lines,
// these as "number:fault " pieces, for comparing whole runs.
struct ReadListing {
  struct Entry {
    uint64_t node;
    uint8_t flag;
    std::string path;
  };
  std::vector<Entry> entries;
  std::string rejections;

  std::vector<std::string> Paths() const {
    std::vector<std::string> paths;
    for (const Entry& entry : entries) paths.push_back(entry.path);
    return paths;
  }
  // Everything read, as one string.
  std::string Text() const {
    std::string text = rejections;
    for (const Entry& entry : entries) text += FormatListingLine(entry.node, entry.flag, entry.path);
    return text;
  }
};

std::string Message(unsigned line, const char* fault) {
  return std::to_string(line) + ":" + fault + " ";
}

const char kComma[] = "comma";
const char kEmpty[] = "empty";
const char kLong[] = "long";
const char kNode[] = "node";
const char kFlag[] = "flag";
const char kDotDot[] = "dotdot";

std::string Rejection(const RejectedLine& line) {
  const char* fault = "";
  switch (line.fault) {
    case ListingFault::MissingComma: fault = kComma; break;
    case ListingFault::EmptyPath: fault = kEmpty; break;
    case ListingFault::PathTooLong: fault = kLong; break;
    case ListingFault::BadClassObjectTypeNode: fault = kNode; break;
    case ListingFault::BadFlag: fault = kFlag; break;
    case ListingFault::DotDotName: fault = kDotDot; break;
  }
  return Message(line.number, fault);
}

ReadListing EntriesOf(const std::string& rejections, const ResourceListing& listing) {
  ReadListing read;
  read.rejections = rejections;
  for (const ListingEntry& entry : listing.entries) {
    read.entries.push_back({entry.class_object_type_node, entry.flag,
                            std::string(listing.PathOf(entry))});
  }
  return read;
}

// Reads `listing` fed to the reader in the pieces that the cut positions
// give (each from 0 to the listing's size, in order), an empty piece first.
ReadListing ReadCut(const std::string& listing, const std::vector<size_t>& cuts) {
  std::string rejections;
  ListingReader reader([&](const RejectedLine& line) { rejections += Rejection(line); });
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(listing.data());
  reader.Feed(bytes, 0);
  size_t at = 0;
  for (size_t cut : cuts) {
    reader.Feed(bytes + at, cut - at);
    at = cut;
  }
  reader.Feed(bytes + at, listing.size() - at);
  reader.Finish();
  return EntriesOf(rejections, reader.listing());
}

// Reads `listing` fed in pieces of `piece` bytes (0: whole).
ReadListing Read(const std::string& listing, size_t piece = 0) {
  std::vector<size_t> cuts;
  for (size_t cut = piece; piece != 0 && cut < listing.size(); cut += piece) cuts.push_back(cut);
  return ReadCut(listing, cuts);
}

// Whole, a byte at a time, and in pieces of a few bytes: lines and columns
// that span pieces read as they do whole.
const size_t kPieceSizes[] = {0, 1, 3, 4096};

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
      {"many leading blanks and zeros",
       "0x" + std::string(300, ' ') + "-" + std::string(5000, '0') + "12,0x" +
           std::string(70000, '0') + "34,p",
       nullptr, 0 - uint64_t{0x12}, 0x34, "p"},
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

TEST(ListingReaderTest, OneLine) {
  for (const LineCase& c : LineCases()) {
    for (size_t piece : kPieceSizes) {
      SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(piece));
      const ReadListing read = Read(c.line, piece);
      if (c.rejection != nullptr) {
        EXPECT_TRUE(read.entries.empty());
        EXPECT_EQ(Message(1, c.rejection), read.rejections);
        continue;
      }
      EXPECT_EQ("", read.rejections);
      ASSERT_EQ(1u, read.entries.size());
      EXPECT_EQ(c.node, read.entries[0].node);
      EXPECT_EQ(c.flag, read.entries[0].flag);
      EXPECT_EQ(c.path, read.entries[0].path);
    }
  }
}

struct SplitCase {
  const char* name;
  std::string listing;
  std::vector<std::string> paths;  // of the accepted lines, in order
  std::string messages;
};

std::vector<SplitCase> SplitCases() {
  return {
      {"empty listing", "", {}, ""},
      {"LF, none after the last", "0x1,0x2,a\n0x1,0x2,b\n", {"a", "b"}, ""},
      {"last line without end", "0x1,0x2,a\n0x1,0x2,b", {"a", "b"}, ""},
      {"LF CR is one line end", "0x1,0x2,a\n\r0x1,0x2,b\n\r", {"a", "b"}, ""},
      {"CR alone", "0x1,0x2,a\r0x1,0x2,b\r", {"a", "b"}, ""},
      {"CR LF is one line end", "0x1,0x2,a\r\n0x1,0x2,b\r\n0x1,0x2,c\r\n", {"a", "b", "c"}, ""},
      {"CR LF lines keep their numbers", "0x1,0x2,a\r\nx\r\n0x1,0x2,\r\n0x1,0x2,b",
       {"a", "b"}, Message(2, kComma) + Message(3, kEmpty)},
      {"CR LF then LF", "0x1,0x2,a\r\n\n0x1,0x2,b\r\n", {"a", "b"}, Message(2, kComma)},
      {"CR LF CR LF", "0x1,0x2,a\r\n\r\n0x1,0x2,b", {"a", "b"}, Message(2, kComma)},
      {"LF CR LF", "0x1,0x2,a\n\r\n0x1,0x2,b", {"a", "b"}, Message(2, kComma)},
      {"CR CR", "0x1,0x2,a\r\r0x1,0x2,b", {"a", "b"}, Message(2, kComma)},
      {"two LF make an empty line", "0x1,0x2,a\n\n0x1,0x2,b\n", {"a", "b"},
       Message(2, kComma)},
      {"LF CR CR", "0x1,0x2,a\n\r\r0x1,0x2,b", {"a", "b"}, Message(2, kComma)},
      {"a lone LF", "\n", {}, Message(1, kComma)},
      {"a lone CR LF", "\r\n", {}, Message(1, kComma)},
      {"rejected lines keep their numbers", "x\n0x1,0x2,a\n0x1,0x2,\nzz,0x1,b\n0x1,0x2,c",
       {"a", "c"}, Message(1, kComma) + Message(3, kEmpty) + Message(4, kNode)},
      {"CR inside a path splits the line", "0x1,0x2,ab\rcd\n", {"ab"}, Message(2, kComma)},
      {"CR LF inside a path splits the line", "0x1,0x2,ab\r\ncd\n", {"ab"}, Message(2, kComma)},
      {"NUL does not split lines", Bytes("0x1,0x2,a\0\n0x1,0x2,b"), {"a", "b"}, ""},
      {"a long path between two lines",
       "0x1,0x2,a\n0x1,0x2," + std::string(70000, 'p') + "\n0x3,0x4,b", {"a", "b"},
       Message(2, kLong)},
  };
}

TEST(ListingReaderTest, LineEnds) {
  for (const SplitCase& c : SplitCases()) {
    for (size_t piece : kPieceSizes) {
      SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(piece));
      const ReadListing read = Read(c.listing, piece);
      EXPECT_EQ(c.paths, read.Paths());
      EXPECT_EQ(c.messages, read.rejections);
    }
  }
}

// A listing cut in two anywhere, a line end among its pieces' ends (an LF
// ending one piece and a CR starting the next among them), reads as it
// does whole.
TEST(ListingReaderTest, ReadsAlikeWhereverCut) {
  std::vector<std::string> listings;
  for (const SplitCase& c : SplitCases()) listings.push_back(c.listing);
  for (const LineCase& c : LineCases()) listings.push_back(c.line + "\n" + c.line);
  for (const std::string& listing : listings) {
    if (listing.size() > 200) continue;
    const std::string whole = Read(listing).Text();
    for (size_t cut = 0; cut <= listing.size(); ++cut) {
      for (size_t second = cut; second <= listing.size(); second += 5) {
        SCOPED_TRACE(listing + " cut at " + std::to_string(cut) + ", " + std::to_string(second));
        ASSERT_EQ(whole, ReadCut(listing, {cut, second}).Text());
      }
    }
  }
}

// Each rejected line is reported once its line end is read, before the next
// piece; an accepted line is kept then too, and a last line without a line
// end when the listing is finished.
TEST(ListingReaderTest, ReadsEachLineWhenItEnds) {
  std::string rejections;
  ListingReader reader([&](const RejectedLine& line) { rejections += Rejection(line); });
  auto feed = [&](const std::string& piece) {
    reader.Feed(reinterpret_cast<const uint8_t*>(piece.data()), piece.size());
  };
  feed("x\n0x1,0x2,a");
  EXPECT_EQ(Message(1, kComma), rejections);
  EXPECT_TRUE(reader.listing().entries.empty());
  feed("b\n0x1,");
  ASSERT_EQ(1u, reader.listing().entries.size());
  EXPECT_EQ("ab", reader.listing().PathOf(reader.listing().entries[0]));
  feed("0x2");
  reader.Finish();
  EXPECT_EQ(Message(1, kComma) + Message(3, kComma), rejections);
  EXPECT_EQ(1u, reader.listing().entries.size());
}

// The bytes of a line's path that is too long, or of a rejected line, are
// not kept: while a path of a mebibyte is fed in pieces, and after lines
// that are rejected, the reader holds at most one path's bytes.
TEST(ListingReaderTest, KeepsOnlyAcceptedPaths) {
  size_t rejected = 0;
  ListingReader reader([&](const RejectedLine&) { ++rejected; });
  const std::string head = "0x1,0x2,";
  reader.Feed(reinterpret_cast<const uint8_t*>(head.data()), head.size());
  const std::string piece(4096, 'p');
  for (int i = 0; i < 256; ++i) {
    reader.Feed(reinterpret_cast<const uint8_t*>(piece.data()), piece.size());
    ASSERT_LE(reader.listing().paths.size(), 65535u);
  }
  const std::string rest = "\n0xg,0x2,abc\n0x1,0x2,../x\n0x1,0x2,kept\n";
  reader.Feed(reinterpret_cast<const uint8_t*>(rest.data()), rest.size());
  reader.Finish();
  EXPECT_EQ(3u, rejected);
  EXPECT_EQ("kept", reader.listing().paths);
}

TEST(ListingReaderTest, WrittenLinesReadBack) {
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

  const ReadListing read = Read(listing);
  EXPECT_EQ("", read.rejections);
  ASSERT_EQ(3u, read.entries.size());
  for (size_t i = 0; i < read.entries.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(rows[i].node, read.entries[i].node);
    EXPECT_EQ(rows[i].flag, read.entries[i].flag);
    EXPECT_EQ(rows[i].path, read.entries[i].path);
  }
}

}  // namespace

}  // namespace morvale
