// The passes of the command-line companion: a program number and two name
// lines, given as arguments or as a CSV row, taken the way the naming window
// takes them and turned into the window's SYSEX text or into its bytes.
// Pure functions on texts; reading and writing files is left to the caller.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The three texts of a pass in the order they are given: number, first
// line, second line.
enum PassField { FIELD_PROGRAM, FIELD_FIRST_LINE, FIELD_SECOND_LINE };

struct PassRequest {
    int16_t programNumber = 0;
    std::string firstLine;   // one byte a character, as the window's line input
    std::string secondLine;  // delivers it
};

struct FieldProblem {
    PassField field;
    std::string message;  // names the text given and what is wrong with it
};

struct PassCheck {
    PassRequest request;
    std::vector<FieldProblem> problems;  // empty when the pass is good
};

enum OutputKind { OUTPUT_TEXT, OUTPUT_SYX };

struct BatchResult {
    std::string output;  // empty when any row is refused
    // One message for each of the first 20 refused rows, and then one line
    // that counts the rest.
    std::vector<std::string> errors;
    // What was taken as it is but deserves a word: a byte order mark at the
    // start of a later line, skipped.
    std::vector<std::string> notes;
    size_t badRows = 0;
    size_t passes = 0;
};

// The name of a field for messages: "program number", "first line", ...
const char* passFieldName(PassField field);

// A name line as the window would hold it: one byte for every UTF-8
// character. ASCII characters stay as they are, so the window's code table
// applies to them; every other character is outside the device's set and
// becomes a blank. A byte that does not begin a well-formed UTF-8 sequence
// counts as one character of its own, and becomes a blank too, just as a
// byte above 127 typed into the window does.
std::string takeNameLine(const std::string& utf8Text);

// The program number as the window's number prompt reads the same typed
// text: its quoting rules, then decimal within 16 bits, &H or &O; the empty
// text is 0. Nothing when the prompt would refuse the text.
std::optional<int16_t> takeProgramNumber(const std::string& text);

// Checks the three texts of a pass and takes them as the window would.
PassCheck checkPass(const std::string& numberText, const std::string& firstText,
                    const std::string& secondText);

// The bytes spelt by a SYSEX text: two hexadecimal digits a byte, blanks
// between.
std::string sysexBytes(const std::string& sysexText);

// Appends the output of one pass: its SYSEX text and a line end, or the bytes
// of its two messages.
void appendPassOutput(const PassRequest& pass, OutputKind kind, std::string& output);

// Every pass of a CSV text, rows program,first,second with an optional
// header row (and another where a byte order mark shows that a second file
// was joined on), split at delimiter (0: found from the first row). Every
// row is checked, and the output is either complete or empty, so nothing of
// a bad file is ever written. sourceName names the text in the errors as it is
// given: the caller makes it safe to show.
BatchResult convertBatch(const std::string& csvText, const std::string& sourceName, OutputKind kind,
                         char delimiter = 0);
