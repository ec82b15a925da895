// Standard output as JSON Lines (--json): one object a line, UTF-8, ending
// in a line feed alone; a "start" object first, then one object for each
// thing the run found or did, in the text form's order, and an "end"
// object last. cli/json_lines.schema.json describes every object and field.
//
// A new kind of object is a function that writes it with JsonObject, and an
// entry of ObjectType for the end object's counts.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "morvale/cli/dispatch.h"
#include "morvale/cli/options.h"
#include "morvale/support/report.h"

namespace morvale {

// The version of the objects' meaning, the start object's "schema": it
// grows when a field changes its meaning or goes away, not for new fields.
constexpr int kJsonSchemaVersion = 1;

// `bytes` as a JSON string, quotes included, appended to `out`: UTF-8 as it
// stands, U+FFFD for each byte that is no part of a well-formed sequence,
// the quote, the backslash and the control characters escaped. With
// `for_terminal`, the characters that a terminal acts on or that hide
// (DEL, the C1 controls, the invisible format characters the console
// reporter escapes) are escaped too, as \uXXXX, so that the text means the
// same and shows safely.
void AppendJsonString(std::string* out, std::string_view bytes, bool for_terminal);

// One JSON object, written field by field into a line of `out`.
class JsonObject {
 public:
  // Starts the object with its "type" (none for an object inside another).
  JsonObject(std::string* out, const char* type, bool for_terminal);
  JsonObject& Text(const char* key, std::string_view bytes);  // a string, as AppendJsonString
  JsonObject& HexBytes(const char* key, std::string_view bytes);  // bytes as lowercase hex
  JsonObject& Number(const char* key, uint64_t value);
  JsonObject& Number(const char* key, std::optional<uint32_t> value);  // or null
  JsonObject& Node(const char* key, uint64_t node);  // 16 lowercase hex digits
  JsonObject& Digest(const char* key, const Sha256Digest& digest);
  JsonObject& Null(const char* key);
  JsonObject& Bool(const char* key, bool value);
  JsonObject& Json(const char* key, std::string_view json);  // already JSON
  // Ends the object and its line; Close ends an object inside another.
  void End();
  void Close();

 private:
  void Key(const char* key);
  std::string* out_;
  bool for_terminal_;
};

// The "resource" line of a listed record (-L), which any thread may make.
void AppendResourceLine(std::string* out, const ListedRecord& record, bool for_terminal);

class JsonOutput {
 public:
  // `write` takes whole lines. `for_terminal`: standard output is a
  // terminal (see AppendJsonString).
  JsonOutput(std::function<void(std::string_view lines)> write, bool for_terminal);
  JsonOutput(const JsonOutput&) = delete;
  JsonOutput& operator=(const JsonOutput&) = delete;

  // Each message becomes a "message" object of level "error" or
  // "warning"; the lines of a listing, which events() made, go out as
  // they are.
  const Reporter& reporter() const { return reporter_; }
  // The same for the version line and the usage text: level "info".
  const Reporter& info() const { return info_; }
  // The objects of what the actions found and did.
  RunEvents events();

  // The "start" object, with the actions `state` asks for. An object
  // written before it comes after a start without actions.
  void Start(const ParseState& state);
  // The "end" object: the outcome of a run that ended with `exit_code`
  // (`compares`: a diff's code) or was interrupted, and the count of each
  // kind of object between start and end.
  void End(int exit_code, bool compares, bool interrupted);

 private:
  enum ObjectType {
    kResource, kDefect, kExtracted, kPackaged, kChange, kMessage, kUpdated, kTypes
  };

  void Message(std::string_view text, const char* level);
  // Writes `line`, an object of `type`, after the start.
  void Write(ObjectType type, const std::string& line);
  void StartWith(const std::string& actions);

  std::function<void(std::string_view)> write_;
  bool for_terminal_;
  bool started_ = false;
  std::array<uint64_t, kTypes> counts_{};
  std::string line_;  // the object being written
  Reporter reporter_;
  Reporter info_;
};

}  // namespace morvale
