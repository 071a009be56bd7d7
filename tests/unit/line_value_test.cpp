// The value of a typed line: quoting rules and the 16-bit conversion, as one
// table of typed lines and the value or refusal each gives.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "console/lineinput/line_input.h"

namespace {

// What the line input does with a candidate line for a number variable.
std::optional<int16_t> numberOfLine(const std::string& line) {
    std::optional<std::string> valueText = parseQuotedValue(line);
    if (!valueText) return std::nullopt;
    return convertInt16(*valueText);
}

constexpr std::optional<int16_t> REFUSED = std::nullopt;

TEST(LineValue, NumberLines) {
    const struct {
        const char* line;
        std::optional<int16_t> value;
    } cases[] = {
        {"", 0},
        {"7", 7},
        {"3276", 3276},
        {"32767", 32767},
        {"32768", REFUSED},
        {"327670", REFUSED},
        {"-", 0},
        {"-0", 0},
        {"-3276", -3276},
        {"-32768", -32768},
        {"-32769", REFUSED},
        {"99999999999999999999999999", REFUSED},  // far past 64 bits
        {"0", 0},
        {"00", REFUSED},
        {"07", REFUSED},
        {"-00", REFUSED},
        {"--1", REFUSED},
        {"1-", REFUSED},
        // Hexadecimal: a 16-bit pattern of at most four digits.
        {"&", 0},
        {"&H", 0},
        {"&h", 0},
        {"&HFFFF", -1},
        {"&hffff", -1},
        {"&H8000", -32768},
        {"&H7FFF", 32767},
        {"&H1a", 26},
        {"&H0FFF", 4095},
        {"&H0FFFF", REFUSED},
        {"&H10000", REFUSED},
        {"&HG", REFUSED},
        {"&H-1", REFUSED},
        // Octal: at most six digits, at most 65535.
        {"&O", 0},
        {"&o17", 15},
        {"&O177777", -1},
        {"&O100000", -32768},
        {"&O200000", REFUSED},
        {"&O0177777", REFUSED},
        {"&O8", REFUSED},
        {"&X", REFUSED},
        {"&1", REFUSED},
        {"-&H1", REFUSED},
        // Blanks, signs, points, exponents and other letters.
        {" ", REFUSED},
        {"1 ", REFUSED},
        {" 1", REFUSED},
        {"+", REFUSED},
        {"+1", REFUSED},
        {"1.", REFUSED},
        {".5", REFUSED},
        {"1E", REFUSED},
        {"1e2", REFUSED},
        {"A", REFUSED},
        {"\x1b", REFUSED},
        {"\x82", REFUSED},
        // Quoting applies to numbers as well.
        {"\"", 0},
        {"\"12", 12},
        {"\"12\"", 12},
        {"\"12\"3", REFUSED},
        {"1,", REFUSED},
        {"\"1,", REFUSED},  // the comma is part of the value, not a digit
    };
    for (const auto& c : cases) {
        EXPECT_EQ(numberOfLine(c.line), c.value) << "line \"" << c.line << "\"";
    }
}

TEST(LineValue, TextLines) {
    const std::optional<std::string> refused = std::nullopt;
    const struct {
        std::string line;
        std::optional<std::string> value;
    } cases[] = {
        {"", ""},
        {"  AB ", "  AB "},
        {"A\"B\"", "A\"B\""},  // a quote after the first byte is text
        {"\"", ""},
        {"\"A,B", "A,B"},  // inside open quotes a comma is text
        {"\"A,B\"", "A,B"},
        {"\"A\"", "A"},
        {"\"A\"B", refused},  // nothing may follow the closing quote
        {"\"A\" ", refused},
        {"\"A\"\"", refused},
        {"\"A\",", refused},
        {"\"\"", ""},
        {"A,", refused},
        {",", refused},
        {std::string("A\0\x1b\xff", 4), std::string("A\0\x1b\xff", 4)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parseQuotedValue(c.line), c.value) << "line \"" << c.line << "\"";
    }
}

}  // namespace
