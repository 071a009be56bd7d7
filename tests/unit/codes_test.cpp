// Character codes, program-slot codes and the SYSEX text, checked against
// tables of bytes and of whole naming passes.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "dialogue/codes.h"
#include "tests/support/window_passes.h"

namespace {

// Pins the codes from the smallest piece up: a character to its two hex digits, a code back to its
// character, a name line to a run of codes, a program number to its slot code, and at last a whole
// pass. Codes are compared as text, with a blank after each one once lines are built. The tests
// share no state, so when the last one fails alone, the fault lies in how the parts are joined.
struct CharacterCase {
    // An int, because 0x8E and 255 do not fit a signed char and a braced initialiser rejects the
    // narrowing.
    int character;
    const char* code;
};

// Both cases of a letter share a code, and digits take every second one: '3' gives 1B + 2 * 3 = 21
// in hex. '^' has 4E, outside the run of the other symbols.
TEST(CharacterCode, EveryTableRowAndBytesWithoutACode) {
    const CharacterCase cases[] = {
        {'A', "01"},
        {'a', "01"},
        {'B', "02"},
        {'b', "02"},
        {'C', "03"},
        {'c', "03"},
        {'D', "04"},
        {'d', "04"},
        {'E', "05"},
        {'e', "05"},
        {'F', "06"},
        {'f', "06"},
        {'G', "07"},
        {'g', "07"},
        {'H', "08"},
        {'h', "08"},
        {'I', "09"},
        {'i', "09"},
        {'J', "0A"},
        {'j', "0A"},
        {'K', "0B"},
        {'k', "0B"},
        {'L', "0C"},
        {'l', "0C"},
        {'M', "0D"},
        {'m', "0D"},
        {'N', "0E"},
        {'n', "0E"},
        {'O', "0F"},
        {'o', "0F"},
        {'P', "10"},
        {'p', "10"},
        {'Q', "11"},
        {'q', "11"},
        {'R', "12"},
        {'r', "12"},
        {'S', "13"},
        {'s', "13"},
        {'T', "14"},
        {'t', "14"},
        {'U', "15"},
        {'u', "15"},
        {'V', "16"},
        {'v', "16"},
        {'W', "17"},
        {'w', "17"},
        {'X', "18"},
        {'x', "18"},
        {'Y', "19"},
        {'y', "19"},
        {'Z', "1A"},
        {'z', "1A"},
        {'0', "1B"},
        {'1', "1D"},
        {'2', "1F"},
        {'3', "21"},
        {'4', "23"},
        {'5', "25"},
        {'6', "27"},
        {'7', "29"},
        {'8', "2B"},
        {'9', "2D"},
        {'+', "2F"},
        {'-', "30"},
        {'*', "31"},
        {'/', "32"},
        {'\\', "33"},
        {'>', "34"},
        {'<', "35"},
        {'.', "36"},
        {'_', "37"},
        {'^', "4E"},
        {'|', "39"},
        // Bytes without an entry.
        {' ', "00"},
        {'#', "00"},
        {'!', "00"},
        {'?', "00"},
        {'=', "00"},
        {',', "00"},
        {'"', "00"},
        {'@', "00"},
        {'[', "00"},
        {'`', "00"},
        {'{', "00"},
        {0, "00"},
        {128, "00"},
        {0x8E, "00"},
        {255, "00"},
    };
    for (const CharacterCase& c : cases) {
        EXPECT_EQ(characterCode(static_cast<uint8_t>(c.character)), c.code)
            << "character " << c.character;
    }
}

// Read back, every code that some character makes gives a character that
// makes it again (capitals for letters, a blank for 00), and no other byte
// gives one.
TEST(CharacterCode, CodesReadBackToTheCharactersThatMakeThem) {
    std::set<std::string> madeCodes;
    for (int character = 0; character < 256; ++character) {
        madeCodes.insert(characterCode(static_cast<uint8_t>(character)));
    }
    // Counted separately because the check below still holds if both directions lose the same
    // symbol; the total would then drop to 47.
    int readBack = 0;
    for (int code = 0; code < 256; ++code) {
        static const char HEX[] = "0123456789ABCDEF";
        const std::string text = {HEX[code >> 4], HEX[code & 15]};
        const std::optional<char> character = codeCharacter(static_cast<uint8_t>(code));
        EXPECT_EQ(character.has_value(), madeCodes.count(text) == 1) << "code " << text;
        if (!character) continue;
        ++readBack;
        // The round trip starts from the code, not the character: 'a' makes 01, which reads back
        // as 'A', and '#' makes 00, which reads back as a blank.
        EXPECT_EQ(characterCode(static_cast<uint8_t>(*character)), text);
        EXPECT_FALSE(*character >= 'a' && *character <= 'z') << "code " << text;
    }
    EXPECT_EQ(readBack, 48);  // the blank, 26 letters, 10 digits and 11 symbols
    EXPECT_EQ(codeCharacter(0x00), ' ');
    EXPECT_EQ(codeCharacter(0x1A), 'Z');
    EXPECT_EQ(codeCharacter(0x4E), '^');
}

TEST(CharacterCode, LinesAppendCodesAndTheFirstLineIsFilledToEight) {
    std::string codes = "1B ";
    encodeNameLine("a1^", codes);
    EXPECT_EQ(codes, "1B 01 1D 4E ");

    codes.clear();
    encodeNameLine("HELLO", codes);
    // Needs the line itself for its length: HELLO has 5 characters, so 8 - 5 = 3 fillers are
    // appended after the codes already there.
    fillFirstLine("HELLO", codes);
    EXPECT_EQ(codes, "08 05 0C 0C 0F 00 00 00 ");

    std::string blanks;
    encodeNameLine("        ", blanks);
    std::string emptyFilled;
    encodeNameLine("", emptyFilled);
    EXPECT_EQ(emptyFilled, "");
    fillFirstLine("", emptyFilled);
    EXPECT_EQ(blanks, emptyFilled);
    EXPECT_EQ(blanks, "00 00 00 00 00 00 00 00 ");

    std::string full;
    fillFirstLine("ABCDEFGH", full);
    // Nine characters must add nothing; a count of 8 - 9 must not wrap to a huge one.
    fillFirstLine("ABCDEFGHI", full);
    EXPECT_EQ(full, "");
}

// Slots count from 0, so 1 to 127 give the number less one; zero, negatives and anything larger
// all give 7F.
TEST(ProgramNumberCode, OneToOneHundredTwentySevenAndEverythingElse) {
    const struct {
        int16_t number;
        const char* code;
    } cases[] = {
        {1, "00 "},   {2, "01 "}, {16, "0F "}, {17, "10 "},    {64, "3F "},     {127, "7E "},
        {128, "7F "}, {0, "7F "}, {-1, "7F "}, {32767, "7F "}, {-32768, "7F "},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(programNumberCode(c.number), c.code) << "program " << c.number;
    }
}

TEST(SysexText, WholePassesAsTheWindowTypesThem) {
    for (const WindowPass& pass : WINDOW_PASSES) {
        EXPECT_EQ(buildPassSysex(pass.programNumber, pass.firstLine, pass.secondLine),
                  pass.sysexText)
            << pass.programNumber << " \"" << pass.firstLine << "\" \"" << pass.secondLine << "\"";
    }
    // 25 bytes: 2 + 16 name codes + 2 + 2 + 2 + 1. At two digits each with 24 blanks between, that
    // is 74 characters, with no trailing blank.
    EXPECT_EQ(buildPassSysex(127, "ABCDEFGH", "12345678").size(), 74u);
}

}  // namespace
