// Reading the companion's input and writing its output whole. Input is
// bounded, so that an endless stream is refused before memory runs short.
// Output goes where --syx points as a packager or a musician expects: a
// regular file (or the file a symbolic link names) is written under a
// temporary name beside it, with the old file's permissions, and renamed
// over it only when every byte is on disk, so a failed run leaves the old
// file as it was; a device, a FIFO or a socket is written to as it is and
// stays what it was.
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

// Writes bytes to path, "-" standing for standard output, as above. Returns
// false with the reason in failure.
bool writeWholeFile(const std::string& path, const std::string& bytes, std::string& failure);

// Removes the temporary file of a write in progress, if there is one. Safe
// in a signal handler and in a new-handler: the process calls it on the way
// out of a failure that no return reaches.
void removePendingTemporary();
