"""The built door with a caller on a pseudo-terminal: the pictures of the month and of the day,
a caller without ANSI, and the sysop's chat and shell with both screens put back afterwards."""
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from board_files import pcboard_sys, write_pcboard_node  # noqa: E402
from door_harness import (Caller, dates_files, day_key, door_clock, finish, main,  # noqa: E402
                          month_picture_name, shell_words, start_door, write_dated)
from pc_terminal import PcTerminal, cells, differences, xterm_screen  # noqa: E402
from tmux_harness import Pane  # noqa: E402

DOOR = os.path.abspath(sys.argv.pop(1)) if len(sys.argv) > 1 else None
CURSOR_REPORT_REQUEST = b"\x1b[6n"
MONTH_QUESTION = b"Do You Want To See The ANSI Of The Month?"
DAY_QUESTION = b"Do You Want to See The ANSI of The Day?"
PROMPT = b"Press ("
BULLETIN = (b"\xc9\xcd\xcd\xcd Board news \xcd\xcd\xcd\xbb\r\n"
            b"The file area moves to node 2 tonight.\r\n"
            b"\xc8\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xbc\r\n")


def picture(label, size):
    """ANSI art with NULs, high bytes and escapes, ending in the DOS end-of-file mark."""
    head = b"\x1b[2J\x1b[1;33;44m" + label + b"\x00\xdb\xb2\xb1\xb0\x1b[0m\r\n"
    body = bytes((n * 7) % 95 + 32 for n in range(size - len(head) - 1))
    return head + body + b"\x1a"


def wait_until(check, timeout=20, step=0.05):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if check():
            return True
        time.sleep(step)
    return False


@dates_files
class PicturesAndPlainCallers(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.TemporaryDirectory()
        self.config = write_pcboard_node(self.work.name)
        self.caller = Caller()

    def tearDown(self):
        self.caller.hang_up()
        self.work.cleanup()

    def write(self, name, data):
        write_dated(os.path.join(self.work.name, name), data)

    def start(self):
        process = start_door(DOOR, [self.config], self.work.name,
                             env=dict(door_clock(), KESTREL_COM1=self.caller.slave_name),
                             stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
        self.caller.close_slave()
        return process

    def expect(self, needle, timeout=30):
        self.assertTrue(self.caller.wait_for(needle, timeout=timeout),
                        "%r never came: %r" % (needle, self.caller.text()[-400:]))

    def test_an_ansi_caller_saying_yes_gets_each_picture_but_its_last_byte(self):
        month, day = picture(b"month", 1500), picture(b"day", 300)
        self.write(month_picture_name(), month)
        self.write(day_key() + ".ANS", day)
        process = self.start()
        self.expect(CURSOR_REPORT_REQUEST)
        self.caller.send(b"\x1b[12;40R")
        self.expect(MONTH_QUESTION)
        self.caller.send(b"y")
        self.expect(month[:-1])
        self.caller.send(b"\r")
        self.expect(DAY_QUESTION)
        self.caller.send(b"y")
        self.expect(day[:-1])
        self.caller.send(b" ")
        self.assertEqual(finish(process, timeout=30), 0)
        received = self.caller.text()
        # The month's picture follows its black-on-black line at once; nothing of either
        # picture's last byte, nor any block twice.
        start = received.index(b"\x1b[0;30;40m<Press ENTER To End Display>\x1b[0m\r\n")
        after_line = received.index(b"\r\n", start) + 2
        self.assertEqual(received[after_line:after_line + len(month) - 1], month[:-1])
        self.assertEqual(received.count(month[:-1]), 1)
        self.assertEqual(received.count(day[:-1]), 1)
        self.assertGreater(received.index(day[:-1]), received.index(DAY_QUESTION))
        self.assertNotIn(b"\x1a", received)

    def test_a_caller_who_never_answers_the_cursor_report_gets_plain_text(self):
        pcboard = os.path.join(self.work.name, "node1", "pcboard.sys")
        with open(pcboard, "wb") as f:
            f.write(pcboard_sys(graphics=b"N"))
        self.write(month_picture_name(), picture(b"month", 400))
        self.write(day_key() + ".ANS", picture(b"day", 300))
        self.write("BULLETIN", BULLETIN)
        process = self.start()
        self.caller.press_enter_at_prompts()
        self.assertEqual(finish(process, timeout=30), 0)
        received = self.caller.text()
        self.assertIn(b"The file area moves to node 2 tonight.", received)
        self.assertIn(b"Thank you for using", received)
        self.assertNotIn(MONTH_QUESTION, received)
        self.assertNotIn(DAY_QUESTION, received)
        # The digest's pause, the bulletin's prompt and the farewell came; after the detection's
        # questions, from the first clear on, not one escape sequence did.
        self.assertGreaterEqual(received.count(b"Press (ENTER) to Continue"), 2)
        rest = received[received.index(b"\x0c"):]
        self.assertNotIn(b"\x1b", rest, received)


@dates_files
class ChatAndShell(unittest.TestCase):
    """The door's console in a tmux pane, the caller on a pseudo-terminal rendered by
    PcTerminal: after chat and after the shell both screens show the prompt again, rows 1-23,
    characters and colours alike."""

    def setUp(self):
        self.work = tempfile.TemporaryDirectory()
        self.config = write_pcboard_node(self.work.name)
        write_dated(os.path.join(self.work.name, "BULLETIN"), BULLETIN)
        self.caller = Caller()
        self.terminal = PcTerminal()
        self.fed = 0

    def tearDown(self):
        self.caller.hang_up()
        self.work.cleanup()

    def caller_screen(self):
        received = self.caller.text()
        self.terminal.feed(received[self.fed:])
        self.fed = len(received)
        return self.terminal

    def caller_shows(self, text):
        return any(text in self.caller_screen().row_text(r) for r in range(1, 24))

    def settle(self, quiet=0.5, timeout=20):
        """Waits until the door has sent nothing more for `quiet` seconds."""
        deadline = time.monotonic() + timeout
        size, since = len(self.caller.text()), time.monotonic()
        while time.monotonic() < deadline:
            time.sleep(0.05)
            now = len(self.caller.text())
            if now != size:
                size, since = now, time.monotonic()
            elif time.monotonic() - since >= quiet:
                return
        self.fail("the door never stopped sending")

    @staticmethod
    def console(pane):
        out = pane._tmux("capture-pane", "-p", "-e", "-N").stdout
        return cells(xterm_screen(out.split("\n")))

    def expect_same_screens(self, pane, label):
        """Both sides show the same rows 1-23; gives them."""
        self.settle()
        caller = cells(self.caller_screen().screen)
        same = wait_until(lambda: self.console(pane) == caller, timeout=10)
        self.assertTrue(same, "%s: caller and console differ:\n%s\nconsole:\n%s"
                        % (label, differences(caller, self.console(pane)),
                           "\n".join(pane.lines()[:23])))
        return caller

    def expect_caller(self, text, timeout=20):
        self.assertTrue(wait_until(lambda: self.caller_shows(text), timeout),
                        "the caller never saw %r:\n%s" % (text, "\n".join(
                            self.terminal.row_text(r) for r in range(1, 24))))

    def expect_console(self, pane, text, timeout=20):
        self.assertTrue(wait_until(lambda: any(text in l for l in pane.lines()), timeout),
                        "the console never showed %r:\n%s" % (text, "\n".join(pane.lines())))

    def shell_and_back(self, pane):
        pane._tmux("send-keys", "F5")
        self.expect_caller("Sysop has exited to DOS ...")
        # The prompt follows wherever the pane's cursor was before the door started.
        self.assertTrue(wait_until(lambda: any(l.rstrip().endswith("sysop-shell$")
                                               and "PS1=" not in l for l in pane.lines())),
                        pane.lines())
        pane._tmux("send-keys", "-l", "exit\r")
        self.expect_caller("I'm back. Thanks for waiting!")
        self.settle(quiet=0.3)
        self.caller.send(b"\r")

    @unittest.skipIf(shutil.which("tmux") is None, "tmux is not installed")
    def test_chat_both_ways_then_every_screen_put_back(self):
        status = os.path.join(self.work.name, "status.txt")
        with Pane() as pane:
            marker = pane.start("cd %s && %s SHELL=/bin/sh PS1='sysop-shell$ ' KESTREL_COM1=%s "
                                "%s %s; echo $? > %s"
                                % (self.work.name, shell_words(door_clock()),
                                   self.caller.slave_name, DOOR, self.config, status))
            self.caller.close_slave()
            self.assertTrue(self.caller.wait_for(CURSOR_REPORT_REQUEST, timeout=30))
            self.caller.send(b"\x1b[12;40R")
            # Past the digest's pause to the bulletin's prompt.
            paused = self.caller.wait_for(PROMPT, timeout=30)
            self.assertTrue(paused, self.caller.text())
            self.caller.send(b"\r")
            self.assertTrue(self.caller.wait_for(PROMPT, timeout=30, start=paused),
                            self.caller.text())
            self.settle()
            # The caller's screen differs before chat (plain lines keep the caller's pen), so
            # the console's is the one to come back.
            before = self.console(pane)
            self.assertIn("The file area moves to node 2 tonight.", "\n".join(pane.lines()))

            pane._tmux("send-keys", "F10")
            self.expect_caller("Sysop CHAT active at ")
            self.caller.send(b"hello\r")
            self.expect_console(pane, "hello")
            pane._tmux("send-keys", "-l", "hi there\r")
            self.expect_caller("hi there")
            self.caller.send(b"hal")
            self.expect_console(pane, "hal")

            # The shell inside chat: the chat comes back with the half-typed line.
            self.shell_and_back(pane)
            in_chat = self.expect_same_screens(pane, "after the shell inside chat")
            rows = ["".join(c[0] for c in row) for row in in_chat]
            self.assertTrue(rows[0].startswith("Sysop CHAT active at "), rows)
            self.assertEqual([r.rstrip() for r in rows[2:5]], ["hello", "hi there", "hal"])
            self.caller.send(b"f\r")
            self.expect_console(pane, "half")

            pane._tmux("send-keys", "Escape")
            self.expect_caller("Sysop CHAT ended at ")
            self.settle(quiet=0.3)
            self.caller.send(b"\r")
            after_chat = self.expect_same_screens(pane, "after chat")
            self.assertEqual(after_chat, before, differences(before, after_chat))

            self.shell_and_back(pane)
            after_shell = self.expect_same_screens(pane, "after the shell")
            self.assertEqual(after_shell, before, differences(before, after_shell))

            self.caller.send(b"\r")
            pane.wait(marker, timeout=30)
            with open(status) as f:
                self.assertEqual(f.read().strip(), "0")
            self.assertTrue(self.caller.wait_for(b"Thank you for using", timeout=10))


if __name__ == "__main__":
    if DOOR is None:
        sys.exit("usage: test_art_and_chat.py PATH-TO-kestrel-almanac")
    main()
