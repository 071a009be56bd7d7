// The rows of the shown page as text. Each cell is matched against the
// font's 256 glyphs, as it stands (foreground on background) and inverted
// (the line input's block cursor, drawn by inverting the cell): the page is
// white on black, so a pixel of palette entry 0 is background and any other
// is foreground. A cell that matches no glyph reads as a blank. Where glyphs
// look alike (the blank ones), the printable ASCII character wins.
#include "platform/web/web_reader.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "console/screen/font_8x16.h"
#include "platform/web/web_bridge.h"

namespace {

constexpr int CELL_WIDTH = 8;
constexpr int CELL_HEIGHT = 16;

using GlyphBits = std::array<uint8_t, CELL_HEIGHT>;

// The font's glyphs as bits, and an open-addressed table from a glyph's
// bits to its code (slot value code + 1, 0 empty), built once: a cell is
// found in a probe or two.
constexpr size_t GLYPH_SLOTS = 1024;

struct GlyphTable {
    GlyphBits bits[256];
    uint16_t slots[GLYPH_SLOTS];
};

size_t slotOf(const GlyphBits& bits) {
    uint32_t hash = 2166136261u;
    for (uint8_t byte : bits) hash = (hash ^ byte) * 16777619u;
    return hash % GLYPH_SLOTS;
}

const GlyphTable& glyphTable() {
    static const GlyphTable table = [] {
        GlyphTable made{};
        auto add = [&](int code) {
            GlyphBits& bits = made.bits[code];
            for (int y = 0; y < CELL_HEIGHT; ++y)
                for (int x = 0; x < CELL_WIDTH; ++x)
                    if (FONT_8X16[code * 128 + y * 8 + x]) bits[y] |= uint8_t(0x80 >> x);
            size_t slot = slotOf(bits);
            for (; made.slots[slot] != 0; slot = (slot + 1) % GLYPH_SLOTS)
                if (made.bits[made.slots[slot] - 1] == bits) return;  // the first added stays
            made.slots[slot] = uint16_t(code + 1);
        };
        for (int code = 32; code < 127; ++code) add(code);
        for (int code = 0; code < 32; ++code) add(code);
        for (int code = 127; code < 256; ++code) add(code);
        return made;
    }();
    return table;
}

// The code of the glyph with these bits, or -1.
int glyphCode(const GlyphBits& bits) {
    const GlyphTable& table = glyphTable();
    for (size_t slot = slotOf(bits); table.slots[slot] != 0; slot = (slot + 1) % GLYPH_SLOTS)
        if (table.bits[table.slots[slot] - 1] == bits) return table.slots[slot] - 1;
    return -1;
}

// What the reader last read: one byte a cell, rows * columns; the rows
// changed since the page last had them; the block cursor's cell (row and
// column from 0, -1 when there is none).
struct ReaderText {
    int columns = 0;
    int rows = 0;
    std::vector<uint8_t> cells;
    std::vector<uint8_t> cursorAt;  // per cell: 1 where the cell is inverted
    int firstChanged = -1;
    int lastChanged = -1;
};

ReaderText text;

void noteChanged(int row) {
    if (text.firstChanged < 0 || row < text.firstChanged) text.firstChanged = row;
    if (row > text.lastChanged) text.lastChanged = row;
}

void readCell(const PageImage& page, int row, int column) {
    GlyphBits bits{};
    if (!page.blank) {
        for (int y = 0; y < CELL_HEIGHT; ++y) {
            const uint8_t* pixel = page.pixels +
                                   size_t(row * CELL_HEIGHT + y) * size_t(page.width) +
                                   size_t(column * CELL_WIDTH);
            // Most cells are blank, and this runs for every cell of the
            // first picture before the wasm is optimised: a blank pixel row
            // is one load.
            uint64_t row;
            std::memcpy(&row, pixel, sizeof row);
            if (row == 0) continue;
            uint8_t byte = 0;
            for (int x = 0; x < CELL_WIDTH; ++x)
                if (pixel[x] != 0) byte |= uint8_t(0x80 >> x);
            bits[y] = byte;
        }
    }
    // A cell all set is the cursor on a blank (the full block's glyph too,
    // which the dialogue never prints).
    const bool allSet =
        std::all_of(bits.begin(), bits.end(), [](uint8_t byte) { return byte == 0xFF; });
    int code = allSet ? -1 : glyphCode(bits);
    uint8_t inverted = 0;
    if (code < 0) {
        for (uint8_t& byte : bits) byte = uint8_t(~byte);
        code = glyphCode(bits);
        inverted = code >= 0 ? 1 : 0;
    }
    const uint8_t character = code >= 0 ? uint8_t(code) : uint8_t(' ');
    const size_t at = size_t(row) * size_t(text.columns) + size_t(column);
    if (text.cells[at] == character && text.cursorAt[at] == inverted) return;
    text.cells[at] = character;
    text.cursorAt[at] = inverted;
    noteChanged(row);
}

}  // namespace

void readerTakeRectangle(const PageImage& page, const PageRect& r) {
    const int columns = page.width / CELL_WIDTH;
    const int rows = page.height / CELL_HEIGHT;
    if (columns != text.columns || rows != text.rows) {
        text.columns = columns;
        text.rows = rows;
        text.cells.assign(size_t(columns) * size_t(rows), uint8_t(' '));
        text.cursorAt.assign(text.cells.size(), 0);
        if (rows > 0) {
            text.firstChanged = 0;
            text.lastChanged = rows - 1;
        }
    }
    const int lastRow = std::min(rows - 1, (r.y + r.height - 1) / CELL_HEIGHT);
    const int lastColumn = std::min(columns - 1, (r.x + r.width - 1) / CELL_WIDTH);
    for (int row = std::max(0, r.y / CELL_HEIGHT); row <= lastRow; ++row)
        for (int column = std::max(0, r.x / CELL_WIDTH); column <= lastColumn; ++column)
            readCell(page, row, column);
}

void readerShowChanges() {
    if (text.firstChanged < 0) return;
    int cursorRow = -1;
    int cursorColumn = -1;
    for (size_t at = 0; at < text.cursorAt.size(); ++at) {
        if (!text.cursorAt[at]) continue;
        cursorRow = int(at / size_t(text.columns));
        cursorColumn = int(at % size_t(text.columns));
        break;
    }
    tarnvox_reader_rows(text.cells.data(), text.columns, text.firstChanged, text.lastChanged,
                        cursorRow, cursorColumn);
    text.firstChanged = -1;
    text.lastChanged = -1;
}
