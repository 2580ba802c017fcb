"""Sixty-four doors at once in one shared data directory, each with its own node directory,
drop file and caller on a pseudo-terminal, some of them trapping an error: every caller gets
the whole digest, every drop file is written back (or, for a trapping node, left as it was),
and PORTER.ERR holds one whole line per trapping node."""
import collections
import os
import re
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import load_calls as lc  # noqa: E402
from door_harness import dates_files, day_key, main  # noqa: E402

DOOR = os.path.abspath(sys.argv.pop(1)) if len(sys.argv) > 1 else None
NODES = 64
# Every fifth node from the second on, twelve in all, traps error 6 on reading its drop file.
TRAPPING = set(range(1, NODES, 5)[:12])
TODAY_LINES = 40
# Where each text format's reader fails, as PORTER.ERR reports it.
TRAP_LOCATION = {"DOOR.SYS": 30, "DORINFO1.DEF": 40, "CALLINFO.BBS": 20, "SFDOORS.DAT": 120}
LOG_LINE = re.compile(rb"Porter: ERROR #  6  in Line (\d+)  ON \d\d-\d\d-\d{4} AT "
                      rb"\d\d:\d\d:\d\d\r\n")
# No pictures to ask about: each caller presses Enter at the digest's pages and its pause.
PAUSE = ("digest pages", None, lc.PAGES, 0)
STEPS = [("ANSI detection", b"\x1b[6n", lc.CURSOR_REPORT, 0), PAUSE]
PLAIN = [("ANSI detection", b"\x1b[6n", None, 0), PAUSE]


class Node:
    def __init__(self, root, number, fmt, trapping):
        self.number = number
        self.fmt = fmt
        self.trapping = trapping
        self.user = "Caller %d" % number
        self.config, self.drop = lc.write_node(root, number, fmt, self.user, overflow=trapping)
        with open(self.drop, "rb") as f:
            self.original = f.read()
        self.call = None
        self.problems = []


@dates_files
class ManyNodes(unittest.TestCase):
    def test_sixty_four_nodes_share_one_data_directory(self):
        with tempfile.TemporaryDirectory() as work:
            data = os.path.join(work, "data")
            lc.write_data_dir(data, history_lines=TODAY_LINES, other_days=TODAY_LINES)
            refs = lc.reference_drop_files(DOOR, os.path.join(work, "ref"), data, STEPS)

            nodes = []
            counts = collections.Counter()
            for n in range(NODES):
                # Trapping nodes take turns over the text formats, the others over all.
                fmts = lc.TEXT_FORMATS if n in TRAPPING else list(lc.FORMATS)
                fmt = fmts[counts[n in TRAPPING] % len(fmts)]
                counts[n in TRAPPING] += 1
                nodes.append(Node(os.path.join(work, "nodes"), n, fmt, n in TRAPPING))

            started = time.monotonic()
            for node in nodes:
                node.call = lc.Call(DOOR, node.config, data)
            threads = [threading.Thread(target=self.serve, args=(node,)) for node in nodes]
            for t in threads:
                t.start()
            for t in threads:
                t.join()
            elapsed = time.monotonic() - started

            failures = []
            for node in nodes:
                failures += ["node %d (%s%s): %s" % (node.number, node.fmt,
                                                     ", trapping" if node.trapping else "", p)
                             for p in node.problems + self.drop_file_problems(node, refs)]
            failures += self.log_problems(os.path.join(data, "PORTER.ERR"), nodes)
            print("\nmany nodes: %d doors at once (%d trapping), %.1f s; formats: %s"
                  % (NODES, sum(n.trapping for n in nodes), elapsed,
                     ", ".join("%s %d" % kv for kv in
                               collections.Counter(n.fmt for n in nodes).items())),
                  file=sys.stderr)
            self.assertEqual(failures, [], "\n".join(failures[:20]))

    @staticmethod
    def serve(node):
        """The caller's side: half answer the cursor report; each waits for the door to end."""
        call = node.call
        try:
            if not node.trapping:
                lc.complete(call, STEPS if node.number % 2 == 0 else PLAIN)
                call.seen(b"reloads.", timeout=60)
        except AssertionError as e:
            node.problems.append(str(e))
        try:
            code = call.end(limit=60)
            if code != 0:
                node.problems.append("exit code %d" % code)
        except AssertionError as e:
            node.problems.append(str(e))
            return
        received = call.caller.text()
        if node.trapping:
            if received:
                node.problems.append("a trapping node sent %r" % received[:200])
            return
        node.problems += digest_problems(received, node)

    @staticmethod
    def drop_file_problems(node, refs):
        if node.trapping:
            with open(node.drop, "rb") as f:
                return [] if f.read() == node.original else ["the drop file was changed"]
        found = lc.FORMATS[node.fmt].problems(node.drop, refs[node.fmt], node.user)
        extra = lc.leftovers(os.path.dirname(node.drop), node.drop)
        return found + (["left in the node directory: %s" % extra] if extra else [])

    @staticmethod
    def log_problems(path, nodes):
        if not os.path.isfile(path):
            return ["no PORTER.ERR"]
        with open(path, "rb") as f:
            log = f.read()
        lines = log.split(b"\r\n")
        if lines[-1] != b"":
            return ["PORTER.ERR does not end with CR LF: %r" % log[-80:]]
        found = []
        locations = []
        for line in lines[:-1]:
            match = LOG_LINE.fullmatch(line + b"\r\n")
            if match is None:
                found.append("PORTER.ERR line not whole: %r" % line)
            else:
                locations.append(int(match.group(1)))
        want = sorted(TRAP_LOCATION[n.fmt] for n in nodes if n.trapping)
        if sorted(locations) != want:
            found.append("PORTER.ERR locations %s, not %s" % (sorted(locations), want))
        return found


def digest_problems(received, node):
    """The welcome with the caller's name, each of today's history lines once, no other day's."""
    found = []
    name = lc.FORMATS[node.fmt].shown_name(node.user).encode("cp437")
    for needle in (b"Welcome To The Kestrel Almanac",
                   name + b" Your Sysop, Sam Sysop, has this info for you today:",
                   b"Important Events In History :", b"reloads."):
        if received.count(needle) != 1:
            found.append("%r seen %d times" % (needle, received.count(needle)))
    day = day_key().encode()
    for i in range(TODAY_LINES):
        line = b"On %s Event number %d of today\r\n" % (day, i)
        if received.count(line) != 1:
            found.append("history line %d seen %d times" % (i, received.count(line)))
    if b"another day" in received:
        found.append("another day's history was shown")
    return found


if __name__ == "__main__":
    if DOOR is None:
        sys.exit("usage: test_many_nodes.py PATH-TO-kestrel-almanac")
    main()
