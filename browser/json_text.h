// JSON text for the page: a writer of objects, arrays, strings and numbers
// that always gives valid UTF-8, and the form in which the page shows a
// resource name, with whatever could pass for another name made visible.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace morvale::browser {

// A resource name, folder name or path as the page shows it: valid UTF-8
// as it is, but each control character (0x00 to 0x1F, 0x7F) and each byte
// that is not part of well-formed UTF-8 as the text \xNN, and the C1
// controls (U+0080 to U+009F), the line and paragraph separators and the
// bidirectional controls (U+202A to U+202E, U+2066 to U+2069) as \uNNNN,
// as the command line shows names on a terminal.
std::string DisplayText(std::string_view bytes);

// Builds one JSON value. Keys and values go in the order they are given;
// the writer puts the commas. Strings are written with their quotes,
// backslashes and control characters escaped, and each byte that is not
// part of well-formed UTF-8 as the text \xNN, so that a message holding a
// raw name still makes valid JSON.
class JsonWriter {
 public:
  JsonWriter& BeginObject();
  JsonWriter& EndObject();
  JsonWriter& BeginArray();
  JsonWriter& EndArray();
  JsonWriter& Key(std::string_view key);
  JsonWriter& String(std::string_view value);
  JsonWriter& Number(uint64_t value);
  JsonWriter& Bool(bool value);
  JsonWriter& Null();
  // A value that is JSON text already, written as it is.
  JsonWriter& Raw(std::string_view json);

  const std::string& text() const { return text_; }

 private:
  void BeforeValue();

  std::string text_;
  // For each object or array open: whether a value was written in it yet.
  std::vector<bool> has_value_;
  bool after_key_ = false;
};

// The length of the well-formed UTF-8 sequence at the front of `bytes`
// (1 to 4), or 0 when none starts there.
size_t Utf8SequenceLength(std::string_view bytes);

}  // namespace morvale::browser
