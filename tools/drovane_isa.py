#!/usr/bin/env python3
"""Writes the Drovane instruction rows (DrovaneInstrRows.td) from
tools/drovane_isa.txt.

usage: drovane_isa.py <drovane_isa.txt> <outdir>

The table's header describes its lines and the rule for the rows it does not
give. Fails on a line it cannot read, an opcode outside 164-1964 or given
twice, a pseudo row missing, a register class or register it does not know,
and on every count of a family or total line that the rows do not meet.
"""

import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import drovane_splits  # noqa: E402

FIRST = 164
LAST = 1964
FIRST_DROVANE = 354
PSEUDO_INDEX = 2047

UNITS = {"pseudo": 0, "first": 1, "second": 2, "split": 3, "unit4": 4}
CLASSES = {"GPRegs", "GP64Regs", "GP96Regs", "GP128Regs", "GP160Regs", "GP192Regs",
           "GP224Regs", "GP256Regs", "FAU32Regs"}
FLAGS = {
    "load": "mayLoad", "store": "mayStore", "side": "hasSideEffects", "call": "isCall",
    "ret": "isReturn", "barrier": "isBarrier", "term": "isTerminator", "branch": "isBranch",
    "indbr": "isIndirectBranch", "remat": "isReMaterializable", "cheap": "isAsCheapAsAMove",
    "ci": "usesCustomInserter", "convergent": "isConvergent",
}
# The flags a flags line may give a rule row: none of them is counted by a
# family or total line, so the row keeps its place in the rule.
RULE_FLAGS = {"convergent"}
ITINERARIES = {"none": "NoItinerary", "pseudo": "IIPseudo", "call": "IICall", "first": "IIFirst",
               "first64": "IIFirst64", "second": "IISecond", "second64": "IISecond64",
               "unit4": "IIUnit4"}
# Itinerary of a Drovane row by unit and width class.
UNIT_ITINERARY = {(1, 0): "IIFirst", (1, 1): "IIFirst64", (2, 0): "IISecond",
                  (2, 1): "IISecond64", (3, 0): "IICall", (3, 1): "IICall",
                  (4, 0): "IIUnit4", (4, 1): "IIUnit4"}
FAMILY_COUNTS = {"count", "width1", "load", "store", "side", "tied", "ec", "term", "ci"}
TOTAL_COUNTS = {"width1", "twins", "tied", "ec", "load", "store", "side", "ci"}
REG_RE = re.compile(r"([A-Z]+)(\d+)(?:-([A-Z]+)?(\d+))?$")
KNOWN_REGS = {"R": 63, "D": 31, "P": 30, "Q": 15, "QUI": 59, "S": 58, "SEP": 57, "O": 56,
              "T": 7, "UR": 127}


class Fail(Exception):
    pass


class Rows(dict):
    """The rows by opcode, with the source counts of the srcs lines."""

    def __init__(self):
        super().__init__()
        self.sources = {}
        self.classes = {}
        self.flagged = {}


class Row:
    def __init__(self, n):
        self.n = n
        self.defs = []      # register classes or "-"
        self.srcs = []      # register classes or "-"
        self.ops = None     # explicit operand list outside the standard layout
        self.bare = False
        self.flags = set()
        self.width = 0
        self.tie = False
        self.tie_source = 0
        self.ec = False
        self.uses = []
        self.idefs = []
        self.itin = None
        self.bytes = 0      # the bytes a memory row accesses (0: not given)
        self.given = True

    def shape(self):
        return (self.bare, self.ops is not None, len(self.defs), len(self.srcs))


def parse_range(text, where):
    m = re.fullmatch(r"(\d+)(?:-(\d+))?", text)
    if not m:
        raise Fail(f"{where}: bad opcode range '{text}'")
    first = int(m.group(1))
    last = int(m.group(2)) if m.group(2) else first
    if first > last or first < FIRST or last > LAST:
        raise Fail(f"{where}: opcode range '{text}' outside {FIRST}-{LAST}")
    return range(first, last + 1)


def parse_regs(text, where):
    out = []
    for item in text.split(","):
        m = REG_RE.fullmatch(item)
        if not m:
            raise Fail(f"{where}: bad register '{item}'")
        prefix, lo = m.group(1), int(m.group(2))
        hi = int(m.group(4)) if m.group(4) else lo
        if (m.group(3) and m.group(3) != prefix) or prefix not in KNOWN_REGS or hi < lo \
                or hi > KNOWN_REGS[prefix]:
            raise Fail(f"{where}: unknown register '{item}'")
        out += [f"{prefix}{k}" for k in range(lo, hi + 1)]
    return out


def parse_classes(text, where):
    out = text.split(",")
    for c in out:
        if c != "-" and c not in CLASSES:
            raise Fail(f"{where}: unknown register class '{c}'")
    return out


def apply_keys(row, keys, where, adding):
    for key in keys:
        name, _, value = key.partition("=")
        if adding and name not in ("f", "tie", "ec"):
            raise Fail(f"{where}: 'set' takes f=, tie and ec only, not '{key}'")
        if name == "d":
            row.defs = parse_classes(value, where)
        elif name == "s":
            row.srcs = parse_classes(value, where)
        elif name == "bare" and not value:
            row.bare = True
        elif name == "ops":
            row.ops = value.split(",")
            for op in row.ops:
                kind, _, cls = op.partition(":")
                ok = (kind in ("imm", "any", "v") and not cls) or \
                    (kind == "def" and (cls == "-" or cls in CLASSES)) or \
                    (kind == "reg" and cls in CLASSES)
                if not ok:
                    raise Fail(f"{where}: bad operand '{op}'")
        elif name == "f":
            for flag in value.split(","):
                if flag not in FLAGS:
                    raise Fail(f"{where}: unknown flag '{flag}'")
                row.flags.add(flag)
        elif name == "w" and value in ("0", "1"):
            row.width = int(value)
        elif name == "tie" and (not value or value.isdigit()):
            row.tie = True
            row.tie_source = int(value) if value else 0
        elif name == "ec" and not value:
            row.ec = True
        elif name == "iu":
            row.uses = parse_regs(value, where)
        elif name == "id":
            row.idefs = parse_regs(value, where)
        elif name == "bytes" and value.isdigit() and 0 < int(value) < 64:
            row.bytes = int(value)
        elif name == "it":
            if value not in ITINERARIES:
                raise Fail(f"{where}: unknown itinerary '{value}'")
            row.itin = ITINERARIES[value]
        else:
            raise Fail(f"{where}: unknown key '{key}'")
    if row.bare and (row.defs or row.srcs or row.ops):
        raise Fail(f"{where}: a bare row has no operands")
    if row.ops is not None and (row.defs or row.srcs):
        raise Fail(f"{where}: ops= replaces d= and s=")
    if (row.tie or row.ec) and (row.ops is not None or not row.defs):
        raise Fail(f"{where}: tie and ec need a definition in the standard layout")
    if row.tie and row.tie_source >= len(row.srcs):
        raise Fail(f"{where}: tie needs source {row.tie_source}")
    if row.tie and row.ec:
        raise Fail(f"{where}: a tied definition cannot be early-clobber")
    if row.bytes and not row.flags & {"load", "store"}:
        raise Fail(f"{where}: bytes= needs a load or store row")


def parse_counts(items, allowed, where):
    counts = {}
    for item in items:
        name, eq, value = item.partition("=")
        key, _, rng = name.partition("@")
        if not eq or key not in allowed or not value.isdigit():
            raise Fail(f"{where}: bad count '{item}'")
        counts[(key, rng)] = int(value)
    return counts


def read_table(path):
    families, totals, rows, sets = [], [], Rows(), []
    with open(path) as f:
        lines = f.read().split("\n")
    for lineno, line in enumerate(lines, 1):
        where = f"{path}:{lineno}"
        text = line.split("#", 1)[0].split()
        if not text:
            continue
        kind, args = text[0], text[1:]
        if kind == "family":
            if len(args) < 3 or args[2] not in UNITS:
                raise Fail(f"{where}: family <first> <last> <unit> ...")
            rng = parse_range(f"{args[0]}-{args[1]}", where)
            counts = parse_counts(args[3:], FAMILY_COUNTS, where)
            if any(r for _, r in counts):
                raise Fail(f"{where}: family counts take no range")
            families.append((rng, UNITS[args[2]], {k: v for (k, _), v in counts.items()}))
        elif kind == "total":
            counts = parse_counts(args, TOTAL_COUNTS, where)
            for (key, rng), value in counts.items():
                totals.append((key, parse_range(rng, where) if rng else None, value, where))
        elif kind == "srcs":
            if len(args) != 2 or not args[1].isdigit() or not 0 <= int(args[1]) <= 6:
                raise Fail(f"{where}: srcs <opcodes> <0-6>")
            for n in parse_range(args[0], where):
                rows.sources[n] = (int(args[1]), where)
        elif kind == "classes":
            if len(args) < 2:
                raise Fail(f"{where}: classes <opcodes> d=<classes> s=<classes>")
            for n in parse_range(args[0], where):
                shape = Row(n)
                for key in args[1:]:
                    if key.partition("=")[0] not in ("d", "s", "w"):
                        raise Fail(f"{where}: classes takes d=, s= and w= only, not '{key}'")
                apply_keys(shape, args[1:], where, False)
                shape.rewidth = any(key.startswith("w=") for key in args[1:])
                rows.classes[n] = (shape, where)
        elif kind == "flags":
            if len(args) != 2 or not args[1].startswith("f="):
                raise Fail(f"{where}: flags <opcodes> f=<flag>,...")
            flags = set(args[1][2:].split(","))
            if not flags <= RULE_FLAGS:
                raise Fail(f"{where}: flags gives a rule row only {', '.join(sorted(RULE_FLAGS))}")
            for n in parse_range(args[0], where):
                rows.flagged[n] = (flags, where)
        elif kind in ("row", "set"):
            if not args:
                raise Fail(f"{where}: {kind} <opcodes> ...")
            for n in parse_range(args[0], where):
                if kind == "row":
                    row = Row(n)
                    apply_keys(row, args[1:], where, False)
                    # A later line for an opcode of an earlier range replaces it.
                    rows[n] = row
                else:
                    sets.append((n, args[1:], where))
        else:
            raise Fail(f"{where}: unknown line '{kind}'")
    for n, keys, where in sets:
        if n not in rows:
            raise Fail(f"{where}: 'set' on opcode {n}, which no row gives")
        apply_keys(rows[n], keys, where, True)
    return families, totals, rows


def family_of(families, n):
    for fam in families:
        if n in fam[0]:
            return fam
    return None


def complete(families, rows):
    covered = set()
    for rng, unit, counts in families:
        if covered & set(rng):
            raise Fail(f"families overlap at {rng.start}-{rng.stop - 1}")
        covered |= set(rng)
        if unit == 0 and rng.start >= FIRST_DROVANE or unit != 0 and rng.start < FIRST_DROVANE:
            raise Fail(f"family {rng.start}-{rng.stop - 1}: pseudo families lie below {FIRST_DROVANE}")
    if covered != set(range(FIRST, LAST + 1)):
        raise Fail(f"the families do not cover {FIRST}-{LAST} exactly")
    for rng, unit, counts in families:
        if unit == 0:
            missing = [n for n in rng if n not in rows]
            if missing:
                raise Fail(f"pseudo row {missing[0]} is not given (pseudo rows have no rule)")
            continue
        free = [n for n in rng if n not in rows]
        for n in free:
            row = Row(n)
            row.given = False
            row.defs = ["GPRegs"]
            row.srcs = ["GPRegs", "GPRegs"]
            rows[n] = row
        # 32-bit rows and their 64-bit twins, in pairs of free opcodes.
        # A row whose width a classes line changes keeps its place in the
        # pairs: the pairs go on as if it had the rule's width.
        rewidths = [shape.width for n, (shape, _) in rows.classes.items() if n in rng and shape.rewidth]
        need = counts.get("width1", 0) + rewidths.count(0) - rewidths.count(1) - sum(
            rows[n].width for n in rng if rows[n].given)
        i = 0
        while need > 0 and i + 1 < len(free):
            if free[i + 1] == free[i] + 1:
                twin = rows[free[i + 1]]
                twin.width = 1
                twin.defs = ["GP64Regs"]
                twin.srcs = ["GP64Regs", "GP64Regs"]
                need -= 1
                i += 2
            else:
                i += 1
        for key, flag in (("load", "load"), ("store", "store"), ("side", "side")):
            need = counts.get(key, 0) - sum(1 for n in rng if rows[n].given and flag in rows[n].flags)
            for n in free[:max(need, 0)]:
                rows[n].flags.add(flag)
        # A tied definition cannot also be early-clobber: ec takes the rows
        # after the tied ones.
        need = counts.get("tied", 0) - sum(1 for n in rng if rows[n].given and rows[n].tie)
        for n in free[:max(need, 0)]:
            rows[n].tie = True
        need = counts.get("ec", 0) - sum(1 for n in rng if rows[n].given and rows[n].ec)
        for n in [n for n in free if not rows[n].tie][:max(need, 0)]:
            rows[n].ec = True
    # Source counts of the rows the expansions build with other than two
    # sources: the sources added take the class of the row's last source
    # (its definition's when it has none), so a rule row keeps its width.
    for n, (k, where) in getattr(rows, "sources", {}).items():
        row = rows[n]
        if row.ops is not None or row.bare:
            raise Fail(f"{where}: srcs on row {n}, which is not in the standard layout")
        fill = row.srcs[-1] if row.srcs else (row.defs[0] if row.defs else "-")
        row.srcs = row.srcs[:k] + [fill] * (k - len(row.srcs))
        if row.tie and row.tie_source >= k:
            raise Fail(f"{where}: row {n} is tied to source {row.tie_source}")
    # Register classes of rule rows: the row keeps its place in the rule
    # (width, flags, twins, alternatives) and its operand counts.
    for n, (shape, where) in rows.classes.items():
        row = rows[n]
        if row.given:
            raise Fail(f"{where}: classes on row {n}, which a row line gives (give its classes there)")
        if len(shape.defs) != len(row.defs) or len(shape.srcs) != len(row.srcs):
            raise Fail(f"{where}: classes on row {n} change its operand counts")
        if shape.rewidth:
            if row.width == shape.width:
                raise Fail(f"{where}: w={shape.width} on row {n}, which the rule gave that width")
            # The split tables still place it by the rule's shape.
            row.rule_width, row.width = row.width, shape.width
        row.defs, row.srcs = shape.defs, shape.srcs
    # Flags of rule rows that the rule does not count.
    for n, (flags, where) in rows.flagged.items():
        if rows[n].given:
            raise Fail(f"{where}: flags on row {n}, which a row line gives (give its flags there)")
        rows[n].flags |= flags


def count(rows, rng, key):
    sel = [rows[n] for n in rng]
    if key == "count":
        return len(sel)
    if key == "width1":
        return sum(r.width for r in sel)
    if key == "twins":
        return sum(1 for r in sel if r.width == 1 and r.n - 1 in rows and rows[r.n - 1].width == 0
                   and rows[r.n - 1].shape() == r.shape())
    if key == "tied":
        return sum(1 for r in sel if r.tie)
    if key == "ec":
        return sum(1 for r in sel if r.ec)
    if key == "term":
        return sum(1 for r in sel if "term" in r.flags)
    return sum(1 for r in sel if key in r.flags)


def check(families, totals, rows):
    for rng, unit, counts in families:
        for key, want in counts.items():
            got = count(rows, rng, key)
            if got != want:
                raise Fail(f"family {rng.start}-{rng.stop - 1}: {key} is {got}, not {want}")
        if unit != 0:
            for n in rng:
                r = rows[n]
                if r.ops is not None:
                    raise Fail(f"row {n}: Drovane rows are in the standard layout")
                regs = [c for c in r.defs + r.srcs if c != "-"]
                if r.width and any(c != "GP64Regs" for c in regs):
                    raise Fail(f"row {n}: a width-1 row has only GP64Regs registers")
    for key, rng, want, where in totals:
        got = count(rows, rng if rng else range(FIRST, LAST + 1), key)
        if got != want:
            raise Fail(f"{where}: {key} is {got}, not {want}")


def operands(row):
    outs, ins, constraints = [], [], []
    if row.ops is not None:
        k = 0
        for op in row.ops:
            kind, _, cls = op.partition(":")
            if kind == "def":
                outs.append(f"{'unknown' if cls == '-' else cls}:$d{len(outs)}")
            elif kind == "imm":
                ins.append(f"i64imm:$i{k}")
            elif kind == "any":
                ins.append(f"unknown:$i{k}")
            elif kind == "reg":
                ins.append(f"{cls}:$i{k}")
            else:
                ins.append("variable_ops")
            k += 1
        return outs, ins, constraints
    if row.bare:
        return outs, ins, constraints
    outs = [f"{'DrovaneDefAny' if c == '-' else c}:$d{i}" for i, c in enumerate(row.defs)]
    for i, c in enumerate(row.srcs):
        ins.append(f"{'DrovaneSrcAny' if c == '-' else 'DrovaneSrc' + c}:$s{i}")
        ins.append(f"DrovaneSrcMod:$m{i}")
    ins.append("DrovaneTrailing:$t")
    if row.tie:
        constraints.append(f"$d0 = $s{row.tie_source}")
    if row.ec:
        constraints.append("@earlyclobber $d0")
    return outs, ins, constraints


def emit(families, rows):
    out = ["// Generated by tools/drovane_isa.py from tools/drovane_isa.txt: do not edit.", ""]
    for n in range(FIRST, LAST + 1):
        row = rows[n]
        unit = family_of(families, n)[1]
        index = PSEUDO_INDEX if unit == 0 else n - FIRST_DROVANE
        itin = row.itin if row.itin else UNIT_ITINERARY.get((unit, row.width), "NoItinerary")
        outs, ins, constraints = operands(row)
        body = [f"let {FLAGS[f]} = 1;" for f in sorted(row.flags)]
        if row.bytes:
            body.append(f"let AccessBytes = {row.bytes};")
        if constraints:
            body.append(f'let Constraints = "{",".join(constraints)}";')
        if row.uses:
            body.append(f"let Uses = [{', '.join(row.uses)}];")
        if row.idefs:
            body.append(f"let Defs = [{', '.join(row.idefs)}];")
        head = (f"def DRV{n:04d} : DrovaneInst<(outs {', '.join(outs)}), (ins {', '.join(ins)}), "
                f"{unit}, {row.width}, {index}, {itin}>")
        out.append(head + (" {\n  " + "\n  ".join(body) + "\n}" if body else ";"))
    return "\n".join(out) + "\n"


def main(argv):
    if len(argv) != 3:
        sys.stderr.write("usage: drovane_isa.py <drovane_isa.txt> <outdir>\n")
        return 2
    try:
        families, totals, rows = read_table(argv[1])
        complete(families, rows)
        for rng, unit, _ in families:
            for n in rng:
                rows[n].unit = unit
        alternatives, parts = drovane_splits.build(rows, FIRST_DROVANE, LAST)
        drovane_splits.carry(rows, alternatives, parts)
        check(families, totals, rows)
        text = emit(families, rows)
    except (Fail, drovane_splits.Fail, OSError) as e:
        sys.stderr.write(f"drovane_isa.py: {e}\n")
        return 1
    write_if_changed(argv[2], "DrovaneInstrRows.td", text)
    return 0


def write_if_changed(outdir, name, text):
    """Rewrites only on a change, so that tblgen reruns only when the rows
    change."""
    os.makedirs(outdir, exist_ok=True)
    path = os.path.join(outdir, name)
    try:
        with open(path) as f:
            if f.read() == text:
                return
    except OSError:
        pass
    with open(path + ".tmp", "w") as f:
        f.write(text)
    os.replace(path + ".tmp", path)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
