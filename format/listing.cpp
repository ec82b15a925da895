// Reading the listing file: splitting it into lines, and each line into the
// two hexadecimal columns and the path.
//
// The columns are scanned here rather than with the C library's formatted
// input, whose treatment of locale and overflow differs between runtimes.
// The rules are those of "0x%llx" and "0x%hhx", with these choices:
// - column 1 with more than 16 significant hexadecimal digits does not fit
//   64 bits and is rejected, rather than silently saturated or truncated;
// - column 2 keeps the low 8 bits of its number, however long it is;
// - columns 1 and 2 end at a NUL byte as C strings do, and so does column 3;
//   a NUL byte splits neither lines nor columns.
#include "morvale/format/listing.h"

#include <optional>
#include <string_view>

#include "morvale/format/package_layout.h"

namespace morvale {

namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The text up to its first NUL byte.
std::string_view UpToNul(std::string_view text) {
  return text.substr(0, text.find('\0'));
}

// Reads "0x" + a hexadecimal number from the start of `column`, the way the
// conversion "0x%llx" does, keeping the number modulo 2^bits. Nothing when
// the prefix or the digits are missing, or when the number has more than
// `max_digits` significant digits.
std::optional<uint64_t> ReadHexColumn(std::string_view column, unsigned bits,
                                      size_t max_digits) {
  column = UpToNul(column);
  if (column.size() < 2 || column[0] != '0' || column[1] != 'x') return std::nullopt;
  size_t i = 2;
  while (i < column.size() && IsBlank(column[i])) ++i;
  bool negative = false;
  if (i < column.size() && (column[i] == '+' || column[i] == '-')) {
    negative = column[i] == '-';
    ++i;
  }
  if (i + 1 < column.size() && column[i] == '0' &&
      (column[i + 1] == 'x' || column[i + 1] == 'X')) {
    i += 2;
  }
  if (i >= column.size() || HexDigitValue(column[i]) < 0) return std::nullopt;

  uint64_t value = 0;
  size_t significant = 0;
  for (; i < column.size(); ++i) {
    const int digit = HexDigitValue(column[i]);
    if (digit < 0) break;
    if (significant > 0 || digit != 0) ++significant;
    if (significant > max_digits) return std::nullopt;
    value = (value << 4) | static_cast<uint64_t>(digit);  // high bits fall off
  }
  if (negative) value = 0 - value;
  if (bits < 64) value &= (uint64_t{1} << bits) - 1;
  return value;
}

// True when one of the names of `path`, between its separators ('/' or '\')
// or at either end, is "..".
bool HasDotDotName(std::string_view path) {
  size_t start = 0;
  for (;;) {
    const size_t end = path.find_first_of("/\\", start);
    if (path.substr(start, end - start) == "..") return true;  // npos - start: to the end
    if (end == std::string_view::npos) return false;
    start = end + 1;
  }
}

// Reads one line's text into an entry, or says why it is rejected.
std::optional<ListingFault> ReadLine(std::string_view text, ListingEntry* entry) {
  const size_t first_comma = text.find(',');
  const size_t second_comma =
      first_comma == std::string_view::npos ? first_comma : text.find(',', first_comma + 1);
  if (second_comma == std::string_view::npos) return ListingFault::MissingComma;
  const std::string_view node_column = text.substr(0, first_comma);
  const std::string_view flag_column =
      text.substr(first_comma + 1, second_comma - first_comma - 1);
  const std::string_view path = UpToNul(text.substr(second_comma + 1));
  if (path.empty()) return ListingFault::EmptyPath;
  if (path.size() > kMaxPathLength) return ListingFault::PathTooLong;
  const std::optional<uint64_t> node = ReadHexColumn(node_column, 64, 16);
  if (!node) return ListingFault::BadClassObjectTypeNode;
  const std::optional<uint64_t> flag = ReadHexColumn(flag_column, 8, SIZE_MAX);
  if (!flag) return ListingFault::BadFlag;
  if (HasDotDotName(path)) return ListingFault::DotDotName;
  entry->class_object_type_node = *node;
  entry->flag = static_cast<uint8_t>(*flag);
  entry->path.assign(path.data(), path.size());
  return std::nullopt;
}

}  // namespace

ResourceListing ParseResourceListing(const uint8_t* bytes, size_t length) {
  ResourceListing listing;
  const char* text = reinterpret_cast<const char*>(bytes);
  size_t position = 0;
  uint32_t number = 0;
  while (position < length) {
    ++number;
    const size_t start = position;
    // The first CR or LF ends the line. An LF takes a CR right after it into
    // the same line end; a CR ends its line alone.
    size_t end = start;
    while (end < length && text[end] != '\n' && text[end] != '\r') ++end;
    position = end;
    if (end < length) {
      position = end + 1;
      if (text[end] == '\n' && position < length && text[position] == '\r') ++position;
    }
    ListingEntry entry;
    if (const std::optional<ListingFault> fault =
            ReadLine(std::string_view(text + start, end - start), &entry)) {
      listing.rejected.push_back({number, *fault});
    } else {
      listing.entries.push_back(std::move(entry));
    }
  }
  return listing;
}

}  // namespace morvale
