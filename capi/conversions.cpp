// What crosses between the C interface and the C++ one: UTF-8 paths made
// into the platform's paths, C callbacks with their user pointers as the
// C++ callbacks, pattern arrays, and entries as plain structs.
#include <string_view>

#include "handles.h"
#include "morvale/support/system_text.h"

namespace morvale::capi {

morvale_status PathOf(const char* function, const char* what, const char* utf8,
            std::filesystem::path* path) {
  if (utf8 == nullptr || *utf8 == '\0') {
    return Refuse(function, std::string("no ") + what + " path was given");
  }
  // One conversion for every path of the C interface: on Windows a path
  // that is not UTF-8 is refused, as a stand-in character could let two
  // names reach one file; POSIX names are bytes, taken as they are.
  if (!PathFromUtf8(utf8, path)) {
    return Refuse(function, std::string("the ") + what + " path \"" + utf8 + "\" is not UTF-8");
  }
  return MORVALE_OK;
}

ProgressCallback ProgressOf(morvale_progress_fn progress, void* user) {
  if (progress == nullptr) return {};
  return [progress, user](const Progress& now) {
    morvale_progress c;
    c.activity = static_cast<int>(now.activity);
    c.records_done = now.records_done;
    c.records_total = now.records_total;
    c.bytes_done = now.bytes_done;
    c.bytes_total = now.bytes_total;
    return progress(&c, user) != 0;
  };
}

MessageCallback MessagesOf(morvale_message_fn messages, void* user) {
  if (messages == nullptr) return {};
  return [messages, user](std::string_view message) {
    // NUL-terminated for the caller, who may take it as a C string.
    const std::string text(message);
    messages(text.c_str(), text.size(), user);
  };
}

morvale_status PatternsOf(const char* function, const char* const* patterns, size_t count,
                std::vector<std::string>* out) {
  if (count != 0 && patterns == nullptr) {
    return Refuse(function, std::to_string(count) + " patterns were announced but none given");
  }
  out->reserve(count);
  for (size_t i = 0; i < count; ++i) {
    if (patterns[i] == nullptr) {
      return Refuse(function, "pattern " + std::to_string(i) + " is NULL");
    }
    out->emplace_back(patterns[i]);
  }
  return MORVALE_OK;
}

morvale_entry EntryOf(const Entry& entry) {
  morvale_entry c;
  c.ordinal = entry.ordinal;
  c.name = entry.name.c_str();
  c.name_length = entry.name.size();
  c.raw_name = entry.raw_path.c_str();
  c.raw_name_length = entry.raw_path.size();
  c.size = entry.size;
  c.offset = entry.offset;
  c.node = entry.class_object_type_node;
  c.flag = entry.flag;
  c.refusal = static_cast<int>(entry.refusal);
  return c;
}

}  // namespace morvale::capi
