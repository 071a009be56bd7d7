"""Steps of the naming dialogue for end-to-end tests, with the screen they
should leave.

`Transcript` keeps what the dialogue has printed as lines (the line being
typed last) and computes from it the rows 1 to 29 of the scroll region and
the cursor cell: long lines wrap after column 80, and once the lines fill the
region the oldest rows scroll off the top. `DialogueRun` drives the real
program one step at a time: it types an answer, adds to the transcript what
the dialogue prints in reply, and waits until the window shows exactly those
rows and that cursor, failing with both pictures when it does not.
"""

import harness

SCROLL_ROWS = 29
COLUMNS = harness.COLUMNS
SCREEN_TIMEOUT = 15.0  # generous: a loaded 2-core machine runs two of these at once

BANNER = [
    "   .:. Kestrune .:.",
    "Tarnvox Program Naming Utility",
    "",
    "This program converts your input",
    "into a SYSEX string that can be used to name programs on",
    "Tarnvox, the Plinkomat.",
    "",
    "",
]
PROGRAM_PROMPT = "Enter the Program Number to Write: "
FIRST_LINE_REQUEST = "Enter first line of the program name"
SECOND_LINE_REQUEST = "Enter the second line of the program name"
LINE_PROMPT = "(8 characters max., including spaces): "
FIRST_TOO_LONG = "Your first line is too long, try again!"
SECOND_TOO_LONG = "Your second line is too long, try again!"
RESULT_HEADING = "SYSEX String:"
COPIED_MESSAGES = ["The SYSEX String has been copied to the clipboard.",
                   "Paste it into your MIDI Send Program."]
QUESTION = "Do you want to go again (Y/N)? "
FAREWELL = ["", "", "(C) 2026 Kestrune Instruments", "", ".:. www.kestrune.example .:.", ""]
END_PROMPT = "Press any key to continue"


def wrapped_rows(line):
    """The rows a printed line takes: 80 columns each, at least one row. A
    line that ends exactly in column 80 takes no row more."""
    return [line[start:start + COLUMNS] for start in range(0, max(len(line), 1), COLUMNS)]


class Transcript:
    def __init__(self):
        self.lines = []      # finished lines, oldest first
        self.current = ""    # the line at the print position, not yet ended
        self.answer_start = 0  # where the answer begins in the current line

    def prompt(self, text):
        """A prompt: what is typed next is its answer."""
        self.current += text
        self.answer_start = len(self.current)

    def answer(self):
        return self.current[self.answer_start:]

    def write(self, text):
        """Text printed or typed at the print position."""
        self.current += text

    def erase(self, count=1):
        self.current = self.current[:len(self.current) - count]

    def end_line(self, text=""):
        self.lines.append(self.current + text)
        self.current = ""
        self.answer_start = 0

    def print_lines(self, *texts):
        for text in texts:
            self.end_line(text)

    def _all_rows(self):
        rows = [row for line in self.lines for row in wrapped_rows(line)]
        return rows, wrapped_rows(self.current)

    def rows(self):
        """Rows 1 to 29 as the screen shows them, trailing blanks removed."""
        finished, current = self._all_rows()
        visible = (finished + current)[-SCROLL_ROWS:]
        visible = [row.rstrip() for row in visible]
        return visible + [""] * (SCROLL_ROWS - len(visible))

    def cursor(self):
        """The block cursor's cell while a line is typed at the print
        position: right after the last byte, held on column 80 when the
        last byte filled the row."""
        finished, current = self._all_rows()
        typed = len(self.current)
        row_in_line, column = (0, 1) if typed == 0 else ((typed - 1) // COLUMNS,
                                                         (typed - 1) % COLUMNS + 2)
        if column > COLUMNS:
            column = COLUMNS
        first_row = min(len(finished) + len(current), SCROLL_ROWS) - len(current) + 1
        return first_row + row_in_line, column


def differences(screen, rows, row_30, cursor):
    """Readable lines on where the screen differs from what was expected."""
    found = []
    for number, wanted in enumerate(rows + [row_30], start=1):
        if screen.row(number) != wanted:
            found.append("row %d: shown %r, expected %r" % (number, screen.row(number), wanted))
    if screen.cursor != cursor:
        found.append("cursor: shown %s, expected %s" % (screen.cursor, cursor))
    return found


class DialogueRun:
    """One run of the program, with the transcript of what it should show."""

    def __init__(self):
        self.program = harness.start_with_window()
        self.window = self.program.window
        self.transcript = Transcript()
        self.transcript.print_lines(*BANNER)
        self.transcript.prompt(PROGRAM_PROMPT)
        self.expect("the banner and the program-number prompt")

    def close(self):
        harness.stop_program(self.program)

    # -- waiting for the screen ---------------------------------------------

    def expect(self, description, row_30="", cursor="from transcript", timeout=SCREEN_TIMEOUT):
        """Waits until the window shows the transcript's rows, row 30 and the
        cursor; returns that screen."""
        rows = self.transcript.rows()
        if cursor == "from transcript":
            cursor = self.transcript.cursor()
        last = []

        def shown(screen):
            last[:] = [screen]
            return not differences(screen, rows, row_30, cursor)

        try:
            return harness.wait_for_screen(self.program, shown, timeout, description)
        except AssertionError as failure:
            detail = differences(last[0], rows, row_30, cursor) if last else []
            raise AssertionError("%s\ndifferences:\n  %s" % (failure, "\n  ".join(detail))) from None

    # -- typing ---------------------------------------------------------------

    def type(self, text, description=None):
        """Types bytes that the line input takes as they are, and waits for
        their echo when a description is given."""
        harness.type_text(self.window, text)
        self.transcript.write(text)
        if description:
            return self.expect(description)
        return None

    def type_with_refusals(self, text, accepted, description):
        """Types keys of which only `accepted` stays on the line; waits for it."""
        harness.type_text(self.window, text)
        self.transcript.write(accepted)
        return self.expect(description)

    def backspace(self, count, description):
        self.keys(*["BackSpace"] * count)
        self.transcript.erase(min(count, len(self.transcript.answer())))
        return self.expect(description)

    def keys(self, *names):
        harness.press_keys(self.window, *names)

    def enter(self, text=""):
        """Types the text (if any) and Enter, which ends the line; returns the
        whole answer, with what was typed before."""
        if text:
            harness.type_text(self.window, text)
            self.transcript.write(text)
        harness.press_keys(self.window, "Return")
        answer = self.transcript.answer()
        self.transcript.end_line()
        return answer

    # -- dialogue steps -------------------------------------------------------

    def program_number(self, typed=""):
        """Answers the program-number prompt (`typed` after whatever is typed
        already); waits for the first-line prompt."""
        typed = self.enter(typed)
        self.transcript.print_lines("", FIRST_LINE_REQUEST)
        self.transcript.prompt(LINE_PROMPT)
        return self.expect("the first-line prompt after program number %r" % typed)

    def first_line(self, typed="", description=None):
        """Answers the first-line prompt: a line of more than 8 bytes brings
        the message and the first-line request again."""
        typed = self.enter(typed)
        if len(typed) > 8:
            self.transcript.print_lines("", FIRST_TOO_LONG, "", FIRST_LINE_REQUEST)
            self.transcript.prompt(LINE_PROMPT)
            return self.expect(description or "the first-line request again after %r" % typed)
        else:
            self.transcript.print_lines("", SECOND_LINE_REQUEST)
            self.transcript.prompt(LINE_PROMPT)
            return self.expect(description or "the second-line prompt after %r" % typed)

    def second_line(self, typed, sysex=None, description=None):
        """Answers the second-line prompt. A line of more than 8 bytes brings
        the message and the second-line request again; otherwise the result
        follows and this waits for the go-again question, checking the SYSEX
        text on the screen. Returns the screen."""
        typed = self.enter(typed)
        self.transcript.print_lines("")
        if len(typed) > 8:
            self.transcript.print_lines("", SECOND_TOO_LONG, "", "", SECOND_LINE_REQUEST)
            self.transcript.prompt(LINE_PROMPT)
            return self.expect(description or "the second-line request again after %r" % typed)
        self.transcript.print_lines("", "", RESULT_HEADING, sysex, "", "", *COPIED_MESSAGES, "", "")
        self.transcript.prompt(QUESTION)
        return self.expect(description or "the SYSEX text %r and the question" % sysex)

    def go_again(self, answer=""):
        """Answers the question with a line that means yes; waits for the next
        program-number prompt."""
        answer = self.enter(answer)
        self.transcript.print_lines("")
        self.transcript.prompt(PROGRAM_PROMPT)
        return self.expect("the program-number prompt after answer %r" % answer)

    def finish(self, answer):
        """Answers the question with a line that ends the run; waits for the
        farewell block and the end prompt on row 30."""
        answer = self.enter(answer)
        self.transcript.print_lines("", *FAREWELL)
        return self.expect("the farewell and the end prompt after answer %r" % answer,
                           row_30=END_PROMPT, cursor=None)

    def end_with_key(self, test_case, key="space"):
        """Presses a key at the end prompt; the process must end with code 0."""
        self.keys(key)
        code = harness.wait_for_exit(self.program, 10)
        if code is None:
            # The end prompt is drawn a moment before the program discards the
            # keys typed under it; a key that came in that moment is dropped.
            self.keys(key)
            code = harness.wait_for_exit(self.program, 10)
        test_case.assertEqual(code, 0)

    def whole_pass(self, number, first, second, sysex):
        self.program_number(number)
        self.first_line(first)
        return self.second_line(second, sysex)
