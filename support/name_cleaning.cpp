// Resource path cleaning: dot segments out, forbidden name characters
// replaced, both in place.
#include "morvale/support/name_cleaning.h"

#include <cstring>

#include "morvale/support/paths.h"

namespace morvale {

namespace {

// "./", "../", ".\" or "..\": a name of one or two dots and its separator.
bool IsDotSegment(const char* segment, size_t size) {
  if (size == 2) return segment[0] == '.';
  if (size == 3) return segment[0] == '.' && segment[1] == '.';
  return false;
}

template <typename Char>
void ReplaceInvalid(Char* path) {
  for (; *path != Char('\0'); ++path) {
    switch (*path) {
      case Char('"'): case Char('*'): case Char(':'): case Char('<'):
      case Char('>'): case Char('?'): case Char('|'):
        *path = Char('_');
        break;
      default:
        break;
    }
  }
}

}  // namespace

// Every separator ends a segment and the final NUL ends the last one, so a
// segment is a dot segment exactly when it is two or three bytes starting with
// dots and ending in its separator. Removing one leaves the bytes in front of
// it where they were, so one forward pass that skips them gives the same text
// as removing them one by one from the end, in linear time.
void RemoveDotSegments(char* path, size_t length) {
  size_t out = 0;    // path[0, out) is the cleaned text so far
  size_t start = 0;  // where the segment being read starts
  // Moves a kept segment down over the removed ones; nothing moves until one
  // is removed.
  auto keep = [&](size_t end) {
    if (out != start) std::memmove(path + out, path + start, end - start);
    out += end - start;
  };
  const size_t last = length - 1;  // the terminating NUL
  for (size_t i = 0; i < last; ++i) {
    if (!IsPathSeparator(path[i])) continue;
    if (!IsDotSegment(path + start, i + 1 - start)) keep(i + 1);
    start = i + 1;
  }
  keep(length);
}

void ReplaceInvalidPathChars(char* path) { ReplaceInvalid(path); }
void ReplaceInvalidPathChars(wchar_t* path) { ReplaceInvalid(path); }

}  // namespace morvale
