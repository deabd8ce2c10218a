// The custom inserter's logarithm, exponential and power pseudos: straight
// sequences of range reduction (by the exponent and a reciprocal table, or
// by a rounding constant that leaves the integer part in the low bits) and
// polynomials, each ending in the pseudo's operand 0.

#include "compiler/backend/drovane/inserter/vexa_drovane_custom_inserter_log_exp.h"

#include "compiler/backend/drovane/inserter/vexa_drovane_custom_inserter.h"
#include "compiler/backend/drovane/lower/vexa_drovane_subtarget.h"

using namespace drovane_rows;

namespace {

// Modifiers: 5 abs, 57 the log2 table, 64 clamp_m1_1 (output), 65 clamp to
// [0, inf), 66 clamp_m1_1, 104 log reduction, 110 NaN-propagating maximum,
// 112 the natural table, 131 the reciprocal table, 114 neg.
constexpr uint32_t FMinusOne = 0xBF800000;

// L1: ln x = k ln 2 + ln(1/r) + u - u^2/2 + u^3/3 - u^4/4, u = m r - 1.
// Variant 0: 229 (ln), 1: 230 (log10).
constexpr DrovaneRow L1[] = {
    RowL(812, 1, 104, 0, Op(1)),
    RowL(444, 2, 131, 0, Op(1)),
    Row(781, 3, T(1), T(2), K(0xBF800000)),
    RowL(444, 4, 112, 0, Op(1)),
    Row(781, 5, T(3), K(0xBE800000), K(0x3EAAAAAB)),
    RowL(809, 6, 104, 0, Op(1)),
    Row(781, 7, T(3), T(5), K(0xBF000000)),
    Row(1032, 8, T(6)),
    Row(781, 9, T(8), K(0x3F317218), T(4)),
    Row(781, 10, T(3), T(7), K(0x3F800000)),
    Only(1, Row(781, 0, T(3), T(10), T(9))),
    Only(2, Row(781, 11, T(3), T(10), T(9))),
    Only(2, Row(803, 0, T(11), K(0x3EDE5BD9))),
};

// L2, the table-2 logarithm: log2 x = f (m - 1) + k, then scaled.
// Variant 0: 231 (log10), 1: the fast path of 235 (ln).
constexpr DrovaneRow L2[] = {
    RowL(809, 1, 104, 0, Op(1)),
    Row(443, 2, Op(1)),
    Row(761, 3, F(FMinusOne), Op(1)),
    Row(1032, 4, T(1)),
    Row(781, 5, T(2), T(3), T(4)),
    Only(1, Row(803, 0, T(5), K(0x3E9A209B))),
    Only(2, Row(803, 0, T(5), K(0x3F317218))),
};

// L3 (233): log2 with the corrected 1/ln 2.
constexpr DrovaneRow L3[] = {
    RowL(812, 1, 104, 0, Op(1)),
    RowL(444, 2, 131, 0, Op(1)),
    Row(781, 3, T(1), T(2), K(0xBF800000)),
    RowL(444, 4, 57, 0, Op(1)),
    Row(803, 5, T(3), K(0x3FB8AA3B)),
    Row(781, 6, T(3), K(0xBE800000), K(0x3EAAAAAB)),
    RowL(809, 7, 104, 0, Op(1)),
    Row(781, 8, T(3), T(6), K(0xBF000000)),
    Row(1032, 9, T(7)),
    Row(781, 10, T(5), T(8), K(0x32A57060)),
    Row(762, 11, T(9), T(4)),
    Row(781, 12, T(3), T(10), T(5)),
    Row(762, 0, T(12), T(11)),
};

// L4 (235 without the fast path): ln with a fitted cubic.
constexpr DrovaneRow L4[] = {
    RowL(812, 1, 104, 0, Op(1)),
    RowL(444, 2, 131, 0, Op(1)),
    Row(781, 3, T(1), T(2), K(0xBF800000)),
    RowL(444, 4, 112, 0, Op(1)),
    Row(781, 5, T(3), K(0x3EAB3200), K(0xBF0003F0)),
    RowL(809, 6, 104, 0, Op(1)),
    Row(781, 7, T(3), T(5), F(0x3F800000)),
    Row(1032, 8, T(6)),
    Row(781, 9, T(8), K(0x3F317218), T(4)),
    Row(781, 0, T(3), T(7), T(9)),
};

// L5 (259): ln to second order, (2 k ln 2 - u^2) / 2 + u + ln(1/r).
constexpr DrovaneRow L5[] = {
    RowL(812, 1, 104, 0, Op(1)),      RowL(444, 2, 131, 0, Op(1)), Row(781, 3, T(1), T(2), K(0xBF800000)),
    RowL(444, 4, 112, 0, Op(1)),      RowL(809, 5, 104, 0, Op(1)), Row(1032, 6, T(5)),
    Row(803, 7, T(6), K(0x3FB17218)), Row(762, 8, T(3), T(4)),     Row(778, 9, T(3), Neg(T(3)), T(7), K(-1)),
    Row(762, 0, T(8), T(9)),
};

// L6: log2 to second order with its constants in registers. Variant 0:
// 261 (log2), 1: 260 (log10).
constexpr DrovaneRow L6[] = {
    RowL(809, 1, 104, 0, Op(1)),          RowL(812, 2, 104, 0, Op(1)),
    RowL(444, 3, 131, 0, Op(1)),          Row(979, 4, K(0xBF800000)),
    Row(778, 5, T(2), T(3), T(4), K(-1)), RowL(444, 6, 57, 0, Op(1)),
    Row(781, 7, T(5), Neg(T(5)), T(5)),   Row(1032, 8, T(1)),
    Row(979, 9, K(0x4038AA3B)),           Row(781, 10, T(7), T(9), T(6)),
    Only(1, Row(762, 0, T(10), T(8))),    Only(2, Row(762, 11, T(10), T(8))),
    Only(2, Row(979, 12, K(0x3E9A209B))), Only(2, Row(803, 0, T(11), T(12))),
};

// drovane_emit_log2 (234). Variant 0: the table-2 form, 1: the general.
// The table-2 form reads a subnormal input as zero, so it is taken only
// with the fast-path flag, where subnormals are flushed anyway.
constexpr DrovaneRow Log2[] = {
    Only(1, RowL(809, 1, 104, 0, Op(1))),
    Only(1, Row(443, 2, Op(1))),
    Only(1, Row(761, 3, F(FMinusOne), Op(1))),
    Only(1, Row(1032, 4, T(1))),
    Only(1, Row(781, 0, T(2), T(3), T(4))),
    Only(2, RowL(812, 1, 104, 0, Op(1))),
    Only(2, RowL(444, 2, 131, 0, Op(1))),
    Only(2, Row(781, 3, T(1), T(2), K(0xBF800000))),
    Only(2, RowL(444, 4, 57, 0, Op(1))),
    Only(2, Row(803, 5, T(3), K(0x3FB8AA3B))),
    Only(2, RowL(809, 6, 104, 0, Op(1))),
    Only(2, Row(781, 7, T(3), K(0x3EAB3200), K(0xBF0003F0))),
    Only(2, Row(1032, 8, T(6))),
    Only(2, Row(781, 9, T(5), T(7), K(0x32A57060))),
    Only(2, Row(762, 10, T(8), T(4))),
    Only(2, Row(781, 11, T(3), T(9), T(5))),
    Only(2, Row(762, 0, T(11), T(10))),
};

// E1 (220): e^x = 2^k 2^(j/16) e^r. x log2 e / 2^28 + 1.5 2^-9 leaves
// 16 x log2 e rounded in the low bits of t1 (k above, j in the low four).
constexpr DrovaneRow E1[] = {
    RowL(781, 1, 64, 0, Op(1), K(0x31B8AA3B), K(0x3B400000)),
    Row(762, 2, T(1), M(K(0x3B400000), 114)),
    Row(781, 3, T(2), K(0xCD318000), Op(1)),
    RowL(781, 4, 66, 0, T(2), K(0x475E8083), T(3)),
    Row(781, 5, T(4), K(0x3E2AAACD), K(0x3F00010E)),
    Row(441, 6, T(1)),
    Row(803, 7, T(4), T(5)),
    Row(925, 8, T(1), K(0x3B400000)),
    Row(781, 9, T(4), T(7), T(4)),
    Row(707, 10, T(8), K(4)),
    Row(778, 11, T(9), T(6), T(6), T(10), 65),
    RowL(772, 0, 110, 0, T(11), Op(1)),
};

// E2 (211): (e^|x| + e^-|x|) / 2, the second evaluation from the same
// reduction with the exponent and table step negated.
constexpr DrovaneRow E2[] = {
    RowL(781, 1, 64, 0, Op(1, 5), K(0x31B8AA3B), K(0x3B400000)),
    Row(762, 2, T(1), M(K(0x3B400000), 114)),
    Row(781, 3, T(2), K(0xCD318000), Op(1, 5)),
    Row(925, 4, K(0x3B3FFFF0), T(1)),
    RowL(781, 5, 66, 0, T(2), K(0x475E8083), T(3)),
    Row(441, 6, T(4)),
    Row(781, 7, T(5), K(0x3E2AAACD), K(0x3F00010E)),
    Row(441, 8, T(1)),
    Row(803, 9, T(5), T(7)),
    Row(925, 10, T(1), K(0x3B400010)),
    Row(781, 11, T(5), T(9), T(5)),
    Row(707, 12, T(10), K(4)),
    Row(778, 13, T(11), T(8), T(8), T(12), 65),
    Row(762, 14, Neg(T(7)), K(0x3F80010E)),
    Row(803, 15, T(5), Neg(T(14))),
    RowL(772, 16, 110, 0, T(13), Op(1)),
    Row(781, 17, T(5), Neg(T(15)), Neg(T(5))),
    Row(707, 18, T(4), K(4)),
    Row(778, 19, T(17), T(6), T(6), T(18), 65),
    Row(762, 0, T(16), T(19)),
};

// E3 (221): 10^x, the reduction by log2 10.
constexpr DrovaneRow E3[] = {
    RowL(781, 1, 64, 0, Op(1), K(0x32549A78), K(0x3B400000)),
    Row(762, 2, T(1), K(0xBB400000)),
    Row(778, 3, T(2), K(0xCC9A4000), Op(1), K(2)),
    Row(925, 4, T(1), K(0x3B400000)),
    RowL(781, 5, 66, 0, T(2), K(0x487B2BD8), T(3)),
    Row(550, 6, T(5), K(-2)),
    Row(781, 7, T(6), K(0x400237F1), K(0x4029AA93)),
    Row(441, 8, T(1)),
    Row(781, 9, T(6), T(7), K(0x40135D8E)),
    Row(803, 10, T(6), T(9)),
    Row(707, 11, T(4), K(4)),
    Row(778, 12, T(10), T(8), T(8), T(11), 65),
    RowL(772, 0, 110, 0, T(12), Op(1)),
};

// E4: the table-2 exponential of a fixed-point x log2 b. Variant 0: 222
// (10^x), 1: the fast path of 227 (e^x).
constexpr DrovaneRow E4[] = {
    Only(1, Row(798, 1, Op(1), K(0x40549A78), K(24))),
    Only(2, Row(798, 1, Op(1), K(0x3FB8AA3B), K(24))),
    Row(753, 2, T(1)),
    Row(442, 0, T(2), Op(1)),
};

// E5 (227 without the fast path): e^x with a one-word ln 2.
constexpr DrovaneRow E5[] = {
    RowL(781, 1, 64, 0, Op(1), K(0x31B8AA3B), K(0x3B400000)),
    Row(762, 2, T(1), K(0xBB400000)),
    RowL(781, 3, 66, 0, T(2), K(0xCD317218), Op(1)),
    Row(781, 4, T(3), K(0x3E2AAACD), K(0x3F00010E)),
    Row(441, 5, T(1)),
    Row(803, 6, T(3), T(4)),
    Row(925, 7, T(1), K(0x3B400000)),
    Row(781, 8, T(3), T(6), T(3)),
    Row(707, 9, T(7), K(4)),
    Row(778, 10, T(8), T(5), T(5), T(9), 65),
    RowL(772, 0, 110, 0, Op(1), T(10)),
};

// E6 (256): e^x to first order in the residue.
constexpr DrovaneRow E6[] = {
    RowL(781, 1, 64, 0, Op(1), K(0x31B8AA3B), K(0x3B400000)),
    Row(762, 2, T(1), K(0xBB400000)),
    RowL(781, 3, 66, 0, T(2), K(0xCD317210), Op(1)),
    Row(441, 4, T(1)),
    Row(925, 5, T(1), K(0x3B400000)),
    Row(707, 6, T(5), K(4)),
    Row(778, 7, T(3), T(4), T(4), T(6), 65),
    RowL(772, 0, 110, 0, Op(1), T(7)),
};

// E7 with its constants in registers. Variant 0: 257 (scaled by log2 10
// in a four-operand 778), 1: 258 (the three-operand 428).
constexpr DrovaneRow E7[] = {
    Row(979, 1, K(0x43200000)),
    Row(979, 2, K(-96)),
    Only(2, RowL(428, 3, 64, 0, Op(1), T(1), T(2))),
    Only(1, Row(979, 4, K(0x40549A78))),
    Only(1, Row(778, 3, Op(1), T(4), T(1), T(2), 64)),
    Row(979, 5, K(-49)),
    Row(938, 6, T(3), T(5)),
    Row(979, 7, K(0x58000000)),
    Row(781, 8, T(7), Neg(T(6)), T(3)),
    RowL(441, 9, 150, 0, T(6)),
    Row(979, 10, K(0x0F800000)),
    Row(979, 11, K(0x3F316AFE)),
    Row(781, 12, T(8), T(11), T(10)),
    Row(707, 13, T(6), K(4)),
    RowL(798, 14, 65, 0, T(9), T(12), T(13)),
    RowL(772, 0, 110, 0, T(14), Op(1)),
};

// drovane_emit_exp2 (223; 224 without table 2): x + 1.5 2^19 scaled by
// 2^-64 holds 16 x rounded in its low bits.
constexpr DrovaneRow Exp2[] = {
    RowL(428, 1, 64, 0, Op(1), K(0x49400000), K(-64)),
    Row(428, 2, T(1), K(0xA9400000), K(64)),
    RowL(762, 3, 66, 0, Op(1), Neg(T(2))),
    Row(781, 4, T(3), K(0x3D635635), K(0x3E75FFFA)),
    Row(441, 5, T(1)),
    Row(781, 6, T(4), T(3), K(0x3F317218)),
    Row(925, 7, T(1), K(0x29400000)),
    Row(803, 8, T(3), T(6)),
    Row(707, 9, T(7), K(4)),
    Row(778, 10, T(8), T(5), T(5), T(9), 65),
    RowL(772, 0, 110, 0, T(10), Op(1)),
};

// drovane_emit_exp2_select's table-2 form (224).
constexpr DrovaneRow Exp2Table2[] = {
    Row(550, 1, Op(1), K(24)),
    Row(418, 2, T(1)),
    Row(442, 0, T(2), Op(1)),
};

// drovane_emit_exp2_scaled (225): 2^(a b).
constexpr DrovaneRow Exp2Scaled[] = {
    Row(798, 1, Op(1), Op(3), K(24)),
    Row(418, 2, T(1)),
    Row(442, 0, T(2), T(1)),
};

// P1: x^y = 2^(y log2 |x|), log2 |x| in two words (t12 high, t18 low) and
// the product split at 2^-4 so that the exponent is exact; 459 gives the
// sign and special cases. Variant 0: 292, 1: 293.
constexpr DrovaneRow P1[] = {
    Row(758, 1, Op(1)),
    RowL(472, 2, 104, 0, Op(1, 5)),
    RowL(444, 3, 131, 0, Op(1, 5)),
    Row(781, 4, T(2), T(3), K(0xBF800000)),
    RowL(444, 5, 57, 93, T(1)),
    Row(781, 6, T(4), K(0x3E4CCCCD), K(0xBE800000)),
    RowL(469, 7, 104, 0, T(1)),
    Row(781, 8, T(4), T(6), K(0x3EAAAAAB)),
    Row(1032, 9, T(7)),
    Row(781, 10, T(4), T(8), K(0xBF000000)),
    Row(762, 11, T(9), T(5)),
    Row(781, 12, T(4), K(0x3FB8AA3B), T(11)),
    Row(762, 13, T(12), Neg(T(11))),
    Row(781, 14, T(13), T(10), K(0x32A57060)),
    RowL(444, 15, 57, 105, T(1)),
    Row(781, 16, T(4), K(0x3FB8AA3B), Neg(T(13))),
    Row(762, 17, T(16), T(15)),
    Row(781, 18, T(4), T(14), T(17)),
    Row(781, 19, T(12), Op(3), K(0x4B400000)),
    Row(762, 20, T(19), K(0xCB400000)),
    Row(781, 21, T(12), Op(3), Neg(T(20))),
    RowL(753, 22, 140, 0, T(20)),
    Row(781, 23, T(18), Op(3), T(21)),
    Only(1, RowL(459, 24, 127, 0, Op(1), Op(3))),
    Only(2, RowL(459, 24, 129, 0, Op(1), Op(3))),
    RowL(762, 25, 65, 0, T(23), K(0x49400000)),
    Row(536, 26, T(25), K(0x49400000)),
    Row(430, 27, T(25), K(0xC9400000)),
    RowL(430, 28, 66, 0, T(23), Neg(T(27))),
    Row(781, 29, T(28), K(0x3D635635), K(0x3E75FFFA)),
    Row(441, 30, T(25)),
    Row(781, 31, T(28), T(29), K(0x3F317218)),
    Row(707, 32, T(26), K(4)),
    Row(803, 33, T(28), T(31)),
    RowL(505, 34, 144, 0, T(32), T(22)),
    Row(778, 35, T(33), T(30), T(30), T(34), 65),
    Row(457, 0, T(35), T(24)),
};

} // namespace

DrovaneRowSeq drovane_log_exp_rows(unsigned n, bool table2, bool fastPath)
{
    switch (n) {
    case 229:
        return drovane_row_seq(L1, 0);
    case 230:
        return drovane_row_seq(L1, 1);
    case 231:
        return drovane_row_seq(L2, 0);
    case 233:
        return drovane_row_seq(L3, 0);
    case 234:
        return drovane_row_seq(Log2, fastPath ? 0 : 1);
    case 235:
        return fastPath ? drovane_row_seq(L2, 1) : drovane_row_seq(L4, 0);
    case 259:
        return drovane_row_seq(L5, 0);
    case 260:
        return drovane_row_seq(L6, 1);
    case 261:
        return drovane_row_seq(L6, 0);
    case 292:
        return drovane_row_seq(P1, 0);
    case 293:
        return drovane_row_seq(P1, 1);
    case 220:
        return drovane_row_seq(E1, 0);
    case 211:
        return drovane_row_seq(E2, 0);
    case 221:
        return drovane_row_seq(E3, 0);
    case 222:
        return drovane_row_seq(E4, 0);
    case 227:
        return fastPath ? drovane_row_seq(E4, 1) : drovane_row_seq(E5, 0);
    case 256:
        return drovane_row_seq(E6, 0);
    case 257:
        return drovane_row_seq(E7, 0);
    case 258:
        return drovane_row_seq(E7, 1);
    case 223:
        return drovane_row_seq(Exp2, 0);
    case 224:
        return table2 ? drovane_row_seq(Exp2Table2, 0) : drovane_row_seq(Exp2, 0);
    case 225:
        return drovane_row_seq(Exp2Scaled, 0);
    default:
        return DrovaneRowSeq{nullptr, 0, 0};
    }
}

bool drovane_is_log_exp_pseudo(unsigned n)
{
    return n == 211 || (n >= 220 && n <= 227) || (n >= 229 && n <= 235) || (n >= 256 && n <= 261) || n == 292 ||
           n == 293;
}

DrovaneInserterResult drovane_expand_log_exp(DrovaneInserter &I, unsigned n)
{
    DrovaneInstrBuilder &B = I.B;
    if (n == 226) {
        B.expandExpF32(I.reg(0), I.reg(1));
        return {true, I.MBB};
    }
    if (n == 232) {
        B.expandLogF32(I.reg(0), I.reg(1));
        return {true, I.MBB};
    }
    const DrovaneRowSeq Seq = drovane_log_exp_rows(n, I.ST.isa_implements_instructions_table2, I.Table2);
    if (Seq.Count == 0)
        return {false, I.MBB};
    drovane_emit_rows_into_r0(I, Seq);
    return {true, I.MBB};
}
