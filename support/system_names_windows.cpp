// How Windows names files: full paths in the long-path form, resource and
// package names by the Windows name rule, names told apart without regard
// to case, and the names that Windows trims to "." or "..".
#include <windows.h>

#include "morvale/support/system_names.h"

#include "windows_paths.h"

namespace morvale {

namespace {

// The full path that GetFullPathNameW gives for `path`, or an empty string
// when it gives none.
std::wstring FullPathOf(const WideString& path) {
  const DWORD needed = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (needed == 0) return std::wstring();
  std::wstring full(needed, L'\0');
  const DWORD length = GetFullPathNameW(path.c_str(), needed, &full[0], nullptr);
  if (length == 0 || length >= needed) return std::wstring();
  full.resize(length);
  return full;
}

}  // namespace

WideString FileSystemPath(const WideString& path) {
  if (IsLongPathForm(path)) return path;
  const std::wstring full = FullPathOf(path);
  return full.empty() ? path : LongPathForm(full);
}

WideString NameKey(std::wstring_view name) {
  // Letters outside ASCII fold by tables of the file system's own: they all
  // get one key character, which errs towards equal keys.
  WideString key;
  key.reserve(name.size());
  for (wchar_t c : name) {
    if (c >= 0x80) {
      key.push_back(0x80);
    } else if (c >= L'a' && c <= L'z') {
      key.push_back(static_cast<wchar_t>(c - L'a' + L'A'));
    } else {
      key.push_back(c);
    }
  }
  return key;
}

WideString EntryKey(std::wstring_view name) {
  WideString key(name.size(), L'\0');
  if (name.empty() || name.size() > 0x7FFFFFFF) return WideString(name);
  const int length = static_cast<int>(name.size());
  if (LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, name.data(), length, &key[0], length,
                    nullptr, nullptr, 0) == length) {
    return key;
  }
  key.assign(name);
  for (wchar_t& c : key) {
    if (c >= L'a' && c <= L'z') c = static_cast<wchar_t>(c - L'a' + L'A');
  }
  return key;
}

WideString ResourceNameOnDisk(std::string_view name) {
  std::wstring text = WidenResourceName(name);
  ApplyWindowsNameRule(&text);
  return text;
}

bool NameLeadsAway(std::wstring_view name) {
  return name.find_first_not_of(L". ") == std::wstring_view::npos;
}

WideString NameOnDisk(std::wstring_view name) {
  std::wstring text(name);
  ApplyWindowsNameRule(&text);
  return text;
}

WideString SystemPathBelow(const WideString& system_directory, const WideString& name) {
  return AppendToLongPath(system_directory, name);
}

WideString ResourceOpenPath(const WideString& /*path*/, const WideString& system_path) {
  return system_path;
}

}  // namespace morvale
