"""The naming dialogue in the real window: the rows of a first pass, the SYSEX
text on the screen and on the clipboard, the next pass scrolling the rows up,
the two length checks, empty lines, the answers that go again or end the run,
the farewell block and the end of the run with exit code 0."""

import unittest

import harness
from dialogue_steps import DialogueRun, END_PROMPT

FIRST_PASS_SYSEX = "F0 77 01 00 00 00 00 00 00 00 02 75 F7 F0 7B 00 00 F7"
HELLO_WORLD_SYSEX = "F0 77 08 05 0C 0C 0F 00 00 00 17 0F 12 0C 04 75 F7 F0 7B 04 04 F7"

# Every row of the window after a first pass with program 1 and lines "A"
# and "B", the go-again question waiting for its answer on row 27.
FIRST_PASS_ROWS = {
    1: "   .:. Kestrune .:.",
    2: "Tarnvox Program Naming Utility",
    3: "",
    4: "This program converts your input",
    5: "into a SYSEX string that can be used to name programs on",
    6: "Tarnvox, the Plinkomat.",
    7: "",
    8: "",
    9: "Enter the Program Number to Write: 1",
    10: "",
    11: "Enter first line of the program name",
    12: "(8 characters max., including spaces): A",
    13: "",
    14: "Enter the second line of the program name",
    15: "(8 characters max., including spaces): B",
    16: "",
    17: "",
    18: "",
    19: "SYSEX String:",
    20: FIRST_PASS_SYSEX,
    21: "",
    22: "",
    23: "The SYSEX String has been copied to the clipboard.",
    24: "Paste it into your MIDI Send Program.",
    25: "",
    26: "",
    27: "Do you want to go again (Y/N)?",
    28: "",
    29: "",
    30: "",
}
QUESTION_CURSOR = (27, 32)  # right after "Do you want to go again (Y/N)? "


def clipboard_text():
    data = harness.read_clipboard()
    return data.decode("ascii") if data is not None else None


class DialogueTest(unittest.TestCase):
    def setUp(self):
        self.runs = []

    def tearDown(self):
        for run in self.runs:
            run.close()

    def start(self):
        run = DialogueRun()
        self.runs.append(run)
        return run

    def test_first_pass_rows_next_pass_scrolls_and_farewell(self):
        run = self.start()
        screen = run.whole_pass("1", "A", "B", FIRST_PASS_SYSEX)
        self.assertEqual({number: screen.row(number) for number in range(1, 31)}, FIRST_PASS_ROWS)
        self.assertEqual(screen.cursor, QUESTION_CURSOR)
        self.assertEqual(screen.unknown_cells, [])
        self.assertEqual(clipboard_text(), FIRST_PASS_SYSEX)
        harness.screenshot(run.window, "dialogue_first_pass")  # the README's picture

        # The answer's line end and the empty line after it fill rows 27 and
        # 28; the next prompt sits on row 29 with nothing scrolled yet.
        screen = run.go_again("y")
        self.assertEqual(screen.row(1), FIRST_PASS_ROWS[1])
        self.assertEqual(screen.cursor, (29, 36))
        run.type("5", "the program number typed on row 29, still unscrolled")
        # Its Enter is the first line end that scrolls: the Enter, the empty
        # line and the first-line request move the rows up by three.
        screen = run.program_number()
        self.assertEqual(screen.row(1), FIRST_PASS_ROWS[4])
        self.assertEqual(screen.row(26), "Enter the Program Number to Write: 5")
        self.assertEqual(screen.row(28), "Enter first line of the program name")
        self.assertEqual(screen.cursor, (29, 40))

        run.first_line("HELLO")
        run.second_line("WORLD", HELLO_WORLD_SYSEX)
        self.assertEqual(clipboard_text(), HELLO_WORLD_SYSEX)

        screen = run.finish("n")
        self.assertEqual(screen.row(30), END_PROMPT)
        for line in ("(C) 2026 Kestrune Instruments", ".:. www.kestrune.example .:."):
            self.assertIn(line, [screen.row(number) for number in range(1, 30)])
        run.end_with_key(self)
        # The copied text outlives the program.
        self.assertEqual(clipboard_text(), HELLO_WORLD_SYSEX)

    def test_length_checks_empty_lines_and_answers_that_go_again(self):
        run = self.start()
        # Nine bytes are refused with the message and the request again, with
        # no empty line before it; eight are taken.
        run.program_number("2")
        run.first_line("ABCDEFGHI")
        run.first_line("ABCDEFGHI")
        run.first_line("ABCDEFGH")
        # The second line's check keeps the first line's codes: they appear once.
        run.second_line("123456789")
        run.second_line("Z", "F0 77 01 02 03 04 05 06 07 08 1A 75 F7 F0 7B 01 01 F7")
        run.go_again("Y")

        # An empty first line is filled with eight fill codes.
        run.whole_pass("3", "", "B", "F0 77 00 00 00 00 00 00 00 00 02 75 F7 F0 7B 02 02 F7")
        self.assertEqual(clipboard_text(), "F0 77 00 00 00 00 00 00 00 00 02 75 F7 F0 7B 02 02 F7")
        run.go_again("y")

        # An empty second line: the first line's codes alone, no fill, no
        # program code.
        run.whole_pass("7", "AB", "", "F0 77 01 02 75 F7 F0 7B F7")
        self.assertEqual(clipboard_text(), "F0 77 01 02 75 F7 F0 7B F7")
        run.finish("no")
        run.end_with_key(self)

    def test_answers_other_than_a_lone_y_end_the_run(self):
        for answer in ("yes", "", "Y "):
            with self.subTest(answer=answer):
                run = self.start()
                run.whole_pass("", "", "", "F0 77 75 F7 F0 7B F7")
                run.finish(answer)
                run.end_with_key(self)


if __name__ == "__main__":
    unittest.main()
