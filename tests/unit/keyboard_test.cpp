// Tests of the keyboard path: keys as the window reports them, through the
// held-key set and the translation table, into the key queue and out of
// takeKey; the console-wide keys; and the queue shared by two threads.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "console/keyboard/key_events.h"
#include "console/keyboard/keyboard.h"
#include "console/runcontrol/run_control.h"
#include "tests/support/console_reset.h"
#include "tests/support/fake_platform.h"

namespace {

using namespace std::string_literals;

// Each test works on the console's shared state (held keys, key queue, run-control flags), so the
// fixture resets it before and after. A test may therefore leave keys held or queued without
// upsetting the next one.
class KeyboardTest : public ::testing::Test {
protected:
    void SetUp() override { resetConsoleForTests(); }
    void TearDown() override { resetConsoleForTests(); }

    // Empties the queue through takeKey, oldest key first. The empty string is what ends the loop.
    // A queued zero byte comes back as a string of length one, so it is collected like any other
    // key and does not end the loop early.
    static std::vector<std::string> drainQueue() {
        std::vector<std::string> keys;
        for (std::string key = takeKey(); !key.empty(); key = takeKey()) {
            keys.push_back(key);
        }
        return keys;
    }

    // Head and tail are byte offsets from 0x400, not slot numbers. They run from 30 to 60 in steps
    // of 2, one 16-bit word per key, and equal values mean an empty queue.
    static uint16_t queueHead() { return lowMemoryWordForTests(KEY_QUEUE_HEAD); }
    static uint16_t queueTail() { return lowMemoryWordForTests(KEY_QUEUE_TAIL); }
};

// --- Translation ------------------------------------------------------------

// Each case holds the modifier keys down, presses the key and reads the
// queue: the key codes as a window reports them.
struct TranslationCase {
    const char* name;
    // Pressed in this order before the key itself, and not released within the case.
    std::vector<int32_t> heldModifiers;
    // A printable key arrives as the character the layout already produced, so Shift+A is 'A' here
    // and not 'a' with a flag. Keys without a character use the KEY_ codes.
    int32_t code;
    // One string per queued key: one byte for a character, a zero byte and a scan code for an
    // extended key. An empty vector means that the press queues nothing.
    std::vector<std::string> expectedKeys;
};

const std::vector<int32_t> NONE{};
const std::vector<int32_t> SHIFT{KEY_LSHIFT};
const std::vector<int32_t> CTRL{KEY_LCTRL};
const std::vector<int32_t> ALT{KEY_LALT};

const std::vector<std::string> NOTHING{};
// The count-and-character constructor keeps a zero byte: character('\0') holds one string of
// length 1, which differs from an empty string.
std::vector<std::string> character(char c) { return {std::string(1, c)}; }
// The s suffix matters: it gives a string of length 1 holding the zero byte, where a plain "\0"
// would convert to an empty string and lose the prefix. extended(15) is thus the two bytes 0 and
// 15.
std::vector<std::string> extended(uint8_t scan) { return {"\0"s + char(scan)}; }

// Two kinds of missing translation are told apart here. Where the key has a row but its column is
// 0, as with Alt+Tab or Ctrl+;, nothing is queued. A byte without a row, such as 127 or 0xE9, goes
// through unchanged whatever the modifier, while an extended code without a row gives nothing.
const TranslationCase TRANSLATION_CASES[] = {
    {"plain letter", NONE, 'a', character('a')},
    {"Shift+A", SHIFT, 'A', character('A')},
    {"Ctrl+A", CTRL, 'a', character('\x01')},
    {"Ctrl+Shift+A", {KEY_LCTRL, KEY_LSHIFT}, 'A', character('\x01')},
    {"Ctrl+Z with right Ctrl", {KEY_RCTRL}, 'z', character('\x1a')},
    {"Ctrl+Backspace", CTRL, 8, character('\x7f')},
    {"Ctrl+H", CTRL, 'h', character('\x08')},
    {"Ctrl+J", CTRL, 'j', character('\n')},
    {"Ctrl+Enter", CTRL, 13, character('\n')},
    {"Backspace", NONE, 8, character('\x08')},
    {"Alt+Backspace", ALT, 8, extended(0x0E)},
    {"Tab", NONE, 9, character('\t')},
    {"Shift+Tab", SHIFT, 9, extended(15)},
    {"Shift+Tab with right Shift", {KEY_RSHIFT}, 9, extended(15)},
    {"Ctrl+Tab", CTRL, 9, extended(0x94)},
    {"Alt+Tab gives nothing", ALT, 9, NOTHING},
    {"Enter", NONE, 13, character('\r')},
    {"Esc", NONE, 27, character('\x1b')},
    {"Alt+Esc gives nothing", ALT, 27, NOTHING},
    {"Ctrl+Esc", CTRL, 27, character('\x1b')},
    {"Ctrl+[", CTRL, '[', character('\x1b')},
    {"Ctrl+}", {KEY_LCTRL, KEY_LSHIFT}, '}', character('\x1d')},
    {"Ctrl+|", CTRL, '|', character('\x1c')},
    {"Ctrl+^", CTRL, '^', character('\x1e')},
    {"Ctrl+_", CTRL, '_', character('\x1f')},
    {"Ctrl+2", CTRL, '2', extended(3)},
    {"Ctrl+at sign", CTRL, '@', extended(3)},
    {"Ctrl+; gives nothing", CTRL, ';', NOTHING},
    {"Ctrl+blank", CTRL, ' ', character(' ')},
    {"Alt+blank", ALT, ' ', character(' ')},
    {"Alt+A", ALT, 'a', extended(30)},
    {"Alt+A with right Alt", {KEY_RALT}, 'A', extended(30)},
    {"Alt wins over Ctrl", {KEY_LCTRL, KEY_LALT}, 'a', extended(30)},
    {"Alt+1", ALT, '1', extended(0x78)},
    {"Alt+! like Alt+1", {KEY_LALT, KEY_LSHIFT}, '!', extended(0x78)},
    {"Alt+9", ALT, '9', extended(0x80)},
    {"Alt+)", ALT, ')', extended(0x81)},
    {"Alt+_", ALT, '_', extended(0x82)},
    {"Alt++", ALT, '+', extended(0x83)},
    {"Alt+/", ALT, '/', extended(53)},
    {"Alt+~", ALT, '~', extended(41)},
    {"Alt+\"", ALT, '"', extended(40)},
    {"a byte above 127 passes through", NONE, 0xE9, character('\xe9')},
    {"a byte above 127 ignores Alt", ALT, 0xFF, character('\xff')},
    {"a control code passes through", NONE, 2, character('\x02')},
    {"a control code passes through Ctrl", CTRL, 1, character('\x01')},
    {"byte 0 queues one zero byte", NONE, 0, character('\0')},
    {"byte 127 passes through", NONE, 127, character('\x7f')},
    {"Delete", NONE, KEY_DELETE, extended(0x53)},
    {"Ctrl+Delete", CTRL, KEY_DELETE, extended(0x93)},
    {"Alt+Delete", ALT, KEY_DELETE, extended(0xA3)},
    {"F1", NONE, KEY_F1, extended(0x3B)},
    {"Shift+F1", SHIFT, KEY_F1, extended(0x54)},
    {"Ctrl+F1", CTRL, KEY_F1, extended(0x5E)},
    {"Alt+F1", ALT, KEY_F1, extended(0x68)},
    {"F5", NONE, KEY_F5, extended(0x3F)},
    {"F10", NONE, KEY_F10, extended(0x44)},
    {"Alt+F10", ALT, KEY_F10, extended(0x71)},
    {"Shift+F11", SHIFT, KEY_F11, extended(0x85)},
    {"Ctrl+F12", CTRL, KEY_F12, extended(0x8A)},
    {"Alt+F12", ALT, KEY_F12, extended(0x8C)},
    {"Left", NONE, KEY_LEFT, extended(0x4B)},
    {"Ctrl+Left", CTRL, KEY_LEFT, extended(0x73)},
    {"Up", NONE, KEY_UP, extended(0x48)},
    {"Right", NONE, KEY_RIGHT, extended(0x4D)},
    {"Down", NONE, KEY_DOWN, extended(0x50)},
    {"Ctrl+Down", CTRL, KEY_DOWN, extended(0x91)},
    {"Page Up", NONE, KEY_PAGE_UP, extended(0x49)},
    {"Page Down", NONE, KEY_PAGE_DOWN, extended(0x51)},
    {"Home", NONE, KEY_HOME, extended(0x47)},
    {"Alt+Home", ALT, KEY_HOME, extended(0x97)},
    {"End", NONE, KEY_END, extended(0x4F)},
    {"Shift+End", SHIFT, KEY_END, extended(0x4F)},
    {"Insert", NONE, KEY_INSERT, extended(0x52)},
    {"Alt+Insert", ALT, KEY_INSERT, extended(0xA2)},
    {"extended code without a row", NONE, 0x4A00, NOTHING},
    {"negative code is no key", NONE, -65, NOTHING},
};

TEST_F(KeyboardTest, KeysAreTranslatedByTheHeldModifiers) {
    for (const TranslationCase& testCase : TRANSLATION_CASES) {
        SCOPED_TRACE(testCase.name);
        // No case sends key-ups, so without this reset the modifiers of one case would still be
        // held in the next and change its translation.
        resetConsoleForTests();
        // The modifiers must go down first, because the translation is chosen from the held-key
        // set at the moment of the key-down.
        for (int32_t modifierKey : testCase.heldModifiers) onKeyDown(modifierKey);
        onKeyDown(testCase.code);
        EXPECT_EQ(drainQueue(), testCase.expectedKeys);
    }
}

// The slot holds the character with the key's scan code, as the keyboard
// buffer of a PC does: Ctrl+A is character 1 with scan 30 (0x1E).
TEST_F(KeyboardTest, ACharacterKeyKeepsItsScanCodeInTheSlot) {
    onKeyDown(KEY_LCTRL);
    onKeyDown('a');
    // The low byte of the word is the character and the high byte the scan code: 0x1E01 is scan
    // 0x1E with character 1. The head must be added to 0x400 to get the slot's address.
    EXPECT_EQ(lowMemoryWordForTests(0x400 + queueHead()), 0x1E01);
    onKeyDown(KEY_F1);
    // Nothing has been taken yet, so the head still points at Ctrl+A and the second key lies one
    // word further on. Its low byte is 0, which marks an extended key.
    EXPECT_EQ(lowMemoryWordForTests(0x400 + queueHead() + 2), 0x5E00);  // Ctrl+F1
    // takeKey drops the scan code of a character key, so the first string is the single byte 1.
    // The [0] picks the one string out of the vector that extended returns.
    EXPECT_EQ(drainQueue(), (std::vector<std::string>{"\x01", extended(0x5E)[0]}));
}

TEST_F(KeyboardTest, TranslationRowsFollowTheUsLayout) {
    struct Row {
        int32_t code;
        KeyTranslation expected;
    };
    // The columns are the scan code, then the results with no modifier, Shift, Ctrl and Alt. A
    // result below 256 is a character; an extended key has its scan code in the high byte and 0
    // below it. So Shift+Tab's 0x0F00 is queued as the bytes 0 and 15. An all-zero row is what
    // keyTranslation returns for a code it has no translation for.
    const Row rows[] = {
        {8, {14, 8, 8, 127, 0x0E00}},
        {9, {15, 9, 0x0F00, 0x9400, 0}},
        {13, {28, 13, 13, 10, 0}},
        {27, {1, 27, 27, 27, 0}},
        {32, {57, 32, 32, 32, 32}},
        {'a', {30, 'a', 'a', 1, 0x1E00}},
        {'Z', {44, 'Z', 'Z', 26, 0x2C00}},
        {'1', {2, '1', '1', 0, 0x7800}},
        {'0', {11, '0', '0', 0, 0x8100}},
        {'@', {3, '@', '@', 0x0300, 0x7900}},
        {'6', {7, '6', '6', 30, 0x7D00}},
        {'=', {13, '=', '=', 0, 0x8300}},
        {'{', {26, '{', '{', 27, 0x1A00}},
        {'}', {27, '}', '}', 29, 0x1B00}},
        {'\\', {43, '\\', '\\', 28, 0x2B00}},
        {'`', {41, '`', '`', 0, 0x2900}},
        {':', {39, ':', ':', 0, 0x2700}},
        {'?', {53, '?', '?', 0, 0x3500}},
        {'<', {51, '<', '<', 0, 0x3300}},
        {0, {0, 0, 0, 0, 0}},
        {10, {0, 0, 0, 0, 0}},
        {127, {0, 0, 0, 0, 0}},
        {200, {0, 0, 0, 0, 0}},
        {KEY_F1 + 0x400, {0x3F, 0x3F00, 0x5800, 0x6200, 0x6C00}},
        {KEY_PAGE_DOWN, {0x51, 0x5100, 0x5100, 0x7600, 0xA100}},
        {KEY_UP, {0x48, 0x4800, 0x4800, 0x8D00, 0x9800}},
        {0x4A00, {0, 0, 0, 0, 0}},
        {KEY_PAUSE, {0, 0, 0, 0, 0}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.code);
        KeyTranslation actual = keyTranslation(row.code);
        // Comparing field by field makes a failure name the wrong column, and the trace above
        // names the key code.
        EXPECT_EQ(actual.scanCode, row.expected.scanCode);
        EXPECT_EQ(actual.none, row.expected.none);
        EXPECT_EQ(actual.shift, row.expected.shift);
        EXPECT_EQ(actual.ctrl, row.expected.ctrl);
        EXPECT_EQ(actual.alt, row.expected.alt);
    }
}

// --- Rules of a key-down and a key-up ----------------------------------------

TEST_F(KeyboardTest, PauseHoldsTheConsoleUntilTheNextKeyWhichIsConsumed) {
    onKeyDown(KEY_PAUSE);
    EXPECT_EQ(suspended.load(), 1);
    EXPECT_EQ(statementEvent.load(), 1u);
    onKeyUp(KEY_PAUSE);
    EXPECT_EQ(suspended.load(), 1) << "a key-up does not end the pause";

    // This key ends the pause but must not reach the program, or a key pressed merely to continue
    // would be read as input. The 'y' after it shows that normal queueing is back.
    onKeyDown('x');
    EXPECT_EQ(suspended.load(), 0);
    EXPECT_TRUE(drainQueue().empty());

    onKeyDown('y');
    EXPECT_EQ(drainQueue(), character('y'));
}

TEST_F(KeyboardTest, NumLockWithCtrlPausesAndWithoutCtrlOnlyRecordsTheState) {
    onKeyDown(KEY_NUM_LOCK);
    EXPECT_EQ(suspended.load(), 0);
    EXPECT_TRUE(isKeyDown(KEY_NUM_LOCK));
    // Released so that the next Num Lock is a new press, this time with Ctrl held.
    onKeyUp(KEY_NUM_LOCK);

    onKeyDown(KEY_RCTRL);
    onKeyDown(KEY_NUM_LOCK);
    EXPECT_EQ(suspended.load(), 1);
    EXPECT_EQ(statementEvent.load(), 1u);
    EXPECT_TRUE(drainQueue().empty());
}

TEST_F(KeyboardTest, BreakRequestsTheEndAndQueuesNothing) {
    onKeyDown(KEY_BREAK);
    EXPECT_EQ(exitRequested.load(), 1);
    EXPECT_EQ(closeRequests.load(), 0u);
    EXPECT_TRUE(drainQueue().empty());
    onKeyUp(KEY_BREAK);
    EXPECT_FALSE(isKeyDown(KEY_BREAK));
}

TEST_F(KeyboardTest, BreakBecomesACloseRequestWhileTheProgramClaimsClose) {
    // The claim has to be in place before the key goes down. Without it, as in the test above, the
    // same key sets exitRequested and leaves closeRequests alone.
    programClaimsClose.store(1);
    onKeyDown(KEY_BREAK);
    EXPECT_EQ(exitRequested.load(), 0);
    EXPECT_EQ(closeRequests.load(), 2u);
    EXPECT_TRUE(drainQueue().empty());
}

TEST_F(KeyboardTest, AltEnterIsSwallowedAndEnterWorksAgainAfterAltGoesUp) {
    onKeyDown(KEY_LALT);
    onKeyDown(13);
    EXPECT_TRUE(drainQueue().empty());

    // Enter itself gets no key-up in between. Its second key-down is still queued, because each
    // key-down is translated afresh with the modifiers held at that moment.
    onKeyUp(KEY_LALT);
    onKeyDown(13);
    EXPECT_EQ(drainQueue(), character('\r'));
}

TEST_F(KeyboardTest, RepeatedKeyDownQueuesEachTimeButIsHeldOnce) {
    onKeyDown('q');
    onKeyDown('q');
    onKeyDown('q');
    EXPECT_EQ(drainQueue(), (std::vector<std::string>{"q", "q", "q"}));
    // The three key-downs must have left a single entry in the set. If each had added one, this
    // key-up would leave two behind and 'q' would seem stuck.
    onKeyUp('q');
    EXPECT_FALSE(isKeyDown('q')) << "one key-up must release a repeated key";
}

TEST_F(KeyboardTest, KeyUpsNeverQueue) {
    onKeyDown(KEY_LSHIFT);
    onKeyDown('A');
    onKeyDown(KEY_F1);
    // Throws away the two keys queued by the presses, so that whatever is in the queue at the end
    // could come only from the key-ups.
    drainQueue();

    onKeyUp('A');
    onKeyUp(KEY_F1);
    onKeyUp(KEY_LSHIFT);
    onKeyUp('z');  // never went down
    onKeyUp(KEY_PAUSE);
    EXPECT_TRUE(drainQueue().empty());
    EXPECT_FALSE(isKeyDown('A'));
    EXPECT_FALSE(isKeyDown(KEY_F1));
    EXPECT_FALSE(isKeyDown(KEY_LSHIFT));
}

TEST_F(KeyboardTest, ScrollLockFlipsItsStateOnFreshPressesWithoutCtrl) {
    onKeyDown(KEY_SCROLL_LOCK);
    EXPECT_TRUE(isKeyDown(KEY_SCROLL_STATE));
    // A key-down for a key that is already held is a repeat and must not flip the state; otherwise
    // holding the key would toggle it over and over. The key-up that follows makes the next press
    // fresh.
    onKeyDown(KEY_SCROLL_LOCK);  // auto-repeat
    EXPECT_TRUE(isKeyDown(KEY_SCROLL_STATE));
    onKeyUp(KEY_SCROLL_LOCK);
    onKeyDown(KEY_SCROLL_LOCK);
    EXPECT_FALSE(isKeyDown(KEY_SCROLL_STATE));
    onKeyUp(KEY_SCROLL_LOCK);

    onKeyDown(KEY_LCTRL);
    // The state was off before this press, so staying off shows that Ctrl suppresses the flip.
    onKeyDown(KEY_SCROLL_LOCK);
    EXPECT_FALSE(isKeyDown(KEY_SCROLL_STATE));
    EXPECT_TRUE(drainQueue().empty());
}

TEST_F(KeyboardTest, TheWindowsLockReportsChangeOnlyTheLocksThatChanged) {
    // At start Caps Lock was on; the window's first report agrees.
    onKeyDown(KEY_CAPS_LOCK);
    // The arguments are Scroll, Caps and Num Lock, in that order. This call sets the baseline that
    // the first onLockStates report is compared with.
    noteLockStatesAtStart(false, true, false);
    // A keymap whose Scroll Lock indicator never lights: the key's press
    // sets the state, and reports of it as off, unchanged, keep it.
    onKeyDown(KEY_SCROLL_LOCK);
    onKeyUp(KEY_SCROLL_LOCK);
    // Scroll Lock is reported off, just as in the baseline, so this is no change and the state set
    // by the press stays. The next report differs only in Num Lock, and only that lock is updated.
    onLockStates(false, true, false);
    onLockStates(false, true, true);
    EXPECT_TRUE(isKeyDown(KEY_SCROLL_STATE));
    EXPECT_TRUE(isKeyDown(KEY_CAPS_LOCK));
    EXPECT_TRUE(isKeyDown(KEY_NUM_LOCK));
    // An indicator that lights after the press agrees with it; its going
    // out (the lock toggled in another window) is taken.
    onLockStates(true, true, true);
    EXPECT_TRUE(isKeyDown(KEY_SCROLL_STATE));
    // Scroll and Caps Lock both go from on to off against the previous report, so both are
    // cleared, while Num Lock is unchanged and stays on.
    onLockStates(false, false, true);
    EXPECT_FALSE(isKeyDown(KEY_SCROLL_STATE));
    EXPECT_FALSE(isKeyDown(KEY_CAPS_LOCK));
    EXPECT_TRUE(isKeyDown(KEY_NUM_LOCK));
    EXPECT_TRUE(drainQueue().empty());
}

TEST_F(KeyboardTest, KeysDownChangesWithoutSideEffects) {
    addToKeysDown(KEY_SCROLL_STATE);
    addToKeysDown(KEY_SCROLL_STATE);
    EXPECT_TRUE(isKeyDown(KEY_SCROLL_STATE));
    removeFromKeysDown(KEY_SCROLL_STATE);
    EXPECT_FALSE(isKeyDown(KEY_SCROLL_STATE)) << "a code is held at most once";
    // Removing a code that is not held must do no harm.
    removeFromKeysDown(KEY_SCROLL_STATE);

    // Adding a modifier straight to the set queues nothing but counts as held for translation: 'c'
    // then becomes 3, its place in the alphabet.
    addToKeysDown(KEY_LCTRL);
    EXPECT_TRUE(drainQueue().empty());
    onKeyDown('c');
    EXPECT_EQ(drainQueue(), character('\x03'));

    onKeyDown(0);
    EXPECT_TRUE(isKeyDown(KEY_NUL));
    onKeyUp(0);
    EXPECT_FALSE(isKeyDown(KEY_NUL));
}

TEST_F(KeyboardTest, LockStatesAndModifiersNeverReachTheQueue) {
    // The keys stay held as the loop goes on, so the order matters: Num Lock comes before the Ctrl
    // keys, since with Ctrl down it would pause the console.
    for (int32_t code : {KEY_CAPS_LOCK, KEY_NUM_LOCK, KEY_LSHIFT, KEY_RSHIFT, KEY_LCTRL, KEY_RCTRL,
                         KEY_LALT, KEY_RALT, KEY_SCROLL_LOCK}) {
        onKeyDown(code);
        EXPECT_TRUE(isKeyDown(code)) << code;
    }
    EXPECT_TRUE(drainQueue().empty());
}

// --- The queue --------------------------------------------------------------

TEST_F(KeyboardTest, FifteenKeysWaitInOrderAndTheSixteenthIsLost) {
    // The ring has 16 slots, but one stays free because equal pointers mean empty. Fifteen keys
    // move the tail from 30 to 30 + 15 * 2 = 60. The sixteenth, 'p', would wrap it to 30, onto the
    // head, so it is dropped.
    for (char c = 'a'; c < 'a' + 16; ++c) onKeyDown(c);
    EXPECT_EQ(queueHead(), 30);
    EXPECT_EQ(queueTail(), 60);

    std::vector<std::string> expected;
    for (char c = 'a'; c < 'a' + 15; ++c) expected.push_back(std::string(1, c));
    EXPECT_EQ(drainQueue(), expected);
    EXPECT_EQ(queueHead(), 60);
}

TEST_F(KeyboardTest, PointersWrapFromTheLastSlotToTheFirst) {
    // Filling and draining once moves both pointers to 60, the last slot, so that the next key has
    // to wrap.
    for (int i = 0; i < 15; ++i) putKey(uint8_t('A' + i), 0);
    drainQueue();
    ASSERT_EQ(queueHead(), 60);
    ASSERT_EQ(queueTail(), 60);

    putKey('x', 0);
    EXPECT_EQ(queueTail(), 30);
    putKey('y', 0);
    EXPECT_EQ(queueTail(), 32);
    EXPECT_EQ(takeKey(), "x");
    EXPECT_EQ(queueHead(), 30);
    EXPECT_EQ(takeKey(), "y");
    EXPECT_EQ(queueHead(), 32);

    // Full again across the wrap: the head sits in the middle of the ring.
    for (int i = 0; i < 16; ++i) putKey(0, uint8_t(i + 1));
    // From head 32, fifteen keys fill the slots 32 to 60 and the tail wraps to 30, right behind
    // the head. The sixteenth, with scan code 16, is lost, so the last key kept has scan code 15.
    EXPECT_EQ(queueTail(), 30);
    std::vector<std::string> keys = drainQueue();
    // An assertion that stops the test, since front and back must not be called on an empty
    // vector.
    ASSERT_EQ(keys.size(), 15u);
    EXPECT_EQ(keys.front(), "\0\x01"s);
    EXPECT_EQ(keys.back(), "\0\x0f"s);
}

TEST_F(KeyboardTest, TakeKeyGivesNothingOneByteOrTwoBytes) {
    EXPECT_EQ(takeKey(), "");
    putKey('k', 37);
    putKey(0, 0x3B);
    // A slot of all zeros is still a key. Whether the queue is empty is decided by the pointers,
    // not by the slot's content, so takeKey returns one zero byte here and the empty string only
    // after it.
    putKey(0, 0);
    EXPECT_EQ(takeKey(), "k");
    EXPECT_EQ(takeKey(), "\0\x3b"s);
    EXPECT_EQ(takeKey(), "\0"s);
    EXPECT_EQ(takeKey(), "");
}

// A taker that draws letters itself and leaves every other key to the queue.
std::string takenByTaker;
bool takeLetters(uint8_t character, uint8_t) {
    // Returning false hands the key on to the queue; returning true means that it is used up and
    // is not queued.
    if (character < 'a' || character > 'z') return false;
    takenByTaker += char(character);
    return true;
}

TEST_F(KeyboardTest, ABurstWakesTheProgramThreadOnlyWhenItIsAllQueued) {
    // This string belongs to the test file, so the console reset does not clear it.
    takenByTaker.clear();
    setKeyTaker(takeLetters);
    // n, Enter, a, b in one batch: the taker draws "n" at the empty queue;
    // Enter and the letters behind it are queued, and the program thread is
    // woken once, after the last of them.
    const uint32_t before = wakeSnapshot(programWake);
    onMoreKeysWaiting(true);
    putKey('n', 0x31);
    putKey('\r', 0x1C);
    // A letter the taker would accept, but Enter is already waiting. It has to be queued as well,
    // or it would overtake Enter.
    putKey('a', 0x1E);
    EXPECT_EQ(wakeSnapshot(programWake), before);
    onMoreKeysWaiting(false);
    putKey('b', 0x30);
    EXPECT_NE(wakeSnapshot(programWake), before);
    EXPECT_EQ(takenByTaker, "n");
    EXPECT_EQ(drainQueue(), (std::vector<std::string>{"\r", "a", "b"}));

    // A batch whose last key queues nothing (a modifier, say) still wakes
    // the program thread when the window says the batch is through; saying
    // that no more keys follow, before the last key is put, does not.
    onMoreKeysWaiting(true);
    putKey('\r', 0x1C);
    const uint32_t held = wakeSnapshot(programWake);
    onMoreKeysWaiting(false);
    EXPECT_EQ(wakeSnapshot(programWake), held);
    onKeyBatchDone();
    EXPECT_NE(wakeSnapshot(programWake), held);
    EXPECT_EQ(drainQueue(), std::vector<std::string>{"\r"});
}

TEST_F(KeyboardTest, ProducerAndConsumerThreadsLoseNoAcceptedKeyAndKeepOrder) {
    constexpr int ACCEPTED_KEYS = 40000;
    // The consumer stalls after every 2000 keys and the producer after every 2007, so the two
    // stalls drift apart instead of falling on the same keys and cancelling out.
    constexpr int PAUSE_EVERY = 2000;

    auto keyFor = [](int sequence) {
        // Runs from 1 to 251 and is never 0, so the two kinds of key stay distinct. With every
        // third key a plain character, the pattern repeats only after 753 keys, far more than the
        // queue holds, so a lost or swapped key shows up in the comparison.
        uint8_t varying = uint8_t(sequence % 251 + 1);
        return sequence % 3 == 0 ? std::string(1, char(varying)) : "\0"s + char(varying);
    };

    std::atomic<bool> producerDone{false};
    std::vector<std::string> accepted;
    std::vector<std::string> taken;
    int droppedKeys = 0;
    int emptyTakes = 0;

    std::thread consumer([&] {
        for (;;) {
            std::string key = takeKey();
            if (!key.empty()) {
                taken.push_back(key);
                // Now and then stall so the producer meets a full queue.
                if (taken.size() % PAUSE_EVERY == 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
            // The flag is looked at after an empty take, and keys may have arrived between the
            // two. The acquire pairs with the producer's release, so once the flag is seen, every
            // put before it is visible and the final drain finds them all.
            if (producerDone.load(std::memory_order_acquire)) {
                // The last keys may have landed just before the flag.
                for (key = takeKey(); !key.empty(); key = takeKey()) {
                    taken.push_back(key);
                }
                break;
            }
            ++emptyTakes;
            std::this_thread::yield();
        }
    });

    // A dropped key is not tried again: the sequence moves on and only accepted keys count towards
    // the total.
    for (int sequence = 0; int(accepted.size()) < ACCEPTED_KEYS; ++sequence) {
        std::string key = keyFor(sequence);
        // Only this thread puts keys, so the tail moves only through the putKey below. If it has
        // not moved, the queue was full and the key was dropped.
        uint16_t tailBefore = queueTail();
        putKey(uint8_t(key[0]), key.size() == 2 ? uint8_t(key[1]) : 0);
        if (queueTail() == tailBefore) {
            ++droppedKeys;
            continue;
        }
        accepted.push_back(key);
        // Now and then stall so the consumer meets an empty queue.
        if (accepted.size() % (PAUSE_EVERY + 7) == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    producerDone.store(true, std::memory_order_release);
    // Must come before the checks: taken and emptyTakes belong to the consumer thread until it has
    // ended.
    consumer.join();

    EXPECT_EQ(taken.size(), accepted.size());
    EXPECT_TRUE(taken == accepted) << "keys were lost, duplicated or reordered";
    // These two checks guard the test itself: a run that never met a full or an empty queue would
    // not have tried the limits.
    EXPECT_GT(droppedKeys, 0) << "the queue was never full";
    EXPECT_GT(emptyTakes, 0) << "the queue was never empty";
}

// No other thread of the program changes KeysDown, but every access takes
// its lock, so a change from any thread keeps the set whole.
TEST_F(KeyboardTest, ChangesFromAnotherThreadKeepKeysDownIntact) {
    constexpr int TOGGLES = 5000;
    std::thread timing([] {
        for (int i = 0; i < TOGGLES; ++i) {
            onKeyDown(KEY_CAPS_LOCK);
            // The test and the change are two separate calls, each locked on its own. That is
            // enough here because no other thread touches KEY_SCROLL_STATE.
            if (isKeyDown(KEY_SCROLL_STATE)) {
                removeFromKeysDown(KEY_SCROLL_STATE);
            } else {
                addToKeysDown(KEY_SCROLL_STATE);
            }
            onKeyUp(KEY_CAPS_LOCK);
        }
    });
    onKeyDown(KEY_LSHIFT);
    for (int i = 0; i < TOGGLES; ++i) {
        onKeyDown('A');
        onKeyUp('A');
        // Takes the 'A' just queued so that the queue does not fill up; the key itself does not
        // matter.
        takeKey();
    }
    timing.join();

    // Shift was held throughout while both threads added and removed other codes, so a damaged set
    // would show as a lost Shift or a leftover key.
    EXPECT_TRUE(isKeyDown(KEY_LSHIFT));
    EXPECT_FALSE(isKeyDown(KEY_CAPS_LOCK));
    EXPECT_FALSE(isKeyDown(KEY_SCROLL_STATE)) << "an even number of flips";
    EXPECT_FALSE(isKeyDown('A'));
}

}  // namespace
