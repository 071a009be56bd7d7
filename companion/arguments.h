// The command line of tarnvox-sysex: one pass from three operands, or a
// batch from a CSV file, printed as text or written as .syx bytes. Pure: it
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
    std::string batchPath;              // "-" for standard input
    std::vector<std::string> operands;  // number, first line, second line
    std::string refusal;                // why the command line is refused
};

// Reads the arguments after the program's name. Options come anywhere before
// "--"; "--syx FILE" and "--syx=FILE" alike. Only arguments that begin with
// "--" and "-h" are options, so "-5" and "-" are program numbers.
CompanionCommand readCommandLine(const std::vector<std::string>& arguments);

std::string companionHelp();
std::string companionVersion();
