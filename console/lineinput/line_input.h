// The prompted line input: reads one line from the key queue into a 16-bit
// integer or a text, echoing each accepted key and refusing on the spot every
// key that would make the line invalid for its variable.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "console/lineinput/line_step.h"
#include "console/screen/screen.h"
#include "rules/line_value.h"

struct InputTarget {
    InputKind kind;
    int16_t* number;    // the variable when kind is INPUT_INT16
    std::string* text;  // the variable when kind is INPUT_TEXT
};

// The page as a line's prompt left it, which readLine keeps for taking keys
// back: a copy of the page, a second copy to reprint on, and the print
// position the line started from.
struct LineReprint {
    ScreenPage inputSnapshot;
    ScreenPage scratchPage;
    int16_t savedPrintColumn = 1;
    int16_t savedPrintRow = 1;
    uint8_t savedPendingNewLine = 0;
    // While rowsOnly holds, the shown page and the scratch page differ from
    // the prompt's page in the rows savedPrintRow..lastRow alone, so that a
    // reprint restores, prints and copies those rows only (a Backspace then
    // costs a few rows, not the page). It fails once a print moved the rows
    // (a scroll: rowMoves no longer savedRowMoves) or went back above the
    // line (Home, Left, Up); a reprint of the whole page sets it again.
    int16_t lastRow = 1;
    uint32_t savedRowMoves = 0;
    bool rowsOnly = true;
};

// Notes what the echo of key did to the shown page: the row its print
// position reached, and whether it went back above the line.
void noteEcho(LineReprint& reprint, uint8_t key);

// Prints line afresh on the scratch copy of the page as the prompt left it,
// then puts that copy on the shown page with the print position it ended at,
// so that whatever a removed byte drew, and any scrolling a longer line
// caused, is undone. The shown page never shows the restored page without
// its line.
void reprintLine(LineReprint& reprint, const std::string& line);

// Reads a line into target; with LINE_END ends the line after Enter.
// Returns early, without a line end, when stopFlag is set while it waits.
void readLine(InputTarget target, LineEnd lineEnd);
