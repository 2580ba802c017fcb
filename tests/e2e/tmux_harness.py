"""Runs a command in a detached tmux pane of 80 x 25 and reads back what a real terminal shows."""
import os
import shutil
import subprocess
import time


class Pane:
    def __init__(self, width=80, height=25, alternate_screen=True):
        if shutil.which("tmux") is None:
            raise RuntimeError("tmux is not installed")
        self.socket = "kestrel-e2e-%d-%d" % (os.getpid(), int(time.time() * 1000) % 100000)
        env = dict(os.environ, LANG="C.UTF-8", TERM="xterm-256color")
        env.pop("TMUX", None)
        self.env = env
        self._tmux("new-session", "-d", "-x", str(width), "-y", str(height), "sh")
        if not alternate_screen:
            # The door's screen then stays in the pane after it ends.
            self._tmux("set-option", "-g", "alternate-screen", "off")
            self._tmux("set-window-option", "-g", "alternate-screen", "off")
        # Typed before the shell has drawn its prompt, a command's echo lands above the prompt
        # and the door's screen is put back with the cursor after a stray "# ".
        deadline = time.monotonic() + 10
        while not any(line.strip() for line in self.lines()) and time.monotonic() < deadline:
            time.sleep(0.02)

    def _tmux(self, *args, check=True):
        return subprocess.run(["tmux", "-L", self.socket] + list(args), env=self.env,
                              capture_output=True, text=True, check=check, timeout=30)

    def run(self, command, timeout=60):
        """Types `command` at the pane's shell and waits until it has finished."""
        self.wait(self.start(command), timeout)

    def start(self, command):
        """Types `command` at the pane's shell without waiting; returns the marker to wait on."""
        marker = "kestrel-done-%d" % time.monotonic_ns()
        self._tmux("send-keys", "-l", "%s; tmux -L %s wait-for -S %s\n" %
                   (command, self.socket, marker))
        return marker

    def wait(self, marker, timeout=60):
        subprocess.run(["tmux", "-L", self.socket, "wait-for", marker], env=self.env,
                       check=True, timeout=timeout)

    def lines(self):
        out = self._tmux("capture-pane", "-p", "-N").stdout
        return out.split("\n")

    def value(self, fmt):
        return self._tmux("display-message", "-p", fmt).stdout.strip()

    def close(self):
        self._tmux("kill-server", check=False)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
