// The naming dialogue: the banner, then pass after pass a program number and
// two name lines of at most 8 characters, turned into the SYSEX text that is
// shown and put on the clipboard, until the user declines to go again; then
// the farewell block and the end of the run. Runs on the program thread and
// talks to the user only through the console's print and line input.
#include "dialogue/naming_dialogue.h"

#include <cstdint>
#include <initializer_list>
#include <string>

#include "console/lineinput/line_input.h"
#include "console/runcontrol/run_control.h"
#include "console/screen/screen.h"
#include "console/statement/statement.h"
#include "dialogue/codes.h"

namespace {

const char* const MAKER_NOTICE = "(C) 2026 Kestrune Instruments";
const char* const MAKER_ADDRESS = "www.kestrune.example";

// Every statement ends here: its temporaries go, and a pending pause or stop
// is taken up.
void endStatement() {
    releaseTemporaries();
    if (statementEvent.load(std::memory_order_acquire) != 0) statementCheck();
}

// One print statement: each item moved to a new line when it does not fit on
// the rest of the row, then the line end.
void printItems(std::initializer_list<std::string> items) {
    for (const std::string& item : items) {
        fitPrintItem(item);
        printText(item, LINE_OPEN);
    }
    printText("", LINE_END);
    endStatement();
}

void printLine(const std::string& text) { printItems({text}); }

void printEmptyLine() {
    printText("", LINE_END);
    endStatement();
}

// Prints the prompt texts on the current row and reads the answer after them.
void promptAndRead(std::initializer_list<std::string> prompts, InputTarget target) {
    for (const std::string& prompt : prompts) printText(prompt, LINE_OPEN);
    readLine(target, LINE_END);
    if (stopFlag.load(std::memory_order_acquire) != 0) parkProgramThread();
    endStatement();
}

void readText(std::initializer_list<std::string> prompts, std::string& text) {
    promptAndRead(prompts, InputTarget{INPUT_TEXT, nullptr, &text});
}

void printBanner() {
    printLine("   .:. Kestrune .:.");
    printLine("Tarnvox Program Naming Utility");
    printEmptyLine();
    printLine("This program converts your input");
    printLine("into a SYSEX string that can be used to name programs on");
    printLine("Tarnvox, the Plinkomat.");
    printEmptyLine();
    printEmptyLine();
}

void printFarewell() {
    printEmptyLine();
    printEmptyLine();
    printLine(MAKER_NOTICE);
    printEmptyLine();
    printLine(std::string(".:. ") + MAKER_ADDRESS + " .:.");
    printEmptyLine();
}

}  // namespace

void runNamingDialogue() {
    int16_t programNumber = 0;
    std::string firstLine;
    std::string secondLine;
    std::string answer;

    setScreenMode(12);
    endStatement();
    clearScreen();
    endStatement();
    printBanner();

    do {
        promptAndRead({"Enter the Program Number to Write: "},
                      InputTarget{INPUT_INT16, &programNumber, nullptr});
        printEmptyLine();

        for (;;) {
            printLine("Enter first line of the program name");
            readText({"(8 characters max., including spaces): "}, firstLine);
            if (firstLine.size() <= NAME_LINE_CHARACTERS) break;
            printEmptyLine();
            printLine("Your first line is too long, try again!");
            printEmptyLine();
        }

        for (;;) {
            printEmptyLine();
            printLine("Enter the second line of the program name");
            readText({"(8 characters max., including spaces): "}, secondLine);
            printEmptyLine();
            if (secondLine.size() <= NAME_LINE_CHARACTERS) break;
            printEmptyLine();
            printLine("Your second line is too long, try again!");
            printEmptyLine();
        }

        // Built from the lines as accepted, so a line asked again is encoded
        // once; the screen and the clipboard show the same pass.
        const PassCodes pass = encodePass(programNumber, firstLine, secondLine);

        printEmptyLine();
        printEmptyLine();
        printLine("SYSEX String:");
        printItems(
            {"F0 77 ", pass.nameCodes, "75 F7 F0 7B ", pass.programCode, pass.programCode, "F7"});
        printEmptyLine();
        printEmptyLine();
        printLine("The SYSEX String has been copied to the clipboard.");
        printLine("Paste it into your MIDI Send Program.");

        const bool copied = setClipboardText(buildSysexText(pass.nameCodes, pass.programCode));
        endStatement();
        // The message above is already on the screen; a failed copy must not
        // leave the user pasting an older text into the device.
        if (!copied) printLine("The clipboard could not be set: copy the string from the screen.");

        printEmptyLine();
        printEmptyLine();
        readText({"Do you want to go again (Y/N)", "? "}, answer);
        printEmptyLine();
    } while (answer == "Y" || answer == "y");

    printFarewell();
    endRun();
}
