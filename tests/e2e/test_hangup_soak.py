"""Callers hanging up at random moments of a call (the ANSI detection, the digest, a picture
question, a picture, a bulletin page, the last prompt, the farewell, the sysop's chat), across
drop-file formats: every door ends with exit code 0 soon after the hang-up and writes its drop
file back whole.

KESTREL_SOAK_CALLS sets the number of calls (60 here; 200 for a run by hand),
KESTREL_SOAK_JOBS how many run at once, KESTREL_LOAD_SEED the plan's random seed."""
import collections
import concurrent.futures
import os
import random
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import load_calls as lc  # noqa: E402
from door_harness import dates_files, main  # noqa: E402

DOOR = os.path.abspath(sys.argv.pop(1)) if len(sys.argv) > 1 else None
CALLS = int(os.environ.get("KESTREL_SOAK_CALLS", "60"))
JOBS = int(os.environ.get("KESTREL_SOAK_JOBS", "12"))
# Generous for a loaded machine; the half-second target is a benchmark figure (./run bench).
BOUND = 1.5


@dates_files
class HangUpSoak(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.TemporaryDirectory()
        self.data = os.path.join(self.work.name, "data")
        # Long enough a digest and picture that a hang-up can land inside them.
        lc.write_data_dir(self.data, history_lines=10000, picture_bytes=256 * 1024,
                          bulletin_lines=30)

    def tearDown(self):
        self.work.cleanup()

    def one_call(self, index, seed, refs):
        rng = random.Random(seed * 100003 + index)
        name = list(lc.FORMATS)[index % len(lc.FORMATS)]
        kind = rng.random()
        if kind < 0.1:
            steps, at = lc.CHAT_STEPS, len(lc.CHAT_STEPS) - 1
        else:
            steps = lc.ANSI_STEPS if kind < 0.75 else lc.PLAIN_STEPS
            at = rng.randrange(len(steps))
        user = "Caller %d" % index
        config, drop = lc.write_node(os.path.join(self.work.name, "calls"), index, name, user)
        # A third of the callers come on the board's connection, the rest on COM1.
        line = "FD" if index % 3 == 2 else "COM1"
        call = lc.Call(DOOR, config, self.data, board_connection=line == "FD",
                       sysop=steps is lc.CHAT_STEPS, args=lc.NO_PAGES)
        problems = []
        try:
            lc.drive(call, steps, at, rng)
        except AssertionError as e:
            problems.append(str(e))
        try:
            code = call.end(limit=30)
            if code != 0:
                problems.append("exit code %d" % code)
        except AssertionError as e:
            return name, line, steps[at][0], None, problems + [str(e)]
        took = call.hang_up_to_exit()
        if took > BOUND:
            problems.append("ended %.3f s after the hang-up" % took)
        problems += lc.FORMATS[name].problems(drop, refs[name], user)
        extra = lc.leftovers(os.path.dirname(drop), drop)
        if extra:
            problems.append("left in the node directory: %s" % extra)
        return name, line, steps[at][0], took, problems

    def test_every_call_ends_soon_and_writes_its_drop_file_whole(self):
        refs = lc.reference_drop_files(DOOR, os.path.join(self.work.name, "ref"), self.data,
                                       lc.ANSI_STEPS, args=lc.NO_PAGES)
        seed, _ = lc.new_rng()
        started = time.monotonic()
        with concurrent.futures.ThreadPoolExecutor(JOBS) as pool:
            results = list(pool.map(lambda i: self.one_call(i, seed, refs), range(CALLS)))
        elapsed = time.monotonic() - started

        by_step = collections.defaultdict(list)
        every = []
        failures = []
        for index, (name, line, step, took, problems) in enumerate(results):
            if took is not None:
                by_step[step].append(took)
                every.append(took)
            failures += ["call %d (%s on %s, %s): %s" % (index, name, line, step, p)
                         for p in problems]

        out = sys.stderr
        print("\nhang-up soak: %d calls, %d at a time, seed %d, %d formats, %.1f s"
              % (CALLS, JOBS, seed, len(lc.FORMATS), elapsed), file=out)
        print("  %-18s %5s  hang-up to exit" % ("hung up during", "calls"), file=out)
        for what, _, _, _ in lc.ANSI_STEPS + lc.CHAT_STEPS[-1:]:
            if by_step[what]:
                print("  %-18s %5d  %s" % (what, len(by_step[what]), lc.percentiles(by_step[what])),
                      file=out)
        print("  %-18s %5d  %s" % ("all", len(every), lc.percentiles(every)), file=out)
        print("  formats: %s; lines: %s" % (
            ", ".join("%s %d" % (n, sum(1 for r in results if r[0] == n)) for n in lc.FORMATS),
            ", ".join("%s %d" % (n, sum(1 for r in results if r[1] == n)) for n in ("COM1", "FD"))),
            file=out)
        self.assertEqual(failures, [], "\n".join(failures[:20]))


if __name__ == "__main__":
    if DOOR is None:
        sys.exit("usage: test_hangup_soak.py PATH-TO-kestrel-almanac")
    main()
