// Benchmarks of tarnvox-sysex on a bank of 10,000 CSV rows: the whole batch
// as the companion runs it (read the file, read the CSV, check every row,
// build every pass's text or bytes), and decoding the bank's 10,000-pass
// .syx file back into CSV, each beside the floor of reading its file alone.
// The rows mix plain, quoted and UTF-8 names and every number form.
// Registered by name beside the console's cases; scripts/bench.sh judges
// these against a time limit of their own and shows the ratio to the floor.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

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
    return true;
}();

}  // namespace
