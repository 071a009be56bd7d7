// The statement check and the end of the run, on a thread standing for the
// program thread: what holds it, what parks it, and what the end of the run
// leaves on the page.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "console/keyboard/keyboard.h"
#include "console/runcontrol/run_control.h"
#include "console/screen/screen.h"
#include "console/statement/statement.h"
#include "platform/platform.h"
#include "tests/support/console_reset.h"
#include "tests/support/fake_platform.h"
#include "tests/support/page_text.h"

namespace {

using namespace std::chrono_literals;

std::atomic<int> checksPassed{0};

template <typename Condition>
bool becomesTrue(Condition condition) {
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

class StatementTest : public ::testing::Test {
protected:
    void SetUp() override {
        resetConsoleForTests();
        setScreenMode(12);
        checksPassed.store(0);
    }
    void TearDown() override {
        raiseStop();
        EXPECT_TRUE(becomesTrue([] { return (threadsDone.load() & 1) != 0; }));
        resetConsoleForTests();
    }
};

// Pause holds the program at the end of its statement until the next
// key-down; a stop parks it there.
TEST_F(StatementTest, APauseHoldsTheProgramUntilTheNextKeyAndAStopParksIt) {
    onKeyDown(KEY_PAUSE);
    ASSERT_EQ(statementEvent.load(), 1u);
    platformStartThread([] {
        for (;;) {
            if (statementEvent.load() != 0) statementCheck();
            checksPassed.fetch_add(1);
            std::this_thread::sleep_for(1ms);
        }
    });
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(checksPassed.load(), 0);

    onKeyDown('a');
    EXPECT_TRUE(becomesTrue([] { return checksPassed.load() > 0; }));
    EXPECT_EQ(takeKey(), "");  // the key only ended the pause

    raiseStop();
    EXPECT_TRUE(becomesTrue([] { return (threadsDone.load() & 1) != 0; }));
    const int passed = checksPassed.load();
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(checksPassed.load(), passed);
}

TEST_F(StatementTest, TheEndOfTheRunPromptsOnRow30DiscardsEarlyKeysAndEndsOnAKey) {
    printText("Last line of the dialogue", LINE_END);
    putKey('q', 16);  // typed before the prompt: discarded
    putKey('w', 17);
    platformStartThread([] { endRun(); });

    const ScreenPage& page = *textScreen.screenPage;
    EXPECT_TRUE(becomesTrue([&] {
        std::lock_guard<std::mutex> lock(textScreen.pageLock);
        return pageRowText(page, 30) == "Press any key to continue";
    }));
    EXPECT_TRUE(becomesTrue([] { return takeKey().empty(); }));
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(exitRequested.load(), 0);

    // Modifier and lock keys alone put nothing into the queue.
    onKeyDown(KEY_LSHIFT);
    onKeyUp(KEY_LSHIFT);
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(exitRequested.load(), 0);

    onKeyDown('z');
    EXPECT_TRUE(becomesTrue([] { return exitRequested.load() != 0; }));
    EXPECT_TRUE(becomesTrue([] { return (threadsDone.load() & 1) != 0; }));
    {
        std::lock_guard<std::mutex> lock(textScreen.pageLock);
        EXPECT_EQ(pageRowText(page, 1), "Last line of the dialogue");
        EXPECT_EQ(page.topRow, 30);
        EXPECT_EQ(page.printColumn, 26);
    }
}

// The end-of-run wait blocks on the empty queue; a stop (the close button)
// wakes it, and it parks without ending the run itself.
TEST_F(StatementTest, TheEndOfTheRunWaitingForAKeyParksAtAStop) {
    platformStartThread([] { endRun(); });
    const ScreenPage& page = *textScreen.screenPage;
    EXPECT_TRUE(becomesTrue([&] {
        std::lock_guard<std::mutex> lock(textScreen.pageLock);
        return pageRowText(page, 30) == "Press any key to continue";
    }));
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(threadsDone.load(), 0u);
    raiseStop();
    EXPECT_TRUE(becomesTrue([] { return (threadsDone.load() & 1) != 0; }));
    EXPECT_EQ(exitRequested.load(), 0);
}

}  // namespace
