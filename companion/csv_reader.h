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

struct CsvTable {
  std::vector<CsvRecord> records;
  // Set when the text is not well-formed CSV; records then holds what came
  // before the fault.
  bool failed = false;
  int failedLine = 0;
  std::string failure;
};

// The records of text. A UTF-8 byte order mark at the start is skipped, and
// so are empty lines: spreadsheets write both. Any other record, a line of
// blanks included, is kept with all its fields.
CsvTable readCsv(const std::string& text);
