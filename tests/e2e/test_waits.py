"""A remote caller waiting at a prompt: cut off after five idle minutes, gone within moments of
hanging up, and the sysop's keys acting on the console."""
import datetime
import os
import pty
import select
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from board_files import door_sys_lines, write_pcboard_node, write_text_node  # noqa: E402
from door_harness import (TEST_DAY, Caller, dates_files, door_clock, fake_clock,  # noqa: E402
                          finish, main, month_picture_name, shell_words, start_door,
                          write_dated)
from tmux_harness import Pane  # noqa: E402

DOOR = os.path.abspath(sys.argv.pop(1)) if len(sys.argv) > 1 else None
PROMPT = b"Press ("


class CallerAtAPrompt(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.TemporaryDirectory()
        self.config = write_pcboard_node(self.work.name)
        # A new bulletin: the door shows it and waits at its Enter prompt.
        write_dated(os.path.join(self.work.name, "BULLETIN"),
                    b"Tonight: the board is down for an hour.\r\n")
        self.dump = os.path.join(self.work.name, "screen.txt")
        self.caller = Caller()

    def tearDown(self):
        self.caller.hang_up()
        self.work.cleanup()

    def start(self, speed=None):
        """The door on the test day, `speed` times as fast when given."""
        env = {"KESTREL_COM1": self.caller.slave_name, "KESTREL_SCREEN_DUMP": self.dump}
        env.update(door_clock(speed))
        process = start_door(DOOR, [self.config], self.work.name, env=env,
                             stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
        self.caller.close_slave()
        return process

    def screen(self):
        with open(self.dump, encoding="utf-8") as f:
            return f.read()

    def test_an_idle_caller_is_cut_off_after_five_minutes(self):
        # Ten times faster: five minutes take thirty seconds.
        process = self.start(speed=10)
        self.assertTrue(self.caller.wait_for(PROMPT, timeout=60), self.caller.text())
        self.assertTrue(self.caller.wait_for(b"Keyboard timeout after 5.0 minutes . . .",
                                             timeout=120), self.caller.text()[-500:])
        self.assertEqual(finish(process, timeout=60), 0)
        self.assertTrue(self.caller.wait_for(b"Thank you for using", timeout=10),
                        self.screen() + repr(self.caller.text()[-300:]))

    def test_a_hang_up_at_a_prompt_ends_the_door_at_once(self):
        process = self.start()
        self.assertTrue(self.caller.wait_for(PROMPT, timeout=60), self.caller.text())
        time.sleep(0.3)
        hung_up = time.monotonic()
        self.caller.hang_up()
        self.assertEqual(finish(process, timeout=30), 0)
        took = time.monotonic() - hung_up
        print("hang-up to exit: %.3f s" % took, file=sys.stderr)
        self.assertLess(took, 1.5)
        screen = self.screen()
        self.assertIn("Carrier lost ... Loading Test Board", screen)
        self.assertNotIn("Thank you for using", screen)


@dates_files
class TimeLimitDuringAPicture(unittest.TestCase):
    """A guest with two minutes, ten seconds before the clock's next minute, says Y to a 40 MB
    picture and reads it slowly: the time limit ends the call in the middle of it, with the same
    words as at a prompt, and the drop file goes back with the minute truly left."""

    def test_the_time_limit_ends_a_picture_read_slowly(self):
        with tempfile.TemporaryDirectory() as work:
            write_dated(os.path.join(work, month_picture_name()), b"\xdb" * (40 << 20))
            lines = door_sys_lines()
            lines[18] = "2"  # minutes left
            config = write_text_node(work, "DOOR.SYS", {"DOOR.SYS": lines})
            master, slave = pty.openpty()
            start = TEST_DAY + datetime.timedelta(seconds=50)
            process = start_door(DOOR, [config], work,
                                 env=dict(fake_clock(start.strftime("@%Y-%m-%d %H:%M:%S")),
                                          KESTREL_COM1=os.ttyname(slave)),
                                 stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
            received = bytearray()
            answered = set()
            deadline = time.monotonic() + 120
            try:
                # 4 KiB every 50 ms at most: the picture would take minutes. Once the door is
                # gone, what it left in the line is read too.
                while time.monotonic() < deadline:
                    ready = select.select([master], [], [], 0.05)[0]
                    if not ready and process.poll() is not None:
                        break
                    if ready:
                        try:
                            received += os.read(master, 4096)
                        except OSError:
                            break  # the door has closed the line
                        if slave is not None:  # the door has the line open: ours can go
                            os.close(slave)
                            slave = None
                    if b"\x1b[6n" in received and "report" not in answered:
                        os.write(master, b"\x1b[24;80R")
                        answered.add("report")
                    if b"ANSI Of The Month?" in received and "Y" not in answered:
                        os.write(master, b"Y")
                        answered.add("Y")
                    time.sleep(0.05)
            finally:
                self.assertEqual(finish(process, timeout=60), 0)
                os.close(master)
                if slave is not None:
                    os.close(slave)
            self.assertIn(b"Sorry, but your time has expired!", received, received[-300:])
            self.assertIn(b"Thank you for using", received)
            self.assertLess(received.count(b"\xdb"), 10 << 20, "the picture was not cut short")
            with open(os.path.join(work, "node1", "DOOR.SYS"), "rb") as f:
                written = f.read().split(b"\r\n")
            self.assertEqual(written[18], b"1", "minutes left written back")


class SysopAtTheConsole(unittest.TestCase):
    def test_time_keys_show_on_the_status_row_and_f8_ends_the_call(self):
        with tempfile.TemporaryDirectory() as work:
            config = write_pcboard_node(work)
            write_dated(os.path.join(work, "BULLETIN"), b"News.\r\n")
            caller = Caller()
            status = os.path.join(work, "status.txt")
            try:
                with Pane() as pane:
                    marker = pane.start("cd %s && %s KESTREL_COM1=%s %s %s; echo $? > %s"
                                        % (work, shell_words(door_clock()), caller.slave_name,
                                           DOOR, config, status))
                    caller.close_slave()
                    self.assertTrue(caller.wait_for(PROMPT, timeout=60), caller.text())
                    # 60 minutes given; a minute boundary passed since the start may take one.
                    left = self.minutes_left(pane)
                    self.assertIn(left, ("60", "59"))
                    for key in ("Up", "Up", "Down"):
                        pane._tmux("send-keys", key)
                    # Up and Up give 5 minutes each, Down takes 5 back.
                    want = {str(int(left) + 5), str(int(left) + 4)}
                    self.assertTrue(self.wait_until(lambda: self.minutes_left(pane) in want),
                                    pane.lines())
                    pane._tmux("send-keys", "F8")
                    pane.wait(marker, timeout=60)
                    with open(status) as f:
                        self.assertEqual(f.read().strip(), "0")
                    self.assertTrue(caller.wait_for(b"Thank you for using", timeout=10),
                                    "\n".join(pane.lines()) + repr(caller.text()[-300:]))
            finally:
                caller.hang_up()

    @staticmethod
    def minutes_left(pane):
        lines = pane.lines()
        return lines[24][70:73].strip() if len(lines) > 24 else ""

    @staticmethod
    def wait_until(check, timeout=20):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if check():
                return True
            time.sleep(0.1)
        return False


if __name__ == "__main__":
    if DOOR is None:
        sys.exit("usage: test_waits.py PATH-TO-kestrel-almanac")
    main()
