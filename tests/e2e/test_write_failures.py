"""The write-back failing in the built program: a read-only node directory, a file-size limit, a
full file system (with a new file, and with the file written in place), the drop file replaced
by a directory and the node directory gone while the caller waits at a prompt. Each time the
board's drop file, where it still is, stays byte for byte as it was, no temporary file is left,
PORTER.ERR gains exactly one line with the error's number, and the door exits with 0.

Then the door killed at each system call of a write in place, under strace: the drop file is
the old one or the new one whole, with blanks after the new lines only between the write and
the cut of a shorter file. And at each of a write-back by rename: the old file or the new one,
no copy of the caller's record left but the new file's name when killed at the rename, which
the node's next call removes."""
import collections
import concurrent.futures
import os
import re
import resource
import shutil
import signal
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import board_files as bf  # noqa: E402
from door_harness import (LIBFAKETIME, Caller, door_clock, door_for_others, finish,  # noqa: E402
                          loopback_pair, write_dated)

DOOR = os.path.abspath(sys.argv.pop(1)) if len(sys.argv) > 1 else None
NOBODY = 65534
OTHER_NODE = b"Porter: ERROR #  53  in Line 30  ON 12-20-2026 AT 23:59:59\r\n"
DROP = bf.crlf(bf.door_sys_lines())
# Room for the error log's new line, none for the drop file.
FILE_SIZE_LIMIT = 200
assert len(OTHER_NODE) * 2 < FILE_SIZE_LIMIT < len(DROP)
BLOCK = 4096  # tmpfs's page


def lf(lines):
    return b"".join(line.encode("cp437") + b"\n" for line in lines)


def one_block_short_of_the_write_back():
    """DOOR.SYS with LF ends that fills most of a block: written back with CR LF, it needs a
    second one."""
    lines = bf.door_sys_lines()
    lines[34] += "." * (BLOCK - 30 - len(lf(lines)))  # line 35, kept as read
    drop = lf(lines)
    assert len(drop) < BLOCK < len(drop) + len(lines)
    return drop


class Node:
    """A board with DOOR.SYS in node1/, the door's directory with a new bulletin (so the door
    waits at its prompt) and a PORTER.ERR that another node has already written to."""

    def __init__(self, work):
        self.board = os.path.join(work, "board")
        self.node = os.path.join(self.board, "node1")
        self.config = bf.write_text_node(self.board, "DOOR.SYS", {"door.sys": bf.door_sys_lines()})
        self.door_dir = os.path.join(work, "door")
        os.makedirs(self.door_dir)
        write_dated(os.path.join(self.door_dir, "BULLETIN"), b"News.\r\n")
        self.drop = os.path.join(self.node, "door.sys")
        self.log = os.path.join(self.door_dir, "PORTER.ERR")
        with open(self.log, "wb") as f:
            f.write(OTHER_NODE)
        self.unmount = None  # a file system mounted for the run


def on_test_day():
    """The command the door runs under: its clock on the test day, for it alone (not for a
    tracer before it)."""
    return ["env"] + ["%s=%s" % setting for setting in door_clock().items()]


# Before the start: each returns what the door is started with, or raises unittest.SkipTest.

def as_nobody(node):
    """The door run as nobody, who may still log its error; its own copy of the program, as the
    build may lie where nobody cannot reach (a checkout in a private directory)."""
    for path in (node.door_dir, node.log):
        os.chown(path, NOBODY, NOBODY)
    program = door_for_others(DOOR, os.path.dirname(node.board))
    return {"user": NOBODY, "group": NOBODY, "extra_groups": [], "program": program}


def read_only_directory(node):
    os.chmod(node.node, 0o555)
    if os.geteuid() != 0:
        # A writable file in a read-only directory is written in place: make it read-only too.
        os.chmod(node.drop, 0o444)
        return {}
    return as_nobody(node)  # root writes anyway


def file_size_limit(node):
    def limit():
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_FSIZE, (FILE_SIZE_LIMIT, FILE_SIZE_LIMIT))
    return {"preexec_fn": limit}


def full_file_system(node):
    kept = {}
    for name in os.listdir(node.node):
        with open(os.path.join(node.node, name), "rb") as f:
            kept[name] = f.read()
    mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=64k", "tmpfs", node.node],
                             capture_output=True)
    if mounted.returncode != 0:
        raise unittest.SkipTest("no tmpfs can be mounted here")
    node.unmount = node.node
    for name, data in kept.items():
        with open(os.path.join(node.node, name), "wb") as f:
            f.write(data)
    try:
        with open(os.path.join(node.node, "filler"), "wb", buffering=0) as f:
            while True:
                f.write(b"\0" * BLOCK)
    except OSError:
        pass
    return {}


def full_file_system_in_place(node):
    if os.geteuid() != 0:
        raise unittest.SkipTest("needs root to run the door as another user")
    with open(node.drop, "wb") as f:
        f.write(one_block_short_of_the_write_back())
    popen = as_nobody(node)
    full_file_system(node)
    # A directory nobody may not write in, a file nobody may: written in place.
    os.chmod(node.node, 0o755)
    os.chmod(node.drop, 0o666)
    return popen


# At the prompt, after the door has read its drop file.

def drop_file_made_a_directory(node):
    os.remove(node.drop)
    os.mkdir(node.drop)


def node_directory_gone(node):
    os.rename(node.node, node.node + "-gone")


# What fails, the error number, what is done before the start and at the prompt, and the
# directory that holds the original drop file afterwards (None: it is gone).
FAILURES = [
    ("read-only node directory", 70, read_only_directory, None, "node1"),
    ("file-size limit", 61, file_size_limit, None, "node1"),
    ("full file system", 61, full_file_system, None, "node1"),
    ("full file system, written in place", 61, full_file_system_in_place, None, "node1"),
    ("drop file replaced by a directory", 75, None, drop_file_made_a_directory, None),
    ("node directory gone", 76, None, node_directory_gone, "node1-gone"),
]


class Run:
    """One call: `before` returns how the door is started ("program", "wrap": the command it
    runs under, by default only its clock on the test day; "socket": the caller on a TCP
    connection, not a terminal; the rest for Popen). With `node`, the next call on that node."""

    def __init__(self, work, before, at_prompt, node=None):
        self.node = node or Node(work)
        self.at_prompt = at_prompt
        self.skip = self.error = None
        try:
            self.popen = before(self.node) if before else {}
            self.popen.setdefault("wrap", on_test_day())
        except unittest.SkipTest as e:
            self.skip = str(e)
        if not self.skip:
            self.names = set(os.listdir(self.node.node))
            with open(self.node.drop, "rb") as f:
                self.original = f.read()

    def run(self):
        if self.skip:
            return self
        popen = dict(self.popen)
        board_end = None
        if popen.pop("socket", False):
            client, board_end = loopback_pair()
            caller = Caller(fd=client.detach())
        else:
            caller = Caller()
        try:
            env = dict(os.environ, KESTREL_CONSOLE="none")
            command = popen.pop("wrap") + [popen.pop("program", DOOR), self.node.config, "FD"]
            line = caller.slave if board_end is None else board_end.fileno()
            process = subprocess.Popen(command, cwd=self.node.door_dir, env=env, stdin=line,
                                       stdout=line, stderr=subprocess.DEVNULL, **popen)
            caller.close_slave()
            if board_end is not None:
                board_end.close()
            try:
                if not caller.wait_for(b"\x1b[6n"):
                    raise AssertionError("no cursor report request: %r" % caller.text())
                caller.send(b"\x1b[1;2R")
                if not caller.wait_for(b"Press ("):
                    raise AssertionError("no prompt: %r" % caller.text()[-300:])
                if self.at_prompt:
                    self.at_prompt(self.node)
                caller.send(b"\r")
                caller.press_enter_at_prompts()
            finally:
                self.exit = finish(process, timeout=60)
        except Exception as e:  # reported by the test
            self.error = "%s: %s" % (type(e).__name__, e)
        finally:
            caller.hang_up()
            if board_end is not None:
                board_end.close()
        return self


class WriteBackFailures(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.TemporaryDirectory()
        cls.addClassCleanup(cls.work.cleanup)
        os.chmod(cls.work.name, 0o755)  # open to the door run as another user
        runs = []
        for n, (_, _, before, at_prompt, _) in enumerate(FAILURES):
            runs.append(Run(os.path.join(cls.work.name, str(n)), before, at_prompt))
            if runs[-1].node.unmount:
                cls.addClassCleanup(subprocess.run, ["umount", runs[-1].node.unmount])
        with concurrent.futures.ThreadPoolExecutor(max_workers=len(runs)) as pool:
            cls.runs = list(pool.map(Run.run, runs))

    def test_the_original_stays_and_the_error_is_logged_once(self):
        print("\nwrite-back failures: %d cases" % len(FAILURES), file=sys.stderr)
        for (what, error, _, _, holder), run in zip(FAILURES, self.runs):
            print("  %-34s error %2d  %s" % (what, error, "skipped: %s" % run.skip if run.skip
                                             else "exit %s" % getattr(run, "exit", "-")),
                  file=sys.stderr)
            with self.subTest(what):
                if run.skip:
                    self.skipTest(run.skip)
                self.assertIsNone(run.error)
                self.assertEqual(run.exit, 0)
                with open(run.node.log, "rb") as f:
                    log = f.read()
                self.assertTrue(log.startswith(OTHER_NODE), log)
                self.assertRegex(log[len(OTHER_NODE):],
                                 rb"\APorter: ERROR #  %d  in Line 0  ON \d\d-\d\d-\d{4} "
                                 rb"AT \d\d:\d\d:\d\d\r\n\Z" % error)
                board_names = set(os.listdir(run.node.board))
                if holder is None:
                    self.assertTrue(os.path.isdir(os.path.join(run.node.node, "door.sys")))
                    self.assertEqual(os.listdir(os.path.join(run.node.node, "door.sys")), [])
                else:
                    with open(os.path.join(run.node.board, holder, "door.sys"), "rb") as f:
                        self.assertEqual(f.read(), run.original)
                    self.assertEqual(set(os.listdir(os.path.join(run.node.board, holder))),
                                     run.names, "a temporary file was left")
                self.assertEqual(board_names, {"kestrel.cfg", holder or "node1"})


# A drop file the write-back makes longer (LF ends come back as CR LF) and one it makes shorter
# (the blanks around each line are stripped); the system calls of the write in place, in order.
SHAPES = {
    "longer": lf(bf.door_sys_lines()),
    "shorter": bf.crlf(["  %s  " % line for line in bf.door_sys_lines()]),
}
IN_PLACE_CALLS = ["fallocate", "pwrite64", "ftruncate", "fsync"]


def why_no_kills():
    """Why the door cannot be killed at a system call here, or None when it can."""
    if os.geteuid() != 0:
        return "needs root to run the door as another user"
    if shutil.which("strace") is None:
        return "strace is not installed"
    if LIBFAKETIME is None:
        return "libfaketime is not installed"  # every run on the same minute: the same file
    probe = subprocess.run(["strace", "-f", "-o", "/dev/null", "true"], user=NOBODY,
                           group=NOBODY, extra_groups=[], capture_output=True)
    if probe.returncode != 0:
        return "strace may not trace here: %s" % probe.stderr.decode(errors="replace").strip()
    return None


def in_place(shape, killed_at=None):
    """Before the start: the drop file of `shape` written in place by nobody; with `killed_at`
    the door is killed by strace when it enters that call on the drop file the first time
    (libfaketime, which keeps every run on the same minute, has an ftruncate of its own)."""
    def before(node):
        with open(node.drop, "wb") as f:
            f.write(SHAPES[shape])
        os.chmod(node.drop, 0o666)  # in a directory nobody may not write in
        popen = as_nobody(node)
        popen["wrap"] = on_test_day()
        if killed_at:
            node.trace = os.path.join(node.door_dir, "strace.log")
            popen["wrap"][:0] = ["strace", "-f", "-y", "-o", node.trace, "-P", node.drop,
                                 "-e", "trace=" + killed_at,
                                 "-e", "inject=%s:signal=KILL:when=1" % killed_at]
        return popen
    return before


def ready_for_kills(cls):
    """Whether the door can be killed at a system call here (else cls.skip says why); when it
    can, cls.work is a directory the door run as nobody reaches."""
    cls.skip = why_no_kills()
    if cls.skip:
        return False
    cls.work = tempfile.TemporaryDirectory()
    cls.addClassCleanup(cls.work.cleanup)
    os.chmod(cls.work.name, 0o755)
    return True


class KilledDuringTheWriteInPlace(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not ready_for_kills(cls):
            return
        cases = [(shape, call) for shape in SHAPES for call in [None] + IN_PLACE_CALLS]
        runs = [Run(os.path.join(cls.work.name, str(n)), in_place(*case), None)
                for n, case in enumerate(cases)]
        with concurrent.futures.ThreadPoolExecutor(max_workers=5) as pool:
            cls.runs = dict(zip(cases, pool.map(Run.run, runs)))

    def test_the_file_is_the_old_or_the_new_one_whole(self):
        if self.skip:
            self.skipTest(self.skip)
        for shape, old in SHAPES.items():
            whole = self.runs[(shape, None)]
            self.assertIsNone(whole.error)
            self.assertEqual(whole.exit, 0)
            with open(whole.node.drop, "rb") as f:
                new = f.read()
            self.assertEqual(len(new) > len(old), shape == "longer")
            self.assertNotEqual(new, old)
            blanks = b" " * (len(old) - len(new))  # none for the longer file
            expected = {"fallocate": old, "pwrite64": old, "ftruncate": new + blanks,
                        "fsync": new}
            for call in IN_PLACE_CALLS:
                with self.subTest(shape=shape, killed_at=call):
                    run = self.runs[(shape, call)]
                    self.assertIsNone(run.error)
                    self.assertEqual(run.exit, -signal.SIGKILL)
                    with open(run.node.trace, "rb") as f:
                        trace = f.read()
                    # Killed there, at the drop file, not at some other file's call.
                    self.assertRegex(trace, rb"%s\(\d+</[^>]*/door\.sys>" % call.encode())
                    self.assertIn(b"+++ killed by SIGKILL +++", trace)
                    with open(run.node.drop, "rb") as f:
                        self.assertEqual(f.read(), expected[call])
                    self.assertEqual(set(os.listdir(run.node.node)), run.names)
                    with open(run.node.log, "rb") as f:
                        self.assertEqual(f.read(), OTHER_NODE)


def by_rename(traced=(), by_directory=False, killed_at=None):
    """Before the start: the drop file written back by rename, by nobody, who owns the node
    directory and the file. The caller is on a socket, which the door sends to: a terminal is
    written to as many times as the screens happened to be cut in, and the drop file's write
    would have no fixed place among those. With `traced` (system calls) under strace, picking
    the calls at the node directory with `by_directory`; with `killed_at` (a call, n) killed on
    entering the nth one that strace picks."""
    def before(node):
        with open(node.drop, "wb") as f:
            f.write(SHAPES["longer"])
        popen = as_nobody(node)
        for path in (node.node, node.drop):
            os.chown(path, NOBODY, NOBODY)
        popen["socket"] = True
        popen["wrap"] = on_test_day()
        if traced:
            node.trace = os.path.join(node.door_dir, "strace.log")
            strace = ["strace", "-f", "-y", "-o", node.trace, "-e", "trace=" + ",".join(traced)]
            if by_directory:
                strace += ["-P", node.node]
            if killed_at:
                strace += ["-e", "inject=%s:signal=KILL:when=%d" % killed_at]
            # Under the sanitizers, LeakSanitizer cannot look at a process strace traces.
            if "ASAN_OPTIONS" in os.environ:
                strace += ["-E", "ASAN_OPTIONS=%s:detect_leaks=0" % os.environ["ASAN_OPTIONS"]]
            popen["wrap"][:0] = strace
        return popen
    return before


# A live call's temporary name: the test's own process, another user's to the door.
LIVE = ".door.sys.%d.0000abcd" % os.getpid()


def called_again(node):
    """Before the start: the next call on a node, a live call's temporary name beside the drop
    file."""
    with open(os.path.join(node.node, LIVE), "wb") as f:
        f.write(b"a live call's\r\n")
    popen = as_nobody(node)
    popen["socket"] = True
    return popen


NODE = rb"\d+</[^>]*/node1>"
UNNAMED = rb"\d+</[^>]*/node1/#\d+>\(deleted\)"
TEMPORARY = rb"\.door\.sys\.\d+\.[0-9a-f]{8}"
# The system calls of a write-back by rename, in order: what is killed, the call, whether strace
# picks it by the node directory (the unnamed new file has no name to pick it by), its line in
# the trace, and what a kill on entering it leaves: the new drop file (else the old), the new
# file's temporary name. Its close, between the link and the rename, leaves what the rename
# does; strace has no fixed count to pick it by, libfaketime's own opens and closes vary.
RENAME_CALLS = [
    ("openat of the unnamed file", "openat", True, rb'openat\(%s, "\.", \S*O_TMPFILE' % NODE,
     False, False),
    ("fchown", "fchown", False, rb"fchown\(%s, " % UNNAMED, False, False),
    ("fchmod", "fchmod", False, rb"fchmod\(%s, " % UNNAMED, False, False),
    ("write", "write", False, rb"write\(%s, " % UNNAMED, False, False),
    ("fsync of the file", "fsync", False, rb"fsync\(%s\)" % UNNAMED, False, False),
    ("linkat", "linkat", True, rb'linkat\(.*, %s, "%s", AT_SYMLINK_FOLLOW\)' % (NODE, TEMPORARY),
     False, False),
    ("renameat", "renameat", True, rb'renameat\(%s, "(%s)", %s, "door\.sys"\)' % (
        NODE, TEMPORARY, NODE), False, True),
    ("fsync of the directory", "fsync", True, rb"fsync\(%s\)" % NODE, True, False),
]


def nth_call(trace, call, line):
    """Which `call` of its process the first one whose trace line matches `line` is, from 1."""
    seen = collections.Counter()
    for pid, rest in re.findall(rb"^(\d+) +(%s\(.*)$" % call.encode(), trace, re.M):
        seen[pid] += 1
        if re.match(line, rest):
            return seen[pid]
    return None


class KilledDuringTheWriteBackByRename(unittest.TestCase):
    """The door killed at each system call of a write-back by rename (strace's signal reaches it
    on entering the call, before the call is made): the drop file is the old one or the new one
    whole and no other file is left, but for the new file's temporary name when killed at the
    rename, which the node's next call removes, leaving a live call's alone."""

    @classmethod
    def setUpClass(cls):
        if not ready_for_kills(cls):
            return
        calls = sorted({case[1] for case in RENAME_CALLS})
        runs = [Run(os.path.join(cls.work.name, "whole-%s" % by_directory),
                    by_rename(calls, by_directory), None) for by_directory in (False, True)]
        with concurrent.futures.ThreadPoolExecutor(max_workers=2) as pool:
            # Whole, every call traced, picked by the node directory and not: which one of its
            # kind each call of the write-back is.
            cls.whole = dict(zip((False, True), pool.map(Run.run, runs)))
        runs = {}
        for what, call, by_directory, line, _, _ in RENAME_CALLS:
            with open(cls.whole[by_directory].node.trace, "rb") as f:
                n = nth_call(f.read(), call, line)
            if n is not None:
                runs[what] = Run(os.path.join(cls.work.name, str(len(runs))),
                                 by_rename([call], by_directory, (call, n)), None)
        with concurrent.futures.ThreadPoolExecutor(max_workers=5) as pool:
            cls.runs = dict(zip(runs, pool.map(Run.run, runs.values())))
            for run in cls.runs.values():  # as the kill left them, before any next call
                run.names_left = set(os.listdir(run.node.node))
                with open(run.node.drop, "rb") as f:
                    run.drop_left = f.read()
            again = {what: Run(None, called_again, None, node=cls.runs[what].node)
                     for what, _, _, _, _, left in RENAME_CALLS if left and what in cls.runs}
            cls.again = dict(zip(again, pool.map(Run.run, again.values())))

    def test_the_file_is_the_old_or_the_new_one_and_no_copy_is_left(self):
        if self.skip:
            self.skipTest(self.skip)
        whole = self.whole[False]
        for run in self.whole.values():
            self.assertIsNone(run.error)
            self.assertEqual(run.exit, 0)
            self.assertEqual(set(os.listdir(run.node.node)), run.names)
        with open(whole.node.drop, "rb") as f:
            new = f.read()
        self.assertNotEqual(new, whole.original)
        for what, _, _, line, made_new, left in RENAME_CALLS:
            with self.subTest(killed_at=what):
                self.assertIn(what, self.runs, "the trace shows no such call")
                run = self.runs[what]
                self.assertIsNone(run.error)
                self.assertEqual(run.exit, -signal.SIGKILL)
                with open(run.node.trace, "rb") as f:
                    trace = f.read()
                # Killed there, at that very call.
                killed = re.search(rb"^\d+ +(?:%s).* = \?$" % line, trace, re.M)
                self.assertIsNotNone(killed, trace.decode(errors="replace")[-600:])
                self.assertIn(b"+++ killed by SIGKILL +++", trace)
                self.assertEqual(run.drop_left, new if made_new else run.original)
                with open(run.node.log, "rb") as f:
                    self.assertEqual(f.read(), OTHER_NODE)
                if not left:
                    self.assertEqual(run.names_left, run.names)
                    continue
                self.assertEqual(run.names_left, run.names | {killed.group(1).decode()})
                again = self.again[what]
                self.assertIsNone(again.error)
                self.assertEqual(again.exit, 0)
                with open(run.node.drop, "rb") as f:
                    self.assertEqual(f.read(), new)
                self.assertEqual(set(os.listdir(run.node.node)), run.names | {LIVE})


if __name__ == "__main__":
    if DOOR is None:
        sys.exit("usage: test_write_failures.py PATH-TO-kestrel-almanac")
    unittest.main()
