// tarnvox-sysex: the naming window's conversion on the command line, for
// scripts and whole banks, and its inverse for checking a bank. Reads
// everything first, checks everything, and only then writes, so bad input
// (exit code 2) leaves no output behind; a failed write, or memory running
// out, is exit code 1, and neither leaves a temporary file behind.
#include <csignal>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <unistd.h>
#include <vector>

#include "companion/arguments.h"
#include "companion/decode.h"
#include "companion/file_io.h"
#include "companion/passes.h"
#include "companion/shown_text.h"

namespace {

const int EXIT_DONE = 0;
const int EXIT_WRITE_FAILED = 1;
const int EXIT_BAD_INPUT = 2;

void tell(const std::string& message) {
    std::fputs(("tarnvox-sysex: " + message + "\n").c_str(), stderr);
}

void showText(const std::string& text) { std::fputs(text.c_str(), stdout); }

// Memory ran out: one line, no temporary file left, exit code 1. Nothing
// here allocates.
void outOfMemory() {
    removePendingTemporary();
    static const char MESSAGE[] = "tarnvox-sysex: out of memory\n";
    [[maybe_unused]] const ssize_t ignored = write(STDERR_FILENO, MESSAGE, sizeof MESSAGE - 1);
    _exit(EXIT_WRITE_FAILED);
}

// An interrupt or a hang-up while a file is being written removes its
// temporary file and then ends the process as the signal would have.
void endBySignal(int signalNumber) {
    removePendingTemporary();
    std::signal(signalNumber, SIG_DFL);
    std::raise(signalNumber);
}

void prepareProcess() {
    std::set_new_handler(outOfMemory);
    for (int signalNumber : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        std::signal(signalNumber, endBySignal);
    }
    // A FIFO or a pipe whose reader is gone, and a file past the size limit,
    // are failed writes with their cause, not a silent death.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
}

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
    if (!readWholeFile(command.batchPath, csvText, failure, INPUT_LIMIT_BYTES)) {
        errors.push_back(failure);
        return false;
    }
    BatchResult batch =
        convertBatch(csvText, shownPath(command.batchPath), kind, command.delimiter);
    errors = std::move(batch.errors);
    output = std::move(batch.output);
    return errors.empty();
}

// The place of a decoding fault: the byte offset, and for text the line and
// column where that byte's digits stand.
std::string faultPlace(const std::string& content, bool text, size_t byteOffset) {
    std::string place = "byte offset " + std::to_string(byteOffset);
    if (!text) {
        char hex[32];
        std::snprintf(hex, sizeof hex, " (0x%zX)", byteOffset);
        return place + hex;
    }
    const TextPlace at = textPlace(content, sysexTextOffset(content, byteOffset));
    return place + " (line " + std::to_string(at.line) + ", column " + std::to_string(at.column) +
           ")";
}

// Decodes bytes into output, or gives the first fault. text is the SYSEX
// text they were read from, or nullptr for a .syx file.
bool decodeBytes(const CompanionCommand& command, const std::string& bytes, const std::string* text,
                 const std::string& sourceName, std::string& output, std::string& error) {
    const char delimiter = command.delimiter != 0 ? command.delimiter : ',';
    SysexDecoder decoder = startSysexDecoder(bytes);
    DecodedPass pass;
    size_t passes = 0;
    if (command.table) {
        appendDecodedTableHeader(output);
    } else {
        appendDecodedCsvHeader(delimiter, output);
    }
    while (decodeNextPass(decoder, pass)) {
        ++passes;
        if (command.table) {
            appendDecodedTableRow(passes, pass, output);
        } else {
            appendDecodedCsvRow(pass, delimiter, output);
        }
    }
    if (decoder.failed) {
        error = sourceName + ", " +
                faultPlace(text != nullptr ? *text : bytes, text != nullptr, decoder.faultOffset) +
                ": " + decoder.fault;
        return false;
    }
    if (passes == 0) {
        error = sourceName + ": no passes to decode";
        return false;
    }
    if (command.table) output += std::to_string(passes) + (passes == 1 ? " pass\n" : " passes\n");
    return true;
}

// The passes of a .syx file or of SYSEX text, as CSV or as a table.
bool decode(const CompanionCommand& command, std::string& output, std::string& error) {
    std::string content;
    if (!readWholeFile(command.decodePath, content, error, INPUT_LIMIT_BYTES)) return false;
    const std::string sourceName = shownPath(command.decodePath);
    if (!looksLikeSysexText(content)) {
        return decodeBytes(command, content, nullptr, sourceName, output, error);
    }
    const SysexTextBytes bytes = readSysexText(content);
    if (bytes.failed) {
        const TextPlace at = textPlace(content, bytes.faultOffset);
        error = sourceName + ", line " + std::to_string(at.line) + ", column " +
                std::to_string(at.column) + ": " + bytes.fault;
        return false;
    }
    return decodeBytes(command, bytes.bytes, &content, sourceName, output, error);
}

}  // namespace

int main(int argc, char** argv) {
    prepareProcess();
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
    std::string failure;
    if (command.decode) {
        if (!decode(command, output, failure)) {
            tell(failure);
            return EXIT_BAD_INPUT;
        }
    } else {
        std::vector<std::string> errors;
        if (!convert(command, output, errors)) {
            for (const std::string& error : errors) tell(error);
            return EXIT_BAD_INPUT;
        }
    }
    const bool toFile = command.writeSyx && !command.decode;
    if (!writeWholeFile(toFile ? command.syxPath : STANDARD_STREAM, output, failure)) {
        tell(failure);
        return EXIT_WRITE_FAILED;
    }
    return EXIT_DONE;
}
