"""On a host shared between accounts, as a multi-node board runs doors: the write-back as another
user than the board's (the group kept, written in place where the board would lose access or the
directory is read-only, nothing through a link put in during the call), a caller flooding the
ANSI detection or a chat, SIGTERM while output is held by XOFF, and too few descriptors."""
import os
import resource
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import board_files as bf  # noqa: E402
import load_calls as lc  # noqa: E402
from door_harness import (Caller, dates_files, door_clock, door_for_others, finish,  # noqa: E402
                          main, rss_kib, write_dated)

DOOR = os.path.abspath(sys.argv.pop(1)) if len(sys.argv) > 1 else None
NOBODY = 65534
# Accounts every Debian system has: daemon (uid 1, group daemon 1) stands for the board, and the
# group bin (2), of which daemon is no member, for a group the board reaches nothing through.
BOARD_UID, BOARD_GID, FOREIGN_GID = 1, 1, 2
# Under the sanitizers (./run sanitize) a process's CPU, memory and descriptors are the
# runtime's as much as the door's: those figures are not checked there.
SANITIZED = "ASAN_OPTIONS" in os.environ


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


class Board:
    """A node directory holding DOOR.SYS, a data directory the door runs in (a bulletin, so it
    waits at a prompt), and the door's own copy where another user can run it."""

    def __init__(self, work):
        os.chmod(work, 0o755)
        self.node = os.path.join(work, "node1")
        self.config = bf.write_text_node(work, "door.sys", {"door.sys": bf.door_sys_lines()})
        self.drop = os.path.join(self.node, "door.sys")
        self.data = os.path.join(work, "data")
        os.makedirs(self.data)
        write_dated(os.path.join(self.data, "BULLETIN"), b"News.\r\n")
        os.chmod(self.data, 0o777)
        self.program = door_for_others(DOOR, work)
        with open(self.drop, "rb") as f:
            self.original = f.read()
        os.utime(self.drop, (946684800, 946684800))  # 2000: a write-back shows as a new time

    def call(self, user=None, at_prompt=None):
        """One call on a pseudo-terminal as the board's FD: the caller answers every prompt;
        `at_prompt` runs once the door waits at its first one. Returns the exit status."""
        caller = Caller()
        os.chmod(caller.slave_name, 0o666)
        extra = {}
        if user is not None:
            extra = {"user": user[0], "group": user[1], "extra_groups": user[2]}
        process = subprocess.Popen([self.program, self.config, "FD"], cwd=self.data,
                                   env=dict(os.environ, KESTREL_CONSOLE="none", **door_clock()),
                                   stdin=caller.slave, stdout=caller.slave,
                                   stderr=subprocess.DEVNULL, **extra)
        caller.close_slave()
        try:
            if caller.wait_for(b"\x1b[6n", 30) is None:
                raise AssertionError("no cursor request: %r" % caller.text())
            caller.send(b"\x1b[1;2R")
            if caller.wait_for(b"Press (", 30) is None:
                raise AssertionError("no prompt: %r" % caller.text()[-300:])
            if at_prompt:
                at_prompt()
            caller.press_enter_at_prompts(0)
            caller.send(b"\r")
            return finish(process, timeout=60)
        finally:
            caller.hang_up()

    def log(self):
        path = os.path.join(self.data, "PORTER.ERR")
        if not os.path.exists(path):
            return b""
        with open(path, "rb") as f:
            return f.read()

    def written_back(self):
        return os.stat(self.drop).st_mtime > 946684800


def needs_root(test):
    return unittest.skipUnless(os.geteuid() == 0, "needs root to run the door as another user")(
        test)


class AnotherUsersWriteBack(unittest.TestCase):
    """The door runs as nobody; the board's files belong to daemon."""

    def setUp(self):
        self.work = tempfile.TemporaryDirectory()
        self.board = Board(self.work.name)

    def tearDown(self):
        self.work.cleanup()

    def share(self, gid, file_mode, directory_mode):
        os.chown(self.board.node, 0, gid)
        os.chmod(self.board.node, directory_mode)
        os.chown(self.board.drop, BOARD_UID, gid)
        os.chmod(self.board.drop, file_mode)

    @needs_root
    def test_the_group_is_kept_when_the_board_reaches_the_file_through_it(self):
        self.share(BOARD_GID, 0o660, 0o775)
        self.assertEqual(self.board.call(user=(NOBODY, NOBODY, [BOARD_GID])), 0)
        st = os.stat(self.board.drop)
        self.assertEqual((st.st_gid, st.st_mode & 0o7777), (BOARD_GID, 0o660))
        self.assertEqual(st.st_uid, NOBODY, "replaced by a file of the door's")
        self.assertTrue(self.board.written_back())
        self.assertEqual(sorted(os.listdir(self.board.node)), ["door.sys"])
        self.assertEqual(self.board.log(), b"")

    @needs_root
    def test_written_in_place_where_the_board_would_lose_the_file(self):
        self.share(FOREIGN_GID, 0o660, 0o775)
        self.assertEqual(self.board.call(user=(NOBODY, NOBODY, [FOREIGN_GID])), 0)
        st = os.stat(self.board.drop)
        self.assertEqual((st.st_uid, st.st_gid, st.st_mode & 0o7777),
                         (BOARD_UID, FOREIGN_GID, 0o660))
        self.assertTrue(self.board.written_back())
        self.assertEqual(self.board.log(), b"")

    @needs_root
    def test_written_in_place_in_a_directory_the_door_may_not_write(self):
        self.share(BOARD_GID, 0o660, 0o755)  # the file group-writable, the directory not
        self.assertEqual(self.board.call(user=(NOBODY, NOBODY, [BOARD_GID])), 0)
        st = os.stat(self.board.drop)
        self.assertEqual((st.st_uid, st.st_gid, st.st_mode & 0o7777), (BOARD_UID, BOARD_GID, 0o660))
        self.assertTrue(self.board.written_back())
        self.assertEqual(sorted(os.listdir(self.board.node)), ["door.sys"])
        self.assertEqual(self.board.log(), b"")

    @needs_root
    def test_a_link_put_in_during_the_call_gets_nothing(self):
        self.share(BOARD_GID, 0o660, 0o775)
        victim = os.path.join(self.work.name, "victims-bashrc")
        with open(victim, "wb") as f:
            f.write(b"echo hello\n")
        os.chown(victim, NOBODY, NOBODY)  # the door's own user could write it

        def swap():
            os.rename(self.board.drop, self.board.drop + ".moved")
            os.symlink(victim, self.board.drop)

        self.assertEqual(self.board.call(user=(NOBODY, NOBODY, [BOARD_GID]), at_prompt=swap), 0)
        with open(victim, "rb") as f:
            self.assertEqual(f.read(), b"echo hello\n")
        with open(self.board.drop + ".moved", "rb") as f:
            self.assertEqual(f.read(), self.board.original)
        self.assertRegex(self.board.log(), rb"\APorter: ERROR #  75  in Line 0  ON ")


class Floods(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.TemporaryDirectory()
        self.data = os.path.join(self.work.name, "data")
        lc.write_data_dir(self.data, history_lines=3)

    def tearDown(self):
        self.work.cleanup()

    def flood_the_detection(self, on_socket):
        config, _ = lc.write_node(self.work.name, 1 if on_socket else 2, "DOOR.SYS", "Caller")
        env = dict(os.environ, KESTREL_CONSOLE="none", **door_clock())
        if on_socket:
            door_end, caller_end = socket.socketpair()
            process = subprocess.Popen([DOOR, config, "FD"], cwd=self.data, env=env,
                                       stdin=door_end, stdout=door_end,
                                       stderr=subprocess.DEVNULL)
            door_end.close()
            caller = Caller(fd=caller_end.detach())
        else:
            caller = Caller()
            process = subprocess.Popen([DOOR, config], cwd=self.data,
                                       env=dict(env, KESTREL_COM1=caller.slave_name),
                                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                       stderr=subprocess.DEVNULL)
            caller.close_slave()
        sent = [0]
        stop = threading.Event()

        def flood():
            chunk = b"x" * 65536
            while not stop.is_set():
                try:
                    sent[0] += os.write(caller.master, chunk)
                except (BlockingIOError, InterruptedError):
                    time.sleep(0.001)
                except OSError:
                    return

        try:
            self.assertIsNotNone(caller.wait_for(b"\x1b[6n", 30))
            writer = threading.Thread(target=flood, daemon=True)
            started = time.monotonic()
            writer.start()
            greeted = caller.wait_for(b"Welcome", 10)
            self.assertIsNotNone(greeted, "a flood held the detection")
            time.sleep(max(0.0, 1.0 - (time.monotonic() - started)))
            flooded = sent[0]
            process.send_signal(signal.SIGTERM)
            asked = time.monotonic()
            finish(process, timeout=30)
            self.assertLess(time.monotonic() - asked, 1.0, "SIGTERM under the flood")
            # Far more than the line's buffers hold: the door read the flood all along, at the
            # pace it takes the bytes in (it no longer reads ahead only to drop what it read).
            self.assertGreaterEqual(flooded, 1 << 20, "only %d bytes of the flood went" % flooded)
        finally:
            stop.set()
            caller.hang_up()

    def test_a_flood_during_the_detection_on_a_pty_and_a_socket(self):
        for on_socket in (False, True):
            with self.subTest(socket=on_socket):
                self.flood_the_detection(on_socket)

    @dates_files
    def test_sigterm_while_xoff_holds_the_output(self):
        lc.write_data_dir(self.data, history_lines=5000)
        config, _ = lc.write_node(self.work.name, 3, "DOOR.SYS", "Caller")
        caller = Caller()
        process = subprocess.Popen([DOOR, config], cwd=self.data,
                                   env=dict(os.environ, KESTREL_CONSOLE="none",
                                            KESTREL_COM1=caller.slave_name, **door_clock()),
                                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        caller.close_slave()
        try:
            self.assertIsNotNone(caller.wait_for(b"\x1b[6n", 30))
            caller.send(b"\x1b[1;2R")
            self.assertIsNotNone(caller.wait_for(b"Event number", 30))
            caller.send(b"\x13")  # XOFF: the line's driver holds the door's output
            time.sleep(1.0)
            held = len(caller.text())
            time.sleep(0.5)
            self.assertEqual(len(caller.text()), held, "XOFF did not hold the output")
            process.send_signal(signal.SIGTERM)
            asked = time.monotonic()
            self.assertEqual(finish(process, timeout=70), 0)
            self.assertLess(time.monotonic() - asked, 1.0)
        finally:
            caller.hang_up()

    def test_a_chat_flood_keeps_cpu_and_memory_flat(self):
        """A minute of typing at 115200 baud into a chat, one endless word and words with
        blanks, two doors at once: neither's CPU per second nor its memory grows."""
        chat_data = os.path.join(self.work.name, "chat-data")
        lc.write_data_dir(chat_data, history_lines=3, picture_bytes=2048, bulletin_lines=1)

        def one(index, word, results):
            config, _ = lc.write_node(self.work.name, 10 + index, "DOOR.SYS", "Caller")
            call = lc.Call(DOOR, config, chat_data, sysop=True)
            try:
                reach_the_chat(call)
                pid = call.process.pid
                chunk = word * (1152 // len(word))  # a tenth of a second at 115200 baud
                marks = []
                started = time.monotonic()
                while time.monotonic() - started < 60:
                    call.caller.send(chunk)
                    time.sleep(0.1)
                    if not marks or time.monotonic() - marks[-1][0] >= 10:
                        marks.append((time.monotonic(), cpu_seconds(pid), rss_kib(pid)))
                results[index] = marks
            finally:
                call.caller.hang_up()
                call.end()

        results = [None, None]
        threads = [threading.Thread(target=one, args=(i, w, results))
                   for i, w in enumerate((b"w", b"abc "))]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        for word, marks in zip(("endless word", "words"), results):
            with self.subTest(word):
                self.assertIsNotNone(marks)
                if SANITIZED:
                    continue
                rates = [(b[1] - a[1]) / (b[0] - a[0]) for a, b in zip(marks, marks[1:])]
                # The last ten seconds cost no more than the first ones (plus scheduling noise).
                self.assertLess(rates[-1], max(rates[:2]) * 1.5 + 0.05, rates)
                self.assertLess(marks[-1][2] - marks[1][2], 1024, "memory grew: %r" % marks)


def reach_the_chat(call):
    """The call's script up to the sysop's chat, which is then open."""
    at = 0
    for what, needle, answer, _ in lc.CHAT_STEPS:
        at = call.seen(needle, 30, at)
        if at is None:
            raise AssertionError("%s: never saw %r" % (what, needle))
        if what == "chat":
            return
        if answer == lc.SYSOP_F10:
            call.sysop.send(answer[1])
        elif answer is not None:
            call.caller.send(answer)


class TooFewDescriptors(unittest.TestCase):
    @unittest.skipIf(SANITIZED, "the sanitizers' runtime needs descriptors of its own")
    def test_the_failure_reaches_standard_error(self):
        with tempfile.TemporaryDirectory() as work:
            lines = bf.door_sys_lines()
            lines[0] = "COM0:"
            config = bf.write_text_node(work, "DOOR.SYS", {"DOOR.SYS": lines})

            def few():
                resource.setrlimit(resource.RLIMIT_NOFILE, (4, 4))

            done = subprocess.run([DOOR, config], cwd=work, preexec_fn=few,
                                  env=dict(os.environ, KESTREL_CONSOLE="none"),
                                  stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                  stderr=subprocess.PIPE, timeout=60)
            self.assertEqual(done.returncode, 0)
            self.assertRegex(done.stderr, rb"^kestrel-almanac: error \d+ .*Too many open files")


if __name__ == "__main__":
    if DOOR is None:
        sys.exit("usage: test_shared_host.py PATH-TO-kestrel-almanac")
    main()
