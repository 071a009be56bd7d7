// The command-line companion's pure parts: the window's own passes taken from
// argument texts and from CSV, the number forms and name lines as the window
// would take them, the CSV reader and its spreadsheet dialects, the checks of
// a whole batch and their messages, decoding a bank back into CSV, the
// command line, and UTF-16 and joined files as Windows tools leave them.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "companion/arguments.h"
#include "companion/csv_reader.h"
#include "companion/decode.h"
#include "companion/passes.h"
#include "companion/shown_text.h"
#include "companion/text_encoding.h"
#include "tests/support/window_passes.h"

namespace {

// The bytes a MIDI sender makes of a SYSEX text, read here on their own.
std::string bytesOfText(const std::string& sysexText) {
    // The stream extraction splits at blanks and line ends, so the spacing between pairs does not
    // matter. Going round the companion's own text reader keeps a mistake in that reader from
    // hiding in both sides of a comparison.
    std::istringstream pairs(sysexText);
    std::string pair;
    // Each pair becomes one byte, so "F0 77" gives the two bytes F0 and 77. std::stoul throws on a
    // pair that begins with no hexadecimal digit, which would end the calling test; pass only
    // SYSEX text known to be well formed.
    std::string bytes;
    while (pairs >> pair) bytes += static_cast<char>(std::stoul(pair, nullptr, 16));
    return bytes;
}

// Takes one pass the way three arguments are taken: checkPass first, then the request it leaves is
// written in the wanted form. The tests also use it as the reference that batch results are
// compared with.
std::string passOutput(const std::string& number, const std::string& first,
                       const std::string& second, OutputKind kind) {
    const PassCheck check = checkPass(number, first, second);
    // EXPECT and not ASSERT, because googletest's ASSERT macros return without a value and so
    // cannot stand in a function that returns a string. After a failure here the output is still
    // made and returned.
    EXPECT_TRUE(check.problems.empty()) << number << " \"" << first << "\" \"" << second << "\"";
    std::string output;
    // appendPassOutput adds to the end of the string it is given, so a single pass needs an empty
    // one. The batch tests depend on the same habit to string passes together.
    appendPassOutput(check.request, kind, output);
    return output;
}

// Every field quoted, as some spreadsheets write them.
std::string quotedField(const std::string& text) {
    // A quote inside the field is doubled, so say "A" becomes "say ""A""". Working byte by byte is
    // sound for UTF-8 too, since the byte of a double quote never occurs inside a longer
    // character.
    std::string field = "\"";
    for (char byte : text) field += byte == '"' ? std::string("\"\"") : std::string(1, byte);
    return field + "\"";
}

// Sends each recorded window pass along two paths, as three arguments and as a row of one CSV
// file, in text and in bytes. The loop checks the argument path at once and gathers the CSV and
// its expected results, which are compared as a whole after it.
TEST(CompanionPasses, TheWindowsPassesFromArgumentsAndFromOneCsvFile) {
    std::string csv = "program,first,second\r\n";
    std::string allText;
    std::string allBytes;
    size_t rows = 0;
    for (const WindowPass& pass : WINDOW_PASSES) {
        // Names the pass in any failure reported from here to the end of this turn of the loop,
        // including those raised inside passOutput.
        SCOPED_TRACE(std::string(pass.programText) + " \"" + pass.firstLine + "\" \"" +
                     pass.secondLine + "\"");
        // In text form a pass is one line with its own line end; in SYX form it is the bare bytes
        // with nothing between passes. The joined totals below rest on both.
        EXPECT_EQ(passOutput(pass.programText, pass.firstLine, pass.secondLine, OUTPUT_TEXT),
                  std::string(pass.sysexText) + "\n");
        EXPECT_EQ(passOutput(pass.programText, pass.firstLine, pass.secondLine, OUTPUT_SYX),
                  bytesOfText(pass.sysexText));
        // The row goes into the CSV before the blank-row test below, so a pass of three empty
        // texts is really present in the file and the reader has to skip it. The argument path
        // above has already converted that same pass, because three empty arguments are a pass
        // although three empty fields are not.
        csv += quotedField(pass.programText) + "," + quotedField(pass.firstLine) + "," +
               quotedField(pass.secondLine) + "\r\n";
        // A row of three empty fields is a blank spreadsheet row: skipped.
        if (std::string(pass.programText) + pass.firstLine + pass.secondLine == "") continue;
        // The totals grow only for rows the batch is expected to convert, in file order. Moving
        // these lines above the skip would ask the batch for a pass it leaves out.
        allText += std::string(pass.sysexText) + "\n";
        allBytes += bytesOfText(pass.sysexText);
        ++rows;
    }
    const BatchResult text = convertBatch(csv, "bank.csv", OUTPUT_TEXT);
    // Comparing with an empty list, rather than asking whether the list is empty, makes a failure
    // print the messages themselves.
    EXPECT_EQ(text.errors, std::vector<std::string>());
    EXPECT_EQ(text.output, allText);
    // The header and a blank row are no passes, so the count is that of the rows gathered in the
    // loop.
    EXPECT_EQ(text.passes, rows);
    EXPECT_EQ(convertBatch(csv, "bank.csv", OUTPUT_SYX).output, allBytes);
}

// In the accepted cases a value from 1 to 127 goes out one lower, and the others go out as 7F:
// &H10 is 16 and gives 0F, while 0, -5, 32767 and an empty text give 7F. A prefix with no digits,
// like &H, counts as an accepted number. Refused are values past the 16-bit range, leading zeros
// (007, &H0FFFF), blanks or a plus sign, and text after a closing quote; a quote that is opened
// and never closed is accepted.
TEST(CompanionPasses, ProgramNumbersInEveryFormThePromptTakes) {
    const struct {
        const char* text;
        const char* slot;  // nullptr: refused
    } cases[] = {
        {"1", "00"},           {"127", "7E"},       {"&H7F", "7E"},       {"&h10", "0F"},
        {"&O177", "7E"},       {"&o20", "0F"},      {"\"12", "0B"},       {"\"12\"", "0B"},
        {"0", "7F"},           {"-0", "7F"},        {"-5", "7F"},         {"", "7F"},
        {"-", "7F"},           {"&", "7F"},         {"&H", "7F"},         {"32767", "7F"},
        {"-32768", "7F"},      {"&HFFFF", "7F"},    {"&H8000", "7F"},     {"&O177777", "7F"},
        {"32768", nullptr},    {"-32769", nullptr}, {"&H10000", nullptr}, {"&H0FFFF", nullptr},
        {"&O200000", nullptr}, {"007", nullptr},    {"+5", nullptr},      {" 5", nullptr},
        {"5 ", nullptr},       {"5.0", nullptr},    {"1e2", nullptr},     {"abc", nullptr},
        {"&X1", nullptr},      {"&HG", nullptr},    {"&O8", nullptr},     {"1,2", nullptr},
        {"\"1\"2", nullptr},
    };
    // The name lines stay "A" and "B", which are valid, so a problem found can come only from the
    // number.
    for (const auto& c : cases) {
        const PassCheck check = checkPass(c.text, "A", "B");
        if (c.slot == nullptr) {
            // ASSERT ends the whole test here, because the next lines read problems[0] and an
            // empty list has none.
            ASSERT_EQ(check.problems.size(), 1u) << c.text;
            EXPECT_EQ(check.problems[0].field, FIELD_PROGRAM);
            // rfind with position 0 can match only at the start, so this asks whether the message
            // begins with the quoted text. The rest of the message, the accepted ranges, is
            // compared in full in the batch tests.
            EXPECT_EQ(check.problems[0].message.rfind(
                          "\"" + std::string(c.text) + "\" is not a number", 0),
                      0u)
                << check.problems[0].message;
            // A refused number has no slot to compare, so the output check is left out for it.
            continue;
        }
        ASSERT_TRUE(check.problems.empty()) << c.text;
        std::string output;
        appendPassOutput(check.request, OUTPUT_TEXT, output);
        const std::string slot = c.slot;
        // The whole pass is compared, not just the slot. "A" is code 01 followed by seven 00 that
        // fill the first line to 8, then comes 02 for "B", which is not filled; 75 F7 closes the
        // names, and the slot is sent twice between F0 7B and F7.
        EXPECT_EQ(output,
                  "F0 77 01 00 00 00 00 00 00 00 02 75 F7 F0 7B " + slot + " " + slot + " F7\n")
            << c.text;
    }
}

// A well-formed UTF-8 character beyond ASCII becomes one blank whatever its length in bytes, while
// in a malformed sequence each byte becomes a blank of its own. So E2 82 AC gives one blank, but
// E2 82 followed by A gives two blanks and the A. This matters because the limit of 8 is counted
// after this step.
TEST(CompanionPasses, NameLinesAreTakenOneByteACharacter) {
    // Some literals are split in two on purpose: a hexadecimal escape in C++ runs on as long as
    // hexadecimal digits follow, so an e, 5 or A right after \x9F would be swallowed by it. Keep
    // the splits when adding cases.
    const struct {
        const char* text;
        const char* line;
    } cases[] = {
        {"Bass 1", "Bass 1"},
        {"A,B\"", "A,B\""},  // no quoting rules: the shell or CSV quoted it
        {"Gr\xC3\xB6\xC3\x9F"
         "e",
         "Gr  e"},  // two-byte characters
        {"\xE2\x82\xAC"
         "5",
         " 5"},                       // a three-byte character
        {"\xF0\x9F\x98\x80!", " !"},  // a four-byte character
        {"\xFF"
         "A",
         " A"},           // a byte that begins nothing
        {"A\xC3", "A "},  // a sequence cut short by the end
        {"\xC3"
         "A",
         " A"},  // ... and by an ASCII byte
        {"\xE2\x82"
         "A",
         "  A"},                       // every byte of a broken sequence counts
        {"\xC0\xAF", "  "},            // an overlong form
        {"\xED\xA0\x80", "   "},       // a surrogate
        {"\xF4\x90\x80\x80", "    "},  // past U+10FFFF
        {"\xF4\x8F\xBF\xBF", " "},     // U+10FFFF itself
        {"\x80", " "},                 // a lone continuation byte
    };
    for (const auto& c : cases) EXPECT_EQ(takeNameLine(c.text), c.line) << c.text;

    // Length is counted in characters: eight accented letters fit, nine do not.
    EXPECT_TRUE(checkPass("1", "\xC3\x84\xC3\x96\xC3\x9C\xC3\xA4\xC3\xB6\xC3\xBC\xC3\x9F\xC3\xA9",
                          "ABCDEFGH")
                    .problems.empty());
    // Three faults in one pass show that checking goes on after the first. The second line is 11
    // bytes but 10 characters, an accented letter and B to J, and its message must give the 10.
    const PassCheck tooLong = checkPass("x", "ABCDEFGHI",
                                        "\xC3\x84"
                                        "BCDEFGHIJ");
    // Problems come in column order, so index 0 is the number "x", and 1 and 2 are the two lines.
    // The size has to be certain before they are read by index.
    ASSERT_EQ(tooLong.problems.size(), 3u);
    EXPECT_EQ(tooLong.problems[1].field, FIELD_FIRST_LINE);
    // The message quotes the line as it was given, in UTF-8, not the form with blanks that the
    // device would get.
    EXPECT_EQ(tooLong.problems[1].message,
              "\"ABCDEFGHI\" has 9 characters; a line holds at most 8");
    EXPECT_EQ(tooLong.problems[2].field, FIELD_SECOND_LINE);
    EXPECT_EQ(tooLong.problems[2].message,
              "\"\xC3\x84"
              "BCDEFGHIJ\" has 10 characters; a line holds at most 8");
    // Outside the device's set is a blank, the same code as the window gives.
    EXPECT_EQ(passOutput("1", "\xC3\xA9t\xC3\xA9", "\xE2\x82\xAC", OUTPUT_TEXT),
              "F0 77 00 14 00 00 00 00 00 00 00 75 F7 F0 7B 00 00 F7\n");
}

// Reads one text that holds each line and quoting form once, and compares both the fields and the
// line each record starts on. That line number is what error messages later show as the row, so it
// must count skipped lines as well.
TEST(CsvReader, FieldsRecordsAndTheLinesTheyStartOn) {
    // The line numbers in these comments and in the expected records belong together. A line added
    // in the middle shifts the numbers of the records after it, and so does one more line end
    // inside quotes.
    const std::string text =
        "\xEF\xBB\xBF"                             // a byte order mark, skipped
        "1,plain,\"quoted, with comma\"\r\n"       // line 1
        "\n"                                       // an empty line, skipped
        "2,\"say \"\"hi\"\"\",\"two\r\nlines\"\n"  // line 3, the field runs onto line 4
        "3,,\n"                                    // line 5: empty fields
        "4,a\"b,\"\"\n"                            // line 6: a quote inside a plain field is a byte
        "   \n"                                    // line 7: blanks are a field
        ",,\n\"\",,\n"                             // lines 8, 9: blank rows, skipped
        "5,x\ry,z\r"                               // lines 10, 11: CR alone ends a line
        "6,\"a\rb\",c\r";                          // line 12, onto 13: a CR inside quotes
    const CsvTable table = readCsv(text);
    // A failed table may still hold the records read before the fault, so the flag is asserted
    // before the records mean anything.
    ASSERT_FALSE(table.failed) << table.failure;
    const std::vector<CsvRecord> expected = {
        {1, {"1", "plain", "quoted, with comma"}},
        {3, {"2", "say \"hi\"", "two\r\nlines"}},
        {5, {"3", "", ""}},
        {6, {"4", "a\"b", ""}},
        {7, {"   "}},
        {10, {"5", "x"}},
        {11, {"y", "z"}},
        {12, {"6", "a\rb", "c"}},
    };
    // Unequal sizes must stop the test, or the loop would index past the end of the shorter list.
    ASSERT_EQ(table.records.size(), expected.size());
    for (size_t index = 0; index < expected.size(); ++index) {
        EXPECT_EQ(table.records[index].line, expected[index].line) << "record " << index;
        EXPECT_EQ(table.records[index].fields, expected[index].fields) << "record " << index;
    }
    // An empty text is a table without records and not a failure; the batch is what turns it into
    // an error.
    EXPECT_TRUE(readCsv("").records.empty());
    EXPECT_EQ(readCsv("1,A,B").records.size(), 1u);  // no line end after the last row
}

TEST(CsvReader, MalformedQuotesNameTheRowTheyBeginOn) {
    const struct {
        const char* text;
        int line;
        const char* failure;
        // The rows read before the fault stay in the table, which lets a batch report their faults
        // too: one row in the first two cases, none when the fault is on the first row.
        size_t recordsBefore;
    } cases[] = {
        {"1,A,B\n2,\"A\"x,B\n", 2, "text after the closing double quote of a field", 1},
        {"1,A,B\n\n3,\"open\n4,A,B\n", 3, "a quoted field is not closed", 1},
        // On the first row the fault is still told as what it is, whatever
        // delimiter would split the row without it.
        {"1,\"AB\"C,D\n2,A,B\n", 1, "text after the closing double quote of a field", 0},
        {"1;\"AB\"C;D\n", 1, "text after the closing double quote of a field", 0},
    };
    for (const auto& c : cases) {
        const CsvTable table = readCsv(c.text);
        EXPECT_TRUE(table.failed) << c.text;
        // In the last two cases the delimiter has to be found from the very row that is malformed,
        // and the fault must come out the same for comma and semicolon.
        EXPECT_EQ(table.failedLine, c.line) << c.text;
        EXPECT_EQ(table.failure, c.failure);
        EXPECT_EQ(table.records.size(), c.recordsBefore);
    }
}

// A batch is all or nothing: row 2 is good, but with five bad rows after it neither output nor
// passes are given. The five show different faults, namely a long name, too few fields, a bad
// number, a trailing comma that makes a fourth field, and a broken quote. The header counts as row
// 1.
TEST(CompanionBatch, EveryBadRowIsNamedAndNothingIsConverted) {
    const std::string csv =
        "Program,First,Second\n"
        "1,A,B\n"
        "2,ABCDEFGHI,B\n"
        "3,A\n"
        "x5,A,B\n"
        "6,A,B,\n"
        "7,\"A\",\"B\"x\n";
    const BatchResult result = convertBatch(csv, "names.csv", OUTPUT_SYX);
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(result.passes, 0u);
    const std::vector<std::string> expected = {
        "names.csv, row 3, column 2 (first line): \"ABCDEFGHI\" has 9 characters; a line holds at "
        "most 8",
        "names.csv, row 4: 2 fields where a row has 3: program,first,second",
        "names.csv, row 5, column 1 (program number): \"x5\" is not a number (decimal -32768 to "
        "32767, &H0 to &HFFFF or &O0 to &O177777)",
        "names.csv, row 6: 4 fields where a row has 3: program,first,second",
        "names.csv, row 7: text after the closing double quote of a field",
    };
    // The list is compared as a whole, so the order of the messages, which is that of the rows, is
    // tested as well as their wording.
    EXPECT_EQ(result.errors, expected);
}

// HELLO WORLD can be traced by hand: H, E, L, L, O are 08 05 0C 0C 0F, three 00 fill the line,
// then 17 0F 12 0C 04 is WORLD, and program 5 goes out as slot 04.
TEST(CompanionBatch, AHeaderIsTakenOnlyAsTheFirstRowAndSomeRowMustFollow) {
    EXPECT_EQ(convertBatch("program,first,second\n5,HELLO,WORLD\n", "b.csv", OUTPUT_TEXT).output,
              "F0 77 08 05 0C 0C 0F 00 00 00 17 0F 12 0C 04 75 F7 F0 7B 04 04 F7\n");
    // On row 2 the header's words are checked like any pass. "program" is no number, while "first"
    // and "second" fit in 8 characters, so there is exactly one error, and it names column 1.
    const BatchResult late = convertBatch("5,A,B\nprogram,first,second\n", "b.csv", OUTPUT_TEXT);
    ASSERT_EQ(late.errors.size(), 1u);
    EXPECT_EQ(late.errors[0].rfind("b.csv, row 2, column 1 (program number)", 0), 0u);
    // An empty file, one of empty lines and one with just a header end alike. Success with no
    // output would look like a finished conversion, so it is an error, and one without a row
    // number.
    for (const char* empty : {"", "\n\n", "program,first,second\r\n"}) {
        EXPECT_EQ(convertBatch(empty, "b.csv", OUTPUT_SYX).errors,
                  std::vector<std::string>{"b.csv: no rows to convert"});
    }
}

// The first row that is not an empty line is split by each candidate, and one that gives three
// fields wins. For 5;A,B;C the comma gives two fields and the semicolon three. On a tie, a split
// that leaves quotes inside fields loses, and after that the comma is preferred; when none gives
// three, the larger number of fields decides.
TEST(CsvReader, TheDelimiterIsFoundFromTheFirstRow) {
    const struct {
        const char* text;
        char delimiter;
    } cases[] = {
        {"1,A,B\n", ','},
        {"1;A;B\n", ';'},
        {"1\tA\tB\n", '\t'},
        {"program;first;second\r\n5;A;B\r\n", ';'},
        {"5,\"A;B\",C\n", ','},  // a delimiter inside quotes does not count
        {"5;\"A,B\";C\n", ';'},
        {"5;A,B;C\n", ';'},  // the comma splits it in two, the semicolon in three
        {"5,Bass;1,Pad\n", ','},
        {"5,A;B;C,D\n", ','},  // both split it in three: the comma comes first
        {"\xEF\xBB\xBF"
         "1;A;B",
         ';'},
        {"\r\n\r\n1\tA\tB", '\t'},
        {";;\n1;A;B", ';'},       // a blank row decides as well as any
        {"1;A;B;C\n1,A\n", ';'},  // none splits it in three: the one that splits most
        {"5\n", ','},             // none at all: the comma
        {"", ','},
        // A quoted comma is no delimiter: the comma's split leaves quotes
        // inside fields, the semicolon's and the tab's none.
        {"5;\"A,B,C\";X\n", ';'},
        {"5\t\"A,B,C\"\tX\n", '\t'},
        {"5,say \"hi\",X\n", ','},  // a stray quote, but no delimiter splits better
    };
    for (const auto& c : cases) {
        // The detection on its own and the reader that uses it have to agree, byte order mark and
        // leading empty lines included.
        EXPECT_EQ(detectCsvDelimiter(c.text), c.delimiter) << c.text;
        EXPECT_EQ(startCsv(c.text).delimiter, c.delimiter) << c.text;
    }
    // Left to itself the reader would find the semicolon here, so this shows that naming a
    // delimiter switches the detection off.
    EXPECT_EQ(startCsv("1;A;B\n", ',').delimiter, ',');  // a named delimiter is kept
}

TEST(CsvReader, ASpreadsheetsSepLineNamesTheDelimiterAndIsNoRow) {
    const struct {
        const char* text;
        // 0 means that no delimiter is named, which leaves the choice to the sep line or the
        // detection.
        char named;  // given to startCsv
        char delimiter;
        int firstLine;  // of the first record read
        const char* firstField;
    } cases[] = {
        {"sep=;\r\nprogram;first;second\r\n5;A,B;C\r\n", 0, ';', 2, "program"},
        {"\xEF\xBB\xBFsep=,\n5,A;B;C,D\n", 0, ',', 2, "5"},
        {"SEP=|\n5|A|B\n", 0, '|', 2, "5"},
        {"sep=;\n5,A,B\n", ',', ',', 2, "5"},  // a named delimiter wins; the line still goes
        // Not a hint line: a row that merely begins like one.
        {"sep=;x,A,B\n", 0, ',', 1, "sep=;x"},
        {"sep=\"\n", 0, ',', 1, "sep=\""},
    };
    for (const auto& c : cases) {
        const std::string text = c.text;  // the reader reads it in place
        // The reader refers to the text instead of holding its own copy, so the string has to stay
        // alive and unchanged as long as records are read from it.
        CsvReader reader = startCsv(text, c.named);
        EXPECT_EQ(reader.delimiter, c.delimiter) << c.text;
        CsvRecord record;
        // ASSERT, because without a record there is no fields[0] to look at.
        ASSERT_TRUE(readCsvRecord(reader, record)) << c.text;
        EXPECT_EQ(record.line, c.firstLine) << c.text;
        EXPECT_EQ(record.fields[0], c.firstField) << c.text;
    }
    const BatchResult batch =
        convertBatch("sep=;\nprogram;first;second\n5;A,B;C\n", "x.csv", OUTPUT_TEXT);
    EXPECT_EQ(batch.errors, std::vector<std::string>());
    EXPECT_EQ(batch.output, passOutput("5", "A,B", "C", OUTPUT_TEXT));
}

// The same bank as spreadsheets export it: comma, semicolon or tab, CRLF, LF
// or CR alone, with blank rows and a byte order mark, gives the same passes.
TEST(CompanionBatch, EveryExportOfTheSameBankGivesTheSamePasses) {
    // The values are chosen to force quoting whatever the delimiter is: one name holds both a
    // comma and a semicolon, one a tab and one quotes. The row of two empty fields and a B is not
    // blank and must survive, and so must the two blanks of the last name.
    const std::vector<std::vector<std::string>> rows = {
        {"program", "first", "second"},
        {"5", "HELLO", "WORLD"},
        {"&H10", "a,b;c", "x\ty"},
        {"-5", "say \"A\"", ""},
        {"", "", "B"},
        {"128",
         "Gr\xC3\xB6\xC3\x9F"
         "e",
         "  "},
    };
    // The expected bytes come straight from checkPass, without any CSV, so the reader and the
    // writer cannot agree on a shared mistake. Counting starts at 1 to leave out the header.
    std::string expected;
    for (size_t row = 1; row < rows.size(); ++row) {
        appendPassOutput(checkPass(rows[row][0], rows[row][1], rows[row][2]).request, OUTPUT_SYX,
                         expected);
    }
    for (char delimiter : CSV_DELIMITERS) {
        for (const char* lineEnd : {"\r\n", "\n", "\r"}) {
            // The byte order mark and the blank rows go together in one variant, so each delimiter
            // and line end is tried once plain and once with both.
            for (bool blankRows : {false, true}) {
                std::string csv = blankRows ? "\xEF\xBB\xBF" : "";
                for (const std::vector<std::string>& row : rows) {
                    for (size_t field = 0; field < row.size(); ++field) {
                        if (field > 0) csv += delimiter;
                        // csvField is told the delimiter because it decides which fields need
                        // quotes: a,b;c needs them with a comma or a semicolon, x and y around a
                        // tab need them with a tab.
                        csv += csvField(row[field], delimiter);
                    }
                    csv += lineEnd;
                    // Adds a row of three empty fields and then an empty line after each row, the
                    // header included. Both kinds have to disappear without becoming passes or
                    // errors.
                    if (blankRows) csv += std::string(2, delimiter) + lineEnd + lineEnd;
                }
                SCOPED_TRACE(csv);
                const BatchResult batch = convertBatch(csv, "bank.csv", OUTPUT_SYX);
                EXPECT_EQ(batch.errors, std::vector<std::string>());
                EXPECT_EQ(batch.output, expected);
                // Naming the delimiter that the detection finds anyway must change nothing.
                EXPECT_EQ(convertBatch(csv, "bank.csv", OUTPUT_SYX, delimiter).output, expected);
            }
        }
    }
    // A delimiter that is named is the one used, whatever the first row shows.
    const BatchResult forced = convertBatch("5;A;B\n", "bank.csv", OUTPUT_SYX, ',');
    // Split at commas, 5;A;B is a single field, and the message says "1 field" and not "1 fields".
    // The pattern at its end is written with the delimiter in use, as the semicolon case below
    // shows.
    EXPECT_EQ(forced.errors,
              std::vector<std::string>{
                  "bank.csv, row 1: 1 field where a row has 3: program,first,second"});
    const BatchResult semicolons = convertBatch("5;A\n", "bank.csv", OUTPUT_SYX, ';');
    EXPECT_EQ(semicolons.errors,
              std::vector<std::string>{
                  "bank.csv, row 1: 2 fields where a row has 3: program;first;second"});
}

// shownValue makes a text from outside fit for one line of a message. Controls and broken bytes
// become escapes, a backslash is doubled so that it cannot be mistaken for one, and proper UTF-8
// stays as it is. Past 40 characters the value is cut and an ellipsis follows.
TEST(ShownText, ControlsAndBrokenUtf8AreEscapedAndLongValuesCut) {
    const std::string forty(40, 'x');
    std::string fortyAccents;
    // 45 letters of two bytes each. The cut is counted in characters, so 40 letters remain, which
    // is the 80 bytes taken by substr below; a cut at 40 bytes would leave 20.
    for (int index = 0; index < 45; ++index) fortyAccents += "\xC3\xA9";
    // The texts are std::string so that one of them can hold a zero byte. That one is built with
    // its length, since a plain literal would end at the zero. In the case of 39 x and an escape,
    // the escape counts as the 40th character although it is shown as four, so the limit is on the
    // characters read and not on those printed.
    const struct {
        std::string text;
        std::string shown;
    } cases[] = {
        {"Bass 1", "Bass 1"},
        {"Gr\xC3\xB6\xC3\x9F"
         "e \xE2\x82\xAC",
         "Gr\xC3\xB6\xC3\x9F"
         "e \xE2\x82\xAC"},
        {"\x1B[2J\x1B]0;title\x07", "\\x1b[2J\\x1b]0;title\\x07"},
        {std::string("a\0b", 3), "a\\x00b"},
        {"tab\there\r\n\x7F", "tab\\x09here\\x0d\\x0a\\x7f"},
        {"\xC2\x9B"
         "31m",
         "\\xc2\\x9b31m"},         // CSI as a C1 control
        {"\xC2\xA0", "\xC2\xA0"},  // U+00A0 is no control
        {"\xFF\xC3(\xED\xA0\x80", "\\xff\\xc3(\\xed\\xa0\\x80"},
        {"back\\slash", "back\\\\slash"},
        {forty, forty},
        {forty + "y", forty + "\xE2\x80\xA6"},
        {fortyAccents, fortyAccents.substr(0, 80) + "\xE2\x80\xA6"},
        {std::string(39, 'x') + "\x1B[1m", std::string(39, 'x') + "\\x1b\xE2\x80\xA6"},
        // A byte order mark and the bidirectional controls show nothing or
        // reorder the line: named, as code points.
        {"1\xEF\xBB\xBF", "1\\ufeff"},
        {"\xE2\x80\xAE"
         "5",
         "\\u202e5"},
        {"\xE2\x81\xA6x\xE2\x81\xA9", "\\u2066x\\u2069"},
        {"\xE2\x80\x8F\xD8\x9C", "\\u200f\\u061c"},
        {"\xE2\x80\xAF", "\xE2\x80\xAF"},  // U+202F, a narrow blank, is none
    };
    for (const auto& c : cases) EXPECT_EQ(shownValue(c.text), c.shown) << c.text;
    // quotedValue is the same escaping between double quotes.
    EXPECT_EQ(quotedValue("\x1B"), "\"\\x1b\"");
    // A lone minus sign stands for a stream, and the second argument tells which one. Any other
    // path is escaped like a value, because a file name can hold control bytes too.
    EXPECT_EQ(shownPath("-"), "standard input");
    EXPECT_EQ(shownPath("-", true), "standard output");
    EXPECT_EQ(shownPath("/tmp/\x1B[1mbank.csv"), "/tmp/\\x1b[1mbank.csv");
}

// Bounds what a bad file can put on the screen. At most 20 rows are described, one message for
// each even if it has several faults, and a last line gives the count of the rest.
TEST(CompanionBatch, OneShortSafeMessageForEachBadRowAndACountPastTwenty) {
    std::string csv = "5,\"\x1B]0;owned\x07\",B\n";             // row 1: an escape in a name
    csv += "x," + std::string(1 << 20, 'Q') + ",ABCDEFGHIJ\n";  // row 2: three faults, 1 MB
    // Rows 3 to 25 are 23 more bad rows, 25 in all. That gives 20 messages and one closing line,
    // hence 21 errors, and the closing line speaks of 25 - 20 = 5 more.
    for (int row = 3; row <= 25; ++row) csv += "1,A\n";
    const BatchResult result = convertBatch(csv, "bank.csv", OUTPUT_SYX);
    EXPECT_EQ(result.output, "");
    // badRows counts the rows that are not shown as well, so it is the true total and not the size
    // of the list.
    EXPECT_EQ(result.badRows, 25u);
    ASSERT_EQ(result.errors.size(), 21u);
    EXPECT_EQ(result.errors[0],
              "bank.csv, row 1, column 2 (first line): \"\\x1b]0;owned\\x07\" has 10 characters; "
              "a line holds at most 8");
    // The three faults of one row are joined into one message in column order. The name of 1 << 20
    // letters is shown by its first 40, yet its full length of 1048576 is still told.
    EXPECT_EQ(result.errors[1],
              "bank.csv, row 2, column 1 (program number): \"x\" is not a number (decimal -32768 "
              "to 32767, &H0 to &HFFFF or &O0 to &O177777); and column 2 (first line): \"" +
                  std::string(40, 'Q') +
                  "\xE2\x80\xA6\" has 1048576 characters; a line holds at most 8; and column 3 "
                  "(second line): \"ABCDEFGHIJ\" has 10 characters; a line holds at most 8");
    EXPECT_EQ(result.errors[19],
              "bank.csv, row 20: 2 fields where a row has 3: program,first,second");
    EXPECT_EQ(result.errors[20], "bank.csv: 5 more bad rows not shown (25 in all)");
    // Holds for the closing line too. A limit of 400 bytes is possible because each quoted value
    // is cut; without the cut, row 2 alone would print a megabyte.
    for (const std::string& error : result.errors) {
        EXPECT_LT(error.size(), 400u);
        EXPECT_EQ(error.find('\x1B'), std::string::npos);
    }
}

// Decoding: each of the device's pairs of messages back to the CSV row that
// makes it again.
TEST(CompanionDecode, PassesReadBackAsTheRowsThatMakeThem) {
    // The cases fall into two kinds. With a second line there are 9 to 16 codes and a slot: the
    // first 8 are the first line and the rest the second, and the number is the slot plus one,
    // except that 7F reads back as 0. With an empty second line the first line is not filled and
    // no slot is sent, so no program number can be recovered and the field stays empty.
    const struct {
        const char* sysexText;
        const char* row;
    } cases[] = {
        {"F0 77 01 00 00 00 00 00 00 00 02 75 F7 F0 7B 00 00 F7", "1,A,B"},
        {"F0 77 08 05 0C 0C 0F 00 00 00 17 0F 12 0C 04 75 F7 F0 7B 04 04 F7", "5,HELLO,WORLD"},
        {"F0 77 01 02 00 00 00 00 00 00 03 75 F7 F0 7B 7F 7F F7", "0,AB,C"},  // slot 7F
        {"F0 77 01 02 03 04 05 06 07 08 1D 1F 21 23 25 27 29 2B 75 F7 F0 7B 7E 7E F7",
         "127,ABCDEFGH,12345678"},
        {"F0 77 01 00 02 00 00 00 00 00 01 02 03 00 00 00 00 00 75 F7 F0 7B 0E 0E F7",
         "15,A B,\"ABC     \""},  // the first line's fill is left off, the second's blanks kept
        {"F0 77 00 00 00 00 00 00 00 00 02 75 F7 F0 7B 02 02 F7", "3,,B"},
        {"F0 77 00 00 00 00 00 00 00 00 00 75 F7 F0 7B 02 02 F7", "3,,\" \""},
        {"F0 77 2F 30 31 32 33 34 35 36 37 4E 39 1B 2D 75 F7 F0 7B 00 00 F7", "1,+-*/\\><.,_^|09"},
        // Without a slot: no number, the first line as sent, blanks included.
        {"F0 77 01 02 75 F7 F0 7B F7", ",AB,"},
        {"F0 77 01 02 00 00 00 04 75 F7 F0 7B F7", ",AB   D,"},
        {"F0 77 00 01 00 75 F7 F0 7B F7", ",\" A \","},
        {"F0 77 01 02 03 04 05 06 07 08 75 F7 F0 7B F7", ",ABCDEFGH,"},
        // No codes at all: a 0, so that the row is not a blank one.
        {"F0 77 75 F7 F0 7B F7", "0,,"},
    };
    for (const auto& c : cases) {
        const DecodeResult result = decodeSysex(sysexBytes(c.sysexText));
        // On a failure the fault text is printed, and the test stops before it would read
        // passes[0].
        ASSERT_FALSE(result.failed) << c.sysexText << ": " << result.fault;
        ASSERT_EQ(result.passes.size(), 1u) << c.sysexText;
        // appendDecodedCsvRow adds to the string and ends the row itself, so a fresh string for
        // each case keeps earlier rows out.
        std::string row;
        appendDecodedCsvRow(result.passes[0], ',', row);
        EXPECT_EQ(row, std::string(c.row) + "\n") << c.sysexText;
        // And the row makes the bytes again.
        EXPECT_EQ(convertBatch(row, "row", OUTPUT_TEXT).output, std::string(c.sysexText) + "\n");
    }
}

// A bank of random passes of every kind, through the companion, back through
// decode and through the companion again, gives the same bytes; the same from
// its text. Numbers include 0, 128, &H10, -5 and blanks, names every coded
// symbol, lower case, UTF-8 and empty second lines.
TEST(CompanionDecode, ARandomBankRoundTripsExactly) {
    // Spellings picked for their edge cases, drawn beside plain numbers. Several of them mean the
    // same slot, and since the slot is what is sent, the spelling is lost in the bytes.
    static const char* const NUMBERS[] = {"0",    "128",   "&H10",   "-5",     "",
                                          "&O17", "32767", "-32768", "&HFFFF", "\"7"};
    // Each entry is one character to the name check even where it has several bytes: FF alone
    // counts as one, and the others are complete. So a count of entries is also the length that
    // the limit of 8 applies to.
    static const char* const CHARACTERS[] = {
        "A", "z", "q", "0", "9", "+",  "-", "*", "/",        "\\",           ">",    "<",  ".",
        "_", "^", "|", " ", "!", "\"", ",", ";", "\xC3\xA9", "\xE2\x82\xAC", "\xFF", "\t", "@",
        "~", "M"};
    // A fixed seed gives the same bank in each run, so a failure can be repeated. Changing the
    // seed, or the order or number of the next() calls, gives a different bank.
    uint32_t seed = 20261214;
    const auto next = [&seed](uint32_t range) {
        // Unsigned arithmetic wraps at 32 bits, which the generator relies on. The shift drops the
        // low 8 bits, because the low bits of such a generator repeat after short periods.
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % range;
    };
    const auto randomLine = [&](uint32_t most) {
        std::string line;
        // next(most + 1) makes both 0 and most possible, so empty lines and lines of the full 8
        // characters occur.
        for (uint32_t length = next(most + 1); length > 0; --length) {
            line += CHARACTERS[next(std::size(CHARACTERS))];
        }
        return line;
    };
    std::string csv = "program,first,second\n";
    for (int row = 0; row < 3000; ++row) {
        // About a third of the rows take a special spelling; the others are plain numbers from 0
        // to 128, since next(129) stays below 129.
        const std::string number =
            next(3) == 0 ? NUMBERS[next(std::size(NUMBERS))] : std::to_string(next(129));
        const std::string first = randomLine(8);
        // A quarter of the rows get an empty second line outright, more than random lengths alone
        // would give, so that passes without a slot are well represented.
        const std::string second = next(4) == 0 ? "" : randomLine(8);
        if (number.empty() && first.empty() && second.empty()) continue;  // a blank row
        csv +=
            quotedField(number) + "," + csvField(first, ',') + "," + csvField(second, ',') + "\n";
    }
    const BatchResult bank = convertBatch(csv, "bank.csv", OUTPUT_SYX);
    ASSERT_EQ(bank.errors, std::vector<std::string>());
    // The file is never touched: the batch's output string is handed straight to the decoder, zero
    // bytes and all.
    const DecodeResult decoded = decodeSysex(bank.output);
    ASSERT_FALSE(decoded.failed) << decoded.fault << " at " << decoded.faultOffset;
    // The decoder finds the borders between passes from the bytes alone, so an equal count shows
    // that none was merged, split or dropped.
    EXPECT_EQ(decoded.passes.size(), bank.passes);
    std::string decodedCsv;
    appendDecodedCsvHeader(',', decodedCsv);
    for (const DecodedPass& pass : decoded.passes) appendDecodedCsvRow(pass, ',', decodedCsv);
    // The bytes are compared and not the CSV texts, which differ: a program number of -5 comes
    // back as 0, and a character the device lacks comes back as a blank. What must hold is that
    // the decoded rows make the same messages.
    EXPECT_EQ(convertBatch(decodedCsv, "decoded.csv", OUTPUT_SYX).output, bank.output);

    // From the text the companion prints, and as semicolon CSV.
    const std::string text = convertBatch(csv, "bank.csv", OUTPUT_TEXT).output;
    // Checked before reading because the form decides which reader a bank needs; text has to go
    // through readSysexText before decodeSysex can take it.
    ASSERT_EQ(bankForm(text), BANK_TEXT);
    const SysexTextBytes fromText = readSysexText(text);
    ASSERT_FALSE(fromText.failed) << fromText.fault;
    EXPECT_EQ(fromText.bytes, bank.output);
    std::string semicolonCsv;
    appendDecodedCsvHeader(';', semicolonCsv);
    for (const DecodedPass& pass : decodeSysex(fromText.bytes).passes) {
        appendDecodedCsvRow(pass, ';', semicolonCsv);
    }
    // No delimiter is named here, so the semicolon has to be found from the decoded header row.
    EXPECT_EQ(convertBatch(semicolonCsv, "decoded.csv", OUTPUT_SYX).output, bank.output);
}

// Each fault is told at the zero-based offset of the first byte that does not fit. Where the bytes
// merely run out, the offset is one past the last byte: F0 77 01 is three bytes and fails at 3.
TEST(CompanionDecode, BytesThatAreNotTheDevicesMessagesAreRefusedAtTheirOffset) {
    // Nine codes are the fewest that a pass with a slot can have, 8 for the first line and 1 for
    // the second, so the cases built on it reach the program message. With it, 75 stands at 2 + 9
    // = 11 and the slot at 15; twice nine puts the 17th code at 2 + 16 = 18.
    const std::string nine = "01 02 03 04 05 06 07 08 09 ";
    const struct {
        std::string sysexText;
        size_t offset;
        const char* fault;
        // Complete passes before the fault are kept. The last case has two passes of 7 bytes each
        // and then a stray 0A, so it fails at offset 14 with two passes read.
        size_t passesBefore;
    } cases[] = {
        {"F7", 0, "F7 where a pass begins with F0 77", 0},
        {"F0 78", 2, "the bytes end inside the message F0 78 that begins at byte offset 0", 0},
        {"F0 7B 05 05 F7", 1, "7B where a pass begins with F0 77", 0},
        {"F0 F0", 1, "F0 after F0, where a message's maker byte (00 to 7F) stands", 0},
        {"F0 7E 01 90 F7", 3,
         "90 inside the message F0 7E that begins at byte offset 0, which ends with F7", 0},
        {"F0 77 1C", 2, "1C is no character code, nor 75 that ends the names", 0},
        {"F0 77 01 61", 3, "61 is no character code, nor 75 that ends the names", 0},
        {"F0 77 " + nine + nine + "75", 18,
         "a 17th name code, where a pass has at most 16 (two lines of 8)", 0},
        {"F0 77 01 75 F0", 4, "F0 where the name message ends with 75 F7", 0},
        {"F0 77 01 75 F7 F0 7C", 7,
         "the bytes end inside the message F0 7C that begins at byte offset 5", 0},
        {"F0 77 01 75 F7 F0 7E F7 F1", 8, "F1 where the program message begins with F0 7B", 0},
        {"F0 77 01 75 F7 F0 7B 00 00 F7", 7,
         "a program slot after 1 name code; a pass with a slot has 9 to 16", 0},
        {"F0 77 " + nine + "75 F7 F0 7B F7", 15,
         "F7 with no program slot after 9 name codes; a pass without a slot has at most 8", 0},
        {"F0 77 " + nine + "75 F7 F0 7B 80 80 F7", 15,
         "80 where the program slot (00 to 7F) or F7 stands", 0},
        {"F0 77 " + nine + "75 F7 F0 7B 05 06 F7", 16, "06 where the program slot is sent twice",
         0},
        {"F0 77 " + nine + "75 F7 F0 7B 05 05 00", 17, "00 where the program message ends with F7",
         0},
        {"F0 77 01", 3, "the bytes end inside the name codes", 0},
        {"F0 77 01 75 F7 F0 7B", 7, "the bytes end inside the program message", 0},
        {"F0 77 01 75", 4, "the bytes end where the name message ends with 75 F7", 0},
        {"F0 77 75 F7 F0 7B F7 F0 77 75 F7 F0 7B F7 0A", 14, "0A where a pass begins with F0 77",
         2},
    };
    for (const auto& c : cases) {
        const DecodeResult result = decodeSysex(sysexBytes(c.sysexText));
        EXPECT_TRUE(result.failed) << c.sysexText;
        EXPECT_EQ(result.faultOffset, c.offset) << c.sysexText;
        EXPECT_EQ(result.fault, c.fault) << c.sysexText;
        EXPECT_EQ(result.passes.size(), c.passesBefore) << c.sysexText;
    }
    // No bytes at all are a bank without passes, not a fault.
    const DecodeResult empty = decodeSysex("");
    EXPECT_FALSE(empty.failed);
    EXPECT_TRUE(empty.passes.empty());
}

// Reading text takes three steps that are tested here together: bankForm tells what a file holds,
// readSysexText turns text into bytes, and sysexTextOffset with textPlace leads from a byte's
// index back to a line and column for a message.
TEST(CompanionDecode, SysexTextInAnyLayoutTheWindowOrAnEditorGives) {
    const std::string bytes = sysexBytes("F0 77 75 F7 F0 7B F7");
    // Upper or lower case, blanks, tabs and line ends, or no spacing at all, have to give the same
    // 7 bytes. The text with the zero byte is built with its length: 20 characters and the zero
    // are 21.
    const std::string layouts[] = {"F0 77 75 F7 F0 7B F7",
                                   "f0 77 75 f7 f0 7b f7\n",
                                   "  F0 77 75 F7\r\n\tF0 7B F7\r\n",
                                   std::string("F0 77 75 F7 F0 7B F7\0", 21),
                                   "F07775F7F07BF7",
                                   "\xEF\xBB\xBF"
                                   "F0 77 75 F7 F0 7B F7\r\n"};
    for (const std::string& text : layouts) {
        EXPECT_EQ(bankForm(text), BANK_TEXT) << text;
        const SysexTextBytes result = readSysexText(text);
        EXPECT_FALSE(result.failed) << text << ": " << result.fault;
        EXPECT_EQ(result.bytes, bytes) << text;
    }
    // A printable character is named in quotes, a control byte by its hexadecimal value, so the
    // message itself stays printable. The offset counts characters of the text, not decoded bytes:
    // in F0 7 7 the lone digit is at 3.
    const struct {
        const char* text;
        size_t offset;
        const char* fault;
    } faults[] = {
        {"F0 7 7", 3, "a single hexadecimal digit where a byte has two"},
        {"F0 77 7", 6, "a single hexadecimal digit where a byte has two"},
        {"F0 G7", 3, "'G' is no hexadecimal digit"},
        {"F0 77\x1B[2J", 5, "byte 1B is no hexadecimal digit"},
        {"F0, 77", 2, "',' is no hexadecimal digit"},
    };
    for (const auto& c : faults) {
        const SysexTextBytes result = readSysexText(c.text);
        EXPECT_TRUE(result.failed) << c.text;
        EXPECT_EQ(result.faultOffset, c.offset) << c.text;
        EXPECT_EQ(result.fault, c.fault) << c.text;
        // After a fault no bytes are given, not even the pairs read before it, so half a bank
        // cannot be taken for a whole one.
        EXPECT_EQ(result.bytes, "");
    }
    // The form is judged by how the content begins. A raw F0, even after real-time bytes, is a SYX
    // bank, and the characters F0 begin a text. What comes later does not change the form, so F0
    // G7 is still text and gets an exact message from the reader.
    const struct {
        std::string content;
        BankForm form;
    } forms[] = {
        {"\xF0\x77\x75", BANK_SYX},
        {"\xFE\xF8\xF0\x7E", BANK_SYX},  // active sensing and a clock before the first message
        {"", BANK_EMPTY},
        {" \n", BANK_EMPTY},
        {"\xEF\xBB\xBF\r\n", BANK_EMPTY},
        {"F0 G7", BANK_TEXT},  // its fault is told where it stands
        {"G0", BANK_NEITHER},
        {"program,first,second\n5,A,B\n", BANK_NEITHER},
        {"12,A,B\n", BANK_NEITHER},
        {"\x90\x3C\x40", BANK_NEITHER},
    };
    for (const auto& c : forms) EXPECT_EQ(bankForm(c.content), c.form) << c.content;
    // A byte's place in the text, for messages.
    const std::string text = "F0 77\n  1C 02";
    // Byte 2 is 1C. Before it stand F0, a blank, 77, the line end and two blanks, 8 characters in
    // all, so it begins at offset 8.
    EXPECT_EQ(sysexTextOffset(text, 2), 8u);
    // The text holds four bytes, so index 4 is the end, where a message about missing bytes
    // points.
    EXPECT_EQ(sysexTextOffset(text, 4), text.size());
    const TextPlace place = textPlace(text, 8);
    EXPECT_EQ(place.line, 2u);
    EXPECT_EQ(place.column, 3u);
    // A byte order mark takes no column and no byte.
    const std::string marked =
        "\xEF\xBB\xBF"
        "F0 1C";
    // The offset still counts the mark's three bytes, because it indexes the text itself: 3 for
    // the mark, 2 for F0 and 1 for the blank make 6. The column leaves them out and gives 6 - 3 +
    // 1 = 4.
    EXPECT_EQ(sysexTextOffset(marked, 1), 6u);
    EXPECT_EQ(textPlace(marked, 6).column, 4u);
}

// A dump recorded from a device or a MIDI monitor: real-time bytes anywhere,
// even inside a message, and other devices' complete messages between passes
// and between a pass's two messages. The passes are those of the clean bytes.
TEST(CompanionDecode, RecordedDumpsSkipRealTimeBytesAndOtherMessages) {
    const std::string clean =
        "F0 77 08 05 75 F7 F0 7B F7 F0 77 01 00 00 00 00 00 00 00 02 75 F7 "
        "F0 7B 00 00 F7";
    // The reference is decoded by the same function, so it is asserted first. If the clean bytes
    // failed, the comparisons below would prove nothing.
    const DecodeResult expected = decodeSysex(sysexBytes(clean));
    ASSERT_FALSE(expected.failed);
    // Real-time bytes leave no entry in the skipped list, so the first dump expects none. In the
    // second, the first message takes bytes 0 to 5 and the pass 6 to 14, so the next skipped one
    // begins at 15; its length of 6 includes the FE inside it, since offsets and lengths refer to
    // the dump as recorded.
    const struct {
        std::string dump;
        std::vector<size_t> skippedOffsets;
        std::vector<size_t> skippedLengths;
    } cases[] = {
        {"FE F0 77 08 FE 05 75 F8 F7 F0 7B F7 FE FE F0 77 01 00 00 00 00 00 00 00 02 75 F7 "
         "F0 7B 00 FA 00 F7 FF",
         {},
         {}},
        {"F0 7E 7F 06 01 F7 F0 77 08 05 75 F7 F0 7B F7 F0 43 10 FE 4C F7 F0 77 01 00 00 00 00 "
         "00 00 00 02 75 F7 F0 41 F7 F0 7B 00 00 F7 F0 7D F7",
         {0, 15, 34, 42},
         {6, 6, 3, 3}},
    };
    for (const auto& c : cases) {
        const DecodeResult result = decodeSysex(sysexBytes(c.dump));
        ASSERT_FALSE(result.failed)
            << c.dump << ": " << result.fault << " at " << result.faultOffset;
        // The counts must match before the loop reads both lists with one index.
        ASSERT_EQ(result.passes.size(), expected.passes.size()) << c.dump;
        for (size_t index = 0; index < result.passes.size(); ++index) {
            EXPECT_EQ(result.passes[index].firstLine, expected.passes[index].firstLine);
            EXPECT_EQ(result.passes[index].secondLine, expected.passes[index].secondLine);
            EXPECT_EQ(result.passes[index].hasSlot, expected.passes[index].hasSlot);
            EXPECT_EQ(result.passes[index].slot, expected.passes[index].slot);
        }
        // Offsets and lengths are copied into plain lists so that one comparison covers count,
        // order and values, and a failure prints them.
        std::vector<size_t> offsets;
        std::vector<size_t> lengths;
        for (const SkippedMessage& message : result.skipped) {
            offsets.push_back(message.offset);
            lengths.push_back(message.length);
        }
        EXPECT_EQ(offsets, c.skippedOffsets) << c.dump;
        EXPECT_EQ(lengths, c.skippedLengths) << c.dump;
    }
    // 13 bytes, longer than the 8 that are shown before an ellipsis. The 6-byte message below is
    // shown whole and without one.
    const std::string identity = sysexBytes("F0 7E 7F 06 02 00 20 33 01 02 03 04 F7");
    EXPECT_EQ(skippedMessageText(identity, SkippedMessage{0, identity.size()}),
              "F0 7E 7F 06 02 00 20 33 …");
    EXPECT_EQ(skippedMessageText(sysexBytes("F0 7E 7F 06 01 F7"), SkippedMessage{0, 6}),
              "F0 7E 7F 06 01 F7");
}

// The slot is shown in hexadecimal and the program as its decimal number, slot 04 being program 5;
// slot 7F has no program number and reads "none". The bars make blanks visible: a first line sent
// with a slot shows its fill to 8, one sent alone shows just the codes it has.
TEST(CompanionDecode, TheTableShowsSlotProgramAndLinesBetweenBars) {
    const std::string bytes = sysexBytes(
        "F0 77 08 05 0C 0C 0F 00 00 00 17 0F 12 0C 04 75 F7 F0 7B 04 04 F7 "
        "F0 77 02 01 13 13 00 1D 75 F7 F0 7B F7 "
        "F0 77 01 00 00 00 00 00 00 00 02 75 F7 F0 7B 7F 7F F7");
    std::string table;
    appendDecodedTableHeader(table);
    // Raised before use, so the passes are numbered from 1.
    size_t number = 0;
    for (const DecodedPass& pass : decodeSysex(bytes).passes) {
        appendDecodedTableRow(++number, pass, table);
    }
    EXPECT_EQ(table,
              " pass  slot  program  first       second\n"
              "    1  04    5        |HELLO   |  |WORLD   |\n"
              "    2  -     -        |BASS 1|    first line alone, no slot\n"
              "    3  7F    none     |A       |  |B       |\n");
}

// The command's fields are checked for refused lines as well, so the table also fixes what has
// been read when a refusal is given: after a second --syx the path is the later one, and a --syx
// without a name still counts as given, with an empty path. Help wins over an unknown option that
// follows it.
TEST(CompanionCommandLine, OperandsOptionsAndRefusals) {
    const struct {
        std::vector<std::string> arguments;
        CompanionAction action;
        std::vector<std::string> operands;
        const char* syxPath;    // nullptr: no --syx
        const char* batchPath;  // nullptr: no --batch
        const char* refusal;
    } cases[] = {
        {{"5", "HELLO", "WORLD"}, ACTION_CONVERT, {"5", "HELLO", "WORLD"}, nullptr, nullptr, ""},
        {{"5", "Bass 1", ""}, ACTION_CONVERT, {"5", "Bass 1", ""}, nullptr, nullptr, ""},
        {{"--syx", "bass.syx", "5", "Bass 1", "Pad"},
         ACTION_CONVERT,
         {"5", "Bass 1", "Pad"},
         "bass.syx",
         nullptr,
         ""},
        {{"5", "A", "B", "--syx=-"}, ACTION_CONVERT, {"5", "A", "B"}, "-", nullptr, ""},
        {{"--batch", "names.csv", "--syx", "bank.syx"},
         ACTION_CONVERT,
         {},
         "bank.syx",
         "names.csv",
         ""},
        {{"--batch=-"}, ACTION_CONVERT, {}, nullptr, "-", ""},
        // A minus sign begins a program number, not an option; "--" ends the options.
        {{"-5", "-", "-x"}, ACTION_CONVERT, {"-5", "-", "-x"}, nullptr, nullptr, ""},
        {{"--", "1", "--help", "--syx"},
         ACTION_CONVERT,
         {"1", "--help", "--syx"},
         nullptr,
         nullptr,
         ""},
        {{"--help"}, ACTION_HELP, {}, nullptr, nullptr, ""},
        {{"5", "-h", "--bogus"}, ACTION_HELP, {"5"}, nullptr, nullptr, ""},
        {{"--version", "x"}, ACTION_VERSION, {"x"}, nullptr, nullptr, ""},
        {{},
         ACTION_REFUSE,
         {},
         nullptr,
         nullptr,
         "a pass needs a program number and two name lines, 0 arguments are given"},
        {{"5", "A"},
         ACTION_REFUSE,
         {"5", "A"},
         nullptr,
         nullptr,
         "a pass needs a program number and two name lines, 2 arguments are given"},
        {{"5", "A", "B", "C"},
         ACTION_REFUSE,
         {"5", "A", "B", "C"},
         nullptr,
         nullptr,
         "a pass needs a program number and two name lines, 4 arguments are given"},
        {{"--batch", "n.csv", "5", "A", "B"},
         ACTION_REFUSE,
         {"5", "A", "B"},
         nullptr,
         "n.csv",
         "--batch takes its passes from the file, not from arguments"},
        {{"5", "A", "B", "--syx"},
         ACTION_REFUSE,
         {"5", "A", "B"},
         "",
         nullptr,
         "--syx needs a file name"},
        {{"--syx=", "5", "A", "B"},
         ACTION_REFUSE,
         {"5", "A", "B"},
         "",
         nullptr,
         "--syx needs a file name, not an empty one"},
        {{"--syx", "a", "--syx", "b", "5", "A", "B"},
         ACTION_REFUSE,
         {"5", "A", "B"},
         "b",
         nullptr,
         "--syx is given twice"},
        {{"--syxfile", "5", "A", "B"},
         ACTION_REFUSE,
         {"5", "A", "B"},
         nullptr,
         nullptr,
         "unknown option --syxfile"},
        // Another program's short option is named, not counted; as a name
        // line of a pass it is a name.
        {{"-x", "5", "A", "B"},
         ACTION_REFUSE,
         {"-x", "5", "A", "B"},
         nullptr,
         nullptr,
         "unknown option -x"},
        {{"5", "A", "-o", "out.syx"},
         ACTION_REFUSE,
         {"5", "A", "-o", "out.syx"},
         nullptr,
         nullptr,
         "unknown option -o"},
        {{"--batch", "n.csv", "-s"}, ACTION_REFUSE, {"-s"}, nullptr, "n.csv", "unknown option -s"},
        {{"5", "-LEAD-", "-PAD"}, ACTION_CONVERT, {"5", "-LEAD-", "-PAD"}, nullptr, nullptr, ""},
        {{"--", "-x", "A", "B"}, ACTION_CONVERT, {"-x", "A", "B"}, nullptr, nullptr, ""},
    };
    for (const auto& c : cases) {
        // Brackets around each argument keep an empty one, or one with blanks, recognisable in a
        // failure message.
        std::string shown;
        for (const std::string& argument : c.arguments) shown += "[" + argument + "]";
        const CompanionCommand command = readCommandLine(c.arguments);
        EXPECT_EQ(command.action, c.action) << shown;
        EXPECT_EQ(command.operands, c.operands) << shown;
        EXPECT_EQ(command.writeSyx, c.syxPath != nullptr) << shown;
        // A std::string must not be compared with a null character pointer, so the path is
        // compared only where the case has one; the flag above covers the rest.
        if (c.syxPath != nullptr) {
            EXPECT_EQ(command.syxPath, c.syxPath) << shown;
        }
        EXPECT_EQ(command.batch, c.batchPath != nullptr) << shown;
        if (c.batchPath != nullptr) {
            EXPECT_EQ(command.batchPath, c.batchPath) << shown;
        }
        EXPECT_EQ(command.refusal, c.refusal) << shown;
    }
}

// The gap is a whole number from 0 to 60000, both ends included, and it is refused without --syx.
// That rule cannot depend on the order of the options, since --gap may stand before the --syx it
// belongs to. A second --gap is refused even with the same value.
TEST(CompanionCommandLine, GapPacesWhatSyxSends) {
    const struct {
        std::vector<std::string> arguments;
        unsigned gap;
        const char* refusal;
    } cases[] = {
        {{"--syx", "port", "5", "A", "B"}, 0, ""},
        {{"--syx", "port", "--gap", "100", "5", "A", "B"}, 100, ""},
        {{"--gap=0", "--batch", "n.csv", "--syx", "port"}, 0, ""},
        {{"--gap=60000", "--syx", "port", "5", "A", "B"}, 60000, ""},
        {{"--gap=60001", "--syx", "port", "5", "A", "B"},
         0,
         "--gap \"60001\" is no number of milliseconds from 0 to 60000"},
        {{"--gap", "1.5", "--syx", "port", "5", "A", "B"},
         0,
         "--gap \"1.5\" is no number of milliseconds from 0 to 60000"},
        {{"--gap=", "--syx", "port", "5", "A", "B"},
         0,
         "--gap \"\" is no number of milliseconds from 0 to 60000"},
        {{"--syx", "port", "5", "A", "B", "--gap"}, 0, "--gap needs a number of milliseconds"},
        {{"--gap=5", "--gap=5", "--syx", "port", "5", "A", "B"}, 5, "--gap is given twice"},
        {{"--gap", "100", "5", "A", "B"},
         100,
         "--gap goes with --syx: it paces the messages sent to a device"},
        {{"--decode", "--gap=100"}, 100, "--gap goes with --syx, not with --decode"},
    };
    for (const auto& c : cases) {
        std::string shown;
        for (const std::string& argument : c.arguments) shown += "[" + argument + "]";
        const CompanionCommand command = readCommandLine(c.arguments);
        EXPECT_EQ(command.refusal, c.refusal) << shown;
        // An empty refusal and the action to convert go together: there is no refusal without its
        // reason and no reason without a refusal.
        EXPECT_EQ(command.action, c.refusal[0] == '\0' ? ACTION_CONVERT : ACTION_REFUSE) << shown;
        // The value is compared for accepted lines only, so the gap written beside a refused case
        // is not tested.
        if (c.refusal[0] == '\0') {
            EXPECT_EQ(command.gapMilliseconds, c.gap) << shown;
        }
    }
}

// Decoding is no action of its own: the action stays ACTION_CONVERT and the decode flag tells the
// difference. The file may follow --decode, be joined to it with =, or stand later among the
// operands, and without one the path is "-". A file joined with = counts with the operands, which
// is why --decode=a.syx b.syx is two files.
TEST(CompanionCommandLine, DecodeTableAndDelimiter) {
    const struct {
        std::vector<std::string> arguments;
        bool decode;
        const char* decodePath;
        bool table;
        // 0 means that no delimiter was given, leaving the choice to whoever uses the command. A
        // tab may be given as the character or by name, as may the semicolon.
        char delimiter;
        const char* refusal;
    } cases[] = {
        {{"--decode"}, true, "-", false, 0, ""},
        {{"--decode", "-"}, true, "-", false, 0, ""},
        {{"--decode", "bank.syx", "--table"}, true, "bank.syx", true, 0, ""},
        {{"--table", "--decode=bank.syx"}, true, "bank.syx", true, 0, ""},
        {{"--decode", "--delimiter", ";", "b.syx"}, true, "b.syx", false, ';', ""},
        {{"--batch", "b.csv", "--delimiter=tab"}, false, "-", false, '\t', ""},
        {{"--batch", "b.csv", "--delimiter", "\t"}, false, "-", false, '\t', ""},
        {{"--batch", "b.csv", "--delimiter", "semicolon"}, false, "-", false, ';', ""},
        {{"--decode", "a.syx", "b.syx"},
         true,
         "-",
         false,
         0,
         "--decode reads one file, 2 are given"},
        {{"--decode=a.syx", "b.syx"},
         true,
         "a.syx",
         false,
         0,
         "--decode reads one file, 2 are given"},
        {{"--decode", ""}, true, "", false, 0, "--decode needs a file name, not an empty one"},
        {{"--decode", "--batch", "b.csv"},
         true,
         "-",
         false,
         0,
         "--decode and --batch do not go together"},
        {{"--decode", "--syx", "b.syx"},
         true,
         "-",
         false,
         0,
         "--decode prints its passes; --syx does not go with it"},
        {{"--decode", "--table", "--delimiter", ";"},
         true,
         "-",
         true,
         ';',
         "--delimiter goes with the CSV of --decode, not with --table"},
        {{"--table", "5", "A", "B"}, false, "-", true, 0, "--table goes with --decode"},
        {{"--delimiter", ";", "5", "A", "B"},
         false,
         "-",
         false,
         ';',
         "--delimiter goes with --batch or --decode"},
        {{"--batch", "b.csv", "--delimiter", "|"},
         false,
         "-",
         false,
         ',',
         "--delimiter \"|\" is none of , (comma) ; (semicolon) and tab"},
        {{"--batch", "b.csv", "--delimiter"},
         false,
         "-",
         false,
         0,
         "--delimiter needs a value: , ; or tab"},
        {{"--\x1B[2J"}, false, "-", false, 0, "unknown option --\\x1b[2J"},
    };
    for (const auto& c : cases) {
        std::string shown;
        for (const std::string& argument : c.arguments) shown += "[" + argument + "]";
        const CompanionCommand command = readCommandLine(c.arguments);
        // An empty refusal text means the line is accepted. Unlike in the test for --gap, the
        // fields below are compared for refused lines too, so those values have to be kept right
        // in the table.
        EXPECT_EQ(command.action, *c.refusal == 0 ? ACTION_CONVERT : ACTION_REFUSE) << shown;
        EXPECT_EQ(command.refusal, c.refusal) << shown;
        EXPECT_EQ(command.decode, c.decode) << shown;
        EXPECT_EQ(command.decodePath, c.decodePath) << shown;
        EXPECT_EQ(command.table, c.table) << shown;
        EXPECT_EQ(command.delimiter, c.delimiter) << shown;
    }
}

}  // namespace

namespace {

// A mark decides at once. Without one, zero bytes do: ASCII in UTF-16 has a zero in one half of
// each unit, so a text counts as UTF-16 when enough of its units look like that. The case with two
// euro signs has four units, two of them with a zero. A single zero at the end, or nothing but
// zeros, leaves the text UTF-8.
TEST(TextEncoding, Utf16IsFoundByItsMarkOrItsZeroBytesAndTakenIntoUtf8) {
    // The unmarked cases are built with their length because they hold zero bytes. The two marked
    // ones are plain literals that end at their first zero byte, which is enough, since the mark
    // alone decides them.
    const struct {
        std::string text;
        TextEncoding encoding;
    } cases[] = {
        {"\xFF\xFE"
         "5\0,\0",
         TEXT_UTF16_LE},
        {"\xFE\xFF\0"
         "5\0,",
         TEXT_UTF16_BE},
        {std::string("5\0,\0A\0,\0B\0", 10), TEXT_UTF16_UNMARKED},
        {std::string("\0"
                     "5\0,\0A\0,\0B",
                     10),
         TEXT_UTF16_UNMARKED},
        // A euro sign has no zero byte; half the units are enough.
        {std::string("1\0,\0\xAC\x20\xAC\x20", 8), TEXT_UTF16_UNMARKED},
        {"5,A,B\n", TEXT_UTF8},
        // The window's clipboard text ends with a zero byte: still UTF-8.
        {std::string("F0 77 75 F7 F0 7B F7\0", 21), TEXT_UTF8},
        {std::string("\0\0\0\0", 4), TEXT_UTF8},
        {"", TEXT_UTF8},
    };
    // textEncoding only names the encoding; the conversion is a separate call that has to be told
    // the byte order.
    for (const auto& c : cases) EXPECT_EQ(textEncoding(c.text), c.encoding) << c.text;

    // "Größe€" and a G clef (a surrogate pair), little- and big-endian.
    const std::string little(
        "\xFF\xFEG\0r\0\xF6\0\xDF\0"
        "e\0\xAC\x20\x34\xD8\x1E\xDD",
        18);
    // The mark is not part of the result. The pair D834 DD1E is one character, 10000 + (34 << 10)
    // + 11E = 1D11E in hexadecimal, and so becomes the four bytes F0 9D 84 9E and not two
    // sequences of three.
    const std::string expected =
        "Gr\xC3\xB6\xC3\x9F"
        "e\xE2\x82\xAC\xF0\x9D\x84\x9E";
    EXPECT_EQ(utf8FromUtf16(little, false), expected);
    std::string big = little;
    // Exchanging the bytes of each unit, the mark included, makes the big-endian form of the same
    // text. The condition at + 1 < size keeps the swap inside a string of odd length.
    for (size_t at = 0; at + 1 < big.size(); at += 2) std::swap(big[at], big[at + 1]);
    EXPECT_EQ(utf8FromUtf16(big, true), expected);
    // A lone surrogate and an odd last byte are U+FFFD.
    EXPECT_EQ(utf8FromUtf16(std::string("\xFF\xFE\x00\xD8"
                                        "A\0"
                                        "B",
                                        7),
                            false),
              "\xEF\xBF\xBD"
              "A\xEF\xBF\xBD");
}

// Files copied one after another leave the second file's mark, and often its header, in the
// middle. At the start of a line the mark is dropped, and a header right behind it is skipped too,
// with a note so that the user learns of it.
TEST(CsvReader, AByteOrderMarkAtALaterLinesStartIsSkippedAndNoted) {
    const std::string joined =
        "\xEF\xBB\xBF"
        "program,first,second\r\n5,A,B\r\n\xEF\xBB\xBF"
        "program,first,second\r\n"
        "1,C,D\r\n";
    // The text after EXPECT_TRUE is put together only when the check fails, so errors[0] is read
    // only when there is one.
    const BatchResult batch = convertBatch(joined, "joined.csv", OUTPUT_TEXT);
    // The joined file's header is its own, not a pass.
    EXPECT_TRUE(batch.errors.empty()) << batch.errors[0];
    // Four lines, two of them headers, leave two passes. The note says row 3, the line where the
    // mark stands.
    EXPECT_EQ(batch.passes, 2u);
    EXPECT_EQ(batch.notes, std::vector<std::string>{
                               "joined.csv, row 3: skipped a byte order mark and the header row "
                               "after it (files joined?)"});
    // A header row elsewhere is a bad row as ever.
    const BatchResult middle = convertBatch("1,A,B\nprogram,first,second\n", "x.csv", OUTPUT_TEXT);
    ASSERT_EQ(middle.errors.size(), 1u);
    EXPECT_NE(middle.errors[0].find("row 2, column 1 (program number): \"program\""),
              std::string::npos)
        << middle.errors[0];
    // Not at a line's start, it stays part of the field.
    const CsvTable table = readCsv("1,A\xEF\xBB\xBF,B\n");
    ASSERT_EQ(table.records.size(), 1u);
    EXPECT_EQ(table.records[0].fields[1], "A\xEF\xBB\xBF");
}

// The text reader follows the same rule as the CSV reader: a mark is skipped at the start of a
// line and is a fault inside one.
TEST(CompanionDecode, AByteOrderMarkAtALaterLinesStartOfTextIsSkipped) {
    const std::string text =
        "\xEF\xBB\xBF"
        "F0 77 75 F7\r\n\xEF\xBB\xBF"
        "F0 7B F7\r\n";
    const SysexTextBytes bytes = readSysexText(text);
    ASSERT_FALSE(bytes.failed) << bytes.fault;
    EXPECT_EQ(bytes.bytes, bytesOfText("F0 77 75 F7 F0 7B F7"));
    // The place is an offset in the text: 3 for the first mark, 11 for the four pairs and 2 for
    // the line end make 16. The mark at the very beginning is not listed.
    EXPECT_EQ(bytes.laterByteOrderMarks, std::vector<size_t>{16});
    // Byte 4 is the F0 behind the second mark, so the way back from byte to text has to step over
    // those three bytes as well: 16 + 3 = 19.
    EXPECT_EQ(sysexTextOffset(text, 4), 19u);
    // Inside a line it is no blank.
    EXPECT_TRUE(readSysexText("F0 \xEF\xBB\xBF"
                              "77")
                    .failed);
}

}  // namespace
