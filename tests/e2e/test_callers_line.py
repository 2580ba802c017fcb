"""The caller's own line is the caller's only: no sysop console or report on it, whatever the
switches; a DOOR32.SYS socket that is no caller's connection refused; a line the board handed
over kept raw through the idle minutes; a telnet connection that never sends a byte let go."""
import os
import socket
import subprocess
import sys
import tempfile
import termios
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from board_files import door_sys_lines, write_text_node  # noqa: E402
from door_harness import Caller, door_clock, finish, loopback_pair, write_dated  # noqa: E402

DOOR = os.path.abspath(sys.argv.pop(1)) if len(sys.argv) > 1 else None
FAST = 10  # ten door seconds to the real one
ALTERNATE_SCREEN = b"\x1b[?1049h"


def door32_node(work, comm_type, handle):
    lines = [str(comm_type), str(handle), "38400", "Test BBS 1.0", "7", "Jane Doe", "Jane", "20",
             "60", "1", "1"]
    return write_text_node(work, "DOOR32.SYS", {"DOOR32.SYS": lines})


def bulletin(work):
    # The door waits at the bulletin's Enter prompt.
    write_dated(os.path.join(work, "BULLETIN"), b"Tonight: the board is down for an hour.\r\n")


def run(args, work, env=None, **popen):
    """The door on the test day, or on the clock `env` gives."""
    full_env = {k: v for k, v in os.environ.items() if k != "KESTREL_CONSOLE"}
    full_env.update(door_clock())
    full_env.update(env or {})
    return subprocess.Popen([DOOR] + args, cwd=work, env=full_env, **popen)


def cooked(fd):
    lflag = termios.tcgetattr(fd)[3]
    return bool(lflag & (termios.ECHO | termios.ICANON))


class NothingForTheSysopOnTheCallersLine(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.TemporaryDirectory()

    def tearDown(self):
        self.work.cleanup()

    def test_the_callers_own_terminal_never_gets_the_console_or_the_shell(self):
        # DOOR32.SYS names the terminal on standard input, and neither FD nor KESTREL_CONSOLE
        # is given: F5 typed by the caller must not be the sysop's.
        work = self.work.name
        bulletin(work)
        config = door32_node(work, 1, 0)
        marker = os.path.join(work, "shell-ran")
        shell = os.path.join(work, "shell.sh")
        with open(shell, "w") as f:
            f.write("#!/bin/sh\ntouch %s\n" % marker)
        os.chmod(shell, 0o755)
        caller = Caller()
        try:
            door = run([config], work, env={"SHELL": shell}, stdin=caller.slave,
                       stdout=caller.slave, stderr=caller.slave)
            caller.close_slave()
            self.assertTrue(caller.wait_for(b"Press (", timeout=30), caller.text()[-300:])
            for _ in range(200):
                # A prefix byte, then F5 a moment later, as a console's key decoder might join.
                caller.send(b"\x1b")
                time.sleep(0.005)
                caller.send(b"[15~")
                time.sleep(0.005)
            time.sleep(0.5)
            caller.hang_up()
            self.assertEqual(finish(door, timeout=30), 0)
        finally:
            caller.hang_up()
        received = caller.text()
        self.assertNotIn(ALTERNATE_SCREEN, received)
        self.assertNotIn(b"kestrel-almanac:", received)
        self.assertFalse(os.path.exists(marker), "the caller reached the sysop's shell")

    def test_a_socket_that_is_no_callers_connection_is_reported(self):
        listening = socket.socket()
        listening.bind(("127.0.0.1", 0))
        listening.listen(1)
        cases = [
            ("listening", listening, b"listening"),
            ("unconnected", socket.socket(), b"connected to nobody"),
            ("datagram", socket.socket(type=socket.SOCK_DGRAM), b"not a stream socket"),
        ]
        for name, sock, reason in cases:
            with self.subTest(name), tempfile.TemporaryDirectory() as work, sock:
                config = door32_node(work, 2, sock.fileno())
                door = run([config], work, env={"KESTREL_CONSOLE": "none"},
                           pass_fds=(sock.fileno(),), stdin=subprocess.DEVNULL,
                           stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
                err = door.stderr.read()
                self.assertEqual(finish(door, timeout=30), 0)
                self.assertIn(b"error 52 (Bad File Number) at 140", err)
                self.assertIn(reason, err)


class TheLineTheBoardHandedOver(unittest.TestCase):
    def test_a_silent_caller_on_a_pty_given_as_fd_is_never_cooked(self):
        # 120 idle door seconds pass the two minutes at which a device is re-opened.
        with tempfile.TemporaryDirectory() as work:
            bulletin(work)
            config = write_text_node(work, "DOOR.SYS", {"DOOR.SYS": door_sys_lines()})
            caller = Caller()
            try:
                door = run([config, "FD"], work, env=door_clock(FAST), stdin=caller.slave,
                           stdout=caller.slave, stderr=subprocess.DEVNULL)
                self.assertTrue(caller.wait_for(b"Press (", timeout=30), caller.text()[-300:])
                start = time.monotonic()
                seen_cooked = False
                sent = False
                while time.monotonic() - start < 13:
                    seen_cooked = seen_cooked or cooked(caller.master)
                    if not sent and time.monotonic() - start > 11.2:
                        caller.send(b"q")  # inside the second minute's window
                        sent = True
                    time.sleep(0.02)
                at = len(caller.text())
                time.sleep(0.5)
                self.assertFalse(seen_cooked, "the board's settings came back during the call")
                self.assertNotIn(b"q", caller.text()[at - 200:])
                caller.hang_up()
                self.assertEqual(finish(door, timeout=30), 0)
            finally:
                caller.hang_up()


class TheTelnetService(unittest.TestCase):
    def test_a_connection_that_sends_nothing_is_let_go_within_a_minute(self):
        with tempfile.TemporaryDirectory() as work:
            bulletin(work)
            config = write_text_node(work, "DOOR.SYS", {"DOOR.SYS": door_sys_lines()})
            doors = {}
            for who in ("silent", "talking"):
                client, door_end = loopback_pair()
                with door_end:
                    door = run([config, "FD", "TELNET"], work,
                               env=dict(door_clock(FAST), KESTREL_CONSOLE="none"),
                               stdin=door_end, stdout=door_end, stderr=subprocess.PIPE)
                doors[who] = (door, Caller(fd=client.detach(), enter=b"\r\0"))
            talking = doors["talking"][1]
            self.assertTrue(talking.wait_for(b"\xff", timeout=10))
            # A refusal is no byte of the caller's own; the answer to the door's question is.
            talking.send(b"\xff\xfc\x01\x1b[1;2R")
            silent_door, silent = doors["silent"]
            started = time.monotonic()
            try:
                err = silent_door.stderr.read()
                self.assertEqual(finish(silent_door, timeout=30), 0)
                took = time.monotonic() - started
                self.assertLess(took, 7.5, "let go after %.1f real seconds" % took)
                self.assertIn(b"Nothing was received from your terminal", silent.text())
                self.assertIn(b"node 1, call from 127.0.0.1:", err)
                self.assertIn(b"nothing came from the caller", err)
                self.assertIsNone(doors["talking"][0].poll(), "a caller who spoke was let go")
            finally:
                for door, caller in doors.values():
                    caller.hang_up()
                    finish(door, timeout=30)


if __name__ == "__main__":
    unittest.main()
