// The naming dialogue in-process: it runs on a thread of its own, as on the
// program thread, while the test plays the window's part: it puts keys into
// the queue and reads the page back as text under pageLock, as the display
// does. The fake platform stands for the clipboard.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "console/keyboard/keyboard.h"
#include "console/runcontrol/run_control.h"
#include "console/screen/screen.h"
#include "dialogue/naming_dialogue.h"
#include "platform/platform.h"
#include "tests/support/console_reset.h"
#include "tests/support/fake_platform.h"
#include "tests/support/page_text.h"

namespace {

using namespace std::chrono_literals;

constexpr uint8_t SCAN_ENTER = 28;

std::vector<std::string> screenRows() {
    std::lock_guard<std::mutex> lock(textScreen.pageLock);
    if (!textScreen.screenPage || textScreen.screenPage->isText) return {};
    return pageRows(*textScreen.screenPage);
}

class DialogueTest : public ::testing::Test {
protected:
    void SetUp() override {
        resetConsoleForTests();
        setScreenMode(0);
        platformStartThread([] { runNamingDialogue(); });
    }
    void TearDown() override {
        // Stop the dialogue wherever it waits and let it park before the
        // console is taken down under it.
        raiseStop();
        waitFor([] { return (threadsDone.load() & 1) != 0; }, "the dialogue to park");
        resetConsoleForTests();
    }

    template <typename Condition>
    static void waitFor(Condition condition, const char* what) {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline) {
                std::string shown;
                for (const std::string& row : screenRows()) shown += row + "|\n";
                FAIL() << "waiting for " << what << "; the screen:\n" << shown;
            }
            std::this_thread::sleep_for(2ms);
        }
    }

    static void waitForRow(int row, const std::string& text) {
        waitFor(
            [&] {
                std::vector<std::string> rows = screenRows();
                return rows.size() >= size_t(row) && rows[row - 1] == text;
            },
            text.c_str());
    }

    // Types an answer and Enter, as the key handling would queue them.
    static void answer(const std::string& text) {
        for (char key : text) putKey(uint8_t(key), 0);
        putKey(13, SCAN_ENTER);
    }
};

TEST_F(DialogueTest, AFirstPassFillsTheRowsAndTheClipboardThenTheRunEnds) {
    waitForRow(9, "Enter the Program Number to Write:");
    answer("1");
    waitForRow(12, "(8 characters max., including spaces):");
    answer("A");
    waitForRow(15, "(8 characters max., including spaces):");
    answer("B");
    waitForRow(27, "Do you want to go again (Y/N)?");

    const std::vector<std::string> expected = {
        "   .:. Kestrune .:.",
        "Tarnvox Program Naming Utility",
        "",
        "This program converts your input",
        "into a SYSEX string that can be used to name programs on",
        "Tarnvox, the Plinkomat.",
        "",
        "",
        "Enter the Program Number to Write: 1",
        "",
        "Enter first line of the program name",
        "(8 characters max., including spaces): A",
        "",
        "Enter the second line of the program name",
        "(8 characters max., including spaces): B",
        "",
        "",
        "",
        "SYSEX String:",
        "F0 77 01 00 00 00 00 00 00 00 02 75 F7 F0 7B 00 00 F7",
        "",
        "",
        "The SYSEX String has been copied to the clipboard.",
        "Paste it into your MIDI Send Program.",
        "",
        "",
        "Do you want to go again (Y/N)?",
        "",
        "",
        "",
    };
    EXPECT_EQ(screenRows(), expected);
    EXPECT_EQ(fakePlatform.clipboardText, "F0 77 01 00 00 00 00 00 00 00 02 75 F7 F0 7B 00 00 F7");

    answer("n");
    waitForRow(30, "Press any key to continue");
    std::vector<std::string> rows = screenRows();
    EXPECT_EQ(rows[20], "Do you want to go again (Y/N)? n");
    EXPECT_EQ(rows[24], "(C) 2026 Kestrune Instruments");
    EXPECT_EQ(rows[26], ".:. www.kestrune.example .:.");
    EXPECT_EQ(rows[27], "");
    EXPECT_EQ(rows[28], "");
    EXPECT_EQ(exitRequested.load(), 0);
    // The wait discards the keys typed before its prompt, and the prompt
    // shows a moment before it does so: a key goes in again while the queue
    // is empty, until one ends the run.
    waitFor(
        [] {
            if (exitRequested.load() != 0) return true;
            if (lowMemoryWordForTests(KEY_QUEUE_HEAD) == lowMemoryWordForTests(KEY_QUEUE_TAIL))
                putKey('x', 45);
            return false;
        },
        "the end of the run");
}

TEST_F(DialogueTest, AFailedCopyIsSaidUnderTheClipboardMessage) {
    fakePlatform.clipboardWorks = false;
    waitForRow(9, "Enter the Program Number to Write:");
    answer("5");
    waitForRow(12, "(8 characters max., including spaces):");
    answer("HELLO");
    waitForRow(15, "(8 characters max., including spaces):");
    answer("WORLD");
    waitForRow(28, "Do you want to go again (Y/N)?");
    std::vector<std::string> rows = screenRows();
    EXPECT_EQ(rows[19], "F0 77 08 05 0C 0C 0F 00 00 00 17 0F 12 0C 04 75 F7 F0 7B 04 04 F7");
    EXPECT_EQ(rows[23], "Paste it into your MIDI Send Program.");
    EXPECT_EQ(rows[24], "The clipboard could not be set: copy the string from the screen.");
    EXPECT_EQ(fakePlatform.clipboardCalls, 1);
}

}  // namespace
