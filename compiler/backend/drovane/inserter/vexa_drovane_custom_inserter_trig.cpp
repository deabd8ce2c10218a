// The custom inserter's trigonometric, arc-tangent and hyperbolic pseudos:
// sine and cosine reduced by quadrant (x 2/pi rounded by a constant that
// leaves the quadrant in the low bits), the reduction of large arguments
// through four reduction words in a block of its own, the pi-scaled forms,
// the arc tangent of a quotient, and the members around the builder's
// logarithm-of-one-plus and correction sequences, some behind a branch.

#include "compiler/backend/drovane/inserter/vexa_drovane_custom_inserter_trig.h"

#include "compiler/backend/drovane/inserter/vexa_drovane_custom_inserter_rows.h"
#include "compiler/backend/drovane/isa/vexa_drovane_isa.h"

#include <llvm/CodeGen/MachineBasicBlock.h>
#include <llvm/CodeGen/MachineInstr.h>

using namespace llvm;
using namespace drovane_rows;

namespace {

// Float bit patterns.
constexpr uint32_t FOne = 0x3F800000, FMinusOne = 0xBF800000, FHalf = 0x3F000000, FTwo = 0x40000000;
// Being unsigned, it widens in K() to the positive 64-bit immediate 2147483648, not to a negative
// one.
constexpr uint32_t SignBit = 0x80000000;
// Modifiers: 5 abs, 58 the sign-select of 981, 66 clamp_m1_1, 109 the
// zero-safe 778, 114 neg, 118 the quadrant selection of 481/440, 140
// round_zero.
constexpr uint8_t ModAbs = 5, ModNeg = 114;

// ---- Quadrant family K: 213/214 (S2), 245/246 (S1), 241/242 (both).
// Variant 0: the odd members' correction t3{5} x -s x 2^-6, 1: the even
// members' squared argument.
enum : unsigned { KQ = 6, KGA = 7, KW = 8, KS1 = 9, KGB = 10, KU = 11, KS2 = 12 };
// Read with 781 as multiply-add and 762 as add: 0x49400000 is 786432.0, where floats step by 1/16,
// so temporary 1 holds x 2/pi rounded to sixteenths of a quadrant. For x = 1, 0.6366 becomes 10/16
// = 0.625 and the residue in temporary 3 is 1 - 0.625 x 1.5708 = 0.018. The residue stays within
// about pi/64 for moderate x, small enough for the second-order sums of the next two tables.
constexpr DrovaneRow KStart[] = {
    Row(781, 1, Op(1), K(0x3F22F983), K(0x49400000)),
    Row(762, 2, T(1), M(K(0x49400000), ModNeg)),
    Row(781, 3, T(2), K(0xBFC90FDB), Op(1)),
    Row(481, 4, T(1)),
    Row(440, 5, T(1)),
    Only(2, Row(798, KQ, T(3), T(3), K(-1))),
};
// With s and c in temporaries 4 and 5 and the residue r in 3, variant 1 yields s + c r - s r^2/2.
// KW holds the correction negated and the last row subtracts it, so the signs of these rows have
// to change together. Variant 0 puts |r|/64 in the place of r^2/2.
constexpr DrovaneRow KFirst[] = {
    Only(1, Row(798, KGA, M(T(3), ModAbs), Neg(T(4)), K(-6))),
    Only(2, Row(803, KGA, T(KQ), Neg(T(4)))),
    RowL(781, KW, 66, 0, T(3), Neg(T(5)), Neg(T(KGA))),
    Row(762, KS1, Neg(T(KW)), T(4)),
};
// The companion sum c - s r - c r^2/2. It reads temporaries 3 to 5, and KQ in variant 1, but
// nothing that KFirst defines, so either table can follow KStart without the other.
constexpr DrovaneRow KSecond[] = {
    Only(1, Row(798, KGB, M(T(3), ModAbs), Neg(T(5)), K(-6))),
    Only(2, Row(803, KGB, T(KQ), Neg(T(5)))),
    RowL(781, KU, 66, 0, T(3), Neg(T(4)), T(KGB)),
    Row(762, KS2, T(KU), T(5)),
};

// Emits the shared reduction once, then one or both of the sums. The table calls share one Temps
// array, which is how the later rows find the registers of the residue and of the two looked-up
// values.
void quadrant(DrovaneInserter &I, unsigned n)
{
    uint32_t Temps[DROVANE_ROW_TEMPS] = {};
    // Must agree with the Only masks of the K tables: 214, 246 and 242 take the rows that form and
    // use KQ, while 213, 245 and 241 take the cheaper linear correction.
    const unsigned Variant = (n == 214 || n == 246 || n == 242) ? 1 : 0;
    drovane_emit_rows(I, drovane_row_seq(KStart, Variant), Temps);
    if (n == 213 || n == 214) {
        // KS2 is what the closing row of KSecond defines, so its entry is filled beforehand with
        // the pseudo's result register instead of being left to a new temporary.
        Temps[KS2] = I.reg(0);
        drovane_emit_rows(I, drovane_row_seq(KSecond, Variant), Temps);
    } else if (n == 245 || n == 246) {
        Temps[KS1] = I.reg(0);
        drovane_emit_rows(I, drovane_row_seq(KFirst, Variant), Temps);
    } else {
        drovane_emit_rows(I, drovane_row_seq(KFirst, Variant), Temps);
        drovane_emit_rows(I, drovane_row_seq(KSecond, Variant), Temps);
        // Both sums exist only as temporaries here; operand 0 receives them as one pair, KFirst's
        // result first and KSecond's second.
        drovane_emit_pair(I.B, I.reg(0), Temps[KS1], Temps[KS2]);
    }
}

// ---- Branches and merges of the block-making members.

// opcode: the condition source(s), the block, the trailing list.
void branch(DrovaneInserter &I, unsigned opcode, uint32_t cond, const DrovaneRowSrc *second, MachineBasicBlock *to,
            uint8_t trailing)
{
    DrovaneInstrBuilder &B = I.B;
    B.begin(drovane_opcode(opcode)).addReg(cond);
    if (second != nullptr) {
        // The second source is an immediate or a float constant at each call here, so no temporary
        // is looked up and an empty register table will do.
        const uint32_t None[DROVANE_ROW_TEMPS] = {};
        drovane_row_add_source(I, *second, None);
    }
    // The operands have to come in this order, since the builder matches each added source to the
    // next source slot of the opcode and appends the trailing list last.
    B.addMBB(to).finish(trailing);
}

void jump(DrovaneInserter &I, MachineBasicBlock *to)
{
    I.B.begin(drovane_opcode(548)).addMBB(to).finish(0);
}

// ---- Large-argument reduction: 210, 240. Block A reduces by three words
// of pi/2, block B by the four reduction words of op3; J evaluates.
enum : unsigned {
    // One numbering covers all three blocks, so registers made in A and B are still at hand when
    // J's merges name them. J counts on from LJ = 32 up to LJ + 15 = 47, the last temporary that
    // DROVANE_ROW_TEMPS = 48 allows; a longer J table needs that limit raised.
    LA = 1,
    LK0 = 2,
    LK = 3,
    LR1 = 4,
    LR2 = 5,
    LR3 = 6,
    LP1 = 7,
    LQ1 = 8,
    LE1 = 9,
    LP2 = 10,
    LQ2 = 11,
    LE2 = 12,
    LP3 = 13,
    LQ3 = 14,
    LE3 = 15,
    LE4 = 16,
    LS1 = 17,
    LS2 = 18,
    LU1 = 19,
    LU2 = 20,
    LU3 = 21,
    LU4 = 22,
    LH = 23,
    LU5 = 24,
    LL1 = 25,
    LU6 = 26,
    LU7 = 27,
    LL2 = 28,
    LB5 = 29,
    LB3 = 30,
    LB2 = 31,
    LJ = 32,
};
// The three words are 1.5625, 0.0082963 and about 6.1e-11, which add up to pi/2. The first is
// 25/16: with k below about 24883 in sixteenths, its product is at most 398128 x 25 = 9953200
// units and fits a 24-bit significand, so the first step loses nothing. LR3 is kept apart as the
// low word of the residue instead of being added to LR2.
constexpr DrovaneRow LargeA[] = {
    Row(781, LK0, Op(1, ModAbs), K(0x3F22F983), K(0x49400000)),
    Row(430, LK, T(LK0), K(0xC9400000)),
    Row(781, LR1, T(LK), K(0xBFC80000), Op(1, ModAbs)),
    Row(781, LR2, T(LK), K(0xBC07ED51), T(LR1)),
    Row(803, LR3, T(LK), K(0xAE85A309)),
};
// A quadrant counts as 2^63 here, as the factor 0x20490FDB = pi/2 x 2^-63 shows. Adding and
// subtracting 2^89 splits the first product at multiples of 2^66, that is eight quadrants or two
// whole turns, so LQ1 serves only to find the remainder LE1 and is then dropped. The same split at
// 2^66 and 2^43 sorts the next products. LU1 rounds to 2^59, a sixteenth of a quadrant as in block
// A, and LH with LL2 carries the rest in two words.
constexpr DrovaneRow LargeB[] = {
    RowL(781, LP1, 140, 0, Op(1, ModAbs), R(3, 1), K(0x6C000000)),
    Row(430, LQ1, T(LP1), K(0xEC000000)),
    Row(781, LE1, Op(1, ModAbs), R(3, 1), Neg(T(LQ1))),
    RowL(781, LP2, 140, 0, Op(1, ModAbs), R(3, 3), K(0xE0800000)),
    Row(430, LQ2, T(LP2), K(0x60800000)),
    Row(781, LE2, Op(1, ModAbs), R(3, 3), Neg(T(LQ2))),
    RowL(781, LP3, 140, 0, Op(1, ModAbs), R(3, 4), K(0x55000000)),
    Row(430, LQ3, T(LP3), K(0xD5000000)),
    Row(781, LE3, Op(1, ModAbs), R(3, 4), Neg(T(LQ3))),
    Row(781, LE4, Op(1, ModAbs), R(3, 6), T(LE3)),
    Row(430, LS1, T(LE1), T(LQ2)),
    Row(430, LS2, T(LE2), T(LQ3)),
    Row(430, LU1, T(LS1), K(0x68C00000)),
    Row(430, LU2, T(LU1), K(0xE8C00000)),
    Row(430, LU3, T(LS1), Neg(T(LU2))),
    Row(430, LU4, T(LU3), T(LS2)),
    Row(803, LH, T(LU4), K(0x20490FDB)),
    Row(762, LU5, Neg(T(LU4)), T(LU3)),
    Row(781, LL1, T(LU4), K(0x20490FDB), Neg(T(LH))),
    Row(430, LU6, T(LU5), T(LS2)),
    Row(430, LU7, T(LU6), T(LE4)),
    Row(781, LL2, T(LU7), K(0x20490FDB), T(LL1)),
};
// J after the merges (b5 quadrant word, b3 and b2 the two-word residue).
// Variant 0: 210, 1: 240 (the input's sign applied at the end).
constexpr DrovaneRow LargeJ[] = {
    Row(480, LJ, T(LB5)),
    Row(430, LJ + 1, T(LJ), T(LB2)),
    Row(430, LJ + 2, T(LB3), T(LJ + 1)),
    Row(803, LJ + 3, T(LJ + 2), T(LJ + 2)),
    Row(762, LJ + 4, T(LJ + 2), Neg(T(LB3))),
    Row(803, LJ + 5, T(LJ + 3), K(0x3DAAA720)),
    Row(428, LJ + 6, T(LJ + 4), Neg(T(LJ + 1)), K(-1)),
    Row(778, LJ + 7, T(LJ + 2), T(LJ + 5), T(LJ + 6), K(1)),
    Row(430, LJ + 8, Neg(T(LJ + 7)), T(LJ + 2)),
    Row(778, LJ + 9, T(LJ + 3), T(LJ + 5), Neg(T(LJ + 3)), K(-1)),
    RowL(481, LJ + 10, 118, 0, T(LB5)),
    RowL(440, LJ + 11, 118, 0, T(LB5)),
    Only(1, Row(803, LJ + 12, T(LJ + 9), T(LJ + 11))),
    Only(1, Row(781, LJ + 13, T(LJ + 8), Neg(T(LJ + 10)), T(LJ + 12))),
    Only(1, Row(430, 0, T(LJ + 13), T(LJ + 11))),
    Only(2, Row(803, LJ + 12, T(LJ + 9), T(LJ + 10))),
    Only(2, Row(781, LJ + 13, T(LJ + 8), T(LJ + 11), T(LJ + 12))),
    Only(2, Row(430, LJ + 14, T(LJ + 13), T(LJ + 10))),
    Only(2, Row(692, LJ + 15, Op(1), K(SignBit))),
    Only(2, Row(1069, 0, T(LJ + 14), T(LJ + 15))),
};

// Splits the block, reduces |op1| in A or B, and evaluates once in J. Both arms deliver the same
// three things, a biased quadrant word and a high and a low residue word, so J need not know which
// arm ran.
MachineBasicBlock *largeArgument(DrovaneInserter &I, unsigned n)
{
    DrovaneInstrBuilder &B = I.B;
    uint32_t Temps[DROVANE_ROW_TEMPS] = {};
    const DrovaneSplitBlocks S = drovane_inserter_split(I.MI, true);
    // This register feeds the comparison only; the tables of both blocks read op1 again with the
    // abs modifier.
    Temps[LA] = B.op(drovane_opcode(758));
    B.addOperand(I.MI.getOperand(1), 0).finish(0);
    // The bit pattern of 39086.0, about 24883 quadrants. The bound goes together with block A's
    // constants: raising it would make k longer than the exact first product in LargeA can take.
    const DrovaneRowSrc Limit = K(0x4718AE00);
    branch(I, 391, Temps[LA], &Limit, S.B, 84);
    jump(I, S.A);
    drovane_inserter_enter(B, S.A);
    drovane_emit_rows(I, drovane_row_seq(LargeA, 0), Temps);
    jump(I, S.J);
    drovane_inserter_enter(B, S.B);
    // The numbers of LargeB (7 to 28) do not overlap those of LargeA (2 to 6), so this call leaves
    // the registers that the merges need from A in place.
    drovane_emit_rows(I, drovane_row_seq(LargeB, 0), Temps);
    jump(I, S.J);
    drovane_inserter_enter(B, S.J);
    Temps[LB5] = B.newReg(false);
    Temps[LB3] = B.newReg(false);
    Temps[LB2] = B.newReg(false);
    // PHIs must stand at the head of a block, so the three merges are built before any row of J.
    // The first takes LK0 and not LK, because the quadrant sits in the low bits only while the
    // large constant is still added in.
    B.buildPhi(Temps[LB5], Temps[LK0], S.A, Temps[LU1], S.B);
    B.buildPhi(Temps[LB3], Temps[LR2], S.A, Temps[LH], S.B);
    B.buildPhi(Temps[LB2], Temps[LR3], S.A, Temps[LL2], S.B);
    // Set only now because rows of LargeJ are the first to define temporary 0. They evaluate r -
    // r^3/6 and r^4/24 - r^2/2, with 0x3DAAA720 (about 1/12) shared by both through the scaling by
    // 2 and by 1/2.
    Temps[0] = I.reg(0);
    drovane_emit_rows(I, drovane_row_seq(LargeJ, n == 240 ? 1 : 0), Temps);
    // Execution continues in J after the expansion, so J and not the original block goes back to
    // the caller.
    return S.J;
}

// ---- The pi-scaled family: 212, 244 (variant 1, the sign at the end).
constexpr DrovaneRow PiScaled[] = {
    Row(758, 1, Op(1)),
    Row(938, 2, T(1), K(-1)),
    RowL(815, 3, 140, 0, T(2)),
    Row(781, 4, T(3), F(0xC0000000), Op(1, ModAbs)),
    Row(762, 5, T(4), F(0x48C00000)),
    RowL(480, 6, 145, 0, T(5)),
    Row(762, 7, T(5), F(0xC8C00000)),
    Row(762, 8, T(4), Neg(T(7))),
    Row(428, 9, T(6), Neg(T(8)), K(-24)),
    Row(781, 10, T(8), K(0x40490FDB), T(9)),
    Row(803, 11, T(10), T(10)),
    Row(803, 12, T(11), K(0x3DAAA720)),
    Row(778, 13, T(11), T(12), Neg(T(11)), K(-1)),
    RowL(481, 14, 118, 0, T(5)),
    Row(778, 15, T(10), T(12), K(0), K(1)),
    Row(762, 16, T(10), Neg(T(15))),
    RowL(440, 17, 118, 0, T(5)),
    Only(1, Row(803, 18, T(17), T(13))),
    Only(1, Row(781, 19, T(14), Neg(T(16)), T(18))),
    Only(1, Row(762, 0, T(19), T(17))),
    Only(2, Row(803, 18, T(14), T(13))),
    Only(2, Row(781, 19, T(17), T(16), T(18))),
    Only(2, Row(762, 20, T(19), T(14))),
    Only(2, Row(692, 21, Op(1), K(SignBit))),
    Only(2, Row(1069, 0, T(20), T(21))),
};

// ---- The arc-tangent core on y (temporary 1) and x (temporary 2, or
// the constant 1). Variants: 0 207 (x = 1), 1 174 (y = op1 / sqrt(1 -
// op1^2), x = 1, the result doubled), 2 176 (x = r3), 3 175 (x = 1 +
// sqrt(1 - op1^2), the result doubled).
enum : unsigned { AY = 1, AX = 2, AC1 = 3, AN = 4, AD = 5, AS = 6, AMS = 7, AO = 8, AM = 9, AG = 10, ARR = 11 };
// The numbers from APre = 21 to APre + 7 = 28 are scratch for the opening rows of 174 and 175. The
// core reads none of them, so the two variants may reuse them for different values.
enum : unsigned { AES = 12, AQ = 13, AC2 = 14, AQ2 = 15, AP = 16, AP2 = 17, AV = 18, AK = 19, AC3 = 20, APre = 21 };
// Each mask is 1 << v for the variant v that arcTangent picks. XOne joins the variants where x is
// the constant 1 and XReg those where x is a register; a new variant has to join exactly one of
// them, or the core lacks a row.
constexpr unsigned V207 = 1, V174 = 2, V176 = 4, V175 = 8, XOne = V207 | V174, XReg = V176 | V175;
// The core works from tan(a - b) = (|y| - t|x|) / (|x| + t|y|): AO is the numerator, AS the
// denominator, ARR its refined reciprocal. The quotient AQ goes through q - q^3/3 + 0.198 q^5 and
// the looked-up angle AC2 is added back. For negative x, AK is -pi: with y = 1 and x = -1, pi/4 -
// pi = -2.356, and the closing sign selection from op1 turns it into 2.356. The sign of the sum
// itself is therefore never used.
constexpr DrovaneRow Atan[] = {
    // 174: y = op1 / sqrt(1 - op1^2), through the builder-style inverse
    // square root of (1 - op1^2) scaled by 2^29.
    Only(V174, Row(781, APre, Op(1), Op(1, ModNeg), F(FOne))),
    Only(V174, Row(762, APre + 1, T(APre), K(0x20000000))),
    Only(V174, Row(477, APre + 2, T(APre + 1))),
    Only(V174, RowL(812, APre + 3, 153, 0, T(APre + 1))),
    Only(V174, Row(803, APre + 4, T(APre + 2), T(APre + 2))),
    Only(V174, Row(778, APre + 5, T(APre + 3), Neg(T(APre + 4)), F(FOne), K(-1), 109)),
    Only(V174, RowL(809, APre + 6, 153, 114, T(APre + 1))),
    Only(V174, Row(778, APre + 7, T(APre + 5), T(APre + 2), T(APre + 2), T(APre + 6), 109)),
    Only(V174, Row(781, AY, Op(1), Neg(T(APre + 7)), T(APre + 7))),
    // 175: x = 1 + sqrt(1 - op1^2).
    Only(V175, Row(781, APre, Op(1), Op(1, ModNeg), F(FOne))),
    Only(V175, Row(477, APre + 2, T(APre))),
    Only(V175, RowL(812, APre + 3, 153, 0, T(APre))),
    Only(V175, RowL(798, APre + 4, 103, 0, T(APre + 3), T(APre + 2), K(0))),
    Only(V175, Row(778, APre + 5, T(APre + 4), T(APre + 4), Neg(T(APre + 3)), K(-1))),
    Only(V175, RowL(809, APre + 6, 153, 0, T(APre))),
    Only(V175, Row(778, APre + 7, M(T(APre + 2), ModAbs), Neg(T(APre + 5)), T(APre + 4), T(APre + 6), 109)),
    Only(V175, Row(762, AX, T(APre + 7), F(FOne))),
    // The core.
    Only(XOne, Row(434, AC1, T(AY), F(FOne))),
    Only(XReg, Row(434, AC1, T(AY), T(AX))),
    RowL(938, AN, 96, 0, T(AY), T(AC1)),
    Only(XOne, RowL(938, AD, 97, 0, F(FOne), T(AC1))),
    Only(XReg, RowL(938, AD, 97, 0, T(AX), T(AC1))),
    Row(781, AS, M(T(AN), ModAbs), M(T(AC1), 89), M(T(AD), ModAbs)),
    Row(812, AMS, T(AS)),
    Row(781, AO, M(T(AC1), 89), M(M(T(AD), ModNeg), ModAbs), M(T(AN), ModAbs)),
    Row(463, AM, T(AS)),
    Row(778, AG, T(AMS), Neg(T(AM)), F(FOne), K(0), 109),
    Row(781, ARR, T(AG), T(AM), T(AM)),
    RowL(809, AES, 114, 0, T(AS)),
    Row(798, AQ, T(AO), T(ARR), T(AES)),
    Only(XOne, Row(436, AC2, T(AY), F(FOne))),
    Only(XReg, Row(436, AC2, T(AY), T(AX))),
    Row(803, AQ2, T(AQ), T(AQ)),
    // The quadrant of the two-input forms: pi when x is negative.
    Only(XReg, RowL(733, AK, 83, 0, T(AX), K(SignBit), K(0xC0490FDB), F(0))),
    Row(781, AP, T(AQ2), K(0x3E4B2A00), K(0xBEAAAAAB)),
    Only(XReg, Row(762, AC3, T(AC2), T(AK))),
    Row(781, AP2, T(AQ2), T(AP), F(FOne)),
    Only(V207, Row(781, AV, T(AP2), T(AQ), T(AC2))),
    Only(V174, Row(778, AV, T(AP2), T(AQ), T(AC2), K(1))),
    Only(V176, Row(781, AV, T(AP2), T(AQ), T(AC3))),
    Only(V175, Row(778, AV, T(AP2), T(AQ), T(AC3), K(1))),
    Only(XOne, RowL(981, 0, 58, 0, T(AY), T(AV), K(SignBit))),
    Only(XReg, RowL(981, 0, 58, 0, Op(1), T(AV), K(SignBit))),
};

void arcTangent(DrovaneInserter &I, unsigned n)
{
    uint32_t Temps[DROVANE_ROW_TEMPS] = {};
    Temps[0] = I.reg(0);
    // 174 computes y in its own opening rows, so its entry stays empty; the other three variants
    // read operand 1 directly as y.
    if (n != 174)
        Temps[AY] = I.reg(1);
    // 176 alone takes x from an operand. The rows of 175 define AX, and 207 and 174 use the
    // constant 1 and never read it.
    if (n == 176)
        Temps[AX] = I.reg(3);
    // The order 207, 174, 176, 175 is that of the bits in the V masks, not the numeric order of
    // the pseudos.
    const unsigned Variant = n == 207 ? 0 : n == 174 ? 1 : n == 176 ? 2 : 3;
    drovane_emit_rows(I, drovane_row_seq(Atan, Variant), Temps);
}

// ---- Members around drovane_emit_log1p (the builder's expandLogF32).

// 208: the argument of the logarithm, 2x / (1 - x) with its rounding
// error, then the sign of the input.
constexpr DrovaneRow Log1pHead208[] = {
    Row(762, 1, M(M(R(1), ModNeg), ModAbs), F(FOne)),
    Row(758, 2, Op(1)),
    Row(938, 3, T(2), K(1)),
    Row(463, 4, T(1)),
    Row(812, 5, T(1)),
    Row(778, 6, T(5), Neg(T(4)), F(FOne), K(0), 109),
    Row(809, 7, T(1)),
    Row(781, 8, T(6), T(4), T(4)),
    Row(812, 9, T(3)),
    Row(801, 10, T(9), T(8)),
    Row(809, 11, T(3)),
    Row(778, 12, T(5), Neg(T(10)), T(9), K(0), 109),
    Row(925, 13, T(11), T(7)),
    Row(803, 14, T(12), T(8)),
    Row(428, 15, T(10), T(14), T(13)),
};
// 15 is what the last row of the head defines. No row defines 16: it stands for the logarithm's
// result, which the caller must fill between head and tail. For x = 0.5 the argument is 2, the
// logarithm ln 3 = 1.0986, and the tail halves it to 0.5493.
constexpr unsigned Log1pArg208 = 15, Log1pOut = 16;
constexpr DrovaneRow Log1pTail208[] = {
    Row(938, 17, T(Log1pOut), K(-1)),
    RowL(981, 0, 58, 0, Op(1), T(17), K(SignBit)),
};

// 205 and 206: the argument block decides whether the square-root
// correction of block A applies (205: below 1024, 206: below 2^23).
enum : unsigned { HC = 1, HK = 2, HS0 = 3, HJ = 4, HA = 5, HF = 6, HM = 7, HG = 8, HH = 9, HE = 10, HI = 11 };
// HS0 and HS1 are the two candidates for the logarithm's argument, HS their merge and HT the
// logarithm. HJ and HU are used by 206 alone.
enum : unsigned { HS1 = 12, HN = 13, HO = 14, HP = 15, HQ = 16, HS = 17, HT = 18, HU = 19 };
// The comparison result serves as a bit mask, so HK is ln 2 from 1024 upwards and zero below. HS0
// = x - 1 is the whole argument on the path that skips block A.
constexpr DrovaneRow Arg205[] = {
    RowL(765, HC, 83, 107, Op(1, ModAbs), K(0x44800000)),
    Row(692, HK, T(HC), K(0x3F317218)),
    Row(762, HS0, Op(1), F(FMinusOne)),
};
// Adds sqrt(x^2 - 1) to x - 1. For x = 2 that is 1 + 1.732 = 2.732, and the logarithm of one plus
// it is 1.317.
constexpr DrovaneRow A205[] = {
    Row(781, HA, Op(1), Op(1), F(FMinusOne)),
    RowL(812, HF, 153, 0, T(HA)),
    Row(477, HM, T(HA)),
    RowL(798, HG, 103, 0, T(HF), T(HM), K(0)),
    Row(778, HH, T(HG), T(HG), Neg(T(HF)), K(-1)),
    RowL(809, HE, 153, 0, T(HA)),
    Row(778, HI, M(T(HM), ModAbs), Neg(T(HH)), T(HG), T(HE), 109),
    Row(762, HS1, T(HS0), T(HI)),
};
// For large x the root is nearly x, so ln(2x) is formed as ln x + ln 2. At x = 2048 the argument
// is 2047 and the sum 7.6246 + 0.6931 = 8.3178; below 1024 the addend is zero.
constexpr DrovaneRow J205[] = {
    Row(762, 0, T(HT), T(HK)),
};
// HK is half of ln 2 here, as J206 applies it before its scaling by HJ. Squaring is avoided above
// the limit, where |x| alone is the argument.
constexpr DrovaneRow Arg206[] = {
    RowL(765, HC, 83, 107, Op(1, ModAbs), K(0x4B000000)),
    Row(692, HK, T(HC), K(0x3EB17218)),
    RowL(729, HJ, 73, 0, T(HC), K(-1), K(1), T(HC)),
    Row(758, HS0, Op(1)),
};
// Forms 2|x|(|x| + sqrt(x^2 + 1)), which is (|x| + sqrt(x^2 + 1))^2 - 1, so half the logarithm of
// one plus it is the result. For x = 1 that is 4.828, and ln(5.828) / 2 = 0.8814. HN is the float
// next above the root; the sign of HI x HN - HA decides which of the two neighbours is kept.
constexpr DrovaneRow A206[] = {
    Row(781, HA, Op(1), Op(1), F(FOne)),
    Row(477, HM, T(HA)),
    RowL(812, HF, 153, 0, T(HA)),
    RowL(798, HG, 103, 0, T(HF), T(HM), K(0)),
    Row(778, HH, T(HG), T(HG), Neg(T(HF)), K(-1)),
    RowL(809, HE, 153, 0, T(HA)),
    Row(778, HI, M(T(HM), ModAbs), Neg(T(HH)), T(HG), T(HE), 109),
    RowL(762, HN, 139, 0, T(HI), K(1)),
    Row(781, HO, T(HI), T(HN), Neg(T(HA))),
    RowL(733, HP, 83, 0, T(HO), K(SignBit), T(HN), T(HI)),
    Row(762, HQ, T(HP), Op(1, ModAbs)),
    Row(798, HS1, T(HQ), T(HS0), K(1)),
};
// The halving undoes the square in A206's argument. The work is done on |x|, so the sign of op1 is
// put back last.
constexpr DrovaneRow J206[] = {
    Row(778, HU, T(HT), F(FHalf), T(HK), T(HJ)),
    RowL(981, 0, 58, 0, Op(1), T(HU), K(SignBit)),
};

// The argument rows run first, block A replaces their argument by the one with the square root
// where it applies, and J holds the single logarithm for both paths.
MachineBasicBlock *hyperbolicLog(DrovaneInserter &I, unsigned n)
{
    DrovaneInstrBuilder &B = I.B;
    uint32_t Temps[DROVANE_ROW_TEMPS] = {};
    const bool Is205 = n == 205;
    const DrovaneSplitBlocks S = drovane_inserter_split(I.MI, false);
    drovane_emit_rows(I, Is205 ? drovane_row_seq(Arg205, 0) : drovane_row_seq(Arg206, 0), Temps);
    branch(I, 381, Temps[HC], nullptr, S.J, 113);
    jump(I, S.A);
    drovane_inserter_enter(B, S.A);
    drovane_emit_rows(I, Is205 ? drovane_row_seq(A205, 0) : drovane_row_seq(A206, 0), Temps);
    jump(I, S.J);
    drovane_inserter_enter(B, S.J);
    // The builder has moved on to J, but I.MBB still names the block that holds the argument rows,
    // which is J's predecessor on the skipping path.
    MachineBasicBlock *Arg = I.MBB;
    Temps[HS] = B.newReg(false);
    // The two calls differ only in operand order. What matters is that each register is followed
    // by the block it comes from.
    if (Is205)
        B.buildPhi(Temps[HS], Temps[HS0], Arg, Temps[HS1], S.A);
    else
        B.buildPhi(Temps[HS], Temps[HS1], S.A, Temps[HS0], Arg);
    Temps[HT] = B.newReg(false);
    B.expandLogF32(Temps[HT], Temps[HS]);
    Temps[0] = I.reg(0);
    drovane_emit_rows(I, Is205 ? drovane_row_seq(J205, 0) : drovane_row_seq(J206, 0), Temps);
    return S.J;
}

// ---- Members around drovane_emit_gamma_correction (the builder's
// expandExpF32).

// 243: below 8 the argument moves up by one, with the correction.
enum : unsigned { GA = 1, GOne = 2, GB = 3, GC = 4, GY1 = 5, GX = 6, GY = 7, GE = 8 };
// GOne is the factor for the path that skips block A, so J can multiply by GY unconditionally.
constexpr DrovaneRow Arg243[] = {
    Row(758, GA, Op(1)),
    Row(979, GOne, F(FOne)),
};
// 938 with 1 raises the exponent by one: an argument of 3 goes to the correction as 6.
constexpr DrovaneRow A243[] = {
    Row(938, GB, T(GA), K(1)),
    Row(806, GC, T(GA)),
};
// An exponential of GX, scaled and multiplied by GY. GE + 9 is z + z^2 (1/2 + z/6), that is e^z -
// 1 for the small remainder z, and GE + 11 multiplies by the power from 441 and adds that power
// once. The sign of op1 comes last because the rows before it never read op1.
constexpr DrovaneRow J243[] = {
    RowL(781, GE, 64, 0, T(GX), K(0x31B8AA3B), K(0x3B400000)),
    Row(762, GE + 1, T(GE), M(K(0x3B400000), ModNeg)),
    Row(781, GE + 2, T(GE + 1), K(0xCD318000), T(GX)),
    Row(938, GE + 3, T(GX), K(-1)),
    RowL(781, GE + 4, 66, 0, T(GE + 1), K(0x475E8083), T(GE + 2)),
    Row(781, GE + 5, T(GE + 4), K(0x3E2AAACD), K(0x3F00010E)),
    Row(441, GE + 6, T(GE)),
    Row(803, GE + 7, T(GE + 4), T(GE + 5)),
    Row(925, GE + 8, T(GE), K(0x3B400010)),
    Row(781, GE + 9, T(GE + 4), T(GE + 7), T(GE + 4)),
    Row(707, GE + 10, T(GE + 8), K(4)),
    Row(778, GE + 11, T(GE + 9), T(GE + 6), T(GE + 6), T(GE + 10), 65),
    RowL(772, GE + 12, 110, 0, T(GE + 3), T(GE + 11)),
    Row(803, GE + 13, T(GE + 12), T(GY)),
    RowL(981, 0, 58, 0, Op(1), T(GE + 13), K(SignBit)),
};

MachineBasicBlock *gamma243(DrovaneInserter &I)
{
    DrovaneInstrBuilder &B = I.B;
    uint32_t Temps[DROVANE_ROW_TEMPS] = {};
    const DrovaneSplitBlocks S = drovane_inserter_split(I.MI, false);
    drovane_emit_rows(I, drovane_row_seq(Arg243, 0), Temps);
    const DrovaneRowSrc Eight = F(0x41000000);
    // The taken branch skips A, so whatever J needs from this block, GA and GOne, has to be
    // emitted before it.
    branch(I, 391, Temps[GA], &Eight, S.J, 83);
    jump(I, S.A);
    drovane_inserter_enter(B, S.A);
    drovane_emit_rows(I, drovane_row_seq(A243, 0), Temps);
    Temps[GY1] = B.newReg(false);
    // Must come before the jump that ends A, since the expansion goes in at the builder's present
    // position.
    B.expandExpF32(Temps[GY1], Temps[GB]);
    jump(I, S.J);
    drovane_inserter_enter(B, S.J);
    Temps[GX] = B.newReg(false);
    Temps[GY] = B.newReg(false);
    // Two values differ between the paths, so two merges open J: the argument of the exponential
    // and the factor it is multiplied by.
    B.buildPhi(Temps[GX], Temps[GA], I.MBB, Temps[GC], S.A);
    B.buildPhi(Temps[GY], Temps[GOne], I.MBB, Temps[GY1], S.A);
    Temps[0] = I.reg(0);
    drovane_emit_rows(I, drovane_row_seq(J243, 0), Temps);
    return S.J;
}

// 252: below 8.375 a short form in A, otherwise the correction and its
// reciprocal in B.
enum : unsigned { QA = 1, QT = 2, QResA = 3, QB = 4, QG = 5, QH = 6, QM = 7, QF = 8, QGG = 9, QE = 10 };
enum : unsigned { QRR = 11, QK = 12, QK1 = 13, QK2 = 14, QK3 = 15, QK4 = 16, QK5 = 17, QResB = 18 };
constexpr DrovaneRow A252[] = {
    RowL(727, QT, 73, 0, Op(1), Op(1), F(FOne), Op(1)),
    RowL(981, QResA, 58, 0, Op(1), T(QT), K(SignBit)),
};
// Computes g / (g + 2) for the correction's result g. QRR is the reciprocal of g + 2, QK the first
// quotient q, and QK4 the remainder written as g(1 - q) - 2q. For g = 3 and q = 0.6 that is 1.2 -
// 1.2 = 0; otherwise QK5 adds the remainder times the reciprocal to q.
constexpr DrovaneRow B252[] = {
    Row(762, QH, T(QG), F(FTwo)),
    Row(463, QM, T(QH)),
    Row(812, QF, T(QH)),
    Row(778, QGG, T(QF), Neg(T(QM)), F(FOne), K(0), 109),
    RowL(809, QE, 114, 0, T(QH)),
    Row(778, QRR, T(QGG), T(QM), T(QM), T(QE)),
    RowL(803, QK, 64, 0, T(QRR), T(QG)),
    Row(762, QK1, Neg(T(QK)), F(FOne)),
    Row(762, QK2, Neg(T(QK1)), F(FOne)),
    Row(938, QK3, T(QK2), K(1)),
    Row(781, QK4, T(QG), T(QK1), Neg(T(QK3))),
    Row(781, QK5, T(QK4), T(QRR), T(QK2)),
    RowL(981, QResB, 58, 0, Op(1), T(QK5), K(SignBit)),
};

MachineBasicBlock *gamma252(DrovaneInserter &I)
{
    DrovaneInstrBuilder &B = I.B;
    uint32_t Temps[DROVANE_ROW_TEMPS] = {};
    const DrovaneSplitBlocks S = drovane_inserter_split(I.MI, true);
    Temps[QA] = B.op(drovane_opcode(758));
    B.addOperand(I.MI.getOperand(1), 0).finish(0);
    // The bit pattern of 8.375.
    const DrovaneRowSrc Limit = F(0x41060000);
    branch(I, 391, Temps[QA], &Limit, S.B, 106);
    jump(I, S.A);
    drovane_inserter_enter(B, S.A);
    drovane_emit_rows(I, drovane_row_seq(A252, 0), Temps);
    jump(I, S.J);
    drovane_inserter_enter(B, S.B);
    Temps[QB] = B.op(drovane_opcode(938));
    B.addReg(Temps[QA]).addImm(1).finish(0);
    Temps[QG] = B.newReg(false);
    B.expandExpF32(Temps[QG], Temps[QB]);
    drovane_emit_rows(I, drovane_row_seq(B252, 0), Temps);
    jump(I, S.J);
    drovane_inserter_enter(B, S.J);
    // Both arms finish their value, sign included, so J needs no rows and the merge defines
    // operand 0 itself.
    B.buildPhi(I.reg(0), Temps[QResB], S.B, Temps[QResA], S.A);
    return S.J;
}

// ---- 209.
constexpr DrovaneRow Other209[] = {
    Row(460, 1, Op(1)),
    Row(461, 2, Op(1)),
    Row(803, 3, T(1), T(2)),
    Row(462, 4, Op(1)),
    Row(803, 5, T(3), T(3)),
    Row(503, 6, T(4), T(4)),
    RowL(798, 7, 103, 0, Op(1), T(5), T(6)),
    Row(938, 8, T(3), T(4)),
    Row(803, 9, T(8), T(8)),
    Row(536, 10, K(0), T(6)),
    Row(798, 11, T(9), K(0x3EAAAAAB), T(10)),
    Row(778, 12, T(7), Neg(T(7)), K(0), T(6)),
    Row(938, 13, Op(1), T(6)),
    Row(781, 14, T(7), T(12), T(13)),
    Row(778, 0, T(11), T(14), T(7), K(0), 109),
};

} // namespace

// Both the emission of 212, 244 and 209 and outside readers get their tables here. Callers have to
// test Count, since other numbers yield a null row pointer, among them 175 and 176, although they
// use the Atan table too.
DrovaneRowSeq drovane_trig_rows(unsigned n)
{
    switch (n) {
    case 212:
        return drovane_row_seq(PiScaled, 0);
    case 244:
        return drovane_row_seq(PiScaled, 1);
    case 207:
        return drovane_row_seq(Atan, 0);
    case 174:
        return drovane_row_seq(Atan, 1);
    case 209:
        return drovane_row_seq(Other209, 0);
    default:
        return DrovaneRowSeq{nullptr, 0, 0};
    }
}

// The ranges leave out 211. Each number accepted here has a case in drovane_expand_trig, and the
// two lists must be changed together.
bool drovane_is_trig_pseudo(unsigned n)
{
    return (n >= 174 && n <= 176) || (n >= 205 && n <= 210) || (n >= 212 && n <= 214) || (n >= 240 && n <= 246) ||
           n == 252;
}

// The result pairs whether the pseudo was expanded with the block where the caller goes on: the
// original one for straight sequences, the join block for those that split.
DrovaneInserterResult drovane_expand_trig(DrovaneInserter &I, unsigned n)
{
    switch (n) {
    case 213:
    case 214:
    case 241:
    case 242:
    case 245:
    case 246:
        quadrant(I, n);
        return {true, I.MBB};
    case 210:
    case 240:
        return {true, largeArgument(I, n)};
    case 212:
    case 244:
    case 209:
        drovane_emit_rows_into_r0(I, drovane_trig_rows(n));
        return {true, I.MBB};
    case 174:
    case 175:
    case 176:
    case 207:
        arcTangent(I, n);
        return {true, I.MBB};
    case 208: {
        uint32_t Temps[DROVANE_ROW_TEMPS] = {};
        drovane_emit_rows(I, drovane_row_seq(Log1pHead208, 0), Temps);
        // The tail reads Log1pOut without defining it, so the register must exist and be filled
        // before the tail is emitted.
        Temps[Log1pOut] = I.B.newReg(false);
        I.B.expandLogF32(Temps[Log1pOut], Temps[Log1pArg208]);
        Temps[0] = I.reg(0);
        drovane_emit_rows(I, drovane_row_seq(Log1pTail208, 0), Temps);
        return {true, I.MBB};
    }
    case 205:
    case 206:
        return {true, hyperbolicLog(I, n)};
    case 243:
        return {true, gamma243(I)};
    case 252:
        return {true, gamma252(I)};
    default:
        // Nothing has been emitted at this point, so the caller may still try another family.
        return {false, I.MBB};
    }
}
