"""A PCBoard board starting the door for a remote caller on a pseudo-terminal."""
import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from board_files import write_pcboard_node  # noqa: E402
from door_harness import Caller, finish, start_door  # noqa: E402

DOOR = os.path.abspath(sys.argv.pop(1)) if len(sys.argv) > 1 else None
WELCOME = b"Welcome To The Kestrel Almanac  v2.5"


class PcboardRemoteCaller(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.TemporaryDirectory()
        self.config = write_pcboard_node(self.work.name)

    def tearDown(self):
        self.work.cleanup()

    def run_caller(self, caller, process):
        # Answer the door's cursor report request as an ANSI terminal does.
        self.assertTrue(caller.wait_for(b"\x1b[6n"), caller.text())
        caller.send(b"\x1b[1;2R")
        caller.press_enter_at_prompts()
        self.assertTrue(caller.wait_for(WELCOME), caller.text())
        self.assertEqual(finish(process), 0)
        received = caller.text()
        self.assertIn(b"\x1b[1;21f\x1b[0;34;40m" + WELCOME, received)
        self.assertIn(b"JANE DOE Your Sysop, Sam Sysop, has this info for you today:", received)
        self.assertFalse(os.path.exists(os.path.join(self.work.name, "PORTER.ERR")))

    def test_caller_on_a_serial_device(self):
        caller = Caller()
        try:
            process = start_door(DOOR, [self.config], self.work.name,
                                 env={"KESTREL_COM1": caller.slave_name},
                                 stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
            caller.close_slave()
            self.run_caller(caller, process)
        finally:
            caller.hang_up()

    def test_caller_on_the_boards_connection(self):
        caller = Caller()
        try:
            process = start_door(DOOR, [self.config, "FD"], self.work.name,
                                 stdin=caller.slave, stdout=caller.slave)
            caller.close_slave()
            self.run_caller(caller, process)
        finally:
            caller.hang_up()

    def test_board_connection_without_an_output_says_so(self):
        dump = os.path.join(self.work.name, "screen.txt")
        process = start_door("/bin/sh", ["-c", 'exec "$0" "$@" >&-', DOOR, self.config, "FD"],
                             self.work.name, env={"KESTREL_SCREEN_DUMP": dump},
                             stdin=subprocess.DEVNULL)
        self.assertEqual(finish(process), 0)
        with open(dump, encoding="utf-8") as f:
            self.assertIn("Fossil driver not initialized!", f.read())


if __name__ == "__main__":
    if DOOR is None:
        sys.exit("usage: test_pcboard_remote.py PATH-TO-kestrel-almanac")
    unittest.main()
