// The Tarnvox character set and program-slot codes, and the text of the two
// System Exclusive messages that rename a program. A code is two uppercase
// hexadecimal digits (characterCode); in the message text each is followed
// by a blank but the last F7. Texts are byte strings.
#include "dialogue/codes.h"

#include <array>

namespace {

struct CharacterCodeEntry {
    uint8_t character;
    const char* code;
};

// Letters match in either case; they are tested separately below. The digits
// take every second code, and the caret's 4E is the device's own choice.
constexpr std::array<CharacterCodeEntry, 21> CharacterCodeTable = {{
    {'0', "1B"},  {'1', "1D"}, {'2', "1F"}, {'3', "21"}, {'4', "23"}, {'5', "25"}, {'6', "27"},
    {'7', "29"},  {'8', "2B"}, {'9', "2D"}, {'+', "2F"}, {'-', "30"}, {'*', "31"}, {'/', "32"},
    {'\\', "33"}, {'>', "34"}, {'<', "35"}, {'.', "36"}, {'_', "37"}, {'^', "4E"}, {'|', "39"},
}};

const char HEX_DIGITS[] = "0123456789ABCDEF";

std::string twoHexDigits(unsigned value) {
    return std::string{HEX_DIGITS[(value >> 4) & 0xF], HEX_DIGITS[value & 0xF]};
}

// A byte as the text carries it: two digits and a blank.
std::string codeText(uint8_t byte) { return twoHexDigits(byte) + " "; }

}  // namespace

std::string characterCode(uint8_t character) {
    // Only the 26 ASCII letters fold case; no locale is consulted.
    if (character >= 'A' && character <= 'Z') return twoHexDigits(character - 'A' + 1);
    if (character >= 'a' && character <= 'z') return twoHexDigits(character - 'a' + 1);
    for (const CharacterCodeEntry& entry : CharacterCodeTable) {
        if (entry.character == character) return entry.code;
    }
    return "00";
}

std::optional<char> codeCharacter(uint8_t code) {
    if (code == 0) return ' ';
    if (code >= 1 && code <= 26) return static_cast<char>('A' + code - 1);
    const std::string text = twoHexDigits(code);
    for (const CharacterCodeEntry& entry : CharacterCodeTable) {
        if (text == entry.code) return static_cast<char>(entry.character);
    }
    return std::nullopt;
}

void encodeNameLine(const std::string& line, std::string& nameCodes) {
    for (char character : line) {
        nameCodes += characterCode(static_cast<uint8_t>(character));
        nameCodes += ' ';
    }
}

void fillFirstLine(const std::string& firstLine, std::string& nameCodes) {
    for (size_t length = firstLine.size(); length < NAME_LINE_CHARACTERS; ++length) {
        nameCodes += codeText(FILL_CODE);
    }
}

std::string programNumberCode(int16_t programNumber) {
    if (programNumber >= 1 && programNumber <= 127) {
        return twoHexDigits(static_cast<unsigned>(programNumber - 1)) + " ";
    }
    return codeText(UNUSED_PROGRAM_SLOT);
}

std::string buildSysexText(const std::string& nameCodes, const std::string& programCode) {
    std::string sysexText = codeText(SYSEX_START) + codeText(NAME_MESSAGE) + nameCodes;
    sysexText += codeText(NAME_END) + codeText(SYSEX_END);
    sysexText += codeText(SYSEX_START) + codeText(PROGRAM_MESSAGE) + programCode + programCode;
    sysexText += twoHexDigits(SYSEX_END);
    return sysexText;
}

PassCodes encodePass(int16_t programNumber, const std::string& firstLine,
                     const std::string& secondLine) {
    PassCodes pass;
    encodeNameLine(firstLine, pass.nameCodes);
    if (!secondLine.empty()) {
        fillFirstLine(firstLine, pass.nameCodes);
        encodeNameLine(secondLine, pass.nameCodes);
        pass.programCode = programNumberCode(programNumber);
    }
    return pass;
}

std::string buildPassSysex(int16_t programNumber, const std::string& firstLine,
                           const std::string& secondLine) {
    const PassCodes pass = encodePass(programNumber, firstLine, secondLine);
    return buildSysexText(pass.nameCodes, pass.programCode);
}
