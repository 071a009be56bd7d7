// The command line of tarnvox-sysex and its help text.
#include "companion/arguments.h"

#include <cctype>

#include "companion/csv_reader.h"
#include "companion/file_io.h"
#include "companion/shown_text.h"

#ifndef TARNVOX_VERSION
// Stands in when neither the build nor an included header defines the version. A definition has to
// be a quoted string, because companionVersion appends it to a std::string.
#define TARNVOX_VERSION "unknown"
#endif

namespace {

// The program number and the two name lines. An empty argument still counts, so 5 HELLO "" is a
// full pass, while 5 HELLO is one operand short.
const size_t PASS_OPERANDS = 3;

// Records a refusal without ending the parse. readCommandLine goes on through the remaining
// arguments, so a --help further on can still replace the refusal with the help text. For "--bogus
// --gap x" the second call returns early and the user is told about --bogus.
void refuse(CompanionCommand& command, const std::string& refusal) {
    if (command.action == ACTION_REFUSE) return;  // the first reason is the one told
    command.action = ACTION_REFUSE;
    command.refusal = refusal;
}

// Takes the value of an option that needs one, from "--name=value" or from
// the next argument. Returns false when there is none.
bool takeOptionValue(const std::vector<std::string>& arguments, size_t& index,
                     const std::string& name, std::string& value) {
    // The caller must have matched the argument with isOption first: only then is the character
    // after the name known to be the "=" that starts an inline value. "--gap=" yields an empty
    // value and true, so rejecting empty values is left to the caller.
    const std::string& argument = arguments[index];
    if (argument.size() > name.size() && argument[name.size()] == '=') {
        value = argument.substr(name.size() + 1);
        return true;
    }
    if (index + 1 >= arguments.size()) return false;
    // The next argument is taken whatever it looks like. That lets "--syx -" through, and it also
    // makes "--syx --help" name a file called --help. Moving index here keeps readCommandLine's
    // loop from reading the value again: with "--gap 100 5" it goes from 0 to 1, and the loop
    // continues at 2.
    value = arguments[++index];
    return true;
}

bool isOption(const std::string& argument, const std::string& name) {
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // The "=" in it keeps "--gapx" from passing as --gap.
    return argument == name || argument.rfind(name + "=", 0) == 0;
}

// The delimiter a --delimiter value names, or 0.
char delimiterNamed(const std::string& value) {
    // The delimiter may be given as the character itself or by the name csvDelimiterName has for
    // it.
    for (char delimiter : CSV_DELIMITERS) {
        if (value == std::string(1, delimiter) || value == csvDelimiterName(delimiter)) {
            return delimiter;
        }
    }
    // Also accepts a backslash followed by the letter t, which is what a shell passes on for a
    // quoted "\t". The 0 for no match is also the value that means no delimiter was given, so
    // takeOption must not leave it in the command unreported.
    return value == "\\t" ? '\t' : 0;
}

// The milliseconds a --gap value gives, or false for anything but a whole
// number from 0 to MOST_GAP_MILLISECONDS.
bool gapNamed(const std::string& value, unsigned& milliseconds) {
    // Five digits reach at most 99999, so the sum below cannot overflow. The limit is on length,
    // not on value: "00100" is 100, but "000100" is refused.
    if (value.empty() || value.size() > 5) return false;
    milliseconds = 0;
    for (char digit : value) {
        // Signs, blanks and decimal points end here too. Digits read before the fault stay in
        // milliseconds, so the result counts only when the function returns true.
        if (digit < '0' || digit > '9') return false;
        milliseconds = milliseconds * 10 + static_cast<unsigned>(digit - '0');
    }
    return milliseconds <= MOST_GAP_MILLISECONDS;
}

// "-x", "-syx", "-v": what another program's short option looks like.
bool looksLikeShortOption(const std::string& argument) {
    // A lone "-" (standard input or output) and negative numbers such as "-5" are not matched. The
    // cast is needed because isalpha is undefined for negative values, which the bytes of a UTF-8
    // name can be where char is signed.
    return argument.size() >= 2 && argument[0] == '-' &&
           std::isalpha(static_cast<unsigned char>(argument[1])) != 0;
}

// Handles one option at index; false when the argument is no known option.
// Help and version are only noted: they answer whatever else is given.
bool takeOption(const std::vector<std::string>& arguments, size_t& index, CompanionCommand& command,
                bool& wantsHelp, bool& wantsVersion) {
    // True means the option was recognised, not that it was valid: a bad value is reported through
    // refuse and still returns true. When a value is taken from the next argument, index is left
    // on that value.
    const std::string& argument = arguments[index];
    if (argument == "--help" || argument == "-h") {
        wantsHelp = true;
        return true;
    }
    if (argument == "--version") {
        wantsVersion = true;
        return true;
    }
    if (argument == "--table") {
        if (command.table) refuse(command, "--table is given twice");
        command.table = true;
        return true;
    }
    if (isOption(argument, "--decode")) {
        if (command.decode) refuse(command, "--decode is given twice");
        command.decode = true;
        // "--decode" is 8 characters long, so anything longer has "=" at position 8 and its file
        // name from 9. Unlike --syx and --batch, a bare --decode does not take the next argument.
        // A file after it becomes an operand, which checkDecode picks up, so "--decode --table
        // bank.syx" works.
        if (argument.size() > 8) {
            command.decodePath = argument.substr(9);
            if (command.decodePath.empty()) {
                refuse(command, "--decode needs a file name, not an empty one");
            }
            // Lets checkDecode count this file together with the operands, so "--decode=a.syx
            // b.syx" is refused as two files.
            command.decodeNamed = true;
        }
        return true;
    }
    if (isOption(argument, "--delimiter")) {
        std::string value;
        if (command.delimiter != 0) refuse(command, "--delimiter is given twice");
        if (!takeOptionValue(arguments, index, "--delimiter", value)) {
            refuse(command, "--delimiter needs a value: , ; or tab");
            return true;
        }
        command.delimiter = delimiterNamed(value);
        if (command.delimiter == 0) {
            refuse(command, "--delimiter " + quotedValue(value) +
                                " is none of , (comma) ; (semicolon) and tab");
            // Zero would read as "no delimiter given" in the later checks. The comma only marks
            // the option as given, since the refusal is already recorded.
            command.delimiter = ',';
        }
        return true;
    }
    if (isOption(argument, "--gap")) {
        std::string value;
        if (command.gapGiven) refuse(command, "--gap is given twice");
        // A flag of its own is needed because 0 is a valid gap, so the number cannot show whether
        // the option was given.
        command.gapGiven = true;
        if (!takeOptionValue(arguments, index, "--gap", value)) {
            refuse(command, "--gap needs a number of milliseconds");
        } else if (!gapNamed(value, command.gapMilliseconds)) {
            refuse(command, "--gap " + quotedValue(value) +
                                " is no number of milliseconds from 0 to " +
                                std::to_string(MOST_GAP_MILLISECONDS));
        }
        return true;
    }
    // Both options take a required file name and follow the same rules, so the loop only chooses
    // which flag and path to fill. The flag is set after the check for a repeat, and also when the
    // name was refused.
    for (const char* name : {"--syx", "--batch"}) {
        if (!isOption(argument, name)) continue;
        const bool syx = std::string(name) == "--syx";
        bool& given = syx ? command.writeSyx : command.batch;
        std::string& path = syx ? command.syxPath : command.batchPath;
        if (given) refuse(command, std::string(name) + " is given twice");
        if (!takeOptionValue(arguments, index, name, path)) {
            refuse(command, std::string(name) + " needs a file name");
        } else if (path.empty()) {
            refuse(command, std::string(name) + " needs a file name, not an empty one");
        }
        given = true;
        return true;
    }
    return false;
}

// --decode reads one file, or standard input, and prints what it finds.
void checkDecode(CompanionCommand& command) {
    // Runs after all arguments are read, so the order of the options does not matter. When several
    // combinations are wrong, the order of these checks decides which one is told.
    if (command.batch) refuse(command, "--decode and --batch do not go together");
    if (command.writeSyx) refuse(command, "--decode prints its passes; --syx does not go with it");
    if (command.gapGiven) refuse(command, "--gap goes with --syx, not with --decode");
    if (command.table && command.delimiter != 0) {
        refuse(command, "--delimiter goes with the CSV of --decode, not with --table");
    }
    const size_t files = command.operands.size() + (command.decodeNamed ? 1 : 0);
    if (files > 1) {
        refuse(command, "--decode reads one file, " + std::to_string(files) + " are given");
    } else if (!command.operands.empty()) {
        // Exactly one file is left here and it is an operand, so no name from "--decode=" is
        // overwritten. With no file at all, decodePath keeps its initial value.
        command.decodePath = command.operands[0];
        if (command.decodePath.empty()) {
            refuse(command, "--decode needs a file name, not an empty one");
        }
    }
}

}  // namespace

// Works in stages: sort the arguments into options and operands, look for mistyped short options,
// answer help or version, then check that the options fit together. The program's own name must
// not be in arguments, or it would count as an operand.
CompanionCommand readCommandLine(const std::vector<std::string>& arguments) {
    CompanionCommand command;
    bool optionsEnded = false;
    bool wantsHelp = false;
    bool wantsVersion = false;
    // Operands before "--", among which "-x" may be a mistyped option.
    size_t operandsBeforeEnd = 0;
    for (size_t index = 0; index < arguments.size(); ++index) {
        const std::string& argument = arguments[index];
        // Only "--" and "-h" mark an option at this point. An argument like "-LEAD-" is kept as an
        // operand until the number of operands is known. A name line that begins with "--" has to
        // come after a "--" argument.
        const bool looksLikeOption = argument.rfind("--", 0) == 0 || argument == "-h";
        if (optionsEnded || !looksLikeOption) {
            command.operands.push_back(argument);
            // For "5 -A -- -B" this stops at 2, so -B is never tested as a mistyped option.
            if (!optionsEnded) operandsBeforeEnd = command.operands.size();
        } else if (argument == "--") {
            // Only the first "--" is dropped; a later one is an operand.
            optionsEnded = true;
        } else if (!takeOption(arguments, index, command, wantsHelp, wantsVersion)) {
            refuse(command, "unknown option " + shownValue(argument));
        }
    }
    // "-LEAD-" is a name line where a pass has its lines; anywhere else an
    // argument of "-" and a letter is an option this program does not know.
    const bool passOperands =
        !command.batch && !command.decode && command.operands.size() == PASS_OPERANDS;
    for (size_t index = 0; index < operandsBeforeEnd; ++index) {
        // The number's place is still checked: "5 -LEAD- B" passes, but "-x A B" is refused.
        const bool nameLine = passOperands && index > 0;
        if (!nameLine && looksLikeShortOption(command.operands[index])) {
            refuse(command, "unknown option " + shownValue(command.operands[index]));
        }
    }
    // Comes after the whole scan and clears any refusal, so "--bogus --help" shows the help. Help
    // wins when both are asked for.
    if (wantsHelp || wantsVersion) {
        command.action = wantsHelp ? ACTION_HELP : ACTION_VERSION;
        command.refusal.clear();
        return command;
    }
    if (command.decode) {
        checkDecode(command);
    } else if (command.table) {
        refuse(command, "--table goes with --decode");
    } else if (command.gapGiven && !command.writeSyx) {
        refuse(command, "--gap goes with --syx: it paces the messages sent to a device");
    } else if (command.delimiter != 0 && !command.batch) {
        refuse(command, "--delimiter goes with --batch or --decode");
    } else if (command.batch && !command.operands.empty()) {
        refuse(command, "--batch takes its passes from the file, not from arguments");
    } else if (!command.batch && command.operands.size() != PASS_OPERANDS) {
        // Also catches an empty command line, with "0 arguments are given".
        refuse(command, "a pass needs a program number and two name lines, " +
                            std::to_string(command.operands.size()) + " " +
                            (command.operands.size() == 1 ? "argument is" : "arguments are") +
                            " given");
    }
    // Without a refusal, action is not assigned on this path and keeps the value a new
    // CompanionCommand has.
    return command;
}

std::string companionHelp() {
    // The limits are typed out in this text, while the refusal of a bad --gap builds its limit
    // from MOST_GAP_MILLISECONDS. A change to that constant has to be made here by hand as well.
    // Escaped quotes and backslashes print one column narrower than they look here.
    return "Usage: tarnvox-sysex [--syx FILE [--gap MS]] NUMBER FIRST SECOND\n"
           "       tarnvox-sysex --batch CSV [--delimiter D] [--syx FILE [--gap MS]]\n"
           "       tarnvox-sysex --decode [FILE|-] [--table | --delimiter D]\n"
           "\n"
           "Turns a Tarnvox program number and two program name lines into the two\n"
           "System Exclusive messages that rename the program, exactly as the\n"
           "tarnvox-naming window does. Without --syx each pass prints one line of\n"
           "hexadecimal text, as the window shows it.\n"
           "\n"
           "  NUMBER        the program, 1 to 127; any number the window takes is taken:\n"
           "                decimal -32768 to 32767, &H0 to &HFFFF, &O0 to &O177777,\n"
           "                and every number but 1 to 127 writes slot 7F\n"
           "  FIRST SECOND  the name lines, at most 8 characters each, blanks included;\n"
           "                letters, digits and + - * / \\ > < . _ ^ | have codes of\n"
           "                their own, every other character becomes a blank. Names\n"
           "                are UTF-8; a byte that is not UTF-8 is one character.\n"
           "                An empty SECOND sends the first line alone, no program slot.\n"
           "                A name line may begin with - (-LEAD-); elsewhere -x is\n"
           "                refused as an unknown option (put -- before it to mean it)\n"
           "\n"
           "  --syx FILE    write the messages as binary bytes to FILE instead of the\n"
           "                text. A regular FILE (or the file a symbolic link names) is\n"
           "                replaced only once the whole output is ready, and keeps its\n"
           "                permissions, ACL and extended attributes; a run that fails\n"
           "                or is killed leaves the old file and no other. A file that\n"
           "                can be written but not replaced (a read-only or sticky\n"
           "                folder, a bind-mounted file) is written in place, and a\n"
           "                line says so. A device, FIFO or socket, such as a raw MIDI\n"
           "                port /dev/snd/midiC1D0, is written to as it is; a terminal\n"
           "                (a serial port) in raw mode, its speed left as stty set it.\n"
           "                A FIFO or port with no reader yet is waited for, and after\n"
           "                a second the wait says so (\"waiting for a reader\"; Ctrl+C\n"
           "                ends it). A send cut short says how many whole passes went\n"
           "                out; the first Ctrl+C lets the pass in progress finish, a\n"
           "                second ends it at once. A path under /dev that names\n"
           "                nothing is no such device, and nothing is created there.\n"
           "                --syx - writes the bytes to standard output, and /dev/fd/N,\n"
           "                /dev/stdout, /dev/stderr write through that descriptor as\n"
           "                the shell opened it (3>>bank.syx appends). The file --batch\n"
           "                reads is never the output: that is refused (nor may a pipe\n"
           "                bring it: cat x.csv | ... --syx x.csv loses the rows)\n"
           "  --gap MS      with --syx to a device, FIFO or socket: wait MS milliseconds\n"
           "                (0 to 60000, default 0) between messages, for devices that\n"
           "                need time to store each name, counted from when a serial or\n"
           "                ALSA port has sent the message. On a terminal, a write that\n"
           "                takes longer than a second shows the passes sent\n"
           "  --batch CSV   one pass for every row of CSV: program,first,second (RFC 4180;\n"
           "                UTF-8, or UTF-16 with a byte order mark as Windows saves\n"
           "                \"Unicode\" text; an optional header row); rows whose\n"
           "                fields are all empty are skipped, and every row is checked\n"
           "                before anything is written.\n"
           "                --batch - reads the rows from standard input\n"
           "  --delimiter D the CSV's delimiter: , or ; or tab. Without it --batch takes\n"
           "                the one a first line sep=; names (a spreadsheet's hint, not\n"
           "                a row), else the one that splits the first row into three\n"
           "                fields; --decode writes commas\n"
           "  --decode [FILE]\n"
           "                read .syx bytes, or the hexadecimal text this program and the\n"
           "                window print, from FILE or standard input (-), and print the\n"
           "                passes as CSV rows program,first,second that --batch turns\n"
           "                into the same bytes again. A dump recorded from a device is\n"
           "                read too: real-time bytes (F8 to FF) are skipped, and so is\n"
           "                every other device's complete message, with a note on\n"
           "                standard error; anything else is refused at the byte offset\n"
           "                of its first fault\n"
           "  --table       with --decode: print a table to read instead of CSV\n"
           "  -h, --help    show this help\n"
           "  --version     show the version\n"
           "\n"
           "A batch or a bank to decode may hold at most 64 MiB (a bank of 10,000 rows\n"
           "is under 1 MiB); a larger one is refused.\n"
           "\n"
           "Send the result with ALSA's amidi (amidi -l lists the ports), or straight:\n"
           "  amidi -p hw:1,0,0 -S \"$(tarnvox-sysex 5 HELLO WORLD)\"\n"
           "  amidi -p hw:1,0,0 -s bank.syx -i 100\n"
           "  tarnvox-sysex --batch names.csv --syx /dev/snd/midiC1D0 --gap 100\n"
           "Check a bank, or the window's clipboard, before sending it:\n"
           "  tarnvox-sysex --decode --table bank.syx\n"
           "  xclip -o -selection clipboard | tarnvox-sysex --decode -\n"
           "\n"
           "Exit status: 0 done; 1 the output could not be written, or no such device\n"
           "(or memory ran out); 2 bad input or usage, and then nothing is written;\n"
           "130 a send stopped by Ctrl+C; a reader of standard output that went away\n"
           "(| head) ends it by SIGPIPE, without a word, as other tools.\n";
}

// The explicit std::string makes the + signs join text; two bare literals cannot be added.
std::string companionVersion() { return std::string("tarnvox-sysex ") + TARNVOX_VERSION + "\n"; }
