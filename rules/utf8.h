// The one UTF-8 decoder of the program and the companion, and a strict one:
// a key's text in the console (SDL's text events, a browser's
// KeyboardEvent.key) and every text the companion reads or quotes go
// through it, so both agree on what is a character. Pure: no state, any
// thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The length (1 to 4) of the well-formed UTF-8 sequence at the start of
// bytes, of which size are there, with its code point in codePoint; 0 when
// none starts there, codePoint then untouched. Not well-formed: an overlong
// form (C0 AF for "/"), a surrogate (ED A0 80), a value past U+10FFFF, a
// byte that leads nothing (80..BF, F5..FF) and a sequence cut short by the
// end or by a byte that does not continue it. Reads no byte after the first
// that does not fit, so a text that ends with a 0 byte may give its length
// as any size up to 4.
size_t decodeUtf8(const char* bytes, size_t size, uint32_t& codePoint);

// The length of the well-formed sequence at text[index], or 0 as above
// (also at the end of the text).
size_t utf8SequenceLength(const std::string& text, size_t index);
