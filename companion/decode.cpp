// Decoding the companion's output back into passes. The layout is the one
// encodePass and buildSysexText write: F0 77, the name codes, 75 F7, then
// F0 7B, the program slot twice when there is a second line, F7. A recorded
// dump may hold real-time bytes anywhere and other devices' messages
// between passes (and between a pass's two messages); both are stepped over
// as MIDI receivers do. What the
// bytes lose is put back so that a batch makes the same bytes again: the
// case of letters and the characters without a code of their own (every code
// reads back as the character that makes it), the program number behind slot
// 7F (0 makes it again), and the fill of the first line (the batch fills
// again).
#include "companion/decode.h"

#include <array>
#include <cstdio>

#include "dialogue/codes.h"

namespace {

const uint8_t FIRST_REAL_TIME = 0xF8;
const uint8_t FIRST_STATUS = 0x80;
// The bytes of a skipped message that its note shows.
const size_t SHOWN_MESSAGE_BYTES = 8;
const char BYTE_ORDER_MARK[] = "\xEF\xBB\xBF";

std::string byteText(uint8_t byte) {
    char text[3];
    std::snprintf(text, sizeof text, "%02X", byte);
    return text;
}

bool fault(SysexDecoder& decoder, size_t offset, const std::string& what) {
    decoder.failed = true;
    decoder.faultOffset = offset;
    decoder.fault = what;
    return false;
}

uint8_t byteAt(const std::string& bytes, size_t index) {
    return static_cast<uint8_t>(bytes[index]);
}

// The index of the first byte at or after index that is no real-time byte.
size_t skipRealTime(const std::string& bytes, size_t index) {
    while (index < bytes.size() && byteAt(bytes, index) >= FIRST_REAL_TIME) ++index;
    return index;
}

// Moves the decoder past real-time bytes; returns whether a byte follows.
bool atByte(SysexDecoder& decoder) {
    decoder.index = skipRealTime(decoder.bytes, decoder.index);
    return decoder.index < decoder.bytes.size();
}

// Takes the byte at the decoder's index when it is expected; else a fault
// that says what stands there and what should.
bool expect(SysexDecoder& decoder, uint8_t expected, const char* where) {
    const std::string& bytes = decoder.bytes;
    if (!atByte(decoder)) {
        return fault(decoder, decoder.index, std::string("the bytes end where ") + where);
    }
    const uint8_t byte = static_cast<uint8_t>(bytes[decoder.index]);
    if (byte != expected) {
        return fault(decoder, decoder.index, byteText(byte) + " where " + where);
    }
    ++decoder.index;
    return true;
}

// Steps over the complete messages of other kinds that stand at the
// decoder's index: F0, a maker byte other than the Tarnvox's 77 and 7B, data
// bytes, F7. A fault when one does not end with F7.
bool skipOtherMessages(SysexDecoder& decoder) {
    const std::string& bytes = decoder.bytes;
    for (;;) {
        if (!atByte(decoder) || byteAt(bytes, decoder.index) != SYSEX_START) return true;
        const size_t start = decoder.index;
        const size_t maker = skipRealTime(bytes, start + 1);
        if (maker == bytes.size()) return true;  // the caller tells where it ends
        const uint8_t makerByte = byteAt(bytes, maker);
        if (makerByte == NAME_MESSAGE || makerByte == PROGRAM_MESSAGE) return true;
        if (makerByte >= FIRST_STATUS) {
            return fault(decoder, maker,
                         byteText(makerByte) +
                             " after F0, where a message's "
                             "maker byte (00 to 7F) stands");
        }
        size_t at = maker + 1;
        for (;; ++at) {
            at = skipRealTime(bytes, at);
            if (at == bytes.size()) {
                return fault(decoder, at,
                             "the bytes end inside the message F0 " + byteText(makerByte) +
                                 " that begins at byte offset " + std::to_string(start));
            }
            const uint8_t byte = byteAt(bytes, at);
            if (byte == SYSEX_END) break;
            if (byte >= FIRST_STATUS) {
                return fault(decoder, at,
                             byteText(byte) + " inside the message F0 " + byteText(makerByte) +
                                 " that begins at byte offset " + std::to_string(start) +
                                 ", which ends with F7");
            }
        }
        decoder.skipped.push_back(SkippedMessage{start, at + 1 - start});
        decoder.index = at + 1;
    }
}

// Where SYSEX text begins: after a UTF-8 byte order mark, if there is one.
size_t textStart(const std::string& text) {
    return text.compare(0, 3, BYTE_ORDER_MARK) == 0 ? 3 : 0;
}

bool isBlank(char byte) {
    return byte == ' ' || byte == '\t' || byte == '\r' || byte == '\n' || byte == '\0';
}

// Whether a byte order mark stands at index, at the start of a line after
// the first: where two exported files were joined into one.
bool isLaterByteOrderMark(const std::string& text, size_t index) {
    return index > 0 && (text[index - 1] == '\n' || text[index - 1] == '\r') &&
           text.compare(index, 3, BYTE_ORDER_MARK) == 0;
}

int hexDigit(char digit) {
    if (digit >= '0' && digit <= '9') return digit - '0';
    if (digit >= 'A' && digit <= 'F') return digit - 'A' + 10;
    if (digit >= 'a' && digit <= 'f') return digit - 'a' + 10;
    return -1;
}

std::string shownCharacter(char byte) {
    const unsigned char value = static_cast<unsigned char>(byte);
    if (value >= 0x21 && value < 0x7F) return std::string("'") + byte + "'";
    return "byte " + byteText(value);
}

// codeCharacter for every byte, looked up once: a bank has tens of thousands
// of codes. 0 marks a byte without a character (no character is byte 0).
const std::array<char, 256>& characterOfCode() {
    static const std::array<char, 256> table = [] {
        std::array<char, 256> characters{};
        for (int code = 0; code < 256; ++code) {
            characters[code] = codeCharacter(static_cast<uint8_t>(code)).value_or('\0');
        }
        return characters;
    }();
    return table;
}

std::string withoutTrailingBlanks(const std::string& line) {
    const size_t end = line.find_last_not_of(' ');
    return end == std::string::npos ? std::string() : line.substr(0, end + 1);
}

}  // namespace

SysexDecoder startSysexDecoder(const std::string& bytes) {
    return SysexDecoder{bytes, 0, false, 0, std::string(), {}};
}

bool decodeNextPass(SysexDecoder& decoder, DecodedPass& pass) {
    const std::string& bytes = decoder.bytes;
    if (decoder.failed || !skipOtherMessages(decoder) || !atByte(decoder)) return false;
    pass = DecodedPass();
    pass.offset = decoder.index;
    if (!expect(decoder, SYSEX_START, "a pass begins with F0 77") ||
        !expect(decoder, NAME_MESSAGE, "a pass begins with F0 77")) {
        return false;
    }
    std::string names;
    for (;;) {
        if (!atByte(decoder)) {
            return fault(decoder, decoder.index, "the bytes end inside the name codes");
        }
        const uint8_t byte = static_cast<uint8_t>(bytes[decoder.index]);
        if (byte == NAME_END) break;
        const char character = characterOfCode()[byte];
        if (character == '\0') {
            return fault(decoder, decoder.index,
                         byteText(byte) + " is no character code, nor 75 that ends the names");
        }
        if (names.size() == 2 * NAME_LINE_CHARACTERS) {
            return fault(decoder, decoder.index,
                         "a 17th name code, where a pass has at most 16 (two lines of 8)");
        }
        names += character;
        ++decoder.index;
    }
    ++decoder.index;
    if (!expect(decoder, SYSEX_END, "the name message ends with 75 F7") ||
        !skipOtherMessages(decoder) ||
        !expect(decoder, SYSEX_START, "the program message begins with F0 7B") ||
        !expect(decoder, PROGRAM_MESSAGE, "the program message begins with F0 7B")) {
        return false;
    }
    if (!atByte(decoder)) {
        return fault(decoder, decoder.index, "the bytes end inside the program message");
    }
    const uint8_t slot = static_cast<uint8_t>(bytes[decoder.index]);
    if (slot == SYSEX_END) {
        if (names.size() > NAME_LINE_CHARACTERS) {
            return fault(decoder, decoder.index,
                         "F7 with no program slot after " + std::to_string(names.size()) +
                             " name codes; a pass without a slot has at most 8");
        }
        ++decoder.index;
        pass.firstLine = std::move(names);
        return true;
    }
    if (slot > UNUSED_PROGRAM_SLOT) {
        return fault(decoder, decoder.index,
                     byteText(slot) + " where the program slot (00 to 7F) or F7 stands");
    }
    if (names.size() <= NAME_LINE_CHARACTERS) {
        return fault(decoder, decoder.index,
                     "a program slot after " + std::to_string(names.size()) + " name code" +
                         (names.size() == 1 ? "" : "s") + "; a pass with a slot has 9 to 16");
    }
    ++decoder.index;
    if (!expect(decoder, slot, "the program slot is sent twice") ||
        !expect(decoder, SYSEX_END, "the program message ends with F7")) {
        return false;
    }
    pass.hasSlot = true;
    pass.slot = slot;
    pass.firstLine = withoutTrailingBlanks(names.substr(0, NAME_LINE_CHARACTERS));
    pass.secondLine = names.substr(NAME_LINE_CHARACTERS);
    return true;
}

DecodeResult decodeSysex(const std::string& bytes) {
    DecodeResult result;
    SysexDecoder decoder = startSysexDecoder(bytes);
    DecodedPass pass;
    while (decodeNextPass(decoder, pass)) result.passes.push_back(pass);
    result.skipped = std::move(decoder.skipped);
    result.failed = decoder.failed;
    result.faultOffset = decoder.faultOffset;
    result.fault = decoder.fault;
    return result;
}

BankForm bankForm(const std::string& content) {
    const size_t binaryStart = skipRealTime(content, 0);
    if (binaryStart < content.size() && byteAt(content, binaryStart) == SYSEX_START) {
        return BANK_SYX;
    }
    size_t index = textStart(content);
    while (index < content.size() && isBlank(content[index])) ++index;
    if (index == content.size()) return BANK_EMPTY;
    for (; index < content.size() && !isBlank(content[index]); ++index) {
        if (hexDigit(content[index]) < 0) return BANK_NEITHER;
    }
    return BANK_TEXT;
}

SysexTextBytes readSysexText(const std::string& text) {
    SysexTextBytes result;
    result.bytes.reserve(text.size() / 3 + 1);
    size_t index = textStart(text);
    while (index < text.size()) {
        if (isBlank(text[index])) {
            ++index;
            continue;
        }
        if (isLaterByteOrderMark(text, index)) {
            result.laterByteOrderMarks.push_back(index);
            index += 3;
            continue;
        }
        const int high = hexDigit(text[index]);
        if (high < 0) {
            result.failed = true;
            result.faultOffset = index;
            result.fault = shownCharacter(text[index]) + " is no hexadecimal digit";
            break;
        }
        const int low = index + 1 < text.size() ? hexDigit(text[index + 1]) : -1;
        if (low < 0) {
            result.failed = true;
            result.faultOffset = index;
            result.fault = "a single hexadecimal digit where a byte has two";
            break;
        }
        result.bytes += static_cast<char>(high * 16 + low);
        index += 2;
    }
    if (result.failed) result.bytes.clear();
    return result;
}

size_t sysexTextOffset(const std::string& text, size_t byteIndex) {
    size_t index = textStart(text);
    size_t pairs = 0;
    while (index < text.size()) {
        if (isBlank(text[index])) {
            ++index;
            continue;
        }
        if (isLaterByteOrderMark(text, index)) {
            index += 3;
            continue;
        }
        if (pairs == byteIndex) return index;
        ++pairs;
        index += 2;
    }
    return text.size();
}

TextPlace textPlace(const std::string& text, size_t offset) {
    TextPlace place;
    for (size_t index = textStart(text); index < offset && index < text.size(); ++index) {
        if (text[index] == '\n') {
            ++place.line;
            place.column = 1;
        } else {
            ++place.column;
        }
    }
    return place;
}

std::string skippedMessageText(const std::string& bytes, const SkippedMessage& message) {
    std::string text;
    const size_t shown =
        message.length < SHOWN_MESSAGE_BYTES ? message.length : SHOWN_MESSAGE_BYTES;
    for (size_t index = 0; index < shown; ++index) {
        if (index > 0) text += ' ';
        text += byteText(byteAt(bytes, message.offset + index));
    }
    return message.length > shown ? text + " …" : text;
}

std::string decodedProgramText(const DecodedPass& pass) {
    if (pass.hasSlot) return std::to_string(pass.slot == UNUSED_PROGRAM_SLOT ? 0 : pass.slot + 1);
    return pass.firstLine.empty() ? "0" : "";
}

std::string csvField(const std::string& text, char delimiter) {
    const bool edgeBlank = !text.empty() && (text.front() == ' ' || text.back() == ' ');
    const std::string special = std::string("\"\r\n") + delimiter;
    if (!edgeBlank && text.find_first_of(special) == std::string::npos) return text;
    std::string field = "\"";
    for (char byte : text) field += byte == '"' ? std::string("\"\"") : std::string(1, byte);
    return field + "\"";
}

void appendDecodedCsvHeader(char delimiter, std::string& csv) {
    csv += std::string("program") + delimiter + "first" + delimiter + "second\n";
}

void appendDecodedCsvRow(const DecodedPass& pass, char delimiter, std::string& csv) {
    csv += decodedProgramText(pass);
    csv += delimiter;
    csv += csvField(pass.firstLine, delimiter);
    csv += delimiter;
    csv += csvField(pass.secondLine, delimiter);
    csv += '\n';
}

void appendDecodedTableHeader(std::string& table) {
    table += " pass  slot  program  first       second\n";
}

void appendDecodedTableRow(size_t number, const DecodedPass& pass, std::string& table) {
    char start[32];
    std::snprintf(start, sizeof start, "%5zu  ", number);
    table += start;
    if (!pass.hasSlot) {
        table += "-     -        |" + pass.firstLine + "|";
        table += std::string(pass.firstLine.size() < NAME_LINE_CHARACTERS
                                 ? NAME_LINE_CHARACTERS - pass.firstLine.size()
                                 : 0,
                             ' ');
        table += "  first line alone, no slot\n";
        return;
    }
    const std::string program =
        pass.slot == UNUSED_PROGRAM_SLOT ? "none" : std::to_string(pass.slot + 1);
    table += byteText(pass.slot) + "    " + program + std::string(9 - program.size(), ' ');
    std::string first = pass.firstLine;
    first.resize(NAME_LINE_CHARACTERS, ' ');
    std::string second = pass.secondLine;
    second.resize(NAME_LINE_CHARACTERS, ' ');
    table += "|" + first + "|  |" + second + "|\n";
}
