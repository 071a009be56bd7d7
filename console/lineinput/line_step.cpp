// The line input's decision for one key: which keys act, which are ignored,
// which add a byte, and whether the longer line is still one that the
// variable accepts. The waiting, the echo and the reprint are readLine's.
#include "console/lineinput/line_step.h"

#include "console/screen/control_codes.h"
#include "rules/line_value.h"

namespace {

constexpr size_t TAB_WIDTH = 8;

// Whether the line input drops the key without a trace: line feed, home,
// clear and the cursor moves would move the print position away from the
// line.
bool movesThePrintPosition(uint8_t key) {
    switch (key) {
        case CONTROL_LINE_FEED:
        case CONTROL_HOME:
        case CONTROL_CLEAR:
        case CONTROL_RIGHT:
        case CONTROL_LEFT:
        case CONTROL_UP:
        case CONTROL_DOWN: return true;
        default: return false;
    }
}

LineStep stepWithoutValue(LineStepKind kind, const std::string& line) {
    LineStep step;
    step.kind = kind;
    step.line = line;
    return step;
}

// Backspace: the line without its last byte, shortened further while the
// variable refuses it (a prefix of an accepted line always passes, but the
// line is checked as any other).
LineStep eraseLastByte(const std::string& line, InputKind kind) {
    if (line.empty()) return stepWithoutValue(LINE_STEP_IGNORED, line);
    LineStep step = stepWithoutValue(LINE_STEP_ERASED, line);
    for (;;) {
        step.line.pop_back();
        std::optional<LineValue> value = lineValue(kind, step.line);
        if (value) {
            step.value = *value;
            return step;
        }
    }
}

// Any other key adds its byte, unless the line is full; a longer line that
// the variable refuses is shown and taken back.
LineStep addByte(const std::string& line, InputKind kind, uint8_t key) {
    if (line.size() >= LONGEST_LINE) return stepWithoutValue(LINE_STEP_IGNORED, line);
    std::string longer = line + static_cast<char>(key);
    if (std::optional<LineValue> value = lineValue(kind, longer)) {
        LineStep step = stepWithoutValue(LINE_STEP_ECHOED, longer);
        step.value = *value;
        return step;
    }
    LineStep step = eraseLastByte(longer, kind);
    step.kind = LINE_STEP_REFUSED;
    return step;
}

}  // namespace

std::optional<LineValue> lineValue(InputKind kind, const std::string& line) {
    std::optional<std::string> valueText = parseQuotedValue(line);
    if (!valueText) return std::nullopt;
    LineValue value;
    if (kind == INPUT_TEXT) {
        value.text = *valueText;
        return value;
    }
    std::optional<int16_t> number = convertInt16(*valueText);
    if (!number) return std::nullopt;
    value.number = *number;
    return value;
}

LineStep stepLine(const std::string& line, InputKind kind, uint8_t key) {
    if (key == CONTROL_RETURN) return stepWithoutValue(LINE_STEP_ENDED, line);
    if (key == CONTROL_BELL) return stepWithoutValue(LINE_STEP_BELL, line);
    if (movesThePrintPosition(key)) return stepWithoutValue(LINE_STEP_IGNORED, line);
    if (key == CONTROL_TAB) {
        LineStep step = stepWithoutValue(LINE_STEP_BLANKS, line);
        step.blanks = TAB_WIDTH - line.size() % TAB_WIDTH;
        return step;
    }
    if (key == CONTROL_BACKSPACE) return eraseLastByte(line, kind);
    return addByte(line, kind, key);
}
