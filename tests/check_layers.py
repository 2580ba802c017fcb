"""The folders of src/ in layers: each file may include only its own folder and the folders
listed for it below. Fails, naming every include that breaks a layer."""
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
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def folder_of(path):
    """The layer a file of src/ belongs to: the longest listed folder holding it."""
    best = None
    for folder in ALLOWED:
        if path.startswith(folder + "/") and (best is None or len(folder) > len(best)):
            best = folder
    return best


def allowed(folder, header):
    if folder_of(header) == folder:
        return True
    for entry in ALLOWED[folder]:
        if entry.endswith(".h") and header == entry:
            return True
        if not entry.endswith(".h") and folder_of(header) == entry:
            return True
    return False


def main(src):
    broken = []
    for top, _, names in os.walk(src):
        for name in sorted(names):
            if not name.endswith((".h", ".cpp")):
                continue
            path = os.path.relpath(os.path.join(top, name), src)
            folder = folder_of(path)
            if folder is None:
                continue  # main.cpp ties everything together
            with open(os.path.join(src, path), encoding="utf-8") as f:
                for number, line in enumerate(f, 1):
                    m = INCLUDE.match(line)
                    if m and not allowed(folder, m.group(1)):
                        broken.append("%s:%d: %s may not include %s" % (path, number, folder,
                                                                        m.group(1)))
    for line in broken:
        print(line)
    return 1 if broken else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1] if len(sys.argv) > 1 else "src"))
