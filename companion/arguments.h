// The command line of tarnvox-sysex: one pass from three operands, or a
// batch from a CSV file, printed as text or written as .syx bytes; or a bank
// of .syx bytes or SYSEX text decoded back into CSV or a table. Pure: it
// reads the arguments and says what to do, or why it cannot.
#pragma once

#include <string>
#include <vector>

enum CompanionAction { ACTION_CONVERT, ACTION_HELP, ACTION_VERSION, ACTION_REFUSE };

struct CompanionCommand {
    CompanionAction action = ACTION_CONVERT;
    bool writeSyx = false;
    std::string syxPath;  // "-" for standard output
    bool batch = false;
    std::string batchPath;  // "-" for standard input
    bool decode = false;
    std::string decodePath = "-";  // "-" for standard input
    bool decodeNamed = false;      // the file came as --decode=FILE
    bool table = false;            // decode into a table, not CSV
    char delimiter = 0;            // of the CSV read or written; 0: found from the first row
    bool gapGiven = false;
    unsigned gapMilliseconds = 0;       // between messages sent to a device, FIFO or socket
    std::vector<std::string> operands;  // number, first line, second line
    std::string refusal;                // why the command line is refused
};

// Reads the arguments after the program's name. Options come anywhere before
// "--"; "--syx FILE" and "--syx=FILE" alike. Only arguments that begin with
// "--" and "-h" are options, so "-5" and "-" are program numbers; an
// argument of "-" and a letter is an unknown option, but where it is a name
// line of a pass ("-LEAD-"). --decode takes its file as an operand, or as
// --decode=FILE.
CompanionCommand readCommandLine(const std::vector<std::string>& arguments);

// The most bytes a batch or a bank to decode may hold: a bank of 10,000 rows
// is under 1 MiB, and anything past this is refused before memory runs short.
constexpr size_t INPUT_LIMIT_BYTES = 64u << 20;

std::string companionHelp();
std::string companionVersion();
