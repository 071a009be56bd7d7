// What one key does to a typed line: the line input's decision, apart from
// its waiting and drawing. A pure function of the line so far, the kind of
// the variable and the key, so that every rule of the line can be checked
// key by key without a page, a queue or a thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

enum InputKind { INPUT_INT16, INPUT_TEXT };

// The longest line, in bytes; keys that would add a byte beyond it are ignored.
constexpr size_t LONGEST_LINE = 255;

// The value a line gives its variable: number for INPUT_INT16, text for
// INPUT_TEXT.
struct LineValue {
    int16_t number = 0;
    std::string text;
};

enum LineStepKind {
    LINE_STEP_IGNORED,  // nothing changes
    LINE_STEP_BELL,     // the printer's bell sounds; the line stays
    LINE_STEP_BLANKS,   // Tab: blanks follow, each to be stepped as a key of its own
    LINE_STEP_ECHOED,   // the key is added and is shown as typed
    LINE_STEP_REFUSED,  // the key is shown and taken back again: the line is reprinted
    LINE_STEP_ERASED,   // Backspace: the line is one byte shorter and is reprinted
    LINE_STEP_ENDED,    // Enter: the line is done
};

struct LineStep {
    LineStepKind kind = LINE_STEP_IGNORED;
    // The line after the key: what the page shows once the step is drawn.
    std::string line;
    // The line's value, which the variable then holds; set when the step is
    // ECHOED, REFUSED or ERASED.
    LineValue value;
    // How many blanks a Tab owes, 1 to 8.
    size_t blanks = 0;
};

// The value of a whole line for a variable of kind, by the quoting rules and
// the conversion; nothing when the line is refused.
std::optional<LineValue> lineValue(InputKind kind, const std::string& line);

// One key (a single byte) on a line that its variable accepts.
LineStep stepLine(const std::string& line, InputKind kind, uint8_t key);
