// Unicode to the screen's code page 437 bytes, and the UTF-8 decoding the
// front ends' key texts need; see screen_characters.h.
#include "console/screen/screen_characters.h"

namespace {

// Unicode code points of the glyphs 128..255 of code page 437.
constexpr uint16_t CP437_UPPER_HALF[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8
};

// The length of the sequence a lead byte starts, with the lead's own bits
// of the character; length 1 for a byte that starts no sequence.
int sequenceLength(unsigned char lead, uint32_t& bits) {
    if (lead >= 0xC0 && lead < 0xE0) {
        bits = lead & 0x1F;
        return 2;
    }
    if (lead >= 0xE0 && lead < 0xF0) {
        bits = lead & 0x0F;
        return 3;
    }
    if (lead >= 0xF0 && lead < 0xF8) {
        bits = lead & 0x07;
        return 4;
    }
    bits = lead;
    return 1;
}

}  // namespace

uint32_t nextUtf8Character(const char*& text) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    if (bytes[0] == 0) return 0;
    uint32_t character = 0;
    const int length = sequenceLength(bytes[0], character);
    // The end of the text (0) is no continuation byte either, so a
    // sequence cut short stops here.
    for (int i = 1; i < length; ++i) {
        if ((bytes[i] & 0xC0) != 0x80) {
            text += 1;
            return bytes[0];
        }
        character = (character << 6) | (bytes[i] & 0x3F);
    }
    text += length;
    return character;
}

int screenByteOfCharacter(uint32_t codePoint) {
    if (codePoint < 128) return int(codePoint);
    for (int i = 0; i < 128; ++i)
        if (CP437_UPPER_HALF[i] == codePoint) return 128 + i;
    return codePoint <= 0xFF ? int(codePoint) : -1;
}
