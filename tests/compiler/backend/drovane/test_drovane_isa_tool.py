#!/usr/bin/env python3
"""The instruction-row generator refuses tables whose rows do not meet the
family and total counts, and lines it cannot read.

usage: test_drovane_isa_tool.py <source dir>
"""

import os
import re
import subprocess
import sys
import tempfile
import unittest

SOURCE = sys.argv[1] if len(sys.argv) > 1 else "."
TOOL = os.path.join(SOURCE, "tools", "drovane_isa.py")
TABLE = os.path.join(SOURCE, "tools", "drovane_isa.txt")


def rows():
    with open(TABLE) as f:
        return f.read().split("\n")


def replaced(old, new):
    text = rows()
    hits = [i for i, line in enumerate(text) if line.startswith(old)]
    assert len(hits) == 1, old
    text[hits[0]] = new
    return text


class Generator(unittest.TestCase):
    def run_tool(self, text):
        with tempfile.TemporaryDirectory() as tmp:
            table = os.path.join(tmp, "table.txt")
            with open(table, "w") as f:
                f.write("\n".join(text))
            out = os.path.join(tmp, "out")
            r = subprocess.run([sys.executable, TOOL, table, out], capture_output=True, text=True)
            path = os.path.join(out, "DrovaneInstrRows.td")
            made = None
            if os.path.exists(path):
                with open(path) as f:
                    made = f.read()
            return r.returncode, r.stderr, made

    def test_the_shipped_table_generates(self):
        code, err, made = self.run_tool(rows())
        self.assertEqual(code, 0, err)
        self.assertIn("def DRV0164 : ", made)
        self.assertIn("def DRV1964 : ", made)
        self.assertEqual(made.count("\ndef DRV"), 1801)
        # A srcs line sets a rule row's source count and keeps its width.
        row = next(line for line in made.split("\n") if line.startswith("def DRV0981 : "))
        self.assertIn("DrovaneSrcGPRegs:$s2", row)
        self.assertNotIn("$s3", row)
        row = next(line for line in made.split("\n") if line.startswith("def DRV0782 : "))
        self.assertIn("DrovaneSrcGP64Regs:$s2", row)
        # A classes line sets a rule row's register classes and keeps its
        # width, unit and table index; the emission rows do not change.
        row = next(line for line in made.split("\n") if line.startswith("def DRV1963 : "))
        self.assertIn("(outs GP64Regs:$d0), (ins DrovaneSrcGPRegs:$s0", row)
        self.assertIn("DrovaneSrcGPRegs:$s2", row)
        self.assertIn(", 3, 0, 1609, IICall>", row)
        row = next(line for line in made.split("\n") if line.startswith("def DRV1352 : "))
        self.assertIn("(outs GP64Regs:$d0), (ins DrovaneSrcAny:$s0, DrovaneSrcMod:$m0, DrovaneSrcAny:$s1", row)
        self.assertIn(", 2, 0, 998, IISecond>", row)
        without = [line for line in rows() if not line.startswith("classes ") or " w=" in line]
        code, err, plain = self.run_tool(without)
        self.assertEqual(code, 0, err)
        changed = [(a, b) for a, b in zip(plain.split("\n"), made.split("\n")) if a != b]
        reclassed = (419, 427, 478, 582, 604, 731, 752, 755, 756, 779, 780, 813, 833, 909, 919, 926, 1034, 1049,
                     1252, 1352, 1533, 1857, 1877, 1958, 1959, 1960, 1961, 1962, 1963)
        self.assertEqual(sorted(b.split(" : ")[0] for _, b in changed), ["def DRV%04d" % n for n in reclassed])
        # The 64-bit quotients' rows read and write pairs; the 64-bit sum and
        # the full product of two words read words and give a pair.
        for n in (1034, 1049, 909, 919, 926):
            row = next(line for line in made.split("\n") if line.startswith("def DRV%04d : " % n))
            self.assertIn("(outs GP64Regs:$d0), (ins DrovaneSrcGP64Regs:$s0", row)
            self.assertNotIn("DrovaneSrcGPRegs", row)
        for n in (1533, 1877):
            row = next(line for line in made.split("\n") if line.startswith("def DRV%04d : " % n))
            self.assertIn("(outs GP64Regs:$d0), (ins DrovaneSrcGPRegs:$s0", row)
            self.assertNotIn("DrovaneSrcGP64Regs", row)
        row = next(line for line in made.split("\n") if line.startswith("def DRV1666 : "))
        self.assertIn("(outs GP64Regs:$d0), (ins DrovaneSrcGPRegs:$s0", row)
        self.assertIn("DrovaneSrcGP64Regs:$s2", row)
        # A classes line with w= gives a rule twin the word width and moves
        # no other row: without those lines (and with the counts they take
        # off) only their rows differ, which are word rows of width 0.
        narrowed = (457, 459, 461, 469, 483, 485, 487, 489, 709, 723, 764, 852)
        twins = [line for line in rows() if not (line.startswith("classes ") and " w=" in line)]
        twins = [
            line.replace("width1=54 ", "width1=62 ").replace("width1=87", "width1=91").replace(
                "total width1=144 twins=129", "total width1=156 twins=140") for line in twins
        ]
        code, err, wide = self.run_tool(twins)
        self.assertEqual(code, 0, err)
        changed = [(a, b) for a, b in zip(wide.split("\n"), made.split("\n")) if a != b]
        self.assertEqual(sorted(b.split(" : ")[0] for _, b in changed), ["def DRV%04d" % n for n in narrowed])
        for a, b in changed:
            self.assertIn("(outs GP64Regs:$d0)", a)
            # 764's sources read a word or a pair: no class.
            self.assertRegex(b, r"\(outs GPRegs:\$d0\), \(ins DrovaneSrc(GPRegs|Any):\$s0")
            self.assertNotIn("GP64Regs", b)
            self.assertRegex(b, r", [12], 0, \d+, II(First|Second)>;$")
        # The store rows carry the bytes they write; no other row does.
        defs = made.split("\ndef ")
        for n, size in ((1908, 2), (1909, 4), (1910, 8), (1911, 1), (1922, 12), (1927, 16), (1868, 32)):
            d = next(x for x in defs if x.startswith(f"DRV{n} : "))
            self.assertIn(f"let AccessBytes = {size};", d)
        self.assertEqual(made.count("let AccessBytes = "), 11)
        # A flags line makes the cross-lane reads convergent and moves no
        # row: without it only 612 and 660 differ, in the flag alone.
        self.assertEqual(made.count("let isConvergent = 1;"), 2)
        code, err, unflagged = self.run_tool([line for line in rows() if not line.startswith("flags ")])
        self.assertEqual(code, 0, err)
        for n in (612, 660):
            flagged = re.search(r"def DRV%04d : [^;{]*\{\n  let isConvergent = 1;\n\}" % n, made)
            self.assertIsNotNone(flagged, n)
            self.assertIn(flagged.group(0).split(" {")[0] + ";", unflagged)
        self.assertEqual(made.replace(" {\n  let isConvergent = 1;\n}", ";"), unflagged)
        # The calls of the call sequence branch to their callee.
        for n in (1654, 1655):
            d = next(x for x in defs if x.startswith(f"DRV{n} : "))
            self.assertIn("let isBranch = 1;", d)
            self.assertIn("let isCall = 1;", d)

    def test_split_parts_carry_the_registers_and_memory_of_the_split(self):
        sys.path.insert(0, os.path.join(SOURCE, "tools"))
        import drovane_isa
        import drovane_splits
        families, _, table = drovane_isa.read_table(TABLE)
        drovane_isa.complete(families, table)
        for rng, unit, _ in families:
            for n in rng:
                table[n].unit = unit
        alts, parts = drovane_splits.build(table, 354, 1964)
        code, err, made = self.run_tool(rows())
        self.assertEqual(code, 0, err)
        defs = {int(m.group(1)): m.group(0) for m in re.finditer(r"def DRV(\d+) : [^{;]*(?:;|\{[^}]*\})", made)}
        checked = 0
        for n, (a, k) in sorted(alts.items()):
            split = table[n]
            if k != 0x11 or not split.given:
                continue
            add = parts[a + 1][0]
            with self.subTest(split=n, part=add):
                # The ADD part writes the split's result and sends its
                # memory operands.
                if "load" in split.flags:
                    self.assertIn("let mayLoad = 1;", defs[add])
                if "store" in split.flags:
                    self.assertIn("let mayStore = 1;", defs[add])
                dest = re.search(r"\(outs (\w+):\$d0\)", defs[add])
                if split.defs and dest is not None:
                    self.assertIn(dest.group(1), (split.defs[0], "DrovaneDefAny"))
                checked += 1
        self.assertGreaterEqual(checked, 10)
        # A part handed only words keeps its class; handed a pair as well,
        # it has none. A part that carries no memory access neither loads
        # nor stores.
        cases = [
            ("reload of a pair", rows(), 1808, "DrovaneDefAny:$d0", True),
            ("reload of three words", rows(), 1820, "DrovaneDefAny:$d0", True),
            ("reload of a word", replaced("row 1820 ", "row 1820 d=GPRegs s=-,-,-,- f=load"), 1820, "GPRegs:$d0", True),
            ("no load", replaced("row 1806 ", "row 1806 d=GPRegs s=-,-,-,-"), 1806, "GPRegs:$d0", False),
        ]
        for what, text, split, dest, loads in cases:
            with self.subTest(what):
                code, err, made = self.run_tool(text)
                self.assertEqual(code, 0, err)
                add = parts[alts[split][0] + 1][0]
                row = re.search(r"def DRV%04d : [^;]*(?:;|\{[^}]*\})" % add, made).group(0)
                self.assertIn("(outs " + dest + ")", row)
                self.assertEqual("mayLoad" in row, loads)

    def test_refusals(self):
        cases = [
            ("family count", replaced("family 354 691", "family 354 691 second count=339 width1=54 term=23"),
             "count is 338, not 339"),
            ("family shrunk", replaced("family 1540 1963", "family 1540 1962 split count=423 load=299 store=191 tied=107 ec=8"),
             "do not cover"),
            ("width-1 count", replaced("family 692 1070", "family 692 1070 first count=379 width1=86"),
             "width1 is 143, not 144"),
            ("terminators", replaced("row 548 ", "row 548 s=- f=barrier,branch"), "term is 22, not 23"),
            ("twins", replaced("row 1061-1068", "row 1061-1067 d=GP64Regs s=GP64Regs w=1"), "twins is 130, not 129"),
            ("custom inserter", replaced("row 285 ", "row 285 d=GPRegs s=GPRegs it=pseudo"), "ci is 128, not 129"),
            ("tied total", replaced("set 297-299 tie", "set 298-299 tie"), "tied is 158, not 159"),
            ("pseudo missing", replaced("row 352 ", "# no 352"), "pseudo row 352 is not given"),
            ("unknown class", replaced("row 601 ", "row 601 d=GPR s=GPRegs"), "unknown register class 'GPR'"),
            ("unknown register", replaced("row 1534 ", "row 1534 d=GPRegs s=GPRegs,GPRegs f=side iu=Q16 id=Q1"),
             "unknown register 'Q16'"),
            ("unknown flag", replaced("row 979 ", "row 979 d=GPRegs s=GPRegs f=remat,cheep"), "unknown flag 'cheep'"),
            ("outside the range", rows() + ["row 1965 bare"], "outside 164-1964"),
            ("width-1 row with 32-bit registers", replaced("row 602 ", "row 602 d=GPRegs s=GP64Regs w=1"),
             "only GP64Regs registers"),
            ("tie past the sources", replaced("row 1666 ", "row 1666 d=GPRegs s=GPRegs,GPRegs tie=2"),
             "tie needs source 2"),
            ("tied and early-clobber", replaced("row 1964 ", "row 1964 d=GP64Regs s=GP64Regs w=1 ec tie"),
             "cannot be early-clobber"),
            ("source count", rows() + ["srcs 800 7"], "srcs <opcodes> <0-6>"),
            ("sources of a row without operands", rows() + ["srcs 607 1"], "not in the standard layout"),
            ("sources cut below a tie", rows() + ["srcs 1666 2"], "tied to source 2"),
            ("bytes of a row that is no memory access",
             replaced("row 1874 ", "row 1874 d=GP64Regs s=GPRegs,GPRegs bytes=8"), "bytes= needs a load or store row"),
            ("classes of a given row", rows() + ["classes 601 d=GPRegs s=-"], "which a row line gives"),
            ("flags of a given row", rows() + ["flags 601 f=convergent"], "which a row line gives"),
            ("flags a family counts", rows() + ["flags 950 f=load"], "flags gives a rule row only convergent"),
            ("flags without f=", rows() + ["flags 950 convergent"], "flags <opcodes> f=<flag>"),
            ("classes that change the operand counts", rows() + ["classes 1963 d=GP64Regs s=GPRegs,GPRegs"],
             "change its operand counts"),
            ("classes with a flag", rows() + ["classes 1963 d=GP64Regs s=GPRegs,GPRegs,GPRegs f=load"],
             "takes d=, s= and w= only"),
            ("w= on a rule row of that width", rows() + ["classes 460 d=GPRegs s=GPRegs w=0"],
             "which the rule gave that width"),
            ("bytes past the flag field", replaced("row 1908 ", "row 1908 s=GPRegs,-,-,-,- f=store bytes=64"),
             "unknown key 'bytes=64'"),
        ]
        for what, text, message in cases:
            with self.subTest(what):
                code, err, made = self.run_tool(text)
                self.assertEqual(code, 1, err)
                self.assertIn(message, err)
                self.assertIsNone(made)

    def test_usage(self):
        r = subprocess.run([sys.executable, TOOL], capture_output=True, text=True)
        self.assertEqual(r.returncode, 2)
        self.assertIn("usage: drovane_isa.py", r.stderr)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
