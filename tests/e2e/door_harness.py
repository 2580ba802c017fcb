"""Runs the built door as a board would: a caller on a pseudo-terminal, read continuously so the
door never blocks on a full buffer, every run under a hard time limit."""
import os
import pty
import select
import subprocess
import threading
import time


class Caller:
    """The caller's side of a pseudo-terminal: everything the door sends is collected."""

    def __init__(self):
        self.master, self.slave = pty.openpty()
        self.slave_name = os.ttyname(self.slave)
        self.received = bytearray()
        self._lock = threading.Lock()
        self._stop = False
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

    def text(self):
        with self._lock:
            return bytes(self.received)

    def wait_for(self, needle, timeout=30):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if needle in self.text():
                return True
            time.sleep(0.02)
        return False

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


def start_door(door, args, cwd, env=None, stdin=None, stdout=None):
    full_env = dict(os.environ)
    full_env.setdefault("KESTREL_CONSOLE", "none")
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
