// The control codes of printed text and of typed lines: the bytes that the
// printer acts on instead of drawing, and that the line input dispatches on.
// One byte space (0 to 255), kept apart from the keyboard's key codes
// (console/keyboard/key_codes.h), which name keys rather than bytes.
#pragma once

#include <cstdint>

constexpr uint8_t CONTROL_BELL = 7;        // a 250 ms pause, nothing drawn
constexpr uint8_t CONTROL_BACKSPACE = 8;   // printed as its glyph; erases in a line
constexpr uint8_t CONTROL_TAB = 9;         // blanks through the next tab stop
constexpr uint8_t CONTROL_LINE_FEED = 10;  // a new line
constexpr uint8_t CONTROL_HOME = 11;       // column 1 of the scroll region's top row
constexpr uint8_t CONTROL_CLEAR = 12;      // clears the page
constexpr uint8_t CONTROL_RETURN = 13;     // a new line; Enter in a line
constexpr uint8_t CONTROL_RIGHT = 28;      // one column right
constexpr uint8_t CONTROL_LEFT = 29;       // one column left
constexpr uint8_t CONTROL_UP = 30;         // one row up, inside the scroll region
constexpr uint8_t CONTROL_DOWN = 31;       // one row down, inside the scroll region
