// The clipboard hand-over's framing and answer lines; see clipboard_frame.h.
#include "platform/desktop/clipboard_frame.h"

namespace {

// Ten digits hold every length up to the largest text and no more noise.
constexpr size_t LONGEST_LENGTH_DIGITS = 10;

}  // namespace

std::string frameClipboardText(const std::string& text) {
    return std::to_string(text.size()) + "\n" + text;
}

ClipboardFrame readClipboardFrame(const std::string& received) {
    ClipboardFrame frame;
    size_t length = 0;
    size_t digits = 0;
    while (digits < received.size() && received[digits] >= '0' && received[digits] <= '9') {
        if (digits == LONGEST_LENGTH_DIGITS) {
            frame.state = FrameState::Malformed;
            return frame;
        }
        length = length * 10 + static_cast<size_t>(received[digits] - '0');
        ++digits;
    }
    if (digits == received.size()) {
        // Only digits so far: the line end may still come.
        if (length > CLIPBOARD_FRAME_LARGEST_TEXT) frame.state = FrameState::Malformed;
        return frame;
    }
    // A leading zero is allowed only for the empty text, so that one length
    // has one spelling.
    bool wellFormed = digits > 0 && received[digits] == '\n' &&
                      !(digits > 1 && received[0] == '0') && length <= CLIPBOARD_FRAME_LARGEST_TEXT;
    if (!wellFormed) {
        frame.state = FrameState::Malformed;
        return frame;
    }
    const size_t start = digits + 1;
    if (received.size() - start < length) return frame;
    frame.state = FrameState::Complete;
    frame.text = received.substr(start, length);
    frame.frameSize = start + length;
    return frame;
}

std::string clipboardFailure(const std::string& cause) {
    return CLIPBOARD_FAILED_PREFIX + cause + "\n";
}

HelperAnswer readHelperAnswer(const std::string& line, std::string& cause) {
    if (line == CLIPBOARD_READY) return HelperAnswer::Ready;
    if (line == CLIPBOARD_OWNED) return HelperAnswer::Owned;
    const std::string prefix = CLIPBOARD_FAILED_PREFIX;
    if (line.size() > prefix.size() && line.compare(0, prefix.size(), prefix) == 0 &&
        line.back() == '\n') {
        cause = line.substr(prefix.size(), line.size() - prefix.size() - 1);
        return HelperAnswer::Failed;
    }
    return HelperAnswer::Unknown;
}
