// The value of a typed line: the quoting rules and the 16-bit conversion.
// Pure functions with no console state, shared by the console's line input
// and the command-line companion, so that both take numbers exactly as the
// number prompt does.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

// The value text of a typed line by the quoting rules, or nothing when the
// line is refused.
std::optional<std::string> parseQuotedValue(const std::string& line);
// The 16-bit value of a value text, or nothing when it is refused.
std::optional<int16_t> convertInt16(const std::string& valueText);
