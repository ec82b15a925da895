// Telling a resource's kind for its preview: signatures first, then the
// name's ending, then the bytes; the types served are never a page's.
#include "resource_kind.h"

#include <gtest/gtest.h>

#include <string>

namespace morvale::browser {

namespace {

// The rows also fix the order of the checks: "a.png" with a DDS signature is "dds", and
// "page.html" is text that is served as plain bytes.
TEST(ResourceKind, BySignatureNameAndBytes) {
  const struct {
    const char* name;
    // A std::string carries its own length, so rows with NUL bytes in them pass that length
    // explicitly. The "notes.TXT" row is built from a bare literal and so stops at its NUL,
    // leaving two bytes that are not UTF-8.
    std::string bytes;
    const char* kind;
    const char* mime;
  } kCases[] = {
      {"a.bin", "\x89PNG\r\n\x1a\n....", "image", "image/png"},
      {"a.bin", "\xff\xd8\xff\xe0", "image", "image/jpeg"},
      {"a.bin", "GIF89a..", "image", "image/gif"},
      {"a.bin", "BM" + std::string(30, '\0'), "image", "image/bmp"},
      {"a.bin", std::string("RIFF\x10\0\0\0WEBPVP8 ", 16), "image", "image/webp"},
      {"a.bin", std::string("RIFF\x10\0\0\0WAVEfmt ", 16), "audio", "audio/wav"},
      {"a.bin", std::string("OggS\0\x02", 6), "audio", "audio/ogg"},
      {"a.png", "DDS |", "dds", "application/octet-stream"},
      {"notes.TXT", "\xff\xfe\x00", "text", "application/octet-stream"},
      {"page.html", "<script>alert(1)</script>", "text", "application/octet-stream"},
      {"noname", "plain words\nand lines\n", "text", "application/octet-stream"},
      {"noname", "", "text", "application/octet-stream"},
      {"noname", std::string("\0\x01\x02", 3), "binary", "application/octet-stream"},
      {"noname", "caf\xc3\xa9 \xff", "binary", "application/octet-stream"},
  };
  for (const auto& c : kCases) {
    const ResourceKind kind = SniffResource(
        c.name, reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size());
    // STREQ compares the characters; comparing the `const char*` members directly would compare
    // addresses. The name and bytes after it tell which row failed.
    EXPECT_STREQ(kind.kind, c.kind) << c.name << " " << c.bytes;
    EXPECT_STREQ(kind.mime, c.mime) << c.name << " " << c.bytes;
  }
}

}  // namespace

}  // namespace morvale::browser
