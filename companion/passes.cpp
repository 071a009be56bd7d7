// The passes of the command-line companion. The codes and the SYSEX text
// come from the dialogue's own functions, and the program number from the
// line input's own rules (rules/line_value.h), so the companion and the window cannot
// disagree about a pass; what is added here is only what the window gets
// from its keyboard: one byte a character and a refusal of long lines.
#include "companion/passes.h"

#include <algorithm>
#include <cctype>

#include "companion/csv_reader.h"
#include "companion/shown_text.h"
#include "dialogue/codes.h"
#include "rules/line_value.h"
#include "rules/utf8.h"

namespace {

const char* const HEADER_FIELDS[] = {"program", "first", "second"};

// Rows that a batch names one by one; the rest are counted in one line, so
// that a file of garbage gives a screenful, not a flood.
const size_t NAMED_BAD_ROWS = 20;

bool isHeaderRow(const CsvRecord& record) {
    if (record.fields.size() != 3) return false;
    for (size_t index = 0; index < 3; ++index) {
        const std::string& field = record.fields[index];
        const std::string expected = HEADER_FIELDS[index];
        if (field.size() != expected.size()) return false;
        for (size_t at = 0; at < field.size(); ++at) {
            if (std::tolower(static_cast<unsigned char>(field[at])) != expected[at]) return false;
        }
    }
    return true;
}

void checkNameLine(const std::string& text, PassField field, std::string& line,
                   std::vector<FieldProblem>& problems) {
    line = takeNameLine(text);
    if (line.size() <= NAME_LINE_CHARACTERS) return;
    problems.push_back({field, quotedValue(text) + " has " + std::to_string(line.size()) +
                                   " characters; a line holds at most " +
                                   std::to_string(NAME_LINE_CHARACTERS)});
}

std::string rowPlace(const std::string& sourceName, int line) {
    return sourceName + ", row " + std::to_string(line);
}

// Takes one CSV record into pass, or gives the one message that tells all
// that is wrong with it. Returns whether it is good.
bool takeRecord(const CsvRecord& record, const std::string& sourceName, char delimiter,
                PassRequest& pass, std::string& error) {
    const size_t fieldCount = record.fields.size();
    if (fieldCount != 3) {
        const std::string d(1, delimiter);
        error = rowPlace(sourceName, record.line) + ": " + std::to_string(fieldCount) +
                (fieldCount == 1 ? " field" : " fields") + " where a row has 3: program" + d +
                "first" + d + "second";
        return false;
    }
    PassCheck check = checkPass(record.fields[0], record.fields[1], record.fields[2]);
    if (!check.problems.empty()) error = rowPlace(sourceName, record.line);
    for (size_t index = 0; index < check.problems.size(); ++index) {
        const FieldProblem& problem = check.problems[index];
        error += (index == 0 ? ", column " : "; and column ") + std::to_string(problem.field + 1) +
                 " (" + passFieldName(problem.field) + "): " + problem.message;
    }
    pass = std::move(check.request);
    return check.problems.empty();
}

void addRowError(BatchResult& result, std::string error) {
    ++result.badRows;
    if (result.badRows <= NAMED_BAD_ROWS) result.errors.push_back(std::move(error));
}

int hexValue(char digit) { return digit <= '9' ? digit - '0' : digit - 'A' + 10; }

}  // namespace

const char* passFieldName(PassField field) {
    switch (field) {
        case FIELD_PROGRAM: return "program number";
        case FIELD_FIRST_LINE: return "first line";
        case FIELD_SECOND_LINE: return "second line";
    }
    return "";
}

std::string takeNameLine(const std::string& utf8Text) {
    std::string line;
    size_t index = 0;
    while (index < utf8Text.size()) {
        const unsigned char byte = static_cast<unsigned char>(utf8Text[index]);
        if (byte < 0x80) {
            line += static_cast<char>(byte);
            ++index;
            continue;
        }
        const size_t length = utf8SequenceLength(utf8Text, index);
        line += ' ';
        index += length == 0 ? 1 : length;
    }
    return line;
}

std::optional<int16_t> takeProgramNumber(const std::string& text) {
    const std::optional<std::string> valueText = parseQuotedValue(text);
    if (!valueText) return std::nullopt;
    return convertInt16(*valueText);
}

PassCheck checkPass(const std::string& numberText, const std::string& firstText,
                    const std::string& secondText) {
    PassCheck check;
    const std::optional<int16_t> number = takeProgramNumber(numberText);
    if (number) {
        check.request.programNumber = *number;
    } else {
        check.problems.push_back({FIELD_PROGRAM, quotedValue(numberText) +
                                                     " is not a number (decimal -32768 to 32767, "
                                                     "&H0 to &HFFFF or &O0 to &O177777)"});
    }
    checkNameLine(firstText, FIELD_FIRST_LINE, check.request.firstLine, check.problems);
    checkNameLine(secondText, FIELD_SECOND_LINE, check.request.secondLine, check.problems);
    return check;
}

std::string sysexBytes(const std::string& sysexText) {
    std::string bytes;
    bytes.reserve(sysexText.size() / 3 + 1);
    for (size_t index = 0; index + 1 < sysexText.size(); index += 3) {
        bytes +=
            static_cast<char>(hexValue(sysexText[index]) * 16 + hexValue(sysexText[index + 1]));
    }
    return bytes;
}

void appendPassOutput(const PassRequest& pass, OutputKind kind, std::string& output) {
    const std::string text = buildPassSysex(pass.programNumber, pass.firstLine, pass.secondLine);
    if (kind == OUTPUT_TEXT) {
        output += text;
        output += '\n';
    } else {
        output += sysexBytes(text);
    }
}

BatchResult convertBatch(const std::string& csvText, const std::string& sourceName, OutputKind kind,
                         char delimiter) {
    BatchResult result;
    CsvReader reader = startCsv(csvText, delimiter);
    CsvRecord record;
    PassRequest pass;
    std::string error;
    bool firstRecord = true;
    // The output grows with the rows while they are good; the first bad row
    // stops it, and the rest are only checked.
    // A byte order mark at the start of a later line is where a second
    // export was joined on; its header row is that export's, not a pass.
    std::vector<int> joinedHeaders;
    while (readCsvRecord(reader, record)) {
        const bool joined =
            !reader.byteOrderMarkLines.empty() && reader.byteOrderMarkLines.back() == record.line;
        const bool header = (firstRecord || joined) && isHeaderRow(record);
        firstRecord = false;
        if (header) {
            if (joined) joinedHeaders.push_back(record.line);
            continue;
        }
        if (!takeRecord(record, sourceName, reader.delimiter, pass, error)) {
            addRowError(result, std::move(error));
            continue;
        }
        if (result.badRows == 0) appendPassOutput(pass, kind, result.output);
        ++result.passes;
    }
    if (reader.failed) {
        addRowError(result, rowPlace(sourceName, reader.failedLine) + ": " + reader.failure);
    }
    for (const int line : reader.byteOrderMarkLines) {
        const bool withHeader =
            std::find(joinedHeaders.begin(), joinedHeaders.end(), line) != joinedHeaders.end();
        result.notes.push_back(
            rowPlace(sourceName, line) + ": skipped a byte order mark " +
            (withHeader ? "and the header row after it" : "at the start of the line") +
            " (files joined?)");
    }
    if (result.badRows > NAMED_BAD_ROWS) {
        const size_t more = result.badRows - NAMED_BAD_ROWS;
        result.errors.push_back(sourceName + ": " + std::to_string(more) + " more bad " +
                                (more == 1 ? "row" : "rows") + " not shown (" +
                                std::to_string(result.badRows) + " in all)");
    }
    if (result.badRows == 0 && result.passes == 0) {
        result.errors.push_back(sourceName + ": no rows to convert");
    }
    if (!result.errors.empty()) {
        result.output.clear();
        result.output.shrink_to_fit();
        result.passes = 0;
    }
    return result;
}
