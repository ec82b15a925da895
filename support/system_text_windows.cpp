// Text and paths on Windows: UTF-16 paths, UTF-8 taken strictly for paths
// and by the resource name rule for names, and UTF-8 for what is shown.
#include "morvale/support/system_text.h"

#include <cstdint>

#include "morvale/support/utf8.h"
#include "windows_paths.h"

namespace morvale {

WideString PathToWide(const std::filesystem::path& path) { return path.native(); }

std::filesystem::path WideToPath(const WideString& path) { return std::filesystem::path(path); }

bool PathFromUtf8(std::string_view utf8, std::filesystem::path* path) {
  WideString wide;
  if (!DecodeUtf8ToUtf16(utf8, &wide)) return false;
  *path = std::filesystem::path(std::move(wide));
  return true;
}

WideString NameToWide(std::string_view utf8) { return WidenResourceName(utf8); }

std::string DisplayBytes(const wchar_t* text, size_t length) {
  std::string bytes;
  bytes.reserve(length);
  for (size_t i = 0; i < length; ++i) {
    uint32_t code = static_cast<uint16_t>(text[i]);
    if (code >= 0xD800 && code < 0xDC00 && i + 1 < length) {
      const uint32_t low = static_cast<uint16_t>(text[i + 1]);
      if (low >= 0xDC00 && low < 0xE000) {
        code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        ++i;
      }
    }
    AppendUtf8(code, &bytes);
  }
  return bytes;
}

}  // namespace morvale
