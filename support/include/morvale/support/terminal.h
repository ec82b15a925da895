// Standard output, standard input and the terminal (on Windows the console)
// behind them: the program's messages, the lines of a listing, the status
// line of progress, and the wait for Enter. Part of the platform seam
// (system_text.h).
#pragma once

#include <cstddef>
#include <string_view>

namespace morvale {

// Writes bytes to standard output. A write that fails (a full disk, a
// terminal that is gone) is remembered, and FlushStandardOutput tells of it.
void WriteStandardOutput(const char* bytes, size_t length);

// Writes out what standard output still holds in its buffer. False when that
// failed, or any write to standard output before it did (a message's, or the
// status line's below).
bool FlushStandardOutput();

// Writes lines of data to standard output that end in a line feed alone on
// every platform, such as a listing's, which must read back as the listing
// file's lines do: on Windows a pipe or a file receives them without text
// mode's CR, while a console shows them as WriteStandardOutput does. On
// POSIX the same as WriteStandardOutput.
void WriteStandardOutputLines(const char* bytes, size_t length);

// True when standard output is a terminal (on Windows a console), not a pipe
// or a file.
bool StandardOutputIsTerminal();
bool StandardInputIsTerminal();

// The status line of the terminal behind standard output, for progress.
// ShowStatusLine draws `line` (ASCII) over the cursor's row, cut short of the
// terminal's width so that it never wraps, and leaves the cursor behind it.
// EraseStatusLine blanks the cursor's row and puts the cursor at its start.
// Both write at once: a message written after them appears after them.
void ShowStatusLine(std::string_view line);
void EraseStatusLine();

// Waits until Enter is pressed on the terminal or its input ends. Anything
// typed before the call is discarded first where the platform can tell.
void WaitForEnter();

}  // namespace morvale
