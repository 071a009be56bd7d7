// The clipboard hand-over's framing: a helper must take the whole text and
// nothing else, must never take a cut-off text for a whole one, and must
// refuse a garbled length; and the program must sort the helper's answers.
#include <gtest/gtest.h>

#include <string>

#include "platform/desktop/clipboard_frame.h"

namespace {

std::string allBytes() {
    std::string bytes;
    for (int value = 0; value < 256; ++value) bytes.push_back(static_cast<char>(value));
    return bytes;
}

}  // namespace

TEST(ClipboardFrame, AWholeFrameGivesTheExactTextAndLeavesWhatFollows) {
    const std::string texts[] = {
        "",         "A", "F0 77 01 00 00 00 00 00 00 00 02 75 F7 F0 7B 00 00 F7",
        "12\n34",  // digits and a line end inside the text
        allBytes(),
    };
    for (const std::string& text : texts) {
        const std::string frame = frameClipboardText(text);
        const ClipboardFrame read = readClipboardFrame(frame + CLIPBOARD_GO);
        ASSERT_EQ(read.state, FrameState::Complete) << text;
        EXPECT_EQ(read.text, text);
        EXPECT_EQ(read.frameSize, frame.size());
    }
}

TEST(ClipboardFrame, EveryCutOffFrameIsIncomplete) {
    const std::string frame = frameClipboardText("F0 77 05 F7\nlast");
    for (size_t cut = 0; cut < frame.size(); ++cut)
        EXPECT_EQ(readClipboardFrame(frame.substr(0, cut)).state, FrameState::Incomplete) << cut;
}

TEST(ClipboardFrame, AGarbledLengthIsRefused) {
    const std::string largest = std::to_string(CLIPBOARD_FRAME_LARGEST_TEXT);
    const std::string beyond = std::to_string(CLIPBOARD_FRAME_LARGEST_TEXT + 1);
    const std::string cases[] = {
        "hello",      // an unframed text, as an old caller sent it
        "\nhello",    // no length
        " 5\nhello",  // a blank before the length
        "-1\n",        "5 \nhello",
        "05\nhello",    // a second spelling of 5
        "12345678901",  // more digits than any allowed length, line end or not
        beyond + "\n",
        beyond,  // too large before its line end has come
    };
    for (const std::string& received : cases)
        EXPECT_EQ(readClipboardFrame(received).state, FrameState::Malformed) << received;
    EXPECT_EQ(readClipboardFrame(largest + "\n").state, FrameState::Incomplete);
    EXPECT_EQ(readClipboardFrame("0\n").state, FrameState::Complete);
}

TEST(ClipboardFrame, HelperAnswersAreSorted) {
    const struct {
        std::string line;
        HelperAnswer answer;
        std::string cause;
    } cases[] = {
        {CLIPBOARD_READY, HelperAnswer::Ready, ""},
        {CLIPBOARD_OWNED, HelperAnswer::Owned, ""},
        {clipboardFailure("cannot open the X display :3"), HelperAnswer::Failed,
         "cannot open the X display :3"},
        {"0 \n", HelperAnswer::Failed, ""},
        {"ready", HelperAnswer::Unknown, ""},  // no line end: cut off
        {"0 refused", HelperAnswer::Unknown, ""},
        {"1\n1\n", HelperAnswer::Unknown, ""},
        {"", HelperAnswer::Unknown, ""},
    };
    for (const auto& c : cases) {
        std::string cause;
        EXPECT_EQ(readHelperAnswer(c.line, cause), c.answer) << c.line;
        EXPECT_EQ(cause, c.cause) << c.line;
    }
}
