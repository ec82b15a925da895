// Parsing the browser program's command line.
#include "browser_options.h"

namespace morvale::browser {

// Reads the argument list in one pass from left to right, setting options as they come and
// collecting file names, which are given their roles by position after the loop. The first
// argument that cannot be taken ends the pass with a message and no options, even if --help came
// before it. Nothing here prints or touches the file system: DataBesideToc works on the text of
// the path alone.
const char kBrowserUsage[] =
    "Usage: Morvale-TOC-DATA-Browser [--no-open] [--port=N] [pack.toc [pack.data]]\n"
    "Shows a package in the web browser: the program serves a page on 127.0.0.1,\n"
    "prints its address and opens the default browser there.\n"
    "  pack.toc     the package's TOC file; without it the page asks for one\n"
    "  pack.data    its DATA file (default: the .data file beside the TOC)\n"
    "  --no-open    print the address without opening the browser\n"
    "  --port=N     listen on port N (default: a free port)\n"
    "  --help       show this text; --version the version\n"
    "The program ends when the page has been closed for a while, or on Ctrl+C.\n";

namespace {

// Folds only A to Z, so the locale plays no part and the bytes of other UTF-8 characters must
// match exactly.
bool EqualsAsciiNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

}  // namespace

std::optional<BrowserOptions> ParseBrowserOptions(const std::vector<std::string>& args,
                                                  std::string* error) {
  BrowserOptions options;
  std::vector<std::string> files;
  bool only_files = false;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // An empty argument and a lone "-" count as file names too.
    if (only_files || arg.empty() || arg[0] != '-' || arg == "-") {
      files.push_back(arg);
    } else if (arg == "--") {
      only_files = true;
    } else if (arg == "--no-open") {
      options.open_browser = false;
    } else if (arg.rfind("--port=", 0) == 0) {
      const std::string digits = arg.substr(7);
      unsigned long port = 0;
      // At most five digits keep `port` at 99999 or below, so it cannot overflow before the range
      // check; "000080" is refused for its length.
      bool valid = !digits.empty() && digits.size() <= 5;
      for (const char c : digits) {
        valid = valid && c >= '0' && c <= '9';
        if (valid) port = port * 10 + static_cast<unsigned long>(c - '0');
      }
      if (!valid || port > 65535) {
        *error = "Error: --port takes a port number from 0 to 65535, not \"" + digits + "\".";
        return std::nullopt;
      }
      options.port = static_cast<uint16_t>(port);
    } else if (arg == "--help" || arg == "-h" || arg == "-?") {
      options.help = true;
    } else if (arg == "--version" || arg == "-V") {
      options.version = true;
    } else {
      *error = "Error: unknown option \"" + arg + "\" (--help lists them).";
      return std::nullopt;
    }
  }
  // Checked after the loop, so a bad option is reported ahead of too many files.
  if (files.size() > 2) {
    *error = "Error: at most a TOC file and a DATA file may be named, not " +
             std::to_string(files.size()) + " files.";
    return std::nullopt;
  }
  if (!files.empty()) options.toc = files[0];
  if (files.size() == 2) options.data = files[1];
  return options;
}

std::string DataBesideToc(const std::string& toc) {
  const size_t separator = toc.find_last_of("/\\");
  const size_t name_start = separator == std::string::npos ? 0 : separator + 1;
  // The length test keeps toc.size() - 4 from wrapping around for a path as short as "a". A name
  // that is just ".toc" passes and becomes ".data".
  if (toc.size() - name_start >= 4 &&
      EqualsAsciiNoCase(std::string_view(toc).substr(toc.size() - 4), ".toc")) {
    return toc.substr(0, toc.size() - 4) + ".data";
  }
  return toc + ".data";
}

}  // namespace morvale::browser
