// Fuzz target: the value of a typed line. Arbitrary byte strings go through
// the line input's quoting rules (parseQuotedValue) and 16-bit conversion
// (convertInt16), and through a reference model written here on its own from
// the rules as the line input states them: both must refuse the same lines
// and give the same values. The bytes are also converted directly, as a
// value text, so the conversion sees texts the quoting rules would refuse.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "console/lineinput/line_input.h"

namespace reference {

// Quoting rules: a comma outside open quotes starts a second value (refused);
// a double quote as the very first byte opens the quote, the next double
// quote closes it, and nothing may follow the closing quote; every other byte
// belongs to the value.
std::optional<std::string> valueTextOf(const std::string& line) {
    bool opened = false;
    bool closed = false;
    std::string value;
    for (size_t position = 0; position < line.size(); ++position) {
        const char byte = line[position];
        if (closed) return std::nullopt;
        if (byte == ',' && !opened) return std::nullopt;
        if (byte == '"' && position == 0) {
            opened = true;
            continue;
        }
        if (byte == '"' && opened) {
            opened = false;
            closed = true;
            continue;
        }
        value.push_back(byte);
    }
    return value;
}

// The digit a byte spells in the given base, or -1.
int digitIn(char byte, int base) {
    const std::string digits = "0123456789abcdef";
    char lower = (byte >= 'A' && byte <= 'F') ? char(byte - 'A' + 'a') : byte;
    for (int value = 0; value < base; ++value) {
        if (digits[size_t(value)] == lower) return value;
    }
    return -1;
}

// "&H" with at most 4 hexadecimal digits, "&O" with at most 6 octal digits,
// the value a 16-bit pattern up to 65535.
std::optional<int16_t> bitPatternOf(const std::string& text, int base, size_t mostDigits) {
    const std::string digits = text.substr(2);
    if (digits.size() > mostDigits) return std::nullopt;
    uint32_t value = 0;
    for (char byte : digits) {
        int digit = digitIn(byte, base);
        if (digit < 0) return std::nullopt;
        value = value * uint32_t(base) + uint32_t(digit);
    }
    if (value > 0xFFFF) return std::nullopt;
    return int16_t(uint16_t(value));
}

// Decimal: an optional minus sign, then digits without a leading zero, at
// most 32767 (32768 after the minus sign). Nothing else is allowed.
std::optional<int16_t> decimalOf(const std::string& text) {
    const bool negative = text[0] == '-';
    const std::string digits = negative ? text.substr(1) : text;
    if (digits.empty()) return 0;
    for (char byte : digits) {
        if (byte < '0' || byte > '9') return std::nullopt;
    }
    if (digits.size() > 1 && digits[0] == '0') return std::nullopt;
    if (digits.size() > 5) return std::nullopt;  // 32768 has five digits
    const long magnitude = std::strtol(digits.c_str(), nullptr, 10);
    if (magnitude > (negative ? 32768 : 32767)) return std::nullopt;
    return int16_t(negative ? -magnitude : magnitude);
}

std::optional<int16_t> int16Of(const std::string& text) {
    if (text.empty()) return 0;
    if (text[0] != '&') return decimalOf(text);
    if (text.size() == 1) return 0;
    switch (text[1]) {
        case 'H':
        case 'h': return bitPatternOf(text, 16, 4);
        case 'O':
        case 'o': return bitPatternOf(text, 8, 6);
        default: return std::nullopt;
    }
}

}  // namespace reference

namespace {

std::string shown(const std::optional<int16_t>& value) {
    return value ? std::to_string(*value) : std::string("refused");
}

void compareConversions(const std::string& valueText, const char* what) {
    const std::optional<int16_t> actual = convertInt16(valueText);
    const std::optional<int16_t> expected = reference::int16Of(valueText);
    if (actual == expected) return;
    std::fprintf(stderr, "convertInt16 of the %s (%zu bytes): %s, reference: %s\n", what,
                 valueText.size(), shown(actual).c_str(), shown(expected).c_str());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string line(reinterpret_cast<const char*>(data), size);

    const std::optional<std::string> value = parseQuotedValue(line);
    const std::optional<std::string> expectedValue = reference::valueTextOf(line);
    if (value != expectedValue) {
        std::fprintf(stderr, "parseQuotedValue (%zu bytes): %s, reference: %s\n", size,
                     value ? ("\"" + *value + "\"").c_str() : "refused",
                     expectedValue ? ("\"" + *expectedValue + "\"").c_str() : "refused");
        std::abort();
    }
    if (value) compareConversions(*value, "line's value text");
    compareConversions(line, "raw bytes");
    return 0;
}
