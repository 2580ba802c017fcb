"""Today's Linux boards: the caller's telnet socket handed over with DOOR32.SYS, hostile telnet
streams on it, the almanac as its own telnet service behind socat, and a UTF-8 caller."""
import os
import select
import socket
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from board_files import crlf, door_sys_lines, write_text_node  # noqa: E402
from door_harness import (Caller, DoorCall, dates_files, day_key, door_clock,  # noqa: E402
                          finish, loopback_pair, main, month_picture_name, rss_kib, start_door,
                          write_dated)
from pc_terminal import LiveTerminal  # noqa: E402

DOOR = os.path.abspath(sys.argv.pop(1)) if len(sys.argv) > 1 else None
# Built beside the door.
WRAPPER = os.path.join(os.path.dirname(DOOR or ""), "kestrel-telnet-node")
MONTH_QUESTION = b"Do You Want To See The ANSI Of The Month?"
PICTURE = b"\x1b[1;31mBright \xff\xfe picture.\r\n"
# Under the sanitizers (./run sanitize) a process's memory is the runtime's as much as the
# door's (freed blocks are held back): its size is not checked there.
SANITIZED = "ASAN_OPTIONS" in os.environ

IAC, SB, SE, WILL, WONT, DO, DONT = 255, 250, 240, 251, 252, 253, 254
ECHO, SGA, TTYPE, NAWS = 1, 3, 24, 31


def telnet(*codes):
    return bytes(codes)


def naws(cols, rows):
    return telnet(IAC, SB, NAWS, cols >> 8, cols & 255, rows >> 8, rows & 255, IAC, SE)


def ttype(name):
    return telnet(IAC, SB, TTYPE, 0) + name + telnet(IAC, SE)


def write_data(work, picture=False, bulletin=False):
    """The test day's history and a quote; the month's picture, and a bulletin dated on the day
    (its bytes, or a line of news)."""
    with open(os.path.join(work, "HISTORY.DAT"), "wb") as f:
        f.write(crlf([day_key() + " Something happened today"]))
    with open(os.path.join(work, "QUOTE.DAT"), "wb") as f:
        f.write(crlf(["1", "Well begun is half done."]))
    if picture:
        with open(os.path.join(work, month_picture_name()), "wb") as f:
            f.write(PICTURE)
    if bulletin:
        write_dated(os.path.join(work, "BULLETIN"),
                    bulletin if isinstance(bulletin, bytes) else crlf(["Board news for everyone."]))


def flood_never_reading(calls, seconds=10):
    """On each (socket, process) of `calls`, IAC WILL for one option after another for
    `seconds`, a send every few milliseconds, and nothing ever read. Returns each door's peak
    RSS in KiB."""
    flood = b"".join(telnet(IAC, WILL, option) for option in range(256)) * 64
    sockets = [sock for sock, _ in calls]
    for sock in sockets:
        sock.setblocking(False)
    at = [0] * len(calls)
    peaks = [0] * len(calls)
    next_look = start = time.monotonic()
    while (now := time.monotonic()) < start + seconds:
        if now >= next_look:
            peaks = [max(peak, rss_kib(process.pid)) for peak, (_, process) in zip(peaks, calls)]
            next_look = now + 0.2
        _, writable, _ = select.select([], sockets, [], 0.2)
        for i, sock in enumerate(sockets):
            if sock in writable:
                try:
                    at[i] = (at[i] + sock.send(flood[at[i]:])) % len(flood)  # whole negotiations
                except BlockingIOError:
                    pass
        time.sleep(0.005)  # a few large sends, not a spin of small ones
    return [max(peak, rss_kib(process.pid)) for peak, (_, process) in zip(peaks, calls)]


class SocketCall(DoorCall):
    """A DOOR32.SYS caller (comm type 2) on a loopback TCP connection whose accepted end the
    door inherits; the caller's Enter is CR NUL, as telnet clients send it. A caller who does
    not read leaves `client`, its socket, to the test."""

    def __init__(self, work, bulletin=False, reading=True):
        write_data(work, picture=True, bulletin=bulletin)
        client, board_end = loopback_pair()
        handle = board_end.fileno()
        lines = ["2", str(handle), "38400", "Test BBS 1.0", "7", "Jane Doe", "Jane", "20", "60",
                 "1", "1"]
        config = write_text_node(work, "DOOR32.SYS", {"DOOR32.SYS": lines})
        self.drop_file = os.path.join(work, "node1", "DOOR32.SYS")
        with open(self.drop_file, "rb") as f:
            self.original = f.read()
        if reading:
            self.caller = Caller(fd=client.detach(), enter=b"\r\0")
        else:
            self.client = client
        full_env = dict(os.environ, KESTREL_CONSOLE="none", **door_clock())
        self.process = subprocess.Popen([DOOR, config],
                                        cwd=work, env=full_env, pass_fds=(handle,),
                                        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.PIPE)
        board_end.close()


class Door32Socket(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.TemporaryDirectory()

    def tearDown(self):
        self.work.cleanup()

    @dates_files
    def test_negotiations_anywhere_answer_no_prompt_and_255_is_doubled(self):
        call = SocketCall(self.work.name)
        try:
            # The client's opening negotiations, split across writes.
            for piece in (telnet(IAC, WILL, NAWS) + naws(80, 24)[:4], naws(80, 24)[4:],
                          telnet(IAC, WILL, TTYPE, IAC), telnet(SB, TTYPE, 0) + b"AN",
                          b"SI" + telnet(IAC, SE)):
                call.caller.send(piece)
                time.sleep(0.05)
            call.expect(b"\x1b[6n")
            call.caller.send(b"\x1b[24;80R")
            at = call.expect(MONTH_QUESTION)
            # A window resize and a terminal type in the middle of the prompt, split.
            resize = naws(132, 50) + ttype(b"XTERM")
            for cut in (3, 9):
                call.caller.send(resize[:cut])
                time.sleep(0.2)
                resize = resize[cut:]
            call.caller.send(resize)
            time.sleep(0.3)
            self.assertNotIn(b"Bright", call.caller.text()[at:], "a negotiation answered")
            call.caller.send(b"y")
            at = call.expect(b"Bright \xff\xff\xfe picture.", at)
            call.expect(b"<Press ENTER To End Display>", 0)
            call.caller.send(b"\r\0")
            call.caller.press_enter_at_prompts(at)
            call.expect(b"reloads.", at)
        finally:
            self.assertEqual(call.end(), 0)
        received = call.caller.text()
        self.assertEqual(received.count(b"\xff"), 2, "the door negotiates nothing on a board's line")
        with open(call.drop_file, "rb") as f:
            self.assertEqual(f.read(), call.original)

    @dates_files
    def test_a_closed_socket_ends_the_door_within_half_a_second(self):
        call = SocketCall(self.work.name)
        try:
            call.expect(b"\x1b[6n")
            call.caller.send(b"\x1b[24;80R")
            call.expect(MONTH_QUESTION)
            call.caller.hang_up()
            self.assertEqual(finish(call.process, timeout=10), 0)
            self.assertLess(time.monotonic() - call.caller.hung_up_at, 0.5)
        finally:
            if call.process.poll() is None:
                call.end()

    @dates_files
    def test_endless_subnegotiations_and_floods_of_iac_hold_nothing(self):
        call = SocketCall(self.work.name, bulletin=True)
        try:
            call.expect(b"\x1b[6n")
            call.caller.send(b"\x1b[24;80R")
            at = call.expect(MONTH_QUESTION)
            before = rss_kib(call.process.pid)
            # A subnegotiation 4 MB long: none of it is a key, "y" inside it neither.
            call.caller.send(telnet(IAC, SB, TTYPE))
            for _ in range(64):
                call.caller.send(b"y" * 65536)
            time.sleep(0.5)
            self.assertNotIn(b"Bright", call.caller.text()[at:])
            call.caller.send(telnet(IAC, SE) + b"y")
            at = call.expect(b"picture.", at)
            call.caller.send(b"\r\0")  # the picture's end
            # 1 MB of IAC IAC at the bulletin's prompt: 255 is no key there; Enter still is.
            at = call.expect(b"to Continue", at)
            call.caller.send(b"\xff" * (1 << 20))
            peak = rss_kib(call.process.pid)
            deadline = time.monotonic() + 20
            while call.caller.wait_for(b"reloads.", 0.5, at) is None:
                self.assertLess(time.monotonic(), deadline, "Enter was never taken")
                peak = max(peak, rss_kib(call.process.pid))
                call.caller.send(b"\r\0")
            self.assertLess(peak - before, 16 * 1024, "memory grew with the flood")
        finally:
            self.assertEqual(call.end(), 0)

    def test_a_caller_who_negotiates_without_end_and_never_reads_leaves_the_door_small(self):
        # The board's socket (DOOR32.SYS), and the door as the telnet server on a socket it
        # was handed ("FD TELNET"), which answers each refusal: flooded side by side.
        door32_work = os.path.join(self.work.name, "door32")
        server_work = os.path.join(self.work.name, "server")
        os.makedirs(door32_work)
        os.makedirs(server_work)
        door32 = SocketCall(door32_work, reading=False)
        write_data(server_work)
        config = write_text_node(server_work, "DOOR.SYS", {"DOOR.SYS": door_sys_lines()})
        client, board_end = loopback_pair()
        server = start_door(DOOR, [config, "FD", "TELNET"], server_work, env=door_clock(),
                            stdin=board_end.fileno(), stdout=board_end.fileno())
        board_end.close()
        calls = [(door32.client, door32.process), (client, server)]
        try:
            peaks = flood_never_reading(calls)
            for name, (_, process) in zip(("DOOR32.SYS", "FD TELNET"), calls):
                self.assertIsNone(process.poll(), name + ": the door ended under the flood")
        finally:
            for sock, _ in calls:
                sock.close()
            codes = []
            for _, process in calls:
                try:
                    codes.append(finish(process, timeout=30))
                except AssertionError as hung:  # killed: the other is still ended
                    codes.append(str(hung))
        for name, peak, code in zip(("DOOR32.SYS", "FD TELNET"), peaks, codes):
            if not SANITIZED:
                self.assertLess(peak, 64 * 1024, name + ": memory grew with the flood")
            self.assertEqual(code, 0, name)


class TelnetService(unittest.TestCase):
    """The socat recipe: the wrapper as socat's program for each connection, on the test day
    (socat, the wrapper and the door on one clock)."""

    def setUp(self):
        self.work = tempfile.TemporaryDirectory()
        write_data(self.work.name)
        self.config = os.path.join(self.work.name, "door.cfg")
        with open(self.config, "wb") as f:
            f.write(crlf(["DOOR.SYS", "Kestrel Service", "Sam", "Sysop"]))
        probe = socket.socket()
        probe.bind(("127.0.0.1", 0))
        self.port = probe.getsockname()[1]
        probe.close()
        env = dict(os.environ, KESTREL_ALMANAC=DOOR, KESTREL_DATA=self.work.name,
                   KESTREL_NODES=os.path.join(self.work.name, "nodes"), KESTREL_CONSOLE="none",
                   **door_clock())
        self.socat = subprocess.Popen(
            ["socat", "TCP-LISTEN:%d,bind=127.0.0.1,reuseaddr,fork" % self.port,
             "EXEC:%s %s,nofork" % (WRAPPER, self.config)],
            env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL, start_new_session=True)

    def tearDown(self):
        if self.socat.poll() is None:
            self.socat.terminate()
            self.socat.wait(timeout=10)
        self.work.cleanup()

    def doors_running(self):
        # Only the door's own command line names the node directories.
        pattern = "DROPFILE=" + os.path.join(self.work.name, "nodes")
        return subprocess.run(["pgrep", "-f", pattern], stdout=subprocess.DEVNULL).returncode == 0

    def connect(self):
        deadline = time.monotonic() + 10
        while True:
            try:
                return socket.create_connection(("127.0.0.1", self.port), timeout=5)
            except OSError:
                if time.monotonic() > deadline:
                    raise
                time.sleep(0.05)

    @dates_files
    def test_a_utf8_terminal_is_found_out_and_a_cp437_one_too(self):
        write_dated(os.path.join(self.work.name, "BULLETIN"), BOX)
        for utf8 in (True, False):
            with self.subTest(utf8=utf8):
                caller = Caller(fd=self.connect().detach(), enter=b"\r\0")
                terminal = LiveTerminal(caller, utf8=utf8, telnet=True)
                try:
                    caller.press_enter_at_prompts(0)
                    self.assertIsNotNone(caller.wait_for(b"reloads.", 30), caller.text()[-300:])
                finally:
                    terminal.stop()
                    caller.hang_up()
                CharacterSetFoundOut.assert_box_as(self, caller.text(), utf8)

    def test_offers_once_then_the_digest_and_nothing_left_running(self):
        caller = Caller(fd=self.connect().detach(), enter=b"\r\0")
        try:
            greeting = caller.wait_for(b"\x1b[6n", 30)
            self.assertIsNotNone(greeting, caller.text())
            opening = caller.text()[:greeting]
            self.assertEqual(opening.count(telnet(IAC, WILL, ECHO)), 1, opening)
            self.assertEqual(opening.count(telnet(IAC, WILL, SGA)), 1, opening)
            self.assertIn(telnet(IAC, DO, NAWS), opening)
            caller.send(telnet(IAC, DO, ECHO, IAC, DO, SGA, IAC, WILL, NAWS) + naws(80, 24))
            caller.send(b"\x1b[24;80R")
            caller.press_enter_at_prompts(greeting)
            end = caller.wait_for(b"reloads.", 30, greeting)
            self.assertIsNotNone(end, caller.text()[-300:])
            received = caller.text()
            self.assertIn(b"Well begun is half done.", received)
            self.assertIn(b"Guest", received)
            # Agreed options are not offered again: no negotiation loop.
            self.assertEqual(received.count(telnet(IAC, WILL, ECHO)), 1)
            # The call ends on its own: the door goes and the connection closes.
            deadline = time.monotonic() + 10
            while self.doors_running() and time.monotonic() < deadline:
                time.sleep(0.1)
        finally:
            caller.hang_up()
        self.socat.terminate()
        self.socat.wait(timeout=10)
        self.assertFalse(self.doors_running(), "a door outlived its call")


# A bulletin of CP437 box drawing, and how a UTF-8 terminal is sent it.
BOX = b"\xda\xc4\xc4\xc4\xbf\r\n\xb3 \xfb \xb3\r\n\xc0\xc4\xc4\xc4\xd9\r\n"
BOX_UTF8 = "┌───┐\0\r\n│ √ │".encode()  # the viewer's NUL after each line


@dates_files
class CharacterSetFoundOut(unittest.TestCase):
    """No switch: the caller's terminal answers the door's cursor questions as it would, and the
    door sends UTF-8 to a UTF-8 terminal and CP437 to any other."""

    def assert_box_as(self, received, utf8):
        if utf8:
            self.assertIn(BOX_UTF8, received)
            self.assertNotIn(BOX[:5], received)
        else:
            self.assertIn(BOX[:5], received)
            self.assertNotIn(BOX_UTF8, received)

    def test_on_a_door32_socket(self):
        for utf8 in (True, False):
            with self.subTest(utf8=utf8), tempfile.TemporaryDirectory() as work:
                call = SocketCall(work, bulletin=BOX)
                terminal = LiveTerminal(call.caller, utf8=utf8)
                try:
                    at = call.expect(MONTH_QUESTION)
                    call.caller.send(b"n")
                    call.caller.press_enter_at_prompts(at)
                    call.expect(b"reloads.", at)
                finally:
                    terminal.stop()
                    self.assertEqual(call.end(), 0)
                self.assert_box_as(call.caller.text(), utf8)

    def test_on_a_boards_pseudo_terminal(self):
        # As ENiGMA½ passes bytes through with `encoding: utf8`: the probe measures the terminal.
        for utf8 in (True, False):
            with self.subTest(utf8=utf8), tempfile.TemporaryDirectory() as work:
                write_data(work, bulletin=BOX)
                config = write_text_node(work, "DOOR.SYS", {"DOOR.SYS": door_sys_lines()})
                caller = Caller()
                terminal = LiveTerminal(caller, utf8=utf8)
                process = start_door(DOOR, [config, "FD"], work, env=door_clock(),
                                     stdin=caller.slave, stdout=caller.slave)
                caller.close_slave()
                try:
                    caller.press_enter_at_prompts()
                    self.assertIsNotNone(caller.wait_for(b"reloads.", 30), caller.text()[-300:])
                finally:
                    terminal.stop()
                    self.assertEqual(finish(process), 0)
                    caller.hang_up()
                self.assert_box_as(caller.text(), utf8)


@dates_files
class Utf8Caller(unittest.TestCase):
    def test_a_bulletin_of_box_drawing_arrives_as_utf8_and_the_whole_call_decodes(self):
        with tempfile.TemporaryDirectory() as work:
            write_data(work, bulletin=BOX)
            config = write_text_node(work, "DOOR.SYS", {"DOOR.SYS": door_sys_lines()})
            caller = Caller()
            process = start_door(DOOR, [config, "UTF8"], work,
                                 env=dict(door_clock(), KESTREL_COM1=caller.slave_name),
                                 stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
            caller.close_slave()
            try:
                at = caller.wait_for(b"\x1b[6n", 30)
                caller.send(b"\x1b[24;80R")
                caller.press_enter_at_prompts(at)
                self.assertIsNotNone(caller.wait_for(b"reloads.", 30, at), caller.text()[-300:])
            finally:
                self.assertEqual(finish(process), 0)
                caller.hang_up()
            text = caller.text().decode("utf-8")  # strict: every byte of the call
            self.assertIn("┌───┐", text)
            self.assertIn("│ √ │", text)
            self.assertIn("└───┘", text)


if __name__ == "__main__":
    main()
