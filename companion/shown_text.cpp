// Escaping and cutting of the values that messages quote.
#include "companion/shown_text.h"

namespace {

bool isContinuation(unsigned char byte) { return byte >= 0x80 && byte <= 0xBF; }

void appendEscape(unsigned char byte, std::string& shown) {
    static const char HEX[] = "0123456789abcdef";
    shown += "\\x";
    shown += HEX[byte >> 4];
    shown += HEX[byte & 0xF];
}

// The code point of the well-formed sequence of length bytes at index.
unsigned codePointAt(const std::string& text, size_t index, size_t length) {
    const unsigned lead = static_cast<unsigned char>(text[index]);
    unsigned code = length == 1 ? lead : lead & (0x7Fu >> length);
    for (size_t offset = 1; offset < length; ++offset) {
        code = code << 6 | (static_cast<unsigned char>(text[index + offset]) & 0x3Fu);
    }
    return code;
}

// Characters that show nothing and yet change what a terminal shows: the
// byte order mark (two files joined) and the bidirectional controls, which
// reorder the rest of a line.
bool isInvisibleControl(unsigned code) {
    return code == 0xFEFF || code == 0x061C || code == 0x200E || code == 0x200F ||
           (code >= 0x202A && code <= 0x202E) || (code >= 0x2066 && code <= 0x2069);
}

void appendCodeEscape(unsigned code, std::string& shown) {
    static const char HEX[] = "0123456789abcdef";
    shown += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) shown += HEX[(code >> shift) & 0xF];
}

}  // namespace

size_t utf8SequenceLength(const std::string& text, size_t index) {
    const auto byteAt = [&](size_t offset) -> unsigned char {
        return index + offset < text.size() ? static_cast<unsigned char>(text[index + offset]) : 0;
    };
    const unsigned char lead = byteAt(0);
    if (lead < 0x80) return index < text.size() ? 1 : 0;
    unsigned char secondLow = 0x80;
    unsigned char secondHigh = 0xBF;
    size_t length = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) secondLow = 0xA0;
        if (lead == 0xED) secondHigh = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) secondLow = 0x90;
        if (lead == 0xF4) secondHigh = 0x8F;
    } else {
        return 0;
    }
    const unsigned char second = byteAt(1);
    if (second < secondLow || second > secondHigh) return 0;
    for (size_t offset = 2; offset < length; ++offset) {
        if (!isContinuation(byteAt(offset))) return 0;
    }
    return length;
}

std::string shownValue(const std::string& text, size_t maxCharacters) {
    std::string shown;
    size_t characters = 0;
    size_t index = 0;
    while (index < text.size()) {
        if (characters == maxCharacters) {
            shown += "\xE2\x80\xA6";  // the ellipsis, U+2026
            break;
        }
        ++characters;
        const unsigned char byte = static_cast<unsigned char>(text[index]);
        const size_t length = utf8SequenceLength(text, index);
        const bool c1Control =
            length == 2 && byte == 0xC2 && static_cast<unsigned char>(text[index + 1]) <= 0x9F;
        if (length == 0 || byte < 0x20 || byte == 0x7F) {
            appendEscape(byte, shown);
            ++index;
        } else if (c1Control) {
            appendEscape(byte, shown);
            appendEscape(static_cast<unsigned char>(text[index + 1]), shown);
            index += 2;
        } else if (byte == '\\') {
            shown += "\\\\";
            ++index;
        } else if (length > 1 && isInvisibleControl(codePointAt(text, index, length))) {
            appendCodeEscape(codePointAt(text, index, length), shown);
            index += length;
        } else {
            shown.append(text, index, length);
            index += length;
        }
    }
    return shown;
}

std::string quotedValue(const std::string& text, size_t maxCharacters) {
    return "\"" + shownValue(text, maxCharacters) + "\"";
}

std::string shownPath(const std::string& path, bool output) {
    if (path == "-") return output ? "standard output" : "standard input";
    return shownValue(path, SHOWN_PATH_CHARACTERS);
}
