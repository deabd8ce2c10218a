"""The alternatives of the Drovane per-opcode entries and the split table
(drovane_tables.py writes them with the other emission rows).

An alternative is (value, kind byte): kind byte bits 0-2 the kind, bit 3 the
value is an opcode (ISA number here; the writer adds LLVM's offset), bits
4-6 the number of parts - 1. A split part is (opcode, 16 operand words), the
word of role r at r - 1; bits 0-2 of a word are its kind:
0 copy the same role, 1 the operand (or list) of role (w >> 3) & 0xFF with
sub-register (w >> 11), 2 the same with a temporary mark register (w >> 19),
3 the immediate w >> 3, 4 register w >> 3, 5 DN or RN, 6 a list of the
non-zero bytes of w >> 3, 7 the list of role (w >> 3) & 0xFF with the
overrides in bytes 1 and 2 of w >> 3.

The rows the instruction set names are fixed below (760 -> 601, 762 / 765 /
766 -> 670 / 671 / 672, 979 -> 601, 980 -> 602, the NOPs 985 / 986 -> 607 /
608, 1534-1539 -> code-blob rows 0-5, 1964 in six parts writing T4-T7).
The rest follow one rule: an opcode only gets an alternative whose target
has its operand shape (unit, width, definition and source counts), and the
targets are plain rule rows (not tied, not early-clobber) that have no
alternative themselves, taken round-robin in opcode order. The two-part
splits hand the FMA part's value over in T4, through DN/RN or not at all by
their place in opcode order, except that the address-space conversions
(T4_HANDOVER) always take T4.
"""

T4 = 387  # T4-T7 are 387-390
DN_RN = 5

# Counts of the alternatives by kind, and of the split table.
COUNTS = {"none": 555, "kind0": 199, "split2": 416, "split6": 1, "kind2_op": 321, "kind2_op_fma": 1,
          "kind2_split": 113, "blob": 6, "parts": 951, "t4_splits": 286, "dnrn_splits": 91,
          "t4_dest_words": 287, "t4_src_words": 292, "empty_lists": 117, "kind2_words": 3}

# An FMA row that a GPU lacks is switched to its alternative by its
# descriptor alone, so every alternative has its row's operand shape: the
# one-source 760 moves to the ADD slot's move 601 (a two-source row there
# would read 760's trailing operand as a second source).
NAMED = {760: 601, 762: 670, 765: 671, 766: 672, 979: 601, 980: 602, 985: 607, 986: 608}
# Modifier identifiers (position in the sorted names + 1).
KIND6_LISTS = [61, 74, 87, 90, 91, 92, 114, 134, 145]  # call even h00 h10 h11 h3 neg return scale
KIND7_OVERRIDES = [71, 86, 180]  # d0 h0 w0


def k0():
    return 0


def k1(role, sub=0):
    return 1 | role << 3 | sub << 11


def k2(role, sub, mark):
    return 2 | role << 3 | sub << 11 | mark << 19


def k3(value):
    return 3 | value << 3


def k4(reg):
    return 4 | reg << 3


def k5():
    return 5


def k6(ids=()):
    v = 0
    for i, x in enumerate(ids):
        v |= x << (8 * i)
    return 6 | v << 3


def k7(role, override):
    return 7 | role << 3 | override << 11


def words(**by_role):
    """16 words from r1=..., r3=...; roles not given are kind 0."""
    w = [0] * 16
    for k, v in by_role.items():
        w[int(k[1:]) - 1] = v
    return w


def shape_key(row):
    return (row.width, len(row.defs), len(row.srcs), row.ops is None, row.bare)


def placed_key(row):
    """The shape a row holds its place in the round-robins by: a twin that
    drovane_isa.txt narrows to width 0 keeps the twin's place, so that no
    other row's alternative moves."""
    return (getattr(row, "rule_width", row.width),) + shape_key(row)[1:]


def standard(row):
    return not row.given and row.ops is None and not row.bare


def plain(row):
    """A row that may stand as a target: standard, not tied, not early-clobber."""
    return standard(row) and not row.tie and not row.ec


class Picker:
    """Round-robin over the plain rows of one shape (the candidates are of one unit)."""

    def __init__(self, rows, candidates):
        self.rows = rows
        self.pools = {}
        for n in candidates:
            if plain(rows[n]):
                self.pools.setdefault(placed_key(rows[n]), []).append(n)
        self.next = {}

    def take(self, row):
        a = self.take_key(placed_key(row))
        if a is None or shape_key(self.rows[a]) == shape_key(row):
            return a
        # A narrowed twin on one side: the next row of row's own shape in
        # the pool of that shape, which takes nothing from the round-robin.
        key = shape_key(row)
        pool = self.pools.get(key, [])
        start = self.next.get(key, 0)
        for k in range(len(pool)):
            b = pool[(start + k) % len(pool)]
            if shape_key(self.rows[b]) == key:
                return b
        return None

    def take_key(self, key):
        pool = self.pools.get(key)
        if not pool:
            return None
        i = self.next.get(key, 0)
        self.next[key] = i + 1
        return pool[i % len(pool)]


# The address-space conversions, which selection emits for every atomic on
# workgroup memory, pass their value on in T4. An ADD part that reads DN or RN
# needs that source's null-register flag in its modifier encoding, which no
# row of these tables carries, so the DN/RN hand-over cannot be encoded.
T4_HANDOVER = (1873, 1874, 1875, 1876)


def handed_in_t4(rows, splits):
    """The split order with each row of T4_HANDOVER that falls past the T4
    group exchanged with the last rule row of the group not yet exchanged
    (a row the instruction set leaves unnamed, which nothing builds)."""
    order = list(splits)
    t4 = COUNTS["t4_splits"]
    spare = [i for i in reversed(range(t4)) if not rows[order[i]].given and order[i] not in T4_HANDOVER]
    for n in T4_HANDOVER:
        i = order.index(n)
        if i >= t4:
            j = spare.pop(0)
            order[i], order[j] = order[j], order[i]
    return order


def build(rows, first, last):
    units = {u: [n for n in range(first, last + 1) if rows[n].unit == u] for u in (1, 2, 3, 4)}
    alts = {}
    parts = []
    # Targets never carry an alternative: the ADD rows of 354-691 and the
    # FMA rows 1521-1533 stay without one.
    add_targets = [n for n in units[2] if n <= 691]
    fma_targets = [n for n in units[1] if 1521 <= n <= 1532]
    add_pick = Picker(rows, add_targets)
    fma_pick = Picker(rows, fma_targets)
    # FMA parts are the scheduling pseudos whose block-finishing forms take
    # the pseudo's operands whole and exist on every GPU: 1523 and 1525
    # (735), 1529 (736 or the ADD-slot 605). 1522 and 1524 become 727 and
    # 1528 becomes 729, rows of another shape; 1526 and 1527 become 803 and
    # 805, which some GPUs lack.
    part_fma = Picker(rows, [n for n in fma_targets if n in (1523, 1525, 1529)])
    part_add = Picker(rows, add_targets)

    # The FMA part of 1964: the last plain 64-bit FMA row, kept free.
    wide_fma = [n for n in units[1] if plain(rows[n]) and placed_key(rows[n])[0] == 1][-1]

    # Kind 0: FMA-unit opcodes with an ADD-unit equivalent.
    for n, a in NAMED.items():
        alts[n] = (a, 8)
    for n in units[1]:
        if len([1 for m in alts if alts[m][1] == 8]) == COUNTS["kind0"]:
            break
        if n in alts or n in (692, wide_fma) or n in fma_targets or n >= 1534 or not standard(rows[n]):
            continue
        a = add_pick.take(rows[n])
        if a is not None:
            alts[n] = (a, 8)

    # Kind 3: the pre-encoded sequences, code-blob rows 0-5.
    for k, n in enumerate(range(1534, 1540)):
        alts[n] = (k, 3)

    # Kind 2 with an opcode: one FMA row, then the ADD rows of 1071-1520
    # from the top down; kind 2 with one split part: the next 113.
    alts[1533] = (fma_pick.take(rows[1533]), 10)
    kind2 = [n for n in reversed(units[2]) if n > 691 and standard(rows[n])]
    for n in kind2[:COUNTS["kind2_op"] - 1]:
        alts[n] = (add_pick.take(rows[n]), 10)
    for j, n in enumerate(kind2[COUNTS["kind2_op"] - 1:COUNTS["kind2_op"] - 1 + COUNTS["kind2_split"]]):
        alts[n] = (len(parts), 2)
        # Sources exchanged with their lists, the trailing list with one
        # override, every third first list a fixed one.
        mod0 = k6([KIND6_LISTS[j // 3 % len(KIND6_LISTS)]]) if j % 3 == 0 else k1(10)
        parts.append((add_pick.take(rows[n]),
                      words(r1=k1(1), r3=k1(4), r4=k1(3), r9=mod0, r10=k1(9),
                            r15=k7(15, KIND7_OVERRIDES[j % len(KIND7_OVERRIDES)]))))

    # Kind 1: two-part splits of the split rows (the first and the given
    # rows the table leaves alone stay without one).
    splits = [n for n in units[3] if n != 1540 and not rows[n].given]
    splits += [n for n in units[3] if n != 1540 and rows[n].given]
    splits = handed_in_t4(rows, sorted(splits[:COUNTS["split2"]]))
    for s, n in enumerate(splits):
        alts[n] = (len(parts), 1 | 1 << 4)
        # Parts are plain 32-bit two-source rows of their unit.
        fma, add = part_fma.take_key((0, 1, 2, True, False)), part_add.take_key((0, 1, 2, True, False))
        if s < COUNTS["t4_splits"]:
            # The FMA part passes its result to the ADD part in T4.
            dest = k2(1, 1, T4) if s < COUNTS["kind2_words"] else k4(T4)
            trail = k6() if s < COUNTS["empty_lists"] else k0()
            parts.append((fma, words(r1=dest, r3=k1(3), r4=k1(4), r9=k1(9), r10=k1(10), r15=trail)))
            parts.append((add, words(r1=k1(1), r3=k4(T4), r4=k1(4), r9=k3(0), r10=k1(10))))
        elif s < COUNTS["t4_splits"] + COUNTS["dnrn_splits"]:
            # The FMA part's result goes to the implicit result register.
            parts.append((fma, words(r1=k5())))
            trail = k6([KIND6_LISTS[s % len(KIND6_LISTS)]])
            parts.append((add, words(r1=k1(1), r3=k5(), r4=k1(4), r9=k3(0), r10=k1(10), r15=trail)))
        else:
            parts.append((fma, words(r1=k1(1), r3=k1(3), r4=k1(4))))
            parts.append((add, words(r1=k5(), r3=k1(4), r9=k1(10))))

    # 1964: FMA, ADD, FMA, ADD, FMA, ADD; the first four write T4-T7.
    alts[1964] = (len(parts), 1 | 5 << 4)
    f = wide_fma
    a = [n for n in add_targets if plain(rows[n]) and placed_key(rows[n])[0] == 1][0]
    if rows[f].width != 1 or rows[a].width != 1:
        raise Fail(f"1964: its parts {f} and {a} are not 64-bit rows")
    parts.append((f, words(r1=k4(T4), r3=k1(3), r4=k1(4), r9=k1(9), r10=k1(10))))
    parts.append((a, words(r1=k4(T4 + 1), r3=k4(T4), r4=k1(5), r10=k1(11))))
    parts.append((f, words(r1=k4(T4 + 2), r3=k4(T4 + 1), r4=k1(6), r10=k1(12))))
    parts.append((a, words(r1=k4(T4 + 3), r3=k4(T4 + 2), r4=k1(7), r10=k1(13))))
    parts.append((f, words(r1=k1(1), r3=k4(T4 + 3), r4=k1(5))))
    parts.append((a, words(r1=k1(1), r3=k4(T4 + 2), r4=k4(T4 + 3), r15=k0())))
    return alts, parts


# The sub-register indices of one 32-bit lane.
WORD_SUBREGS = {1, 3, 4, 6, 7, 8, 9, 10}


def carried_class(role, word, src, part_row):
    """The register class of what the operand word of the part's role hands
    it (None for an immediate): src's operand of a role, a lane of it, a
    temporary, DN or RN."""
    kind = word & 7
    if kind in (3, 6):
        return None
    if kind == 4:
        return "GPRegs"
    if kind == 5:
        return "GP64Regs" if part_row.width else "GPRegs"
    taken = role if kind == 0 else (word >> 3) & 0xFF
    sub = (word >> 11) & 0xFF if kind in (1, 2, 7) else 0
    if taken <= 2:
        cls = src.defs[taken - 1] if taken - 1 < len(src.defs) else None
    elif taken <= 8:
        cls = src.srcs[taken - 3] if taken - 3 < len(src.srcs) else None
    else:
        return None
    if cls is not None and sub:
        return "GPRegs" if sub in WORD_SUBREGS else "-"
    return cls


def carry(rows, alts, parts):
    """Gives the ADD-unit rows that the given split rows' parts are made of
    what those parts carry after register allocation: the split instruction's
    registers (a reload's part writes a word, a pair, three or four words
    and reads the address pair) and its memory operands. An operand keeps
    its row's class while everything it is handed is of that class; where
    it is handed registers of several classes, which no one class holds, it
    has none. A part row that carries the memory operands of a load or
    store may load or store. The rows the rule fills in the split family
    are built by nothing, and the FMA parts are rewritten by block finishing
    into rows of their own (735, 736 of drovane_isa.txt), so neither counts
    here; nor does 1964, whose six 64-bit parts pass their values in
    temporaries. The ADD part of a call (1654, 1655) is what branches to
    the callee, so it calls and branches as the call does."""
    handed = {}
    memory = {}
    for n, (a, k) in sorted(alts.items()):
        if k & 8 or k & 7 != 1 or not rows[n].given or n == 1964:
            continue
        src = rows[n]
        for i in range((k >> 4) + 1):
            opc, w = parts[a + i]
            row = rows[opc]
            if row.unit != 2:
                continue
            roles = [1 + j for j in range(len(row.defs))] + [3 + j for j in range(len(row.srcs))]
            for role in roles:
                cls = carried_class(role, w[role - 1], src, row)
                if cls is not None:
                    handed.setdefault(opc, {}).setdefault(role, set()).add(cls)
            memory.setdefault(opc, set()).update(src.flags & {"load", "store"})
            if "call" in src.flags:
                memory[opc] |= src.flags & {"call", "branch"}
    for opc in sorted(set(handed) | set(memory)):
        row = rows[opc]
        for role, classes in handed.get(opc, {}).items():
            if role <= 2 and classes - {row.defs[role - 1]}:
                row.defs = row.defs[:role - 1] + ["-"] + row.defs[role:]
            elif role > 2 and classes - {row.srcs[role - 3]}:
                row.srcs = row.srcs[:role - 3] + ["-"] + row.srcs[role - 2:]
        row.flags |= memory.get(opc, set())


class Fail(Exception):
    pass


def check(rows, alts, parts, first, last):
    def count(pred):
        return sum(1 for n in range(first, last + 1) if pred(n, *alts.get(n, (-1, 0))))

    got = {
        "none": count(lambda n, a, k: n not in alts),
        "kind0": count(lambda n, a, k: k == 8),
        "split2": count(lambda n, a, k: k == 0x11),
        "split6": count(lambda n, a, k: k == 0x51),
        "kind2_op": count(lambda n, a, k: k == 10),
        "kind2_op_fma": count(lambda n, a, k: k == 10 and rows[n].unit == 1),
        "kind2_split": count(lambda n, a, k: k == 2),
        "blob": count(lambda n, a, k: k == 3),
        "parts": len(parts),
    }
    t4_splits = dnrn = 0
    for n, (a, k) in alts.items():
        if k == 0x11:
            dest = parts[a][1][0]
            t4_splits += dest == k4(T4) or (dest & 7 == 2 and dest >> 19 == T4)
            dnrn += dest == k5()
    got["t4_splits"], got["dnrn_splits"] = t4_splits, dnrn
    got["t4_dest_words"] = sum(1 for _, w in parts for r in (0, 1) if w[r] & 7 == 4)
    got["t4_src_words"] = sum(1 for _, w in parts for r in range(2, 8) if w[r] & 7 == 4)
    got["empty_lists"] = sum(1 for _, w in parts for x in w if x == k6())
    got["kind2_words"] = sum(1 for _, w in parts for x in w if x & 7 == 2)
    for key, want in COUNTS.items():
        if got[key] != want:
            raise Fail(f"alternatives: {got[key]} {key}, not {want}")
    for n, (a, k) in alts.items():
        if a is None:
            raise Fail(f"opcode {n}: no alternative of its shape")
        if k & 8:
            if rows[a].unit != (2 if k == 8 else rows[n].unit) or a in alts:
                raise Fail(f"opcode {n}: alternative {a} is of another unit or rewritten itself")
            # The named ones keep at least their operand counts (some change
            # width).
            if shape_key(rows[a])[n in NAMED:] != shape_key(rows[n])[n in NAMED:]:
                raise Fail(f"opcode {n}: alternative {a} has another shape")
    for p, (opc, w) in enumerate(parts):
        if opc is None or opc in alts or w[15] != 0:
            raise Fail(f"split part {p}: opcode {opc} or its end word")
        for r, x in enumerate(w, 1):
            if x & 7 in (1, 2, 7) and not 1 <= (x >> 3) & 0xFF <= 15:
                raise Fail(f"split part {p}: role {r} names no role")
            if x & 7 == 7 and r != 15 or x & 7 == 3 and x >> 3 != 0:
                raise Fail(f"split part {p}: role {r} word {x:#x}")
    for n, (a, k) in alts.items():
        if k & 7 == 1:
            units = [rows[parts[a + i][0]].unit for i in range((k >> 4) + 1)]
            if units != [1, 2] * ((k >> 4) + 1 >> 1):
                raise Fail(f"opcode {n}: parts of units {units}")


def emit(parts, offset):
    out = ["", "// The split table."]
    for p, (opc, w) in enumerate(parts):
        out.append(f"def : DrovaneSplitRow<{p}, {opc + offset}, {', '.join(str(x) for x in w)}>;")
    return "\n".join(out) + "\n"
