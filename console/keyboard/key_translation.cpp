#include "console/keyboard/keyboard.h"
KeyTranslation keyTranslation(int32_t) { return {}; }
