// A reader of comma-separated values as RFC 4180 writes them: fields split
// at commas, records at line ends (CRLF or LF), and double-quoted fields that
// may hold commas, line ends and doubled double quotes. Pure: it reads a
// text already in memory and keeps each record's line for error messages.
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
    size_t index = 0;
    int line = 1;
    // Set when the text is not well-formed CSV; reading stops there.
    bool failed = false;
    int failedLine = 0;
    std::string failure;
};

// A reader at the start of text. A UTF-8 byte order mark there is skipped:
// spreadsheets write one.
CsvReader startCsv(const std::string& text);

// Reads the next record into record. Returns false at the end of the text or
// at a fault (failed is then set). Empty lines are skipped: spreadsheets write
// them too. Any other line, a line of blanks included, is a record with all
// its fields.
bool readCsvRecord(CsvReader& reader, CsvRecord& record);

// Every record of text at once.
struct CsvTable {
    std::vector<CsvRecord> records;  // up to a fault, when there is one
    bool failed = false;
    int failedLine = 0;
    std::string failure;
};
CsvTable readCsv(const std::string& text);
