// The strict UTF-8 decoder: each lead byte admits only the second bytes that
// make a shortest form of a scalar value (the table of well-formed sequences
// in the Unicode standard), and every later byte must continue it.
#include "rules/utf8.h"

namespace {

bool continues(unsigned char byte) { return byte >= 0x80 && byte <= 0xBF; }

}  // namespace

size_t decodeUtf8(const char* bytes, size_t size, uint32_t& codePoint) {
    if (size == 0) return 0;
    const auto byteAt = [&](size_t offset) { return static_cast<unsigned char>(bytes[offset]); };
    const unsigned char lead = byteAt(0);
    if (lead < 0x80) {
        codePoint = lead;
        return 1;
    }
    unsigned char secondLow = 0x80;
    unsigned char secondHigh = 0xBF;
    size_t length = 0;
    uint32_t value = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0F;
        if (lead == 0xE0) secondLow = 0xA0;   // below U+0800: overlong
        if (lead == 0xED) secondHigh = 0x9F;  // U+D800..U+DFFF: surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07;
        if (lead == 0xF0) secondLow = 0x90;   // below U+10000: overlong
        if (lead == 0xF4) secondHigh = 0x8F;  // past U+10FFFF
    } else {
        return 0;
    }
    if (size < 2 || byteAt(1) < secondLow || byteAt(1) > secondHigh) return 0;
    value = (value << 6) | (byteAt(1) & 0x3F);
    for (size_t offset = 2; offset < length; ++offset) {
        if (offset >= size || !continues(byteAt(offset))) return 0;
        value = (value << 6) | (byteAt(offset) & 0x3F);
    }
    codePoint = value;
    return length;
}

size_t utf8SequenceLength(const std::string& text, size_t index) {
    if (index >= text.size()) return 0;
    uint32_t codePoint = 0;
    return decodeUtf8(text.data() + index, text.size() - index, codePoint);
}
