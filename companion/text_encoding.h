// The text encodings a batch or a bank arrives in besides UTF-8: Windows
// tools save "Unicode" text as UTF-16 with a byte order mark (Notepad,
// PowerShell 5's redirection, a spreadsheet's "Unicode Text", which is
// UTF-16 with tabs). Such text is taken into UTF-8 before it is read; UTF-16
// without a mark is refused by name where it is evident, since its bytes
// would otherwise make misleading faults. Pure.
#pragma once

#include <string>

enum TextEncoding { TEXT_UTF8, TEXT_UTF16_LE, TEXT_UTF16_BE, TEXT_UTF16_UNMARKED };

// The encoding of text from its first bytes: a UTF-16 byte order mark, or
// (without one) a zero byte on one side of at least half the 16-bit units
// of the first bytes and none on the other, as ASCII text in UTF-16 has
// them; UTF-8 otherwise.
TextEncoding textEncoding(const std::string& text);

// UTF-16 text (with its byte order mark) as UTF-8 without the mark. A
// surrogate without its pair, and an odd last byte, become U+FFFD.
std::string utf8FromUtf16(const std::string& text, bool bigEndian);
