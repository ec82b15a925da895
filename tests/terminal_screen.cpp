// A small terminal for the tests: rows of cells, a cursor, and the few
// sequences a progress line needs.
#include "tests/terminal_screen.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "morvale/support/utf8.h"

namespace {

constexpr size_t kRows = 50;

struct Screen {
  std::vector<std::vector<std::string>> rows{1};  // one UTF-8 character a cell
  size_t row = 0;
  size_t column = 0;
  size_t top = 0;  // the first row in view

  std::vector<std::string>& Row() {
    if (row >= rows.size()) rows.resize(row + 1);
    return rows[row];
  }
  void MoveTo(size_t new_row) {
    row = new_row;
    if (row >= top + kRows) top = row - kRows + 1;
    if (row < top) row = top;
  }
  void Put(const std::string& character) {
    std::vector<std::string>& cells = Row();
    if (cells.size() <= column) cells.resize(column + 1, " ");
    cells[column++] = character;
  }
  void Erase(int mode) {
    std::vector<std::string>& cells = Row();
    if (mode == 0) {
      if (cells.size() > column) cells.resize(column);
    } else if (mode == 1) {
      for (size_t i = 0; i <= column && i < cells.size(); ++i) cells[i] = " ";
    } else {
      cells.clear();
    }
  }
};

std::string Describe(const std::string& transcript, size_t at, size_t length) {
  std::string shown;
  for (size_t i = at; i < at + length && i < transcript.size(); ++i) {
    char hex[8];
    const unsigned char byte = static_cast<unsigned char>(transcript[i]);
    if (byte < 0x20 || byte >= 0x7F) {
      std::snprintf(hex, sizeof hex, "\\x%02x", byte);
      shown += hex;
    } else {
      shown += static_cast<char>(byte);
    }
  }
  return "offset " + std::to_string(at) + ": " + shown;
}

}  // namespace

bool HiddenOnTerminal(uint32_t code) {
  const struct {
    uint32_t first;
    uint32_t last;
  } kHidden[] = {
      {0x80, 0x9F},     {0xAD, 0xAD},     {0x61C, 0x61C},   {0x180E, 0x180E},
      {0x200B, 0x200F}, {0x2028, 0x202E}, {0x2060, 0x206F}, {0xFEFF, 0xFEFF},
      {0xFFF9, 0xFFFB}, {0xE0000, 0xE007F},
  };
  for (const auto& range : kHidden) {
    if (code >= range.first && code <= range.last) return true;
  }
  return false;
}

std::string ScreenText(const std::string& transcript, std::string* error) {
  error->clear();
  Screen screen;
  size_t i = 0;
  while (i < transcript.size()) {
    const unsigned char byte = static_cast<unsigned char>(transcript[i]);
    if (byte == '\r') {
      screen.column = 0;
      ++i;
    } else if (byte == '\n') {
      screen.MoveTo(screen.row + 1);
      ++i;
    } else if (byte == '\b') {
      if (screen.column > 0) --screen.column;
      ++i;
    } else if (byte == 0x1B && i + 1 < transcript.size() && transcript[i + 1] == '[') {
      // ESC [ private? parameters final
      size_t end = i + 2;
      const bool private_mode = end < transcript.size() && transcript[end] == '?';
      if (private_mode) ++end;
      std::vector<int> numbers(1, -1);
      while (end < transcript.size() &&
             ((transcript[end] >= '0' && transcript[end] <= '9') || transcript[end] == ';')) {
        if (transcript[end] == ';') {
          numbers.push_back(-1);
        } else {
          int& n = numbers.back();
          n = (n < 0 ? 0 : n * 10) + (transcript[end] - '0');
        }
        ++end;
      }
      if (end >= transcript.size()) {
        *error = "unfinished sequence at " + Describe(transcript, i, end - i);
        break;
      }
      const char final_byte = transcript[end];
      const size_t count = numbers[0] < 1 ? 1 : static_cast<size_t>(numbers[0]);
      bool known = true;
      if (private_mode) {
        known = numbers.size() == 1 && numbers[0] == 25 && (final_byte == 'h' || final_byte == 'l');
      } else if (final_byte == 'K' && numbers.size() == 1 && numbers[0] <= 2) {
        screen.Erase(numbers[0] < 0 ? 0 : numbers[0]);
      } else if (final_byte == 'A') {
        screen.MoveTo(screen.row >= count ? screen.row - count : 0);
      } else if (final_byte == 'B') {
        screen.MoveTo(screen.row + count);
      } else if (final_byte == 'C') {
        screen.column += count;
      } else if (final_byte == 'D') {
        screen.column = screen.column >= count ? screen.column - count : 0;
      } else if (final_byte == 'G') {
        screen.column = count - 1;
      } else if (final_byte == 'H' && numbers.size() <= 2) {
        const size_t column = numbers.size() == 2 && numbers[1] > 0 ? numbers[1] : 1;
        screen.MoveTo(screen.top + count - 1);
        screen.column = column - 1;
      } else if (final_byte != 'm') {
        known = false;
      }
      if (!known) {
        *error = "unknown sequence at " + Describe(transcript, i, end + 1 - i);
        break;
      }
      i = end + 1;
    } else if (byte < 0x20 || byte == 0x7F) {
      *error = "control character at " + Describe(transcript, i, 8);
      break;
    } else {
      // One character: a UTF-8 sequence. A byte that none holds may be a C1
      // control, or show as any character or none; the C1 controls in UTF-8
      // may be acted on, and the invisible characters hide or reorder text:
      // none may arrive.
      const size_t length = byte < 0x80 ? 1 : morvale::Utf8SequenceLength(transcript, i);
      if (length == 0) {
        *error = "byte outside UTF-8 at " + Describe(transcript, i, 8);
        break;
      }
      const uint32_t code =
          length > 1 ? morvale::Utf8CodePoint(transcript, i, length) : uint32_t{byte};
      if (HiddenOnTerminal(code)) {
        *error = "control character at " + Describe(transcript, i, 8);
        break;
      }
      screen.Put(transcript.substr(i, length));
      i += length;
    }
  }

  std::string text;
  const size_t last = std::max(screen.row + 1, screen.rows.size());
  for (size_t r = 0; r < last; ++r) {
    std::vector<std::string> cells = r < screen.rows.size() ? screen.rows[r]
                                                            : std::vector<std::string>();
    while (!cells.empty() && cells.back() == " ") cells.pop_back();
    if (r > 0) text += '\n';
    for (const std::string& cell : cells) text += cell;
  }
  return text;
}
