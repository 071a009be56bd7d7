// Fuzz target: the command-line companion's batches. Arbitrary bytes go
// through a batch as a CSV file: it must either refuse them with errors and
// no output, or give text whose every line is a well-formed SYSEX text and
// bytes that are that text's bytes. The same bytes, cut into fields at zero
// bytes, are written out as RFC 4180 and read back, which must give the same
// fields; and every name line taken from them holds ASCII bytes only.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "companion/csv_reader.h"
#include "companion/passes.h"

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
}

std::string csvField(const std::string& field, bool quoteAnyway) {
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
        csv += csvField(fields[index], index == 0 || index % 2 == 1);
        csv += index % 3 != 2 ? "," : index % 6 == 2 ? "\r\n" : "\n";
    }
    const CsvTable table = readCsv(csv);
    if (table.failed) failWith("written CSV refused", table.failure);
    if (table.records.size() * 3 != fields.size()) failWith("records lost or added", csv);
    for (size_t row = 0; row < table.records.size(); ++row) {
        const std::vector<std::string> expected(fields.begin() + row * 3,
                                                fields.begin() + row * 3 + 3);
        if (table.records[row].fields != expected) failWith("fields changed", csv);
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

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    checkBatch(bytes);
    checkRoundTrip(bytes);
    return 0;
}
