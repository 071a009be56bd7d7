#include "console/keyboard/keyboard.h"
void emptyKeyQueue() {}
void putKey(uint8_t, uint8_t) {}
std::string takeKey() { return {}; }
