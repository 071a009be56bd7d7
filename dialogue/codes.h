// The Tarnvox character set and program-slot codes, and the text of the two
// System Exclusive messages that rename a program. Pure functions on texts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

// The characters of one name line: the device shows two lines of 8.
constexpr size_t NAME_LINE_CHARACTERS = 8;

// The bytes that frame the two messages: the name message F0 77, the name
// codes, 75 F7; the program message F0 7B, the program slot twice, F7.
constexpr uint8_t SYSEX_START = 0xF0;
constexpr uint8_t SYSEX_END = 0xF7;
constexpr uint8_t NAME_MESSAGE = 0x77;
constexpr uint8_t NAME_END = 0x75;
constexpr uint8_t PROGRAM_MESSAGE = 0x7B;
// The code that fills a short first line, and the slot of a program number
// outside 1..127.
constexpr uint8_t FILL_CODE = 0x00;
constexpr uint8_t UNUSED_PROGRAM_SLOT = 0x7F;

// The two-digit code of one character byte ("00" when it has none).
std::string characterCode(uint8_t character);
// The character that code stands for, as the companion reads a .syx file
// back: the capital letter, the digit or the symbol, and a blank for 00.
// Nothing for a byte that no character is encoded as. For every character c
// with a code of its own, characterCode(*codeCharacter(code)) is code.
std::optional<char> codeCharacter(uint8_t code);
// Appends "XX " for every character of line, first to last.
void encodeNameLine(const std::string& line, std::string& nameCodes);
// Appends the fill code "00 " for every character that firstLine lacks to
// NAME_LINE_CHARACTERS.
void fillFirstLine(const std::string& firstLine, std::string& nameCodes);
// "XX " for 1..127 (the number minus one), "7F " for every other number.
std::string programNumberCode(int16_t programNumber);
// "F0 77 " + name codes + "75 F7 " + "F0 7B " + program code twice + "F7".
std::string buildSysexText(const std::string& nameCodes, const std::string& programCode);

// What one naming pass sends: its name codes and its program code ("XX " or
// empty).
struct PassCodes {
    std::string nameCodes;
    std::string programCode;
};
// The codes of one pass. The first line is filled to NAME_LINE_CHARACTERS
// and followed by the
// second line and the program code; an empty second line sends the first line
// alone, unfilled, and no program slot. Lines are taken as they stand, one
// character a byte, whatever their length.
PassCodes encodePass(int16_t programNumber, const std::string& firstLine,
                     const std::string& secondLine);
// The SYSEX text of one pass, exactly as the window shows and copies it.
std::string buildPassSysex(int16_t programNumber, const std::string& firstLine,
                           const std::string& secondLine);
