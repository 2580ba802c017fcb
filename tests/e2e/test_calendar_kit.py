"""The content kit run as a sysop would: it converts calendar and fortune files into the door's
data files, and says clearly what is wrong with its arguments."""
import os
import subprocess
import sys
import tempfile
import unittest

DOOR = os.path.abspath(sys.argv.pop(1)) if len(sys.argv) > 1 else None


def kit(*args, cwd=None):
    tool = os.path.join(os.path.dirname(DOOR), "kestrel-calendar-kit")
    return subprocess.run([tool, *args], cwd=cwd, stdin=subprocess.DEVNULL,
                          capture_output=True, timeout=60)


class CalendarKit(unittest.TestCase):
    def test_converts_into_cp437_lines_with_cr_lf(self):
        with tempfile.TemporaryDirectory() as work:
            with open(os.path.join(work, "events"), "w", encoding="utf-8") as f:
                f.write("#include <calendar.other>\n01/01\tNew year in Z\u00fcrich\nEaster\tskip\n")
            with open(os.path.join(work, "sayings"), "w", encoding="utf-8") as f:
                f.write("One line.\n%\nTwo\nlines.\n%\n")
            done = kit("--out", ".", "--history", "events", "--birthdays", "events",
                       "--quotes", "sayings", cwd=work)
            self.assertEqual(done.returncode, 0, done.stderr)
            self.assertIn(b"1 with a date the door cannot show", done.stdout)
            self.assertIn(b"1 #include line not followed", done.stdout)
            for name in ("HISTORY.DAT", "BIRTHDAY.DAT"):
                with open(os.path.join(work, name), "rb") as f:
                    self.assertEqual(f.read(), b"01-01 New year in Z\x81rich\r\n")
            with open(os.path.join(work, "QUOTE.DAT"), "rb") as f:
                self.assertEqual(f.read(), b"2\r\nOne line.\r\nTwo lines.\r\n")

    def test_errors_name_what_is_wrong(self):
        with tempfile.TemporaryDirectory() as work:
            cases = [
                (["--history", "missing.txt"], 1, b"cannot read missing.txt"),
                (["--out", "nowhere", "--quotes", os.path.abspath(__file__)], 1,
                 b"no such directory: nowhere"),
                (["--quotes", os.devnull], 1, b"cannot read /dev/null: not a regular file"),
                ([], 2, b"usage: kestrel-calendar-kit"),
                (["--history"], 2, b"missing value after --history"),
                (["--colour", "x"], 2, b"unknown argument --colour"),
            ]
            for args, code, message in cases:
                done = kit(*args, cwd=work)
                self.assertEqual(done.returncode, code, args)
                self.assertIn(message, done.stderr, args)
            self.assertEqual(os.listdir(work), [])


if __name__ == "__main__":
    if DOOR is None:
        sys.exit("usage: test_calendar_kit.py PATH-TO-kestrel-almanac")
    unittest.main()
