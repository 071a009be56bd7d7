// Stand-in until the keyboard lands.
#include "console/keyboard/keyboard.h"
bool isKeyDown(int32_t) { return false; }
void addToKeysDown(int32_t) {}
void removeFromKeysDown(int32_t) {}
void onKeyDown(int32_t) {}
void onKeyUp(int32_t) {}
void onGlutKeyboard(unsigned char, int, int) {}
void onGlutKeyboardUp(unsigned char, int, int) {}
void onGlutSpecial(int, int, int) {}
void onGlutSpecialUp(int, int, int) {}
void resetKeyboardForTests() {}
