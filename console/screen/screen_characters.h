// Which screen byte shows a typed character. Both front ends get the text of
// a key as UTF-8 (SDL's text events, a browser's KeyboardEvent.key); the page
// shows code page 437 glyphs. Pure: no state, any thread.
#pragma once

#include <cstdint>

// Decodes the next UTF-8 character of text (ended by a 0 byte) and advances
// text past it; 0 at the end. A byte that does not start a well-formed
// sequence (rules/utf8.h: overlong forms and surrogates are none) stands for
// itself and advances by one.
uint32_t nextUtf8Character(const char*& text);

// The byte that shows a Unicode character: itself below 128, its code page
// 437 glyph where the font has one, else its Latin-1 value; -1 above 255
// without a glyph.
int screenByteOfCharacter(uint32_t codePoint);
