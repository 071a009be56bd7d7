// The CSV reader of the command-line companion. One pass over the text with
// a small state machine; the delimiter is found from the first record when
// the caller does not name one. A field outside quotes is taken as it
// stands, so a stray double quote inside it is an ordinary character, while
// text after a closing quote is a fault, since it cannot be told what was
// meant.
#include "companion/csv_reader.h"

#include <cctype>

namespace {

const char BYTE_ORDER_MARK[] = "\xEF\xBB\xBF";

enum FieldState { FIELD_START, FIELD_PLAIN, FIELD_QUOTED, FIELD_QUOTE_CLOSED };

// A record ends at LF, at CRLF and at CR alone (older Mac exports).
bool atLineEnd(const CsvReader& cursor) {
    const char byte = cursor.text[cursor.index];
    return byte == '\n' || byte == '\r';
}

bool isCrLf(const std::string& text, size_t index) {
    return text[index] == '\r' && index + 1 < text.size() && text[index + 1] == '\n';
}

void skipLineEnd(CsvReader& cursor) {
    cursor.index += isCrLf(cursor.text, cursor.index) ? 2 : 1;
    ++cursor.line;
}

void fail(CsvReader& reader, int line, const char* failure) {
    reader.failed = true;
    reader.failedLine = line;
    reader.failure = failure;
}

// Reads one record from the cursor up to and including its line end.
// Returns false, with the fault set, when the record is malformed.
bool readRecord(CsvReader& cursor, CsvRecord& record) {
    record.line = cursor.line;
    record.fields.clear();
    record.fields.emplace_back();
    FieldState state = FIELD_START;
    const std::string& text = cursor.text;
    while (cursor.index < text.size()) {
        const char byte = text[cursor.index];
        if (state == FIELD_QUOTED) {
            if (byte == '"') {
                const bool doubled =
                    cursor.index + 1 < text.size() && text[cursor.index + 1] == '"';
                if (doubled) {
                    record.fields.back() += '"';
                    ++cursor.index;
                } else {
                    state = FIELD_QUOTE_CLOSED;
                }
            } else {
                // A CRLF inside a field is one line end, counted at its LF.
                if (byte == '\n' || (byte == '\r' && !isCrLf(text, cursor.index))) ++cursor.line;
                record.fields.back() += byte;
            }
            ++cursor.index;
            continue;
        }
        if (atLineEnd(cursor)) {
            skipLineEnd(cursor);
            return true;
        }
        if (byte == cursor.delimiter) {
            record.fields.emplace_back();
            state = FIELD_START;
        } else if (state == FIELD_QUOTE_CLOSED) {
            fail(cursor, record.line, "text after the closing double quote of a field");
            return false;
        } else if (byte == '"' && state == FIELD_START) {
            state = FIELD_QUOTED;
        } else {
            if (byte == '"') cursor.strayQuote = true;
            record.fields.back() += byte;
            state = FIELD_PLAIN;
        }
        ++cursor.index;
    }
    if (state == FIELD_QUOTED) {
        fail(cursor, record.line, "a quoted field is not closed");
        return false;
    }
    return true;
}

}  // namespace

const char* csvDelimiterName(char delimiter) {
    switch (delimiter) {
        case ',': return "comma";
        case ';': return "semicolon";
        case '\t': return "tab";
    }
    return "?";
}

char detectCsvDelimiter(const std::string& text) {
    CsvReader probe = startCsv(text, ',');
    while (probe.index < text.size() && atLineEnd(probe)) skipLineEnd(probe);
    const size_t firstRecord = probe.index;
    char best = ',';
    char firstOfThree = 0;
    // Twice the fields a delimiter splits into, and one more when they are
    // well-formed: at equal counts the well-formed split wins.
    size_t bestScore = 0;
    for (char delimiter : CSV_DELIMITERS) {
        probe.delimiter = delimiter;
        probe.index = firstRecord;
        probe.strayQuote = false;
        CsvRecord record;
        const bool wellFormed = readRecord(probe, record);
        if (wellFormed && record.fields.size() == 3) {
            if (!probe.strayQuote) return delimiter;
            if (firstOfThree == 0) firstOfThree = delimiter;
        }
        const size_t score = 2 * record.fields.size() + (wellFormed ? 1 : 0);
        if (score > bestScore) {
            best = delimiter;
            bestScore = score;
        }
    }
    return firstOfThree != 0 ? firstOfThree : best;
}

namespace {

// The delimiter a first line "sep=X" names (any case of "sep"), with the
// reader moved past that line; 0 when there is no such line.
char takeSeparatorLine(CsvReader& reader) {
    const std::string& text = reader.text;
    const size_t at = reader.index;
    if (text.size() < at + 5) return 0;
    for (size_t index = 0; index < 3; ++index) {
        if (std::tolower(static_cast<unsigned char>(text[at + index])) != "sep"[index]) return 0;
    }
    const char named = text[at + 4];
    const size_t after = at + 5;
    if (text[at + 3] != '=' || named == '"' || named == '\r' || named == '\n') return 0;
    if (after < text.size() && text[after] != '\r' && text[after] != '\n') return 0;
    reader.index = after;
    if (after < text.size()) skipLineEnd(reader);
    return named;
}

}  // namespace

CsvReader startCsv(const std::string& text, char delimiter) {
    CsvReader reader{text, delimiter, 0, 1, false, 0, std::string(), false, {}};
    if (text.compare(0, 3, BYTE_ORDER_MARK) == 0) reader.index = 3;
    const char named = takeSeparatorLine(reader);
    if (delimiter == 0) reader.delimiter = named != 0 ? named : detectCsvDelimiter(text);
    return reader;
}

bool readCsvRecord(CsvReader& reader, CsvRecord& record) {
    while (!reader.failed && reader.index < reader.text.size()) {
        if (atLineEnd(reader)) {
            skipLineEnd(reader);
            continue;
        }
        const size_t at = reader.index;
        const bool lineStart =
            at > 0 && (reader.text[at - 1] == '\n' || reader.text[at - 1] == '\r');
        if (lineStart && reader.text.compare(at, 3, BYTE_ORDER_MARK) == 0) {
            reader.byteOrderMarkLines.push_back(reader.line);
            reader.index += 3;
            continue;
        }
        if (!readRecord(reader, record)) return false;
        for (const std::string& field : record.fields) {
            if (!field.empty()) return true;
        }
    }
    return false;
}

CsvTable readCsv(const std::string& text, char delimiter) {
    CsvTable table;
    CsvReader reader = startCsv(text, delimiter);
    CsvRecord record;
    while (readCsvRecord(reader, record)) table.records.push_back(record);
    table.failed = reader.failed;
    table.failedLine = reader.failedLine;
    table.failure = reader.failure;
    return table;
}
