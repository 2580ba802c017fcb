"""What `cmake --install` gives a packager: the programs, their man pages and the docs, under the
prefix and DESTDIR asked for, and nothing of the tests or benchmarks; the man pages clean."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

DOOR = os.path.abspath(sys.argv.pop(1)) if len(sys.argv) > 1 else None
BUILD = os.path.dirname(DOOR or "")

INSTALLED = {
    "bin/kestrel-almanac",
    "bin/kestrel-calendar-kit",
    "bin/kestrel-telnet-node",
    "share/man/man1/kestrel-almanac.1",
    "share/man/man1/kestrel-calendar-kit.1",
    "share/man/man1/kestrel-telnet-node.1",
    "share/doc/kestrel-almanac/README.md",
    "share/doc/kestrel-almanac/NEWS",
    "share/doc/kestrel-almanac/LICENSE",
    "share/doc/kestrel-almanac/RECIPES.md",
    "share/doc/kestrel-almanac/kestrel.cfg.sample",
    "share/doc/kestrel-almanac/examples/kestrel-almanac.socket",
    "share/doc/kestrel-almanac/examples/kestrel-almanac@.service",
}

# What each page must tell.
PAGE_WORDS = {
    "kestrel-almanac.1": [
        "CONFIG-FILE", "FD", "LOCAL", "NOPAUSE", "/IRQ", "%IRQ%", "--help", "--version", "KESTREL_CONSOLE",
        "KESTREL_COM", "PCBDAT", "PCBDRIVE", "PCBDIR", "PCBNODE", "WCNODEID", "KESTREL_SCREEN_DUMP",
        "SHELL", "PORTER.ERR", "PCBOARD.SYS", "USERS.SYS", "DOOR.SYS", "CALLINFO.BBS", "CHAIN.TXT",
        "DORINFOx.DEF", "SFDOORS.DAT", "USERINFO.DAT", "GTUSER.BBS", "TRIBBS.SYS", "HISTORY.DAT",
        "DOOR32.SYS", "TELNET", "NOTELNET", "UTF8", "DROPFILE=PATH",
        "BIRTHDAY.DAT", "REMIND.DAT", "REMINDME.DAT", "QUOTE.DAT", "BUL*", "F10", "F8",
        "EXIT STATUS", "EXAMPLES", "WATCHING A CALLER", "tmux new-window", "SECURITY",
    ],
    "kestrel-calendar-kit.1": ["--out", "--history", "--birthdays", "--quotes", "--help",
                               "--version", "HISTORY.DAT", "QUOTE.DAT", "EXIT STATUS"],
    "kestrel-telnet-node.1": ["CONFIG-FILE", "FD TELNET", "KESTREL_ALMANAC", "KESTREL_DATA",
                              "KESTREL_NODES", "KESTREL_NODES_MAX", "KESTREL_GUEST_NAME",
                              "KESTREL_GUEST_MINUTES", "socat", "Accept=yes", "EXIT STATUS"],
}


def installed_files(root):
    found = set()
    for top, _, files in os.walk(root):
        for name in files:
            found.add(os.path.relpath(os.path.join(top, name), root))
    return found


class Install(unittest.TestCase):
    def test_into_an_empty_prefix(self):
        with tempfile.TemporaryDirectory() as prefix:
            subprocess.run(["cmake", "--install", BUILD, "--prefix", prefix], check=True,
                           capture_output=True)
            self.assertEqual(installed_files(prefix), INSTALLED)
            version = subprocess.run([os.path.join(prefix, "bin/kestrel-almanac"), "--version"],
                                     capture_output=True, text=True, check=True).stdout
            self.assertTrue(version.startswith("kestrel-almanac "))

    def test_destdir_is_honoured(self):
        with tempfile.TemporaryDirectory() as stage:
            env = dict(os.environ, DESTDIR=stage)
            subprocess.run(["cmake", "--install", BUILD, "--prefix", "/opt/kestrel"], env=env,
                           check=True, capture_output=True)
            self.assertEqual(installed_files(os.path.join(stage, "opt/kestrel")), INSTALLED)
            self.assertEqual(os.listdir(stage), ["opt"])

    def test_man_pages_render_without_warnings_and_tell_everything(self):
        for page, words in PAGE_WORDS.items():
            path = os.path.join(BUILD, "man", page)
            with self.subTest(page=page):
                lint = subprocess.run(["groff", "-ww", "-z", "-man", path], capture_output=True,
                                      text=True)
                self.assertEqual((lint.returncode, lint.stderr), (0, ""))
                text = subprocess.run(["groff", "-man", "-Tutf8", "-P-cbou", "-rLL=200n", "-rHY=0", path],
                                      capture_output=True, text=True, check=True).stdout
                # groff prints hyphens and quotes as their typographic forms.
                text = text.replace("\u2010", "-").replace("\u2212", "-")
                for word in words:
                    self.assertIn(word, text)
                self.assertNotIn("@PROJECT_VERSION@", text)


if __name__ == "__main__":
    if DOOR is None:
        sys.exit("usage: test_install.py PATH-TO-kestrel-almanac")
    if shutil.which("groff") is None:
        sys.exit("groff is not installed (Debian's groff-base)")
    unittest.main()
