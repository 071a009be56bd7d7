// What the program and tarnvox-x11-helper say to each other when a text goes
// to the clipboard. The program sends the text as a frame: its length in
// decimal, a line end, then the bytes. A helper that sees its input end
// before the frame is whole knows the text was cut off and leaves the
// clipboard alone. The helper then answers with lines of its own, and takes
// the selections only once the program, still waiting, says "go". Pure: no
// I/O, shared by both sides and tested in-process.
#pragma once

#include <cstddef>
#include <string>

// The largest text a frame may announce: far more than one selection
// transfer carries, small enough that a garbled length cannot make the
// helper wait for gigabytes.
constexpr size_t CLIPBOARD_FRAME_LARGEST_TEXT = size_t{64} << 20;

// Helper to program: connected, the text fits, waiting for the word to go.
constexpr const char* CLIPBOARD_READY = "ready\n";
// Program to helper: the program still waits; take the selections.
constexpr const char* CLIPBOARD_GO = "go\n";
// Helper to program: the CLIPBOARD selection is ours (PRIMARY too where it
// could be taken).
constexpr const char* CLIPBOARD_OWNED = "1\n";
// Helper to program, instead of either answer above: nothing was taken; the
// rest of the line says why.
constexpr const char* CLIPBOARD_FAILED_PREFIX = "0 ";

std::string frameClipboardText(const std::string& text);

enum class FrameState { Incomplete, Complete, Malformed };

struct ClipboardFrame {
    FrameState state = FrameState::Incomplete;
    std::string text;      // the text, once Complete
    size_t frameSize = 0;  // bytes of the input the frame took, once Complete
};

// Reads the frame at the start of the bytes received so far. Incomplete
// means that more bytes could still complete it.
ClipboardFrame readClipboardFrame(const std::string& received);

// The helper's answer line for a failure with the given cause.
std::string clipboardFailure(const std::string& cause);

// One line of the helper's answers, as the program reads it.
enum class HelperAnswer { Ready, Owned, Failed, Unknown };
// Sorts a whole line (with its line end); for Failed, cause receives the
// text after the prefix, without the line end.
HelperAnswer readHelperAnswer(const std::string& line, std::string& cause);
