// Messages and formatted strings. Every message of the program goes through
// Print to standard output. The formatting is our own, identical on every
// platform and independent of the locale: in narrow formats "%s" takes a
// narrow string and "%ls" a wide one; in wide formats "%s" takes a wide string
// and "%hs" a narrow one. A narrow string widens one byte per character; a
// wide string shows as the platform's display bytes (DisplayBytes).
#pragma once

#include <string>

#include "support/platform.h"

// Checked by GCC, whose gnu_printf knows our conversions; clang builds (the
// fuzz targets) go without, since clang has no gnu_printf.
#if defined(__GNUC__) && !defined(__clang__)
#define MORVALE_PRINTF(format_index, first_arg) \
  __attribute__((format(gnu_printf, format_index, first_arg)))
#else
#define MORVALE_PRINTF(format_index, first_arg)
#endif

// Prints a message to standard output (or to the capture, while one is set).
void Print(const char* format, ...) MORVALE_PRINTF(1, 2);

// A new narrow string holding the formatted text.
std::string FormatNarrow(const char* format, ...) MORVALE_PRINTF(1, 2);

// A new wide string holding the formatted text. Supports "%s" (wide), "%hs"
// (narrow), "%ls" (wide) and "%%".
WideString FormatWide(const wchar_t* format, ...);

// While `sink` is set, Print appends to it instead of writing standard output.
// Pass null to restore standard output. For tests.
void SetPrintCapture(std::string* sink);
