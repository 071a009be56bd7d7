// What reaches the program thread between the dialogue's statements: a
// pending pause holds it, a pending stop parks it. Also the end of the run
// with its "Press any key to continue" wait, the hand-over of a text to the
// clipboard.
#include "console/statement/statement.h"

#include <atomic>

#include "console/keyboard/keyboard.h"
#include "console/runcontrol/run_control.h"
#include "console/screen/screen.h"
#include "platform/platform.h"

namespace {

constexpr int KEY_WAIT_POLL_MILLISECONDS = 10;

}  // namespace

void statementCheck() {
    statementEvent.store(0, std::memory_order_release);
    while (suspended.load(std::memory_order_acquire) != 0 ||
           stopFlag.load(std::memory_order_acquire) != 0) {
        if (stopFlag.load(std::memory_order_acquire) != 0) parkProgramThread();
        sleepMilliseconds(10);
    }
}

// Every text of the dialogue frees itself when its statement ends, so there
// is nothing left to release here; the call marks the statement boundary.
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
    printText("", 1);
    printText("Press any key to continue", 0);

    // Keys typed before the prompt was on the screen do not end the wait.
    while (!takeKey().empty()) yieldProcessor();
    textScreen.autoDisplay.store(1, std::memory_order_release);

    // Polled like the line input, every 10 ms: a tighter loop would keep the
    // process awake a thousand times a second while nobody types.
    for (;;) {
        sleepMilliseconds(KEY_WAIT_POLL_MILLISECONDS);
        if (stopFlag.load(std::memory_order_acquire) != 0) parkProgramThread();
        if (!takeKey().empty()) break;
    }
    exitRequested.store(1, std::memory_order_release);
    parkProgramThread();
}

bool setClipboardText(const std::string& text) { return platformSetClipboardText(text); }
