// A reader of comma-separated values as RFC 4180 writes them, and as
// spreadsheets export them: fields split at commas (or at semicolons or tabs,
// which many spreadsheets write instead), records at line ends (CRLF, LF or
// CR alone), and double-quoted fields that may hold the delimiter, line ends
// and doubled double quotes. Pure: it reads a text already in memory and
// keeps each record's line for error messages.
#pragma once

#include <string>
#include <vector>

struct CsvRecord {
    int line = 0;  // the line the record starts on, from 1
    std::vector<std::string> fields;
};

// Reads one record at a time, so that a large file is never held twice.
struct CsvReader {
    const std::string& text;
    char delimiter = ',';
    size_t index = 0;
    int line = 1;
    // Set when the text is not well-formed CSV; reading stops there.
    bool failed = false;
    int failedLine = 0;
    std::string failure;
    // A double quote inside a field that does not begin with one was read
    // (since the reader started, or the caller last cleared it).
    bool strayQuote = false;
    // The lines, after the first, that began with a UTF-8 byte order mark
    // (two exports joined into one file): the mark was skipped.
    std::vector<int> byteOrderMarkLines;
};

// The delimiters a spreadsheet export may use, and the name of one for
// messages and help.
constexpr char CSV_DELIMITERS[] = {',', ';', '\t'};
const char* csvDelimiterName(char delimiter);

// The delimiter of text, from its first record: the first of comma, semicolon
// and tab that splits it into three well-formed fields with every double
// quote where quoting puts one (so that a comma inside a quoted name of a
// semicolon file is no delimiter); else the first that splits it into three
// well-formed fields; else the one that splits it into the most, up to a
// quoting fault if there is one (so that the fault is told as what it is);
// else the comma.
char detectCsvDelimiter(const std::string& text);

// A reader at the start of text, with the given delimiter, or the one
// detectCsvDelimiter finds when delimiter is 0. A UTF-8 byte order mark
// there is skipped: spreadsheets write one. So is a first line "sep=;",
// the hint line with which a spreadsheet names its delimiter; its delimiter
// is taken unless the caller names one.
CsvReader startCsv(const std::string& text, char delimiter = 0);

// Reads the next record into record. Returns false at the end of the text or
// at a fault (failed is then set). A byte order mark at the start of a
// later line is skipped and its line noted. Empty lines are skipped, and so are rows
// whose fields are all empty (",," is a blank spreadsheet row): spreadsheets
// write both. Any other line, a line of blanks included, is a record with all
// its fields.
bool readCsvRecord(CsvReader& reader, CsvRecord& record);

// Every record of text at once.
struct CsvTable {
    std::vector<CsvRecord> records;  // up to a fault, when there is one
    bool failed = false;
    int failedLine = 0;
    std::string failure;
};
CsvTable readCsv(const std::string& text, char delimiter = 0);
