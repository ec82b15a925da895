// What a request handler answers: a status, a body and its type. Failures
// carry the library's message as {"error": "..."}. A large body is streamed:
// read piece by piece as it is sent (and as a range of it is asked for), so
// that it never stands whole in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

namespace morvale::browser {

// Reads `length` bytes from `offset` of a streamed body into `piece`; false
// when they cannot be read, which cuts the answer off.
using StreamedBody = std::function<bool(uint64_t offset, size_t length, std::string* piece)>;

struct Reply {
  Reply() = default;
  Reply(int status_code, std::string text, std::string text_type = "application/json")
      : status(status_code), body(std::move(text)), type(std::move(text_type)) {}

  int status = 200;
  std::string body;
  std::string type = "application/json";
  // When set, the body is these `streamed_size` bytes in place of `body`.
  StreamedBody stream;
  uint64_t streamed_size = 0;
};

// A failure: `status` with the JSON {"error": message}, the message's line
// end (the library's messages end in one) left off.
Reply ErrorReply(int status, std::string_view message);

}  // namespace morvale::browser
