// Functions that look at wide paths. Both '/' and '\' are separators.
#pragma once

#include <string_view>

#include "morvale/support/system_text.h"

namespace morvale {

// True for '/' and '\', in narrow and in wide text.
inline bool IsPathSeparator(wchar_t c) { return c == L'/' || c == L'\\'; }
inline bool IsPathSeparator(char c) { return c == '/' || c == '\\'; }

// Calls `each(name, end)` for every name of `path` between its separators,
// in order, where `end` is the position just past the name; empty names (a
// run of separators, one at either end) are skipped, "." and ".." are names
// like any other. Stops early when `each` returns false, and then returns
// false itself.
template <typename Char, typename Each>
bool ForEachName(std::basic_string_view<Char> path, Each&& each) {
  size_t start = 0;
  while (start < path.size()) {
    size_t end = start;
    while (end < path.size() && !IsPathSeparator(path[end])) ++end;
    if (end > start && !each(path.substr(start, end - start), end)) return false;
    start = end + 1;
  }
  return true;
}

// The last component: the text after the last separator, ignoring one
// trailing separator ('a/b/c/' gives 'c/'); the whole path when there is none.
std::wstring_view LastComponent(std::wstring_view path);

// The text after the last separator ('a/b/c/' gives ''); the first character
// is never taken as a separator ('/abc' gives '/abc').
std::wstring_view FileNamePart(std::wstring_view path);

// The path in front of LastComponent, with its separator ('a/b/c' gives
// 'a/b/'); empty when LastComponent finds no separator.
WideString ParentDirectory(std::wstring_view path);

// True when `text` ends with `suffix`, ASCII letters compared without regard
// to case. An empty suffix gives true.
bool EndsWithNoCase(std::wstring_view text, std::wstring_view suffix);

// True when the first `count` characters of `a` and `b` are equal ignoring
// ASCII case, a shorter string ending the comparison (as _wcsnicmp does).
bool EqualPrefixNoCase(std::wstring_view a, std::wstring_view b, size_t count);

}  // namespace morvale
