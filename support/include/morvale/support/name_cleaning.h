// Cleaning of resource paths before they become part of a file path: dot
// segments out, and the characters Windows forbids in names replaced by '_'.
#pragma once

#include <cstddef>

namespace morvale {

// Removes every "." or ".." name that is followed by a separator ('/' or
// '\'), with that one separator; nothing else changes. `path` is a writable
// buffer of `length` bytes (at least 1) whose last byte is a NUL.
void RemoveDotSegments(char* path, size_t length);

// Replaces each of '"' '*' ':' '<' '>' '?' '|' with '_' in a NUL-terminated
// string, in place.
void ReplaceInvalidPathChars(char* path);
void ReplaceInvalidPathChars(wchar_t* path);

}  // namespace morvale
