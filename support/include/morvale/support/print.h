// Formatted strings, by the rules of every message of the program. The
// formatting is our own, identical on every platform and independent of the
// locale: in narrow formats "%s" takes a narrow string and "%ls" a wide one;
// in wide formats "%s" takes a wide string and "%hs" a narrow one. A narrow string widens one byte per character; a
// wide string shows as the platform's display bytes (DisplayBytes).
#pragma once

#include <cstdarg>
#include <string>

#include "morvale/support/platform.h"

namespace morvale {

// Checked by GCC, whose gnu_printf knows our conversions; clang builds (the
// fuzz targets) go without, since clang has no gnu_printf.
#if defined(__GNUC__) && !defined(__clang__)
#define MORVALE_PRINTF(format_index, first_arg) \
  __attribute__((format(gnu_printf, format_index, first_arg)))
#else
#define MORVALE_PRINTF(format_index, first_arg)
#endif

// A new narrow string holding the formatted text.
std::string FormatNarrow(const char* format, ...) MORVALE_PRINTF(1, 2);
std::string FormatNarrowV(const char* format, va_list args) MORVALE_PRINTF(1, 0);

// A new wide string holding the formatted text. Supports "%s" (wide), "%hs"
// (narrow), "%ls" (wide) and "%%".
WideString FormatWide(const wchar_t* format, ...);

}  // namespace morvale
