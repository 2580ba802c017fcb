#!/usr/bin/python3
"""The door's benchmarks gathered in one table: idle CPU at a prompt (the program, and the port's
wait loop alone), CPU per byte a caller sends to a prompt against cat, the digest against grep -F
and its peak memory (bench_digest), three 1M-line lists shown by the door against grep -F -c, a
1 MB picture against cat on three kinds of line, the ANSI detection's end after an answer and
after a hang-up, the greeting after the terminal's last answer, hang-up to exit, and 200 doors
waiting at once against the floor of a bare wait.
Run by ./run bench; bench/README.md says what each figure measures.

Usage: door_bench.py BUILD-DIR [--quick]   (--quick: shorter runs, for a look, not for figures)
"""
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
LISTS_END = b"LISTS-END"  # on the last list's last line
QUESTION = b"\x1b[6n"
# A CP437 terminal of 24 rows answering the detection in turn: its cursor after the question's
# blank, after the two bytes of the charset probe's "\xc3\xa9" (two columns: no UTF-8), and in
# the farthest corner the size probe moves to.
REPORTS = [lc.CURSOR_REPORT, b"\x1b[1;3R", b"\x1b[24;80R"]
# The caller's lines: a pseudo-terminal as COM1, a socketpair the door speaks telnet on as its
# standard input and output (FD TELNET), a loopback connection handed over with DOOR32.SYS (its
# telnet decoded and 255 escaped), and the same with NOTELNET (the door's bytes as they are).
LINES = ("pty", "socketpair", "tcp", "tcp-plain")
LINE_NAMES = {"pty": "pty", "socketpair": "socketpair, FD TELNET",
              "tcp": "loopback TCP, DOOR32.SYS", "tcp-plain": "loopback TCP, DOOR32.SYS NOTELNET"}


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


def start(door, config, cwd, env, args=(), stdio=subprocess.DEVNULL, pass_fds=()):
    full = dict(os.environ, **door_clock())
    full.update(env)
    return subprocess.Popen([door, config, *args], cwd=cwd, env=full, stdin=stdio, stdout=stdio,
                            stderr=subprocess.DEVNULL, pass_fds=pass_fds)


def line_pair(kind):
    """A caller's line of `kind` (one of LINES): the caller's descriptor and the far end's, a
    pseudo-terminal's raw slave or a socket."""
    if kind == "pty":
        master, slave = os.openpty()
        tty.setraw(slave)
        return master, slave
    if kind == "socketpair":
        caller, far = socket.socketpair()
    else:
        caller, far = loopback_pair()
        # The caller's answers leave when written: held for an ACK they would be timed as the
        # door's delay.
        caller.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    return caller.detach(), far.detach()


def door_on(kind, door, root, n, data, args=()):
    """The door started in `data` for a caller on a line of `kind`, node `n` under `root`;
    returns the caller's descriptor and the process."""
    caller, far = line_pair(kind)
    env = {"KESTREL_CONSOLE": "none"}
    if kind.startswith("tcp"):
        if kind == "tcp-plain":
            args = ["NOTELNET", *args]
        # Comm type 2, a socket, and its descriptor; the caller's names, level, minutes, ANSI.
        drop = ["2", str(far), "38400", "Bench BBS", "1", "Bench Caller", "Bench", "20", "60",
                "1", "1"]
        config = write_text_node(os.path.join(root, "door32-%d" % n), "DOOR32.SYS",
                                 {"DOOR32.SYS": drop})
        p = start(door, config, data, env, args, pass_fds=(far,))
    else:
        config, _ = lc.write_node(root, n, "DOOR.SYS", "Bench Caller")
        if kind == "pty":
            env["KESTREL_COM1"] = os.ttyname(far)
            p = start(door, config, data, env, args)
        else:
            p = start(door, config, data, env, ["FD", "TELNET", *args], stdio=far)
    os.close(far)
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


def idle_cpu(door, root, seconds):
    """Percent of one core that one door uses waiting at a prompt: the caller silent with no
    console, with a silent console on a terminal, and with its own terminal at end of file."""
    data = prompt_dir(root)
    lines = Lines()
    cases = []
    try:
        for n, what in enumerate(("caller silent, no console", "caller silent, console silent",
                                  "console at end of file")):
            config, _ = lc.write_node(root, n, "DOOR.SYS", "Idle Caller")
            master, name = lines.open()
            env = {k: v for k, v in os.environ.items() if k != "KESTREL_CONSOLE"}
            env.update(door_clock())
            env["KESTREL_COM1"] = name
            stdio = subprocess.DEVNULL
            console = None
            if n == 0:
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
            if case[0] == "console at end of file":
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


def arrivals(fd, limit):
    """What the line brings, piece by piece with the moment it came, for `limit` seconds."""
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        ready, _, _ = select.select([fd], [], [], 0.5)
        if not ready:
            continue
        try:
            data = os.read(fd, 1 << 16)
        except OSError:
            time.sleep(0.005)  # the door has not opened its side yet
            continue
        yield time.monotonic(), data


def timed_stream(master, answers, limit=30):
    """Reads the line, answering each (needle, answer) in turn, and returns the seconds from
    the picture's first bytes to its end marker."""
    buf = bytearray()
    began = None
    for now, data in arrivals(master, limit):
        buf += data
        while answers and answers[0][0] in buf:
            os.write(master, answers.pop(0)[1])
        if began is None and PICTURE_START in buf:
            began = now
        if began is not None and lc.PICTURE_END in buf[-len(data) - len(lc.PICTURE_END):]:
            return now - began
    raise SystemExit("picture: the end marker never came")


def picture(door, root, size, runs):
    """Best seconds, per kind of line (LINES), for the door to send a picture to a caller and
    for cat to write the same file into the same kind of line, the runs interleaved; and on a
    pseudo-terminal for dd to write it in 256-byte blocks."""
    data = os.path.join(root, "data")
    os.makedirs(data)
    path = os.path.join(data, month_picture_name())
    picture_file(path, size)
    door_times = {kind: [] for kind in LINES}
    cat_times = {kind: [] for kind in LINES}
    block_times = []
    node = 0
    for _ in range(runs):
        for kind in LINES:
            writers = [(["cat"], cat_times[kind])]
            if kind == "pty":
                writers.append((["dd", "bs=256", "status=none"], block_times))
            for command, times in writers:
                caller, far = line_pair(kind)
                with open(path, "rb") as source:
                    p = subprocess.Popen(command, stdin=source, stdout=far)
                os.close(far)
                times.append(timed_stream(caller, []))
                p.wait()
                os.close(caller)

            caller, p = door_on(kind, door, root, node, data)
            node += 1
            enter = b"\r" if kind == "pty" else b"\r\0"  # a telnet client's Enter is CR NUL
            door_times[kind].append(timed_stream(caller, [(QUESTION, lc.CURSOR_REPORT),
                                                          (b"Of The Month?", b"Y")]))
            os.write(caller, enter)
            drain_until_exit(caller, p)
    return ({kind: (min(door_times[kind]), min(cat_times[kind])) for kind in LINES},
            min(block_times))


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


def answered_to(fd, needle, limit=60):
    """Reads the line as a terminal does, answering each cursor question at once (REPORTS in
    turn), until `needle` has come; returns the seconds from the last answer sent before it to
    its arrival."""
    buf = bytearray()
    asked = 0
    look_from = 0  # where the next question is looked for
    answered_at = None
    for now, data in arrivals(fd, limit):
        buf += data
        if needle in buf[max(0, len(buf) - len(data) - len(needle)):]:
            if answered_at is None:
                raise SystemExit("%r came before any question was answered" % needle)
            return now - answered_at
        while (at := buf.find(QUESTION, look_from)) >= 0:
            look_from = at + len(QUESTION)
            answered_at = time.monotonic()
            os.write(fd, REPORTS[min(asked, len(REPORTS) - 1)])
            asked += 1
        look_from = max(look_from, len(buf) - len(QUESTION))
        if not data:
            break
    raise SystemExit("%r never came; last bytes %r" % (needle, bytes(buf[-200:])))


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
    """Per line (pty and loopback TCP): the seconds from the terminal's last answer to the
    detection to the greeting's text reaching it, and for reference cat's echo of a report."""
    data = os.path.join(root, "data")
    lc.write_data_dir(data)
    doors = {"pty": [], "tcp": []}
    echoes = {"pty": [], "tcp": []}
    for n in range(runs):
        for kind in doors:
            echoes[kind] += echo_round_trips(kind, 3)
            caller, p = door_on(kind, door, root, n, data)
            try:
                doors[kind].append(answered_to(caller, GREETING))
            finally:
                os.close(caller)  # a hang-up: the door ends
                p.wait()
    return doors, echoes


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


def grep_lists(data):
    """Seconds for grep -F -c to count today's lines of the three lists with the door's keys,
    one file after another, each count read from a pipe."""
    month_day, day, month = todays_keys()
    began = time.monotonic()
    for keys, name in (([month_day], "HISTORY.DAT"), ([month_day], "BIRTHDAY.DAT"),
                       ([day, month], "REMIND.DAT")):
        # To a pipe: on /dev/null GNU grep stops at the first match.
        subprocess.run(["grep", "-F", "-c", *[a for k in keys for a in ("-e", k)], name],
                       cwd=data, stdout=subprocess.PIPE, check=False)
    return time.monotonic() - began


def lists(door, root, lines, runs):
    """Best seconds for the door to show the three lists to a caller on a pseudo-terminal, from
    the terminal's last answer to the last list's end, and for grep to count them."""
    data = os.path.join(root, "data")
    write_lists(data, lines)
    door_times, grep_times = [], []
    for n in range(runs):
        grep_times.append(grep_lists(data))
        caller, p = door_on("pty", door, root, n, data, lc.NO_PAGES)
        door_times.append(answered_to(caller, LISTS_END))
        drain_until_exit(caller, p)
    return min(door_times), min(grep_times)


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
    """The ANSI detection: seconds from the terminal's answer to the door's next bytes, and
    the seconds a hang-up at a random moment of its wait takes to end the door."""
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
                before = len(call.caller.text())
                answered = time.monotonic()
                call.caller.send(lc.CURSOR_REPORT)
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


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    build = os.path.abspath(sys.argv[1])
    quick = "--quick" in sys.argv
    door = os.path.join(build, "kestrel-almanac")
    rows = []

    def row(what, figure, target, met):
        rows.append((what, figure, target, "-" if met is None else "yes" if met else "NO"))
        print("  %s: %s (target %s)" % (what, figure, target), flush=True)

    with tempfile.TemporaryDirectory() as root:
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
        lines_s, blocks_s = picture(door, os.path.join(root, "picture"), 1 << 20,
                                    3 if quick else 7)
        for kind, (door_s, cat_s) in lines_s.items():
            row("picture, door time / cat time, " + LINE_NAMES[kind],
                "%.2f (door %.1f ms, cat %.1f ms per MB)" % (door_s / cat_s, door_s * 1e3,
                                                             cat_s * 1e3),
                "<= 1.20", door_s / cat_s <= 1.2)
        cat_s = lines_s["pty"][1]
        row("  for reference: 256-byte writes alone (dd bs=256) / cat, pty",
            "%.2f (%.1f ms per MB)" % (blocks_s / cat_s, blocks_s * 1e3), "-", None)

        print("three lists of 1,000,000 lines shown to a pty caller, against grep -F -c ...",
              flush=True)
        door_s, grep_s = lists(door, os.path.join(root, "lists"), 1000000, 2 if quick else 5)
        row("three 1M-line lists to a pty caller, door time / grep -F -c time",
            "%.2f (door %.0f ms, grep %.0f ms)" % (door_s / grep_s, door_s * 1e3, grep_s * 1e3),
            "<= 1.00", door_s <= grep_s)

        runs = 4 if quick else 15
        print("the ANSI detection, %d answered and %d hung-up calls ..." % (runs, runs),
              flush=True)
        answers, detection_hang_ups = detection(door, os.path.join(root, "detect"), runs)
        row("terminal's first answer to the door's next bytes",
            lc.percentiles(answers), "< 50 ms", bool(answers) and max(answers) < 0.05)
        row("hang-up inside the detection to exit", lc.percentiles(detection_hang_ups),
            "< 0.5 s", bool(detection_hang_ups) and max(detection_hang_ups) < 0.5)

        print("the greeting after the terminal's last answer, %d calls a line ..." % runs,
              flush=True)
        greetings, echoes = greeting(door, os.path.join(root, "greeting"), runs)
        for kind, times in greetings.items():
            row("last answer to the greeting's text, " + LINE_NAMES[kind], ms_spread(times),
                "max < 1 ms", max(times) < 0.001)
        row("  for reference: a report echoed by cat, pty / loopback TCP",
            "median %.3f / %.3f ms" % tuple(1e3 * median(echoes[k]) for k in ("pty", "tcp")),
            "-", None)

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
