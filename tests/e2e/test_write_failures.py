"""The write-back failing in the built program: a read-only node directory, a file-size limit, a
full file system (with a new file, and with the file written in place), the drop file replaced
by a directory and the node directory gone while the caller waits at a prompt. Each time the
board's drop file, where it still is, stays byte for byte as it was, no temporary file is left,
PORTER.ERR gains exactly one line with the error's number, and the door exits with 0.

Then the door killed at each system call of a write in place, under strace: the drop file is
the old one or the new one whole, with blanks after the new lines only between the write and
the cut of a shorter file."""
import concurrent.futures
import os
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
                          write_dated)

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
    runs under, by default only its clock on the test day; the rest for Popen)."""

    def __init__(self, work, before, at_prompt):
        self.node = Node(work)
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
        caller = Caller()
        try:
            env = dict(os.environ, KESTREL_CONSOLE="none")
            popen = dict(self.popen)
            command = popen.pop("wrap") + [popen.pop("program", DOOR), self.node.config, "FD"]
            process = subprocess.Popen(command, cwd=self.node.door_dir, env=env,
                                       stdin=caller.slave, stdout=caller.slave,
                                       stderr=subprocess.DEVNULL, **popen)
            caller.close_slave()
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


class KilledDuringTheWriteInPlace(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.skip = why_no_kills()
        if cls.skip:
            return
        cls.work = tempfile.TemporaryDirectory()
        cls.addClassCleanup(cls.work.cleanup)
        os.chmod(cls.work.name, 0o755)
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


if __name__ == "__main__":
    if DOOR is None:
        sys.exit("usage: test_write_failures.py PATH-TO-kestrel-almanac")
    unittest.main()
