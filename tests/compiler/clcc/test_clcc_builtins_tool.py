#!/usr/bin/env python3
"""The built-in table generator: its tree rule on small name sets, the
second table's shape from the checked-in description, and its refusals of
broken descriptions.

usage: test_clcc_builtins_tool.py <source dir>
"""

import os
import subprocess
import sys
import tempfile
import unittest

SOURCE = sys.argv[1] if len(sys.argv) > 1 else "."
sys.path.insert(0, os.path.join(SOURCE, "tools"))
import clcc_builtins  # noqa: E402

TOOL = os.path.join(SOURCE, "tools", "clcc_builtins.py")
TABLE = os.path.join(SOURCE, "tools", "clcc_builtins.txt")


def refused(*texts):
    with tempfile.TemporaryDirectory() as d:
        paths = []
        for i, text in enumerate(texts):
            paths.append(os.path.join(d, f"t{i}.txt"))
            with open(paths[-1], "w") as f:
                f.write(text)
        run = subprocess.run([sys.executable, TOOL, *paths, os.path.join(d, "out.cpp")], capture_output=True, text=True)
        return run.returncode != 0, run.stderr


class TreeRule(unittest.TestCase):
    def test_end_of_name_reads_as_zero(self):
        tree = clcc_builtins.build_tree(["abs", "abs_diff"])
        self.assertEqual(tree[0], 3)
        self.assertEqual([c for c, _ in tree[1]], ["\0", "_"])

    def test_one_name_is_a_leaf(self):
        self.assertEqual(clcc_builtins.build_tree(["sin"]), "sin")

    def test_second_table_shape(self):
        with open(TABLE) as f:
            tables = clcc_builtins.parse(f.read())
        names = [n for n, _ in tables["second"]]
        self.assertEqual(len(names), 17)
        self.assertEqual(sum(len(r) for _, r in tables["second"]), 98)
        paths = clcc_builtins.tested_positions(clcc_builtins.build_tree(names))
        positions = {p for _, path in paths for p in path}
        self.assertEqual(positions, {0, 2, 3, 4, 5, 10, 11})
        self.assertLessEqual(max(len(path) for _, path in paths), 4)
        self.assertEqual(dict(paths)["get_global_id"], (0, 4, 5, 11))


class Refusals(unittest.TestCase):
    def test_broken_descriptions(self):
        good_record = "  uint | - | 110 | const |\n"
        cases = {
            "twice": "table second\nname a\n" + good_record + "name a\n" + good_record,
            "record outside": "table second\n" + good_record,
            "unknown list": "table second\nname a = nothing\n",
            "list arguments": "table second\nlist l X\n  X | - | 110 | - |\nname a = l\n",
            "attribute": "table second\nname a\n  uint | - | 110 | fast |\n",
            "version": "table second\nname a\n  uint | - | 70000 | - |\n",
            "same parameters": "table second\nname a\n  uint | - | 110 | - | %4uint\n  int | - | 110 | - | %4uint\n",
            "too many": "table second\nname a\n  uint | - | 110 | - | " + " ".join(["%4uint"] * 16) + "\n",
            "table": "table third\n",
            "identifier": "table second\nname 1a\n" + good_record,
            "columns": "table second\nname a\n  uint | - | 110\n",
        }
        for what, text in cases.items():
            failed, message = refused(text)
            self.assertTrue(failed, what)
            self.assertTrue(message.strip(), what)

    def test_a_split_description_shares_lists_and_names(self):
        first = "table main\nlist l X\n  X | - | 110 | const | X\nname abs = l %4uint\n"
        failed, message = refused(first, "table main\nname abs_diff = l %4int\n")
        self.assertFalse(failed, message)
        failed, message = refused(first, "table main\nname abs\n  uint | - | 110 | const |\n")
        self.assertTrue(failed)
        self.assertIn("t1.txt: line 2", message)

    def test_a_good_description_passes(self):
        failed, message = refused("table main\nname abs\n  uint | - | 110 | const | %4uint\nname abs_diff\n"
                                  "  uint | - | 110 | const | %4uint %4uint\n")
        self.assertFalse(failed, message)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]])
