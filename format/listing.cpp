// Reading the listing file: splitting it into lines, and each line into the
// two hexadecimal columns and the path, as the bytes arrive.
//
// The columns are scanned here rather than with the C library's formatted
// input, whose treatment of locale and overflow differs between runtimes.
// The rules are those of "0x%llx" and "0x%hhx", with these choices:
// - column 1 with more than 16 significant hexadecimal digits does not fit
//   64 bits and is rejected, rather than silently saturated or truncated;
// - column 2 keeps the low 8 bits of its number, however long it is;
// - columns 1 and 2 end at a NUL byte as C strings do, and so does column 3;
//   a NUL byte splits neither lines nor columns.
// A column reads as "0x", any blanks, an optional sign, an optional second
// "0x" or "0X", then at least one hexadecimal digit; whatever follows the
// digits is ignored. The first CR or LF ends a line, and takes the other one
// right after it into the same line end: LF, CR, LF CR and CR LF (as Windows
// editors write) each end one line.
#include "morvale/format/listing.h"

#include <optional>
#include <utility>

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

}  // namespace

bool HasDotDotName(std::string_view path) {
  size_t start = 0;
  for (;;) {
    const size_t end = path.find_first_of("/\\", start);
    if (path.substr(start, end - start) == "..") return true;  // npos - start: to the end
    if (end == std::string_view::npos) return false;
    start = end + 1;
  }
}

ListingReader::ListingReader(std::function<void(const RejectedLine&)> on_rejected)
    : on_rejected_(std::move(on_rejected)) {}

// One byte of a number column that has not ended. `max_digits` limits the
// significant digits (0: no limit); the number is kept modulo 2^64, its
// high digits falling off.
void ListingReader::ScanNumberByte(NumberScan* scan, char c, unsigned max_digits) {
  using Step = NumberScan::Step;
  if (c == '\0') {  // the column's text ends here, as a C string's would
    scan->step = NumberRead(*scan) ? Step::kDone : Step::kFailed;
    return;
  }
  const int digit = HexDigitValue(c);
  auto take_digit = [&] {
    if (max_digits != 0 && (scan->significant > 0 || digit != 0) &&
        ++scan->significant > max_digits) {
      scan->step = Step::kFailed;
      return;
    }
    scan->value = (scan->value << 4) | static_cast<uint64_t>(digit);
    scan->step = Step::kDigits;
  };
  switch (scan->step) {
    case Step::kZero:
      scan->step = c == '0' ? Step::kX : Step::kFailed;
      break;
    case Step::kX:
      scan->step = c == 'x' ? Step::kBlanks : Step::kFailed;
      break;
    case Step::kBlanks:
      if (IsBlank(c)) break;
      if (c == '+' || c == '-') {
        scan->negative = c == '-';
        scan->step = Step::kSigned;
        break;
      }
      [[fallthrough]];
    case Step::kSigned:
      // A '0' here may begin a second prefix; the next byte tells.
      if (c == '0') {
        scan->step = Step::kZeroDigit;
      } else if (digit >= 0) {
        take_digit();
      } else {
        scan->step = Step::kFailed;
      }
      break;
    case Step::kZeroDigit:
      if (c == 'x' || c == 'X') {
        scan->step = Step::kPrefixed;
      } else if (digit >= 0) {
        take_digit();  // after the zero, which adds nothing
      } else {
        scan->step = Step::kDone;  // the number was that zero
      }
      break;
    case Step::kPrefixed:
      if (digit >= 0) {
        take_digit();
      } else {
        scan->step = Step::kFailed;
      }
      break;
    case Step::kDigits:
      if (digit >= 0) {
        take_digit();
      } else {
        scan->step = Step::kDone;
      }
      break;
    case Step::kDone:
    case Step::kFailed:
      break;
  }
}

// True when the column read so far is a number, were it to end here.
bool ListingReader::NumberRead(const NumberScan& scan) {
  using Step = NumberScan::Step;
  return scan.step == Step::kZeroDigit || scan.step == Step::kDigits || scan.step == Step::kDone;
}

void ListingReader::KeepPathBytes(const char* bytes, size_t count) {
  if (path_too_long_ || count == 0) return;
  if (count > kMaxPathLength - path_length_) {
    // Rejected whatever else the line holds: the rest of it is not kept.
    listing_.paths.resize(listing_.paths.size() - path_length_);
    path_length_ = 0;
    path_too_long_ = true;
    return;
  }
  listing_.paths.append(bytes, count);
  path_length_ += count;
}

void ListingReader::Feed(const uint8_t* bytes, size_t length) {
  const char* text = reinterpret_cast<const char*>(bytes);
  size_t i = 0;
  while (i < length) {
    const char c = text[i];
    if (line_end_ != '\0') {
      const char partner = line_end_ == '\n' ? '\r' : '\n';
      line_end_ = '\0';
      if (c == partner) {
        ++i;
        continue;
      }
    }
    if (c == '\n' || c == '\r') {
      EndLine();
      line_end_ = c;
      ++i;
      continue;
    }
    line_open_ = true;
    if (commas_ < 2) {
      if (c == ',') {
        ++commas_;
      } else if (commas_ == 0) {
        ScanNumberByte(&node_, c, 16);
      } else {
        ScanNumberByte(&flag_, c, 0);
      }
      ++i;
      continue;
    }
    // The path: a run of bytes up to the line's end or, while the path
    // lasts, a NUL.
    size_t end = i;
    while (end < length && text[end] != '\n' && text[end] != '\r' &&
           (path_ended_ || text[end] != '\0')) {
      ++end;
    }
    if (!path_ended_) {
      KeepPathBytes(text + i, end - i);
      if (end < length && text[end] == '\0') {
        path_ended_ = true;
        ++end;
      }
    }
    i = end;
  }
}

void ListingReader::Finish() {
  if (line_open_) EndLine();
  line_end_ = '\0';
}

void ListingReader::EndLine() {
  ++line_number_;
  const uint64_t path_start = listing_.paths.size() - path_length_;
  std::optional<ListingFault> fault;
  if (commas_ < 2) {
    fault = ListingFault::MissingComma;
  } else if (path_too_long_) {
    fault = ListingFault::PathTooLong;
  } else if (path_length_ == 0) {
    fault = ListingFault::EmptyPath;
  } else if (!NumberRead(node_)) {
    fault = ListingFault::BadClassObjectTypeNode;
  } else if (!NumberRead(flag_)) {
    fault = ListingFault::BadFlag;
  } else if (HasDotDotName(std::string_view(listing_.paths).substr(path_start))) {
    fault = ListingFault::DotDotName;
  }

  if (fault) {
    listing_.paths.resize(path_start);
  } else {
    ListingEntry entry;
    entry.class_object_type_node = node_.negative ? 0 - node_.value : node_.value;
    entry.flag = static_cast<uint8_t>(flag_.negative ? 0 - flag_.value : flag_.value);
    entry.path_start = static_cast<uint32_t>(path_start);  // a listing is below 4 GiB
    entry.path_length = static_cast<uint16_t>(path_length_);
    listing_.entries.push_back(entry);
  }
  line_open_ = false;
  commas_ = 0;
  node_ = NumberScan();
  flag_ = NumberScan();
  path_ended_ = false;
  path_too_long_ = false;
  path_length_ = 0;
  if (fault) on_rejected_({line_number_, *fault});
}

}  // namespace morvale
