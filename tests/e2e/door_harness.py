"""Runs the built door as a board would: a caller on a pseudo-terminal, read continuously so the
door never blocks on a full buffer, every run under a hard time limit, on the test's own day."""
import datetime
import glob
import os
import pty
import select
import shlex
import shutil
import socket
import subprocess
import sys
import threading
import time
import unittest


class Caller:
    """The caller's side of a line: everything the door sends is collected."""

    def __init__(self, fd=None, enter=b"\r"):
        """A pseudo-terminal's master, or with `fd` any connected descriptor (a socket), which
        the caller then owns; `enter` is what the caller's Enter key sends."""
        if fd is None:
            self.master, self.slave = pty.openpty()
            self.slave_name = os.ttyname(self.slave)
        else:
            self.master, self.slave, self.slave_name = fd, None, None
        self.enter = enter
        self.received = bytearray()
        self._lock = threading.Lock()
        self._stop = False
        self._enter_from = None  # with press_enter_at_prompts: where the next prompt is sought
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()

    def _read(self):
        while not self._stop:
            ready, _, _ = select.select([self.master], [], [], 0.05)
            if not ready:
                continue
            try:
                data = os.read(self.master, 65536)
            except OSError:
                # No slave open yet (or any more): the door may still be about to open it.
                time.sleep(0.02)
                continue
            if not data:
                time.sleep(0.02)
                continue
            with self._lock:
                self.received += data
            self._answer_prompts()

    def _answer_prompts(self):
        with self._lock:
            prompts = 0
            while self._enter_from is not None:
                at = self.received.find(b"to Continue", self._enter_from)
                if at < 0:
                    break
                self._enter_from = at + 1
                prompts += 1
        try:
            for _ in range(prompts):
                self.send(self.enter)
        except OSError:
            pass  # the door has gone: nobody to answer

    def press_enter_at_prompts(self, start=None):
        """From now on the caller presses Enter at every "... to Continue" prompt after byte
        `start` (by default what has come so far), as a reader does once the screen is read."""
        with self._lock:
            self._enter_from = len(self.received) if start is None else start
        self._answer_prompts()

    def text(self):
        with self._lock:
            return bytes(self.received)

    def wait_for(self, needle, timeout=30, start=0):
        """Where `needle` ends in what came from byte `start` on; None when it did not come."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            at = self.text().find(needle, start)
            if at >= 0:
                return at + len(needle)
            time.sleep(0.02)
        return None

    def send(self, data):
        os.write(self.master, data)

    def close_slave(self):
        """Drops the test's own copy of the slave, so a hang-up can really happen."""
        if self.slave is not None:
            os.close(self.slave)
            self.slave = None

    # When the caller's side of the line closed (for timing the door's end).
    hung_up_at = None

    def hang_up(self):
        if self.master is None:
            return
        self._stop = True
        self._reader.join()
        self.close_slave()
        self.hung_up_at = time.monotonic()
        os.close(self.master)
        self.master = None


# libfaketime, preloaded directly: the faketime wrapper names its shared memory after its
# process id and fails when a name left by a killed run comes round again.
LIBFAKETIME = next(iter(glob.glob("/usr/lib/*/faketime/libfaketime.so.1")), None)


def fake_clock(setting):
    """The environment that runs the door's clock as libfaketime's `setting` says (for example
    "@2026-12-21 10:00:00", or "@2026-12-21 10:00:00 x10" for ten times as fast). File times
    are never shifted: the test dates its files itself (write_dated)."""
    if LIBFAKETIME is None:
        raise unittest.SkipTest("libfaketime is not installed")
    return {"LD_PRELOAD": LIBFAKETIME, "FAKETIME": setting, "NO_FAKE_STAT": "1"}


# The day of every call the tests make: the door's clock starts at 10:00 on it, and every file
# whose date the door reads is dated on it, never by the real clock. KESTREL_TEST_DAY
# (YYYY-MM-DD) moves it; the tests marked dates_files also run on a second day.
TEST_DAY = datetime.datetime.combine(
    datetime.date.fromisoformat(os.environ.get("KESTREL_TEST_DAY", "2026-12-21")),
    datetime.time(10))
# The door's names of the months, eight letters at most: its pictures of the month.
# Every question the detection asks the caller's terminal, sent together: the ANSI question,
# the character-set probe and the size probe.
DETECTION_BURST = b" \x1b[6n\r\xc3\xa9\x1b[6n\x1b[255;255H\x1b[6n"

MONTHS = ["January", "February", "March", "April", "May", "June", "July", "August",
          "Septembr", "October", "November", "December"]


def door_clock(speed=None):
    """The environment that starts the door's clock at 10:00 on the test day, `speed` times as
    fast when given."""
    setting = TEST_DAY.strftime("@%Y-%m-%d %H:%M:%S")
    return fake_clock(setting if speed is None else "%s x%d" % (setting, speed))


def shell_words(env):
    """`env` as assignments to put before a command a shell runs (in a tmux pane)."""
    return " ".join("%s=%s" % (name, shlex.quote(value)) for name, value in env.items())


def day_key(days=0):
    """"MM-DD" of the test day, or of `days` after it, as the door's data files date a line
    and name the picture of the day."""
    return (TEST_DAY + datetime.timedelta(days=days)).strftime("%m-%d")


def month_picture_name():
    """The name of the test day's picture of the month."""
    return MONTHS[TEST_DAY.month - 1] + ".ANS"


def write_dated(path, data, days=0):
    """Writes `data` to `path` and dates the file at 09:00 on the test day, or `days` after it
    (before it when negative). libfaketime does not shift the file times the door reads: a file
    left with the real time is dated the real day, whatever the door's clock says."""
    with open(path, "wb") as f:
        f.write(data)
    when = (TEST_DAY + datetime.timedelta(days=days, hours=-1)).timestamp()
    os.utime(path, (when, when))
    return path


# With KESTREL_ONLY_DATED=1 only the tests marked dates_files run (on the second day, in CI).
ONLY_DATED = os.environ.get("KESTREL_ONLY_DATED") == "1"


def dates_files(test):
    """Marks a test, or a class of them, whose fixtures the door dates: bulletins by their file
    times, history lines and pictures by the day's key or the month's name."""
    test.dates_files = True
    return test


def _each_test(suite):
    for item in suite:
        if isinstance(item, unittest.TestSuite):
            yield from _each_test(item)
        else:
            yield item


def main():
    """Runs the test file's tests as unittest.main does; with KESTREL_ONLY_DATED=1 only those
    marked dates_files, and none marked is a failure."""
    if not ONLY_DATED:
        unittest.main()
        return
    tests = unittest.defaultTestLoader.loadTestsFromModule(sys.modules["__main__"])
    dated = [t for t in _each_test(tests)
             if getattr(type(t), "dates_files", False)
             or getattr(getattr(t, t._testMethodName, None), "dates_files", False)]
    if not dated:
        sys.exit("KESTREL_ONLY_DATED: no test here is marked dates_files")
    print("on %s: %d tests whose files are dated" % (TEST_DAY.date(), len(dated)),
          file=sys.stderr)
    result = unittest.TextTestRunner().run(unittest.TestSuite(dated))
    sys.exit(0 if result.wasSuccessful() else 1)


def start_door(door, args, cwd, env=None, stdin=None, stdout=None):
    full_env = dict(os.environ)
    full_env.setdefault("KESTREL_CONSOLE", "none")
    full_env.setdefault("KESTREL_SYSLOG", "off")  # the tests' calls are nobody's to log
    full_env.update(env or {})
    return subprocess.Popen([door] + args, cwd=cwd, env=full_env, stdin=stdin,
                            stdout=stdout, stderr=subprocess.PIPE)


def finish(process, timeout=60):
    """Waits for the door with a hard limit; a door that hangs is killed and fails the test."""
    try:
        process.wait(timeout=timeout)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()
        raise AssertionError("the door did not end within %d s" % timeout)
    finally:
        if process.stderr is not None:
            process.stderr.close()
    return process.returncode


class DoorCall:
    """A door run with its caller: `caller` and `process` are set by the subclass."""

    caller = None
    process = None

    def expect(self, needle, start=0, timeout=30):
        """Where `needle` ends in what the caller received after byte `start`; fails the test
        with the last bytes when it never comes."""
        at = self.caller.wait_for(needle, timeout, start)
        if at is None:
            raise AssertionError("%r never came: %r" % (needle, self.caller.text()[-400:]))
        return at

    def end(self):
        try:
            return finish(self.process, timeout=60)
        finally:
            self.caller.hang_up()


def loopback_pair():
    """A TCP connection on loopback: the caller's end and the board's."""
    listener = socket.create_server(("127.0.0.1", 0))
    client = socket.create_connection(listener.getsockname())
    board_end, _ = listener.accept()
    listener.close()
    return client, board_end


def door_for_others(door, directory):
    """A copy of the program in `directory` that any user may run: the build may lie where
    another user cannot reach (a checkout in a private directory)."""
    program = os.path.join(directory, os.path.basename(door))
    shutil.copy(door, program)
    os.chmod(program, 0o755)
    return program


def rss_kib(pid):
    """The process's resident memory now."""
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0
