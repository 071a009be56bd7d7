// The command-line companion's pure parts: the window's own passes taken from
// argument texts and from CSV, the number forms and name lines as the window
// would take them, the CSV reader, the checks of a whole batch, and the
// command line.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "companion/arguments.h"
#include "companion/csv_reader.h"
#include "companion/passes.h"
#include "tests/support/window_passes.h"

namespace {

// The bytes a MIDI sender makes of a SYSEX text, read here on their own.
std::string bytesOfText(const std::string& sysexText) {
    std::istringstream pairs(sysexText);
    std::string pair;
    std::string bytes;
    while (pairs >> pair) bytes += static_cast<char>(std::stoul(pair, nullptr, 16));
    return bytes;
}

std::string passOutput(const std::string& number, const std::string& first,
                       const std::string& second, OutputKind kind) {
    const PassCheck check = checkPass(number, first, second);
    EXPECT_TRUE(check.problems.empty()) << number << " \"" << first << "\" \"" << second << "\"";
    std::string output;
    appendPassOutput(check.request, kind, output);
    return output;
}

std::string csvField(const std::string& text) {
    std::string field = "\"";
    for (char byte : text) field += byte == '"' ? std::string("\"\"") : std::string(1, byte);
    return field + "\"";
}

TEST(CompanionPasses, TheWindowsPassesFromArgumentsAndFromOneCsvFile) {
    std::string csv = "program,first,second\r\n";
    std::string allText;
    std::string allBytes;
    for (const WindowPass& pass : WINDOW_PASSES) {
        SCOPED_TRACE(std::string(pass.programText) + " \"" + pass.firstLine + "\" \"" +
                     pass.secondLine + "\"");
        EXPECT_EQ(passOutput(pass.programText, pass.firstLine, pass.secondLine, OUTPUT_TEXT),
                  std::string(pass.sysexText) + "\n");
        EXPECT_EQ(passOutput(pass.programText, pass.firstLine, pass.secondLine, OUTPUT_SYX),
                  bytesOfText(pass.sysexText));
        csv += csvField(pass.programText) + "," + csvField(pass.firstLine) + "," +
               csvField(pass.secondLine) + "\r\n";
        allText += std::string(pass.sysexText) + "\n";
        allBytes += bytesOfText(pass.sysexText);
    }
    const BatchResult text = convertBatch(csv, "bank.csv", OUTPUT_TEXT);
    EXPECT_EQ(text.errors, std::vector<std::string>());
    EXPECT_EQ(text.output, allText);
    EXPECT_EQ(text.passes, std::size(WINDOW_PASSES));
    EXPECT_EQ(convertBatch(csv, "bank.csv", OUTPUT_SYX).output, allBytes);
}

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
    for (const auto& c : cases) {
        const PassCheck check = checkPass(c.text, "A", "B");
        if (c.slot == nullptr) {
            ASSERT_EQ(check.problems.size(), 1u) << c.text;
            EXPECT_EQ(check.problems[0].field, FIELD_PROGRAM);
            EXPECT_EQ(check.problems[0].message.rfind(
                          "\"" + std::string(c.text) + "\" is not a number", 0),
                      0u)
                << check.problems[0].message;
            continue;
        }
        ASSERT_TRUE(check.problems.empty()) << c.text;
        std::string output;
        appendPassOutput(check.request, OUTPUT_TEXT, output);
        const std::string slot = c.slot;
        EXPECT_EQ(output,
                  "F0 77 01 00 00 00 00 00 00 00 02 75 F7 F0 7B " + slot + " " + slot + " F7\n")
            << c.text;
    }
}

TEST(CompanionPasses, NameLinesAreTakenOneByteACharacter) {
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
    const PassCheck tooLong = checkPass("x", "ABCDEFGHI",
                                        "\xC3\x84"
                                        "BCDEFGHIJ");
    ASSERT_EQ(tooLong.problems.size(), 3u);
    EXPECT_EQ(tooLong.problems[1].field, FIELD_FIRST_LINE);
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

TEST(CsvReader, FieldsRecordsAndTheLinesTheyStartOn) {
    const std::string text =
        "\xEF\xBB\xBF"                             // a byte order mark, skipped
        "1,plain,\"quoted, with comma\"\r\n"       // line 1
        "\n"                                       // an empty line, skipped
        "2,\"say \"\"hi\"\"\",\"two\r\nlines\"\n"  // line 3, the field runs onto line 4
        "3,,\n"                                    // line 5: empty fields
        "4,a\"b,\"\"\n"                            // line 6: a quote inside a plain field is a byte
        "   \n"                                    // line 7: blanks are a field
        "5,x\ry,z\r";                              // line 8: a lone CR inside, CR at the end
    const CsvTable table = readCsv(text);
    ASSERT_FALSE(table.failed) << table.failure;
    const std::vector<CsvRecord> expected = {
        {1, {"1", "plain", "quoted, with comma"}},
        {3, {"2", "say \"hi\"", "two\r\nlines"}},
        {5, {"3", "", ""}},
        {6, {"4", "a\"b", ""}},
        {7, {"   "}},
        {8, {"5", "x\ry", "z"}},
    };
    ASSERT_EQ(table.records.size(), expected.size());
    for (size_t index = 0; index < expected.size(); ++index) {
        EXPECT_EQ(table.records[index].line, expected[index].line) << "record " << index;
        EXPECT_EQ(table.records[index].fields, expected[index].fields) << "record " << index;
    }
    EXPECT_TRUE(readCsv("").records.empty());
    EXPECT_EQ(readCsv("1,A,B").records.size(), 1u);  // no line end after the last row
}

TEST(CsvReader, MalformedQuotesNameTheRowTheyBeginOn) {
    const struct {
        const char* text;
        int line;
        const char* failure;
        size_t recordsBefore;
    } cases[] = {
        {"1,A,B\n2,\"A\"x,B\n", 2, "text after the closing double quote of a field", 1},
        {"1,A,B\n\n3,\"open\n4,A,B\n", 3, "a quoted field is not closed", 1},
    };
    for (const auto& c : cases) {
        const CsvTable table = readCsv(c.text);
        EXPECT_TRUE(table.failed) << c.text;
        EXPECT_EQ(table.failedLine, c.line) << c.text;
        EXPECT_EQ(table.failure, c.failure);
        EXPECT_EQ(table.records.size(), c.recordsBefore);
    }
}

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
    EXPECT_EQ(result.errors, expected);
}

TEST(CompanionBatch, AHeaderIsTakenOnlyAsTheFirstRowAndSomeRowMustFollow) {
    EXPECT_EQ(convertBatch("program,first,second\n5,HELLO,WORLD\n", "b.csv", OUTPUT_TEXT).output,
              "F0 77 08 05 0C 0C 0F 00 00 00 17 0F 12 0C 04 75 F7 F0 7B 04 04 F7\n");
    const BatchResult late = convertBatch("5,A,B\nprogram,first,second\n", "b.csv", OUTPUT_TEXT);
    ASSERT_EQ(late.errors.size(), 1u);
    EXPECT_EQ(late.errors[0].rfind("b.csv, row 2, column 1 (program number)", 0), 0u);
    for (const char* empty : {"", "\n\n", "program,first,second\r\n"}) {
        EXPECT_EQ(convertBatch(empty, "b.csv", OUTPUT_SYX).errors,
                  std::vector<std::string>{"b.csv: no rows to convert"});
    }
}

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
    };
    for (const auto& c : cases) {
        std::string shown;
        for (const std::string& argument : c.arguments) shown += "[" + argument + "]";
        const CompanionCommand command = readCommandLine(c.arguments);
        EXPECT_EQ(command.action, c.action) << shown;
        EXPECT_EQ(command.operands, c.operands) << shown;
        EXPECT_EQ(command.writeSyx, c.syxPath != nullptr) << shown;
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

}  // namespace
