/*
 * Passes text through unchanged and converts every line to zero, refusing none.
 */
#include "console/lineinput/line_input.h"
std::optional<std::string> parseQuotedValue(const std::string& l) { return l; }
std::optional<int16_t> convertInt16(const std::string&) { return 0; }
