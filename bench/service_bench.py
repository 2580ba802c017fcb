"""The telnet service's wrapper against the same door handed the same kind of socket with
DOOR32.SYS, both behind a listener of the bench's own that starts a process for each connection
as inetd does: the caller's first byte after connecting, the same with 100 nodes busy, and the
greeting of many callers connecting at once. door_bench.py prints these rows; bench/README.md
says what each measures."""
import fcntl
import os
import resource
import select
import signal
import socket
import subprocess
import threading
import time

# door_bench first: it puts the end-to-end tests' helpers on the path.
from door_bench import GREETING, Terminal, door32_node, median, start
import load_calls as lc
from board_files import crlf

BUSY_NODES = 100


class Service:
    """A listener on loopback starting a process for each connection it accepts, each in a
    session of its own so that whatever it leaves can be ended: with `wrapper`, the wrapper with
    the connection as its standard input and output, as inetd starts it; without, the door with
    the connection's descriptor in a DOOR32.SYS, as a board starts it."""

    def __init__(self, root, door, data, wrapper=None, nodes_max=32, backlog=128):
        self.root = root
        os.makedirs(root)
        self.door, self.data, self.wrapper = door, data, wrapper
        self.nodes = os.path.join(root, "nodes")
        self.env = {"KESTREL_CONSOLE": "none"}
        if wrapper:
            # Its first line is not read: the wrapper names the drop file.
            self.config = os.path.join(root, "door.cfg")
            with open(self.config, "wb") as f:
                f.write(crlf(["DOOR.SYS", "Bench BBS", "Sam", "Sysop"]))
            self.env.update(KESTREL_ALMANAC=door, KESTREL_DATA=data, KESTREL_NODES=self.nodes,
                            KESTREL_NODES_MAX=str(nodes_max))
        self.processes = []
        self.errors = []
        self.killed = 0
        self.listener = socket.create_server(("127.0.0.1", 0), backlog=backlog)
        self._stop = False
        self._thread = threading.Thread(target=self._serve, daemon=True)
        self._thread.start()

    def _serve(self):
        while not self._stop:
            ready, _, _ = select.select([self.listener], [], [], 0.1)
            if not ready:
                continue
            fd = self.listener.accept()[0].detach()
            try:
                if self.wrapper:
                    p = start(self.wrapper, self.config, self.data, self.env, stdio=fd,
                              session=True, test_day=False)
                else:
                    config = door32_node(self.root, len(self.processes), fd)
                    p = start(self.door, config, self.data, self.env, pass_fds=(fd,),
                              session=True, test_day=False)
                self.processes.append(p)
            except OSError as e:
                self.errors.append(str(e))
            finally:
                os.close(fd)

    def dial(self):
        """A caller's connection, with TCP_NODELAY as the other rows' loopback callers, and the
        moment it was dialled."""
        caller = socket.socket()
        caller.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        caller.settimeout(10)  # a full backlog would have the kernel retry for minutes
        dialled = time.monotonic()
        caller.connect(self.listener.getsockname())
        caller.settimeout(None)
        return caller.detach(), dialled

    def ended(self, limit):
        """Waits up to `limit` seconds for every process started to end, their callers gone;
        kills any session still holding a process then, and counts it."""
        deadline = time.monotonic() + limit
        for p in self.processes:
            try:
                p.wait(timeout=max(0.0, deadline - time.monotonic()))
            except subprocess.TimeoutExpired:
                pass
            try:
                os.killpg(p.pid, signal.SIGKILL)  # the session's leader or what it started
                self.killed += 1
            except ProcessLookupError:
                pass
            p.wait()
        self.processes = []

    def close(self, limit=20):
        """The listener closed and every process ended; what went wrong, for the row."""
        self._stop = True
        self._thread.join()
        self.listener.close()
        self.ended(limit)
        trouble = self.errors[:1]
        if self.killed:
            trouble.append("%d left running, killed" % self.killed)
        return "; ".join(trouble)


def hold_nodes(nodes, count):
    """Nodes 1..`count` taken as running doors hold them: each one's directory made and its
    lock held with flock. Returns the locks' descriptors."""
    os.makedirs(nodes, mode=0o700)
    locks = []
    for n in range(1, count + 1):
        os.mkdir(os.path.join(nodes, "node%d" % n), 0o700)
        fd = os.open(os.path.join(nodes, "node%d.lock" % n), os.O_WRONLY | os.O_CREAT, 0o600)
        fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
        locks.append(fd)
    return locks


def first_bytes(services, calls):
    """Per service, the seconds from dialling to the caller's first byte, the calls interleaved;
    each caller's terminal answers, hangs up at the greeting's text, and the call's processes
    end before the next call."""
    times = {name: [] for name in services}
    for _ in range(calls):
        for name, service in services.items():
            fd, dialled = service.dial()
            term = Terminal(fd)
            try:
                term.until(GREETING, 30)
            finally:
                os.close(fd)
                service.ended(10)
            times[name].append(term.first_byte_at - dialled)
    return times


def greetings_at_once(service, count, limit):
    """`count` callers dialling at once, each terminal answering: the seconds from dialling to
    the greeting's text of those it reached within `limit` seconds, sorted, and how many it
    did not. Then all hang up."""
    terms = {}
    poll = select.poll()
    try:
        for _ in range(count):
            fd, dialled = service.dial()
            terms[fd] = (Terminal(fd), dialled)
            poll.register(fd, select.POLLIN)
        greeted = []
        waiting = len(terms)
        deadline = time.monotonic() + limit
        while waiting and time.monotonic() < deadline:
            for fd, _ in poll.poll(100):
                try:
                    data = os.read(fd, 1 << 16)
                except OSError:
                    data = b""
                now = time.monotonic()
                term, dialled = terms[fd]
                if data:
                    term.take(data, now)
                if not data or GREETING in term.buf:
                    poll.unregister(fd)
                    waiting -= 1
                    if data:
                        greeted.append(now - dialled)
        return sorted(greeted), count - len(greeted)
    finally:
        for fd in terms:
            os.close(fd)


def pick(ordered, q):
    return ordered[min(len(ordered) - 1, int(q * len(ordered)))]


def open_files(needed):
    """This process's limit of open files raised to `needed` where the hard limit allows."""
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    if soft != resource.RLIM_INFINITY and soft < needed:
        resource.setrlimit(resource.RLIMIT_NOFILE, (
            needed if hard == resource.RLIM_INFINITY else min(needed, hard), hard))


def service_rows(door, wrapper, root, quick, row):
    """The wrapper's rows, each through `row`, the wrapper against DOOR32.SYS."""
    data = os.path.join(root, "data")
    lc.write_data_dir(data)
    calls = 5 if quick else 20
    print("the telnet service's wrapper (%s) against DOOR32.SYS: the first byte, %d calls "
          "each ..." % (wrapper, calls), flush=True)
    services = {"door32": Service(os.path.join(root, "door32"), door, data),
                "free": Service(os.path.join(root, "free"), door, data, wrapper),
                "busy": Service(os.path.join(root, "busy"), door, data, wrapper,
                                nodes_max=2 * BUSY_NODES)}
    row("  for reference: the wrapper measured below", wrapper, "-", None)
    locks = []
    try:
        locks = hold_nodes(services["busy"].nodes, BUSY_NODES)
        times = first_bytes(services, calls)
    finally:
        for fd in locks:
            os.close(fd)
        trouble = "; ".join(filter(None, (s.close() for s in services.values())))
    d32, free, busy = (median(times[k]) for k in ("door32", "free", "busy"))
    trouble = "; FAILED: " + trouble if trouble else ""
    row("connect to the caller's first byte, wrapper / DOOR32.SYS",
        "%.2f (median wrapper %.1f ms, DOOR32.SYS %.1f ms)%s" % (free / d32, free * 1e3,
                                                                 d32 * 1e3, trouble),
        "<= 1.50", free <= 1.5 * d32 and not trouble)
    row("the same, %d nodes busy, wrapper busy / wrapper none busy" % BUSY_NODES,
        "%.2f (median wrapper %.1f ms; %.2f x DOOR32.SYS)%s" % (
            busy / free, busy * 1e3, busy / d32, trouble),
        "<= 1.50", busy <= 1.5 * free and not trouble)

    count = 100 if quick else 500
    limit = 60 if quick else 240
    open_files(2 * count + 256)
    print("%d callers connecting at once, through DOOR32.SYS and through the wrapper ..."
          % count, flush=True)
    spreads = {}
    trouble = []
    for name, program in (("door32", None), ("wrapper", wrapper)):
        service = Service(os.path.join(root, "many-" + name), door, data, program,
                          nodes_max=count + 100, backlog=count)
        try:
            spreads[name], missed = greetings_at_once(service, count, limit)
        finally:
            trouble.append(service.close())
        if missed:
            trouble.append("%s: %d callers had no greeting in %d s" % (name, missed, limit))
    trouble = "; ".join(filter(None, trouble))
    p99 = {k: pick(v, 0.99) if v else float("inf") for k, v in spreads.items()}
    spread = {k: "/".join("%.2f" % pick(v, q) for q in (0.5, 0.9, 0.99)) if v else "-"
              for k, v in spreads.items()}
    row("%d callers at once, connect to the greeting's text, p99 wrapper / DOOR32.SYS" % count,
        "%.2f (p50/p90/p99 wrapper %s s, DOOR32.SYS %s s)%s" % (
            p99["wrapper"] / p99["door32"], spread["wrapper"], spread["door32"],
            "; FAILED: " + trouble if trouble else ""),
        "<= 2.00", p99["wrapper"] <= 2 * p99["door32"] and not trouble)
