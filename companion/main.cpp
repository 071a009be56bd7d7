// tarnvox-sysex: the naming window's conversion on the command line, for
// scripts and whole banks, and its inverse for checking a bank. Reads
// everything first, checks everything, and only then writes, so bad input
// (exit code 2) leaves no output behind; a failed write, or memory running
// out, is exit code 1, and neither leaves a temporary file behind. A send
// to a port that is cut short, by a failure or a signal, says how many
// whole passes went out; a reader of standard output that goes away ends
// the process by SIGPIPE, as it ends the shell's other tools.
#include <atomic>
#include <cerrno>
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
#include "companion/text_encoding.h"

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

// Memory ran out: one line, no temporary file left, exit code 1. Nothing
// here allocates.
void outOfMemory() {
    removePendingTemporary();
    restoreSendTerminal();
    static const char MESSAGE[] = "tarnvox-sysex: out of memory\n";
    [[maybe_unused]] const ssize_t ignored = write(STDERR_FILENO, MESSAGE, sizeof MESSAGE - 1);
    _exit(EXIT_WRITE_FAILED);
}

// Whether the progress line stands on the terminal without its line end.
// Writer: showProgress on the main thread; reader: a signal handler there.
std::atomic<bool> progressOpen{false};

// "10 of 50 passes sent, pass 11 cut short" into text, with no allocation,
// so that a signal handler can say it too. Returns the length.
size_t formatCount(const SendCount& count, char* text, size_t room) {
    size_t length = 0;
    const auto add = [&](const char* part) {
        while (*part != '\0' && length + 1 < room) text[length++] = *part++;
    };
    const auto addNumber = [&](size_t number) {
        char digits[24];
        size_t used = 0;
        do {
            digits[used++] = static_cast<char>('0' + number % 10);
            number /= 10;
        } while (number != 0);
        while (used > 0 && length + 1 < room) text[length++] = digits[--used];
    };
    addNumber(count.passesSent);
    add(" of ");
    addNumber(count.passes);
    add(count.passes == 1 ? " pass sent" : " passes sent");
    if (count.passCut) {
        add(", pass ");
        addNumber(count.passesSent + 1);
        add(" cut short");
    }
    text[length] = '\0';
    return length;
}

std::string countText(const SendCount& count) {
    char text[128];
    formatCount(count, text, sizeof text);
    return text;
}

void endProgressLine() {
    if (progressOpen.exchange(false)) {
        [[maybe_unused]] const ssize_t ignored = write(STDERR_FILENO, "\n", 1);
    }
}

const char* signalCause(int signalNumber) {
    switch (signalNumber) {
        case SIGINT: return "interrupted: ";
        case SIGTERM: return "terminated: ";
        case SIGHUP: return "hung up: ";
        default: return "quit: ";
    }
}

// A signal that ends the process: the temporary file of a write goes, a
// terminal gets its settings back, a send says how far it got, and the
// process ends as the signal would have ended it. The first Ctrl+C during
// a send only asks it to stop after the pass it is in (both messages), so
// that the device does not keep a name without its slot; a second one ends
// it at once.
void endBySignal(int signalNumber) {
    const SendCount count = currentSendCount();
    if (signalNumber == SIGINT && count.active && !sendStopRequested()) {
        requestSendStop();
        return;
    }
    removePendingTemporary();
    restoreSendTerminal();
    if (count.active) {
        endProgressLine();
        char line[256] = "tarnvox-sysex: ";
        size_t length = std::strlen(line);
        const char* cause = signalCause(signalNumber);
        std::memcpy(line + length, cause, std::strlen(cause));
        length += std::strlen(cause);
        length += formatCount(count, line + length, sizeof line - length - 1);
        line[length++] = '\n';
        [[maybe_unused]] const ssize_t ignored = write(STDERR_FILENO, line, length);
    }
    std::signal(signalNumber, SIG_DFL);
    std::raise(signalNumber);
}

// The caller ignored SIGPIPE: a pipe whose reader is gone is then a failed
// write with its cause, as other tools report it.
bool pipeSignalIgnored = false;

void prepareProcess() {
    std::set_new_handler(outOfMemory);
    struct sigaction action = {};
    action.sa_handler = endBySignal;
    sigemptyset(&action.sa_mask);
    for (int signalNumber : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        // Ctrl+C interrupts a blocked write, so that a send can stop at the
        // end of its pass; the others end the process in their handler.
        action.sa_flags = signalNumber == SIGINT ? 0 : SA_RESTART;
        sigaction(signalNumber, &action, nullptr);
    }
    struct sigaction previous = {};
    sigaction(SIGPIPE, nullptr, &previous);
    pipeSignalIgnored = previous.sa_handler == SIG_IGN;
    // A FIFO or a port whose reader is gone, and a file past the size limit,
    // are failed writes with their cause, not a silent death; standard
    // output's reader going is handled apart (endLikeOtherTools).
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
}

// Standard output's reader went away (| head): the process ends by SIGPIPE
// without a word, as the shell's tools do, unless the caller ignores that
// signal, when it is a failed write like any other.
void endLikeOtherTools() {
    if (pipeSignalIgnored) return;
    restoreSendTerminal();
    endProgressLine();
    std::signal(SIGPIPE, SIG_DFL);
    sigset_t pipeOnly;
    sigemptyset(&pipeOnly);
    sigaddset(&pipeOnly, SIGPIPE);
    sigprocmask(SIG_UNBLOCK, &pipeOnly, nullptr);
    std::raise(SIGPIPE);
}

// Takes UTF-16 input (with its byte order mark) into UTF-8, and refuses
// UTF-16 without a mark by name.
bool takeTextEncoding(std::string& content, const std::string& sourceName, std::string& error) {
    const TextEncoding encoding = textEncoding(content);
    if (encoding == TEXT_UTF16_UNMARKED) {
        error = sourceName +
                " is UTF-16 text without a byte order mark; save it as UTF-8, or as UTF-16 "
                "with the mark (\"Unicode\")";
        return false;
    }
    if (encoding == TEXT_UTF16_LE || encoding == TEXT_UTF16_BE) {
        std::string utf8 = utf8FromUtf16(content, encoding == TEXT_UTF16_BE);
        content.swap(utf8);
    }
    return true;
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
    const std::string sourceName = shownPath(command.batchPath);
    if (!takeTextEncoding(csvText, sourceName, failure)) {
        errors.push_back(failure);
        return false;
    }
    BatchResult batch = convertBatch(csvText, sourceName, kind, command.delimiter);
    for (const std::string& note : batch.notes) tell(note);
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

// Checks bytes for decoding, without output yet: counts their passes, tells
// the messages of other kinds it steps over, or gives the first fault.
// text is the SYSEX text they were read from, or nullptr for a .syx file.
bool checkBank(const std::string& bytes, const std::string* text, const std::string& sourceName,
               size_t& passes, std::string& error) {
    SysexDecoder decoder = startSysexDecoder(bytes);
    DecodedPass pass;
    passes = 0;
    size_t skippedCount = 0;
    for (;;) {
        const bool decoded = decodeNextPass(decoder, pass);
        tellSkipped(decoder, text, sourceName, skippedCount);
        if (!decoded) break;
        ++passes;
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
    return true;
}

// Output to standard output as it is made, in blocks, so that a large
// bank's CSV or table is never held whole.
struct OutputStream {
    std::string pending;
    WriteResult result;
};

const size_t OUTPUT_BLOCK = 64 * 1024;

void flushOutput(OutputStream& stream) {
    if (!stream.result.written || stream.pending.empty()) return;
    if (!writeAllBytes(STDOUT_FILENO, stream.pending.data(), stream.pending.size())) {
        stream.result.written = false;
        stream.result.reason = errno;
        stream.result.failure =
            std::string("cannot write standard output: ") + std::strerror(errno);
    }
    stream.pending.clear();
}

// Writes the passes of bytes, already checked, as CSV or as a table.
WriteResult writeDecoded(const CompanionCommand& command, const std::string& bytes, size_t passes) {
    const char delimiter = command.delimiter != 0 ? command.delimiter : ',';
    OutputStream stream;
    stream.result.written = true;
    stream.result.standardOutput = true;
    stream.pending.reserve(OUTPUT_BLOCK + 256);
    if (command.table) {
        appendDecodedTableHeader(stream.pending);
    } else {
        appendDecodedCsvHeader(delimiter, stream.pending);
    }
    SysexDecoder decoder = startSysexDecoder(bytes);
    DecodedPass pass;
    size_t number = 0;
    while (stream.result.written && decodeNextPass(decoder, pass)) {
        decoder.skipped.clear();
        ++number;
        if (command.table) {
            appendDecodedTableRow(number, pass, stream.pending);
        } else {
            appendDecodedCsvRow(pass, delimiter, stream.pending);
        }
        if (stream.pending.size() >= OUTPUT_BLOCK) flushOutput(stream);
    }
    if (command.table) {
        stream.pending += std::to_string(passes) + (passes == 1 ? " pass\n" : " passes\n");
    }
    flushOutput(stream);
    return stream.result;
}

// The passes of a .syx file or of SYSEX text, as CSV or as a table: every
// byte is checked first, so that bad input prints nothing, and then the
// output is written as it is made.
bool decode(const CompanionCommand& command, WriteResult& written, std::string& error) {
    std::string content;
    if (!readWholeFile(command.decodePath, content, error, INPUT_LIMIT_BYTES)) return false;
    const std::string sourceName = shownPath(command.decodePath);
    // A .syx file is bytes, not text, even where it begins FF FE (two
    // real-time bytes).
    if (bankForm(content) != BANK_SYX && !takeTextEncoding(content, sourceName, error)) {
        return false;
    }
    size_t passes = 0;
    switch (bankForm(content)) {
        case BANK_EMPTY: error = sourceName + ": no passes to decode"; return false;
        case BANK_SYX:
            if (!checkBank(content, nullptr, sourceName, passes, error)) return false;
            written = writeDecoded(command, content, passes);
            return true;
        case BANK_NEITHER: {
            const size_t lineEnd = content.find_first_of("\r\n");
            error = sourceName + " is neither .syx bytes nor hexadecimal text; it begins " +
                    quotedValue(content.substr(0, lineEnd)) + " (CSV goes to --batch)";
            return false;
        }
        case BANK_TEXT: break;
    }
    SysexTextBytes bytes = readSysexText(content);
    if (bytes.failed) {
        const TextPlace at = textPlace(content, bytes.faultOffset);
        error = sourceName + ", line " + std::to_string(at.line) + ", column " +
                std::to_string(at.column) + ": " + bytes.fault;
        return false;
    }
    for (const size_t offset : bytes.laterByteOrderMarks) {
        tell(sourceName + ", line " + std::to_string(textPlace(content, offset).line) +
             ": skipped a byte order mark at the start of the line (files joined?)");
    }
    if (!checkBank(bytes.bytes, &content, sourceName, passes, error)) return false;
    content.clear();
    content.shrink_to_fit();
    written = writeDecoded(command, bytes.bytes, passes);
    return true;
}

// The write to a port: when it began, and when its progress line was last
// drawn. Main thread only, through showProgress.
struct ProgressLine {
    timespec start{};
    timespec drawn{};
    bool shown = false;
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
    progressLine.drawn = now;
    // Noted first: a signal that comes while the line is drawn ends it.
    progressOpen.store(!last);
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

// Tells how a write went, and gives the exit code: a note on how the file
// was written, and for a failure its cause and, for a send, how far it got.
// A send stopped by the first Ctrl+C says so and ends as Ctrl+C ends it.
int finishWrite(const WriteResult& result) {
    if (!result.note.empty()) tell(result.note);
    if (result.interrupted) {
        endProgressLine();
        SendCount count;
        count.passes = result.passes;
        count.passesSent = result.passesSent;
        tell("interrupted: " + countText(count));
        std::signal(SIGINT, SIG_DFL);
        std::raise(SIGINT);
    }
    if (result.written) return EXIT_DONE;
    if (result.standardOutput && result.reason == EPIPE) endLikeOtherTools();
    endProgressLine();
    std::string failure = result.failure;
    if (result.sending) {
        SendCount count;
        count.passes = result.passes;
        count.passesSent = result.passesSent;
        count.passCut = result.passCut;
        failure += "; " + countText(count);
    }
    tell(failure);
    return EXIT_WRITE_FAILED;
}

WriteResult writeText(const std::string& text) {
    SendPacing asText;
    asText.messages = false;
    return writeOutput(STANDARD_STREAM, text, asText);
}

}  // namespace

int main(int argc, char** argv) {
    prepareProcess();
    const CompanionCommand command =
        readCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    switch (command.action) {
        case ACTION_HELP: return finishWrite(writeText(companionHelp()));
        case ACTION_VERSION: return finishWrite(writeText(companionVersion()));
        case ACTION_REFUSE:
            tell(command.refusal);
            std::fputs("Try 'tarnvox-sysex --help'.\n", stderr);
            return EXIT_BAD_INPUT;
        case ACTION_CONVERT: break;
    }

    // The batch's own file as the output would be lost for good.
    if (command.batch && command.writeSyx && outputIsInput(command.batchPath, command.syxPath)) {
        tell("--syx " + shownPath(command.syxPath, true) + " is the file --batch reads (" +
             shownPath(command.batchPath) + "): its rows would be lost");
        return EXIT_BAD_INPUT;
    }
    std::string failure;
    if (command.decode) {
        WriteResult written;
        if (!decode(command, written, failure)) {
            tell(failure);
            return EXIT_BAD_INPUT;
        }
        return finishWrite(written);
    }
    std::string output;
    std::vector<std::string> errors;
    if (!convert(command, output, errors)) {
        for (const std::string& error : errors) tell(error);
        return EXIT_BAD_INPUT;
    }
    return finishWrite(command.writeSyx ? writeOutput(command.syxPath, output, pacingFor(command))
                                        : writeText(output));
}
