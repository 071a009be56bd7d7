#include "platform/platform.h"
bool platformSetClipboardText(const std::string&) { return false; }
