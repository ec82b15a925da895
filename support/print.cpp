// A small printf of our own: the conversions the program's messages use
// (%d %i %u %x %X %c %s %ls %hs %%, flags '-' and '0', widths, and the length
// modifiers hh h l ll z), the same on every platform and in every locale.
#include "morvale/support/print.h"

#include <cstdarg>
#include <cstdint>

namespace morvale {

namespace {

struct Spec {
  bool left = false;
  bool zero = false;
  size_t width = 0;
  int length = 0;  // -2 hh, -1 h, 0 none, 1 l, 2 ll, 3 z
  char conversion = 0;
};

template <typename Char>
void Pad(std::basic_string<Char>* out, size_t count, Char fill) {
  out->append(count, fill);
}

template <typename Char>
void AppendPadded(std::basic_string<Char>* out, const Spec& spec,
                  const std::basic_string<Char>& text, size_t sign_length) {
  if (text.size() >= spec.width) {
    out->append(text);
  } else if (spec.left) {
    out->append(text);
    Pad(out, spec.width - text.size(), Char(' '));
  } else if (spec.zero) {
    out->append(text, 0, sign_length);
    Pad(out, spec.width - text.size(), Char('0'));
    out->append(text, sign_length, std::basic_string<Char>::npos);
  } else {
    Pad(out, spec.width - text.size(), Char(' '));
    out->append(text);
  }
}

template <typename Char>
void AppendNumber(std::basic_string<Char>* out, const Spec& spec, va_list* args) {
  const bool is_signed = spec.conversion == 'd' || spec.conversion == 'i';
  uint64_t magnitude = 0;
  bool negative = false;
  if (is_signed) {
    int64_t value;
    switch (spec.length) {
      case -2: value = static_cast<signed char>(va_arg(*args, int)); break;
      case -1: value = static_cast<short>(va_arg(*args, int)); break;
      case 1: value = va_arg(*args, long); break;
      case 2: value = va_arg(*args, long long); break;
      case 3: value = static_cast<int64_t>(va_arg(*args, size_t)); break;
      default: value = va_arg(*args, int); break;
    }
    negative = value < 0;
    magnitude = negative ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  } else {
    switch (spec.length) {
      case -2: magnitude = static_cast<unsigned char>(va_arg(*args, unsigned)); break;
      case -1: magnitude = static_cast<unsigned short>(va_arg(*args, unsigned)); break;
      case 1: magnitude = va_arg(*args, unsigned long); break;
      case 2: magnitude = va_arg(*args, unsigned long long); break;
      case 3: magnitude = va_arg(*args, size_t); break;
      default: magnitude = va_arg(*args, unsigned); break;
    }
  }
  const unsigned base = (spec.conversion == 'x' || spec.conversion == 'X') ? 16 : 10;
  const char* digits =
      spec.conversion == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
  Char reversed[24];
  size_t count = 0;
  do {
    reversed[count++] = Char(digits[magnitude % base]);
    magnitude /= base;
  } while (magnitude != 0);
  std::basic_string<Char> text;
  if (negative) text.push_back(Char('-'));
  while (count > 0) text.push_back(reversed[--count]);
  AppendPadded(out, spec, text, negative ? 1 : 0);
}

std::string WideToNarrow(const wchar_t* text) {
  if (text == nullptr) return "(null)";
  return DisplayBytes(text, std::char_traits<wchar_t>::length(text));
}

std::wstring NarrowToWide(const char* text) {
  if (text == nullptr) return L"(null)";
  std::wstring wide;
  for (; *text != '\0'; ++text) {
    wide.push_back(static_cast<wchar_t>(static_cast<unsigned char>(*text)));
  }
  return wide;
}

// Formats `format` into `out`. In a narrow format a plain "%s" is narrow, in a
// wide format it is wide; "%ls" is always wide and "%hs" always narrow.
template <typename Char>
void FormatInto(std::basic_string<Char>* out, const Char* format, va_list* args) {
  constexpr bool kWideFormat = sizeof(Char) != 1;
  for (const Char* p = format; *p != Char('\0'); ++p) {
    if (*p != Char('%')) {
      out->push_back(*p);
      continue;
    }
    ++p;
    if (*p == Char('%')) {
      out->push_back(Char('%'));
      continue;
    }
    Spec spec;
    for (;; ++p) {
      if (*p == Char('-')) spec.left = true;
      else if (*p == Char('0')) spec.zero = true;
      else break;
    }
    while (*p >= Char('0') && *p <= Char('9')) {
      spec.width = spec.width * 10 + static_cast<size_t>(*p - Char('0'));
      ++p;
    }
    if (*p == Char('h')) {
      spec.length = -1;
      if (*++p == Char('h')) { spec.length = -2; ++p; }
    } else if (*p == Char('l')) {
      spec.length = 1;
      if (*++p == Char('l')) { spec.length = 2; ++p; }
    } else if (*p == Char('z')) {
      spec.length = 3;
      ++p;
    }
    spec.conversion = static_cast<char>(*p);
    switch (spec.conversion) {
      case 'd': case 'i': case 'u': case 'x': case 'X':
        AppendNumber(out, spec, args);
        break;
      case 'c':
        AppendPadded(out, spec, std::basic_string<Char>(1, static_cast<Char>(va_arg(*args, int))), 0);
        break;
      case 's': {
        const bool wide_arg = spec.length == 1 || (kWideFormat && spec.length != -1);
        std::basic_string<Char> text;
        if constexpr (kWideFormat) {
          if (wide_arg) {
            const wchar_t* s = va_arg(*args, const wchar_t*);
            text = s != nullptr ? std::wstring(s) : std::wstring(L"(null)");
          } else {
            text = NarrowToWide(va_arg(*args, const char*));
          }
        } else {
          if (wide_arg) {
            text = WideToNarrow(va_arg(*args, const wchar_t*));
          } else {
            const char* s = va_arg(*args, const char*);
            text = s != nullptr ? s : "(null)";
          }
        }
        AppendPadded(out, spec, text, 0);
        break;
      }
      default:
        // Not a conversion we know: show it as written and stop at the end.
        out->push_back(Char('%'));
        if (*p == Char('\0')) return;
        out->push_back(*p);
        break;
    }
  }
}

}  // namespace

std::string FormatNarrowV(const char* format, va_list args) {
  std::string text;
  va_list copy;
  va_copy(copy, args);
  FormatInto(&text, format, &copy);
  va_end(copy);
  return text;
}

std::string FormatNarrow(const char* format, ...) {
  std::string text;
  va_list args;
  va_start(args, format);
  FormatInto(&text, format, &args);
  va_end(args);
  return text;
}

WideString FormatWide(const wchar_t* format, ...) {
  WideString text;
  va_list args;
  va_start(args, format);
  FormatInto(&text, format, &args);
  va_end(args);
  return text;
}

}  // namespace morvale
