// tarnvox-sysex: the naming window's conversion on the command line, for
// scripts and whole banks, and its inverse for checking a bank. Reads
// everything first, checks everything, and only then writes, so bad input
// (exit code 2) leaves no output behind; a failed write, or memory running
// out, is exit code 1, and neither leaves a temporary file behind.
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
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

// Notes on skipped messages that a decode names one by one; the rest are
// counted in one line, as bad rows are.
const size_t NAMED_SKIPPED_MESSAGES = 20;
// A write to a port shows its progress once it has taken this long, and
// then redraws the line at most this often.
const long PROGRESS_AFTER_NANOSECONDS = 1000000000L;
const long PROGRESS_EVERY_NANOSECONDS = 100000000L;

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

// Tells, on standard error, the messages of other kinds that the decoder
// stepped over since the last call: one note each for the first ones, and
// at the end one line that counts the rest.
void tellSkipped(SysexDecoder& decoder, const std::string* text, const std::string& sourceName,
                 size_t& skippedCount) {
    for (const SkippedMessage& message : decoder.skipped) {
        if (++skippedCount > NAMED_SKIPPED_MESSAGES) continue;
        const std::string& content = text != nullptr ? *text : decoder.bytes;
        tell(sourceName + ", " + faultPlace(content, text != nullptr, message.offset) +
             ": skipped a System Exclusive message of another kind: " +
             skippedMessageText(decoder.bytes, message));
    }
    decoder.skipped.clear();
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
    size_t skippedCount = 0;
    for (;;) {
        const bool decoded = decodeNextPass(decoder, pass);
        tellSkipped(decoder, text, sourceName, skippedCount);
        if (!decoded) break;
        ++passes;
        if (command.table) {
            appendDecodedTableRow(passes, pass, output);
        } else {
            appendDecodedCsvRow(pass, delimiter, output);
        }
    }
    if (skippedCount > NAMED_SKIPPED_MESSAGES) {
        const size_t more = skippedCount - NAMED_SKIPPED_MESSAGES;
        tell(sourceName + ": " + std::to_string(more) + " more skipped " +
             (more == 1 ? "message" : "messages") + " not shown (" + std::to_string(skippedCount) +
             " in all)");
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
    switch (bankForm(content)) {
        case BANK_EMPTY: error = sourceName + ": no passes to decode"; return false;
        case BANK_SYX: return decodeBytes(command, content, nullptr, sourceName, output, error);
        case BANK_NEITHER: {
            const size_t lineEnd = content.find_first_of("\r\n");
            error = sourceName + " is neither .syx bytes nor hexadecimal text; it begins " +
                    quotedValue(content.substr(0, lineEnd)) + " (CSV goes to --batch)";
            return false;
        }
        case BANK_TEXT: break;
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

// The write to a port: when it began, and when its progress line was last
// drawn. Main thread only, through showProgress.
struct ProgressLine {
    timespec start{};
    timespec drawn{};
    bool shown = false;
    bool ended = false;  // the line end after the last pass is written
};
ProgressLine progressLine;

long nanosecondsBetween(const timespec& from, const timespec& to) {
    return (to.tv_sec - from.tv_sec) * 1000000000L + (to.tv_nsec - from.tv_nsec);
}

// The progress of a write to a port, on a terminal: nothing for a second,
// then one line redrawn in place, ended when the last pass is sent.
void showProgress(size_t sent, size_t total) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    if (sent == 0) {
        progressLine = ProgressLine();
        progressLine.start = now;
        return;
    }
    const bool last = sent == total;
    if (!progressLine.shown &&
        nanosecondsBetween(progressLine.start, now) < PROGRESS_AFTER_NANOSECONDS) {
        return;
    }
    if (progressLine.shown && !last &&
        nanosecondsBetween(progressLine.drawn, now) < PROGRESS_EVERY_NANOSECONDS) {
        return;
    }
    progressLine.shown = true;
    progressLine.ended = last;
    progressLine.drawn = now;
    std::fprintf(stderr, "\rtarnvox-sysex: %zu of %zu %s sent%s", sent, total,
                 total == 1 ? "pass" : "passes", last ? "\n" : "");
    std::fflush(stderr);
}

// How the bytes go to a port: the gap, the note while it waits for a
// reader, and the progress line where standard error is a terminal.
SendPacing pacingFor(const CompanionCommand& command) {
    SendPacing pacing;
    pacing.gapMilliseconds = command.gapMilliseconds;
    pacing.waitNote = "tarnvox-sysex: waiting for a reader of " + shownPath(command.syxPath) +
                      " (Ctrl+C ends the wait)\n";
    if (isatty(STDERR_FILENO) != 0) pacing.passSent = showProgress;
    return pacing;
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

    // The batch's own file as the output would be lost for good.
    if (command.batch && command.writeSyx && outputIsInput(command.batchPath, command.syxPath)) {
        tell("--syx " + shownPath(command.syxPath) + " is the file --batch reads (" +
             shownPath(command.batchPath) + "): its rows would be lost");
        return EXIT_BAD_INPUT;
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
    const bool written = toFile
                             ? writeWholeFile(command.syxPath, output, failure, pacingFor(command))
                             : writeWholeFile(STANDARD_STREAM, output, failure);
    if (!written) {
        if (progressLine.shown && !progressLine.ended) std::fputc('\n', stderr);
        tell(failure);
        return EXIT_WRITE_FAILED;
    }
    return EXIT_DONE;
}
