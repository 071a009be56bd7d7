// Escaping and cutting of the values that messages quote.
#include "companion/shown_text.h"

#include "rules/utf8.h"

namespace {

void appendEscape(unsigned char byte, std::string& shown) {
    static const char HEX[] = "0123456789abcdef";
    shown += "\\x";
    shown += HEX[byte >> 4];
    shown += HEX[byte & 0xF];
}

// The code point of the well-formed sequence at index.
uint32_t codePointAt(const std::string& text, size_t index) {
    uint32_t code = 0;
    decodeUtf8(text.data() + index, text.size() - index, code);
    return code;
}

// Characters that show nothing and yet change what a terminal shows: the
// byte order mark (two files joined) and the bidirectional controls, which
// reorder the rest of a line.
bool isInvisibleControl(uint32_t code) {
    return code == 0xFEFF || code == 0x061C || code == 0x200E || code == 0x200F ||
           (code >= 0x202A && code <= 0x202E) || (code >= 0x2066 && code <= 0x2069);
}

void appendCodeEscape(uint32_t code, std::string& shown) {
    static const char HEX[] = "0123456789abcdef";
    shown += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) shown += HEX[(code >> shift) & 0xF];
}

}  // namespace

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
        } else if (length > 1 && isInvisibleControl(codePointAt(text, index))) {
            appendCodeEscape(codePointAt(text, index), shown);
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
