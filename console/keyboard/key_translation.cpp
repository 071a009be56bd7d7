// The translation of a key into what a PC keyboard would deliver for it: one
// row per character byte and one per extended key, each with the key's scan
// code and its result without modifier, with Shift, with Ctrl and with Alt.
// The character rows are generated at compile time from the US key layout of
// scan code set 1, so the table and the rules it follows cannot drift apart.
#include <array>

#include "console/keyboard/keyboard.h"

namespace {

// A printable character's key on a US keyboard: its scan code and the
// character the key gives without Shift.
struct UsKey {
    uint8_t scanCode;
    char unshifted;
};

struct UsKeyRun {
    uint8_t firstScanCode;
    const char* unshifted;
    const char* shifted;
};

// Consecutive scan codes of the printable keys, with both faces of each key.
constexpr UsKeyRun US_KEY_RUNS[] = {
    {2, "1234567890-=", "!@#$%^&*()_+"},
    {16, "qwertyuiop[]", "QWERTYUIOP{}"},
    {30, "asdfghjkl;'`", "ASDFGHJKL:\"~"},
    {43, "\\zxcvbnm,./", "|ZXCVBNM<>?"},
};

constexpr UsKey findUsKey(char character) {
    for (const UsKeyRun& run : US_KEY_RUNS) {
        for (int i = 0; run.unshifted[i] != '\0'; ++i) {
            if (run.unshifted[i] == character || run.shifted[i] == character) {
                return {uint8_t(run.firstScanCode + i), run.unshifted[i]};
            }
        }
    }
    return {0, 0};
}

constexpr int32_t ctrlResult(char character, char unshifted) {
    if (character >= 'a' && character <= 'z') return character - 'a' + 1;
    if (character >= 'A' && character <= 'Z') return character - 'A' + 1;
    switch (unshifted) {
        case '[': return 27;
        case '\\': return 28;
        case ']': return 29;
        case '6': return 30;
        case '-': return 31;
        case '2': return 0x0300;
        default: return 0;
    }
}

constexpr int32_t altResult(uint8_t scanCode, char unshifted) {
    if (unshifted >= '1' && unshifted <= '9') return 0x7800 + (unshifted - '1') * 0x100;
    switch (unshifted) {
        case '0': return 0x8100;
        case '-': return 0x8200;
        case '=': return 0x8300;
        default: return scanCode * 0x100;
    }
}

constexpr std::array<KeyTranslation, 256> buildCharacterRows() {
    std::array<KeyTranslation, 256> rows{};
    // Every other byte keeps scan code 0: it passes through untranslated.
    for (int byte = 0; byte < 256; ++byte) rows[byte] = {0, 0, 0, 0, 0};
    for (int byte = 33; byte <= 126; ++byte) {
        char character = char(byte);
        UsKey key = findUsKey(character);
        rows[byte] = {key.scanCode, byte, byte, ctrlResult(character, key.unshifted),
                      altResult(key.scanCode, key.unshifted)};
    }
    rows[8] = {14, 8, 8, 127, 0x0E00};     // Backspace
    rows[9] = {15, 9, 0x0F00, 0x9400, 0};  // Tab
    rows[13] = {28, 13, 13, 10, 0};        // Enter
    rows[27] = {1, 27, 27, 27, 0};         // Esc
    rows[32] = {57, 32, 32, 32, 32};       // blank
    return rows;
}

constexpr std::array<KeyTranslation, 256> CHARACTER_ROWS = buildCharacterRows();

constexpr bool everyPrintableCharacterHasAKey() {
    for (int byte = 33; byte <= 126; ++byte) {
        if (CHARACTER_ROWS[byte].scanCode == 0) return false;
    }
    return true;
}
static_assert(everyPrintableCharacterHasAKey());
static_assert(CHARACTER_ROWS['a'].scanCode == 30 && CHARACTER_ROWS['A'].ctrl == 1);
static_assert(CHARACTER_ROWS['!'].alt == 0x7800 && CHARACTER_ROWS[')'].alt == 0x8100);

struct ExtendedRow {
    int32_t code;
    KeyTranslation translation;
};

// The scan byte of an extended key is its PC BIOS extended code.
constexpr ExtendedRow extendedRow(int32_t code, int32_t shift, int32_t ctrl, int32_t alt) {
    return {code, {uint8_t(code >> 8), code, shift, ctrl, alt}};
}

constexpr ExtendedRow EXTENDED_ROWS[] = {
    extendedRow(0x3B00, 0x5400, 0x5E00, 0x6800),  // F1
    extendedRow(0x3C00, 0x5500, 0x5F00, 0x6900),
    extendedRow(0x3D00, 0x5600, 0x6000, 0x6A00),
    extendedRow(0x3E00, 0x5700, 0x6100, 0x6B00),
    extendedRow(0x3F00, 0x5800, 0x6200, 0x6C00),
    extendedRow(0x4000, 0x5900, 0x6300, 0x6D00),
    extendedRow(0x4100, 0x5A00, 0x6400, 0x6E00),
    extendedRow(0x4200, 0x5B00, 0x6500, 0x6F00),
    extendedRow(0x4300, 0x5C00, 0x6600, 0x7000),
    extendedRow(0x4400, 0x5D00, 0x6700, 0x7100),  // F10
    extendedRow(KEY_F11, 0x8500, 0x8900, 0x8B00),
    extendedRow(KEY_F12, 0x8600, 0x8A00, 0x8C00),
    extendedRow(KEY_HOME, 0x4700, 0x7700, 0x9700),
    extendedRow(KEY_UP, 0x4800, 0x8D00, 0x9800),
    extendedRow(KEY_PAGE_UP, 0x4900, 0x8400, 0x9900),
    extendedRow(KEY_LEFT, 0x4B00, 0x7300, 0x9B00),
    extendedRow(KEY_RIGHT, 0x4D00, 0x7400, 0x9D00),
    extendedRow(KEY_END, 0x4F00, 0x7500, 0x9F00),
    extendedRow(KEY_DOWN, 0x5000, 0x9100, 0xA000),
    extendedRow(KEY_PAGE_DOWN, 0x5100, 0x7600, 0xA100),
    extendedRow(KEY_INSERT, 0x5200, 0x9200, 0xA200),
    extendedRow(KEY_DELETE, 0x5300, 0x9300, 0xA300),
};

}  // namespace

KeyTranslation keyTranslation(int32_t code) {
    if (code >= 0 && code <= 255) return CHARACTER_ROWS[code];
    for (const ExtendedRow& row : EXTENDED_ROWS) {
        if (row.code == code) return row.translation;
    }
    return {0, 0, 0, 0, 0};
}
