// Reading the companion's input and writing its output whole. Input is
// bounded, so that an endless stream is refused before memory runs short.
// Output goes where --syx points as a packager or a musician expects: a
// regular file (or the file a symbolic link names) is written as an unnamed
// file in its folder, with the old file's permissions, attributes and ACL,
// and given the name only when every byte is on disk, so a failed or killed
// run leaves the old file as it was and no other name behind; where the
// folder or a mount allows no replacing, a writable file is written in
// place. A device, a FIFO or a socket is written to as it is, in blocks or
// message by message, and stays what it was; a terminal takes the bytes
// raw. A name of an open descriptor (/dev/fd/N, /dev/stdout, ...) is written
// through that descriptor, as the shell opened it.
#pragma once

#include <cstddef>
#include <string>

// The file name that stands for standard input or standard output.
constexpr const char* STANDARD_STREAM = "-";

// Reads the whole file at path, "-" standing for standard input, refusing
// one of more than limit bytes. On failure returns false with the reason
// (the system's words, or the limit) in failure.
bool readWholeFile(const std::string& path, std::string& text, std::string& failure,
                   size_t limit = static_cast<size_t>(-1));

// How the messages go to a device, a FIFO, a socket or a pipe; a regular
// file takes them at once and none of this applies.
struct SendPacing {
    // The pause between two messages, for devices that need time to store
    // each one. It counts from when the port says its buffer is empty
    // (tcdrain on a terminal, the drain of an ALSA raw MIDI port), else
    // from when write() returns.
    unsigned gapMilliseconds = 0;
    // One whole line, told once when opening the path has waited a second
    // (a FIFO with no reader yet, a busy port); empty tells nothing.
    std::string waitNote;
    // Called with 0 before the first message and after every pass (two
    // messages) written, with the number of passes in the bytes; nullptr
    // for none.
    void (*passSent)(size_t sent, size_t total) = nullptr;
    // The bytes are .syx messages, counted in passes, and a terminal takes
    // them raw; text (false) goes as it is, in large blocks.
    bool messages = true;
};

// The longest gap --gap takes: a minute between messages is already more
// than any device needs.
constexpr unsigned MOST_GAP_MILLISECONDS = 60000;

// How a write went. A send (to a device, a FIFO, a socket or a pipe) is
// counted in passes, so that a cut one can say how far it got.
struct WriteResult {
    bool written = false;
    std::string failure;  // why not, when not written
    int reason = 0;       // the errno of the failure
    // The failed write went to standard output (so a pipe whose reader is
    // gone ends the process as it ends other tools).
    bool standardOutput = false;
    // A note on how the file was written, for the user (a file written in
    // place because it cannot be replaced); empty for none.
    std::string note;
    bool sending = false;  // the counts below apply
    size_t passes = 0;
    size_t passesSent = 0;
    bool passCut = false;      // part of the pass after the last whole one went out
    bool interrupted = false;  // stopped after a whole pass at the first Ctrl+C
};

// Writes bytes to path, "-" standing for standard output, as above.
WriteResult writeOutput(const std::string& path, const std::string& bytes,
                        const SendPacing& pacing = SendPacing());

// writeOutput with only the failure's reason, for callers that need no more.
bool writeWholeFile(const std::string& path, const std::string& bytes, std::string& failure,
                    const SendPacing& pacing = SendPacing());

// Writes every byte to an open descriptor as it is: a descriptor left
// non-blocking is waited for. False with errno set when a write fails.
bool writeAllBytes(int descriptor, const char* bytes, size_t size);

// The state of a send in progress, for a signal handler: whether one is
// under way, and how far it has got. Safe in a signal handler.
struct SendCount {
    bool active = false;
    size_t passes = 0;
    size_t passesSent = 0;
    bool passCut = false;
};
SendCount currentSendCount();

// Asks the send in progress to stop once the pass it is in has gone out
// whole. Safe in a signal handler.
void requestSendStop();
bool sendStopRequested();

// Gives a terminal that a send put into raw mode its settings back. Safe in
// a signal handler: the process calls it on the way out.
void restoreSendTerminal();

// Whether writing to outputPath would replace the regular file that
// inputPath reads ("-" standing for standard input and standard output):
// the same device and inode once links and descriptor names are followed.
bool outputIsInput(const std::string& inputPath, const std::string& outputPath);

// The descriptor that path names (/dev/stdin, /dev/stdout, /dev/stderr,
// /dev/fd/N, /proc/self/fd/N), or -1 when it names none.
int namedDescriptor(const std::string& path);

// Removes the temporary file of a write in progress, if there is one. Safe
// in a signal handler and in a new-handler: the process calls it on the way
// out of a failure that no return reaches.
void removePendingTemporary();
