// Standard output and the terminal on POSIX: stdout's buffer, isatty, and
// the status line drawn with a carriage return and ESC [ K.
#include "morvale/support/terminal.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>

namespace morvale {

// Messages come from one thread at a time, so stdout's lock is not taken:
// on a listing of a million lines it costs more than the copy. A write that
// fails, here or when stdout writes out its buffer, sets stdout's error
// indicator, which stays set until FlushStandardOutput reads it.
void WriteStandardOutput(const char* bytes, size_t length) {
  fwrite_unlocked(bytes, 1, length, stdout);
}

bool FlushStandardOutput() {
  const bool flushed = std::fflush(stdout) == 0;
  return flushed && std::ferror(stdout) == 0;
}

void WriteStandardOutputLines(const char* bytes, size_t length) {
  WriteStandardOutput(bytes, length);
}

bool StandardOutputIsTerminal() { return isatty(STDOUT_FILENO) == 1; }
bool StandardInputIsTerminal() { return isatty(STDIN_FILENO) == 1; }

// Through stdout, behind any message still in its buffer; ESC [ K erases from
// the cursor to the end of the row.
void ShowStatusLine(std::string_view line) {
  winsize size{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 &&
      line.size() >= size.ws_col) {
    line = line.substr(0, size.ws_col - 1u);
  }
  std::fputc('\r', stdout);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputs("\x1b[K", stdout);
  std::fflush(stdout);
}

void EraseStatusLine() {
  std::fputs("\r\x1b[K", stdout);
  std::fflush(stdout);
}

void WaitForEnter() {
  int c = 0;
  do {
    c = std::getchar();
  } while (c != EOF && c != '\n');
}

}  // namespace morvale
