// What reaches the program thread between the dialogue's statements: a
// pending pause holds it, a pending stop parks it. Also the end of the run
// with its "Press any key to continue" wait and the hand-over of a text to
// the clipboard.
#include "console/statement/statement.h"

#include <atomic>

#include "console/keyboard/keyboard.h"
#include "console/runcontrol/run_control.h"
#include "console/screen/screen.h"
#include "platform/platform.h"

void statementCheck() {
    statementEvent.store(0, std::memory_order_release);
    for (;;) {
        const uint32_t seen = wakeSnapshot(programWake);
        if (stopFlag.load(std::memory_order_acquire) != 0) parkProgramThread();
        if (suspended.load(std::memory_order_acquire) == 0) return;
        // What the program printed shows while it is held.
        releasePageChanges();
        // The key-down that ends the pause, or the stop, signals programWake.
        waitForWake(programWake, seen);
    }
}

// Nothing to release: see statement.h.
void releaseTemporaries() {}

void endRun() {
    programClaimsClose.store(0, std::memory_order_release);
    textScreen.targetPage = textScreen.screenPage;
    ScreenPage& page = *textScreen.screenPage;

    const int16_t promptRow = int16_t(page.height / GLYPH_HEIGHT);
    page.topRow = promptRow;
    page.bottomRow = promptRow;
    page.printRow = promptRow;
    page.printColumn = 1;
    page.pendingNewLine = 0;
    printText("", LINE_END);
    printText("Press any key to continue", LINE_OPEN);

    // Keys typed before the prompt was on the screen do not end the wait.
    while (!takeKey().empty()) {}
    textScreen.autoDisplay.store(1, std::memory_order_release);

    for (;;) {
        const uint32_t seen = wakeSnapshot(programWake);
        if (stopFlag.load(std::memory_order_acquire) != 0) parkProgramThread();
        if (!takeKey().empty()) break;
        releasePageChanges();
        // putKey and the stop signal programWake.
        waitForWake(programWake, seen);
    }
    requestExit();
    parkProgramThread();
}

bool setClipboardText(const std::string& text) { return platformSetClipboardText(text); }
