#include "dialogue/codes.h"
std::string characterCode(uint8_t) { return "00"; }
void encodeNameLine(const std::string&, std::string&) {}
void fillFirstLine(const std::string&, std::string&) {}
std::string programNumberCode(int16_t) { return "7F "; }
std::string buildSysexText(const std::string&, const std::string&) { return {}; }
