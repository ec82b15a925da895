// What a terminal shows after it has received a transcript: enough of a
// terminal to apply the program's progress lines and what Wine's console
// makes of them, and to refuse everything else.
#pragma once

#include <cstdint>
#include <string>

// Applies `transcript` to an empty screen 50 rows high and of unlimited
// width and returns its rows, from the first to the last that holds text or
// the cursor, joined by '\n', each without trailing blanks. Understood: text (UTF-8),
// CR, LF, BS and the sequences ESC [ n K (erase in line), ESC [ n A/B/C/D/G
// (cursor moves), ESC [ r ; c H, ESC [ ... m (colours) and ESC [ ? 25 h/l
// (cursor shown or hidden). Any other control character or sequence sets
// `*error` to where it stands and what it is, and ends the transcript there:
// a byte that is no part of a well-formed UTF-8 sequence too, and the
// characters of HiddenOnTerminal.
std::string ScreenText(const std::string& transcript, std::string* error);

// The characters that the program never sends a terminal as they are, as a
// terminal may act on them or they make one name look like another: the C1
// controls, and the invisible format characters (soft hyphen, U+061C,
// U+180E, U+200B..U+200F, U+2028..U+202E, U+2060..U+206F, U+FEFF,
// U+FFF9..U+FFFB, the tags U+E0000..U+E007F).
bool HiddenOnTerminal(uint32_t code);
