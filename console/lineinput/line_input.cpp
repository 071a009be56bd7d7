// The prompted line input. The caller has printed the prompt; readLine shows
// a block cursor, takes keys from the key queue, echoes the accepted ones and
// checks the whole line against its variable after every key. A key that
// would make the line invalid is taken back by reprinting the line onto the
// page as the prompt left it, so the variable always holds the value of the
// line on the screen. Program thread only.
#include "console/lineinput/line_input.h"

#include "console/critical/critical_error.h"
#include "console/keyboard/keyboard.h"
#include "console/runcontrol/run_control.h"
#include "console/screen/screen.h"

namespace {

constexpr size_t LONGEST_LINE = 255;
constexpr size_t TAB_WIDTH = 8;

// Where the loop of one readLine call goes next.
enum LineStep { STEP_CHECK, STEP_WAIT, STEP_REMOVE_LAST_BYTE };

struct LineInput {
    InputTarget target;
    std::string lineText;
    std::string candidateText;
    size_t pendingBlanks = 0;
    bool cursorShown = false;
    LineReprint reprint;
};

void emptyVariable(const InputTarget& target) {
    if (target.kind == INPUT_INT16) {
        *target.number = 0;
    } else {
        target.text->clear();
    }
}

// Stores the value of candidateText into the variable and keeps it as the
// line; nothing is stored when the line is refused.
bool acceptCandidate(LineInput& input) {
    std::optional<std::string> valueText = parseQuotedValue(input.candidateText);
    if (!valueText) return false;
    if (input.target.kind == INPUT_INT16) {
        std::optional<int16_t> value = convertInt16(*valueText);
        if (!value) return false;
        *input.target.number = *value;
    } else {
        *input.target.text = *valueText;
    }
    input.lineText = input.candidateText;
    return true;
}

void toggleCursor(LineInput& input) {
    invertCellAtPrintPosition();
    input.cursorShown = !input.cursorShown;
}


// The next key for the line: a blank owed to a Tab, else the oldest key of
// the queue, blocking until one comes. Returns false when the run is being
// stopped instead.
bool takeNextKey(LineInput& input, std::string& taken) {
    if (input.pendingBlanks > 0) {
        --input.pendingBlanks;
        taken.assign(1, ' ');
        return stopFlag.load(std::memory_order_acquire) == 0;
    }
    for (;;) {
        const uint32_t seen = wakeSnapshot(programWake);
        taken = takeKey();
        if (stopFlag.load(std::memory_order_acquire) != 0) {
            releasePageChanges();
            return false;
        }
        if (!taken.empty()) {
            // The cursor's erasing, the echo or reprint and the cursor at its
            // new place reach the window as one picture.
            holdPageChanges();
            return true;
        }
        // Whatever the last key changed is shown before the wait; putKey
        // and the stop signal programWake.
        releasePageChanges();
        waitForWake(programWake, seen);
    }
}

// Waits for a one-byte key under the block cursor. Returns false, with the
// cursor left on the page, when the run is being stopped.
bool waitForKey(LineInput& input, uint8_t& key) {
    for (;;) {
        if (!input.cursorShown) toggleCursor(input);
        std::string taken;
        if (!takeNextKey(input, taken)) return false;
        // Two bytes: an extended key, which a line ignores.
        if (taken.size() != 1) continue;
        if (input.cursorShown) toggleCursor(input);
        key = static_cast<uint8_t>(taken[0]);
        return true;
    }
}

void releasePageCopies(LineInput& input) {
    releasePage(input.reprint.inputSnapshot);
    releasePage(input.reprint.scratchPage);
}

}  // namespace

void reprintLine(LineReprint& reprint, const std::string& line) {
    ScreenPage& currentPage = *textScreen.screenPage;
    ScreenPage& scratchPage = reprint.scratchPage;
    copyPagePixels(scratchPage, reprint.inputSnapshot);
    scratchPage.printColumn = reprint.savedPrintColumn;
    scratchPage.printRow = reprint.savedPrintRow;
    scratchPage.pendingNewLine = reprint.savedPendingNewLine;

    textScreen.targetPage = &scratchPage;
    for (char byte : line) printText(std::string(1, byte), LINE_OPEN);
    textScreen.targetPage = textScreen.screenPage;

    copyPagePixels(currentPage, scratchPage);
    currentPage.printColumn = scratchPage.printColumn;
    currentPage.printRow = scratchPage.printRow;
    currentPage.pendingNewLine = scratchPage.pendingNewLine;
}

void readLine(InputTarget target, LineEnd lineEnd) {
    LineInput input;
    input.target = target;
    ScreenPage& currentPage = *textScreen.screenPage;
    if (!copyPage(input.reprint.inputSnapshot, currentPage)) {
        fatalOutOfMemory(ALLOCATION_INPUT_SNAPSHOT);
    }
    if (!copyPage(input.reprint.scratchPage, currentPage)) {
        releasePage(input.reprint.inputSnapshot);
        fatalOutOfMemory(ALLOCATION_SCRATCH_PAGE);
    }
    input.reprint.savedPrintColumn = currentPage.printColumn;
    input.reprint.savedPrintRow = currentPage.printRow;
    input.reprint.savedPendingNewLine = currentPage.pendingNewLine;
    emptyVariable(target);
    // The display has to keep up with the echo while the user types.
    textScreen.autoDisplay.store(1, std::memory_order_release);

    LineStep step = STEP_CHECK;
    for (;;) {
        if (step == STEP_CHECK) {
            step = acceptCandidate(input) ? STEP_WAIT : STEP_REMOVE_LAST_BYTE;
            continue;
        }
        if (step == STEP_REMOVE_LAST_BYTE) {
            if (input.candidateText.empty()) {
                step = STEP_WAIT;
                continue;
            }
            input.candidateText.pop_back();
            reprintLine(input.reprint, input.candidateText);
            step = STEP_CHECK;
            continue;
        }

        uint8_t key = 0;
        if (!waitForKey(input, key)) {
            releasePageCopies(input);
            return;
        }
        step = STEP_CHECK;
        if (key == CONTROL_RETURN) break;
        switch (key) {
            case CONTROL_BELL:
                printText(std::string(1, static_cast<char>(key)), LINE_OPEN);
                break;
            case CONTROL_LINE_FEED: case CONTROL_HOME: case CONTROL_CLEAR:
            case CONTROL_RIGHT: case CONTROL_LEFT: case CONTROL_UP: case CONTROL_DOWN:
                // Line feed, home, clear and the cursor moves would move the
                // print position away from the line; the line ignores them.
                break;
            case CONTROL_TAB:
                input.pendingBlanks = TAB_WIDTH - input.lineText.size() % TAB_WIDTH;
                break;
            case CONTROL_BACKSPACE:
                step = STEP_REMOVE_LAST_BYTE;
                break;
            default:
                if (input.lineText.size() >= LONGEST_LINE) break;
                input.lineText += static_cast<char>(key);
                printText(std::string(1, static_cast<char>(key)), LINE_OPEN);
                input.candidateText = input.lineText;
                break;
        }
    }

    if (lineEnd == LINE_END) printText("", LINE_END);
    releasePageChanges();
    releasePageCopies(input);
}
