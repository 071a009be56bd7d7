"""The line input as typed into the real window: keys that would make the
program number invalid vanish again, Backspace (also back across a line that
wrapped and scrolled the rows), Tab, a quoted comma and a refused one, and the
block cursor right after the echo. The values reach the dialogue, so the SYSEX
text shows what the lines held."""

import unittest

from dialogue_steps import DialogueRun

# After the 39 columns of the prompt, 41 bytes reach column 80 and 2 more
# start the next row.
LONG_LINE = "ABCDEFGHIJ" * 4 + "KLM"


class LineInputTest(unittest.TestCase):
    def setUp(self):
        self.run = DialogueRun()

    def tearDown(self):
        self.run.close()

    def test_keys_typed_into_the_window(self):
        run = self.run
        # The number line (row 9, answer from column 36). Each refused key is
        # followed by one that is taken, which only shows where it belongs if
        # the refused key has gone again.
        screen = run.type_with_refusals("32768", "3276", "3276 with the 8 refused")
        self.assertEqual(screen.cursor, (9, 40))
        run.type_with_refusals("a +E.7", "7", "32767 after a letter, a blank, a plus sign, E and a point")
        screen = run.backspace(6, "the number line emptied, one Backspace more changing nothing")
        self.assertEqual(screen.row(9), "Enter the Program Number to Write:")
        self.assertEqual(screen.cursor, (9, 36))
        run.type_with_refusals("-32768", "-32768", "-32768 taken")
        run.type_with_refusals("9", "", "a digit after -32768 refused")
        run.backspace(6, "the number line emptied again")
        run.type_with_refusals("&HFFFF", "&HFFFF", "&HFFFF taken")
        run.type_with_refusals("F", "", "a fifth hexadecimal digit refused")
        run.backspace(3, "&HF left")
        run.program_number()  # &HF is 15: program code 0E

        # A quoted first line keeps its comma: A, comma, B (codes 01 00 02).
        screen = run.type_with_refusals('"A,B', '"A,B', "the quoted line with its comma")
        self.assertEqual(screen.cursor, (12, 44))
        run.first_line()
        # An unquoted line refuses the comma; Tab after 3 bytes adds 5 blanks.
        run.type_with_refusals("A,BC", "ABC", "the comma refused")
        run.keys("Tab")
        run.transcript.write(" " * 5)
        screen = run.expect("five blanks after the Tab")
        self.assertEqual(screen.cursor, (15, 48))
        run.second_line("", "F0 77 01 00 02 00 00 00 00 00 01 02 03 00 00 00 00 00 75 F7 F0 7B 0E 0E F7")

        # A refused comma leaves the answer "y", which goes again.
        run.type_with_refusals("y,", "y", "the comma after y refused")
        run.go_again()

        # The first line of the second pass is typed on row 29, the last row
        # of the scroll region: wrapping past column 80 scrolls the rows up,
        # and Backspace back onto the prompt's row brings back the page as the
        # prompt left it, the row that scrolled off the top included.
        before = run.program_number("1")
        self.assertEqual(before.cursor, (29, 40))
        screen = run.type_with_refusals(LONG_LINE, LONG_LINE, "the line wrapped onto a scrolled row")
        self.assertEqual((screen.row(28)[-3:], screen.row(29)), ("IJK", "LM"))
        self.assertNotEqual(screen.row(1), before.row(1))
        self.assertEqual(screen.cursor, (29, 3))
        screen = run.backspace(2, "the line back to column 80 of the prompt's row")
        self.assertEqual(screen.row(1), before.row(1))
        self.assertEqual(screen.cursor, (29, 80))
        screen = run.backspace(1, "column 80 emptied, the cursor on it")
        self.assertEqual(screen.cursor, (29, 80))
        screen = run.backspace(len(LONG_LINE) - 3, "the prompt alone again")
        self.assertEqual(screen.pixels, before.pixels)


if __name__ == "__main__":
    unittest.main()
