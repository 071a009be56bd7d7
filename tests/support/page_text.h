// Reads a page back as text, the way a person reads the screen: each 8 x 16
// cell is matched against the font's glyphs, in either colour order (the
// block cursor inverts a cell).
#pragma once

#include <string>
#include <vector>

#include "console/screen/screen.h"

// The characters of text row `row` (1-based), 80 bytes, trailing blanks
// removed. A cell that matches no glyph reads as '?'.
std::string pageRowText(const PageView& page, int row);
// All rows of the page, 1-based row r at index r - 1.
std::vector<std::string> pageRows(const PageView& page);
// Whether the cell at (row, column) is shown inverted (the block cursor).
bool cellInverted(const PageView& page, int row, int column);

// The same, read through the page's view.
inline std::string pageRowText(const ScreenPage& page, int row) {
    return pageRowText(viewOfPage(page), row);
}
inline std::vector<std::string> pageRows(const ScreenPage& page) {
    return pageRows(viewOfPage(page));
}
inline bool cellInverted(const ScreenPage& page, int row, int column) {
    return cellInverted(viewOfPage(page), row, column);
}
