// The process entry's pure pieces: the working directory taken from the
// executable's path, and the key state taken from the keyboard.
#include <gtest/gtest.h>

#include "console/keyboard/key_events.h"
#include "console/keyboard/keyboard.h"
#include "console/process/process.h"
#include "console/runcontrol/run_control.h"
#include "tests/support/console_reset.h"
#include "tests/support/fake_platform.h"

// Checks executableFolder on plain strings, then seeds the key state from the fake platform and
// reads it back through isKeyDown, takeKey and the run control values. The KeyStateTest cases work
// on the global console, so the fixture resets it before and after each one. Where a case seeds,
// it fills in the fake's fields first, because seedKeyState is what turns them into held keys.
TEST(ExecutableFolder, CutsAtTheLastSlashOnly) {
    const struct {
        const char* path;
        const char* folder;
    } cases[] = {
        {"/usr/local/bin/tarnvox-naming", "/usr/local/bin"},
        {"/tarnvox-naming", "/"},
        {"relative/dir/prog", "relative/dir"},
        // Colons and backslashes are ordinary characters of a file name.
        {"/opt/tools/namer:2", "/opt/tools"},
        {"/opt/my:tools/namer", "/opt/my:tools"},
        {"/opt/back\\slash/namer\\x", "/opt/back\\slash"},
    };
    // The slash at index 0 is kept, so "/tarnvox-naming" gives "/" and not an empty folder.
    for (const auto& c : cases) EXPECT_EQ(executableFolder(c.path), c.folder) << c.path;
}

class KeyStateTest : public ::testing::Test {
protected:
    void SetUp() override { resetConsoleForTests(); }
    void TearDown() override { resetConsoleForTests(); }
};

TEST_F(KeyStateTest, SeedingTakesLocksAndHeldKeysWithoutQueueingThem) {
    // The order is Scroll Lock, Caps Lock, Num Lock.
    fakePlatform.lockStates = {true, true, false};
    fakePlatform.heldModifiers.leftShift = true;
    fakePlatform.heldModifiers.rightAlt = true;
    seedKeyState();
    // Emptying the queue leaves the held codes alone: the checks below still find them down.
    emptyKeyQueue();
    EXPECT_TRUE(isKeyDown(KEY_SCROLL_STATE));
    EXPECT_TRUE(isKeyDown(KEY_CAPS_LOCK));
    EXPECT_FALSE(isKeyDown(KEY_NUM_LOCK));
    EXPECT_TRUE(isKeyDown(KEY_LSHIFT));
    EXPECT_TRUE(isKeyDown(KEY_RALT));
    EXPECT_FALSE(isKeyDown(KEY_LCTRL));
    EXPECT_EQ(takeKey(), "");
}

TEST_F(KeyStateTest, StartingWithCtrlHeldAndNumLockOnStartsSuspended) {
    fakePlatform.lockStates = {false, false, true};
    fakePlatform.heldModifiers.leftCtrl = true;
    seedKeyState();
    // Ctrl with Num Lock on counts as a suspend, so both values are 1 before any key event has
    // come.
    EXPECT_EQ(suspended.load(), 1);
    EXPECT_EQ(statementEvent.load(), 1u);
}

// The window's first report is compared with the state at start: a lock
// that went off before the window opened goes off with it.
TEST_F(KeyStateTest, TheFirstLockReportIsTakenAgainstTheStateAtStart) {
    fakePlatform.lockStates = {true, true, true};
    seedKeyState();
    onLockStates(true, false, true);
    EXPECT_TRUE(isKeyDown(KEY_SCROLL_STATE));
    EXPECT_FALSE(isKeyDown(KEY_CAPS_LOCK));
    EXPECT_TRUE(isKeyDown(KEY_NUM_LOCK));
    onLockStates(false, false, false);
    EXPECT_FALSE(isKeyDown(KEY_SCROLL_STATE));
    EXPECT_FALSE(isKeyDown(KEY_NUM_LOCK));
}

TEST_F(KeyStateTest, LockStatesFollowTheKeyboardBothWays) {
    onLockStates(false, false, false);
    EXPECT_FALSE(isKeyDown(KEY_CAPS_LOCK));

    onLockStates(true, true, true);
    EXPECT_TRUE(isKeyDown(KEY_SCROLL_STATE));
    EXPECT_TRUE(isKeyDown(KEY_CAPS_LOCK));
    EXPECT_TRUE(isKeyDown(KEY_NUM_LOCK));

    onLockStates(false, false, true);
    EXPECT_FALSE(isKeyDown(KEY_SCROLL_STATE));
    EXPECT_FALSE(isKeyDown(KEY_CAPS_LOCK));
    EXPECT_TRUE(isKeyDown(KEY_NUM_LOCK));
    EXPECT_EQ(takeKey(), "");
}
