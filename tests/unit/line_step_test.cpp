// The line input's decision for one key, without a page, a queue or a
// thread: single steps cell by cell, and whole scripts of keys as rows of
// one table of keys, the line left on the screen and the variable's value.
// What readLine draws for each step, and how it waits, is line_input_test's.
#include <gtest/gtest.h>

#include <deque>
#include <string>

#include "console/lineinput/line_step.h"
#include "console/screen/control_codes.h"

namespace {

struct Typed {
    std::string line;
    LineValue value;
};

// Steps each key of keys in turn from the empty line, as readLine does: the
// blanks a Tab owes are stepped before the next key, and Enter ends the line.
Typed typeKeys(InputKind kind, const std::string& keys) {
    Typed typed;
    std::deque<uint8_t> pending(keys.begin(), keys.end());
    while (!pending.empty()) {
        const uint8_t key = pending.front();
        pending.pop_front();
        const LineStep step = stepLine(typed.line, kind, key);
        if (step.kind == LINE_STEP_ENDED) break;
        if (step.kind == LINE_STEP_BLANKS) pending.insert(pending.begin(), step.blanks, ' ');
        if (step.kind == LINE_STEP_ECHOED || step.kind == LINE_STEP_REFUSED ||
            step.kind == LINE_STEP_ERASED) {
            typed.value = step.value;
        }
        typed.line = step.line;
    }
    return typed;
}

TEST(LineStepTest, NumberLineTable) {
    const struct {
        std::string keys;
        std::string shown;
        int16_t value;
    } cases[] = {
        {"", "", 0},
        {"327671", "32767", 32767},
        {"32768", "3276", 3276},
        {"-32768", "-32768", -32768},
        {"-32769", "-3276", -3276},
        {"&HFFFF", "&HFFFF", -1},
        {"&H7FFF", "&H7FFF", 32767},
        {"&H8000", "&H8000", -32768},
        {"&H0FFFF", "&H0FFF", 4095},
        {"&O177777", "&O177777", -1},
        {"&O200000", "&O20000", 8192},
        {"007", "0", 0},
        {"-0", "-0", 0},
        {"-", "-", 0},
        {"&", "&", 0},
        {"&h", "&h", 0},
        {"&o", "&o", 0},
        {"1 +.Ee2", "12", 12},
        {"1\t2", "12", 12},      // Tab's blanks are refused one by one
        {"\x1b\x82,5", "5", 5},  // Esc, a byte above 127, a comma
        {"12\b3", "13", 13},
        {"\b", "", 0},
        {"\"4\"5", "\"4\"", 4},
        {"1\x0a\x0b\x0c\x1c\x1d\x1e\x1f"
         "2",
         "12", 12},
        {"1\x07"
         "2",
         "12", 12},
        {"12\r34", "12", 12},  // keys after Enter belong to the next line
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("keys \"" + c.keys + "\"");
        const Typed typed = typeKeys(INPUT_INT16, c.keys);
        EXPECT_EQ(typed.line, c.shown);
        EXPECT_EQ(typed.value.number, c.value);
    }
}

TEST(LineStepTest, TextLineTable) {
    const struct {
        std::string keys;
        std::string shown;
        std::string value;
    } cases[] = {
        {"", "", ""},
        {"  AB ", "  AB ", "  AB "},
        {"A,B", "AB", "AB"},
        {"\"A,B", "\"A,B", "A,B"},
        {"\"A\"B,\"", "\"A\"", "A"},
        {"ABC\t", "ABC     ", "ABC     "},
        {"ABCDEFGH\tI", "ABCDEFGH        I", "ABCDEFGH        I"},
        {"\b", "", ""},
        {"A\bB\b\b\bC", "C", "C"},
        {"\x1b\x82", "\x1b\x82", "\x1b\x82"},
        {"A\x0a\x0b\x0c\x1c\x1d\x1e\x1f"
         "B",
         "AB", "AB"},
        {"A\x07"
         "B",
         "AB", "AB"},
        {std::string("A\0B", 3), std::string("A\0B", 3), std::string("A\0B", 3)},
        {"\x01\x1a", "\x01\x1a", "\x01\x1a"},    // Ctrl+A and Ctrl+Z add their codes
        {"ABC\b\tD", "AB      D", "AB      D"},  // Ctrl+H, Ctrl+I as Backspace and Tab
        // A full line ignores further bytes; Backspace and Enter still act.
        {std::string(255, 'x') + "yyy\bz\r", std::string(254, 'x') + "z",
         std::string(254, 'x') + "z"},
        // Tab's blanks end at the longest line: 6 owed, 5 fit.
        {std::string(250, 'x') + "\t", std::string(250, 'x') + "     ",
         std::string(250, 'x') + "     "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("keys \"" + c.keys.substr(0, 40) + "\"");
        const Typed typed = typeKeys(INPUT_TEXT, c.keys);
        EXPECT_EQ(typed.line, c.shown);
        EXPECT_EQ(typed.value.text, c.value);
    }
}

// Single steps: what readLine is told to draw for each kind of key.
TEST(LineStepTest, OneKeyCellByCell) {
    const struct {
        const char* line;
        InputKind kind;
        uint8_t key;
        LineStepKind step;
        const char* after;
        size_t blanks;
    } cases[] = {
        {"12", INPUT_INT16, '3', LINE_STEP_ECHOED, "123", 0},
        {"12", INPUT_INT16, 'x', LINE_STEP_REFUSED, "12", 0},
        {"12", INPUT_INT16, CONTROL_BACKSPACE, LINE_STEP_ERASED, "1", 0},
        {"", INPUT_INT16, CONTROL_BACKSPACE, LINE_STEP_IGNORED, "", 0},
        {"12", INPUT_INT16, CONTROL_RETURN, LINE_STEP_ENDED, "12", 0},
        {"12", INPUT_INT16, CONTROL_BELL, LINE_STEP_BELL, "12", 0},
        {"12", INPUT_INT16, CONTROL_TAB, LINE_STEP_BLANKS, "12", 6},
        {"", INPUT_TEXT, CONTROL_TAB, LINE_STEP_BLANKS, "", 8},
        {"ABC", INPUT_TEXT, CONTROL_TAB, LINE_STEP_BLANKS, "ABC", 5},
        {"ABCDEFGH", INPUT_TEXT, CONTROL_TAB, LINE_STEP_BLANKS, "ABCDEFGH", 8},
        {"AB", INPUT_TEXT, CONTROL_LINE_FEED, LINE_STEP_IGNORED, "AB", 0},
        {"AB", INPUT_TEXT, CONTROL_HOME, LINE_STEP_IGNORED, "AB", 0},
        {"AB", INPUT_TEXT, CONTROL_CLEAR, LINE_STEP_IGNORED, "AB", 0},
        {"AB", INPUT_TEXT, CONTROL_RIGHT, LINE_STEP_IGNORED, "AB", 0},
        {"AB", INPUT_TEXT, CONTROL_LEFT, LINE_STEP_IGNORED, "AB", 0},
        {"AB", INPUT_TEXT, CONTROL_UP, LINE_STEP_IGNORED, "AB", 0},
        {"AB", INPUT_TEXT, CONTROL_DOWN, LINE_STEP_IGNORED, "AB", 0},
        {"AB", INPUT_TEXT, ',', LINE_STEP_REFUSED, "AB", 0},
        {"\"AB", INPUT_TEXT, ',', LINE_STEP_ECHOED, "\"AB,", 0},
        {"AB", INPUT_TEXT, 27, LINE_STEP_ECHOED, "AB\x1b", 0},
        {"AB", INPUT_TEXT, 255, LINE_STEP_ECHOED, "AB\xff", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("line \"") + c.line + "\" key " + std::to_string(c.key));
        const LineStep step = stepLine(c.line, c.kind, c.key);
        EXPECT_EQ(step.kind, c.step);
        EXPECT_EQ(step.line, c.after);
        EXPECT_EQ(step.blanks, c.blanks);
    }
}

// A refused key and an erased byte leave the value of the line they leave
// on the screen, which readLine stores again.
TEST(LineStepTest, TakingBackGivesTheValueOfTheLineLeft) {
    LineStep refused = stepLine("-3276", INPUT_INT16, '9');
    EXPECT_EQ(refused.kind, LINE_STEP_REFUSED);
    EXPECT_EQ(refused.value.number, -3276);
    LineStep erased = stepLine("\"A,B", INPUT_TEXT, CONTROL_BACKSPACE);
    EXPECT_EQ(erased.kind, LINE_STEP_ERASED);
    EXPECT_EQ(erased.value.text, "A,");
}

TEST(LineStepTest, FullLineIgnoresBytesButNotBackspaceOrEnter) {
    const std::string full(LONGEST_LINE, 'x');
    EXPECT_EQ(stepLine(full, INPUT_TEXT, 'y').kind, LINE_STEP_IGNORED);
    EXPECT_EQ(stepLine(full, INPUT_TEXT, 'y').line, full);
    EXPECT_EQ(stepLine(full, INPUT_TEXT, CONTROL_BACKSPACE).kind, LINE_STEP_ERASED);
    EXPECT_EQ(stepLine(full, INPUT_TEXT, CONTROL_RETURN).kind, LINE_STEP_ENDED);
    EXPECT_EQ(stepLine(full, INPUT_TEXT, CONTROL_TAB).blanks, 1u);
}

}  // namespace
