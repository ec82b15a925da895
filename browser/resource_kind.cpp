// Telling a resource's kind from its signature, its name's ending and its
// first bytes.
#include "resource_kind.h"

#include <cstring>

#include "json_text.h"

namespace morvale::browser {

namespace {

// `at <= size` is tested first because `size - at` would wrap round otherwise: with 6 bytes and
// `at` 8, the answer is false before the subtraction. The signature's length comes from strlen, so
// a signature cannot hold a NUL byte.
bool StartsWith(const uint8_t* bytes, size_t size, size_t at, const char* signature) {
  const size_t length = std::strlen(signature);
  return at <= size && length <= size - at && std::memcmp(bytes + at, signature, length) == 0;
}

// Only the name's letters are lowered, and only A to Z, so `ending` must be given in lower case:
// ".TXT" would never match.
bool EndsWithNoCase(std::string_view name, std::string_view ending) {
  if (name.size() < ending.size()) return false;
  const std::string_view tail = name.substr(name.size() - ending.size());
  for (size_t i = 0; i < tail.size(); ++i) {
    char c = tail[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != ending[i]) return false;
  }
  return true;
}

constexpr const char* kTextEndings[] = {
    ".txt", ".xml", ".json", ".lua", ".ini", ".cfg", ".csv", ".log", ".md", ".yml", ".yaml",
    ".html", ".htm", ".js", ".css", ".hlsl", ".glsl", ".fx", ".shader", ".py", ".bat", ".sh",
};

// Up to its first 64 KiB, UTF-8 (a character cut at that end allowed)
// without NUL bytes or many other control characters.
bool LooksLikeText(const uint8_t* bytes, size_t size) {
  const size_t checked = size < 65536 ? size : 65536;
  const std::string_view text(reinterpret_cast<const char*>(bytes), checked);
  size_t controls = 0;
  size_t i = 0;
  while (i < text.size()) {
    const size_t length = Utf8SequenceLength(text.substr(i));
    // A broken sequence passes only within the last three bytes of the checked part, and only when
    // the resource goes on beyond it. A three-byte character starting at 65534 is merely cut
    // there; in a resource of 10 bytes the same broken end means it is not text.
    if (length == 0) return checked < size && text.size() - i < 4;
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == 0) return false;
    if (c < 0x20 && c != '\n' && c != '\r' && c != '\t' && c != '\f') ++controls;
    i += length;
  }
  // At most one control character in a hundred bytes: 200 bytes may hold two, 99 bytes none. An
  // empty resource gives 0 <= 0 and counts as text.
  return controls * 100 <= checked;
}

}  // namespace

ResourceKind SniffResource(std::string_view name, const uint8_t* bytes, size_t size) {
  if (StartsWith(bytes, size, 0, "\x89PNG\r\n\x1a\n")) return {"image", "image/png"};
  if (StartsWith(bytes, size, 0, "\xff\xd8\xff")) return {"image", "image/jpeg"};
  if (StartsWith(bytes, size, 0, "GIF87a") || StartsWith(bytes, size, 0, "GIF89a")) {
    return {"image", "image/gif"};
  }
  // Two letters are a weak signature that a short text may begin with, so anything under 26 bytes
  // falls through to the text checks.
  if (StartsWith(bytes, size, 0, "BM") && size >= 26) return {"image", "image/bmp"};
  if (StartsWith(bytes, size, 0, "RIFF") && StartsWith(bytes, size, 8, "WEBP")) {
    return {"image", "image/webp"};
  }
  if (StartsWith(bytes, size, 0, "RIFF") && StartsWith(bytes, size, 8, "WAVE")) {
    return {"audio", "audio/wav"};
  }
  if (StartsWith(bytes, size, 0, "OggS")) return {"audio", "audio/ogg"};
  if (StartsWith(bytes, size, 0, "DDS ")) return {"dds", "application/octet-stream"};
  // The name's ending is believed before the bytes, so "notes.TXT" is text even when it is not
  // UTF-8.
  for (const char* ending : kTextEndings) {
    if (EndsWithNoCase(name, ending)) return {"text", "application/octet-stream"};
  }
  if (LooksLikeText(bytes, size)) return {"text", "application/octet-stream"};
  return {"binary", "application/octet-stream"};
}

}  // namespace morvale::browser
