// Windows names for resource names, and Windows paths in their long form.
#include "windows_paths.h"

#include <vector>

#include "morvale/support/paths.h"
#include "morvale/support/utf8.h"

namespace morvale {

namespace {

constexpr std::wstring_view kLongPrefix = L"\\\\?\\";
constexpr std::wstring_view kUncLongPrefix = L"\\\\?\\UNC\\";

wchar_t UpperAscii(wchar_t c) {
  return (c >= L'a' && c <= L'z') ? static_cast<wchar_t>(c - L'a' + L'A') : c;
}

bool EqualsUpperAscii(std::wstring_view text, std::wstring_view upper) {
  if (text.size() != upper.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    if (UpperAscii(text[i]) != upper[i]) return false;
  }
  return true;
}

// A digit that Windows accepts after COM and LPT: 1 to 9, or the Latin-1
// superscripts 1, 2 and 3.
bool IsDevicePortDigit(wchar_t c) {
  return (c >= L'1' && c <= L'9') || c == 0xB9 || c == 0xB2 || c == 0xB3;
}

// Windows takes the part before the first '.', less trailing spaces, for the
// device name.
bool IsReservedDeviceName(std::wstring_view name) {
  size_t end = name.find(L'.');
  if (end == std::wstring_view::npos) end = name.size();
  while (end > 0 && name[end - 1] == L' ') --end;
  const std::wstring_view base = name.substr(0, end);
  for (std::wstring_view device : {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$"}) {
    if (EqualsUpperAscii(base, device)) return true;
  }
  return base.size() == 4 &&
         (EqualsUpperAscii(base.substr(0, 3), L"COM") ||
          EqualsUpperAscii(base.substr(0, 3), L"LPT")) &&
         IsDevicePortDigit(base[3]);
}

// The rule for one name, which is neither empty, "." nor "..".
void MakeNameSafe(std::wstring* name) {
  for (wchar_t& c : *name) {
    if (c >= 0x01 && c <= 0x1F) c = L'_';
  }
  if (name->back() == L'.' || name->back() == L' ') name->back() = L'_';
  if (IsReservedDeviceName(*name)) name->insert(name->begin(), L'_');
}

// Adds the names of `path` to `names`: empty and "." names are dropped, ".."
// takes the last name away.
void PushNames(std::wstring_view path, std::vector<std::wstring_view>* names) {
  ForEachName(path, [&](std::wstring_view name, size_t) {
    if (name == L"..") {
      if (!names->empty()) names->pop_back();
    } else if (name != L".") {
      names->push_back(name);
    }
    return true;
  });
}

}  // namespace

std::wstring WidenResourceName(std::string_view bytes) {
  std::wstring text;
  text.reserve(bytes.size());
  // The separators between the names, as they stand.
  size_t copied = 0;
  const auto copy_separators = [&](size_t until) {
    for (; copied < until; ++copied) text.push_back(static_cast<wchar_t>(bytes[copied]));
  };
  ForEachName(bytes, [&](std::string_view name, size_t end) {
    copy_separators(end - name.size());
    std::wstring decoded;
    if (DecodeUtf8ToUtf16(name, &decoded)) {
      text += decoded;
    } else {
      for (char byte : name) text.push_back(static_cast<wchar_t>(static_cast<unsigned char>(byte)));
    }
    copied = end;
    return true;
  });
  copy_separators(bytes.size());
  return text;
}

void ApplyWindowsNameRule(std::wstring* path) {
  std::wstring result;
  result.reserve(path->size() + 1);
  size_t copied = 0;  // the separators between the names, as they stand
  ForEachName(std::wstring_view(*path), [&](std::wstring_view name, size_t end) {
    result.append(*path, copied, end - name.size() - copied);
    std::wstring safe(name);
    if (safe != L"." && safe != L"..") MakeNameSafe(&safe);
    result += safe;
    copied = end;
    return true;
  });
  result.append(*path, copied, std::wstring::npos);
  *path = std::move(result);
}

bool IsLongPathForm(std::wstring_view path) {
  if (path.size() < 4 || path[0] != L'\\' || path[3] != L'\\') return false;
  return (path[1] == L'\\' && (path[2] == L'?' || path[2] == L'.')) ||
         (path[1] == L'?' && path[2] == L'?');
}

std::wstring LongPathForm(std::wstring_view full_path) {
  if (IsLongPathForm(full_path)) return std::wstring(full_path);
  if (full_path.size() >= 2 && IsPathSeparator(full_path[0]) && IsPathSeparator(full_path[1])) {
    return std::wstring(kUncLongPrefix) + std::wstring(full_path.substr(2));
  }
  if (full_path.size() >= 3 && full_path[1] == L':' && IsPathSeparator(full_path[2])) {
    return std::wstring(kLongPrefix) + std::wstring(full_path);
  }
  return std::wstring(full_path);
}

size_t LongPathVolumeLength(std::wstring_view path) {
  if (path.substr(0, kLongPrefix.size()) != kLongPrefix) return 0;
  // "\\?\UNC\" is followed by the server and the share; others by one name.
  size_t names = 1;
  size_t position = kLongPrefix.size();
  if (path.size() >= kUncLongPrefix.size() &&
      EqualsUpperAscii(path.substr(kLongPrefix.size(), 4), L"UNC\\")) {
    names = 2;
    position = kUncLongPrefix.size();
  }
  for (; names > 0; --names) {
    while (position < path.size() && path[position] != L'\\') ++position;
    if (position < path.size()) ++position;
  }
  return position;
}

std::wstring AppendToLongPath(std::wstring_view long_directory, std::wstring_view name) {
  const size_t volume = LongPathVolumeLength(long_directory);
  if (volume == 0) return std::wstring(long_directory) + std::wstring(name);

  std::vector<std::wstring_view> names;
  PushNames(long_directory.substr(volume), &names);
  PushNames(name, &names);
  std::wstring path(long_directory.substr(0, volume));
  if (!IsPathSeparator(path.back())) path.push_back(L'\\');
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) path.push_back(L'\\');
    path += names[i];
  }
  const bool names_a_directory = name.empty() || IsPathSeparator(name.back());
  if (names_a_directory && !names.empty()) path.push_back(L'\\');
  return path;
}

}  // namespace morvale
