#!/usr/bin/python3
"""The door's benchmarks gathered in one table: idle CPU at a prompt (the program, once past the
port's idle refreshes, and the port's wait loop alone), CPU per byte a caller sends to a prompt
against cat, the digest against grep -F and its peak memory (bench_digest), three 1M-line lists
shown by the door against grep -F -c, a 1 MB picture's time and CPU against cat on four kinds of
line, the ANSI detection's end after the answers and after a hang-up, the greeting behind a
round trip, after a terminal that answers only the first question, and after the terminal's
answers (with and without the caller's Nagle), the writes of the first page, hang-up to exit,
200 doors waiting at once against the floor of a bare wait, and the telnet service's wrapper
against DOOR32.SYS (service_bench.py).
Run by ./run bench; bench/README.md says what each figure measures.

Usage: door_bench.py BUILD-DIR [--quick] [--only service] [--wrapper PATH]
  (--quick: shorter runs, for a look, not for figures; --only service: the wrapper's rows alone)
"""
import argparse
import os
import re
import select
import socket
import subprocess
import sys
import tempfile
import threading
import time
import tty
from datetime import date, timedelta

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "tests", "e2e"))
import load_calls as lc  # noqa: E402
from board_files import write_text_node  # noqa: E402
from door_harness import (MONTHS, TEST_DAY, day_key, door_clock, loopback_pair,  # noqa: E402
                          month_picture_name)

PROMPT = b"Press ("
PICTURE_START = b"PICTURE-START"
GREETING = b"Welcome To The"
WELCOME = b"Welcome To The Kestrel Almanac"  # the greeting's whole text
LISTS_END = b"LISTS-END"  # on the last list's last line
QUESTION = b"\x1b[6n"
# A CP437 terminal of 24 rows answering the detection in turn: its cursor after the question's
# blank, after the two bytes of the charset probe's "\xc3\xa9" (two columns: no UTF-8), and in
# the farthest corner the size probe moves to.
REPORTS = [lc.CURSOR_REPORT, b"\x1b[1;3R", b"\x1b[24;80R"]
# The round trip the detection's answers are held for, and how long the idle door waits: past
# the port's refreshes at about 50 and 110 s idle.
ROUND_TRIP = 0.1
LONG_IDLE = 120
# The caller's lines: a pseudo-terminal as COM1, a socketpair the door speaks telnet on as its
# standard input and output (FD TELNET), a loopback connection handed over with DOOR32.SYS (its
# telnet decoded and 255 escaped), and the same with NOTELNET (the door's bytes as they are).
LINES = ("pty", "socketpair", "tcp", "tcp-plain")
LINE_NAMES = {"pty": "pty", "socketpair": "socketpair, FD TELNET",
              "tcp": "loopback TCP, DOOR32.SYS", "tcp-plain": "loopback TCP, DOOR32.SYS NOTELNET"}
# The telnet service's wrapper, as built beside the door.
WRAPPER = "kestrel-telnet-node"


def bench_clock():
    """The test day's clock (door_clock) with the monotonic clock left real: libfaketime's
    costs the door CPU at each of its many looks, which no installed door pays."""
    return dict(door_clock(), FAKETIME_DONT_FAKE_MONOTONIC="1")


def cpu_seconds(pid):
    """CPU time the process has used so far, from the scheduler's nanosecond count."""
    try:
        with open("/proc/%d/schedstat" % pid) as f:
            return int(f.read().split()[0]) / 1e9
    except (OSError, ValueError, IndexError):
        with open("/proc/%d/stat" % pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


class Lines:
    """Callers on pseudo-terminals, all read by one thread. The test keeps each slave open, so
    no caller hangs up by accident and no master reports a hang-up before the door opens it."""

    def __init__(self):
        self.masters = {}
        self.received = {}
        self._lock = threading.Lock()
        self._stop = False
        self._poll = select.poll()
        self._thread = threading.Thread(target=self._read, daemon=True)
        self._thread.start()

    def open(self):
        master, slave = os.openpty()
        with self._lock:
            self.masters[master] = slave
            self.received[master] = bytearray()
            self._poll.register(master, select.POLLIN)
        return master, os.ttyname(slave)

    def _read(self):
        while not self._stop:
            for fd, _ in self._poll.poll(50):
                try:
                    data = os.read(fd, 65536)
                except OSError:
                    data = b""
                with self._lock:
                    if fd in self.received:
                        self.received[fd] += data

    def text(self, master):
        with self._lock:
            return bytes(self.received[master])

    def wait_all(self, needle, timeout):
        deadline = time.monotonic() + timeout
        waiting = set(self.masters)
        while waiting and time.monotonic() < deadline:
            waiting = {m for m in waiting if needle not in self.text(m)}
            time.sleep(0.05)
        return not waiting

    def close(self):
        self._stop = True
        self._thread.join()
        for master, slave in self.masters.items():
            os.close(slave)
            os.close(master)


def start(door, config, cwd, env, args=(), stdio=subprocess.DEVNULL, pass_fds=(), trace=None,
          session=False, test_day=True):
    """The door started; with `trace`, a file, under strace writing there each write to any
    descriptor (the door's clock set for the door alone: strace's time stamps stay real); with
    `session`, in a session of its own, whose processes can all be ended together; without
    `test_day`, on the real clock, libfaketime not loaded."""
    full = dict(os.environ, **(bench_clock() if test_day else {}))
    full.update(env)
    command = [door, config, *args]
    if trace is not None:
        command = ["strace", "-f", "-qq", "-ttt", "-y", "-xx", "-s", str(1 << 20), "-o", trace,
                   "-e", "trace=write,writev,pwrite64,send,sendto,sendmsg", "-e", "signal=none",
                   *["-E%s=%s" % kv for kv in full.items() if kv not in os.environ.items()],
                   *command]
        full = dict(os.environ, **env)
    started_at = time.monotonic()
    p = subprocess.Popen(command, cwd=cwd, env=full, stdin=stdio, stdout=stdio,
                         stderr=subprocess.DEVNULL, pass_fds=pass_fds, start_new_session=session)
    p.started_at = started_at
    return p


def line_pair(kind, nodelay=True):
    """A caller's line of `kind` (one of LINES): the caller's descriptor and the far end's, a
    pseudo-terminal's raw slave or a socket. On TCP the caller's end has TCP_NODELAY unless
    `nodelay` is false (Nagle's algorithm on, as a telnet client may leave it)."""
    if kind == "pty":
        master, slave = os.openpty()
        tty.setraw(slave)
        return master, slave
    if kind == "socketpair":
        caller, far = socket.socketpair()
    else:
        caller, far = loopback_pair()
        if nodelay:
            # The caller's answers leave when written: held for an ACK they would be timed as
            # the door's delay.
            caller.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    return caller.detach(), far.detach()


def door32_node(root, n, fd):
    """Node `n` under `root` as a board leaves it for a caller on socket `fd`: its DOOR32.SYS
    and the door's configuration, whose path it returns."""
    # Comm type 2, a socket, and its descriptor; the caller's names, level, minutes, ANSI.
    drop = ["2", str(fd), "38400", "Bench BBS", "1", "Bench Caller", "Bench", "20", "60", "1",
            "1"]
    return write_text_node(os.path.join(root, "door32-%d" % n), "DOOR32.SYS",
                           {"DOOR32.SYS": drop})


def door_on(kind, door, root, n, data, args=(), nodelay=True, trace=None):
    """The door started in `data` for a caller on a line of `kind`, node `n` under `root`;
    returns the caller's descriptor and the process, whose `line` is the door's end of the
    line (a socket's descriptor, a pseudo-terminal's name) and `started_at` its start."""
    caller, far = line_pair(kind, nodelay)
    env = {"KESTREL_CONSOLE": "none"}
    line = far
    if kind.startswith("tcp"):
        if kind == "tcp-plain":
            args = ["NOTELNET", *args]
        config = door32_node(root, n, far)
        p = start(door, config, data, env, args, pass_fds=(far,), trace=trace)
    else:
        config, _ = lc.write_node(root, n, "DOOR.SYS", "Bench Caller")
        if kind == "pty":
            line = env["KESTREL_COM1"] = os.ttyname(far)
            p = start(door, config, data, env, args, trace=trace)
        else:
            p = start(door, config, data, env, ["FD", "TELNET", *args], stdio=far, trace=trace)
    os.close(far)
    p.line = line
    return caller, p


def stop(processes):
    for p in processes:
        if p.poll() is None:
            p.terminate()
    for p in processes:
        try:
            p.wait(timeout=10)
        except subprocess.TimeoutExpired:
            p.kill()
            p.wait()


def prompt_dir(root):
    """A data directory where the door shows a bulletin and waits at its Enter prompt."""
    data = os.path.join(root, "data")
    lc.write_data_dir(data, bulletin_lines=1)
    return data


# The idle doors: the caller silent with no console, with a silent console on a terminal, and
# with the door's own terminal at end of file.
IDLE_CASES = ("caller silent, no console", "caller silent, console silent",
              "console at end of file")


def idle_cpu(door, root, seconds, which=IDLE_CASES):
    """Percent of one core that one door uses waiting at a prompt, for each of `which`
    (IDLE_CASES), all at once."""
    data = prompt_dir(root)
    lines = Lines()
    cases = []
    try:
        for n, what in enumerate(which):
            config, _ = lc.write_node(root, n, "DOOR.SYS", "Idle Caller")
            master, name = lines.open()
            env = {k: v for k, v in os.environ.items() if k != "KESTREL_CONSOLE"}
            env.update(bench_clock())
            env["KESTREL_COM1"] = name
            stdio = subprocess.DEVNULL
            console = None
            if what == IDLE_CASES[0]:
                env["KESTREL_CONSOLE"] = "none"
            else:
                # The console is the door's own terminal: its standard input and output.
                console, console_slave = os.openpty()
                stdio = console_slave
            p = subprocess.Popen([door, config], cwd=data, env=env, stdin=stdio, stdout=stdio,
                                 stderr=subprocess.DEVNULL)
            if console is not None:
                os.close(console_slave)
                console = Drain(console)
            cases.append([what, p, master, console])
        if not lines.wait_all(PROMPT, 60):
            raise SystemExit("idle: not every door reached its prompt")
        time.sleep(1)
        for case in cases:
            if case[0] == IDLE_CASES[2]:
                case[3].close()  # the terminal's other side goes away: end of file
                case[3] = None
        time.sleep(0.5)
        before = [cpu_seconds(c[1].pid) for c in cases]
        start_at = time.monotonic()
        time.sleep(seconds)
        spent = [cpu_seconds(c[1].pid) - b for c, b in zip(cases, before)]
        elapsed = time.monotonic() - start_at
        alive = [c[1].poll() is None for c in cases]
        return [(c[0], 100.0 * s / elapsed, a) for c, s, a in zip(cases, spent, alive)]
    finally:
        stop([c[1] for c in cases])
        for c in cases:
            if c[3] is not None:
                c[3].close()
        lines.close()


class Drain:
    """Reads a terminal's output until told to stop, so the door never waits for room; stopped
    before the descriptor closes (a read in progress would keep the terminal open)."""

    def __init__(self, fd):
        self.fd = fd
        self._stop = False
        self._thread = threading.Thread(target=self._run, daemon=True)
        self._thread.start()

    def _run(self):
        while not self._stop:
            ready, _, _ = select.select([self.fd], [], [], 0.05)
            if ready:
                try:
                    os.read(self.fd, 65536)
                except OSError:
                    time.sleep(0.05)

    def close(self):
        self._stop = True
        self._thread.join()
        os.close(self.fd)


# A caller typing at 115200 baud, ten bits a byte, in pieces of a UART's 16-byte FIFO.
CALLER_RATE = 11520
CALLER_PIECE = 16


def paced_cpu(fd, pid, seconds):
    """Writes bytes no prompt takes (0x01) into the line at CALLER_RATE for `seconds`; returns
    the CPU seconds the process used per byte sent."""
    piece = b"\x01" * CALLER_PIECE
    every = CALLER_PIECE / CALLER_RATE
    before = cpu_seconds(pid)
    sent = 0
    due = time.monotonic()
    end = due + seconds
    while due < end:
        os.write(fd, piece)
        sent += len(piece)
        due += every  # on a schedule, so that late wake-ups do not slow the rate
        time.sleep(max(0.0, due - time.monotonic()))
    time.sleep(0.2)  # the last pieces taken
    return (cpu_seconds(pid) - before) / sent


def typed_at_prompt(door, root, seconds, runs):
    """Best CPU seconds per byte for the door at an Enter prompt on a pty while the caller
    streams bytes it ignores, and for cat reading the same stream from a raw pty."""
    data = prompt_dir(root)
    lines = Lines()
    door_cpu, cat_cpu = [], []
    try:
        for n in range(runs):
            config, _ = lc.write_node(root, n, "DOOR.SYS", "Typing Caller")
            master, name = lines.open()
            p = start(door, config, data, {"KESTREL_COM1": name, "KESTREL_CONSOLE": "none"})
            try:
                if not lines.wait_all(PROMPT, 60):
                    raise SystemExit("typing: the door never reached its prompt")
                door_cpu.append(paced_cpu(master, p.pid, seconds))
            finally:
                stop([p])

            caller, far = line_pair("pty")
            p = subprocess.Popen(["cat"], stdin=far, stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL)
            os.close(far)
            try:
                time.sleep(0.3)  # cat started and waiting
                cat_cpu.append(paced_cpu(caller, p.pid, seconds))
            finally:
                os.close(caller)  # cat's end of file
                p.wait()
    finally:
        lines.close()
    return min(door_cpu), min(cat_cpu)


def many_idle(door, root, count, seconds):
    """Total CPU, in percent of one core, of `count` doors all waiting at a prompt."""
    data = prompt_dir(root)
    lines = Lines()
    processes = []
    try:
        for n in range(count):
            config, _ = lc.write_node(root, n, "DOOR.SYS", "Idle Caller")
            _, name = lines.open()
            processes.append(start(door, config, data, {"KESTREL_COM1": name,
                                                        "KESTREL_CONSOLE": "none"}))
        if not lines.wait_all(PROMPT, 120):
            raise SystemExit("many idle: not every door reached its prompt")
        time.sleep(1)
        before = sum(cpu_seconds(p.pid) for p in processes)
        start_at = time.monotonic()
        time.sleep(seconds)
        spent = sum(cpu_seconds(p.pid) for p in processes) - before
        elapsed = time.monotonic() - start_at
        alive = sum(p.poll() is None for p in processes)
        return 100.0 * spent / elapsed, alive
    finally:
        stop(processes)
        lines.close()


def picture_file(path, size):
    row = b"\x1b[1;31m" + b"#" * 70 + b"\r\n"
    with open(path, "wb") as f:
        f.write(b"\x1b[0m" + PICTURE_START + row * (size // len(row)) + lc.PICTURE_END + b"!!")


class Terminal:
    """The caller's terminal on a line: it reads what comes and answers the cursor questions
    (REPORTS in turn), the first `answers` of them (all when None), each `delay` seconds after
    it came (a round trip of the line), each answer its own write as a terminal's are."""

    def __init__(self, fd, answers=None, delay=0.0):
        self.fd = fd
        self.answers = answers
        self.delay = delay
        self.buf = bytearray()
        self.asked = 0
        self.first_byte_at = None
        self.answered_at = []  # the moment each answer was sent
        self._look_from = 0  # where the next question is looked for
        self._found_to = 0  # where the last needle found ends
        self._due = []  # (moment, answer) not yet sent

    def _send_due(self):
        while self._due and self._due[0][0] <= time.monotonic():
            self.answered_at.append(time.monotonic())
            os.write(self.fd, self._due.pop(0)[1])

    def _questions(self, now):
        while (at := self.buf.find(QUESTION, self._look_from)) >= 0:
            self._look_from = at + len(QUESTION)
            if self.answers is None or self.asked < self.answers:
                report = REPORTS[min(self.asked, len(REPORTS) - 1)]
                self._due.append((now + self.delay, report))
            self.asked += 1
        self._look_from = max(self._look_from, len(self.buf) - len(QUESTION) + 1)

    def take(self, data, now):
        """Bytes read from the line at `now`: the questions in them answered as they come."""
        if self.first_byte_at is None:
            self.first_byte_at = now
        self.buf += data
        self._questions(now)
        self._send_due()

    def until(self, needle, limit=60):
        """Reads and answers until `needle` has come after the last one found; returns the
        moment the piece holding it came."""
        deadline = time.monotonic() + limit
        while time.monotonic() < deadline:
            self._send_due()
            wait = 0.5 if not self._due else max(0.0, self._due[0][0] - time.monotonic())
            ready, _, _ = select.select([self.fd], [], [], wait)
            if not ready:
                continue
            try:
                data = os.read(self.fd, 1 << 16)
            except OSError:
                time.sleep(0.005)  # the door has not opened its side yet
                continue
            now = time.monotonic()
            if not data:
                break
            self.take(data, now)
            at = self.buf.find(needle, max(self._found_to,
                                           len(self.buf) - len(data) - len(needle) + 1))
            if at >= 0:
                self._found_to = at + len(needle)
                return now
        raise SystemExit("%r never came; last bytes %r" % (needle, bytes(self.buf[-200:])))


def asleep(pid):
    """Waits until the process sleeps (cat in its first read): its start is not timed."""
    deadline = time.monotonic() + 5
    while time.monotonic() < deadline:
        time.sleep(0.02)
        with open("/proc/%d/stat" % pid) as f:
            if f.read().rsplit(")", 1)[1].split()[0] == "S":
                return
    raise SystemExit("cat never waited for its input")


# Once a picture's end has come, the writer is given this long to finish its last call before
# its CPU is read.
SETTLE = 0.02


def picture(door, root, size, runs):
    """Per kind of line (LINES), best of the runs, interleaved: the seconds from the request to
    a picture's end at the caller, and the CPU seconds it took, for the door (the request the
    caller's Y) and for cat writing the same file into the same kind of line (the request the
    end of a pipe it reads first: `cat REQUEST FILE HOLD`, the last pipe holding it, alive,
    until its CPU is read). For reference on a pseudo-terminal, dd writing it in 256-byte
    blocks against cat, both from their first bytes to the end."""
    data = os.path.join(root, "data")
    os.makedirs(data)
    path = os.path.join(data, month_picture_name())
    picture_file(path, size)
    door_runs = {kind: [] for kind in LINES}  # (seconds, CPU seconds)
    cat_runs = {kind: [] for kind in LINES}
    cat_streams, block_streams = [], []  # first byte to the end, pty
    node = 0
    for _ in range(runs):
        for kind in LINES:
            caller, far = line_pair(kind)
            request, ask = os.pipe()
            hold, release = os.pipe()
            p = subprocess.Popen(["cat", "/dev/fd/%d" % request, path, "/dev/fd/%d" % hold],
                                 stdout=far, pass_fds=(request, hold))
            for fd in (far, request, hold):
                os.close(fd)
            asleep(p.pid)
            term = Terminal(caller)
            cpu_before = cpu_seconds(p.pid)
            asked = time.monotonic()
            os.close(ask)
            came = term.until(lc.PICTURE_END, 30)
            time.sleep(SETTLE)
            cat_runs[kind].append((came - asked, cpu_seconds(p.pid) - cpu_before))
            if kind == "pty":
                cat_streams.append(came - term.first_byte_at)
            os.close(release)
            p.wait()
            os.close(caller)

            if kind == "pty":
                caller, far = line_pair(kind)
                with open(path, "rb") as source:
                    p = subprocess.Popen(["dd", "bs=256", "status=none"], stdin=source,
                                         stdout=far)
                os.close(far)
                term = Terminal(caller)
                block_streams.append(term.until(lc.PICTURE_END, 30) - term.first_byte_at)
                p.wait()
                os.close(caller)

            caller, p = door_on(kind, door, root, node, data)
            node += 1
            term = Terminal(caller)
            term.until(b"Of The Month?")
            cpu_before = cpu_seconds(p.pid)
            asked = time.monotonic()
            os.write(caller, b"Y")
            came = term.until(lc.PICTURE_END, 30)
            time.sleep(SETTLE)
            door_runs[kind].append((came - asked, cpu_seconds(p.pid) - cpu_before))
            os.write(caller, b"\r" if kind == "pty" else b"\r\0")  # a telnet Enter is CR NUL
            drain_until_exit(caller, p)

    def best(pairs):
        return min(t for t, _ in pairs), min(c for _, c in pairs)
    return ({kind: (best(door_runs[kind]), best(cat_runs[kind])) for kind in LINES},
            (min(block_streams), min(cat_streams)))


def drain_until_exit(master, process):
    while process.poll() is None:
        ready, _, _ = select.select([master], [], [], 0.05)
        if ready:
            try:
                os.read(master, 65536)
            except OSError:
                time.sleep(0.01)
    process.wait()
    os.close(master)


def echo_round_trips(kind, count):
    """Seconds for a cursor report to come back through `cat` echoing it on a line of `kind`:
    what the line and a process's wake-up cost, with no door."""
    caller, far = line_pair(kind)
    p = subprocess.Popen(["cat"], stdin=far, stdout=far, stderr=subprocess.DEVNULL)
    os.close(far)
    times = []
    try:
        for _ in range(count + 1):  # the first waits for cat to start: not counted
            sent_at = time.monotonic()
            os.write(caller, REPORTS[-1])
            back = b""
            while len(back) < len(REPORTS[-1]):
                select.select([caller], [], [], 5)
                back += os.read(caller, 64)
            times.append(time.monotonic() - sent_at)
            time.sleep(0.01)
    finally:
        os.close(caller)
        p.wait()
    return times[1:]


def greeting(door, root, runs):
    """The seconds from the terminal's last answer to the greeting's text reaching it, on a pty
    and on loopback TCP; on loopback TCP with the caller's Nagle on, from its first answer and
    from its last; for reference cat's echo of a report."""
    data = os.path.join(root, "data")
    lc.write_data_dir(data)
    doors = {"pty": [], "tcp": []}
    nagle_first, nagle_last = [], []
    echoes = {"pty": [], "tcp": []}
    for n in range(runs):
        for kind in ("pty", "tcp", "nagle"):
            if kind in echoes:
                echoes[kind] += echo_round_trips(kind, 3)
            line = "tcp" if kind == "nagle" else kind
            caller, p = door_on(line, door, root, n, data, nodelay=kind != "nagle")
            try:
                term = Terminal(caller)
                came = term.until(GREETING)
                if not term.answered_at:
                    raise SystemExit("the greeting came before any question was answered")
                if kind == "nagle":
                    nagle_first.append(came - term.answered_at[0])
                    nagle_last.append(came - term.answered_at[-1])
                else:
                    doors[kind].append(came - term.answered_at[-1])
            finally:
                os.close(caller)  # a hang-up: the door ends
                p.wait()
    return doors, (nagle_first, nagle_last), echoes


def detection_costs(door, root, runs, round_trip):
    """On a pty: the seconds from the door's first byte to the greeting's text behind a line of
    `round_trip` seconds (each answer held that long); and from the terminal's first answer
    to the greeting's text for a terminal that answers every question and for one that answers
    only the first, the calls interleaved."""
    data = os.path.join(root, "data")
    lc.write_data_dir(data)
    behind, every, first_only = [], [], []
    for n in range(runs):
        for times, answers, delay in ((behind, None, round_trip), (every, None, 0.0),
                                      (first_only, 1, 0.0)):
            caller, p = door_on("pty", door, root, n, data)
            try:
                term = Terminal(caller, answers, delay)
                came = term.until(WELCOME)
                if not term.answered_at:
                    raise SystemExit("the greeting came before any question was answered")
                times.append(came - (term.first_byte_at if delay else term.answered_at[0]))
            finally:
                os.close(caller)
                p.wait()
    return behind, every, first_only


# The calls whose writes are counted, a write in each line of strace's record.
WRITE_CALL = re.compile(r"^\d+\s+([\d.]+)\s+(?:write|writev|pwrite64|send|sendto|sendmsg)"
                        r"\((\d+)<(.*?)>, (.*)$")
STRACE_STRING = re.compile(r'"((?:\\x[0-9a-f]{2})*)"')


def unhex(text):
    """Bytes from strace's -xx form, "\\x1b\\x5b"."""
    return bytes.fromhex(text.replace("\\x", ""))


def writes_per_page(door, root, kinds):
    """Per kind of line: the write calls the door makes on the caller's line from the one with
    the clear screen to the first page's prompt, the door under strace; what it sends after
    the prompt while it waits there is counted too."""
    data = os.path.join(root, "data")
    lc.write_data_dir(data, history_lines=40)  # more than a page
    counts = {}
    for n, kind in enumerate(kinds):
        trace = os.path.join(root, "strace-%s" % kind)
        caller, p = door_on(kind, door, root, n, data, trace=trace)
        try:
            Terminal(caller).until(b"to Continue")
            time.sleep(0.5)  # whatever the door still sends before it waits
            hung_up = time.time()
        finally:
            os.close(caller)
            p.wait()
        writes = []
        with open(trace) as f:
            for line in f:
                m = WRITE_CALL.match(line)
                if m is None or float(m.group(1)) >= hung_up:
                    continue
                if (unhex(m.group(3)).decode() if kind == "pty" else int(m.group(2))) != p.line:
                    continue
                writes.append(b"".join(unhex(x) for x in STRACE_STRING.findall(m.group(4))))
        clear = next((i for i, w in enumerate(writes) if b"\x1b[2J" in w), None)
        if clear is None or b"to Continue" not in b"".join(writes[clear:]):
            raise SystemExit("writes per page, %s: no clear screen and prompt in strace's "
                             "record (%d writes)" % (kind, len(writes)))
        counts[kind] = len(writes) - clear
    return counts


def todays_keys():
    """What the door looks for at a line's start on the test day: "MM-DD", and the day's and
    the month's names cut to three letters as its calendar has them ("Wed", "Sep")."""
    days = ("Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun")
    return day_key(), days[TEST_DAY.weekday()], MONTHS[TEST_DAY.month - 1][:3]


def write_lists(data, lines):
    """HISTORY.DAT, BIRTHDAY.DAT and REMIND.DAT of `lines` lines each, about 0.3 % of them
    today's: the dates spread over a leap year, and of the names only today's day, and rarely.
    The reminders' last line is today's and ends in LISTS_END."""
    os.makedirs(data)
    _, day, month = todays_keys()
    dates = [(date(2024, 1, 1) + timedelta(k)).strftime("%m-%d") for k in range(366)]
    names = [n for n in ("Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun", "Jan", "Feb", "Mar",
                         "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec")
             if n not in (day, month)]
    with open(os.path.join(data, "HISTORY.DAT"), "w", newline="") as history, \
            open(os.path.join(data, "BIRTHDAY.DAT"), "w", newline="") as birthdays, \
            open(os.path.join(data, "REMIND.DAT"), "w", newline="") as remind:
        for first in range(0, lines, 10000):
            block = range(first, min(lines, first + 10000))
            history.write("".join("%s Something of note happened here in the year %d\r\n"
                                  % (dates[i * 7919 % 366], 1900 + i % 127) for i in block))
            birthdays.write("".join("%s Somebody quite well known was born, %d\r\n"
                                    % (dates[i * 7919 % 366], 1900 + i % 127) for i in block))
            remind.write("".join("%s A reminder for the callers, number %d\r\n"
                                 % (day if i % 366 == 5 else names[i % len(names)], i)
                                 for i in block if i < lines - 1))
        remind.write("%s %s\r\n" % (day, LISTS_END.decode()))


def timed_commands(data, commands):
    """Seconds from the first command's start to the last one's end, one after another, each
    output read from a pipe (on /dev/null GNU grep stops at the first match), each run under
    the door's clock as the door is, so that all start alike."""
    env = dict(os.environ, **bench_clock())
    began = time.monotonic()
    for command in commands:
        subprocess.run(command, cwd=data, env=env, stdout=subprocess.PIPE, check=False)
    return time.monotonic() - began


def grep_lists(data):
    """grep -F -c counting today's lines of the three lists with the door's keys."""
    month_day, day, month = todays_keys()
    return timed_commands(data, [["grep", "-F", "-c", *[a for k in keys for a in ("-e", k)],
                                  name]
                                 for keys, name in (([month_day], "HISTORY.DAT"),
                                                    ([month_day], "BIRTHDAY.DAT"),
                                                    ([day, month], "REMIND.DAT"))])


def lists(door, root, lines, runs):
    """Best seconds, the runs interleaved, for the door to show the three lists to a caller on
    a pseudo-terminal whose terminal answers at once, from its start to the last list's end;
    for grep to count them; for wc -l to read them, the floor of any reader."""
    data = os.path.join(root, "data")
    write_lists(data, lines)
    door_times, grep_times, wc_times = [], [], []
    for n in range(runs):
        grep_times.append(grep_lists(data))
        wc_times.append(timed_commands(data, [["wc", "-l", "HISTORY.DAT", "BIRTHDAY.DAT",
                                               "REMIND.DAT"]]))
        caller, p = door_on("pty", door, root, n, data, lc.NO_PAGES)
        door_times.append(Terminal(caller).until(LISTS_END) - p.started_at)
        drain_until_exit(caller, p)
    return min(door_times), min(grep_times), min(wc_times)


def hang_ups(door, root, calls, jobs):
    """Seconds from the caller's side closing to the door's exit, for hang-ups at random
    moments of a call where the door waits or sends, the ANSI detection's pause included."""
    data = os.path.join(root, "data")
    lc.write_data_dir(data, history_lines=10000, picture_bytes=256 * 1024, bulletin_lines=30)
    _, rng = lc.new_rng()
    plans = [(n, rng.randrange(len(lc.ANSI_STEPS))) for n in range(calls)]
    times = []
    failures = []
    lock = threading.Lock()

    def run(n, at):
        config, _ = lc.write_node(root, n, list(lc.FORMATS)[n % len(lc.FORMATS)], "Caller %d" % n)
        call = lc.Call(door, config, data, args=lc.NO_PAGES)
        try:
            lc.drive(call, lc.ANSI_STEPS, at, rng)
            code = call.end()
            with lock:
                times.append(call.hang_up_to_exit())
                if code != 0:
                    failures.append("exit code %d" % code)
        except AssertionError as e:
            call.end()
            with lock:
                failures.append(str(e))

    pending = list(plans)
    while pending:
        batch, pending = pending[:jobs], pending[jobs:]
        threads = [threading.Thread(target=run, args=plan) for plan in batch]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
    return times, failures


def detection(door, root, runs):
    """The ANSI detection: seconds from the terminal's answers to the questions asked so far
    to the door's next bytes, and the seconds a hang-up at a random moment of its wait takes
    to end the door."""
    data = os.path.join(root, "data")
    lc.write_data_dir(data)
    _, rng = lc.new_rng()
    answers, hang_ups_ = [], []
    for n in range(2 * runs):
        config, _ = lc.write_node(root, n, "DOOR.SYS", "Caller %d" % n)
        call = lc.Call(door, config, data)
        try:
            if call.seen(b"\x1b[6n", 30) is None:
                raise AssertionError("no cursor-position request")
            if n < runs:
                # Every question asked by now: the first alone, or all three in one burst.
                text = call.caller.text()
                asked = text.count(QUESTION)
                before = len(text)
                answered = time.monotonic()
                call.caller.send(b"".join(REPORTS[:asked]))
                while len(call.caller.text()) == before and time.monotonic() - answered < 5:
                    time.sleep(0.0005)
                answers.append(time.monotonic() - answered)
                call.caller.hang_up()
            else:
                time.sleep(rng.uniform(0.05, 1.85))
                call.caller.hang_up()
        finally:
            call.end()
        if n >= runs:
            hang_ups_.append(call.hang_up_to_exit())
    return answers, hang_ups_


def median(values):
    ordered = sorted(values)
    return ordered[len(ordered) // 2]


def ms_spread(values):
    return "median %.3f  max %.3f ms (%d runs)" % (1e3 * median(values), 1e3 * max(values),
                                                   len(values))


def port_wait(build, seconds):
    """bench_idle_wait's figures: the input loop's port calls on a silent line and at its end."""
    out = subprocess.run([os.path.join(build, "bench", "bench_idle_wait"), str(seconds)],
                         check=True, capture_output=True, text=True).stdout
    return [(m.group(1).strip(), float(m.group(2)))
            for m in re.finditer(r"^(.*?)\s+([\d.]+) % of one core", out, re.M)]


def digest(build):
    """bench_digest's figures: time ratios against grep -F -c (three sparse files) and grep -F
    printing the lines (five files), and peak memory."""
    out = subprocess.run([os.path.join(build, "bench", "bench_digest")], check=True,
                         capture_output=True, text=True).stdout
    sys.stdout.write(out)
    counted = float(re.search(r"time ratio sparse digest / grep -c: ([\d.]+)", out).group(1))
    printed = float(re.search(r"time ratio digest / grep: ([\d.]+)", out).group(1))
    memory = re.search(r"peak memory: (\d+) KiB with (\d+)-line files, (\d+) KiB", out)
    return counted, printed, int(memory.group(1)), int(memory.group(3)), memory.group(2)


def door_rows(build, door, root, quick, row):
    """The door's own rows, each through `row`."""
    # One idle door past both of the port's refreshes, waiting while the others run.
    long_idle = {}
    if not quick:
        def idle_past_refreshes():
            try:
                long_idle["figures"] = idle_cpu(door, os.path.join(root, "idle-long"),
                                                LONG_IDLE, IDLE_CASES[:1])
            except BaseException as e:  # noqa: B902 - told in the table
                long_idle["error"] = e
        long_thread = threading.Thread(target=idle_past_refreshes, daemon=True)
        long_thread.start()

    print("idle CPU at a prompt, %d s each ..." % (3 if quick else 20), flush=True)
    for what, percent, alive in idle_cpu(door, os.path.join(root, "idle"),
                                         3 if quick else 20):
        row("idle CPU, " + what, "%.3f %% of one core%s" % (percent, "" if alive else
                                                             " (the door ended)"),
            "<= 0.5 %", percent <= 0.5 and alive)

    seconds = 2 if quick else 10
    print("bytes at a prompt: %d bytes a second for %d s ..." % (CALLER_RATE, seconds),
          flush=True)
    door_b, cat_b = typed_at_prompt(door, os.path.join(root, "typing"), seconds,
                                    1 if quick else 3)
    row("CPU per caller byte at a prompt, door / cat",
        "%.1f (door %.2f us, cat %.2f us a byte)" % (door_b / cat_b, door_b * 1e6,
                                                     cat_b * 1e6),
        "<= 2.0", door_b <= 2 * cat_b)

    print("the port's wait loop alone (bench_idle_wait) ...", flush=True)
    for what, percent in port_wait(build, 3 if quick else 10):
        row("port wait loop, " + what, "%.3f %% of one core" % percent, "<= 0.5 %",
            percent <= 0.5)

    print("digest over million-line files (bench_digest) ...", flush=True)
    counted, printed, big, small, lines = digest(build)
    row("digest time / grep -F -c time, three sparse files", "%.2f" % counted, "<= 1.50",
        counted <= 1.5)
    row("  for reference: digest / grep -F printing the lines, five files", "%.2f" % printed,
        "-", None)
    row("peak memory, %s-line / 10-line files" % lines,
        "%.2f (%d / %d KiB)" % (big / small, big, small), "flat (1.00)", big <= small * 1.1)

    print("a 1 MB picture to a caller on each kind of line, against cat ...", flush=True)
    lines_s, (blocks_s, stream_s) = picture(door, os.path.join(root, "picture"), 1 << 20,
                                            3 if quick else 7)
    for kind, ((door_s, door_cpu), (cat_s, cat_cpu)) in lines_s.items():
        row("picture, door time / cat time, " + LINE_NAMES[kind],
            "%.2f (door %.1f ms, cat %.1f ms per MB)" % (door_s / cat_s, door_s * 1e3,
                                                         cat_s * 1e3),
            "<= 1.20", door_s / cat_s <= 1.2)
    for kind, ((door_s, door_cpu), (cat_s, cat_cpu)) in lines_s.items():
        row("picture CPU, door / cat, " + LINE_NAMES[kind],
            "%.2f (door %.2f ms, cat %.2f ms of CPU per MB)" % (
                door_cpu / cat_cpu, door_cpu * 1e3, cat_cpu * 1e3),
            "<= 1.20", door_cpu / cat_cpu <= 1.2)
    row("  for reference: 256-byte writes alone (dd bs=256) / cat, pty, first bytes to end",
        "%.2f (dd %.1f ms, cat %.1f ms per MB)" % (blocks_s / stream_s, blocks_s * 1e3,
                                                  stream_s * 1e3), "-", None)

    print("three lists of 1,000,000 lines shown to a pty caller, against grep -F -c ...",
          flush=True)
    door_s, grep_s, wc_s = lists(door, os.path.join(root, "lists"), 1000000,
                                 2 if quick else 5)
    row("three 1M-line lists to a pty caller, door time / grep -F -c time",
        "%.2f (door %.0f ms, grep %.0f ms)" % (door_s / grep_s, door_s * 1e3, grep_s * 1e3),
        "<= 1.00", door_s <= grep_s)
    row("  for reference: the same, door time / wc -l time (reading the files)",
        "%.2f (wc %.0f ms)" % (door_s / wc_s, wc_s * 1e3), "-", None)

    runs = 4 if quick else 15
    print("the ANSI detection, %d answered and %d hung-up calls ..." % (runs, runs),
          flush=True)
    answers, detection_hang_ups = detection(door, os.path.join(root, "detect"), runs)
    row("terminal's answers to the door's next bytes",
        lc.percentiles(answers), "< 50 ms", bool(answers) and max(answers) < 0.05)
    row("hang-up inside the detection to exit", lc.percentiles(detection_hang_ups),
        "< 0.5 s", bool(detection_hang_ups) and max(detection_hang_ups) < 0.5)

    print("the detection behind a %d ms round trip, and a terminal answering only the "
          "first question, %d calls each ..." % (ROUND_TRIP * 1e3, runs), flush=True)
    behind, every, first_only = detection_costs(door, os.path.join(root, "costs"), runs,
                                                ROUND_TRIP)
    allowed = 1.5 * ROUND_TRIP + 0.01
    row("door's first byte to the greeting's text, %d ms round trip, pty"
        % (ROUND_TRIP * 1e3), ms_spread(behind), "median <= %d ms" % (allowed * 1e3),
        median(behind) <= allowed)
    extra = median(first_only) - median(every)
    row("terminal answering only the first question, extra time to the greeting, pty",
        "%.0f ms (median %.1f ms against %.1f ms from the first answer)" % (
            extra * 1e3, median(first_only) * 1e3, median(every) * 1e3),
        "<= 300 ms", extra <= 0.3)

    print("the greeting after the terminal's last answer, %d calls a line ..." % runs,
          flush=True)
    greetings, (nagle_first, nagle_last), echoes = greeting(
        door, os.path.join(root, "greeting"), runs)
    for kind, times in greetings.items():
        row("last answer to the greeting's text, " + LINE_NAMES[kind], ms_spread(times),
            "median < 1 ms", median(times) < 0.001)
    row("first answer to the greeting's text, %s, caller's Nagle on" % LINE_NAMES["tcp"],
        "%s; from the last answer median %.3f ms" % (ms_spread(nagle_first),
                                                     1e3 * median(nagle_last)),
        "median <= 5 ms", median(nagle_first) <= 0.005)
    row("  for reference: a report echoed by cat, pty / loopback TCP",
        "median %.3f / %.3f ms" % tuple(1e3 * median(echoes[k]) for k in ("pty", "tcp")),
        "-", None)

    print("writes per page, the door under strace ...", flush=True)
    for kind, count in writes_per_page(door, os.path.join(root, "writes"),
                                       ("pty", "tcp")).items():
        row("writes from the clear screen to the first page's prompt, " + LINE_NAMES[kind],
            "%d" % count, "1", count == 1)

    calls = 10 if quick else 40
    print("hang-up to exit, %d calls ..." % calls, flush=True)
    times, failures = hang_ups(door, os.path.join(root, "hangup"), calls, 8)
    row("hang-up to exit (%d calls)" % len(times),
        "%s%s" % (lc.percentiles(times), "; FAILED: %s" % failures[:3] if failures else ""),
        "< 0.5 s", not failures and times and max(times) < 0.5)

    count = 200
    seconds = 3 if quick else 10
    print("%d doors at a prompt, %d s ..." % (count, seconds), flush=True)
    total, alive = many_idle(door, os.path.join(root, "many"), count, seconds)
    row("total CPU of %d doors at a prompt" % count,
        "%.3f %% of one core%s" % (total, "" if alive == count else
                                   " (%d ended)" % (count - alive)),
        "< 1 %", total < 1.0 and alive == count)
    # A waiting door sleeps in poll to the clock's next second.
    floor = subprocess.run([os.path.join(build, "bench", "bench_poll_floor"), str(count),
                            "1000", str(seconds)], check=True, capture_output=True,
                           text=True).stdout
    row("  for reference: %d bare poll(1 s) loops" % count,
        "%s of one core" % re.search(r"([\d.]+ %)", floor).group(1), "-", None)

    if not quick:
        print("the idle door past the port's refreshes (%d s in all) ..." % LONG_IDLE,
              flush=True)
        long_thread.join()
        if "error" in long_idle:
            row("idle CPU over %d s, past the port's refreshes" % LONG_IDLE,
                "FAILED: %s" % long_idle["error"], "<= 0.5 %", False)
        for what, percent, alive in long_idle.get("figures", []):
            row("idle CPU over %d s, past the port's refreshes, %s" % (LONG_IDLE, what),
                "%.3f %% of one core%s" % (percent, "" if alive else " (the door ended)"),
                "<= 0.5 %", percent <= 0.5 and alive)


def main():
    parser = argparse.ArgumentParser(description="The door's benchmarks in one table "
                                     "(bench/README.md says what each figure measures).")
    parser.add_argument("build", metavar="BUILD-DIR")
    parser.add_argument("--quick", action="store_true",
                        help="shorter runs, for a look, not for figures")
    parser.add_argument("--only", choices=("service",),
                        help="only these rows: service, the telnet service's wrapper")
    parser.add_argument("--wrapper", metavar="PATH",
                        help="the telnet service's wrapper (default: BUILD-DIR/%s)" % WRAPPER)
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    door = os.path.join(build, "kestrel-almanac")
    wrapper = args.wrapper or os.path.join(build, WRAPPER)
    if not os.access(wrapper, os.X_OK):
        sys.exit("no wrapper to run at %s" % wrapper)
    rows = []

    def row(what, figure, target, met):
        rows.append((what, figure, target, "-" if met is None else "yes" if met else "NO"))
        print("  %s: %s (target %s)" % (what, figure, target), flush=True)

    with tempfile.TemporaryDirectory() as root:
        if args.only is None:
            door_rows(build, door, root, args.quick, row)
        # Imported here: its rows use this module's helpers.
        from service_bench import service_rows
        service_rows(door, os.path.abspath(wrapper), os.path.join(root, "service"), args.quick,
                     row)

    width = [max(len(r[i]) for r in rows + [("measure", "figure", "target", "met")])
             for i in range(4)]
    line = "  ".join("%%-%ds" % w for w in width)
    print()
    print(line % ("measure", "figure", "target", "met"))
    print(line % tuple("-" * w for w in width))
    for r in rows:
        print(line % r)
    return 0 if all(r[3] != "NO" for r in rows) else 1


if __name__ == "__main__":
    sys.exit(main())
