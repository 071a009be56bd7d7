// Reading a bank back: .syx bytes, or the SYSEX text that the window and the
// companion print, taken apart into the passes that made them, and written
// as the CSV rows that make the same bytes again, or as a table to read.
// Dumps recorded from a device or a MIDI monitor hold more than these
// passes: real-time bytes (F8 to FF), which MIDI allows anywhere, are
// skipped, and so are complete System Exclusive messages of other kinds,
// which are listed for the caller to tell. Of the Tarnvox's own messages
// only what the companion itself can produce is taken; anything else is a
// fault at a byte offset. Pure functions on texts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// One pass as its two messages give it. A pass with a program slot always
// sends a first line filled to 8 and a second line of 1 to 8 characters; a
// pass without one sends a first line of 0 to 8 characters alone.
struct DecodedPass {
    size_t offset = 0;  // of its first byte, F0
    bool hasSlot = false;
    uint8_t slot = 0;       // 00 to 7F, when hasSlot
    std::string firstLine;  // capitals, digits, symbols and blanks; with a
                            // slot, the blanks of the fill are left off
    std::string secondLine;
};

// A complete System Exclusive message that is none of the Tarnvox's,
// F0 to F7, as it stands in the bytes (real-time bytes within included).
struct SkippedMessage {
    size_t offset = 0;
    size_t length = 0;
};

// Takes one pass at a time, so that a large bank is not held twice.
struct SysexDecoder {
    const std::string& bytes;
    size_t index = 0;
    // Set at the first byte that is not part of a pass the companion makes;
    // decoding stops there.
    bool failed = false;
    size_t faultOffset = 0;
    std::string fault;
    // The messages of other kinds skipped so far, in order; the caller may
    // take them and clear the list between passes.
    std::vector<SkippedMessage> skipped;
};

SysexDecoder startSysexDecoder(const std::string& bytes);
// Reads the next pass. Returns false at the end of the bytes or at a fault.
bool decodeNextPass(SysexDecoder& decoder, DecodedPass& pass);

// Every pass of bytes at once.
struct DecodeResult {
    std::vector<DecodedPass> passes;  // up to a fault, when there is one
    std::vector<SkippedMessage> skipped;
    bool failed = false;
    size_t faultOffset = 0;
    std::string fault;
};
DecodeResult decodeSysex(const std::string& bytes);

// What a bank to decode is, from its first bytes: nothing but blanks; .syx
// bytes, whose first byte that is no real-time byte is F0; SYSEX text, whose
// first word (after a UTF-8 byte order mark and blanks) is pairs of
// hexadecimal digits; or neither, such as a CSV file given by mistake.
enum BankForm { BANK_EMPTY, BANK_SYX, BANK_TEXT, BANK_NEITHER };
BankForm bankForm(const std::string& content);

// The bytes that SYSEX text spells: pairs of hexadecimal digits in either
// case, with blanks, tabs, line ends and zero bytes (the window's clipboard
// text ends with one) before, between and after them, and a UTF-8 byte
// order mark (a Windows editor writes one) at the start. Another mark at
// the start of a later line (two files joined) is skipped, and its offset
// kept for a note.
struct SysexTextBytes {
    std::string bytes;
    std::vector<size_t> laterByteOrderMarks;
    bool failed = false;
    size_t faultOffset = 0;  // in the text
    std::string fault;
};
SysexTextBytes readSysexText(const std::string& text);
// Where in text the pair of byte byteIndex begins (text's size for the byte
// after the last).
size_t sysexTextOffset(const std::string& text, size_t byteIndex);
// The line and column (from 1) of offset in text, for messages; a byte
// order mark takes no column.
struct TextPlace {
    size_t line = 1;
    size_t column = 1;
};
TextPlace textPlace(const std::string& text, size_t offset);

// The first bytes of a skipped message as text for a note: "F0 7E 7F 06 01
// F7", cut with "…" after eight bytes.
std::string skippedMessageText(const std::string& bytes, const SkippedMessage& message);

// The program number that a batch turns back into the pass's slot: 1 to 127
// for slots 00 to 7E, 0 for 7F; a pass without a slot leaves it empty, but
// for the pass of no codes at all, whose row would be blank and skipped.
std::string decodedProgramText(const DecodedPass& pass);

// The decoded passes as CSV, a header row first, LF line ends; a field is
// quoted when it holds the delimiter, a double quote or a line end, or
// begins or ends with a blank (which spreadsheets may trim).
void appendDecodedCsvHeader(char delimiter, std::string& csv);
void appendDecodedCsvRow(const DecodedPass& pass, char delimiter, std::string& csv);
std::string csvField(const std::string& text, char delimiter);

// The same passes as a table for a person: number, slot, program, and the
// name lines between bars as the device shows them.
void appendDecodedTableHeader(std::string& table);
void appendDecodedTableRow(size_t number, const DecodedPass& pass, std::string& table);
