// The shared strict UTF-8 decoder as one table: every form of each length at
// its bounds, and each way a sequence is not well-formed.
#include <gtest/gtest.h>

#include <string>

#include "rules/utf8.h"

namespace {

TEST(Utf8, DecodesShortestFormsAndRefusesEveryOtherSequence) {
    const struct {
        std::string bytes;
        size_t length;  // 0: not well-formed
        uint32_t codePoint;
    } cases[] = {
        {"A", 1, 'A'},
        {std::string(1, '\0'), 1, 0},
        {"\x7F", 1, 0x7F},
        {"\xC2\x80", 2, 0x80},
        {"\xC3\xA9", 2, 0xE9},
        {"\xDF\xBF", 2, 0x7FF},
        {"\xE0\xA0\x80", 3, 0x800},
        {"\xE2\x82\xAC", 3, 0x20AC},
        {"\xED\x9F\xBF", 3, 0xD7FF},
        {"\xEE\x80\x80", 3, 0xE000},
        {"\xEF\xBF\xBF", 3, 0xFFFF},
        {"\xF0\x90\x80\x80", 4, 0x10000},
        {"\xF0\x9F\x8E\xB9", 4, 0x1F3B9},
        {"\xF4\x8F\xBF\xBF", 4, 0x10FFFF},
        {"\xC3\xA9tail", 2, 0xE9},  // only the first sequence counts
        // Overlong forms: "/" as two, three and four bytes, and the longest
        // values that a shorter form holds.
        {"\xC0\xAF", 0, 0},
        {"\xC1\xBF", 0, 0},
        {"\xE0\x80\xAF", 0, 0},
        {"\xE0\x9F\xBF", 0, 0},
        {"\xF0\x80\x80\xAF", 0, 0},
        {"\xF0\x8F\xBF\xBF", 0, 0},
        // Surrogates, and values past U+10FFFF.
        {"\xED\xA0\x80", 0, 0},
        {"\xED\xBF\xBF", 0, 0},
        {"\xF4\x90\x80\x80", 0, 0},
        {"\xF5\x80\x80\x80", 0, 0},
        {"\xF8\x88\x80\x80\x80", 0, 0},
        {"\xFF", 0, 0},
        // A continuation byte with nothing to continue.
        {"\x80", 0, 0},
        {"\xBF\x41", 0, 0},
        // Cut short by the end or by a byte that does not continue it.
        {"\xC3", 0, 0},
        {"\xE2\x82", 0, 0},
        {"\xF0\x9F\x8E", 0, 0},
        {"\xC3\x41", 0, 0},
        {"\xE2\x82\x41", 0, 0},
        {"\xF0\x9F\x8E\xC3\xA9", 0, 0},
        {"", 0, 0},
    };
    for (const auto& c : cases) {
        const std::string shown = ::testing::PrintToString(c.bytes);
        uint32_t codePoint = 0xDEAD;
        EXPECT_EQ(decodeUtf8(c.bytes.data(), c.bytes.size(), codePoint), c.length) << shown;
        EXPECT_EQ(codePoint, c.length != 0 ? c.codePoint : 0xDEAD) << shown;
        EXPECT_EQ(utf8SequenceLength(c.bytes, 0), c.length) << shown;
    }
}

TEST(Utf8, ReadsNoByteBeyondTheFirstThatDoesNotFit) {
    // The size given runs past the text's 0 byte; the decoder stops at it.
    const char text[] = "\xE2\x82";
    uint32_t codePoint = 0;
    EXPECT_EQ(decodeUtf8(text, 4, codePoint), 0u);
    EXPECT_EQ(utf8SequenceLength("ab\xC3\xA9", 2), 2u);
    EXPECT_EQ(utf8SequenceLength("ab", 2), 0u) << "the end of the text";
}

}  // namespace
