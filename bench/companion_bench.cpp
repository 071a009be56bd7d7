// Benchmarks of tarnvox-sysex on a bank of 10,000 CSV rows: the whole batch
// as the companion runs it (read the file, read the CSV, check every row,
// build every pass's text or bytes), and decoding the bank's 10,000-pass
// .syx file back into CSV, each beside the floor of reading its file alone.
// The rows mix plain, quoted and UTF-8 names and every number form.
// Registered by name beside the console's cases; scripts/bench.sh judges
// these against a time limit of their own and shows the ratio to the floor.
// The decode's peak memory is measured on the companion itself, run on a
// 32 MiB bank in every mode (.syx or text, CSV or table, into a file or a
// pipe), beside the floor of the same run on the same bank with a fault in
// its last byte: reading the bank and checking it, with no output.
#include <benchmark/benchmark.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "companion/decode.h"
#include "companion/file_io.h"
#include "companion/passes.h"

namespace {

constexpr int BANK_ROWS = 10000;

std::string bankRow(int row) {
    static const char* const FIRST_LINES[] = {
        "Bass", "\"Pad,warm\"", "Größe", "HELLO", "\"say \"\"A\"\"\"", "12345678", "", "a1^"};
    static const char* const SECOND_LINES[] = {"1", "WORLD", "€uro", "", "ABCDEFGH", "x.y_z"};
    const int program = row % 127 + 1;
    std::string number = std::to_string(program);
    if (row % 5 == 1) number = "&H" + std::to_string(program % 10);
    if (row % 7 == 2) number = "&O" + std::to_string(program % 8);
    return number + "," + FIRST_LINES[row % 8] + "," + SECOND_LINES[row % 6] + "\r\n";
}

std::string bankCsv() {
    std::string csv = "program,first,second\r\n";
    for (int row = 0; row < BANK_ROWS; ++row) csv += bankRow(row);
    return csv;
}

// Writes content to a new file named from pattern, removed at the process's
// exit. Returns whether it was written.
bool writeBenchFile(char* pattern, const std::string& content) {
    const int descriptor = mkstemp(pattern);
    if (descriptor < 0) return false;
    close(descriptor);
    std::string failure;
    if (writeWholeFile(pattern, content, failure)) return true;
    std::fprintf(stderr, "%s\n", failure.c_str());
    return false;
}

// The bank's files, made once for the process and removed at its exit.
char bankFile[] = "/tmp/tarnvox-bank-XXXXXX";
char bankSyxFile[] = "/tmp/tarnvox-bank-syx-XXXXXX";

const char* bankPath() {
    static const bool written = [] {
        std::atexit([] { std::remove(bankFile); });
        return writeBenchFile(bankFile, bankCsv());
    }();
    return written ? bankFile : "";
}

const char* bankSyxPath() {
    static const bool written = [] {
        std::atexit([] { std::remove(bankSyxFile); });
        return writeBenchFile(bankSyxFile, convertBatch(bankCsv(), "bank.csv", OUTPUT_SYX).output);
    }();
    return written ? bankSyxFile : "";
}

void caseBank(benchmark::State& state, OutputKind kind) {
    std::string csv;
    std::string failure;
    for (auto _ : state) {
        if (!readWholeFile(bankPath(), csv, failure)) state.SkipWithError(failure.c_str());
        BatchResult batch = convertBatch(csv, "bank.csv", kind);
        if (batch.passes != BANK_ROWS) state.SkipWithError("the bank was not converted whole");
        benchmark::DoNotOptimize(batch.output.data());
    }
}

void caseBankToSyx(benchmark::State& state) { caseBank(state, OUTPUT_SYX); }
void caseBankToText(benchmark::State& state) { caseBank(state, OUTPUT_TEXT); }

// What --decode does: read the file, take every pass apart, write its row.
void caseDecodeBank(benchmark::State& state) {
    std::string bytes;
    std::string failure;
    for (auto _ : state) {
        if (!readWholeFile(bankSyxPath(), bytes, failure)) state.SkipWithError(failure.c_str());
        std::string csv;
        appendDecodedCsvHeader(',', csv);
        SysexDecoder decoder = startSysexDecoder(bytes);
        DecodedPass pass;
        int passes = 0;
        while (decodeNextPass(decoder, pass)) {
            appendDecodedCsvRow(pass, ',', csv);
            ++passes;
        }
        if (decoder.failed || passes != BANK_ROWS) state.SkipWithError("the bank was not decoded");
        benchmark::DoNotOptimize(csv.data());
    }
}

void floorReadBankSyx(benchmark::State& state) {
    std::string bytes;
    std::string failure;
    for (auto _ : state) {
        if (!readWholeFile(bankSyxPath(), bytes, failure)) state.SkipWithError(failure.c_str());
        benchmark::DoNotOptimize(bytes.data());
    }
    state.SetLabel("reading the " + std::to_string(BANK_ROWS) + "-pass .syx file (" +
                   std::to_string(bytes.size() / 1024) + " KiB) into memory");
}

void floorReadBank(benchmark::State& state) {
    std::string csv;
    std::string failure;
    for (auto _ : state) {
        if (!readWholeFile(bankPath(), csv, failure)) state.SkipWithError(failure.c_str());
        benchmark::DoNotOptimize(csv.data());
    }
    state.SetLabel("reading the " + std::to_string(BANK_ROWS) + "-row file (" +
                   std::to_string(csv.size() / 1024) + " KiB) into memory");
}

// The bank for the memory cases, as .syx bytes or as the text the window
// prints, and the same with a fault in its last byte.
constexpr size_t MEMORY_BANK_BYTES = 32u << 20;

struct MemoryBank {
    std::string path;
    std::string faultyPath;
    size_t size = 0;
};

MemoryBank makeMemoryBank(bool text) {
    const std::string pass =
        convertBatch(bankCsv(), "bank.csv", text ? OUTPUT_TEXT : OUTPUT_SYX).output;
    std::string bank;
    bank.reserve(MEMORY_BANK_BYTES + pass.size());
    while (bank.size() < MEMORY_BANK_BYTES) bank += pass;
    MemoryBank made;
    for (std::string* path : {&made.path, &made.faultyPath}) {
        char pattern[] = "/tmp/tarnvox-memory-bank-XXXXXX";
        if (!writeBenchFile(pattern, bank)) return MemoryBank();
        *path = pattern;
        // The floor's bank: the last message's end, or the last digit, spoilt.
        if (path == &made.path) bank[bank.size() - (text ? 2 : 1)] = text ? 'X' : '\0';
    }
    made.size = bank.size();
    return made;
}

const MemoryBank& memoryBank(bool text) {
    static const MemoryBank syx = makeMemoryBank(false);
    static const MemoryBank hex = makeMemoryBank(true);
    static const bool removed = [] {
        std::atexit([] {
            for (const MemoryBank* bank : {&syx, &hex}) {
                std::remove(bank->path.c_str());
                std::remove(bank->faultyPath.c_str());
            }
        });
        return true;
    }();
    (void)removed;
    return text ? hex : syx;
}

// Runs the companion with arguments, its output into a file or a pipe that
// this process reads to its end, and gives its peak resident memory in
// bytes; 0 when it could not be run.
size_t companionPeakMemory(const std::vector<std::string>& arguments, bool intoPipe) {
    int pipeEnds[2] = {-1, -1};
    if (intoPipe && pipe2(pipeEnds, O_CLOEXEC) != 0) return 0;
    char outputName[] = "/tmp/tarnvox-memory-out-XXXXXX";
    const int output = intoPipe ? pipeEnds[1] : mkstemp(outputName);
    if (output < 0) return 0;
    if (!intoPipe) unlink(outputName);
    std::vector<char*> argv;
    std::string binary = TARNVOX_SYSEX_PATH;
    argv.push_back(binary.data());
    std::vector<std::string> owned = arguments;
    for (std::string& argument : owned) argv.push_back(argument.data());
    argv.push_back(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        dup2(output, STDOUT_FILENO);
        const int quiet = open("/dev/null", O_WRONLY);
        dup2(quiet, STDERR_FILENO);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(output);
    if (intoPipe) {
        std::vector<char> chunk(1 << 16);
        while (read(pipeEnds[0], chunk.data(), chunk.size()) > 0) {}
        close(pipeEnds[0]);
    }
    int status = 0;
    rusage usage{};
    if (child < 0 || wait4(child, &status, 0, &usage) != child) return 0;
    return static_cast<size_t>(usage.ru_maxrss) * 1024;
}

// The decode's peak memory against its input, and against the floor run
// (the same bank with a fault at its end, which prints nothing).
void caseDecodeMemory(benchmark::State& state, bool text, bool table, bool intoPipe) {
    const MemoryBank& bank = memoryBank(text);
    if (bank.size == 0) {
        state.SkipWithError("the memory bank could not be written");
        return;
    }
    std::vector<std::string> arguments = {"--decode", bank.path};
    if (table) arguments.push_back("--table");
    std::vector<std::string> floorArguments = {"--decode", bank.faultyPath};
    size_t peak = 0;
    size_t floorPeak = 0;
    for (auto _ : state) {
        peak = companionPeakMemory(arguments, intoPipe);
        floorPeak = companionPeakMemory(floorArguments, intoPipe);
        if (peak == 0 || floorPeak == 0) state.SkipWithError("the companion could not be run");
    }
    const double mib = 1024.0 * 1024.0;
    state.counters["input_MiB"] = static_cast<double>(bank.size) / mib;
    state.counters["peak_MiB"] = static_cast<double>(peak) / mib;
    state.counters["floor_peak_MiB"] = static_cast<double>(floorPeak) / mib;
    state.counters["peak_per_input"] = static_cast<double>(peak) / static_cast<double>(bank.size);
    state.SetLabel(std::string(text ? "hex text" : ".syx") + " to " + (table ? "table" : "CSV") +
                   " into a " + (intoPipe ? "pipe" : "file"));
}

[[maybe_unused]] const bool registered = [] {
    struct Entry {
        const char* name;
        void (*function)(benchmark::State&);
    };
    const Entry entries[] = {
        {"case:tarnvox-sysex 10,000-row CSV to .syx", caseBankToSyx},
        {"floor:tarnvox-sysex 10,000-row CSV to .syx", floorReadBank},
        {"case:tarnvox-sysex 10,000-row CSV to text", caseBankToText},
        {"floor:tarnvox-sysex 10,000-row CSV to text", floorReadBank},
        {"case:tarnvox-sysex decode 10,000-pass .syx", caseDecodeBank},
        {"floor:tarnvox-sysex decode 10,000-pass .syx", floorReadBankSyx},
    };
    for (const Entry& entry : entries) {
        benchmark::RegisterBenchmark(entry.name, entry.function)
            ->MeasureProcessCPUTime()
            ->Unit(benchmark::kMillisecond);
    }
    struct MemoryEntry {
        const char* name;
        bool text;
        bool table;
        bool intoPipe;
    };
    const MemoryEntry memoryEntries[] = {
        {"memory:tarnvox-sysex decode .syx to table into a file", false, true, false},
        {"memory:tarnvox-sysex decode .syx to table into a pipe", false, true, true},
        {"memory:tarnvox-sysex decode .syx to CSV into a pipe", false, false, true},
        {"memory:tarnvox-sysex decode text to table into a pipe", true, true, true},
        {"memory:tarnvox-sysex decode text to CSV into a file", true, false, false},
    };
    for (const MemoryEntry& entry : memoryEntries) {
        benchmark::RegisterBenchmark(entry.name, caseDecodeMemory, entry.text, entry.table,
                                     entry.intoPipe)
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
    }
    return true;
}();

}  // namespace
