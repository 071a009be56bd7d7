/*
 * Backs drawGlyph's pixel lookup by character code.
 */
#include "console/screen/font_8x16.h"
// One byte per pixel, nonzero for foreground; code 65 starts at 8320.
const uint8_t FONT_8X16[256 * 128] = {};
