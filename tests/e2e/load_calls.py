"""Calls for the load runs (hang-up soak, many nodes, benchmarks): node directories in several
drop-file formats, a shared data directory, a call whose hang-up and exit are timed, and the
checks of a written-back drop file."""
import os
import random
import re
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from board_files import pcboard_dat, pcboard_sys, users_record  # noqa: E402
from door_harness import (Caller, day_key, door_clock, month_picture_name,  # noqa: E402
                          write_dated)

REAL_BOARDS = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                           "fixtures", "real-boards")
CURSOR_REPORT = b"\x1b[1;2R"
PICTURE_END = b"PICTURE-END"


# ---- drop files -------------------------------------------------------------------------------

def _lines(path):
    with open(path, "rb") as f:
        return f.read().split(b"\r\n")[:-1]


def _put_lines(path, lines):
    with open(path, "wb") as f:
        f.write(b"".join(line + b"\r\n" for line in lines))


class TextFormat:
    """A text drop file built from a real board's file (or from its layout), with the lines
    that carry the caller's name and the lines that change with the clock."""

    def __init__(self, name, build, name_lines, time_lines, minutes_line):
        self.name = name
        self._build = build
        self.name_lines = name_lines      # line -> function(user name) giving the line
        self.time_lines = time_lines      # minutes left or used: numbers that may differ
        self.minutes_line = minutes_line  # the time allowed, 16 bits: too large traps error 6

    def write(self, node, user, overflow=False):
        path = os.path.join(node, self.name)
        lines = self._build()
        for line, of in self.name_lines.items():
            lines[line - 1] = of(user).encode("cp437")
        if overflow:
            lines[self.minutes_line - 1] = b"99999"
        _put_lines(path, lines)
        return path

    @staticmethod
    def shown_name(user):
        return user

    def problems(self, path, reference, user):
        """What is wrong with a written-back file, against a reference written back for
        another caller of the same format: nothing when it is whole."""
        if not os.path.isfile(path):
            return ["%s is missing" % self.name]
        with open(path, "rb") as f:
            data = f.read()
        if not data.endswith(b"\r\n"):
            return ["%s does not end with CR LF (%d bytes)" % (self.name, len(data))]
        lines = data.split(b"\r\n")[:-1]
        if any(b"\n" in line or b"\r" in line for line in lines):
            return ["%s has a line not ended by CR LF" % self.name]
        if len(lines) != len(reference):
            return ["%s has %d lines, not %d" % (self.name, len(lines), len(reference))]
        found = []
        for n, (got, want) in enumerate(zip(lines, reference), start=1):
            if n in self.name_lines:
                want = self.name_lines[n](user).encode("cp437")
            if n in self.time_lines:
                if not re.fullmatch(rb"[ -]?\d+", got):
                    found.append("%s line %d: %r is not a number" % (self.name, n, got))
            elif got != want:
                found.append("%s line %d: %r, not %r" % (self.name, n, got, want))
        return found


def _fixture(*parts):
    return lambda: _lines(os.path.join(REAL_BOARDS, *parts))


def _sfdoors():
    return [b"42", b"", b"SECRET", b"", b"38400", b"1", b"60", b"0", b"C:\\SF\\", b"FALSE",
            b"100", b"5", b"9", b"60", b"36000", b"0", b"FALSE", b"FALSE", b"TRUE", b"FALSE",
            b"TRUE", b"FALSE", b"C:\\SF\\UP\\", b"1", b"0", b"0", b"5000", b"0", b"0", b"0",
            b"555-0100", b"SPRINGFIELD", b"GROUP7"]


def _first(user):
    return user.split(" ")[0]


def _last(user):
    return user.split(" ", 1)[1]


class PcboardFormat:
    """PCBOARD.SYS with PCBOARD.DAT and the users file: records written back in place."""

    name = "PCBOARD.SYS"
    time_bytes = {54, 55, 109, 110}  # minutes used, minutes left

    def write(self, node, user, overflow=False):
        users = os.path.join(node, "users")
        with open(os.path.join(node, "pcboard.sys"), "wb") as f:
            f.write(pcboard_sys(name=user.upper(), first=_first(user).upper()))
        with open(users, "wb") as f:
            f.write(users_record())
        with open(os.path.join(node, "pcboard.dat"), "wb") as f:
            f.write(pcboard_dat(users))
        assert not overflow, "PCBoard nodes here do not trap"
        return os.path.join(node, "pcboard.sys")

    @staticmethod
    def shown_name(user):
        return user.upper()

    def problems(self, path, reference, user):
        if not os.path.isfile(path):
            return ["PCBOARD.SYS is missing"]
        with open(path, "rb") as f:
            data = f.read()
        if len(data) != 128:
            return ["PCBOARD.SYS has %d bytes, not 128" % len(data)]
        want = bytearray(reference)
        want[84:109] = user.upper().encode("cp437").ljust(25, b" ")
        want[25:40] = _first(user).upper().encode("cp437").ljust(15, b" ")
        found = ["PCBOARD.SYS byte %d: %d, not %d" % (i, data[i], want[i])
                 for i in range(128) if i not in self.time_bytes and data[i] != want[i]]
        with open(os.path.join(os.path.dirname(path), "users"), "rb") as f:
            users = f.read()
        if len(users) != 400:
            found.append("the users file has %d bytes, not 400" % len(users))
        return found

    @staticmethod
    def reference_of(path):
        with open(path, "rb") as f:
            return f.read()


FORMATS = {
    "DOOR.SYS": TextFormat("DOOR.SYS", _fixture("enigma", "s1-sysop-node1", "node1", "DOOR.SYS"),
                           {10: str}, {19}, 19),
    "DORINFO1.DEF": TextFormat("DORINFO1.DEF",
                               _fixture("enigma", "s1-sysop-node1", "node1", "DORINFO1.DEF"),
                               {7: _first, 8: _last}, {12}, 12),
    "CALLINFO.BBS": TextFormat("CALLINFO.BBS", _fixture("x84", "node3", "CALLINFO.BBS"),
                               {1: str}, {5, 9}, 5),
    "SFDOORS.DAT": TextFormat("SFDOORS.DAT", _sfdoors, {2: str, 4: _first}, {7}, 7),
    "PCBOARD.SYS": PcboardFormat(),
}
TEXT_FORMATS = [name for name, f in FORMATS.items() if isinstance(f, TextFormat)]


def reference_of(fmt, path):
    """What a later check compares a written-back file with."""
    if isinstance(fmt, PcboardFormat):
        return fmt.reference_of(path)
    return _lines(path)


def write_node(root, number, fmt_name, user, overflow=False):
    """A node directory with its drop file and the door's configuration; returns
    (configuration path, drop-file path)."""
    node = os.path.join(root, "node%d" % number)
    os.makedirs(node, exist_ok=True)
    drop = FORMATS[fmt_name].write(node, user, overflow)
    config = os.path.join(node, "kestrel.cfg")
    with open(config, "wb") as f:
        f.write(("%s\r\nTest Board\r\nSam\r\nSysop\r\n" % drop).encode())
    return config, drop


def leftovers(node, drop):
    """Files in a node directory beyond what the board put there (a temporary file left by
    a half-done write-back, for instance)."""
    known = {"kestrel.cfg", os.path.basename(drop), "users", "pcboard.dat"}
    return sorted(set(os.listdir(node)) - known)


# ---- the shared data directory ----------------------------------------------------------------

def write_data_dir(path, history_lines=0, other_days=0, picture_bytes=0, bulletin_lines=0):
    """The door's current directory: the test day's history (numbered, so each line can be
    looked for), the month's picture ending in PICTURE_END, a small picture of the day, a
    bulletin dated on the day."""
    os.makedirs(path, exist_ok=True)
    day = day_key()
    other = "01-01" if day != "01-01" else "01-02"
    with open(os.path.join(path, "HISTORY.DAT"), "wb") as f:
        for i in range(history_lines):
            f.write(b"%s Event number %d of today\r\n" % (day.encode(), i))
        for i in range(other_days):
            f.write(b"%s Event number %d of another day\r\n" % (other.encode(), i))
    if picture_bytes:
        row = b"\x1b[1;31m" + b"#" * 70 + b"\r\n"
        picture = row * (picture_bytes // len(row))
        # The door never sends a picture's last byte.
        picture += b"\x1b[0m" + PICTURE_END + b"!!"
        with open(os.path.join(path, month_picture_name()), "wb") as f:
            f.write(picture)
        with open(os.path.join(path, day + ".ANS"), "wb") as f:
            f.write(b"\x1b[1;32mThe picture of the day.\r\n!")
    if bulletin_lines:
        write_dated(os.path.join(path, "BULLETIN"),
                    b"".join(b"Bulletin line %d\r\n" % i for i in range(bulletin_lines)))


# ---- a call -----------------------------------------------------------------------------------

class Call:
    """One run of the door on the test day for a caller on a pseudo-terminal, its exit timed by
    a waiter."""

    def __init__(self, door, config, cwd, board_connection=False, env=None, console="none",
                 sysop=False, args=()):
        """The caller's pseudo-terminal is COM1 (KESTREL_COM1), or with `board_connection`
        the door's standard input and output ("FD"). With `sysop`, the console is a
        pseudo-terminal of its own (`self.sysop`) whose screen is read and keys typed."""
        self.caller = Caller()
        self.sysop = Caller() if sysop else None
        if self.sysop is not None:
            console = self.sysop.slave_name
        full_env = dict(os.environ, **door_clock())
        full_env.update({"KESTREL_COM1": self.caller.slave_name, "KESTREL_CONSOLE": console})
        full_env.update(env or {})
        line = self.caller.slave if board_connection else subprocess.DEVNULL
        self.process = subprocess.Popen([door, config] + (["FD"] if board_connection else [])
                                        + list(args),
                                        cwd=cwd, env=full_env, stdin=line, stdout=line,
                                        stderr=subprocess.DEVNULL)
        self.caller.close_slave()
        if self.sysop is not None:
            self.sysop.close_slave()
        self.exited_at = None
        self._waiter = threading.Thread(target=self._wait, daemon=True)
        self._waiter.start()

    def _wait(self):
        self.process.wait()
        self.exited_at = time.monotonic()

    def seen(self, needle, timeout=30, start=0):
        """Where `needle` ends after byte `start` of what the caller received, or None."""
        return self.caller.wait_for(needle, timeout, start)

    def end(self, limit=30):
        """The exit code, after at most `limit` seconds; a door still running is killed."""
        self._waiter.join(limit)
        try:
            if self._waiter.is_alive():
                self.process.kill()
                self._waiter.join()
                raise AssertionError("the door did not end within %d s" % limit)
            return self.process.returncode
        finally:
            self.caller.hang_up()
            if self.sysop is not None:
                self.sysop.hang_up()

    def hang_up_to_exit(self):
        return max(0.0, self.exited_at - self.caller.hung_up_at)


# ---- a call's script and where it hangs up ----------------------------------------------------

# Each step: what the door shows, what the caller answers, and the longest random wait before a
# hang-up placed at that step.
ANSI_STEPS = [
    ("ANSI detection", b"\x1b[6n", CURSOR_REPORT, 1.9),
    ("digest", b"Welcome To The", None, 0.3),
    ("picture question", b"Of The Month?", b"Y", 0.5),
    ("picture", b"<Press ENTER To End Display>", None, 0.05),
    ("after the picture", PICTURE_END, b"\r", 0.5),
    ("day question", b"of The Day?", b"N", 0.5),
    ("bulletin page", b") to Exit \x1b", b"\r", 0.5),
    ("last prompt", b") to Continue \x1b", b"\r", 0.5),
    ("farewell", None, None, 0.005),
]
PLAIN_STEPS = [
    ("ANSI detection", b"\x1b[6n", None, 1.9),
    ("digest", b"Welcome To The", None, 0.3),
    ("bulletin page", b"(E) to Exit", b"\r", 0.5),
    ("last prompt", b"to Continue \r\n", b"\r", 0.5),
    ("farewell", None, None, 0.005),
]
# The sysop's F10 at the picture-of-the-day question opens chat; the caller hangs up in it.
SYSOP_F10 = ("sysop", b"\x1b[21~")
CHAT_STEPS = ANSI_STEPS[:5] + [
    ("day question", b"of The Day?", SYSOP_F10, 0.5),
    ("chat", b"Sysop CHAT active at ", b"Hello sysop", 0.5),
]
def drive(call, steps, hang_up_at, rng, timeout=30):
    """Runs the call's script up to step `hang_up_at` and hangs up there at a random moment."""
    at = 0
    for index, (what, needle, answer, window) in enumerate(steps):
        if needle is not None:
            at = call.seen(needle, timeout, at)
            if at is None:
                raise AssertionError("%s: never saw %r; last bytes %r"
                                     % (what, needle, call.caller.text()[-300:]))
        if index == hang_up_at:
            time.sleep(rng.uniform(0, window))
            call.caller.hang_up()
            return
        if answer == SYSOP_F10:
            call.sysop.send(answer[1])
        elif answer is not None:
            call.caller.send(answer)
    raise AssertionError("no step %d" % hang_up_at)


# For scripts of a long digest: it streams whole, so that hang-ups land inside it (its pages
# are tried on their own).
NO_PAGES = ("NOPAUSE",)
# A step's answer: from here on the caller presses Enter at every "... to Continue" prompt.
PAGES = "pages"


def complete(call, steps, timeout=30):
    """Runs the whole script; the caller stays on the line until the door ends."""
    at = 0
    for what, needle, answer, _ in steps:
        if answer is PAGES:
            call.caller.press_enter_at_prompts(at)
            continue
        if needle is not None:
            at = call.seen(needle, timeout, at)
            if at is None:
                raise AssertionError("%s: never saw %r; last bytes %r"
                                     % (what, needle, call.caller.text()[-300:]))
        if answer is not None:
            call.caller.send(answer)


def reference_drop_files(door, root, data, steps, args=()):
    """Runs one whole call per format, each caller staying on the line to the end; returns
    each format's written-back drop file as later checks compare it."""
    refs = {}
    errors = []

    def run(index, name):
        try:
            config, drop = write_node(root, index, name, "Ref Caller")
            call = Call(door, config, data, args=args)
            try:
                complete(call, steps)
                if not call.seen(b"reloads."):
                    raise AssertionError("no farewell: %r" % call.caller.text()[-300:])
            finally:
                code = call.end()
            if code != 0:
                raise AssertionError("exit code %d" % code)
            refs[name] = reference_of(FORMATS[name], drop)
        except AssertionError as e:
            errors.append("reference %s: %s" % (name, e))

    threads = [threading.Thread(target=run, args=(i, n)) for i, n in enumerate(FORMATS)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    if errors:
        raise AssertionError("; ".join(errors))
    return refs


def percentiles(values):
    """The spread of some seconds, in one line."""
    ordered = sorted(values)
    if not ordered:
        return "no values"
    pick = lambda q: ordered[min(len(ordered) - 1, int(q * len(ordered)))]  # noqa: E731
    return "min %.3f  median %.3f  p90 %.3f  max %.3f s" % (
        ordered[0], pick(0.5), pick(0.9), ordered[-1])


def new_rng():
    """A random generator and its seed, KESTREL_LOAD_SEED when set, so a run can be repeated."""
    seed = int(os.environ.get("KESTREL_LOAD_SEED", random.SystemRandom().randrange(1 << 30)))
    return seed, random.Random(seed)

