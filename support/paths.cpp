// Functions that look at wide paths.
#include "morvale/support/paths.h"

namespace morvale {

namespace {

wchar_t FoldAscii(wchar_t c) {
  return (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c - L'A' + L'a') : c;
}

// The position after the last separator found scanning down from `from` to
// `lowest`, or 0 when there is none.
size_t AfterLastSeparator(std::wstring_view path, size_t from, size_t lowest) {
  for (size_t i = from + 1; i-- > lowest;) {
    if (IsPathSeparator(path[i])) return i + 1;
  }
  return 0;
}

}  // namespace

std::wstring_view LastComponent(std::wstring_view path) {
  if (path.size() < 2) return path;
  return path.substr(AfterLastSeparator(path, path.size() - 2, 0));
}

std::wstring_view FileNamePart(std::wstring_view path) {
  if (path.size() < 2) return path;
  return path.substr(AfterLastSeparator(path, path.size() - 1, 1));
}

WideString ParentDirectory(std::wstring_view path) {
  const std::wstring_view last = LastComponent(path);
  return WideString(path.substr(0, path.size() - last.size()));
}

bool EqualPrefixNoCase(std::wstring_view a, std::wstring_view b, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    const wchar_t ca = i < a.size() ? FoldAscii(a[i]) : L'\0';
    const wchar_t cb = i < b.size() ? FoldAscii(b[i]) : L'\0';
    if (ca != cb) return false;
    if (ca == L'\0') return true;
  }
  return true;
}

bool EndsWithNoCase(std::wstring_view text, std::wstring_view suffix) {
  if (suffix.size() > text.size()) return false;
  return EqualPrefixNoCase(text.substr(text.size() - suffix.size()), suffix,
                           suffix.size());
}

}  // namespace morvale
