"""A remote caller waiting at a prompt: cut off after five idle minutes, gone within moments of
hanging up, and the sysop's keys acting on the console."""
import os
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from board_files import write_pcboard_node  # noqa: E402
from door_harness import (Caller, door_clock, finish, shell_words, start_door,  # noqa: E402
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
    unittest.main()
