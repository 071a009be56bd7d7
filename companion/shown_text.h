// Values as the companion's messages show them. A message quotes what the
// user gave (a field, an argument, a file name), and a terminal must not act
// on what it shows: control bytes, C1 controls and bytes of broken UTF-8 are
// shown as \xHH escapes, byte order marks and bidirectional controls (which
// show nothing, or reorder the line) as \uHHHH, and a long value is cut with
// an ellipsis so that a megabyte field still makes a one-line message. Pure.
#pragma once

#include <cstddef>
#include <string>

// The most characters of a value a message shows before the ellipsis.
constexpr size_t SHOWN_VALUE_CHARACTERS = 40;

// File names are shown whole up to a longer limit: a deep path is real.
constexpr size_t SHOWN_PATH_CHARACTERS = 200;

// text with every control byte (below 20, and 7F), every C1 control
// (U+0080 to U+009F), the byte order mark U+FEFF, every bidirectional
// control (U+061C, U+200E, U+200F, U+202A to U+202E, U+2066 to U+2069),
// every byte that is not part of well-formed UTF-8 and the backslash escaped, cut after
// maxCharacters characters with "…".
std::string shownValue(const std::string& text, size_t maxCharacters = SHOWN_VALUE_CHARACTERS);

// shownValue between double quotes, as messages quote a value.
std::string quotedValue(const std::string& text, size_t maxCharacters = SHOWN_VALUE_CHARACTERS);

// A file name as messages show it: escaped as shownValue does, not quoted,
// "standard input" or "standard output" for "-".
std::string shownPath(const std::string& path, bool output = false);
