// Fuzz target: the command-line companion's batches and their decoding.
// Arbitrary bytes go through a batch as a CSV file: it must either refuse
// them with errors and no output, or give text whose every line is a
// well-formed SYSEX text and bytes that are that text's bytes; those bytes,
// and that text, decode into CSV that a batch turns into the same bytes
// again. The same bytes, cut into fields at zero bytes, are written out as
// RFC 4180 and read back, which must give the same fields (but a byte order
// mark that begins a later line, which is skipped); and every name
// line taken from them holds ASCII bytes only. Decoding the arbitrary bytes
// themselves, as .syx and as text, never crashes, and whatever it accepts
// encodes back to exactly those bytes, less the real-time bytes and the
// other devices' messages that it skips. The same bytes as UTF-16, little-
// and big-endian, become well-formed UTF-8, and the UTF-8 that the C
// library's iconv makes of them wherever it takes them all.
#include <iconv.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "companion/csv_reader.h"
#include "companion/decode.h"
#include "companion/passes.h"
#include "companion/shown_text.h"
#include "companion/text_encoding.h"
#include "rules/utf8.h"

namespace {

[[noreturn]] void failWith(const char* what, const std::string& detail) {
    std::fprintf(stderr, "%s: %s\n", what, detail.c_str());
    std::abort();
}

bool isCodeText(const std::string& text, size_t at) {
    const auto hex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); };
    return at + 3 <= text.size() && hex(text[at]) && hex(text[at + 1]) && text[at + 2] == ' ';
}

// "F0 77 " + 0 to 16 codes + "75 F7 F0 7B " + a program code twice when
// there are more than 8 name codes + "F7".
bool isSysexText(const std::string& line) {
    const std::string start = "F0 77 ";
    const std::string middle = "75 F7 F0 7B ";
    if (line.compare(0, start.size(), start) != 0) return false;
    size_t at = start.size();
    size_t codes = 0;
    while (line.compare(at, middle.size(), middle) != 0) {
        if (!isCodeText(line, at) || line.compare(at, 2, "75") == 0) return false;
        at += 3;
        ++codes;
    }
    if (codes > 16) return false;
    const std::string rest = line.substr(at + middle.size());
    if (codes <= 8) return rest == "F7";
    return rest.size() == 8 && isCodeText(rest, 0) && rest.compare(3, 3, rest, 0, 3) == 0 &&
           rest[0] <= '7' && rest.compare(6, 2, "F7") == 0;
}

// The bytes of the passes alone: without the skipped messages, and without
// the real-time bytes (F8 to FF), which no pass holds.
std::string passBytes(const std::string& bytes, const std::vector<SkippedMessage>& skipped) {
    std::string kept;
    size_t at = 0;
    for (const SkippedMessage& message : skipped) {
        if (message.offset < at || message.offset + message.length > bytes.size() ||
            message.length < 3 || static_cast<uint8_t>(bytes[message.offset]) != 0xF0 ||
            static_cast<uint8_t>(bytes[message.offset + message.length - 1]) != 0xF7) {
            failWith("a skipped message that is none", bytes);
        }
        kept += bytes.substr(at, message.offset - at);
        at = message.offset + message.length;
    }
    kept += bytes.substr(at);
    std::string passes;
    for (char byte : kept) {
        if (static_cast<uint8_t>(byte) < 0xF8) passes += byte;
    }
    return passes;
}

// Decodes bytes and, when they are accepted, checks that the decoded CSV
// (in the given dialect) makes them again. Returns whether they were.
bool checkDecode(const std::string& bytes, char delimiter) {
    const DecodeResult decoded = decodeSysex(bytes);
    if (decoded.failed) {
        if (decoded.faultOffset > bytes.size()) failWith("a fault past the end", bytes);
        return false;
    }
    const std::string ours = passBytes(bytes, decoded.skipped);
    if (decoded.passes.empty()) {
        if (!ours.empty()) failWith("bytes without a pass", bytes);
        return false;
    }
    std::string csv;
    appendDecodedCsvHeader(delimiter, csv);
    for (const DecodedPass& pass : decoded.passes) appendDecodedCsvRow(pass, delimiter, csv);
    const BatchResult again = convertBatch(csv, "decoded.csv", OUTPUT_SYX);
    if (!again.errors.empty()) failWith("decoded CSV refused", again.errors[0] + "\n" + csv);
    if (again.output != ours) failWith("decoded CSV makes other bytes", csv);
    std::string table;
    size_t number = 0;
    for (const DecodedPass& pass : decoded.passes) appendDecodedTableRow(++number, pass, table);
    return true;
}

void checkBatch(const std::string& csv) {
    const BatchResult text = convertBatch(csv, "fuzz.csv", OUTPUT_TEXT);
    const BatchResult bytes = convertBatch(csv, "fuzz.csv", OUTPUT_SYX);
    if (text.errors != bytes.errors) failWith("text and bytes differ in their errors", csv);
    if (!text.errors.empty()) {
        if (!text.output.empty() || !bytes.output.empty()) failWith("output beside errors", csv);
        return;
    }
    std::string allText;
    size_t lines = 0;
    for (size_t start = 0; start < text.output.size(); ++lines) {
        const size_t end = text.output.find('\n', start);
        if (end == std::string::npos) failWith("text without its line end", text.output);
        const std::string line = text.output.substr(start, end - start);
        if (!isSysexText(line)) failWith("not a SYSEX text", line);
        allText += line + " ";
        start = end + 1;
    }
    if (lines != text.passes || lines == 0) failWith("one line a pass", text.output);
    if (sysexBytes(allText) != bytes.output) failWith("bytes are not the text's", allText);
    if (!checkDecode(bytes.output, ',')) failWith("the companion's bytes do not decode", csv);
    const SysexTextBytes fromText = readSysexText(text.output);
    if (bankForm(text.output) != BANK_TEXT || fromText.failed || fromText.bytes != bytes.output) {
        failWith("the companion's text does not read back", text.output);
    }
    if (!checkDecode(fromText.bytes, ';')) failWith("the text's bytes do not decode", csv);
}

// Arbitrary bytes as a .syx file and as SYSEX text.
void checkArbitraryDecode(const std::string& bytes) {
    const BankForm form = bankForm(bytes);
    if (form == BANK_SYX && (bytes.empty() || bytes.find('\xF0') == std::string::npos)) {
        failWith(".syx bytes without F0", bytes);
    }
    checkDecode(bytes, '\t');
    const SysexTextBytes fromText = readSysexText(bytes);
    if (fromText.failed) {
        if (fromText.faultOffset >= bytes.size()) failWith("a text fault past the end", bytes);
        return;
    }
    checkDecode(fromText.bytes, ',');
}

std::string writtenField(const std::string& field, bool quoteAnyway) {
    if (!quoteAnyway && field.find_first_of(",\"\r\n") == std::string::npos) return field;
    std::string quoted = "\"";
    for (char byte : field) quoted += byte == '"' ? std::string("\"\"") : std::string(1, byte);
    return quoted + "\"";
}

void checkRoundTrip(const std::string& bytes) {
    std::vector<std::string> fields(1);
    for (char byte : bytes) {
        if (byte == '\0') {
            fields.emplace_back();
        } else {
            fields.back() += byte;
        }
    }
    while (fields.size() % 3 != 0) fields.emplace_back();
    std::string csv;
    for (size_t index = 0; index < fields.size(); ++index) {
        // The very first field is always quoted, so a byte order mark in it is
        // kept as a field's bytes.
        csv += writtenField(fields[index], index == 0 || index % 2 == 1);
        csv += index % 3 != 2 ? "," : index % 6 == 2 ? "\r\n" : "\n";
    }
    // Rows of three empty fields are blank spreadsheet rows, skipped; a byte
    // order mark that begins a later line outside quotes (two files joined)
    // is skipped too.
    std::vector<std::vector<std::string>> expected;
    for (size_t row = 0; row < fields.size(); row += 3) {
        std::vector<std::string> record(fields.begin() + row, fields.begin() + row + 3);
        const bool unquoted =
            row != 0 && row % 2 == 0 && record[0].find_first_of(",\"\r\n") == std::string::npos;
        if (unquoted && record[0].compare(0, 3, "\xEF\xBB\xBF") == 0) record[0].erase(0, 3);
        if (!(record[0] + record[1] + record[2]).empty()) expected.push_back(std::move(record));
    }
    const CsvTable table = readCsv(csv);
    if (table.failed) failWith("written CSV refused", table.failure);
    if (table.records.size() != expected.size()) failWith("records lost or added", csv);
    for (size_t row = 0; row < table.records.size(); ++row) {
        if (table.records[row].fields != expected[row]) failWith("fields changed", csv);
    }
    for (const std::string& field : fields) {
        const std::string line = takeNameLine(field);
        if (line.size() > field.size()) failWith("a name line longer than its bytes", field);
        for (char byte : line) {
            if (static_cast<unsigned char>(byte) >= 0x80) failWith("a byte above 127 kept", field);
        }
    }
}

}  // namespace

// The reference: iconv's UTF-8 of the units, or false where it refuses them
// (a surrogate without its pair, an odd last byte).
bool iconvUtf8(const std::string& units, bool bigEndian, std::string& utf8) {
    iconv_t converter = iconv_open("UTF-8", bigEndian ? "UTF-16BE" : "UTF-16LE");
    if (converter == reinterpret_cast<iconv_t>(-1)) failWith("iconv_open", "UTF-16");
    std::string input = units;
    std::vector<char> output(units.size() * 2 + 16);
    char* in = input.data();
    size_t inLeft = input.size();
    char* out = output.data();
    size_t outLeft = output.size();
    const bool whole = iconv(converter, &in, &inLeft, &out, &outLeft) != static_cast<size_t>(-1);
    iconv_close(converter);
    utf8.assign(output.data(), output.size() - outLeft);
    return whole && inLeft == 0;
}

void checkUtf16(const std::string& units) {
    for (bool bigEndian : {false, true}) {
        const std::string mark = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
        const std::string utf8 = utf8FromUtf16(mark + units, bigEndian);
        for (size_t at = 0; at < utf8.size();) {
            const size_t length = utf8SequenceLength(utf8, at);
            if (length == 0) failWith("UTF-16 made broken UTF-8", shownValue(utf8, 200));
            at += length;
        }
        std::string reference;
        if (iconvUtf8(units, bigEndian, reference) && reference != utf8) {
            failWith("UTF-16 differs from iconv's", shownValue(utf8, 200));
        }
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    checkBatch(bytes);
    checkRoundTrip(bytes);
    checkArbitraryDecode(bytes);
    checkUtf16(bytes);
    return 0;
}
