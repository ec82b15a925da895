// Formatted strings, by the rules of every message of the program. The
// formatting is our own, identical on every platform and independent of the
// locale, and knows only what the program's formats use:
//   narrow formats: "%s" (a narrow string), "%ls" (a wide one, shown as the
//     platform's display bytes, DisplayBytes), "%d" (int), "%u" and "%x"
//     (unsigned int; with "hh" unsigned char, with "ll" unsigned long long),
//     each number optionally zero-filled to a width ("%08x", "%016llx");
//   wide formats: "%s" (a wide string) and "%hs" (a narrow one, one
//     character per byte).
// A null string shows as "(null)". Anything else after a '%' ("%%" and "%c"
// among them) is copied as written and takes no argument.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string>

#include "morvale/support/system_text.h"

namespace morvale {

// Arguments checked by GCC against gnu_printf, which covers our conversions
// (and more: one we lack shows as written, which the message tests catch);
// clang builds (the fuzz targets) go without, since clang has no gnu_printf.
#if defined(__GNUC__) && !defined(__clang__)
#define MORVALE_PRINTF(format_index, first_arg) \
  __attribute__((format(gnu_printf, format_index, first_arg)))
#else
#define MORVALE_PRINTF(format_index, first_arg)
#endif

// A new narrow string holding the formatted text.
std::string FormatNarrow(const char* format, ...) MORVALE_PRINTF(1, 2);
std::string FormatNarrowV(const char* format, va_list args) MORVALE_PRINTF(1, 0);

// Appends what "%0<width>llx" formats `value` as (lowercase digits, no "0x"),
// for text built in bulk without a format.
void AppendHex(std::string* out, uint64_t value, size_t width);

// A new wide string holding the formatted text.
WideString FormatWide(const wchar_t* format, ...);

}  // namespace morvale
