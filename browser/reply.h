// What a request handler answers: a status, a body and its type. Failures
// carry the library's message as {"error": "..."}.
#pragma once

#include <string>
#include <string_view>

namespace morvale::browser {

struct Reply {
  int status = 200;
  std::string body;
  std::string type = "application/json";
};

// A failure: `status` with the JSON {"error": message}, the message's line
// end (the library's messages end in one) left off.
Reply ErrorReply(int status, std::string_view message);

}  // namespace morvale::browser
