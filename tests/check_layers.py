"""The folders of src/ in layers, and the files of door/ on floors: each file may include only
its own folder and the folders listed for it below, and a file of door/ only its own floor and
those under it. Fails, naming every include that breaks a layer or a floor, and every file of
door/ that stands on no floor."""
import os
import re
import sys

# Folder: what it may include besides itself. Exact header paths stand for themselves only.
ALLOWED = {
    "platform": [],
    "serial": ["platform"],
    "display/console": ["platform"],
    "dropfile": ["platform"],
    "display": ["platform", "serial", "display/console", "dropfile/caller_record.h"],
    "door": ["platform", "serial", "display/console", "dropfile", "display"],
    "digest": ["platform", "serial", "display/console", "dropfile", "display", "door"],
}

# The floors of door/, from the bottom; a file is named by its stem (x.h and x.cpp).
DOOR_FLOORS = [
    # the context every routine receives, and what it holds or needs at each step
    ("frame", ["door", "command_line", "cursor_report", "call_end", "status_pages"]),
    ("pauses and the one wait", ["pauses", "wait"]),
    ("trap", ["error_trap"]),
    ("caller's line", ["caller_port"]),
    ("input and viewers", ["line_input", "sysop_keys", "chat_shell", "chat", "shell",
                           "repaint_screen", "prompts", "viewers", "ansi_detection"]),
    ("start-up and the end", ["start_up", "drop_file", "close_door"]),
]
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def folder_of(path):
    """The layer a file of src/ belongs to: the longest listed folder holding it."""
    best = None
    for folder in ALLOWED:
        if path.startswith(folder + "/") and (best is None or len(folder) > len(best)):
            best = folder
    return best


def door_floor(path):
    """The floor (its index from the bottom) of a file of door/, or None when it has none."""
    stem = os.path.splitext(os.path.basename(path))[0]
    for index, (_, stems) in enumerate(DOOR_FLOORS):
        if stem in stems:
            return index
    return None


def allowed(folder, header):
    if folder_of(header) == folder:
        return True
    for entry in ALLOWED[folder]:
        if entry.endswith(".h") and header == entry:
            return True
        if not entry.endswith(".h") and folder_of(header) == entry:
            return True
    return False


def broken_floor(path, header):
    """Why `path` (of door/) may not include `header` (of door/), or None when it may."""
    mine = door_floor(path)
    theirs = door_floor(header)
    if mine is None or theirs is None or theirs <= mine:
        return None
    return "%s (floor %s) may not include %s (floor %s above it)" % (
        path, DOOR_FLOORS[mine][0], header, DOOR_FLOORS[theirs][0])


def check(src):
    """Every broken rule of the tree at `src`, one line each."""
    broken = []
    for top, _, names in os.walk(src):
        for name in sorted(names):
            if not name.endswith((".h", ".cpp")):
                continue
            path = os.path.relpath(os.path.join(top, name), src)
            folder = folder_of(path)
            if folder is None:
                continue  # main.cpp ties everything together
            if folder == "door" and door_floor(path) is None:
                broken.append("%s stands on no floor of door/ (tests/check_layers.py)" % path)
            with open(os.path.join(src, path), encoding="utf-8") as f:
                for number, line in enumerate(f, 1):
                    m = INCLUDE.match(line)
                    if not m:
                        continue
                    header = m.group(1)
                    if not allowed(folder, header):
                        broken.append("%s:%d: %s may not include %s" % (path, number, folder,
                                                                        header))
                    elif folder == "door" and folder_of(header) == "door":
                        why = broken_floor(path, header)
                        if why:
                            broken.append("%s:%d: %s" % (path, number, why))
    return broken


def main(src):
    broken = check(src)
    for line in broken:
        print(line)
    return 1 if broken else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1] if len(sys.argv) > 1 else "src"))
