// Windows names for resource names, and Windows paths in their long form:
// pure functions of the text, built on every platform so that their tests run
// everywhere, and used by the Windows seam only. Wide strings here hold UTF-16
// code units, one per wchar_t, as they do on Windows.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace morvale {

// The UTF-16 text of a resource name, name by name between the separators
// ('/' and '\', which no UTF-8 sequence holds): a name that is well-formed
// UTF-8 becomes the characters it spells, any other keeps one code unit per
// byte (U+0000 to U+00FF). So one directory name reads the same in every
// resource's path, whatever the other names of the path hold.
std::wstring WidenResourceName(std::string_view bytes);

// Makes every name of `path` (the text between separators, '/' or '\') one
// that Windows neither refuses, trims nor takes for a device, so that any
// program can open, rename and delete the file:
// - characters U+0001 to U+001F become '_';
// - a name that ends in '.' or ' ' gets that last character replaced by '_';
// - a reserved device name (CON, PRN, AUX, NUL, COM1 to COM9 and LPT1 to LPT9,
//   COM and LPT with a superscript 1, 2 or 3, CONIN$, CONOUT$), in any case,
//   alone or before an extension, gets a '_' in front: "nul.txt" becomes
//   "_nul.txt". Spaces between the device name and its extension count as
//   nothing, as they do for Windows.
// Empty names, ".", ".." and the separators stay as they are.
void ApplyWindowsNameRule(std::wstring* path);

// True when `path` begins with "\\?\" (the long-path form), "\\.\" (the
// device namespace) or "\??\", which the system takes without normalising.
bool IsLongPathForm(std::wstring_view path);

// The long-path form of a full path as GetFullPathNameW gives it: "C:\x"
// becomes "\\?\C:\x" and "\\server\share\x" becomes "\\?\UNC\server\share\x".
// A path already in a form of IsLongPathForm, and anything that is not a
// full path, stays as it is.
std::wstring LongPathForm(std::wstring_view full_path);

// The length of the volume that begins the long-path form `path`, separator
// included: "\\?\C:\" (7), "\\?\UNC\server\share\", or else "\\?\" and its
// first name. 0 when `path` does not begin with "\\?\".
size_t LongPathVolumeLength(std::wstring_view path);

// `name`, a relative path with either separator, below the directory
// `long_directory` given in long-path form: '\' between the names, a run of
// separators taken as one, "." names dropped and each ".." name taking the
// name before it away (never the volume). No name is changed otherwise. The
// result ends in '\' when `name` ends in a separator or is empty. A directory
// that is not in long-path form gets `name` appended as it stands.
std::wstring AppendToLongPath(std::wstring_view long_directory, std::wstring_view name);

}  // namespace morvale
