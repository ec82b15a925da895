// Standard output and the console on Windows: UTF-8 shown through
// WriteConsoleW whatever the code page, a pipe or a file in text mode but
// for a listing's lines, and the status line drawn with the console's own
// calls.
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <wchar.h>

#include <cstdio>
#include <string>

#include "morvale/support/terminal.h"

namespace morvale {

namespace {

// The console behind a standard handle, or null when it is a pipe or a file.
HANDLE StandardConsole(DWORD which) {
  const HANDLE handle = GetStdHandle(which);
  DWORD mode = 0;
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE ||
      !GetConsoleMode(handle, &mode)) {
    return nullptr;
  }
  return handle;
}

// Standard output's console, looked up once: it does not change during a run.
HANDLE OutputConsole() {
  static const HANDLE console = StandardConsole(STD_OUTPUT_HANDLE);
  return console;
}

// Blanks the row of the cursor and puts the cursor at its start.
void BlankCursorRow(HANDLE console, const CONSOLE_SCREEN_BUFFER_INFO& info) {
  const COORD start = {0, info.dwCursorPosition.Y};
  DWORD filled = 0;
  FillConsoleOutputCharacterW(console, L' ', static_cast<DWORD>(info.dwSize.X), start, &filled);
  SetConsoleCursorPosition(console, start);
}

// Set when the console did not take what was written to it; stdout's error
// indicator does the same for a pipe or a file.
bool console_write_failed = false;

// Shows UTF-8 bytes on a console as the characters they stand for, whatever
// the console's code page. Bytes that are not UTF-8 show as U+FFFD.
void WriteConsoleUtf8(HANDLE console, const char* bytes, size_t length) {
  while (length > 0) {
    // Pieces end on a character boundary: never in front of a continuation byte.
    size_t piece = length < 0x8000 ? length : 0x8000;
    while (piece < length && piece > 0 &&
           (static_cast<unsigned char>(bytes[piece]) & 0xC0) == 0x80) {
      --piece;
    }
    if (piece == 0) piece = length < 0x8000 ? length : 0x8000;
    const int narrow = static_cast<int>(piece);
    const int wide_length = MultiByteToWideChar(CP_UTF8, 0, bytes, narrow, nullptr, 0);
    if (wide_length > 0) {
      std::wstring wide(static_cast<size_t>(wide_length), L'\0');
      MultiByteToWideChar(CP_UTF8, 0, bytes, narrow, &wide[0], wide_length);
      DWORD written = 0;
      if (!WriteConsoleW(console, wide.data(), static_cast<DWORD>(wide.size()), &written,
                         nullptr) ||
          written != wide.size()) {
        console_write_failed = true;
      }
    }
    bytes += piece;
    length -= piece;
  }
}

}  // namespace

void WriteStandardOutput(const char* bytes, size_t length) {
  const HANDLE console = OutputConsole();
  if (console == nullptr) {
    // A pipe or a file gets the bytes, "\n" as CR LF (text mode).
    std::fwrite(bytes, 1, length, stdout);
    return;
  }
  std::fflush(stdout);
  WriteConsoleUtf8(console, bytes, length);
}

bool FlushStandardOutput() {
  const bool flushed = std::fflush(stdout) == 0;
  return flushed && std::ferror(stdout) == 0 && !console_write_failed;
}

void WriteStandardOutputLines(const char* bytes, size_t length) {
  if (OutputConsole() != nullptr) {
    WriteStandardOutput(bytes, length);
    return;
  }
  // Binary mode for these bytes alone: what the stream holds goes out in
  // text mode before, and these are out before text mode returns.
  std::fflush(stdout);
  const int mode = _setmode(_fileno(stdout), _O_BINARY);
  std::fwrite(bytes, 1, length, stdout);
  std::fflush(stdout);
  if (mode != -1) _setmode(_fileno(stdout), mode);
}

bool StandardOutputIsTerminal() { return OutputConsole() != nullptr; }
bool StandardInputIsTerminal() { return StandardConsole(STD_INPUT_HANDLE) != nullptr; }

// The status line goes through the console's own calls rather than control
// sequences: they work on every console, whether or not it processes VT
// sequences, and touch only the cursor's row, whatever its width.
void ShowStatusLine(std::string_view line) {
  const HANDLE console = OutputConsole();
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (console == nullptr || !GetConsoleScreenBufferInfo(console, &info)) return;
  BlankCursorRow(console, info);
  // Writing the last column would move the cursor to the next row.
  const size_t columns = info.dwSize.X > 0 ? static_cast<size_t>(info.dwSize.X) : 1;
  if (line.size() >= columns) line = line.substr(0, columns - 1);
  WriteConsoleUtf8(console, line.data(), line.size());
}

void EraseStatusLine() {
  const HANDLE console = OutputConsole();
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (console == nullptr || !GetConsoleScreenBufferInfo(console, &info)) return;
  BlankCursorRow(console, info);
}

void WaitForEnter() {
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  FlushConsoleInputBuffer(input);
  wchar_t typed[64];
  DWORD count = 0;
  // A line-mode console returns at Enter; one in character mode returns each
  // key, so look for the Enter among them.
  while (ReadConsoleW(input, typed, 64, &count, nullptr) && count > 0) {
    if (wmemchr(typed, L'\r', count) != nullptr || wmemchr(typed, L'\n', count) != nullptr) {
      return;
    }
  }
}

}  // namespace morvale
