// Reads a page back as text for the tests. Each 8 x 16 cell of a pixel page is
// turned into a 128-bit ink pattern and looked up among the font's glyphs:
// first with the page's foreground as ink (normal print), then with the
// cell's other colour as ink (a cell inverted by the block cursor). A cell of
// one colour reads as a blank, inverted unless it has the background colour,
// so a full block (219) reads as an inverted blank. Text pages (mode 0) hold
// the characters themselves.
#include "tests/support/page_text.h"

#include <cstdint>

#include "console/screen/font_8x16.h"

namespace {

constexpr int CELL_PIXELS = GLYPH_WIDTH * GLYPH_HEIGHT;

struct Pattern {
    uint64_t high = 0;
    uint64_t low = 0;
    bool operator==(const Pattern&) const = default;
    void set(int bit) { (bit < 64 ? high : low) |= uint64_t(1) << (bit % 64); }
    bool empty() const { return high == 0 && low == 0; }
};

struct DecodedCell {
    char character;
    bool inverted;
};

struct GlyphPatterns {
    Pattern ofCode[256];
    GlyphPatterns() {
        for (int code = 0; code < 256; code++) {
            for (int i = 0; i < CELL_PIXELS; i++) {
                if (FONT_8X16[code * CELL_PIXELS + i] != 0) ofCode[code].set(i);
            }
        }
    }
};

const Pattern& glyphPattern(int code) {
    static const GlyphPatterns patterns;  // built once, on first use
    return patterns.ofCode[code];
}

// Glyph codes in search order: printable ASCII before the rest, so that a
// glyph that the font draws twice reads as its ASCII character.
int matchGlyph(const Pattern& pattern) {
    for (int code = 32; code < 127; code++) {
        if (glyphPattern(code) == pattern) return code;
    }
    for (int code = 0; code < 256; code++) {
        if ((code < 32 || code >= 127) && glyphPattern(code) == pattern) return code;
    }
    return -1;
}

DecodedCell decodeCell(const PageView& page, int row, int column) {
    if (page.pixels == nullptr) return {'?', false};
    if (page.isText) {
        const uint8_t* cell = page.pixels + (size_t(row - 1) * page.width + (column - 1)) * 2;
        uint8_t attribute = cell[1];
        bool inverted = (attribute & 0x0F) < (attribute >> 4);
        return {char(cell[0]), inverted};
    }
    const uint8_t* origin = page.pixels + size_t(row - 1) * GLYPH_HEIGHT * page.width +
                            size_t(column - 1) * GLYPH_WIDTH;
    uint8_t values[CELL_PIXELS];
    for (int r = 0; r < GLYPH_HEIGHT; r++) {
        for (int k = 0; k < GLYPH_WIDTH; k++)
            values[r * GLYPH_WIDTH + k] = origin[size_t(r) * page.width + k];
    }
    uint8_t foreground = uint8_t(page.foreground & page.colourMask);
    uint8_t background = uint8_t(page.background & page.colourMask);
    uint8_t otherColour = values[0];
    for (int i = 0; i < CELL_PIXELS; i++) {
        if (values[i] != foreground) {
            otherColour = values[i];
            break;
        }
    }
    Pattern inkIsForeground;
    Pattern inkIsOther;
    for (int i = 0; i < CELL_PIXELS; i++) {
        if (values[i] == foreground) {
            inkIsForeground.set(i);
        } else if (values[i] == otherColour) {
            inkIsOther.set(i);
        } else {
            return {'?', false};  // a third colour: no glyph of this page
        }
    }
    if (inkIsForeground.empty()) return {' ', otherColour != background};
    if (inkIsOther.empty()) return {' ', foreground != background};
    int code = matchGlyph(inkIsForeground);
    if (code >= 0) return {char(code), false};
    code = matchGlyph(inkIsOther);
    if (code >= 0) return {char(code), true};
    return {'?', false};
}

int columnsOf(const PageView& page) { return page.isText ? page.width : page.width / GLYPH_WIDTH; }
int rowsOf(const PageView& page) { return page.isText ? page.height : page.height / GLYPH_HEIGHT; }

}  // namespace

std::string pageRowText(const PageView& page, int row) {
    std::string text;
    if (row < 1 || row > rowsOf(page)) return text;
    for (int column = 1; column <= columnsOf(page); column++)
        text += decodeCell(page, row, column).character;
    size_t end = text.find_last_not_of(' ');
    text.erase(end == std::string::npos ? 0 : end + 1);
    return text;
}

std::vector<std::string> pageRows(const PageView& page) {
    std::vector<std::string> rows;
    for (int row = 1; row <= rowsOf(page); row++) rows.push_back(pageRowText(page, row));
    return rows;
}

bool cellInverted(const PageView& page, int row, int column) {
    if (row < 1 || row > rowsOf(page) || column < 1 || column > columnsOf(page)) return false;
    return decodeCell(page, row, column).inverted;
}
