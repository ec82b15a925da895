// JSON Lines for standard output: strings, the objects field by field, and
// the objects of a run from the start to the end.
#include "morvale/cli/json_output.h"

#include <algorithm>
#include <utility>

#include "morvale/cli/console_reporter.h"
#include "morvale/support/print.h"
#include "morvale/support/system_text.h"
#include "morvale/support/utf8.h"
#include "morvale/version.h"

namespace morvale {

namespace {

const char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD in UTF-8

void AppendUnicodeEscape(std::string* out, uint32_t unit) {
  out->append("\\u");
  AppendHex(out, unit, 4);
}

// The number in hex digits that follows the first `marker` of `text`, as
// messages name records ("element 0x1a") and chunks ("HashTypeA index 0x3").
std::optional<uint32_t> NumberAfter(std::string_view text, std::string_view marker) {
  const size_t at = text.find(marker);
  if (at == std::string_view::npos) return std::nullopt;
  uint64_t value = 0;
  size_t digits = 0;
  for (size_t i = at + marker.size(); i < text.size() && digits < 8; ++i, ++digits) {
    const char c = text[i];
    const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (digit < 0) break;
    value = value * 16 + static_cast<uint64_t>(digit);
  }
  if (digits == 0) return std::nullopt;
  return static_cast<uint32_t>(value);
}

// A message's text without the line end that ends it.
std::string_view WithoutLineEnd(std::string_view text) {
  if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
  return text;
}

// The actions a command line asks for, in the order they run, as a JSON
// array of names.
std::string ActionsOf(const ParseState& state) {
  std::string actions = "[";
  auto add = [&actions](const char* name) {
    if (actions.size() > 1) actions += ',';
    actions += '"';
    actions += name;
    actions += '"';
  };
  if (state.version_printed) add("version");
  if (state.stop && !state.version_printed) add("help");
  if (Compares(state)) add("diff");
  if (state.integrity || state.updating()) add("check");
  if (state.list) add("list");
  if (state.extract_path != nullptr) add("extract");
  if (state.package_path != nullptr) add("package");
  if (state.updating()) add("update");
  actions += ']';
  return actions;
}

// The fields that name a record: its ordinal, name and raw name.
void RecordFields(JsonObject* object, uint32_t ordinal, std::string_view name,
                  std::string_view raw_name) {
  object->Number("ordinal", uint64_t{ordinal}).Text("name", name).HexBytes("raw_name", raw_name);
}

// One side of a change: the record and the digest of its bytes.
std::string SideObject(const ChangeSide& side, bool for_terminal) {
  std::string json;
  JsonObject object(&json, nullptr, for_terminal);
  RecordFields(&object, side.entry.ordinal, side.entry.name, side.entry.raw_path);
  object.Number("size", uint64_t{side.entry.size})
      .Number("offset", uint64_t{side.entry.offset})
      .Node("node", side.entry.class_object_type_node)
      .Number("flag", uint64_t{side.entry.flag})
      .Digest("sha256", side.sha256)
      .Close();
  return json;
}

}  // namespace

void AppendJsonString(std::string* out, std::string_view bytes, bool for_terminal) {
  out->push_back('"');
  size_t i = 0;
  while (i < bytes.size()) {
    const unsigned char byte = static_cast<unsigned char>(bytes[i]);
    if (byte >= 0x20 && byte < 0x7F && byte != '"' && byte != '\\') {
      out->push_back(static_cast<char>(byte));
      ++i;
      continue;
    }
    if (byte < 0x80) {
      switch (byte) {
        case '"': out->append("\\\""); break;
        case '\\': out->append("\\\\"); break;
        case '\b': out->append("\\b"); break;
        case '\f': out->append("\\f"); break;
        case '\n': out->append("\\n"); break;
        case '\r': out->append("\\r"); break;
        case '\t': out->append("\\t"); break;
        default:
          if (byte == 0x7F && !for_terminal) {
            out->push_back(static_cast<char>(byte));
          } else {
            AppendUnicodeEscape(out, byte);
          }
      }
      ++i;
      continue;
    }
    const size_t length = Utf8SequenceLength(bytes, i);
    if (length == 0) {
      out->append(kReplacement);
      ++i;
      continue;
    }
    const uint32_t code = Utf8CodePoint(bytes, i, length);
    if (for_terminal && IsHiddenOnTerminal(code)) {
      if (code > 0xFFFF) {
        AppendUnicodeEscape(out, 0xD800 + ((code - 0x10000) >> 10));
        AppendUnicodeEscape(out, 0xDC00 + ((code - 0x10000) & 0x3FF));
      } else {
        AppendUnicodeEscape(out, code);
      }
    } else {
      out->append(bytes.substr(i, length));
    }
    i += length;
  }
  out->push_back('"');
}

JsonObject::JsonObject(std::string* out, const char* type, bool for_terminal)
    : out_(out), for_terminal_(for_terminal) {
  out_->push_back('{');
  if (type != nullptr) {
    out_->append("\"type\":\"");
    out_->append(type);
    out_->push_back('"');
  }
}

void JsonObject::Key(const char* key) {
  if (out_->back() != '{') out_->push_back(',');
  out_->push_back('"');
  out_->append(key);
  out_->append("\":");
}

JsonObject& JsonObject::Text(const char* key, std::string_view bytes) {
  Key(key);
  AppendJsonString(out_, bytes, for_terminal_);
  return *this;
}

JsonObject& JsonObject::HexBytes(const char* key, std::string_view bytes) {
  Key(key);
  out_->push_back('"');
  for (const char byte : bytes) AppendHex(out_, static_cast<unsigned char>(byte), 2);
  out_->push_back('"');
  return *this;
}

JsonObject& JsonObject::Number(const char* key, uint64_t value) {
  Key(key);
  out_->append(std::to_string(value));
  return *this;
}

JsonObject& JsonObject::Number(const char* key, std::optional<uint32_t> value) {
  if (!value) return Null(key);
  return Number(key, uint64_t{*value});
}

JsonObject& JsonObject::Node(const char* key, uint64_t node) {
  Key(key);
  out_->push_back('"');
  AppendHex(out_, node, 16);
  out_->push_back('"');
  return *this;
}

JsonObject& JsonObject::Digest(const char* key, const Sha256Digest& digest) {
  return HexBytes(key, std::string_view(reinterpret_cast<const char*>(digest.data()),
                                        digest.size()));
}

JsonObject& JsonObject::Null(const char* key) {
  Key(key);
  out_->append("null");
  return *this;
}

JsonObject& JsonObject::Bool(const char* key, bool value) {
  Key(key);
  out_->append(value ? "true" : "false");
  return *this;
}

JsonObject& JsonObject::Json(const char* key, std::string_view json) {
  Key(key);
  out_->append(json);
  return *this;
}

void JsonObject::Close() { out_->push_back('}'); }

void JsonObject::End() { out_->append("}\n"); }

void AppendResourceLine(std::string* out, const ListedRecord& record, bool for_terminal) {
  JsonObject object(out, "resource", for_terminal);
  RecordFields(&object, record.ordinal, record.name, record.raw_path);
  object.Number("size", uint64_t{record.size})
      .Number("offset", uint64_t{record.offset})
      .Node("node", record.class_object_type_node)
      .Number("flag", uint64_t{record.flag});
  if (record.sha256 != nullptr) object.Digest("sha256", *record.sha256);
  object.End();
}

JsonOutput::JsonOutput(std::function<void(std::string_view lines)> write, bool for_terminal)
    : write_(std::move(write)),
      for_terminal_(for_terminal),
      reporter_{[this](std::string_view message) {
                  Message(message,
                          message.find(" WARNING ") != std::string_view::npos ? "warning"
                                                                              : "error");
                },
                nullptr,
                [this](std::string_view lines) {
                  // Resource lines made by events().listed: one object each.
                  if (!started_) StartWith("[]");
                  counts_[kResource] += static_cast<uint64_t>(
                      std::count(lines.begin(), lines.end(), '\n'));
                  write_(lines);
                }},
      info_{[this](std::string_view message) { Message(message, "info"); }, nullptr, nullptr} {}

void JsonOutput::Write(ObjectType type, const std::string& line) {
  if (!started_) StartWith("[]");
  ++counts_[type];
  write_(line);
}

void JsonOutput::StartWith(const std::string& actions) {
  started_ = true;
  std::string line;
  JsonObject(&line, "start", for_terminal_)
      .Number("schema", uint64_t{kJsonSchemaVersion})
      .Text("program", "Morvale-TOC-DATA-Tool")
      .Text("version", kVersionText)
      .Json("actions", actions)
      .End();
  write_(line);
}

void JsonOutput::Start(const ParseState& state) {
  if (!started_) StartWith(ActionsOf(state));
}

void JsonOutput::Message(std::string_view text, const char* level) {
  line_.clear();
  JsonObject(&line_, "message", for_terminal_)
      .Text("level", level)
      .Text("text", WithoutLineEnd(text))
      .Number("record", NumberAfter(text, "element 0x"))
      .Number("chunk", text.find("HashTypeA index 0x") != std::string_view::npos
                           ? NumberAfter(text, "HashTypeA index 0x")
                           : NumberAfter(text, "ItemB index 0x"))
      .End();
  Write(kMessage, line_);
}

RunEvents JsonOutput::events() {
  RunEvents events;
  const bool for_terminal = for_terminal_;
  events.listed = [for_terminal](const ListedRecord& record, std::string* line) {
    AppendResourceLine(line, record, for_terminal);
  };
  events.defect = [this](const Defect& defect) {
    line_.clear();
    JsonObject(&line_, "defect", for_terminal_)
        .Text("check", CheckName(defect.check))
        .Number("chunk", defect.chunk)
        .Number("record", defect.record)
        .Number("hash_type_d", defect.hash_type_d)
        .Text("message", WithoutLineEnd(defect.message))
        .End();
    Write(kDefect, line_);
  };
  events.extracted = [this](const Entry& entry, const std::filesystem::path& path,
                            const Error& error) {
    // A file that does not stand whole has its messages.
    if (!error.ok()) return;
    const WideString shown = PathToWide(path);
    line_.clear();
    JsonObject object(&line_, "extracted", for_terminal_);
    object.Number("ordinal", uint64_t{entry.ordinal})
        .Text("name", entry.name)
        .Text("path", DisplayBytes(shown.data(), shown.size()))
        .Number("size", uint64_t{entry.size})
        .End();
    Write(kExtracted, line_);
  };
  events.packaged = [this](const PackagedRecord& record) {
    line_.clear();
    JsonObject object(&line_, "packaged", for_terminal_);
    RecordFields(&object, record.ordinal, record.name, record.name);
    object.Number("offset", uint64_t{record.offset})
        .Number("size", uint64_t{record.size})
        .Node("node", record.class_object_type_node)
        .Number("flag", uint64_t{record.flag})
        .End();
    Write(kPackaged, line_);
  };
  events.done = [this](const ActionDone& done) {
    if (done.action != ActionDone::Action::kUpdated) return;
    line_.clear();
    JsonObject(&line_, "updated", for_terminal_)
        .Text("toc", done.place)
        .Text("data", done.data_place)
        .Number("resources", done.resources)
        .Number("replaced", done.replaced)
        .Number("added", done.added)
        .Number("removed", done.removed)
        .Bool("unchanged", done.unchanged)
        .End();
    Write(kUpdated, line_);
  };
  events.change = [this](const Change& change) {
    line_.clear();
    JsonObject object(&line_, "change", for_terminal_);
    object.Text("kind", ChangeKindName(change.kind)).Text("name", change.name);
    if (change.first) {
      object.Json("first", SideObject(*change.first, for_terminal_));
    } else {
      object.Null("first");
    }
    if (change.second) {
      object.Json("second", SideObject(*change.second, for_terminal_));
    } else {
      object.Null("second");
    }
    object.End();
    Write(kChange, line_);
  };
  return events;
}

void JsonOutput::End(int exit_code, bool compares, bool interrupted) {
  if (!started_) StartWith("[]");
  const char* outcome = interrupted                       ? "interrupted"
                        : exit_code == 0                  ? "ok"
                        : compares && exit_code == 1      ? "different"
                                                          : "failed";
  std::string counts;
  JsonObject(&counts, nullptr, false)
      .Number("resource", counts_[kResource])
      .Number("defect", counts_[kDefect])
      .Number("extracted", counts_[kExtracted])
      .Number("packaged", counts_[kPackaged])
      .Number("change", counts_[kChange])
      .Number("message", counts_[kMessage])
      .Number("updated", counts_[kUpdated])
      .Close();
  std::string line;
  JsonObject end(&line, "end", false);
  end.Text("outcome", outcome);
  // An interrupted program ends by its signal, not with a code.
  if (interrupted) {
    end.Null("exit_code");
  } else {
    end.Number("exit_code", static_cast<uint64_t>(exit_code));
  }
  end.Json("counts", counts).End();
  write_(line);
}

}  // namespace morvale
