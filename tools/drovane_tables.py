#!/usr/bin/env python3
"""Writes the rows of the Drovane emission tables (DrovaneEmissionRows.td):
the per-opcode entries, message types and their rules, source information,
feature groups, modifier names, families, values, conditions, and the
per-opcode modifier slots, accepted modifiers and role masks.

usage: drovane_tables.py <drovane_isa.txt> <DrovaneSubtarget.td> <outdir>

The rows the instruction set fixes are written out below; every other row
follows the rule stated where it is made. The operand shapes come from the
instruction rows of drovane_isa.txt (read with drovane_isa.py), the feature
numbers from the subtarget's records. Fails when a count, a named row or a
consistency rule does not hold: accepted entries name a slot of their role,
slots lie in the role's mask, encodings fit their family's width, a role
accepts an identifier once, the names are sorted.
"""

import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import drovane_isa  # noqa: E402
import drovane_splits  # noqa: E402

FIRST, LAST = 354, 1964
# tblgen-14 numbers record DRVn as LLVM opcode n + 79 (the tests pin it).
LLVM_OFFSET = 79

NAMES = """aadd aadds aaddu aand abs accumulate adec ainc all and any aor aor1 asmax asmax1 asmin aumax
aumax1 aumin auto axor b0 b00 b0000 b0011 b01 b0101 b0123 b02 b03 b1 b10 b1032 b11 b1111 b12 b13 b2
b20 b21 b22 b2222 b2233 b23 b2323 b3 b30 b31 b32 b3210 b33 b3333 b4 b5 b6 b7 base2 bit bytes c call
center centroid clamp_0_1 clamp_0_inf clamp_m1_1 clobber computed_lod conditional cycle_counter d0
divzero eq even explicit f1 f16 f32 f64 fp_zero frag_w frag_z ge gt gtlt h0 h00 h01 h1 h10 h11 h3 high
i1 i64 inf inf0 infn int_zero inverse_c l3 le left log low lt m1 mask n nan_propagate nan_suppress
natural ne neg not nz odd offset or pass1 pass2 pass3 pass4 pcrel pka point pow pown powr
preserve_null red replace retrieve return rootn round_down round_na round_odd round_up round_zero s16
s32 sample sat scale scale16 sext shift skip small smax smin sqrt stencil store stream subgroup2
subgroup4 subgroup8 system_timestamp tl total u16 u32 umax v16 v2 v2f1 v2i1 v2inf v2infn v2smax v2smin
v3 v32 v4 v4smax v4smin v8 w0 w1 wgl x xor y z z_stencil zero zero_lod zext""".split()

COUNTS = {"names": 190, "families": 361, "values": 1958, "conditions": 567, "slots": 1138,
          "accepted": 4200, "masks": 136, "entries": 1611, "messages": 114, "rules": 11,
          "clause_messages": 9, "sources": 115, "groups": 48, "group_none": 1208}

# Feature groups: (+required, -absent) feature names.
GROUPS = [
    (["isa_implements_instructions_add_pipe_shift_logic"], []),
    (["isa_implements_64_bit_clauses", "isa_implements_instructions_add_pipe_shift_logic"], []),
    (["isa_implements_instructions_shift_add"], []),
    (["isa_implements_64_bit_clauses", "isa_implements_instructions_shift_add"], []),
    (["isa_implements_instructions_fp64"], []),
    (["isa_implements_instruction_clper", "isa_implements_instructions_warp_lane_mask"], []),
    (["isa_implements_instruction_clper"], ["isa_implements_instructions_warp_lane_mask"]),
    (["isa_implements_instruction_davg"], []),
    (["isa_implements_instruction_delta"], []),
    (["isa_implements_instructions_insert_extract"], []),
    (["isa_implements_64_bit_clauses", "isa_implements_instructions_insert_extract"], []),
    (["isa_implements_instruction_fadd_ascale"], []),
    (["isa_implements_instruction_fadd_ascale", "isa_implements_instructions_fp64"], []),
    (["isa_implements_instructions_table2"], []),
    (["isa_implements_instruction_frexpe_de"], []),
    (["isa_implements_instruction_frexpe_de", "isa_implements_instructions_fp64"], []),
    (["isa_implements_instructions_add_pipe_compare_and_additions"], []),
    (["isa_implements_64_bit_clauses"], []),
    (["isa_implements_64_bit_clauses", "isa_implements_instructions_add_pipe_compare_and_additions"], []),
    (["isa_implements_instruction_imuld"], []),
    ([], ["isa_implements_sample_location_message_preloads"]),
    (["isa_implements_sample_location_message_preloads"], []),
    (["isa_implements_instructions_rot_32"], []),
    (["isa_implements_instruction_vn_asst3"], []),
    ([], ["isa_implements_instructions_warp_lane_mask"]),
    (["isa_implements_instructions_warp_lane_mask"], []),
    (["isa_implements_instruction_csel_64", "isa_implements_instructions_fp64"], []),
    (["isa_implements_instruction_csel_64"], []),
    (["isa_implements_instructions_fma_pipe_all_conversions"], []),
    (["isa_implements_instructions_fma_pipe_all_conversions", "isa_implements_instructions_fp64"], []),
    (["isa_implements_instructions_fma_pipe_all_comparisons", "isa_implements_instructions_fp64"], []),
    (["isa_implements_instructions_fma_pipe_all_comparisons"], []),
    (["isa_implements_instruction_fma_mscale"], []),
    (["isa_implements_instruction_fma_mscale", "isa_implements_instructions_fp64"], []),
    (["isa_implements_instructions_fma_pipe_integer_additions"], []),
    (["isa_implements_64_bit_clauses", "isa_implements_instructions_fma_pipe_integer_additions"], []),
    (["isa_implements_64_bit_clauses", "isa_implements_instructions_fma_pipe_integer_additions"], []),
    (["isa_implements_64_bit_clauses", "isa_implements_instructions_fma_pipe_all_comparisons"], []),
    (["isa_implements_instruction_idp"], []),
    (["isa_implements_instructions_fma_pipe_logb_ilogb"], []),
    (["isa_implements_instructions_fma_pipe_logb_ilogb", "isa_implements_instructions_fp64"], []),
    (["isa_implements_instruction_fma_pipe_ldexp"], []),
    (["isa_implements_instruction_fma_pipe_ldexp", "isa_implements_instructions_fp64"], []),
    (["isa_implements_instruction_fma_pipe_mux"], []),
    (["isa_implements_64_bit_clauses", "isa_implements_instruction_fma_pipe_mux"], []),
    (["isa_implements_instruction_permute"], []),
    (["isa_implements_64_bit_clauses", "isa_implements_instructions_fma_pipe_all_conversions"], []),
    (["isa_implements_instruction_fma_pipe_swz"], []),
]

# Feature groups of the opcodes; every opcode not placed here has -1 (every
# GPU implements it). No group is implemented by every supported GPU (Gx01
# lacks table2 and clper, Gx02-Gx04 the add-pipe shift logic, Gx05/Gx06 the
# 64-bit clauses), so a row that a selection pattern, an expansion or a pass
# emits must stay at -1 or it is refused on some GPU. The instruction set
# places 760 in group 0 (its alternative 601 is everywhere); the lane reads
# take the ADD-slot rows 660 in group 6 and 612 in group 5 (the lowering
# picks one by the warp lane mask; the half-pair multiply 805, which the reads
# once shared, is every GPU's). The screen-space derivatives of the GPUs with
# the delta instruction take one FMA-slot word row each in its group 8: 1015
# x coarse, 1017 x fine, 1018 y coarse, 1019 y fine (the lowering reads lanes
# on the others). The
# other 396 grouped opcodes are the highest-numbered rows that nothing in the
# back end names (no pattern, expansion, pass, alternative or split part),
# but for the four topmost, which gave their places to the derivative rows;
# the k-th of them, in opcode order, takes group k % 48.
PLACED = {760: 0, 612: 5, 660: 6, 1015: 8, 1017: 8, 1018: 8, 1019: 8}
UNNAMED_GROUPED = [
    (1172, 1174), (1176, 1176), (1178, 1181), (1184, 1192), (1194, 1195), (1197, 1206), (1210, 1211), (1214, 1221),
    (1225, 1227), (1230, 1233), (1235, 1235), (1237, 1242), (1244, 1248), (1250, 1251), (1253, 1262), (1264, 1265),
    (1267, 1274), (1278, 1282), (1284, 1289), (1292, 1304), (1307, 1318), (1320, 1320), (1322, 1325), (1327, 1329),
    (1331, 1333), (1335, 1336), (1338, 1339), (1341, 1347), (1350, 1351), (1353, 1354), (1356, 1362), (1364, 1367),
    (1369, 1375), (1377, 1377), (1384, 1384), (1386, 1386), (1404, 1404), (1408, 1408), (1475, 1475), (1490, 1490),
    (1495, 1495), (1498, 1498), (1501, 1501), (1504, 1504), (1551, 1551), (1627, 1627), (1631, 1631), (1650, 1650),
    (1668, 1672), (1674, 1690), (1692, 1695), (1697, 1702), (1704, 1704), (1706, 1709), (1711, 1726), (1730, 1738),
    (1740, 1746), (1748, 1751), (1753, 1753), (1755, 1755), (1758, 1758), (1760, 1766), (1768, 1785), (1787, 1800),
    (1803, 1803), (1810, 1813), (1815, 1819), (1821, 1823), (1826, 1844), (1846, 1849), (1851, 1852), (1854, 1854),
    (1856, 1856), (1858, 1860), (1871, 1871), (1878, 1885), (1887, 1905), (1907, 1907), (1912, 1914), (1918, 1921),
    (1923, 1926), (1928, 1944), (1946, 1949), (1951, 1952),
]
GROUPED = sorted(list(PLACED) + [n for a, b in UNNAMED_GROUPED for n in range(a, b + 1)])


def feature_group(n, unnamed_index):
    """The group of opcode n: its placed group, the round-robin group of the
    unnamed grouped rows, or -1."""
    if n in PLACED:
        return PLACED[n]
    k = unnamed_index.get(n)
    return -1 if k is None else k % 48

# Alternatives (opcode -> (alternative, kind byte)) and the split table:
# drovane_splits.py.

# The message-passing groups: pairing mask 2; 1040-1042 pair with both.
MESSAGE_GROUPS = list(range(572, 580)) + list(range(644, 652)) + list(range(1114, 1122)) + \
    list(range(1419, 1471))
PAIR_BOTH = [1040, 1041, 1042]
# Message opcodes: 371 (type 16, 8 after 711-718), the groups, and the first
# 37 rows of the memory family.
MESSAGE_OPCODES = [371] + MESSAGE_GROUPS + list(range(1071, 1108))
# The messages a clause sends by one member's opcode alone, whatever its slot
# partner: the blends 375 and 1106-1112 (type 2) and 1521 (type 6, a message
# without operands), which the late patcher reads.
CLAUSE_MESSAGES = {375: 2, **{n: 2 for n in range(1106, 1113)}, 1521: 6}
MESSAGE_TYPES_IN_USE = [0, 1, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15]
# Opcodes whose message type has an operand rule: (type, modifier, type it becomes).
OPERAND_RULES = {1419: (12, "z_stencil", 15), 1420: (14, "frag_z", 15), 1421: (9, "pka", 1)}
LAST_TUPLE = list(range(376, 398)) + [548, 1131]
PENULTIMATE_TUPLE = [1110, 1111, 1112, 1113]

# Modifier encoding: source k owns bits 5k to 5k + 4; the trailing role owns
# bits 32-55: ordinary fields from 32 up, the source-order field at 46-47,
# derived fields from 48 up. Bits 56-63 are the null-register flags.
SOURCE_REGION = 5
TRAIL_FIRST, TRAIL_ORDER, TRAIL_DERIVED, TRAIL_END = 32, 46, 48, 56


class Fail(Exception):
    pass


def ident(name):
    return NAMES.index(name) + 1


class Family:
    def __init__(self, kind, width, default=0, s1=0, s2=0, values=None):
        self.kind, self.width, self.default, self.s1, self.s2 = kind, width, default, s1, s2
        self.values = values if values is not None else []  # (identifier, encoding)
        self.opcodes = []
        # The family as the placeholder rule makes it, for a family the
        # instruction set names among the rule's (the fillers are made of it).
        self.rule = None


def named(names, width, default=0, zero=None):
    """A kind-0 family of the names in encoding order; zero: encoding of id 0."""
    vals = []
    enc = 0
    if zero is not None:
        vals.append((0, zero))
    for n in names:
        while zero is not None and enc == zero:
            enc += 1
        vals.append((ident(n), enc))
        enc += 1
    vals.sort(key=lambda v: v[1])
    return Family(0, width, default, values=vals)


def fam_ids(f):
    return {i for i, _ in f.values if i}


def build_families():
    fams = {}
    # Pairing flags (kind 5): set when the partner has one of the opcodes.
    for k, ops in enumerate([(717, 718), (713, 714), (711, 712), (715, 716), (719, 720)]):
        f = Family(5, 1, 0, values=[(0, 0)])
        f.opcodes = list(ops)
        fams[k] = f
    fams[5] = Family(6, 2, 255, values=[(0, 0), (ident("h0"), 1), (ident("h1"), 2)])
    # The families the instruction set names.
    clamp = ["clamp_0_inf", "clamp_m1_1", "clamp_0_1"]
    fams[17] = named(["abs"], 1, zero=0)
    fams[26] = named(clamp, 2, zero=0)
    fams[27] = named(clamp, 2, zero=0)
    fams[44] = named(clamp, 2, zero=0)
    fams[32] = named(["eq", "ne"], 1)
    fams[33] = named(["low", "high"], 1)
    fams[35] = named(["eq", "gt", "ge", "ne", "lt", "le"], 3)
    fams[39] = named(["round_up", "round_down", "round_zero", "round_na"], 3, zero=0)
    fams[43] = Family(0, 3, 3, values=[(0, 3), (ident("and"), 6), (ident("or"), 7)])
    fams[52] = named(["f32", "f16", "s32", "u32"], 2)
    fams[58] = named(["h0", "h1"], 1)
    fams[59] = named(["w0", "w1"], 1)
    fams[60] = named(["b0", "b1", "b2", "b3", "b4", "b5", "b6", "b7"], 3)
    fams[61] = named(["b0", "b1", "b2", "b3"], 2)
    fams[62] = named(["b0", "b1", "b2", "b3"], 2)
    fams[65] = named(["f16", "f32"], 2, zero=0)
    fams[76] = named(["neg"], 1, zero=0)
    fams[82] = named(["f16", "f32", "s32", "u32", "s16", "u16", "f64", "i64", "auto"], 4)
    fams[97] = named(["nan_suppress", "nan_propagate", "c", "inverse_c"], 2)
    fams[101] = named([f"b{a}{b}" for a in range(4) for b in range(4)], 4)
    fams[103] = named(["b0123", "b0000", "b1111", "b2222", "b3333", "b0011", "b2233", "b0101", "b2323",
                       "b1032", "b3210"], 4)
    fams[105] = named(["h00", "h01", "h10", "h11"], 2, default=1)
    fams[124] = named(["v2", "v3", "v4"], 2, zero=0)
    fams[132] = named(["h0", "h1"], 2, zero=0)
    fams[134] = named(["h0", "h1", "h3"], 2, zero=0)
    # Test-bearing trailing families of this table: the depth-stencil
    # message's target and one flag bit a derived field reads (137).
    fams[110] = named(["z_stencil", "stencil", "frag_z", "frag_w"], 3, zero=0)
    fams[111] = named(["pka"], 1, zero=0)
    fams[112] = named(["m1"], 1, zero=0)
    # The varying messages' trailing families the update mode reads: the
    # lod and skip flags (113, 114), the interpolation families (90, 91,
    # 116, 117) and the mode families (115, 118).
    fams[113] = named(["computed_lod"], 1, zero=0)
    fams[114] = named(["skip"], 1, zero=0)
    for k in (90, 91, 116, 117):
        fams[k] = named(["center", "centroid", "sample", "explicit"], 3, zero=0)
    for k in (115, 118):
        fams[k] = named(["clobber", "conditional", "retrieve", "store"], 3, zero=0)
    # The legaliser rows' flag: `conditional` on its own.
    fams[137] = named(["conditional"], 1, zero=0)
    fams[359] = Family(0, 0, 255)
    fams[360] = Family(8, 0, 255)
    return fams


def build_derived(fams, conditions):
    """Kinds 1-4 over the conditions 192-758. Condition 192 always holds."""
    def cond(mask, value):
        conditions.append((mask, value))
        return 191 + len(conditions)
    always = cond(0, 0)
    # 160: the source-order field of sources 0 and 1.
    fams[160] = Family(3, 2, 0, 0, 1)
    # Named derived fields: 167 holds only while the source-order field is 0
    # (bits 46-47, high-half bits 14-15); 168 needs the flag bit of family
    # 113 (bit 32, high-half bit 0); 138 swaps sources 0 and 1 while the
    # order field is 2.
    fams[167] = Family(1, 1, 0, values=[(cond(0xC000, 0x0000), 1)])
    fams[168] = Family(1, 1, 0, values=[(cond(0x0001, 0x0001), 1)])
    fams[138] = Family(2, 1, 0, 0, 1, values=[(cond(0xC000, 0x8000), 1)])
    # Rule: swap indicators 139-159 pair sources (k % 3, k % 3 + 1) and read
    # bit k % 14 of the high half; kind 4 (161-166) holds 1 while bit k is
    # clear; kind 1 (169-358): encodings 0, 1, 2 for its own conditions on
    # the high half's bits 0-13 in turn, 3 for condition 192, which always
    # holds.
    for k in range(139, 160):
        a = k % 3
        fams[k] = Family(2, 1, 0, a, a + 1, values=[(cond(1 << (k % 14), 1 << (k % 14)), 1)])
    for k in range(161, 167):
        fams[k] = Family(4, 1, 0, values=[(cond(1 << (k - 161), 0), 1)])
    kind1 = list(range(169, 359))
    left = COUNTS["conditions"] - len(conditions)
    own = [left // len(kind1) + (1 if j < left % len(kind1) else 0) for j in range(len(kind1))]
    firsts = []
    for j, k in enumerate(kind1):
        firsts.append(len(conditions) + 192)
        for e in range(own[j]):
            bit = (j + e) % 14
            cond(1 << bit, (e & 1) << bit)
    # The values the value count leaves go to the kind-1 families in turn:
    # each first takes its own conditions, then those of the families
    # before it, then condition 192.
    used = sum(len(f.values) for f in fams.values())
    spare = COUNTS["values"] - used - sum(own) - len(kind1)
    for j, k in enumerate(kind1):
        extra = spare // len(kind1) + (1 if j < spare % len(kind1) else 0)
        ids = [firsts[j] + e for e in range(own[j])]
        back = j
        while len(ids) < own[j] + extra:
            back = (back - 1) % len(kind1)
            ids += [firsts[back] + e for e in range(own[back])][:own[j] + extra - len(ids)]
        vals = [(c, min(e, 2)) for e, c in enumerate(ids)] + [(always, 3)]
        fams[k] = Family(1, 2, 0, values=vals)
    return always


def rule_named():
    return {
        36: named(["sext", "zext"], 2, zero=0),
        106: named(["h00", "h01", "h10", "h11"], 3, zero=0),
    }


def build_ordinary(fams):
    """Rule for the unnamed ordinary families 6-137: family j (in number
    order) of them has identifiers from position 7j of the name table on
    (wrapping), encodings from 1 with identifier 0 first at encoding 0; the
    first sixteen hold 1 to 16 identifiers, the others 3 and 4 in turn."""
    free = [k for k in range(6, 138) if k not in fams]
    for j, k in enumerate(free):
        m = j + 1 if j < 16 else 3 + (j & 1)
        start = (7 * j) % len(NAMES)
        ids = sorted({(start + e) % len(NAMES) + 1 for e in range(m)})
        width = max(1, m.bit_length())
        fams[k] = Family(0, width, 0, values=[(0, 0)] + [(i, e + 1) for e, i in enumerate(ids)])
    # Families among the rule's that the instruction set names: the
    # widening the modifier propagation reads (36) and the half-pair lanes of
    # the lane moves 654 and 1043 (106). Each keeps its place in the rule, and
    # the fillers are made of the rule's family, so that no filler moves.
    for k, f in rule_named().items():
        f.rule = fams[k]
        fams[k] = f
    return free


class Role:
    """One role's modifier layout: slots (family, bit position, default)."""
    def __init__(self, slots):
        self.slots = slots

    def key(self):
        return tuple(self.slots)


def place(fams, families, first, limit):
    slots, pos = [], first
    for f in families:
        w = fams[f].width
        if pos + w > limit:
            raise Fail(f"family {f} does not fit at {pos}")
        d = fams[f].default
        slots.append((f, pos, d))
        pos += w
    return slots


def src_role(fams, k, families):
    return Role(place(fams, families, SOURCE_REGION * k, SOURCE_REGION * (k + 1)))


def trail_role(fams, ordinary, order=False, derived=()):
    slots = place(fams, ordinary, TRAIL_FIRST, TRAIL_ORDER)
    if order:
        slots.append((160, TRAIL_ORDER, 0))
    pos = TRAIL_DERIVED
    for f in derived:
        slots.append((f, pos, 0))
        pos += fams[f].width
    if pos > TRAIL_END:
        raise Fail("derived fields past bit 55")
    return Role(slots)


def ids_disjoint(fams, families):
    seen = set()
    for f in families:
        ids = fam_ids(fams[f])
        if seen & ids:
            return False
        seen |= ids
    return True


# The source patterns of the layout rule, by (opcode + source).
SRC_PATTERNS = [[17, 76, 132], [76], [59], [17, 76], [132, 76], [58, 76]]

# The compact table of source families the instruction set gives: (rows,
# their sources the families go to, None for every source, families).
# - The byte-lane rows, whose b1-b3 the modifier limits with temporaries
#   name at every source, select a byte of their word (family 61): the byte
#   extensions 1037 (signed) and 1052 (unsigned) that the modifier
#   propagation folds by their lane, the byte conversions to float 1036 and
#   1051, and the ADD-slot rows 638, 639, 666 and 667.
# - The branches on a half 378 and 380 test the half their source 0 selects
#   (family 132, as 382's rule pattern has it): the branch fix-up writes
#   `h0` there and the branch hooks and modifier passes read `h1`.
# - The lane moves 654 and 1043 select the half pair of their word (family
#   106), the lane the modifier propagation folds them by: the length
#   expansions and the pilot's byte moves write `h00` and `h11` there.
SOURCE_FAMILIES = [
    ([638, 639, 666, 667, 1036, 1037, 1051, 1052], None, [61]),
    ([378, 380], [0], [132, 76]),
    ([654, 1043], None, [106]),
]


def build_layouts(fams, rows, unnamed):
    """The modifier roles of each opcode: {opcode: {k: Role}} for k = role - 9."""
    srcs = {n: len(rows[n].srcs) for n in range(FIRST, LAST + 1)}
    trailing = {n: bool(rows[n].srcs or rows[n].defs) for n in range(FIRST, LAST + 1)}
    layouts = {n: {} for n in range(FIRST, LAST + 1)}

    def set_src(n, k, families):
        if k < srcs[n]:
            layouts[n][k] = src_role(fams, k, families)

    def set_trail(n, *a, **kw):
        if trailing[n]:
            layouts[n][6] = trail_role(fams, *a, **kw)

    # Rows the instruction set names.
    for n in (979, 980):
        set_src(n, 0, [17, 76, 132])
        set_trail(n, [112])
    for n in (601, 602):
        set_src(n, 0, [76])
        set_trail(n, [112])
    for n in (670, 671, 762, 765):
        for k in (0, 1):
            set_src(n, k, [132, 76])
    for n in (672, 766):
        for k in (0, 1):
            set_src(n, k, [59])
    # 371 pairs with the FMA-slot opcodes of the pairing families.
    set_trail(371, [0, 1, 2, 3, 4])
    set_trail(378, [35])
    # The float compare-and-branches hold their condition in family 35 (the
    # branch fix-up reads it there).
    for n in (390, 391):
        set_trail(n, [35])
    set_trail(380, [32])
    for n in (1530, 1531, 1532):
        set_trail(n, [32, 33, 52])
    for n in (803, 805):
        for k in (0, 1):
            set_src(n, k, [17, 76])
        set_trail(n, [27, 39])
    for n, (t, name, _) in OPERAND_RULES.items():
        set_trail(n, [110, 111])
    for n in range(1422, 1431):
        set_trail(n, [124, 65])
    # The varying messages: 1422 and 1452 with a mode and an interpolation,
    # 1452 also with the combine family 43; 1436 with the lod and skip flags.
    set_trail(1422, [124, 65, 118, 117])
    # 1436 and 1452 keep the patterned sources of the rule below.
    set_trail(1436, [115, 91, 113, 114])
    set_trail(1452, [43, 118, 117, 124, 65])
    for n in (1436, 1452):
        for k in range(min(srcs[n], 6)):
            set_src(n, k, SRC_PATTERNS[(n + k) % len(SRC_PATTERNS)])
    # Legaliser rows: 700 and 702 are encodable with source 0 below source 1,
    # and with source 0 above it by exchanging the two (the selection takes
    # 700 for xor and 702 for mul, whose operands come in either order);
    # 701 needs `conditional`.
    for n in (700, 701, 702):
        for k in (0, 1):
            set_src(n, k, [17, 76])
    set_trail(700, [137], order=True, derived=[167, 138])
    set_trail(701, [137], derived=[168])
    set_trail(702, [137], order=True, derived=[167, 138])
    # Source lanes and bytes of the folds.
    for n in range(704, 712):
        set_src(n, 0, [[58], [105], [62], [103], [60], [101], [134], [5]][n - 704])

    # Rule for the other opcodes: source k takes the k-th of the source
    # patterns below by (opcode + k), the trailing role the opcode's trailing
    # pattern by opcode, then filler roles (one unnamed family) make the
    # slot and accepted counts.
    trail_patterns = [[35, 39], [82], [97, 26], [44], [43], [124, 65], [82, 44], [39, 27]]
    trail_derived = [[], [169], [], [170, 161], [], [171]]
    for n in range(FIRST, LAST + 1):
        if layouts[n]:
            continue
        for k in range(min(srcs[n], 6)):
            set_src(n, k, SRC_PATTERNS[(n + k) % len(SRC_PATTERNS)])
        if trailing[n]:
            set_trail(n, trail_patterns[n % len(trail_patterns)],
                      derived=trail_derived[n % len(trail_derived)])
    # Sources whose families the instruction set names, in place of the
    # pattern the rule gave them; the rest of each row keeps the rule's.
    for rows_of, sources, families in SOURCE_FAMILIES:
        for n in rows_of:
            for k in sources if sources is not None else range(min(srcs[n], 6)):
                set_src(n, k, families)
    return layouts, srcs, trailing


def source_family_keys(fams, layouts):
    """The role layouts that only the compact table of source families
    brings, one list for each of its lines: the line's roles that no other
    row (nor another line) has."""
    lines = [{(n, k) for n in rows_of for k in layouts[n] if k < 6 and (sources is None or k in sources)}
             for rows_of, sources, _ in SOURCE_FAMILIES]
    table = set().union(*lines)
    other = {r.key() for n in layouts for k, r in layouts[n].items() if (n, k) not in table}
    groups, seen = [], set(other)
    for line in lines:
        own = {}
        for n, k in sorted(line):
            r = layouts[n][k]
            if r.key() not in seen:
                own.setdefault(r.key(), r)
        seen |= set(own)
        groups.append(list(own.values()))
    return [g for g in groups if g]


def accepted_of(fams, role):
    out = []
    for s, (f, pos, _) in enumerate(role.slots):
        if fams[f].kind in (0, 6):
            for i, _ in fams[f].values:
                if i:
                    out.append((i, f, s, pos))
    return sorted(out)


def pool(fams, layouts, unnamed, srcs, trailing):
    """Distinct role layouts in first-use order, then fillers to the counts."""
    keys, roles = {}, []
    for n in range(FIRST, LAST + 1):
        for k in sorted(layouts[n]):
            r = layouts[n][k]
            if r.key() not in keys:
                keys[r.key()] = len(roles)
                roles.append(r)
    slots = sum(len(r.slots) for r in roles)
    acc = sum(len(accepted_of(fams, r)) for r in roles)
    # The fillers are made for what the rule's layouts leave, so that the
    # compact table of source families moves none of them; its own layouts
    # take the place of the last filler of their size (below).
    owed = source_family_keys(fams, layouts)
    owed_sizes = [(sum(len(r.slots) for r in g), sum(len(accepted_of(fams, r)) for r in g)) for g in owed]
    s_left = COUNTS["slots"] - slots + sum(s for s, _ in owed_sizes)
    a_left = COUNTS["accepted"] - acc + sum(a for _, a in owed_sizes)
    if s_left < 0 or a_left < s_left:
        raise Fail(f"the named layouts take {slots} slots and {acc} accepted entries")
    # Filler rule: one-slot trailing roles of an unnamed family, whose size
    # is what keeps the rest reachable; given in turn to the opcodes from
    # 1540 up in place of their patterned trailing role.
    # Filler rule: trailing roles of two unnamed families with disjoint
    # identifiers (one family for the last odd slot), the pairs taken in
    # family order, each pair's identifier count the nearest to an even
    # share of what is left; given in turn to the opcodes from 1540 up in
    # place of their patterned trailing role, then to those from 1071 up.
    fill = [n for n in list(range(1540, LAST)) + list(range(1071, 1419)) if trailing[n]]
    # Fillers count a family the instruction set names among the rule's as
    # the rule made it.
    shape = {f: fams[f].rule or fams[f] for f in fams}
    size = {f: len(fam_ids(shape[f])) for f in unnamed}
    pairs = [(f, g) for i, f in enumerate(unnamed) for g in unnamed[i + 1:]
             if not fam_ids(shape[f]) & fam_ids(shape[g])]
    taken = set()
    patterned = {}
    j = 0
    while s_left > 0:
        t = 2 if s_left >= 2 else 1
        want = round(a_left * t / s_left)
        r = None
        for delta in (0, 1, -1, 2, -2, 3, -3):
            goal = want + delta
            if t == 2:
                for p in pairs:
                    if p not in taken and size[p[0]] + size[p[1]] == goal:
                        taken.add(p)
                        r = Role(place(fams, list(p), TRAIL_FIRST, TRAIL_ORDER))
                        break
            else:
                for f in unnamed:
                    if size[f] == goal:
                        for pos in range(TRAIL_FIRST, TRAIL_ORDER - fams[f].width + 1):
                            if Role([(f, pos, 0)]).key() not in keys:
                                r = Role([(f, pos, 0)])
                                break
                    if r:
                        break
            if r:
                break
        if r is None or r.key() in keys:
            raise Fail(f"no new filler layout for {a_left} entries over {s_left} slots")
        s_left -= t
        a_left -= len(accepted_of(shape, r))
        keys[r.key()] = len(roles)
        roles.append(r)
        patterned[fill[j]] = layouts[fill[j]][6]
        layouts[fill[j]][6] = r
        j += 1
    if a_left != 0:
        raise Fail(f"accepted entries left over: {a_left}")
    # Each line's own layouts take the place of the last filler (not yet
    # given way) holding as many slots and entries, in the table's order;
    # that filler's row keeps the trailing role of the rule.
    gave_way = set()
    for owed_slots, owed_acc in owed_sizes:
        last = next((i for i in range(j - 1, -1, -1)
                     if i not in gave_way and len(layouts[fill[i]][6].slots) == owed_slots and
                     len(accepted_of(shape, layouts[fill[i]][6])) == owed_acc), None)
        if last is None:
            raise Fail(f"no filler of {owed_slots} slots and {owed_acc} accepted entries to give way")
        gave_way.add(last)
        r = layouts[fill[last]][6]
        layouts[fill[last]][6] = patterned[fill[last]]
        roles.remove(r)
    keys = {x.key(): i for i, x in enumerate(roles)}
    return keys, roles


def emit(fams, conditions, layouts, keys, roles, rows, features, alternatives):
    out = ["// Generated by tools/drovane_tables.py: do not edit.", ""]
    # Names.
    for k, n in enumerate(NAMES):
        out.append(f'def : DrovaneModifierName<{k + 1}, "{n}">;')
    # Families and values.
    vindex = 0
    for k in range(361):
        f = fams[k]
        out.append(f"def : DrovaneModFamily<{k}, {f.kind}, {f.width}, {f.default}, {f.s1}, {f.s2}, "
                   f"{len(f.values)}, {vindex}>;")
        for i, e in f.values:
            out.append(f"def : DrovaneModValue<{vindex}, {i}, {e}, {1 if e == f.default else 0}>;")
            vindex += 1
    for k, (m, v) in enumerate(conditions):
        out.append(f"def : DrovaneModCondition<{192 + k}, {m}, {v}>;")
    # Pairing lists.
    pair_index = 0
    for k in range(8):
        ops = fams[k].opcodes if k in fams else []
        out.append(f"def : DrovanePairingRange<{k}, {pair_index}, {len(ops)}>;")
        for o in ops:
            out.append(f"def : DrovanePairingOpcode<{pair_index}, {o + LLVM_OFFSET}>;")
            pair_index += 1
    # Slots, accepted entries, role masks.
    slot_start, acc_start, masks, mask_index = [], [], [], {}
    s_i = a_i = 0
    for r in roles:
        slot_start.append(s_i)
        acc_start.append(a_i)
        for f, pos, d in r.slots:
            out.append(f"def : DrovaneModSlot<{s_i}, {f}, {pos}, {d}>;")
            s_i += 1
        for i, f, s, pos in accepted_of(fams, r):
            out.append(f"def : DrovaneModAccepted<{a_i}, {i}, {f}, {s}, {pos}>;")
            a_i += 1
        m = 0
        for f, pos, _ in r.slots:
            m |= ((1 << fams[f].width) - 1) << pos
        if m not in mask_index:
            mask_index[m] = len(masks)
            masks.append(m)
    used_masks = len(masks)
    # Rule for the role-mask rows past those in use: each source region and
    # the trailing region, every run of bits in it by width and start, in
    # turn, until the count.
    extra = []
    for w in range(1, 25):
        for k in range(7):
            first, limit = (SOURCE_REGION * k, SOURCE_REGION * (k + 1)) if k < 6 else (TRAIL_FIRST, TRAIL_END)
            for start in range(first, limit - w + 1):
                extra.append(((1 << w) - 1) << start)
    for m in extra:
        if len(masks) == COUNTS["masks"]:
            break
        if m not in mask_index:
            mask_index[m] = len(masks)
            masks.append(m)
    if len(masks) != COUNTS["masks"]:
        raise Fail(f"{len(masks)} role masks ({used_masks} in use)")
    for k, m in enumerate(masks):
        out.append(f"def : DrovaneRoleMask<{k}, {m & 0xFFFFFFFF}, {m >> 32}>;")
    # Messages.
    rules = []
    for a in range(711, 719):
        rules.append((1, 8, 0, 0, a + LLVM_OFFSET))
    rule_of = {}
    for n, (t, name, repl) in OPERAND_RULES.items():
        rule_of[n] = len(rules)
        rules.append((0, repl, ident(name), 15, 0))
    msg_index = {}
    for j, n in enumerate(MESSAGE_OPCODES):
        if n == 371:
            code, first, count = 16 | (1 << 5), 0, 8
        elif n in OPERAND_RULES:
            code, first, count = OPERAND_RULES[n][0] | (1 << 5), rule_of[n], 1
        else:
            # Rule: types in use in turn, the ADD-slot selector, message
            # flags j // 15.
            t = MESSAGE_TYPES_IN_USE[j % len(MESSAGE_TYPES_IN_USE)]
            code, first, count = t | (1 << 5) | ((j // 15) << 8), 0, 0
        msg_index[n] = j
        out.append(f"def : DrovaneMessageType<{j}, {code}, {first}, {count}>;")
    for k, (kind, repl, mod, role, opc) in enumerate(rules):
        out.append(f"def : DrovaneMessageRule<{k}, {kind}, {repl}, {mod}, {role}, {opc}>;")
    for n, t in sorted(CLAUSE_MESSAGES.items()):
        out.append(f"def : DrovaneClauseMessage<{n + LLVM_OFFSET}, {t}>;")
    # Source information: rule: the message groups 1419-1470 have sources 0
    # (class flags 0x48) and 1 (0x40, no bit 3); the split calls and stores
    # 1654-1664 source 0 with a 3-bit fixed field of value 1 at bit 40.
    sources = {}
    s_index = 0
    src_rows = []
    for n in range(1419, 1471):
        sources[n] = (s_index, 2)
        src_rows.append((3, -1, -1, 0, 0, 0, 0x48))
        src_rows.append((4, -1, -1, 0, 0, 0, 0x40))
        s_index += 2
    for n in range(1654, 1665):
        sources[n] = (s_index, 1)
        src_rows.append((3, 40, -1, 3, 1, 7 << 8, 0xC8))
        s_index += 1
    for k, (role, pa, pb, w, v, m, word) in enumerate(src_rows):
        out.append(f"def : DrovaneSourceInfoRow<{k}, {role}, {pa & 0xFF}, {pb & 0xFF}, {w}, {v}, {m}, {word}>;")
    # Feature groups.
    for g, (req, absent) in enumerate(GROUPS):
        mask = val = 0
        for name in req + absent:
            if name not in features:
                raise Fail(f"group {g}: no feature {name}")
            mask |= 1 << features[name]
        for name in req:
            val |= 1 << features[name]
        halves = lambda w: ", ".join(str((w >> (32 * k)) & 0xFFFFFFFF) for k in range(6))
        out.append(f"def : DrovaneFeatureGroup<{g}, [{halves(val)}], [{halves(mask)}]>;")
    # Per-opcode entries.
    free_rows = [n for a, b in UNNAMED_GROUPED for n in range(a, b + 1)]
    unnamed_index = {n: k for k, n in enumerate(free_rows)}
    for n in range(FIRST, LAST + 1):
        unit = rows[n].unit
        ordinal = unit_ordinal(rows, n)
        if unit == 1 or unit == 3:
            fixed, fmask = (ordinal << 14) & 0x7FFFFF, 0x7FFFFF
        elif unit == 2:
            fixed, fmask = (ordinal << 10) & 0xFFFFF, 0xFFFFF
        else:
            fixed, fmask = 0, 0
        group = feature_group(n, unnamed_index)
        sstart, scount = sources.get(n, (0, 0))
        msg = msg_index.get(n, -1)
        alt, altkind = alternatives.get(n, (-1, 0))
        if altkind & 8:
            alt += LLVM_OFFSET
        place_bits = (2 if n in LAST_TUPLE else 0) | (1 if n in PENULTIMATE_TUPLE else 0)
        pair = 3 if n in PAIR_BOTH else 2 if n in MESSAGE_GROUPS else 1
        ss, sc, ast, ac, mi = [], [], [], [], []
        for k in range(7):
            r = layouts[n].get(k)
            if r is None:
                ss.append(0), sc.append(0), ast.append(0), ac.append(0), mi.append(0)
                continue
            j = keys[r.key()]
            ss.append(slot_start[j])
            sc.append(len(r.slots))
            ast.append(acc_start[j])
            ac.append(len(accepted_of(fams, r)))
            m = 0
            for f, pos, _ in r.slots:
                m |= ((1 << fams[f].width) - 1) << pos
            mi.append(mask_index[m])
        arr = ", ".join(str(x) for x in ss + sc + ast + ac + mi)
        out.append(f"def : DrovaneInstrRow<{n - FIRST}, {fixed}, {fmask}, {group & 0xFF}, {sstart}, {scount}, "
                   f"{msg & 0xFFFF}, {alt & 0xFFFF}, {altkind}, {place_bits}, {pair}, {arr}>;")
    return "\n".join(out) + "\n", used_masks, s_i, a_i


def unit_ordinal(rows, n):
    """Position of n among the opcodes of its unit class, in opcode order."""
    u = rows[n].unit
    return sum(1 for m in range(FIRST, n) if rows[m].unit == u)


def check(fams, conditions, layouts, roles, rows, total_slots, total_acc):
    if NAMES != sorted(NAMES, key=lambda s: s.encode()) or len(NAMES) != COUNTS["names"]:
        raise Fail("the modifier names are not the 190 sorted names")
    if ident("w0") != 180 or ident("zext") != 190:
        raise Fail("w0 / zext moved")
    if sorted(fams) != list(range(361)):
        raise Fail("families are not 0-360")
    nvals = sum(len(f.values) for f in fams.values())
    if nvals != COUNTS["values"] or len(conditions) != COUNTS["conditions"]:
        raise Fail(f"{nvals} values, {len(conditions)} conditions")
    if total_slots != COUNTS["slots"] or total_acc != COUNTS["accepted"]:
        raise Fail(f"{total_slots} slots, {total_acc} accepted entries")
    for k, f in fams.items():
        if [v[1] for v in f.values] != sorted(v[1] for v in f.values):
            raise Fail(f"family {k}: values not sorted by encoding")
        for i, e in f.values:
            if f.kind != 8 and e >= (1 << f.width):
                raise Fail(f"family {k}: encoding {e} past {f.width} bits")
            if f.kind in (1, 2, 4) and not 192 <= i <= 758:
                raise Fail(f"family {k}: {i} is no condition")
            if f.kind in (0, 6) and not 0 <= i <= 190:
                raise Fail(f"family {k}: {i} is no modifier")
    for r in roles:
        acc = accepted_of(fams, r)
        ids = [a[0] for a in acc]
        if len(ids) != len(set(ids)):
            raise Fail(f"a role accepts an identifier twice: {r.slots}")
        bits = 0
        for f, pos, _ in r.slots:
            m = ((1 << fams[f].width) - 1) << pos
            if bits & m:
                raise Fail(f"overlapping slots {r.slots}")
            bits |= m
    units = {}
    for n in range(FIRST, LAST + 1):
        units[rows[n].unit] = units.get(rows[n].unit, 0) + 1
    if units != {1: 398, 2: 788, 3: 424, 4: 1}:
        raise Fail(f"unit classes {units}")
    if len(GROUPED) != COUNTS["entries"] - COUNTS["group_none"] or len(set(GROUPED)) != len(GROUPED):
        raise Fail("feature-grouped opcodes")
    if len(CLAUSE_MESSAGES) != COUNTS["clause_messages"]:
        raise Fail("clause message count")
    if len(MESSAGE_OPCODES) != COUNTS["messages"] or len(GROUPS) != COUNTS["groups"]:
        raise Fail("message or group count")


def read_features(path):
    features = {}
    with open(path) as f:
        for m in re.finditer(r'def F(\d+)_\w+\s*:\s*SubtargetFeature<"([^"]+)"', f.read()):
            features[m.group(2).replace("-", "_")] = int(m.group(1))
    return features


def main(argv):
    if len(argv) != 4:
        sys.stderr.write("usage: drovane_tables.py <drovane_isa.txt> <DrovaneSubtarget.td> <outdir>\n")
        return 2
    try:
        families, totals, rows = drovane_isa.read_table(argv[1])
        drovane_isa.complete(families, rows)
        for rng, unit, _ in families:
            for n in rng:
                rows[n].unit = unit
        features = read_features(argv[2])
        fams = build_families()
        conditions = []
        unnamed = build_ordinary(fams)
        build_derived(fams, conditions)
        layouts, srcs, trailing = build_layouts(fams, rows, unnamed)
        keys, roles = pool(fams, layouts, unnamed, srcs, trailing)
        alternatives, parts = drovane_splits.build(rows, FIRST, LAST)
        drovane_splits.check(rows, alternatives, parts, FIRST, LAST)
        text, used_masks, ns, na = emit(fams, conditions, layouts, keys, roles, rows, features, alternatives)
        text += drovane_splits.emit(parts, LLVM_OFFSET)
        check(fams, conditions, layouts, roles, rows, ns, na)
    except (Fail, drovane_isa.Fail, drovane_splits.Fail, OSError) as e:
        sys.stderr.write(f"drovane_tables.py: {e}\n")
        return 1
    drovane_isa.write_if_changed(argv[3], "DrovaneEmissionRows.td", text)
    return 0

if __name__ == "__main__":
    sys.exit(main(sys.argv))
