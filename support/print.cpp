// A small printf of our own, the same on every platform and in every locale,
// with only the conversions that the program's formats use (print.h). A '%'
// that begins anything else is copied as written and takes no argument.
#include "morvale/support/print.h"

#include <cstdarg>
#include <cstdint>

namespace morvale {

namespace {

// How a null string argument shows, as in the C library.
constexpr char kNull[] = "(null)";  // L"(null)" in wide formats

enum class Length { kNone, kChar, kLongLong };  // none, "hh", "ll"

// Appends the digits of `magnitude` in `base`, after a '-' when `negative`,
// zero-filled to `width` characters in all.
void AppendNumber(std::string* out, uint64_t magnitude, bool negative, unsigned base,
                  size_t width) {
  static const char kDigits[] = "0123456789abcdef";
  // Filled from the end; a power-of-two base takes shifts, not divisions.
  char digits[20];
  size_t start = sizeof digits;
  if (base == 16) {
    do {
      digits[--start] = kDigits[magnitude & 0xF];
      magnitude >>= 4;
    } while (magnitude != 0);
  } else {
    do {
      digits[--start] = kDigits[magnitude % base];
      magnitude /= base;
    } while (magnitude != 0);
  }
  const size_t count = sizeof digits - start;
  if (negative) out->push_back('-');
  const size_t shown = count + (negative ? 1 : 0);
  if (width > shown) out->append(width - shown, '0');
  out->append(digits + start, count);
}

// Narrow formats: "%s" (narrow string), "%ls" (wide string), "%d" (int), and
// "%u" and "%x" (unsigned int, or with "hh" unsigned char, with "ll" unsigned
// long long); a number may be zero-filled to a width ("%08x", "%02hhx").
// "%%" writes a '%'.
void FormatNarrowInto(std::string* out, const char* format, va_list* args) {
  for (const char* p = format; *p != '\0'; ++p) {
    if (*p != '%') {
      out->push_back(*p);
      continue;
    }
    const char* const start = p++;
    if (*p == '%') {  // not a conversion: the way to write a '%'
      out->push_back('%');
      continue;
    }
    bool zero_fill = false;
    size_t width = 0;
    if (*p == '0') {
      zero_fill = true;
      for (++p; *p >= '0' && *p <= '9'; ++p) width = width * 10 + static_cast<size_t>(*p - '0');
    }
    bool wide = false;
    Length length = Length::kNone;
    if (p[0] == 'h' && p[1] == 'h') {
      length = Length::kChar;
      p += 2;
    } else if (p[0] == 'l' && p[1] == 'l') {
      length = Length::kLongLong;
      p += 2;
    } else if (p[0] == 'l') {
      wide = true;
      ++p;
    }

    if (*p == 's' && !zero_fill && length == Length::kNone) {
      if (wide) {
        const wchar_t* text = va_arg(*args, const wchar_t*);
        out->append(text != nullptr ? DisplayBytes(text, std::char_traits<wchar_t>::length(text))
                                    : kNull);
      } else {
        const char* text = va_arg(*args, const char*);
        out->append(text != nullptr ? text : kNull);
      }
    } else if (*p == 'd' && !wide && length == Length::kNone) {
      const int value = va_arg(*args, int);
      const uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(static_cast<int64_t>(value))
                                           : static_cast<uint64_t>(value);
      AppendNumber(out, magnitude, value < 0, 10, width);
    } else if ((*p == 'u' || *p == 'x') && !wide) {
      uint64_t value;
      switch (length) {
        case Length::kChar: value = static_cast<unsigned char>(va_arg(*args, unsigned)); break;
        case Length::kLongLong: value = va_arg(*args, unsigned long long); break;
        default: value = va_arg(*args, unsigned); break;
      }
      AppendNumber(out, value, false, *p == 'x' ? 16 : 10, width);
    } else {
      out->append(start, *p != '\0' ? p + 1 : p);
      if (*p == '\0') return;
    }
  }
}

// Wide formats: "%s" (wide string) and "%hs" (narrow string, one character
// per byte); "%%" writes a '%'.
void FormatWideInto(WideString* out, const wchar_t* format, va_list* args) {
  for (const wchar_t* p = format; *p != L'\0'; ++p) {
    if (*p != L'%') {
      out->push_back(*p);
      continue;
    }
    const wchar_t* const start = p++;
    if (p[0] == L'%') {
      out->push_back(L'%');
    } else if (p[0] == L's') {
      const wchar_t* text = va_arg(*args, const wchar_t*);
      out->append(text != nullptr ? text : L"(null)");
    } else if (p[0] == L'h' && p[1] == L's') {
      ++p;
      const char* text = va_arg(*args, const char*);
      for (const char* c = text != nullptr ? text : kNull; *c != '\0'; ++c) {
        out->push_back(static_cast<wchar_t>(static_cast<unsigned char>(*c)));
      }
    } else {
      out->append(start, *p != L'\0' ? p + 1 : p);
      if (*p == L'\0') return;
    }
  }
}

}  // namespace

std::string FormatNarrowV(const char* format, va_list args) {
  std::string text;
  va_list copy;
  va_copy(copy, args);
  FormatNarrowInto(&text, format, &copy);
  va_end(copy);
  return text;
}

void AppendHex(std::string* out, uint64_t value, size_t width) {
  static const char kDigits[] = "0123456789abcdef";
  // Filled from the end and zero-filled in place, then appended in one
  // piece: a listing appends millions of these.
  char digits[16];  // as many as a 64-bit value has
  size_t count = 0;
  do {
    digits[sizeof digits - ++count] = kDigits[value & 0xF];
    value >>= 4;
  } while (value != 0);
  while (count < width && count < sizeof digits) digits[sizeof digits - ++count] = '0';
  if (width > count) out->append(width - count, '0');
  out->append(digits + sizeof digits - count, count);
}

std::string FormatNarrow(const char* format, ...) {
  std::string text;
  va_list args;
  va_start(args, format);
  FormatNarrowInto(&text, format, &args);
  va_end(args);
  return text;
}

WideString FormatWide(const wchar_t* format, ...) {
  WideString text;
  va_list args;
  va_start(args, format);
  FormatWideInto(&text, format, &args);
  va_end(args);
  return text;
}

}  // namespace morvale
