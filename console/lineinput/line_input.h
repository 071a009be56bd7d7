// The prompted line input: reads one line from the key queue into a 16-bit
// integer or a text, echoing each accepted key and refusing on the spot every
// key that would make the line invalid for its variable.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "console/lineinput/line_step.h"
#include "console/lineinput/line_value.h"
#include "console/screen/screen.h"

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
};

// Prints line afresh on the scratch copy of the page as the prompt left it,
// then puts that copy on the shown page with the print position it ended at,
// so that whatever a removed byte drew, and any scrolling a longer line
// caused, is undone. The shown page never shows the restored page without
// its line.
void reprintLine(LineReprint& reprint, const std::string& line);

// Reads a line into target; with LINE_END ends the line after Enter.
// Returns early, without a line end, when stopFlag is set while it waits.
void readLine(InputTarget target, LineEnd lineEnd);
