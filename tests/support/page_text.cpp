#include "tests/support/page_text.h"
std::string pageRowText(const ScreenPage&, int) { return {}; }
std::vector<std::string> pageRows(const ScreenPage&) { return {}; }
bool cellInverted(const ScreenPage&, int, int) { return false; }
