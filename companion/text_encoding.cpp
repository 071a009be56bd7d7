// UTF-16 to UTF-8 for the companion's input, and telling UTF-16 from the
// bytes it begins with.
#include "companion/text_encoding.h"

#include <cstdint>

namespace {

// The bytes looked at for UTF-16 without a mark: enough for a first row.
const size_t LOOKED_AT = 256;
const uint32_t REPLACEMENT = 0xFFFD;

void appendUtf8(uint32_t code, std::string& text) {
    if (code < 0x80) {
        text += static_cast<char>(code);
    } else if (code < 0x800) {
        text += static_cast<char>(0xC0 | code >> 6);
        text += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        text += static_cast<char>(0xE0 | code >> 12);
        text += static_cast<char>(0x80 | (code >> 6 & 0x3F));
        text += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        text += static_cast<char>(0xF0 | code >> 18);
        text += static_cast<char>(0x80 | (code >> 12 & 0x3F));
        text += static_cast<char>(0x80 | (code >> 6 & 0x3F));
        text += static_cast<char>(0x80 | (code & 0x3F));
    }
}

bool isHighSurrogate(uint32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLowSurrogate(uint32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

}  // namespace

TextEncoding textEncoding(const std::string& text) {
    if (text.compare(0, 2, "\xFF\xFE") == 0) return TEXT_UTF16_LE;
    if (text.compare(0, 2, "\xFE\xFF") == 0) return TEXT_UTF16_BE;
    const size_t looked = text.size() < LOOKED_AT ? text.size() & ~size_t{1} : LOOKED_AT;
    if (looked < 4) return TEXT_UTF8;
    // ASCII characters make one zero byte in every unit, on the same side;
    // other characters may make none. A side with no zero at all and the
    // other with zeros in at least half the units is UTF-16.
    size_t evenZeros = 0;
    size_t oddZeros = 0;
    for (size_t at = 0; at < looked; at += 2) {
        evenZeros += text[at] == '\0' ? 1 : 0;
        oddZeros += text[at + 1] == '\0' ? 1 : 0;
    }
    const size_t half = looked / 4;
    const bool little = evenZeros == 0 && oddZeros >= half;
    const bool big = oddZeros == 0 && evenZeros >= half;
    return little || big ? TEXT_UTF16_UNMARKED : TEXT_UTF8;
}

std::string utf8FromUtf16(const std::string& text, bool bigEndian) {
    std::string utf8;
    utf8.reserve(text.size() / 2);
    const auto unitAt = [&](size_t at) -> uint32_t {
        const uint32_t first = static_cast<unsigned char>(text[at]);
        const uint32_t second = static_cast<unsigned char>(text[at + 1]);
        return bigEndian ? first << 8 | second : second << 8 | first;
    };
    size_t at = 2;  // past the byte order mark
    while (at + 1 < text.size()) {
        const uint32_t unit = unitAt(at);
        at += 2;
        if (isHighSurrogate(unit) && at + 1 < text.size() && isLowSurrogate(unitAt(at))) {
            appendUtf8(0x10000 + ((unit - 0xD800) << 10) + (unitAt(at) - 0xDC00), utf8);
            at += 2;
        } else if (isHighSurrogate(unit) || isLowSurrogate(unit)) {
            appendUtf8(REPLACEMENT, utf8);
        } else {
            appendUtf8(unit, utf8);
        }
    }
    if (at < text.size()) appendUtf8(REPLACEMENT, utf8);
    return utf8;
}
