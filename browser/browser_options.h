// The browser program's command line:
//   Morvale-TOC-DATA-Browser [--no-open] [--port=N] [pack.toc [pack.data]]
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace morvale::browser {

struct BrowserOptions {
  bool open_browser = true;  // --no-open leaves it
  uint16_t port = 0;         // 0: a free port
  std::string toc;           // UTF-8; empty: the page asks for a package
  std::string data;          // empty: the one beside the TOC
  bool help = false;
  bool version = false;
};

// The options of `args` (the program's name first); nothing, with `error`
// set to a line that says what is wrong, for a command line it cannot take.
std::optional<BrowserOptions> ParseBrowserOptions(const std::vector<std::string>& args,
                                                  std::string* error);

// The usage text, ending in a line end.
extern const char kBrowserUsage[];

// The DATA file beside `toc` (UTF-8): its name with a last ".toc" (in any
// case) made ".data", or ".data" added.
std::string DataBesideToc(const std::string& toc);

}  // namespace morvale::browser
