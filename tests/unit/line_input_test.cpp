// The prompted line input against a real mode-12 page: scripts of keys put
// into the key queue, and what they leave on the page (text rows, the block
// cursor, every pixel) and in the variable.
//
// Short scripts are put before readLine starts, and readLine runs on the test
// thread. Scripts that need more than the queue's 15 keys, or a look at the
// page while readLine still waits, run readLine on a thread of its own: the
// test thread then plays the window's part, putting keys (which, while the
// line waits, it steps and draws itself when they only draw) and reading the
// page under pageLock as the display does.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "console/keyboard/keyboard.h"
#include "console/lineinput/line_input.h"
#include "console/runcontrol/run_control.h"
#include "console/screen/screen.h"
#include "tests/support/console_reset.h"
#include "tests/support/page_text.h"

namespace {

constexpr uint8_t SCAN_UP = 0x48;
constexpr uint8_t SCAN_LEFT = 0x4B;
constexpr uint8_t SCAN_F1 = 0x3B;
constexpr uint8_t SCAN_F12 = 0x86;
constexpr uint8_t SCAN_DELETE = 0x53;
// Scan codes of H, I and M: Ctrl with these letters gives 8, 9 and 13.
constexpr uint8_t SCAN_H = 35;
constexpr uint8_t SCAN_I = 23;
constexpr uint8_t SCAN_M = 50;

void putKeys(const std::string& keys) {
    for (char key : keys) putKey(static_cast<uint8_t>(key), 0);
}

ScreenPage& currentPage() { return *textScreen.screenPage; }

std::string rowText(int row) { return pageRowText(currentPage(), row); }

// A row as pageRowText reads it: trailing blanks removed.
std::string asRow(std::string text) {
    size_t end = text.find_last_not_of(' ');
    text.erase(end == std::string::npos ? 0 : end + 1);
    return text;
}

// The page as the display would see it: its pixels copied under
// pageLock, and a view of the copy with the fields that pageRowText needs.
// The print position is left out, since the program thread writes it
// without the lock.
struct PageCopy {
    std::vector<uint8_t> pixels;
    PageView page;
};

PageCopy copyCurrentPage() {
    PageCopy copy;
    std::lock_guard<std::mutex> lock(textScreen.pageLock);
    copy.page = viewOfPage(currentPage());
    copy.pixels.assign(copy.page.pixels, copy.page.pixels + copy.page.pixelBytes);
    copy.page.pixels = copy.pixels.data();
    copy.page.palette = nullptr;
    return copy;
}

// Polls the page until the condition holds; false after five seconds.
bool waitForPage(const std::function<bool(const PageView&)>& condition) {
    auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < giveUp) {
        const PageCopy copy = copyCurrentPage();
        if (condition(copy.page)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

// readLine on a thread of its own, as the program thread runs it.
struct BackgroundLine {
    std::thread thread;
    explicit BackgroundLine(InputTarget target)
        : thread([target] { readLine(target, LINE_END); }) {}
    void stop() {
        raiseStop();
        thread.join();
    }
    void join() { thread.join(); }
};

// The bytes of a row from column first to column last, blanks included.
std::string cells(const PageView& page, int row, int first, int last) {
    std::string text = pageRowText(page, row);
    text.resize(80, ' ');
    return text.substr(first - 1, last - first + 1);
}

// The only inverted cell of the page, as row * 100 + column; 0 when none,
// -1 when more than one.
int cursorCell(const PageView& page) {
    int found = 0;
    for (int row = 1; row <= 30; row++) {
        for (int column = 1; column <= 80; column++) {
            if (!cellInverted(page, row, column)) continue;
            if (found != 0) return -1;
            found = row * 100 + column;
        }
    }
    return found;
}

class LineInputTest : public ::testing::Test {
protected:
    void SetUp() override {
        resetConsoleForTests();
        setScreenMode(12);
        clearScreen();
    }
    void TearDown() override { resetConsoleForTests(); }

    // Prompts on the current row, puts the keys and reads a number.
    int16_t readNumber(const std::string& prompt, const std::string& keys) {
        int16_t number = 12345;
        printText(prompt, LINE_OPEN);
        putKeys(keys);
        readLine({INPUT_INT16, &number, nullptr}, LINE_END);
        return number;
    }

    std::string readText(const std::string& prompt, const std::string& keys) {
        std::string text = "previous";
        printText(prompt, LINE_OPEN);
        putKeys(keys);
        readLine({INPUT_TEXT, nullptr, &text}, LINE_END);
        return text;
    }
};

TEST_F(LineInputTest, NumberLineRefusesEveryKeyThatWouldMakeItInvalid) {
    const struct {
        const char* keys;
        const char* shown;
        int16_t value;
    } cases[] = {
        {"", "", 0},
        {"327671", "32767", 32767},
        {"32768", "3276", 3276},
        {"-32768", "-32768", -32768},
        {"-32769", "-3276", -3276},
        {"&HFFFF", "&HFFFF", -1},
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
        {"\"4\"5", "\"4\"", 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("keys \"") + c.keys + "\"");
        clearScreen();
        EXPECT_EQ(readNumber("N? ", std::string(c.keys) + "\r"), c.value);
        EXPECT_EQ(rowText(1), asRow(std::string("N? ") + c.shown));
        EXPECT_EQ(rowText(2), "");
        EXPECT_EQ(currentPage().printRow, 2);
        EXPECT_EQ(currentPage().printColumn, 1);
        EXPECT_EQ(cursorCell(viewOfPage(currentPage())), 0);
    }
}

TEST_F(LineInputTest, TextLineKeepsWhatIsTyped) {
    const struct {
        std::string keys;
        std::string shown;
        std::string value;
    } cases[] = {
        {"  AB ", "  AB", "  AB "},
        {"A,B", "AB", "AB"},
        {"\"A,B", "\"A,B", "A,B"},
        {"\"A\"B,\"", "\"A\"", "A"},
        {"ABC\t", "ABC", "ABC     "},
        {"ABCDEFGH\tI", "ABCDEFGH        I", "ABCDEFGH        I"},
        {"\b", "", ""},
        {"A\bB\b\b\bC", "C", "C"},
        {"\x1b\x82", "\x1b\x82", "\x1b\x82"},
        {"A\x0a\x0b\x0c\x1c\x1d\x1e\x1f"
         "B",
         "AB", "AB"},
        {"A\x07"
         "B",
         "AB", "AB"},  // the bell pauses, adds nothing
        {std::string("A\0B", 3), "A B", std::string("A\0B", 3)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("keys \"" + c.keys + "\"");
        clearScreen();
        EXPECT_EQ(readText("T? ", c.keys + "\r"), c.value);
        EXPECT_EQ(rowText(1), asRow("T? " + c.shown));
        EXPECT_EQ(currentPage().printRow, 2);
        EXPECT_EQ(currentPage().printColumn, 1);
    }
}

TEST_F(LineInputTest, ControlLettersActAsBackspaceTabAndEnter) {
    printText("T? ", LINE_OPEN);
    std::string text;
    for (char key : std::string("ABC")) putKey(static_cast<uint8_t>(key), 0);
    putKey(8, SCAN_H);
    putKey(9, SCAN_I);
    putKey('D', 0);
    putKey(13, SCAN_M);
    putKey('Z', 0);  // typed after Enter: waits for the next reader
    readLine({INPUT_TEXT, nullptr, &text}, LINE_END);
    EXPECT_EQ(text, "AB      D");
    EXPECT_EQ(rowText(1), "T? AB      D");
    EXPECT_EQ(takeKey(), "Z");
}

TEST_F(LineInputTest, ExtendedKeysAreTakenAndDropped) {
    printText("N? ", LINE_OPEN);
    int16_t number = 0;
    putKey('1', 0);
    for (uint8_t scan : {SCAN_UP, SCAN_LEFT, SCAN_F1, SCAN_F12, SCAN_DELETE}) putKey(0, scan);
    putKeys("2\r");
    readLine({INPUT_INT16, &number, nullptr}, LINE_END);
    EXPECT_EQ(number, 12);
    EXPECT_EQ(rowText(1), "N? 12");
    EXPECT_EQ(takeKey(), "");
}

TEST_F(LineInputTest, CursorCoversThePrintPositionWhileWaiting) {
    printText("T? ", LINE_OPEN);
    std::string text;
    BackgroundLine reader({INPUT_TEXT, nullptr, &text});
    EXPECT_TRUE(waitForPage([](const PageView& page) { return cursorCell(page) == 104; }));
    putKeys("AB");
    EXPECT_TRUE(waitForPage([](const PageView& page) {
        return cursorCell(page) == 106 && pageRowText(page, 1) == "T? AB";
    }));
    reader.stop();
    // A stop ends the input at once: no line end, the line as accepted so far.
    EXPECT_EQ(text, "AB");
    EXPECT_EQ(currentPage().printRow, 1);
    EXPECT_EQ(currentPage().printColumn, 6);
    EXPECT_EQ(textScreen.autoDisplay.load(), 1u);
}

TEST_F(LineInputTest, LineOfTwoHundredFiftyFiveBytesTakesNoMore) {
    printText("T? ", LINE_OPEN);
    std::string text;
    BackgroundLine reader({INPUT_TEXT, nullptr, &text});
    auto countOf = [](const PageView& page, char wanted) {
        size_t count = 0;
        for (const std::string& row : pageRows(page)) {
            for (char shown : row) count += shown == wanted;
        }
        return count;
    };
    // The queue holds 15 keys: put them in batches the reader has taken.
    size_t typed = 0;
    while (typed < 255) {
        size_t batch = std::min<size_t>(15, 255 - typed);
        putKeys(std::string(batch, 'x'));
        typed += batch;
        ASSERT_TRUE(waitForPage([&](const PageView& page) { return countOf(page, 'x') == typed; }))
            << typed;
    }
    putKeys("yyy\b");  // the letters are ignored, so Backspace takes an x
    EXPECT_TRUE(waitForPage([&](const PageView& page) {
        return countOf(page, 'x') == 254 && countOf(page, 'y') == 0;
    }));
    putKeys("z\r");
    reader.join();
    EXPECT_EQ(text, std::string(254, 'x') + "z");
    // 3 + 255 bytes fill rows 1 to 3 and 18 columns of row 4.
    EXPECT_EQ(rowText(4), std::string(17, 'x') + "z");
    EXPECT_EQ(currentPage().printRow, 5);
}

// Fills rows 1 to 28 with distinct lines and leaves the print position on
// row 29, the last row of the scroll region, at column 76.
void printPageThatScrollsOnTheNextLine() {
    for (int row = 1; row <= 28; row++) printText("Row " + std::to_string(row), LINE_END);
    printText(std::string(75, '.'), LINE_OPEN);
}

TEST_F(LineInputTest, BackspaceAfterAScrollRestoresThePageExactly) {
    printPageThatScrollsOnTheNextLine();
    std::vector<uint8_t> before(currentPage().pixels,
                                currentPage().pixels + currentPage().pixelBytes);
    const std::string prompt(75, '.');
    std::string text;
    BackgroundLine reader({INPUT_TEXT, nullptr, &text});

    putKeys("ABCDEF");  // E lands in column 80; F needs a row below the region: a scroll
    EXPECT_TRUE(waitForPage([&](const PageView& page) {
        return pageRowText(page, 1) == "Row 2" && pageRowText(page, 28) == prompt + "ABCDE" &&
               pageRowText(page, 29) == "F" && cursorCell(page) == 2902;
    }));
    putKeys("\b");  // back onto the prompt's row: the scroll is undone
    EXPECT_TRUE(waitForPage([&](const PageView& page) {
        return pageRowText(page, 1) == "Row 1" && pageRowText(page, 29) == prompt + "ABCDE" &&
               cursorCell(page) == 2980;
    }));
    putKeys("\b\b\b\b\b");
    bool restored = waitForPage([&](const PageView& page) {
        if (cursorCell(page) != 2976) return false;
        // Every pixel as the prompt left it, once the cursor's cell is put back.
        std::vector<uint8_t> shown(page.pixels, page.pixels + page.pixelBytes);
        for (int y = 28 * 16; y < 29 * 16; y++) {
            for (int x = 75 * 8; x < 76 * 8; x++) shown[y * 640 + x] ^= 15;
        }
        return shown == before;
    });
    EXPECT_TRUE(restored);
    reader.stop();
    EXPECT_EQ(text, "");
}

TEST_F(LineInputTest, LineEndingInColumnEighty) {
    const std::string prompt(76, '.');
    printText(prompt, LINE_OPEN);
    std::string text;
    BackgroundLine reader({INPUT_TEXT, nullptr, &text});

    putKeys("ABCD");  // D lands in column 80; the cursor stays on it
    EXPECT_TRUE(waitForPage([&](const PageView& page) {
        return pageRowText(page, 1) == prompt + "ABCD" && cursorCell(page) == 180;
    }));
    putKeys("E");  // the next byte starts the next row
    EXPECT_TRUE(waitForPage([&](const PageView& page) {
        return pageRowText(page, 2) == "E" && cursorCell(page) == 202;
    }));
    putKeys("\b");  // back to column 80, still held there
    EXPECT_TRUE(waitForPage([&](const PageView& page) {
        return pageRowText(page, 1) == prompt + "ABCD" && pageRowText(page, 2) == "" &&
               cursorCell(page) == 180;
    }));
    putKeys("F");  // so the next byte starts the next row again
    EXPECT_TRUE(waitForPage([&](const PageView& page) {
        return pageRowText(page, 1) == prompt + "ABCD" && pageRowText(page, 2) == "F" &&
               cursorCell(page) == 202;
    }));
    putKeys("\b\b");  // the cursor covers the emptied column 80
    EXPECT_TRUE(waitForPage([&](const PageView& page) {
        return cells(page, 1, 77, 80) == "ABC " && pageRowText(page, 2) == "" &&
               cursorCell(page) == 180;
    }));
    putKeys("X");  // and the next byte lands there
    EXPECT_TRUE(waitForPage([&](const PageView& page) {
        return pageRowText(page, 1) == prompt + "ABCX" && cursorCell(page) == 180;
    }));
    putKeys("\r");  // one line end, no empty row between
    reader.join();
    EXPECT_EQ(text, "ABCX");
    EXPECT_EQ(currentPage().printRow, 2);
    EXPECT_EQ(currentPage().printColumn, 1);
    EXPECT_EQ(currentPage().pendingNewLine, 0);
    EXPECT_EQ(cursorCell(viewOfPage(currentPage())), 0);
}

// Random keys into a number line: whatever the keys, the line left on the
// screen is one that the conversion accepts, and the variable holds its value.
TEST_F(LineInputTest, NumberLineOnScreenIsAlwaysValid) {
    const std::string alphabet = "0123456789000111-----&&&&HhOoFfAa8 +.E,\"\b\b\b\t";
    std::mt19937 random(20240611);
    for (int round = 0; round < 40; round++) {
        std::string keys;
        size_t length = 1 + random() % 14;
        for (size_t i = 0; i < length; i++) keys += alphabet[random() % alphabet.size()];
        SCOPED_TRACE("keys \"" + keys + "\"");
        clearScreen();
        int16_t number = readNumber("N? ", keys + "\r");
        std::string shown = rowText(1);
        shown.resize(std::max<size_t>(shown.size(), 3), ' ');
        ASSERT_EQ(shown.substr(0, 3), "N? ");
        std::optional<std::string> valueText = parseQuotedValue(shown.substr(3));
        ASSERT_TRUE(valueText.has_value()) << shown;
        std::optional<int16_t> value = convertInt16(*valueText);
        ASSERT_TRUE(value.has_value()) << shown;
        EXPECT_EQ(number, *value) << shown;
    }
}

// --- Waking ------------------------------------------------------------------

// readLine on a thread that tells when it has returned, so that a reader
// which is never woken fails the test instead of hanging it.
struct WatchedLine {
    std::atomic<bool> returned{false};
    std::thread thread;

    explicit WatchedLine(InputTarget target)
        : thread([this, target] {
              readLine(target, LINE_END);
              returned.store(true);
          }) {}
    ~WatchedLine() {
        if (!thread.joinable()) return;
        raiseStop();
        finish();
    }

    // Whether readLine returned within five seconds. A reader still waiting
    // then is left behind rather than hang the test.
    bool finish() {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!returned.load() && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (!returned.load()) {
            thread.detach();
            return false;
        }
        thread.join();
        return true;
    }
};

bool queueTakenWithinFiveSeconds() {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (lowMemoryWordForTests(KEY_QUEUE_HEAD) != lowMemoryWordForTests(KEY_QUEUE_TAIL)) {
        if (std::chrono::steady_clock::now() > giveUp) return false;
        std::this_thread::yield();
    }
    return true;
}

// Spins for up to the given number of nanoseconds: finer than a sleep.
void spinFor(std::chrono::nanoseconds length) {
    const auto until = std::chrono::steady_clock::now() + length;
    while (std::chrono::steady_clock::now() < until) {}
}

// Each key is put as soon as the reader has taken the one before, or a
// moment later, so the keys land at every point of the reader's look at the
// empty queue and its block; every one must wake it. Most keys are extended
// keys, which the line drops at once and goes back to waiting: the reader
// then spends its time in that look and block.
TEST_F(LineInputTest, AWaitingLineWakesForEveryKeyWheneverItComes) {
    printText("T? ", LINE_OPEN);
    std::string text;
    WatchedLine reader({INPUT_TEXT, nullptr, &text});
    std::mt19937 random(20261214);
    std::string typed;
    for (int i = 0; i < 50000; ++i) {
        ASSERT_TRUE(queueTakenWithinFiveSeconds()) << "the reader slept through key " << i;
        spinFor(std::chrono::nanoseconds(random() % 1500));
        if (i % 250 == 0) {
            const char key = char('a' + i / 250 % 26);
            putKey(uint8_t(key), 0);
            typed += key;
        } else {
            putKey(0, SCAN_UP);
        }
    }
    putKey('\r', 0);
    ASSERT_TRUE(reader.finish()) << "the reader slept through Enter";
    EXPECT_EQ(text, typed);
}

TEST_F(LineInputTest, AWaitingLineReturnsAtAStopWheneverItComes) {
    std::mt19937 random(1214);
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        resetRunControlForTests();
        clearScreen();
        printText("T? ", LINE_OPEN);
        std::string text;
        WatchedLine reader({INPUT_TEXT, nullptr, &text});
        if (round % 2 == 1) std::this_thread::sleep_for(std::chrono::microseconds(random() % 3000));
        raiseStop();
        ASSERT_TRUE(reader.finish()) << "the reader slept through the stop";
        EXPECT_EQ(text, "");
    }
}

// While the line waits with an empty queue, a key that only draws (an echo,
// a refusal, Backspace) is stepped and drawn by the thread that puts it,
// before putKey returns, and the line's thread is not woken; any other key
// goes through the queue, and a key behind it waits its turn there, so the
// order of the keys stays exact.
TEST_F(LineInputTest, KeysThatOnlyDrawAreTakenAtOnceByThePuttingThread) {
    printText("N? ", LINE_OPEN);
    std::string text;
    BackgroundLine line({INPUT_TEXT, nullptr, &text});
    ASSERT_TRUE(waitForPage([](const PageView& page) { return cursorCell(page) == 104; }));
    // The reader has shown its cursor; give it the moment to block.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));

    const uint32_t wakesBefore = wakeSnapshot(programWake);
    const struct {
        char key;
        const char* row;
        int cursor;
    } drawn[] = {
        {'A', "N? A", 105},  {'B', "N? AB", 106},
        {'\b', "N? A", 105}, {',', "N? A", 105},  // a comma without a leading quote is refused
        {'C', "N? AC", 106},
    };
    for (const auto& step : drawn) {
        putKey(uint8_t(step.key), 0);
        const PageCopy copy = copyCurrentPage();
        EXPECT_EQ(pageRowText(copy.page, 1), step.row) << "after " << step.key;
        EXPECT_EQ(cursorCell(copy.page), step.cursor) << "after " << step.key;
    }
    EXPECT_EQ(wakeSnapshot(programWake), wakesBefore);
    EXPECT_EQ(lowMemoryWordForTests(KEY_QUEUE_HEAD), lowMemoryWordForTests(KEY_QUEUE_TAIL));

    // A Tab is the line thread's: the D behind it is queued, not drawn ahead.
    putKey('\t', 0);
    putKey('D', 0);
    putKey('\r', 0);
    line.join();
    EXPECT_EQ(text, "AC" + std::string(6, ' ') + "D");
    EXPECT_EQ(rowText(1), "N? AC      D");
}

// A reprint restores and copies only the rows the line has touched while no
// row moved, and the whole page once one did (a line that scrolled the page
// at the bottom). Either way the page after the line is exactly the prompt's
// page with the final line printed on it: random lines of letters, blanks,
// refused commas and Backspaces, from prompts high on the page and at its
// bottom, where the line wraps and scrolls.
TEST_F(LineInputTest, ARandomLineLeavesExactlyThePromptsPageAndTheLine) {
    std::mt19937 random(20261214);
    const char keys[] = "abcdefghij ,\b\b\b";
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        clearScreen();
        const int promptRow = round % 2 == 0 ? 3 : 28 + round % 3;
        for (int row = 1; row < promptRow; ++row) printText("row " + std::to_string(row), LINE_END);
        printText(std::string(size_t(random() % 70), '>'), LINE_OPEN);
        ScreenPage promptPage;
        ASSERT_TRUE(copyPage(promptPage, currentPage()));

        std::string text;
        BackgroundLine line({INPUT_TEXT, nullptr, &text});
        std::string expected;
        const int count = 20 + int(random() % 200);
        for (int i = 0; i < count; ++i) {
            const char key = keys[random() % (sizeof keys - 1)];
            // A key the line leaves to its thread (Backspace on an empty
            // line) is queued: the next waits for it, so none is dropped.
            ASSERT_TRUE(queueTakenWithinFiveSeconds());
            putKey(uint8_t(key), 0);
            if (key == '\b') {
                if (!expected.empty()) expected.pop_back();
            } else if (key != ',') {
                expected += key;
            }
        }
        putKey('\r', 0);
        line.join();
        ASSERT_EQ(text, expected);

        textScreen.targetPage = &promptPage;
        for (char byte : expected) printText(std::string(1, byte), LINE_OPEN);
        printText("", LINE_END);
        textScreen.targetPage = textScreen.screenPage;
        EXPECT_EQ(std::memcmp(promptPage.pixels, currentPage().pixels, promptPage.pixelBytes), 0)
            << "the page differs from the prompt's page with the line " << expected;
        releasePage(promptPage);
    }
}

}  // namespace
