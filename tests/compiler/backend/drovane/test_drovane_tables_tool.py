#!/usr/bin/env python3
"""The emission-table generator writes the rows the counts fix and refuses
tables that break a count or a consistency rule.

usage: test_drovane_tables_tool.py <source dir>
"""

import os
import re
import subprocess
import sys
import tempfile
import unittest

SOURCE = sys.argv[1] if len(sys.argv) > 1 else "."
TOOLS = os.path.join(SOURCE, "tools")
ISA = os.path.join(TOOLS, "drovane_isa.txt")
SUBTARGET = os.path.join(SOURCE, "compiler", "backend", "drovane", "isa", "DrovaneSubtarget.td")
sys.path.insert(0, TOOLS)
import drovane_tables  # noqa: E402


def run(subtarget=SUBTARGET):
    with tempfile.TemporaryDirectory() as tmp:
        r = subprocess.run([sys.executable, os.path.join(TOOLS, "drovane_tables.py"), ISA, subtarget, tmp],
                           capture_output=True, text=True)
        path = os.path.join(tmp, "DrovaneEmissionRows.td")
        made = open(path).read() if os.path.exists(path) else None
        return r.returncode, r.stderr, made


class Tables(unittest.TestCase):
    def test_the_rows_meet_the_counts(self):
        code, err, made = run()
        self.assertEqual(code, 0, err)
        for cls, n in [("DrovaneInstrRow", 1611), ("DrovaneMessageType", 114), ("DrovaneMessageRule", 11),
                       ("DrovaneSourceInfoRow", 115), ("DrovaneFeatureGroup", 48), ("DrovaneModifierName", 190),
                       ("DrovaneModFamily", 361), ("DrovaneModValue", 1958), ("DrovaneModCondition", 567),
                       ("DrovaneModSlot", 1138), ("DrovaneModAccepted", 4200), ("DrovaneRoleMask", 136),
                       ("DrovaneSplitRow", 951)]:
            self.assertEqual(len(re.findall(rf"^def : {cls}<", made, re.M)), n, cls)

    def test_a_missing_feature_is_refused(self):
        with tempfile.TemporaryDirectory() as tmp:
            text = open(SUBTARGET).read().replace("F08_isa_implements_instruction_clper", "F08_renamed")
            text = text.replace('"isa_implements_instruction_clper"', '"renamed"')
            path = os.path.join(tmp, "DrovaneSubtarget.td")
            open(path, "w").write(text)
            code, err, made = run(path)
        self.assertNotEqual(code, 0)
        self.assertIn("no feature isa_implements_instruction_clper", err)
        self.assertIsNone(made)

    def test_the_split_rules(self):
        import drovane_isa
        import drovane_splits
        families, _, rows = drovane_isa.read_table(ISA)
        drovane_isa.complete(families, rows)
        for rng, unit, _ in families:
            for n in rng:
                rows[n].unit = unit
        first, last = drovane_tables.FIRST, drovane_tables.LAST

        def fails(change, message):
            alts, parts = drovane_splits.build(rows, first, last)
            change(alts, parts)
            with self.assertRaisesRegex(drovane_splits.Fail, message):
                drovane_splits.check(rows, alts, parts, first, last)

        alts, parts = drovane_splits.build(rows, first, last)
        drovane_splits.check(rows, alts, parts, first, last)
        self.assertEqual(alts[979], (601, 8))
        self.assertEqual(alts[1964][1], 0x51)
        fails(lambda a, p: a.pop(980), "556 none")
        fails(lambda a, p: a.update({1540: (0, 0x11)}), "554 none")
        # A part that names no role, an ADD part in the FMA slot, a target
        # that is rewritten itself.
        fails(lambda a, p: p.__setitem__(0, (p[0][0], [1 | 20 << 3] + p[0][1][1:])), "names no role")
        fails(lambda a, p: p.__setitem__(a[1964][0], (p[a[1964][0] + 1][0], p[a[1964][0]][1])), "units")
        fails(lambda a, p: a.update({979: (760, 8)}), "another unit or rewritten")

    def test_the_source_family_table_moves_no_filler(self):
        import drovane_isa

        def layouts(table):
            saved = drovane_tables.SOURCE_FAMILIES
            drovane_tables.SOURCE_FAMILIES = table
            try:
                families, _, rows = drovane_isa.read_table(ISA)
                drovane_isa.complete(families, rows)
                fams = drovane_tables.build_families()
                unnamed = drovane_tables.build_ordinary(fams)
                drovane_tables.build_derived(fams, [])
                lay, srcs, trailing = drovane_tables.build_layouts(fams, rows, unnamed)
                drovane_tables.pool(fams, lay, unnamed, srcs, trailing)
                return {n: {k: r.key() for k, r in lay[n].items()} for n in lay}
            finally:
                drovane_tables.SOURCE_FAMILIES = saved

        with_table, without = layouts(drovane_tables.SOURCE_FAMILIES), layouts([])
        table_rows = {n for rows_of, _, _ in drovane_tables.SOURCE_FAMILIES for n in rows_of}
        changed = {n for n in with_table if with_table[n] != without[n]}
        # The table's rows, and for each line bringing roles of its own
        # (the byte lanes, the half-pair lanes) one row whose filler gives
        # way to them: that row keeps every source and trades its trailing
        # role.
        self.assertEqual(len(changed - table_rows), 2, sorted(changed - table_rows))
        for gave_way in changed - table_rows:
            self.assertEqual({k: v for k, v in with_table[gave_way].items() if k != 6},
                             {k: v for k, v in without[gave_way].items() if k != 6})
            self.assertNotEqual(with_table[gave_way][6], without[gave_way][6])
        for n in (638, 639, 666, 667, 1036, 1037, 1051, 1052):
            sources = {k: v for k, v in with_table[n].items() if k < 6}
            self.assertTrue(sources and all(v == ((61, 5 * k, 0),) for k, v in sources.items()), (n, sources))
            self.assertEqual(with_table[n][6], without[n][6], n)
        for n in (378, 380):
            self.assertEqual(with_table[n][0], ((132, 0, 0), (76, 2, 0)), n)
        # The lane moves read the half pair at each of their sources.
        self.assertEqual({k: v for k, v in with_table[654].items() if k < 6},
                         {0: ((106, 0, 0),), 1: ((106, 5, 0),)})
        self.assertEqual({k: v for k, v in with_table[1043].items() if k < 6}, {0: ((106, 0, 0),)})
        self.assertEqual(with_table[654][6], without[654][6])
        # A table whose new roles no filler matches in size is refused.
        with self.assertRaisesRegex(drovane_tables.Fail, "no filler of 1 slots and 4 accepted entries"):
            layouts([([1036], None, [61])])

    def test_named_families_among_the_rules_keep_their_place(self):
        # The widening (36) and half-pair lane (106) families carry the
        # values the modifier propagation reads; every other family is the
        # one the placeholder rule makes, and the fillers count 36 and 106 as
        # the rule made them.
        fams = drovane_tables.build_families()
        unnamed = drovane_tables.build_ordinary(fams)
        ident = drovane_tables.ident
        self.assertEqual(fams[36].values, [(0, 0), (ident("sext"), 1), (ident("zext"), 2)])
        self.assertEqual(fams[106].values, [(0, 0)] + [(ident(n), e + 1) for e, n in
                                                       enumerate(["h00", "h01", "h10", "h11"])])
        self.assertEqual((fams[36].width, fams[106].width), (2, 3))
        self.assertIn(36, unnamed)
        self.assertIn(106, unnamed)
        saved = drovane_tables.rule_named
        drovane_tables.rule_named = dict
        try:
            plain = drovane_tables.build_families()
            drovane_tables.build_ordinary(plain)
        finally:
            drovane_tables.rule_named = saved
        for k in unnamed:
            want = plain[k] if k not in (36, 106) else fams[k].rule
            self.assertEqual((fams[k].rule or fams[k]).values, want.values, k)
            self.assertEqual(fams[k].width if k not in (36, 106) else fams[k].rule.width, want.width, k)
        self.assertEqual(plain[36].values, fams[36].rule.values)
        self.assertNotEqual(plain[36].values, fams[36].values)

    def test_consistency_rules(self):
        def fails(change, message):
            fams = drovane_tables.build_families()
            conditions = []
            unnamed = drovane_tables.build_ordinary(fams)
            drovane_tables.build_derived(fams, conditions)
            change(fams, conditions)
            with self.assertRaisesRegex(drovane_tables.Fail, message):
                drovane_tables.check(fams, conditions, {}, [], {}, 1138, 4200)
            return unnamed

        def wide(fams, conditions):
            fams[59].values[1] = (drovane_tables.ident("w1"), 2)

        def unsorted(fams, conditions):
            fams[35].values.reverse()

        def lost(fams, conditions):
            conditions.pop()

        fails(wide, "past 1 bits")
        fails(unsorted, "not sorted")
        fails(lost, "values|conditions")
        role = drovane_tables.Role([(17, 0, 0), (76, 0, 0)])
        fams = drovane_tables.build_families()
        drovane_tables.build_ordinary(fams)
        drovane_tables.build_derived(fams, [])
        self.assertEqual([a[1] for a in drovane_tables.accepted_of(fams, role)], [17, 76])


BACKEND = os.path.join(SOURCE, "compiler", "backend", "drovane")
LANE_READS = {660, 612}  # the lowering picks one of the two by the warp lane mask
# The derivative rows, which the lowering leaves to the selector only on a
# GPU with the delta instruction (it reads lanes on the others).
DERIVATIVES = {1410: 1015, 1411: 1017, 1412: 1018, 1413: 1019}


def text_of(path):
    with open(path) as f:
        return f.read()


def emitted_rows():
    """Rows a selection pattern names (DRVn) or an expansion of the custom
    inserter or of emission builds (its row numbers), with where they are."""
    found = {}
    isa = os.path.join(BACKEND, "isa")
    for name in sorted(os.listdir(isa)):
        if name.startswith("DrovanePatterns") and name.endswith(".td"):
            for m in re.finditer(r"\bDRV(\d{4})\b", text_of(os.path.join(isa, name))):
                if drovane_tables.FIRST <= int(m.group(1)) <= drovane_tables.LAST:
                    found.setdefault(int(m.group(1)), name)
    expansions = [os.path.join(BACKEND, n) for n in sorted(os.listdir(BACKEND))
                  if n.startswith("vexa_drovane_custom_inserter") and n.endswith(".cpp")]
    expansions.append(os.path.join(BACKEND, "passes", "vexa_drovane_instr_expansions.cpp"))
    for path in expansions:
        for m in re.finditer(r"(?<![\w.])(\d{3,4})(?![\w.])", text_of(path)):
            n = int(m.group(1))
            if drovane_tables.FIRST <= n <= drovane_tables.LAST:
                found.setdefault(n, os.path.basename(path))
    return found


def processors(subtarget=SUBTARGET):
    """Each Drovane processor's feature names."""
    text = text_of(subtarget)
    common = re.search(r"defvar DrovaneCommon = \[([^\]]*)\]", text).group(1)
    procs = {}
    for m in re.finditer(r'ProcessorModel<"([^"]+)", DrovaneModel, !listconcat\(DrovaneCommon, \[([^\]]*)\]', text):
        procs[m.group(1)] = {re.sub(r"^F\d+_", "", f.strip()) for f in (common + "," + m.group(2)).split(",")}
    return procs


def implemented(group, features):
    req, absent = drovane_tables.GROUPS[group]
    return all(f in features for f in req) and not any(f in features for f in absent)


class EmittedRows(unittest.TestCase):
    def test_no_emitted_row_is_missing_on_a_supported_gpu(self):
        code, err, made = run()
        self.assertEqual(code, 0, err)
        entry = {}
        for m in re.finditer(r"^def : DrovaneInstrRow<(\d+), \d+, \d+, (\d+), \d+, \d+, \d+, (\d+), (\d+),",
                             made, re.M):
            group = int(m.group(2))
            alt, kind = int(m.group(3)), int(m.group(4))
            if kind & 8:
                alt -= drovane_tables.LLVM_OFFSET
            entry[int(m.group(1)) + drovane_tables.FIRST] = (-1 if group == 255 else group,
                                                             alt if alt != 0xFFFF and kind & 7 == 0 else -1)
        procs = processors()
        self.assertGreaterEqual(len(procs), 6)
        rows = emitted_rows()
        # Patterns and expansions both: the scan sees the rows the math expansions build.
        for n in (925, 938):
            self.assertIn(n, rows)
        missing = []
        for n, where in sorted(rows.items()):
            if n in LANE_READS or n in DERIVATIVES.values():
                continue
            group, alt = entry[n]
            for name, features in sorted(procs.items()):
                if group < 0 or implemented(group, features):
                    continue
                # A row a GPU lacks is switched to an alternative it has.
                if alt >= 0 and (entry[alt][0] < 0 or implemented(entry[alt][0], features)):
                    continue
                missing.append(f"{n} ({where}) group {group} on {name}")
        self.assertEqual(missing, [])

    def test_the_lane_reads_split_by_the_warp_lane_mask(self):
        code, err, made = run()
        self.assertEqual(code, 0, err)
        groups = {int(m.group(1)) + drovane_tables.FIRST: int(m.group(2))
                  for m in re.finditer(r"^def : DrovaneInstrRow<(\d+), \d+, \d+, (\d+),", made, re.M)}
        self.assertEqual(len([g for g in groups.values() if g == 255]), 1208)
        for name, features in processors().items():
            with_mask = "isa_implements_instructions_warp_lane_mask" in features
            clper = "isa_implements_instruction_clper" in features
            self.assertEqual(implemented(groups[612], features), with_mask and clper, name)
            self.assertEqual(implemented(groups[660], features), clper and not with_mask, name)
        # The half-pair multiply the expansions build is every GPU's.
        self.assertEqual(groups[805], 255)

    def test_only_the_lane_reads_are_convergent(self):
        # An instruction becomes its ADD-slot alternative or split parts in
        # the schedulers: none that a compile builds may turn into a lane
        # read, or it would take the reads' convergent flag.
        import drovane_isa
        import drovane_splits
        families, _, table = drovane_isa.read_table(os.path.join(TOOLS, "drovane_isa.txt"))
        drovane_isa.complete(families, table)
        for rng, unit, _ in families:
            for n in rng:
                table[n].unit = unit
        alts, parts = drovane_splits.build(table, drovane_tables.FIRST, drovane_tables.LAST)
        self.assertEqual({n for n in table if "convergent" in table[n].flags}, LANE_READS)
        built = set(emitted_rows()) | {n for n in table if table[n].given}
        reaching = []
        for n, (a, k) in sorted(alts.items()):
            if k == 8:
                targets = [a]
            elif k & 7 == 1:
                targets = [parts[a + i][0] for i in range((k >> 4) + 1)]
            else:
                continue
            reaching += [(n, t) for t in targets if t in LANE_READS and n in built]
        self.assertEqual(reaching, [])
        for n in LANE_READS:
            self.assertNotIn(n, alts)

    def test_the_derivative_rows_are_the_delta_gpus_own(self):
        code, err, made = run()
        self.assertEqual(code, 0, err)
        groups = {int(m.group(1)) + drovane_tables.FIRST: int(m.group(2))
                  for m in re.finditer(r"^def : DrovaneInstrRow<(\d+), \d+, \d+, (\d+),", made, re.M)}
        patterns = text_of(os.path.join(BACKEND, "isa", "DrovanePatternsShader.td"))
        procs = processors()
        for intrinsic, row in DERIVATIVES.items():
            self.assertIn(f"DrovaneDerivative<drovane_intrinsic_{intrinsic}, DRV{row}>", patterns)
            self.assertNotEqual(groups[row], 255, row)
            for name, features in procs.items():
                self.assertEqual(implemented(groups[row], features),
                                 "isa_implements_instruction_delta" in features, f"{row} on {name}")
        self.assertTrue(any("isa_implements_instruction_delta" in f for f in procs.values()))
        self.assertEqual(len(set(DERIVATIVES.values())), 4)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]])
