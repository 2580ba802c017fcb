"""What callers on today's terminals see, rendered by a terminal emulator: the whole digest on
24 and 25 rows whatever the drop file's page length says, no escape sequence for a caller
without ANSI, a late cursor report answering no prompt, and the digest's pause."""
import os
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from board_files import door_sys_lines, write_text_node  # noqa: E402
from door_harness import Caller, DoorCall, fake_clock, finish, start_door  # noqa: E402
from pc_terminal import PcTerminal  # noqa: E402

DOOR = os.path.abspath(sys.argv.pop(1)) if len(sys.argv) > 1 else None
FIXED_DAY = "@2026-12-21 10:00:00"
MONTH_QUESTION = b"Do You Want To See The ANSI Of The Month?"
HISTORY = ["12-21 Event number %d of today" % n for n in range(1, 13)]
QUOTE = "A stitch in time saves nine."


class Call(DoorCall):
    """A DOOR.SYS caller on COM1, the digest's files beside the door, the day fixed."""

    def __init__(self, work, page_length=23, month_picture=False, bulletin=False, args=()):
        lines = door_sys_lines()
        lines[21 - 1] = str(page_length)
        self.config = write_text_node(work, "DOOR.SYS", {"DOOR.SYS": lines})
        data = {"HISTORY.DAT": HISTORY, "QUOTE.DAT": ["1", QUOTE]}
        if bulletin:
            data["BULLETIN"] = ["Board news for everyone."]
        for name, text in data.items():
            with open(os.path.join(work, name), "wb") as f:
                f.write(b"".join(t.encode("cp437") + b"\r\n" for t in text))
        if month_picture:
            with open(os.path.join(work, "December.ANS"), "wb") as f:
                f.write(b"\x1b[1;31mThe month's picture.\r\n!")
        self.caller = Caller()
        self.process = start_door(DOOR, [self.config] + list(args), work,
                                  env=dict(fake_clock(FIXED_DAY),
                                           KESTREL_COM1=self.caller.slave_name),
                                  stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
        self.caller.close_slave()


class CallersScreens(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.TemporaryDirectory()

    def tearDown(self):
        self.work.cleanup()

    def test_the_whole_digest_on_24_and_25_rows_whatever_the_page_length(self):
        for rows, page_length in ((24, 24), (25, 25), (24, 25), (25, 0)):
            with self.subTest(rows=rows, page_length=page_length), \
                    tempfile.TemporaryDirectory() as work:
                call = Call(work, page_length=page_length, month_picture=True)
                try:
                    call.expect(b"\x1b[6n")
                    call.caller.send(b"\x1b[%d;1R" % rows)
                    call.expect(MONTH_QUESTION)
                    time.sleep(0.2)  # the question's own bytes, all of them
                    terminal = PcTerminal(80, rows)
                    terminal.feed(call.caller.text())
                    screen = [terminal.row_text(r) for r in range(1, rows + 1)]
                    wanted = [HISTORY[-3], HISTORY[-2], HISTORY[-1],
                              "A Quick Quote To Remember Today:", QUOTE,
                              MONTH_QUESTION.decode()]
                    found = [next((i for i, line in enumerate(screen) if text in line), None)
                             for text in wanted]
                    self.assertNotIn(None, found, "\n".join(screen))
                    self.assertEqual(found, sorted(found), "\n".join(screen))
                    call.caller.send(b"n")
                finally:
                    self.assertEqual(call.end(), 0)

    def test_a_plain_caller_gets_no_escape_after_the_detection(self):
        call = Call(self.work.name, bulletin=True)
        try:
            call.caller.press_enter_at_prompts()  # the digest's pause and the bulletin's end
            call.expect(b"reloads.")
        finally:
            self.assertEqual(call.end(), 0)
        received = call.caller.text()
        self.assertIn(b"Board news for everyone.", received)
        self.assertEqual(received.count(b"\x1b"), 1, received)
        self.assertTrue(received.startswith(b" \x1b[6n"), received[:20])

    def test_a_late_cursor_report_answers_no_prompt(self):
        for report in ((b"\x1b[12;40R",), (b"\x1b[12;", b"40R")):
            with self.subTest(pieces=len(report)), tempfile.TemporaryDirectory() as work:
                call = Call(work)
                try:
                    # The terminal answers after the detection's two seconds, at the pause.
                    at = call.expect(b"to Continue")
                    for piece in report:
                        call.caller.send(piece)
                        time.sleep(0.3)
                    time.sleep(1.0)
                    self.assertIsNone(call.process.poll(), "the report answered the prompt")
                    self.assertNotIn(b"Thank you for using", call.caller.text()[at:])
                    call.caller.send(b"\r")
                    call.expect(b"reloads.", at)
                finally:
                    self.assertEqual(call.end(), 0)

    def test_the_digest_pauses_unless_a_question_held_it_or_nopause(self):
        cases = (("ANSI caller, no pictures", {}, True, True),
                 ("ANSI caller asked about a picture", {"month_picture": True}, True, False),
                 ("NOPAUSE", {"args": ("NOPAUSE",)}, True, False),
                 ("plain caller with a bulletin", {"bulletin": True}, False, True))
        for what, options, ansi, paused in cases:
            with self.subTest(what), tempfile.TemporaryDirectory() as work:
                call = Call(work, **options)
                try:
                    call.expect(b"\x1b[6n")
                    if ansi:
                        call.caller.send(b"\x1b[24;80R")
                    start = call.expect(QUOTE.encode())
                    if options.get("month_picture"):
                        call.expect(MONTH_QUESTION, start)
                        call.caller.send(b"n")
                    call.caller.press_enter_at_prompts(start)
                    end = call.expect(b"reloads.", start)
                finally:
                    self.assertEqual(call.end(), 0)
                after_quote = call.caller.text()[start:end]
                bulletin = after_quote.find(b"Board news")
                prompt = after_quote.find(b"to Continue")
                if paused:
                    self.assertGreaterEqual(prompt, 0, after_quote)
                    if bulletin >= 0:
                        self.assertLess(prompt, bulletin)
                else:
                    self.assertEqual(prompt, -1, after_quote)


if __name__ == "__main__":
    if DOOR is None:
        sys.exit("usage: test_callers_screens.py PATH-TO-kestrel-almanac")
    unittest.main()
