// Reading the companion's input and writing its output whole. A .syx file is
// written under a temporary name beside it and renamed over the old one only
// when every byte is on disk, so a failed run leaves the old file as it was.
#pragma once

#include <string>

// The file name that stands for standard input or standard output.
constexpr const char* STANDARD_STREAM = "-";

// Reads the whole file at path, "-" standing for standard input. On failure
// returns false with the reason (the system's words) in failure.
bool readWholeFile(const std::string& path, std::string& text, std::string& failure);

// Writes bytes to path, "-" standing for standard output; a file is replaced
// at once, never left half-written. Returns false with the reason in failure.
bool writeWholeFile(const std::string& path, const std::string& bytes, std::string& failure);
