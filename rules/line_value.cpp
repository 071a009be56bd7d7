// The value of a typed line: the quoting rules that cut the value text out of
// the line, and the conversion of that text into a signed 16-bit number in
// its decimal, hexadecimal (&H) and octal (&O) forms. Pure functions; the
// line input calls them after every key to decide whether to keep the key.
#include "rules/line_value.h"

namespace {

enum QuoteState { QUOTE_NONE, QUOTE_OPEN, QUOTE_CLOSED };

constexpr int64_t LARGEST_INT16 = 32767;
constexpr int64_t LARGEST_NEGATED_INT16 = 32768;
// The hexadecimal and octal forms spell a 16-bit pattern.
constexpr int64_t LARGEST_BIT_PATTERN = 65535;
// "&H" and four digits; "&O" and six digits.
constexpr size_t LONGEST_HEX_TEXT = 6;
constexpr size_t LONGEST_OCTAL_TEXT = 8;

int hexDigitValue(char byte) {
    if (byte >= '0' && byte <= '9') return byte - '0';
    if (byte >= 'A' && byte <= 'F') return byte - 'A' + 10;
    if (byte >= 'a' && byte <= 'f') return byte - 'a' + 10;
    return -1;
}

int octalDigitValue(char byte) {
    if (byte >= '0' && byte <= '7') return byte - '0';
    return -1;
}

// The digits after a two-byte prefix ("&H", "&O") as an unsigned bit pattern.
// The length check comes first, so the value never grows past 64 bits.
std::optional<int16_t> convertBitPattern(const std::string& valueText, size_t longestText,
                                         int radix, int (*digitValue)(char)) {
    if (valueText.size() > longestText) return std::nullopt;
    int64_t value = 0;
    for (size_t index = 2; index < valueText.size(); ++index) {
        int digit = digitValue(valueText[index]);
        if (digit < 0) return std::nullopt;
        value = value * radix + digit;
    }
    if (value > LARGEST_BIT_PATTERN) return std::nullopt;
    return static_cast<int16_t>(static_cast<uint16_t>(value));
}

std::optional<int16_t> convertDecimal(const std::string& valueText) {
    size_t index = 0;
    bool negative = false;
    if (valueText[0] == '-') {
        negative = true;
        index = 1;
    }
    if (index + 1 < valueText.size() && valueText[index] == '0') return std::nullopt;
    int64_t largest = negative ? LARGEST_NEGATED_INT16 : LARGEST_INT16;
    int64_t magnitude = 0;
    for (; index < valueText.size(); ++index) {
        char byte = valueText[index];
        if (byte < '0' || byte > '9') return std::nullopt;
        magnitude = magnitude * 10 + (byte - '0');
        // Checked at every digit: a value text can be 255 bytes long, far
        // more digits than 64 bits hold.
        if (magnitude > largest) return std::nullopt;
    }
    return static_cast<int16_t>(negative ? -magnitude : magnitude);
}

}  // namespace

std::optional<std::string> parseQuotedValue(const std::string& line) {
    std::string valueText;
    QuoteState state = QUOTE_NONE;
    for (size_t index = 0; index < line.size(); ++index) {
        char byte = line[index];
        if (state == QUOTE_CLOSED) return std::nullopt;
        // A comma outside quotes would start a second value; the line input
        // fills exactly one variable.
        if (byte == ',' && state != QUOTE_OPEN) return std::nullopt;
        if (byte == '"' && index == 0) {
            state = QUOTE_OPEN;
        } else if (byte == '"' && state == QUOTE_OPEN) {
            state = QUOTE_CLOSED;
        } else {
            valueText += byte;
        }
    }
    return valueText;
}

std::optional<int16_t> convertInt16(const std::string& valueText) {
    if (valueText.empty()) return 0;
    if (valueText[0] == '&') {
        if (valueText.size() == 1) return 0;
        char form = valueText[1];
        if (form == 'H' || form == 'h') {
            return convertBitPattern(valueText, LONGEST_HEX_TEXT, 16, hexDigitValue);
        }
        if (form == 'O' || form == 'o') {
            return convertBitPattern(valueText, LONGEST_OCTAL_TEXT, 8, octalDigitValue);
        }
        return std::nullopt;
    }
    return convertDecimal(valueText);
}
