// Text and paths on POSIX: a system name's bytes held one byte per wide
// character, and back.
#include "morvale/support/system_text.h"

#include <cstdint>

#include "morvale/support/utf8.h"

namespace morvale {

namespace {

WideString WidenBytes(const char* bytes, size_t length) {
  WideString wide(length, L'\0');
  for (size_t i = 0; i < length; ++i) {
    wide[i] = static_cast<wchar_t>(static_cast<unsigned char>(bytes[i]));
  }
  return wide;
}

}  // namespace

WideString PathToWide(const std::filesystem::path& path) {
  const std::string& bytes = path.native();
  return WidenBytes(bytes.data(), bytes.size());
}

std::filesystem::path WideToPath(const WideString& path) {
  return std::filesystem::path(DisplayBytes(path.data(), path.size()));
}

bool PathFromUtf8(std::string_view utf8, std::filesystem::path* path) {
  // POSIX names are bytes: any path is taken as it is, and no two byte
  // strings name one file.
  *path = std::filesystem::path(std::string(utf8));
  return true;
}

WideString NameToWide(std::string_view utf8) { return WidenBytes(utf8.data(), utf8.size()); }

// Characters above 0xFF cannot come from a byte name; they become UTF-8.
std::string DisplayBytes(const wchar_t* text, size_t length) {
  std::string bytes;
  bytes.reserve(length);
  for (size_t i = 0; i < length; ++i) {
    const uint32_t code = static_cast<uint32_t>(text[i]);
    if (code <= 0xFF) {
      bytes.push_back(static_cast<char>(code));
    } else {
      AppendUtf8(code, &bytes);
    }
  }
  return bytes;
}

}  // namespace morvale
