// The browser's key events in the console's key language
// (console/keyboard/key_events.h): which key code a KeyboardEvent reports. Pure,
// so that the table can be checked without a browser.
#pragma once

#include <cstdint>

// The key code of a key-down with the event's `key` and `code` values
// (UTF-8) and whether Ctrl was held; 0 for a key the console is not told
// about (Meta, AltGr, the lock keys, a dead key, an input method's key).
int32_t consoleCodeOfKey(const char* key, const char* code, bool ctrl);
