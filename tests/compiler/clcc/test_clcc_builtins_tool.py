#!/usr/bin/env python3
"""The built-in table generator: its tree rule on small name sets, the
second table's shape from the checked-in description, the families of the
math, common, geometric, integer and relational built-ins and the audit of
the whole table, shared record lists, and its refusals of broken
descriptions.

usage: test_clcc_builtins_tool.py <source dir>
"""

import collections
import os
import re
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


def described_tables():
    """The whole description in the order compiler/clcc's build reads it."""
    with open(os.path.join(SOURCE, "compiler", "clcc", "CMakeLists.txt")) as f:
        cmake = f.read()
    block = re.search(r"set\(_clcc_table_descs(.*?)\)", cmake, re.S).group(1)
    paths = [p.replace("${CMAKE_SOURCE_DIR}", SOURCE) for p in block.split()]
    sources = []
    for path in paths:
        with open(path) as f:
            sources.append((os.path.basename(path), f.read()))
    return clcc_builtins.parse(sources), sources


def names_of(sources, file_name):
    """The names a description file brings in, in file order."""
    body = dict(sources)[file_name]
    return [line.split()[1] for line in body.split("\n") if line.startswith("name ")]


class Families(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tables, cls.sources = described_tables()
        cls.main = dict(cls.tables["main"])

    def records(self, name):
        return self.main[name]

    def test_counts_and_lists_per_family(self):
        cases = [("clcc_builtins_math.txt", 95, 1420, 13), ("clcc_builtins_common.txt", 17, 563, 13),
                 ("clcc_builtins_integer.txt", 16, 798, 10), ("clcc_builtins_relational.txt", 20, 962, 7)]
        for file_name, names, records, lists in cases:
            family = names_of(self.sources, file_name)
            self.assertEqual(len(family), names, file_name)
            self.assertEqual(sum(len(self.records(n)) for n in family), records, file_name)
            self.assertEqual(len({id(self.records(n)) for n in family}), lists, file_name)
        # degrees, radians and sign share the math one-argument list.
        self.assertIs(self.records("sign"), self.records("acos"))
        self.assertIsNot(self.records("clz"), self.records("ctz"))

    def test_derived_types(self):
        # abs and abs_diff: U(T); upsample: W(T) from T and U(T).
        unsigned = {"char": "uchar", "short": "ushort", "int": "uint", "long": "ulong"}
        wide = {"char": "short", "uchar": "ushort", "short": "int", "ushort": "uint", "int": "long", "uint": "ulong"}

        def element(type_string):
            t = type_string.replace("%4", "").replace("__clcc_", "")
            return re.match(r"([a-z]+?)(\d*)$", t).groups()

        for name in ("abs", "abs_diff"):
            for result, _, _, _, params in self.records(name):
                e, n = element(params.split()[0])
                self.assertEqual(element(result), (unsigned.get(e, e), n), name)
        for result, _, _, _, params in self.records("upsample"):
            (e, n), low = element(params.split()[0]), element(params.split()[1])
            self.assertEqual(low, (unsigned.get(e, e), n))
            self.assertEqual(element(result), (wide[e], n))
        # R(T): int for scalars, int vectors for float, short vectors for half.
        for result, extension, _, _, params in self.records("isless"):
            e, n = element(params.split()[0])
            self.assertEqual(result, "__clcc_int" if not n else ("int" if e == "float" else "short") + n)
            self.assertEqual(extension, "cl_khr_fp16" if e == "half" else "-")
        # select: the signed and the unsigned selector of the element size.
        selectors = {}
        for _, _, _, _, params in self.records("select"):
            p = params.split()
            selectors.setdefault(p[0], set()).add(p[2])
        self.assertEqual(selectors["%4float4"], {"%4int4", "%4uint4"})
        self.assertEqual(selectors["%4__clcc_half"], {"%4__clcc_short", "%4ushort"})
        self.assertEqual(len(selectors), 70)

    def test_pointer_forms_and_attributes(self):
        for name in ("fract", "modf", "sincos", "frexp", "lgamma_r", "remquo"):
            spaces = {}
            for _, _, version, attributes, params in self.records(name):
                self.assertEqual((version, attributes), ("110", "-"), name)
                pointer = params.split()[-1]
                spaces.setdefault((params.split()[0], pointer[5:]), set()).add(pointer[:5])
            self.assertEqual(len(spaces), 14, name)
            for pointee, marks in spaces.items():
                self.assertEqual(marks, {"%4*%1", "%4*%2", "%4*%4", "%4*%5"}, f"{name} {pointee}")

    def test_whole_table_audit(self):
        main, second = self.tables["main"], self.tables["second"]
        self.assertEqual((len(main), sum(len(r) for _, r in main)), (1078, 13975))
        self.assertEqual((len(second), sum(len(r) for _, r in second)), (17, 98))
        records = [r for table in (main, second) for _, rs in table for r in rs]
        self.assertEqual(len(records), 14073)
        self.assertEqual(collections.Counter(r[3] for r in records),
                         {"-": 2252, "const": 11334, "pure": 470, "convergent": 9, "const convergent": 7,
                          "variadic": 1})
        self.assertEqual(collections.Counter(r[2] for r in records), {"110": 12730, "120": 693, "200": 650})
        # The half records by the family rules.
        self.assertEqual(sum("cl_khr_fp16" in r[1].split("+") for r in records), 2097)
        self.assertEqual(sum(r[1] == "cl_khr_subgroups+cl_khr_fp16" for r in records), 10)
        mixed = [n for table in (main, second) for n, rs in table if len({len(r[4].split()) for r in rs}) > 1]
        self.assertEqual(len(mixed), 24)
        self.assertEqual(len({n for table in (main, second) for n, _ in table}), 1095)
        # The main tree: at most ten characters on any path, none past 30.
        paths = clcc_builtins.tested_positions(clcc_builtins.build_tree([n for n, _ in main]))
        self.assertEqual(len(paths), 1078)
        self.assertLessEqual(max(len(path) for _, path in paths), 10)
        self.assertLessEqual(max(max(path) for _, path in paths), 30)
        # Every name's leaf is its own.
        self.assertEqual(sorted(n for n, _ in paths), sorted(n for n, _ in main))


class SharedLists(unittest.TestCase):
    def test_one_array_per_list_use(self):
        text = ("table main\nlist l X\n  X | - | 110 | const | %4X\n  X | - | 110 | const | %4X %4X\n"
                "name a = l uint\nname b = l uint\nname c = l int\nname d\n  uint | - | 110 | const |\n"
                "name e\n")
        tables = clcc_builtins.parse(text)
        named = dict(tables["main"])
        self.assertIs(named["a"], named["b"])
        self.assertIsNot(named["a"], named["c"])
        code = clcc_builtins.generate(tables)
        self.assertEqual(len(re.findall(r"^const clcc::builtin_decl \*const clccp_records_\d+\[\]", code, re.M)), 3)
        self.assertEqual(code.count("for (const clcc::builtin_decl *record : clccp_records_0)"), 2)
        self.assertIn("(void)extensions", code)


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
