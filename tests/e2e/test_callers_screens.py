"""What callers on today's terminals see, rendered by a terminal emulator: the whole digest on
24 and 25 rows whatever the drop file's page length says, no escape sequence for a caller
without ANSI, a late cursor report answering no prompt, and the digest's pause."""
import itertools
import os
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from board_files import door_sys_lines, write_text_node  # noqa: E402
from door_harness import (DETECTION_BURST, Caller, DoorCall, dates_files, day_key,  # noqa: E402
                          door_clock, main, month_picture_name, start_door, write_dated)
from pc_terminal import LiveTerminal, PcTerminal  # noqa: E402

DOOR = os.path.abspath(sys.argv.pop(1)) if len(sys.argv) > 1 else None
MONTH_QUESTION = b"Do You Want To See The ANSI Of The Month?"
HISTORY = ["%s Event number %d of today" % (day_key(), n) for n in range(1, 13)]
QUOTE = "A stitch in time saves nine."


class Call(DoorCall):
    """A DOOR.SYS caller on COM1, the digest's files beside the door, the day fixed."""

    def __init__(self, work, page_length=23, month_picture=False, bulletin=False, args=(),
                 history=HISTORY, pictures=None):
        lines = door_sys_lines()
        lines[21 - 1] = str(page_length)
        self.config = write_text_node(work, "DOOR.SYS", {"DOOR.SYS": lines})
        data = {"HISTORY.DAT": history, "QUOTE.DAT": ["1", QUOTE]}
        for name, picture in (pictures or {}).items():
            with open(os.path.join(work, name), "wb") as f:
                f.write(picture)
        for name, text in data.items():
            with open(os.path.join(work, name), "wb") as f:
                f.write(b"".join(t.encode("cp437") + b"\r\n" for t in text))
        if bulletin:
            write_dated(os.path.join(work, "BULLETIN"), b"Board news for everyone.\r\n")
        if month_picture:
            with open(os.path.join(work, month_picture_name()), "wb") as f:
                f.write(b"\x1b[1;31mThe month's picture.\r\n!")
        self.caller = Caller()
        self.process = start_door(DOOR, [self.config] + list(args), work,
                                  env=dict(door_clock(),
                                           KESTREL_COM1=self.caller.slave_name),
                                  stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
        self.caller.close_slave()


# The terminals callers use: VT100-family ones (xterm, PuTTY, tmux), whose ESC[2J leaves the
# cursor where it was, and ANSI-BBS ones, whose ESC[2J also homes it; at 24 and 25 rows.
TERMINALS = list(itertools.product(("VT100", "ANSI-BBS"), (24, 25)))
LONG_HISTORY = ["%s Event number %d of today" % (day_key(), n) for n in range(1, 41)]
DAY_QUESTION = b"Do You Want to See The ANSI of The Day?"
WAY_ON = b"SPACE to Continue"


def wait_for_any(caller, needles, start, timeout=30):
    """The first of `needles` to come after byte `start`, and where it ends; (None, None) when
    none came in time."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        text = caller.text()
        found = [(text.find(n, start), n) for n in needles if text.find(n, start) >= 0]
        if found:
            at, needle = min(found)
            return needle, at + len(needle)
        time.sleep(0.02)
    return None, None


class CallersScreens(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.TemporaryDirectory()

    def tearDown(self):
        self.work.cleanup()

    @dates_files
    def test_the_whole_digest_on_24_and_25_rows_whatever_the_page_length(self):
        for rows, page_length in ((24, 24), (25, 25), (24, 25), (25, 0)):
            with self.subTest(rows=rows, page_length=page_length), \
                    tempfile.TemporaryDirectory() as work:
                call = Call(work, page_length=page_length, month_picture=True)
                try:
                    call.expect(b"\x1b[6n")
                    call.caller.send(b"\x1b[%d;1R" % rows)
                    call.caller.press_enter_at_prompts()  # the page the quote begins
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

    @dates_files
    def test_a_plain_caller_gets_no_escape_after_the_detection(self):
        call = Call(self.work.name, bulletin=True)
        try:
            call.caller.press_enter_at_prompts()  # the digest's pause and the bulletin's end
            call.expect(b"reloads.")
        finally:
            self.assertEqual(call.end(), 0)
        received = call.caller.text()
        self.assertIn(b"Board news for everyone.", received)
        # The detection's questions went in one burst; from the first clear on, no escape.
        self.assertTrue(received.startswith(DETECTION_BURST), received[:40])
        self.assertNotIn(b"\x1b", received[received.index(b"\x0c"):], received)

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
                    call.caller.press_enter_at_prompts(at)
                    call.expect(b"reloads.", at)
                finally:
                    self.assertEqual(call.end(), 0)

    @dates_files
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
                    call.caller.press_enter_at_prompts()  # pages, and the pause if any
                    start = call.expect(QUOTE.encode())
                    if options.get("month_picture"):
                        call.expect(MONTH_QUESTION, start)
                        call.caller.send(b"n")
                    end = call.expect(b"reloads.", start)
                finally:
                    self.assertEqual(call.end(), 0)
                after_quote = call.caller.text()[start:end]
                bulletin = after_quote.find(b"Board news")
                prompt = after_quote.find(b"to Continue")
                if options.get("bulletin"):
                    self.assertGreaterEqual(bulletin, 0, "the bulletin never came")
                if paused:
                    self.assertGreaterEqual(prompt, 0, after_quote)
                    if options.get("bulletin"):
                        self.assertLess(prompt, bulletin, after_quote)
                else:
                    self.assertEqual(prompt, -1, after_quote)

    def page_through(self, kind, rows, ansi, history):
        """Reads the digest a page at a time on a reference terminal of `rows` rows, checking at
        each wait that the lines on screen are in order with the prompt below them all; gives
        the history's lines seen, the number of waits and the rows the prompts stood on."""
        with tempfile.TemporaryDirectory() as work:
            call = Call(work, page_length=rows, history=history)
            terminal = LiveTerminal(call.caller, lines=rows, homes=kind == "ANSI-BBS",
                                    silent=not ansi)
            read = set()
            waits = 0
            prompt_rows = []
            try:
                at = 0
                while True:
                    needle, at = wait_for_any(call.caller, (b"to Continue", b"reloads."), at)
                    self.assertIsNotNone(needle, call.caller.text()[-300:])
                    if needle == b"reloads.":
                        break
                    time.sleep(0.3)  # the prompt's own bytes, all of them
                    screen = terminal.rows()
                    shown = "\n".join(screen)
                    prompt = [i for i, row in enumerate(screen) if "to Continue" in row]
                    # A positioned prompt is erased after its key; a plain caller's earlier
                    # ones scroll up with the text.
                    if ansi:
                        self.assertEqual(len(prompt), 1, shown)
                    prompt = prompt[-1:]
                    prompt_rows += prompt
                    lines = [(i, n) for i, row in enumerate(screen)
                             for n, text in enumerate(history)
                             if text[6:] + " " in row + " "]
                    # The lines on screen are in order, and the prompt is below them all.
                    self.assertEqual([n for _, n in lines], sorted(n for _, n in lines), shown)
                    if lines:
                        self.assertGreater(prompt[0], lines[-1][0], shown)
                    read |= {n for _, n in lines}
                    waits += 1
                    call.caller.send(b"\r")
            finally:
                terminal.stop()
                self.assertEqual(call.end(), 0)
        return read, waits, prompt_rows

    def test_the_digest_a_page_at_a_time_every_line_read_nothing_covered(self):
        for (kind, rows), ansi in itertools.product(TERMINALS, (True, False)):
            with self.subTest(terminal=kind, rows=rows, ansi=ansi):
                read, waits, _ = self.page_through(kind, rows, ansi, LONG_HISTORY)
                self.assertEqual(sorted(read), list(range(len(LONG_HISTORY))),
                                 "lines never on screen while the door waited")
                self.assertGreater(waits, 1)

    def test_a_tall_screen_is_paged_at_its_own_height(self):
        history = ["%s Event number %d of today" % (day_key(), n) for n in range(1, 61)]
        for kind, rows in itertools.product(("VT100", "ANSI-BBS"), (40, 50)):
            with self.subTest(terminal=kind, rows=rows):
                read, waits, prompt_rows = self.page_through(kind, rows, True, history)
                self.assertEqual(sorted(read), list(range(len(history))),
                                 "lines never on screen while the door waited")
                self.assertTrue(all(r >= rows - 2 for r in prompt_rows), prompt_rows)
                # The history's pages, and the one the quote ends on.
                self.assertLessEqual(waits, -(-len(history) // (rows - 3)) + 1)

    @dates_files
    def test_a_bulletin_of_twelve_lines_and_its_prompt_fit(self):
        bulletin = ["Bulletin line %d" % n for n in range(1, 13)]
        for kind, rows in TERMINALS:
            with self.subTest(terminal=kind, rows=rows), tempfile.TemporaryDirectory() as work:
                write_dated(os.path.join(work, "BULLETIN"),
                            b"".join(t.encode() + b"\r\n" for t in bulletin))
                call = Call(work, history=HISTORY[:3])
                terminal = LiveTerminal(call.caller, lines=rows, homes=kind == "ANSI-BBS")
                try:
                    at = call.expect(b"to Continue")  # the digest's pause
                    call.caller.send(b"\r")
                    call.expect(b"to Continue", call.expect(b"Bulletin line 12", at))
                    time.sleep(0.3)
                    screen = terminal.rows()
                    # From the top row down, each line where it belongs; the prompt below them.
                    found = [next((i for i, row in enumerate(screen) if row.startswith(t + " ")),
                                  None) for t in bulletin]
                    found.append(next((i for i, row in enumerate(screen)
                                       if "Press (ENTER) to Continue" in row), None))
                    self.assertNotIn(None, found, "\n".join(screen))
                    self.assertEqual(found[:12], list(range(12)), "\n".join(screen))
                    self.assertGreater(found[12], 11, "\n".join(screen))
                    call.caller.send(b"\r")
                    call.expect(b"reloads.", at)
                finally:
                    terminal.stop()
                    self.assertEqual(call.end(), 0)

    @dates_files
    def test_after_each_picture_the_bottom_row_names_enter_and_enter_goes_on(self):
        pictures = {month_picture_name(): b"\x1b[2J\x1b[1;31mThe month's picture.\r\n!",
                    day_key() + ".ANS": b"\x1b[1;32mThe day's picture.\r\n!"}
        for kind, rows in TERMINALS:
            with self.subTest(terminal=kind, rows=rows), tempfile.TemporaryDirectory() as work:
                call = Call(work, history=HISTORY[:3], pictures=pictures)
                terminal = LiveTerminal(call.caller, lines=rows, homes=kind == "ANSI-BBS")
                try:
                    at = 0
                    for question, picture in ((MONTH_QUESTION, "The month's picture."),
                                              (DAY_QUESTION, "The day's picture.")):
                        at = call.expect(question, at)
                        call.caller.send(b"y")
                        at = call.expect(WAY_ON, at)
                        time.sleep(0.3)
                        screen = terminal.rows()
                        self.assertIn("Press (ENTER)", screen[-1], "\n".join(screen))
                        self.assertTrue(any(picture in row for row in screen), "\n".join(screen))
                        call.caller.send(b"\r")
                    call.expect(b"reloads.", at)
                finally:
                    terminal.stop()
                    self.assertEqual(call.end(), 0)


if __name__ == "__main__":
    if DOOR is None:
        sys.exit("usage: test_callers_screens.py PATH-TO-kestrel-almanac")
    main()
