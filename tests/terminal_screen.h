// What a terminal shows after it has received a transcript: enough of a
// terminal to apply the program's progress lines and what Wine's console
// makes of them, and to refuse everything else.
#pragma once

#include <string>

// Applies `transcript` to an empty screen 50 rows high and of unlimited
// width and returns its rows, from the first to the last that holds text or
// the cursor, joined by '\n', each without trailing blanks. Understood: text (UTF-8),
// CR, LF, BS and the sequences ESC [ n K (erase in line), ESC [ n A/B/C/D/G
// (cursor moves), ESC [ r ; c H, ESC [ ... m (colours) and ESC [ ? 25 h/l
// (cursor shown or hidden). Any other control character or sequence sets
// `*error` to where it stands and what it is, and ends the transcript there:
// C1 controls too, as single bytes 0x80..0x9F or as UTF-8, and the
// characters U+2028..U+202E and U+2066..U+2069.
std::string ScreenText(const std::string& transcript, std::string* error);
