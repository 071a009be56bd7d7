// The prompted line input. The caller has printed the prompt; readLine shows
// a block cursor, waits for keys from the key queue and draws what stepLine
// decides for each: the echo of an accepted key, or a reprint of the line
// onto the page as the prompt left it, which takes a refused key or an erased
// byte back, so the variable always holds the value of the line on the
// screen. Program thread only.
#include "console/lineinput/line_input.h"

#include <atomic>
#include <mutex>

#include "console/critical/critical_error.h"
#include "console/keyboard/keyboard.h"
#include "console/runcontrol/run_control.h"
#include "console/screen/screen.h"

namespace {

struct LineInput {
    InputTarget target;
    std::string lineText;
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

void storeValue(const InputTarget& target, const LineValue& value) {
    if (target.kind == INPUT_INT16) {
        *target.number = value.number;
    } else {
        *target.text = value.text;
    }
}

void echoKey(uint8_t key) { printText(std::string(1, static_cast<char>(key)), LINE_OPEN); }

// Draws what stepLine decided for key and keeps its line and value: the
// echo, the bell, or the reprint that takes a refused key or an erased byte
// back off the page.
void applyStep(LineInput& input, const LineStep& step, uint8_t key) {
    switch (step.kind) {
        case LINE_STEP_BELL:
            echoKey(key);
            noteEcho(input.reprint, key);
            break;
        case LINE_STEP_BLANKS: input.pendingBlanks = step.blanks; break;
        case LINE_STEP_ECHOED:
            echoKey(key);
            noteEcho(input.reprint, key);
            storeValue(input.target, step.value);
            break;
        case LINE_STEP_REFUSED:
            echoKey(key);
            noteEcho(input.reprint, key);
            reprintLine(input.reprint, step.line);
            storeValue(input.target, step.value);
            break;
        case LINE_STEP_ERASED:
            reprintLine(input.reprint, step.line);
            storeValue(input.target, step.value);
            break;
        case LINE_STEP_IGNORED:
        case LINE_STEP_ENDED: break;
    }
    input.lineText = step.line;
}

void toggleCursor(LineInput& input) {
    invertCellAtPrintPosition();
    input.cursorShown = !input.cursorShown;
}

// The line that waits for a key, handed to the main thread for the time of
// the wait. waiting is set by the program thread, under lock, once the queue
// was found empty and the line's picture announced, and cleared under lock
// as soon as the wait ends, before the thread looks at the queue again.
// While it is set, the main thread (takeKeyForWaitingLine, under lock) is
// the only one to touch the line, its variable, the page and the print
// state; the lock orders its writes before the program thread's next look.
struct LineHandOver {
    std::mutex lock;
    LineInput* waiting = nullptr;
    // Whether waiting is set, for a look without the lock: written with
    // waiting under lock (release), read by the key taker before it locks
    // (acquire). A stale false only sends the key through the queue, which
    // wakes the line as any queued key does.
    std::atomic<bool> lineWaits{false};
};

LineHandOver handOver;

// Whether the main thread draws this step itself: steps that only draw. The
// line's end, a Tab's blanks, the bell (a pause) and ignored keys go through
// the queue to the program thread.
bool isDrawingStep(LineStepKind kind) {
    return kind == LINE_STEP_ECHOED || kind == LINE_STEP_REFUSED || kind == LINE_STEP_ERASED;
}

// The key taker (main thread): a key that comes while the line waits with an
// empty queue is stepped here, drawn as the program thread would draw it
// (cursor off, the step, cursor on at the new place, announced as one
// change), and not queued.
bool takeKeyForWaitingLine(uint8_t character, uint8_t scan) {
    (void)scan;
    if (!handOver.lineWaits.load(std::memory_order_acquire)) return false;
    std::lock_guard<std::mutex> guard(handOver.lock);
    LineInput* input = handOver.waiting;
    if (input == nullptr || character == 0 || input->pendingBlanks > 0) return false;
    if (stopFlag.load(std::memory_order_acquire) != 0) return false;
    const LineStep step = stepLine(input->lineText, input->target.kind, character);
    if (!isDrawingStep(step.kind)) return false;
    holdPageChanges();
    if (input->cursorShown) toggleCursor(*input);
    applyStep(*input, step, character);
    toggleCursor(*input);
    releasePageChanges();
    return true;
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
        uint32_t seen = 0;
        {
            std::lock_guard<std::mutex> guard(handOver.lock);
            seen = wakeSnapshot(programWake);
            taken = takeKey();
            if (stopFlag.load(std::memory_order_acquire) != 0) {
                releasePageChanges();
                return false;
            }
            if (!taken.empty()) {
                // The cursor's erasing, the echo or reprint and the cursor at
                // its new place reach the window as one picture.
                holdPageChanges();
                return true;
            }
            // Whatever the last key changed is shown before the wait; from
            // here the main thread may take keys for the line.
            releasePageChanges();
            handOver.waiting = &input;
            handOver.lineWaits.store(true, std::memory_order_release);
        }
        // putKey (a key the main thread leaves to this thread) and the stop
        // signal programWake.
        waitForWake(programWake, seen);
        std::lock_guard<std::mutex> guard(handOver.lock);
        handOver.waiting = nullptr;
        handOver.lineWaits.store(false, std::memory_order_release);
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

// The control bytes that take the print position back (above the line).
bool movesBack(uint8_t byte) {
    return byte == CONTROL_HOME || byte == CONTROL_LEFT || byte == CONTROL_UP;
}

bool lineMovesBack(const std::string& line) {
    for (char byte : line)
        if (movesBack(static_cast<uint8_t>(byte))) return true;
    return false;
}

void noteRow(LineReprint& reprint, const ScreenPage& page) {
    if (page.printRow > reprint.lastRow) reprint.lastRow = page.printRow;
}

}  // namespace

void noteEcho(LineReprint& reprint, uint8_t key) {
    noteRow(reprint, *textScreen.screenPage);
    if (movesBack(key)) reprint.rowsOnly = false;
}

void reprintLine(LineReprint& reprint, const std::string& line) {
    ScreenPage& currentPage = *textScreen.screenPage;
    ScreenPage& scratchPage = reprint.scratchPage;
    const ScreenPage& promptPage = reprint.inputSnapshot;
    const int first = reprint.savedPrintRow;
    noteRow(reprint, currentPage);
    bool rowsOnly =
        reprint.rowsOnly && currentPage.rowMoves == reprint.savedRowMoves && !lineMovesBack(line);
    if (rowsOnly)
        copyPageRows(scratchPage, promptPage, first, reprint.lastRow);
    else
        copyPagePixels(scratchPage, promptPage);
    scratchPage.rowMoves = promptPage.rowMoves;
    scratchPage.printColumn = reprint.savedPrintColumn;
    scratchPage.printRow = reprint.savedPrintRow;
    scratchPage.pendingNewLine = reprint.savedPendingNewLine;

    textScreen.targetPage = &scratchPage;
    for (char byte : line) printText(std::string(1, byte), LINE_OPEN);
    textScreen.targetPage = textScreen.screenPage;

    noteRow(reprint, scratchPage);
    const bool scratchMoved = scratchPage.rowMoves != promptPage.rowMoves;
    if (rowsOnly && !scratchMoved)
        copyPageRows(currentPage, scratchPage, first, reprint.lastRow);
    else
        copyPagePixels(currentPage, scratchPage);
    // Both pages are the prompt's page and this line now.
    reprint.rowsOnly = !scratchMoved && !lineMovesBack(line);
    reprint.savedRowMoves = currentPage.rowMoves;
    currentPage.printColumn = scratchPage.printColumn;
    currentPage.printRow = scratchPage.printRow;
    currentPage.pendingNewLine = scratchPage.pendingNewLine;
}

namespace {

// Keeps the page as the prompt left it, and a second copy to reprint on; a
// critical error ends the process when the memory for either is missing.
void keepPromptPage(LineReprint& reprint) {
    const ScreenPage& currentPage = *textScreen.screenPage;
    if (!copyPage(reprint.inputSnapshot, currentPage)) {
        fatalOutOfMemory(ALLOCATION_INPUT_SNAPSHOT);
    }
    if (!copyPage(reprint.scratchPage, currentPage)) {
        releasePage(reprint.inputSnapshot);
        fatalOutOfMemory(ALLOCATION_SCRATCH_PAGE);
    }
    reprint.savedPrintColumn = currentPage.printColumn;
    reprint.savedPrintRow = currentPage.printRow;
    reprint.savedPendingNewLine = currentPage.pendingNewLine;
    reprint.lastRow = currentPage.printRow;
    reprint.savedRowMoves = currentPage.rowMoves;
    reprint.rowsOnly = true;
}

}  // namespace

void readLine(InputTarget target, LineEnd lineEnd) {
    LineInput input;
    input.target = target;
    keepPromptPage(input.reprint);
    emptyVariable(target);
    // The display has to keep up with the echo while the user types.
    textScreen.autoDisplay.store(1, std::memory_order_release);
    setKeyTaker(takeKeyForWaitingLine);

    for (;;) {
        uint8_t key = 0;
        if (!waitForKey(input, key)) {
            releasePageCopies(input);
            return;
        }
        const LineStep step = stepLine(input.lineText, target.kind, key);
        if (step.kind == LINE_STEP_ENDED) break;
        applyStep(input, step, key);
    }

    if (lineEnd == LINE_END) printText("", LINE_END);
    releasePageChanges();
    releasePageCopies(input);
}
