"""The layer check itself: an include planted in the tree that breaks a folder's layer or a
floor of door/ (each in turn), or a file of door/ on no floor, is named, and only that."""
import os
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_layers  # noqa: E402

SRC = sys.argv.pop(1) if len(sys.argv) > 1 else os.path.join(
    os.path.dirname(os.path.abspath(__file__)), "..", "src")

# A file of each folder, and a header of a folder above it that it may not include.
FOLDER_PLANTS = [
    ("platform/files.cpp", "serial/port.h"),
    ("serial/system_port.cpp", "display/output.h"),
    ("display/console/screen.cpp", "serial/port.h"),
    ("dropfile/registry.cpp", "display/output.h"),
    ("display/output.cpp", "dropfile/registry.h"),
    ("door/door.cpp", "digest/main_sequence.h"),
]


def header_of(stem):
    return "door/%s.h" % stem


class LayerCheckTest(unittest.TestCase):
    def fresh_tree(self):
        """A copy of src/ of its own, removed after the test."""
        top = tempfile.mkdtemp(prefix="kestrel-layers-")
        self.addCleanup(shutil.rmtree, top)
        src = os.path.join(top, "src")
        shutil.copytree(SRC, src)
        return src

    def planted(self, path, header):
        """What the check says of a fresh tree with `path` including `header`."""
        src = self.fresh_tree()
        with open(os.path.join(src, path), "a", encoding="utf-8") as f:
            f.write('#include "%s"\n' % header)
        return check_layers.check(src)

    def test_an_include_against_each_folders_layer_is_named(self):
        for path, header in FOLDER_PLANTS:
            with self.subTest(path=path):
                broken = self.planted(path, header)
                self.assertEqual(len(broken), 1, broken)
                self.assertIn(path, broken[0])
                self.assertIn(header, broken[0])

    def test_an_include_of_the_floor_above_is_named_on_every_floor_of_door(self):
        floors = check_layers.DOOR_FLOORS
        for (below, stems), (_, above) in zip(floors, floors[1:]):
            with self.subTest(floor=below):
                path = "door/%s.cpp" % stems[0]
                if not os.path.exists(os.path.join(SRC, path)):
                    path = "door/%s.h" % stems[0]
                broken = self.planted(path, header_of(above[0]))
                self.assertEqual(len(broken), 1, broken)
                self.assertIn(path, broken[0])
                self.assertIn(header_of(above[0]), broken[0])

    def test_a_file_of_door_on_no_floor_is_named(self):
        src = self.fresh_tree()
        with open(os.path.join(src, "door", "new_room.cpp"), "w", encoding="utf-8") as f:
            f.write('#include "door/door.h"\n')
        broken = check_layers.check(src)
        self.assertEqual(len(broken), 1, broken)
        self.assertIn("door/new_room.cpp stands on no floor", broken[0])


if __name__ == "__main__":
    unittest.main()
