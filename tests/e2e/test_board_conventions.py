"""Every board convention end to end: a remote ANSI caller on a pseudo-terminal, the clock fixed
by faketime and moved on three minutes during the call. The digest and the farewell reach the
caller, and the drop file comes back with the minutes the clock leaves and nothing else changed;
CHAIN.TXT and GTUSER.BBS come back untouched. A local run touches no file."""
import concurrent.futures
import datetime
import os
import re
import struct
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import board_files as bf  # noqa: E402
from door_harness import (LIBFAKETIME, TEST_DAY, Caller, dates_files, door_clock,  # noqa: E402
                          finish, main, start_door, write_dated)

DOOR = os.path.abspath(sys.argv.pop(1)) if len(sys.argv) > 1 else None

START, LATER = (str(TEST_DAY + datetime.timedelta(minutes=m)) for m in (0, 3))
LEFT, USED = "57", "3"  # of 60 minutes from a logon at 10:00, at 10:03
BULLETIN = b"Tonight: the board is down for an hour."


def lines_with(lines, changes):
    lines = list(lines)
    for number, text in changes.items():
        lines[number - 1] = text
    return bf.crlf(lines)


def record_with(record, changes):
    record = bytearray(record)
    for offset, data in changes.items():
        record[offset:offset + len(data)] = data
    return bytes(record)


def minutes(value):
    return struct.pack("<h", value)


def text_node(drop, files, more_config=()):
    return lambda work: bf.write_text_node(work, drop, files, more_config)


def pcboard_node(drop):
    return lambda work: bf.write_pcboard_node(work, drop)


USERINFO_DOOR_SYS = bf.door_sys_lines()
USERINFO_DOOR_SYS[19 - 1] = "90"  # USERINFO.DAT's own minutes win

# The drop file, how its node is written, and what the call must leave in each file that
# changes (every other file stays byte for byte).
CONVENTIONS = [
    ("PCBOARD.SYS", pcboard_node("PCBOARD.SYS"),
     {"node1/pcboard.sys": record_with(bf.pcboard_sys(), {54: minutes(3), 109: minutes(57)})}),
    ("USERS.SYS", pcboard_node("USERS.SYS"),
     {"node1/pcboard.sys": record_with(bf.pcboard_sys(), {54: minutes(3), 109: minutes(57)}),
      "node1/users.sys": record_with(bf.users_sys(), {134: b"10:03 "})}),
    ("DOOR.SYS", text_node("DOOR.SYS", {"door.sys": bf.door_sys_lines()}),
     {"node1/door.sys": lines_with(bf.door_sys_lines(), {19: LEFT})}),
    ("CALLINFO.BBS", text_node("CALLINFO.BBS", {"callinfo.bbs": bf.callinfo_bbs_lines()}),
     {"node1/callinfo.bbs": lines_with(bf.callinfo_bbs_lines(), {5: LEFT, 9: USED})}),
    ("CHAIN.TXT", text_node("CHAIN.TXT", {"chain.txt": bf.chain_txt_lines()}), {}),
    ("DORINFO1.DEF", text_node("DORINFO1.DEF", {"dorinfo1.def": bf.dorinfo_def_lines()}),
     {"node1/dorinfo1.def": lines_with(bf.dorinfo_def_lines(), {12: " " + LEFT})}),
    ("SFDOORS.DAT", text_node("SFDOORS.DAT", {"sfdoors.dat": bf.sfdoors_dat_lines()}),
     {"node1/sfdoors.dat": lines_with(bf.sfdoors_dat_lines(), {7: LEFT})}),
    ("USERINFO.DAT", text_node("USERINFO.DAT", {"door.sys": USERINFO_DOOR_SYS,
                                                "userinfo.dat": bf.userinfo_dat_lines()}),
     {"node1/userinfo.dat": lines_with(bf.userinfo_dat_lines(), {8: LEFT})}),
    ("GTUSER.BBS", text_node("GTUSER.BBS", {"gtuser.bbs": bf.gtuser_bbs_lines()}, ["1", "1"]),
     {}),
    ("TRIBBS.SYS", text_node("TRIBBS.SYS", {"tribbs.sys": bf.tribbs_sys_lines()}),
     {"node1/tribbs.sys": lines_with(bf.tribbs_sys_lines(), {7: LEFT})}),
]


def snapshot(top):
    """Every file under `top`: its bytes and modification time."""
    files = {}
    for directory, _, names in os.walk(top):
        for name in names:
            path = os.path.join(directory, name)
            with open(path, "rb") as f:
                files[os.path.relpath(path, top)] = (f.read(), os.stat(path).st_mtime_ns)
    return files


def set_clock(path, when):
    # Renamed into place: the door reads the file at every look at the clock.
    with open(path + ".new", "w") as f:
        f.write(when + "\n")
    os.replace(path + ".new", path)


class Call:
    """One convention: a local run, then a remote caller who answers the cursor report, waits for
    the bulletin's prompt and presses Enter after the clock has moved on."""

    def __init__(self, work, setup):
        self.board = os.path.join(work, "board")
        self.door_dir = os.path.join(work, "door")
        os.makedirs(self.board)
        os.makedirs(self.door_dir)
        self.config = setup(self.board)
        write_dated(os.path.join(self.door_dir, "BULLETIN"), BULLETIN + b"\r\n")
        self.clock = os.path.join(work, "clock")
        self.screen_dump = os.path.join(work, "local-screen.txt")
        self.before = snapshot(self.board)
        self.error = None

    def run(self):
        try:
            self.run_local()
            self.run_remote()
        except Exception as e:  # reported by each test that needs the run
            self.error = "%s: %s" % (type(e).__name__, e)
        return self

    def run_local(self):
        local = start_door(DOOR, [self.config, "LOCAL"], self.board,
                           env=dict(door_clock(), KESTREL_SCREEN_DUMP=self.screen_dump),
                           stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
        self.local_exit = finish(local, timeout=60)
        self.after_local = snapshot(self.board)
        with open(self.screen_dump, encoding="utf-8") as f:
            self.local_screen = f.read()

    def run_remote(self):
        set_clock(self.clock, START)
        caller = Caller()
        try:
            # The wall clock stands at what the file says; the monotonic one runs for the waits.
            process = start_door(DOOR, [self.config], self.door_dir,
                                 env={"KESTREL_COM1": caller.slave_name,
                                      "LD_PRELOAD": LIBFAKETIME,
                                      "FAKETIME_TIMESTAMP_FILE": self.clock,
                                      "FAKETIME_NO_CACHE": "1",
                                      "FAKETIME_DONT_FAKE_MONOTONIC": "1",
                                      "NO_FAKE_STAT": "1"},
                                 stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
            caller.close_slave()
            try:
                if not caller.wait_for(b"\x1b[6n"):
                    raise AssertionError("no cursor report request: %r" % caller.text())
                # Start-up has taken the time; the digest runs three minutes later.
                set_clock(self.clock, LATER)
                caller.send(b"\x1b[1;2R")
                if not caller.wait_for(b"Press ("):
                    raise AssertionError("no prompt: %r" % caller.text()[-300:])
                caller.send(b"\r")
                caller.press_enter_at_prompts()
            finally:
                self.exit = finish(process, timeout=60)
            caller.wait_for(b"reloads.", timeout=5)
        finally:
            self.received = caller.text()
            caller.hang_up()
        self.after = snapshot(self.board)
        self.door_files = sorted(os.listdir(self.door_dir))


@unittest.skipIf(LIBFAKETIME is None, "libfaketime is not installed")
@dates_files
class EveryBoardConvention(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.TemporaryDirectory()
        calls = {}
        for name, setup, _ in CONVENTIONS:
            calls[name] = Call(os.path.join(cls.work.name, name), setup)
        with concurrent.futures.ThreadPoolExecutor(max_workers=len(calls)) as pool:
            cls.calls = dict(zip(calls, pool.map(Call.run, calls.values())))

    @classmethod
    def tearDownClass(cls):
        cls.work.cleanup()

    def each(self):
        """Each convention's run with its expected files; a run that failed fails its case."""
        for name, _, changed in CONVENTIONS:
            call = self.calls[name]
            with self.subTest(name):
                self.assertIsNone(call.error)
            if call.error is None:
                yield name, call, changed

    def test_the_digest_and_the_farewell_reach_the_caller(self):
        for name, call, _ in self.each():
            with self.subTest(name):
                self.assertEqual(call.exit, 0)
                plain = re.sub(rb"\x1b\[[0-9;]*m", b"", call.received)
                self.assertIn(b"Welcome To The Kestrel Almanac  v2.5", plain)
                self.assertIn(b"JANE DOE Your Sysop, Sam Sysop, has this info for you today:",
                              plain)
                self.assertIn(BULLETIN, plain)
                # Centred by the cursor: 35 and 37 characters on an 80-column line.
                self.assertRegex(plain, rb"\x1b\[\d+;22fThank you for using Kestrel Almanac\r\n")
                self.assertRegex(plain, rb"\x1b\[(\d+);21fPlease wait while Test Board reloads\."
                                        rb"\x1b\[\1;58f \r\n")

    def test_the_drop_file_comes_back_with_the_minutes_left(self):
        for name, call, changed in self.each():
            with self.subTest(name):
                self.assertEqual(sorted(call.after), sorted(call.before), "files added or removed")
                for path, (original, _) in call.before.items():
                    self.assertEqual(call.after[path][0], changed.get(path, original), path)
                self.assertEqual(call.door_files, ["BULLETIN"], "no error logged")

    def test_a_local_run_touches_no_file(self):
        for name, call, _ in self.each():
            with self.subTest(name):
                self.assertEqual(call.local_exit, 0)
                self.assertEqual(call.after_local, call.before)
                self.assertIn("Returning you to DOS", call.local_screen)


if __name__ == "__main__":
    if DOOR is None:
        sys.exit("usage: test_board_conventions.py PATH-TO-kestrel-almanac")
    main()
