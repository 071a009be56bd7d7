// tarnvox-sysex: the naming window's conversion on the command line, for
// scripts and whole banks. Reads everything first, checks everything, and
// only then writes, so bad input (exit code 2) leaves no output behind; a
// failed write is exit code 1.
#include <cstdio>
#include <string>
#include <vector>

#include "companion/arguments.h"
#include "companion/file_io.h"
#include "companion/passes.h"

namespace {

const int EXIT_DONE = 0;
const int EXIT_WRITE_FAILED = 1;
const int EXIT_BAD_INPUT = 2;

void tell(const std::string& message) {
    std::fputs(("tarnvox-sysex: " + message + "\n").c_str(), stderr);
}

void showText(const std::string& text) { std::fputs(text.c_str(), stdout); }

// The output of the passes the command asks for, or the errors that refuse it.
bool convert(const CompanionCommand& command, std::string& output,
             std::vector<std::string>& errors) {
    const OutputKind kind = command.writeSyx ? OUTPUT_SYX : OUTPUT_TEXT;
    if (!command.batch) {
        const PassCheck check =
            checkPass(command.operands[0], command.operands[1], command.operands[2]);
        for (const FieldProblem& problem : check.problems) {
            errors.push_back(std::string(passFieldName(problem.field)) + ": " + problem.message);
        }
        if (check.problems.empty()) appendPassOutput(check.request, kind, output);
        return check.problems.empty();
    }
    std::string csvText;
    std::string failure;
    if (!readWholeFile(command.batchPath, csvText, failure)) {
        errors.push_back(failure);
        return false;
    }
    const std::string sourceName =
        command.batchPath == STANDARD_STREAM ? "standard input" : command.batchPath;
    BatchResult batch = convertBatch(csvText, sourceName, kind);
    errors = std::move(batch.errors);
    output = std::move(batch.output);
    return errors.empty();
}

}  // namespace

int main(int argc, char** argv) {
    const CompanionCommand command =
        readCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    switch (command.action) {
        case ACTION_HELP:
            showText(companionHelp());
            return std::fflush(stdout) == 0 ? EXIT_DONE : EXIT_WRITE_FAILED;
        case ACTION_VERSION:
            showText(companionVersion());
            return std::fflush(stdout) == 0 ? EXIT_DONE : EXIT_WRITE_FAILED;
        case ACTION_REFUSE:
            tell(command.refusal);
            std::fputs("Try 'tarnvox-sysex --help'.\n", stderr);
            return EXIT_BAD_INPUT;
        case ACTION_CONVERT: break;
    }

    std::string output;
    std::vector<std::string> errors;
    if (!convert(command, output, errors)) {
        for (const std::string& error : errors) tell(error);
        return EXIT_BAD_INPUT;
    }
    std::string failure;
    if (!writeWholeFile(command.writeSyx ? command.syxPath : STANDARD_STREAM, output, failure)) {
        tell(failure);
        return EXIT_WRITE_FAILED;
    }
    return EXIT_DONE;
}
