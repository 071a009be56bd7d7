// Whole naming passes as the window takes them and the SYSEX text each one
// gives: the rows that the window's own tests type. The codes are checked
// against them, and the command-line companion is run on the same rows, so
// the two front ends cannot drift apart.
#pragma once

#include <cstdint>

struct WindowPass {
    const char* programText;  // the number as typed at the prompt
    int16_t programNumber;    // the value the prompt gives it
    const char* firstLine;    // the lines as the line input delivers them
    const char* secondLine;
    const char* sysexText;
};

inline constexpr WindowPass WINDOW_PASSES[] = {
    {"1", 1, "A", "B", "F0 77 01 00 00 00 00 00 00 00 02 75 F7 F0 7B 00 00 F7"},
    {"5", 5, "HELLO", "WORLD", "F0 77 08 05 0C 0C 0F 00 00 00 17 0F 12 0C 04 75 F7 F0 7B 04 04 F7"},
    {"128", 128, "AB", "C", "F0 77 01 02 00 00 00 00 00 00 03 75 F7 F0 7B 7F 7F F7"},
    {"1", 1, "", "", "F0 77 75 F7 F0 7B F7"},
    {"", 0, "", "", "F0 77 75 F7 F0 7B F7"},
    {"1", 1, "AB", "", "F0 77 01 02 75 F7 F0 7B F7"},
    {"7", 7, "AB", "", "F0 77 01 02 75 F7 F0 7B F7"},
    {"1", 1, "", "A", "F0 77 00 00 00 00 00 00 00 00 01 75 F7 F0 7B 00 00 F7"},
    {"3", 3, "", "B", "F0 77 00 00 00 00 00 00 00 00 02 75 F7 F0 7B 02 02 F7"},
    {"2", 2, "ABCDEFGH", "Z", "F0 77 01 02 03 04 05 06 07 08 1A 75 F7 F0 7B 01 01 F7"},
    {"127", 127, "ABCDEFGH", "12345678",
     "F0 77 01 02 03 04 05 06 07 08 1D 1F 21 23 25 27 29 2B 75 F7 F0 7B 7E 7E F7"},
    {"&HF", 15, "A,B", "ABC     ",
     "F0 77 01 00 02 00 00 00 00 00 01 02 03 00 00 00 00 00 75 F7 F0 7B 0E 0E F7"},
    {"1", 1,
     "aB\x01!\x05"
     "d",
     "", "F0 77 01 02 00 00 00 04 75 F7 F0 7B F7"},
};
