// Reading the companion's input and writing its output whole. Input is
// bounded, so that an endless stream is refused before memory runs short.
// Output goes where --syx points as a packager or a musician expects: a
// regular file (or the file a symbolic link names) is written as an unnamed
// file in its folder, with the old file's permissions, and given the name
// only when every byte is on disk, so a failed or killed run leaves the old
// file as it was and no other name behind; a device, a FIFO or a socket is
// written to as it is, message by message, and stays what it was; a name of
// an open descriptor (/dev/fd/N, /dev/stdout, ...) is written through that
// descriptor, as the shell opened it.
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
    // each one.
    unsigned gapMilliseconds = 0;
    // One whole line, told once when opening the path has waited a second
    // (a FIFO with no reader yet, a busy port); empty tells nothing.
    std::string waitNote;
    // Called with 0 before the first message and after every pass (two
    // messages) written, with the number of passes in the bytes; nullptr
    // for none.
    void (*passSent)(size_t sent, size_t total) = nullptr;
};

// The longest gap --gap takes: a minute between messages is already more
// than any device needs.
constexpr unsigned MOST_GAP_MILLISECONDS = 60000;

// Writes bytes to path, "-" standing for standard output, as above. Returns
// false with the reason in failure.
bool writeWholeFile(const std::string& path, const std::string& bytes, std::string& failure,
                    const SendPacing& pacing = SendPacing());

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
