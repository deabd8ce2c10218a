#!/usr/bin/env python3
"""The intrinsic-table generator refuses broken tables: identifiers missing or
out of order, repeated names, unknown attributes, types it cannot read, type
variables out of order or without a class, and the fixed counts not met.

usage: test_llx_intrinsics_tool.py <source dir>
"""

import os
import subprocess
import sys
import tempfile
import unittest

SOURCE = sys.argv[1] if len(sys.argv) > 1 else "."
TOOL = os.path.join(SOURCE, "tools", "drovane_intrinsics.py")
TABLE = os.path.join(SOURCE, "tools", "drovane_intrinsics.txt")


def rows():
    with open(TABLE) as f:
        return f.read().split("\n")


def index_of(text, ident):
    for i, line in enumerate(text):
        if line.split("|")[0].strip() == str(ident):
            return i
    raise AssertionError(ident)


def replaced(ident, column, value):
    text = rows()
    i = index_of(text, ident)
    cols = text[i].split("|")
    cols[column] = f" {value} "
    text[i] = "|".join(cols)
    return text


class Generator(unittest.TestCase):
    def run_tool(self, text):
        with tempfile.TemporaryDirectory() as tmp:
            table = os.path.join(tmp, "table.txt")
            with open(table, "w") as f:
                f.write("\n".join(text))
            out = os.path.join(tmp, "out")
            r = subprocess.run([sys.executable, TOOL, table, out], capture_output=True, text=True)
            made = os.path.exists(os.path.join(out, "vexa_llx_intrinsic_table.inc"))
            return r.returncode, r.stderr, made

    def test_the_shipped_table_generates(self):
        code, err, made = self.run_tool(rows())
        self.assertEqual(code, 0, err)
        self.assertTrue(made)

    def test_refusals(self):
        base = rows()
        dropped = list(base)
        del dropped[index_of(dropped, 1500)]
        swapped = list(base)
        a, b = index_of(swapped, 1400), index_of(swapped, 1401)
        swapped[a], swapped[b] = swapped[b], swapped[a]
        extra = list(base) + [base[index_of(base, 1663)].replace("1663", "1664", 1).replace("zs_emit", "zs_emit2")]
        mono = replaced(1379, 3, "i32")
        mono[index_of(mono, 1379)] = mono[index_of(mono, 1379)].replace("(T0)", "(i32)")
        builtin = list(base)
        i = index_of(builtin, 1654)
        builtin[i] = builtin[i].replace("__builtin_int_var_tex", "__builtin_drovane_abs")
        cases = [
            ("identifier missing", dropped, "identifier 1501, expected 1500"),
            ("out of order", swapped, "identifier 1401, expected 1400"),
            ("too many", extra, "286 intrinsics, expected 285"),
            ("short name twice", replaced(1380, 1, "abs"), "repeated short name 'abs'"),
            ("builtin twice", builtin, "repeated builtin name '__builtin_drovane_abs'"),
            ("unknown attribute", replaced(1379, 2, "nounwind readnothing"), "attribute 'readnothing'"),
            ("attribute twice", replaced(1379, 2, "nounwind nounwind"), "attribute 'nounwind'"),
            ("unreadable type", replaced(1391, 3, "quad"), "cannot read type 'quad'"),
            ("class missing", replaced(1379, 3, "T0"), "T0 used before its class is given"),
            ("class twice", replaced(1380, 4, "(T0, T0:anyint)"), "T1 is next"),
            ("variables out of order", replaced(1436, 3, "T1:anyint"), "T1 introduced where T0 is next"),
            ("unknown class", replaced(1379, 3, "T0:anyhalf"), "unknown class 'anyhalf'"),
            ("vararg not last", replaced(1646, 4, "(T1:any, ..., T1)"), "'...' must come last"),
            ("overload count", mono, "217 overloaded intrinsics, expected 218"),
            ("unbalanced", replaced(1407, 4, "(float, {float, float)"), "unbalanced"),
        ]
        for what, text, message in cases:
            with self.subTest(what):
                code, err, made = self.run_tool(text)
                self.assertEqual(code, 1, err)
                self.assertIn(message, err)
                self.assertFalse(made)

    def test_usage(self):
        r = subprocess.run([sys.executable, TOOL], capture_output=True, text=True)
        self.assertEqual(r.returncode, 2)
        self.assertIn("usage: drovane_intrinsics.py", r.stderr)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
