// The custom inserter's reciprocal, root and float division pseudos, and
// the reciprocal emitters the quotients share. A constant divisor (215,
// 216) is folded here through the instruction evaluator, which computes
// the bits the GPU's own five instructions would.

#include "compiler/backend/drovane/inserter/vexa_drovane_custom_inserter_division.h"

#include "compiler/backend/drovane/isa/vexa_drovane_isa.h"
#include "compiler/backend/drovane/isa/vexa_drovane_register_info.h"
#include "compiler/backend/drovane/lower/vexa_drovane_subtarget.h"
#include "compiler/lir/sfu/vexa_lir_drovane_eval.h"

#include <llvm/ADT/APFloat.h>
#include <llvm/CodeGen/MachineInstr.h>
#include <llvm/CodeGen/MachineInstrBuilder.h>
#include <llvm/CodeGen/MachineRegisterInfo.h>
#include <llvm/IR/Constants.h>

using namespace llvm;

namespace {

// Expands pseudo instructions for reciprocals, square roots and float quotients into target
// instructions, with drovane_expand_reciprocal choosing the expansion by pseudo number. The shared
// scheme takes a first approximation, refines it by a Newton step and applies the exponent last,
// as a power of two. Instructions are built one at a time through the shared builder: start one
// with its destination, add its sources in operand order, then finish it before starting the next.
// Constant divisors go through the same steps in the evaluator, so the folded and emitted forms
// must be changed together.
constexpr unsigned O(unsigned n)
{
    return drovane_opcode(n);
}

// Modifiers: 5 abs, 65 clamp_0_inf, 86 widen from half, 89 h1, 103, 109 n,
// 114 neg, 138, 139 round up, 140 round to zero, 153 sqrt.
constexpr uint16_t ModAbs = 5, ModWiden = 86, ModH1 = 89, ModScaled = 103, ModN = 109, ModNeg = 114, ModRound = 138,
                   ModUp = 139, ModZero = 140, ModSqrt = 153;

// The bits of 1.0f, for places that take raw 32-bit words instead of a float immediate.
constexpr uint32_t One = 0x3F800000u;

// Returns the new 32-bit register with its defining instruction still open, so the caller must add
// the sources and finish it before calling this again.
uint32_t r32(DrovaneInstrBuilder &B, unsigned n)
{
    return drovane_emit_new(B, O(n), false);
}

// The first four instructions of the reciprocal, x read with the modifier:
// m the first approximation, g its Newton error term, e the exponent.
void reciprocalSteps(DrovaneInstrBuilder &B, uint32_t x, uint16_t read, uint32_t *m, uint32_t *g, uint32_t *e)
{
    *m = r32(B, 463);
    B.addReg(x, read).finish(0);
    uint32_t F = r32(B, 812);
    B.addReg(x, read).finish(0);
    *g = r32(B, 778);
    // Computes g = 1 - F * m, which is zero when m is exactly 1 / F. With F = 1.5 and m = 0.66, g
    // is 0.01.
    B.addReg(F).addReg(*m, ModNeg).addFPImm(1.0f).addImm(0).finish(ModN);
    *e = r32(B, 809);
    // The exponent comes out negated because the reciprocal of a value scaled by 2^e is scaled by
    // 2^-e.
    B.addReg(x, read).finish(ModNeg);
}

void reciprocalSequence(DrovaneInstrBuilder &B, uint32_t x, uint32_t dest, uint16_t read)
{
    uint32_t M = 0, G = 0, E = 0;
    reciprocalSteps(B, x, read, &M, &G, &E);
    // The fifth instruction computes (g * m + m) scaled by e. Continuing with m = 0.66 and g =
    // 0.01, it gives 0.6666, much closer to 1 / 1.5 than m was.
    B.startInstrWithDef(O(778), dest).addReg(G).addReg(M).addReg(M).addReg(E).finish(0);
}

// One instruction on constants: the sources as read (widened, negated),
// evaluated with the trailing modifier.
uint32_t evaluate(drovane_instr *E, unsigned opcode, std::initializer_list<std::pair<uint32_t, uint16_t>> sources,
                  uint16_t trailing)
{
    uint32_t R = 0;
    // The result's address is handed over here, so R must outlive the execute call and is read
    // only after it. Sources are pushed in the order the emitted instruction takes them.
    drovane_instr_begin(E, opcode, &R);
    for (const std::pair<uint32_t, uint16_t> &S : sources)
        drovane_instr_push(E, drovane_operand_modify(S.first, S.second));
    drovane_instr_execute(E, trailing, 0);
    return R;
}

// The first four instructions evaluated, as reciprocalSteps builds them.
void foldedSteps(drovane_instr *E, uint32_t x, uint16_t read, uint32_t *m, uint32_t *g, uint32_t *e)
{
    *m = evaluate(E, 463, {{x, read}}, 0);
    uint32_t F = evaluate(E, 812, {{x, read}}, 0);
    *g = evaluate(E, 778, {{F, 0}, {*m, ModNeg}, {One, 0}, {0, 0}}, ModN);
    *e = evaluate(E, 809, {{x, read}}, ModNeg);
}

uint32_t move(DrovaneInstrBuilder &B, uint32_t bits)
{
    uint32_t R = r32(B, 979);
    // Widening from unsigned keeps the upper 32 bits of the immediate zero, even for bits with the
    // sign set such as 0xBF800000.
    B.addImm(int64_t(bits)).finish(0);
    return R;
}

// 248 and 250: the square root refined from its reciprocal root; 248
// rounds to zero and corrects by one unit from the sign of t7 * t6 - x.
void refinedRoot(DrovaneInserter &I, bool corrected)
{
    DrovaneInstrBuilder &B = I.B;
    const MachineOperand &X = I.MI.getOperand(1);
    uint32_t T1 = r32(B, 477);
    B.addOperand(X, 0).finish(0);
    uint32_t T2 = r32(B, 812);
    B.addOperand(X, 0).finish(ModSqrt);
    uint32_t T3 = r32(B, 798);
    B.addReg(T2).addReg(T1).addImm(0).finish(ModScaled);
    uint32_t T4 = r32(B, 778);
    // T4 is half the excess of T3 squared over T2, the -1 being a power-of-two scale. For T2 = 2
    // and T1 = 0.7, T3 is 1.4 and T4 is (1.96 - 2) / 2 = -0.02; T3 - T4 * T1 then gives 1.414.
    B.addReg(T3).addReg(T3).addReg(T2, ModNeg).addImm(-1).finish(0);
    uint32_t T5 = r32(B, 809);
    B.addOperand(X, 0).finish(ModSqrt);
    if (!corrected) {
        B.startInstrWithDef(O(778), I.reg(0)).addReg(T1, ModAbs).addReg(T4, ModNeg).addReg(T3).addReg(T5).finish(ModN);
        return;
    }
    uint32_t T6 = r32(B, 778);
    B.addReg(T1, ModAbs).addReg(T4, ModNeg).addReg(T3).addReg(T5).finishWithCodes(ModZero, ModN);
    uint32_t T7 = r32(B, 762);
    B.addReg(T6).addImm(1).finish(ModUp);
    // T7 * T6 lies close to the square of the midpoint between the two candidates, so the sign of
    // T8 tells which is nearer the root. With candidates 1.41 and 1.42 and x = 2, the product
    // 2.0022 exceeds x, so the lower one is nearer.
    uint32_t T8 = r32(B, 781);
    B.addReg(T7).addReg(T6).addOperand(X, ModNeg).finish(0);
    B.startInstrWithDef(O(733), I.reg(0)).addReg(T8).addImm(int64_t(0x80000000u)).addReg(T7).addReg(T6).finish(83);
}

// 217: the quotient from the divisor's reciprocal, one correction on the
// argument block's path and a second in A; J scales by the exponent
// difference k.
MachineBasicBlock *correctedDivision(DrovaneInserter &I)
{
    DrovaneInstrBuilder &B = I.B;
    // These references point into the pseudo itself, which must therefore stay alive until the
    // last instruction that uses them is built.
    const MachineOperand &X = I.MI.getOperand(1), &Y = I.MI.getOperand(3);
    DrovaneSplitBlocks S = drovane_inserter_split(I.MI, false);
    uint32_t M = r32(B, 463);
    B.addOperand(Y, 0).finish(0);
    uint32_t F = r32(B, 812);
    B.addOperand(Y, 0).finish(0);
    uint32_t G = r32(B, 778);
    B.addReg(F).addReg(M, ModNeg).addImm(int64_t(One)).addImm(0).finish(ModN);
    // Unlike in reciprocalSteps, the exponent is not negated, since K subtracts it from the
    // dividend's. Exponents 3 and 1 give k = 2, a final factor of 4.
    uint32_t E = r32(B, 809);
    B.addOperand(Y, 0).finish(0);
    uint32_t RR = r32(B, 781);
    B.addReg(G).addReg(M).addReg(M).finish(0);
    uint32_t FX = r32(B, 812);
    B.addOperand(X, 0).finish(0);
    uint32_t Q = r32(B, 801);
    B.addReg(FX).addReg(RR).finish(0);
    uint32_t EX = r32(B, 809);
    B.addOperand(X, 0).finish(0);
    // Res is what the first quotient leaves over, FX - F * Q. For FX = 1, F = 1.5 and RR = Q =
    // 0.66 it is 0.01.
    uint32_t Res = r32(B, 778);
    B.addReg(F).addReg(Q, ModNeg).addReg(FX).addImm(0).finish(ModN);
    uint32_t K = r32(B, 925);
    B.addReg(EX).addReg(E).finish(0);
    // Q1 is a correction to add to Q, not a quotient: 0.01 * 0.66 = 0.0066 in the same example. It
    // stays separate so that its low bits are not lost before the final instruction.
    uint32_t Q1 = r32(B, 801);
    B.addReg(Res).addReg(RR).finish(0);
    B.begin(O(387)).addReg(Q1).addMBB(S.J).finish(0);
    drovane_emit_jump(B, S.A);

    drovane_inserter_enter(B, S.A);
    // Repeats the correction on what Q1 left over: 0.01 - 1.5 * 0.0066 = 0.0001, so C is 0.000066
    // and Q2 is 0.006666.
    uint32_t Res2 = r32(B, 778);
    B.addReg(F).addReg(Q1, ModNeg).addReg(Res).addImm(0).finish(ModN);
    uint32_t C = r32(B, 801);
    B.addReg(Res2).addReg(RR).finish(0);
    uint32_t Q2 = r32(B, 430);
    B.addReg(Q1).addReg(C).finish(ModRound);
    drovane_emit_jump(B, S.J);

    drovane_inserter_enter(B, S.J);
    uint32_t QQ = I.MRI.createVirtualRegister(&Drovane::GPRegsRegClass);
    // Each correction must be paired with the block it arrives from: Q1 directly from the argument
    // block, Q2 from A.
    B.buildPhi(QQ, Q1, I.MBB, Q2, S.A);
    B.startInstrWithDef(O(428), I.reg(0)).addReg(Q).addReg(QQ).addReg(K).finish(ModN);
    return S.J;
}

// 262-264: 938 and 798 of a 463 or 477 and its exponent.
void approximationPair(DrovaneInserter &I, unsigned n)
{
    DrovaneInstrBuilder &B = I.B;
    const MachineOperand &X = I.MI.getOperand(1);
    // 263 and 264 start from the reciprocal root, 262 from the reciprocal.
    const bool Root = n != 262;
    uint32_t T1 = r32(B, Root ? 477 : 463);
    B.addOperand(X, 0).finish(0);
    uint32_t T2 = r32(B, 809);
    if (Root)
        B.addOperand(X, 0).finishWithCodes(ModSqrt, ModNeg);
    else
        B.addOperand(X, 0).finish(ModNeg);
    // 264 multiplies x by its approximate reciprocal root, which yields the root itself: 4 * 0.5 =
    // 2.
    if (n == 264)
        B.startInstrWithDef(O(798), I.reg(0)).addOperand(X, 0).addReg(T1).addReg(T2).finish(ModScaled);
    else
        B.startInstrWithDef(O(938), I.reg(0)).addReg(T1).addReg(T2).finish(0);
}

} // namespace

uint32_t drovane_emit_new(DrovaneInstrBuilder &B, unsigned opcode, bool wide)
{
    uint32_t R = B.newReg(wide);
    B.startInstrWithDef(opcode, R);
    return R;
}

// Only the low word of the returned wide register is defined; the high word comes from
// IMPLICIT_DEF, so nothing may depend on it.
uint32_t drovane_emit_low_word(DrovaneInstrBuilder &B, uint32_t value)
{
    uint32_t U = B.newReg(true), W = B.newReg(true);
    B.insertGeneric(TargetOpcode::IMPLICIT_DEF, U);
    B.insertGeneric(TargetOpcode::INSERT_SUBREG, W).addReg(U).addReg(value).addImm(Drovane::subreg_0);
    return W;
}

uint32_t drovane_emit_word_copy(DrovaneInstrBuilder &B, uint32_t reg, unsigned subReg)
{
    uint32_t R = B.newReg(false);
    B.insertGeneric(TargetOpcode::COPY, R).addReg(reg, 0, subReg);
    return R;
}

void drovane_emit_jump(DrovaneInstrBuilder &B, MachineBasicBlock *target)
{
    B.begin(O(548)).addMBB(target).finish(0);
}

void drovane_emit_reciprocal(DrovaneInstrBuilder &B, uint32_t source, uint32_t dest, bool table2)
{
    if (table2) {
        B.startInstrWithDef(O(465), dest).addReg(source).finish(0);
        return;
    }
    drovane_emit_reciprocal_sequence(B, source, dest);
}

void drovane_emit_reciprocal_sequence(DrovaneInstrBuilder &B, uint32_t source, uint32_t dest)
{
    reciprocalSequence(B, source, dest, 0);
}

void drovane_emit_reciprocal_sequence_f16(DrovaneInstrBuilder &B, uint32_t source, uint32_t dest)
{
    reciprocalSequence(B, source, dest, ModWiden);
}

// The constant is read as half-precision bits, but the result is 32-bit float bits: 0x4000, which
// is 2.0, gives a value near 0.5f.
void drovane_emit_reciprocal_folded(drovane_instr *evaluator, uint32_t constant, uint32_t *out)
{
    uint32_t M = 0, G = 0, E = 0;
    foldedSteps(evaluator, constant, ModWiden, &M, &G, &E);
    *out = evaluate(evaluator, 778, {{G, 0}, {M, 0}, {M, 0}, {E, 0}}, 0);
}

// Leaves the reciprocal as p and a power-of-two exponent q, because the joined value may not fit a
// float. A divisor of 2^-130 has the reciprocal 2^130, which overflows, yet 2^-10 divided by it is
// 2^120, which fits.
void drovane_emit_reciprocal_folded_f32(drovane_instr *evaluator, uint32_t constant, uint32_t *p, uint32_t *q)
{
    uint32_t M = 0, G = 0;
    foldedSteps(evaluator, constant, 0, &M, &G, q);
    *p = evaluate(evaluator, 781, {{G, 0}, {M, 0}, {M, 0}}, 0);
}

void drovane_emit_rsqrt(DrovaneInstrBuilder &B, uint32_t a, uint32_t dest)
{
    B.expandRsqrt(dest, a, 0);
}

void drovane_emit_recip_parts(DrovaneInstrBuilder &B, uint32_t a, uint32_t *p, uint32_t *q)
{
    uint32_t M = 0, G = 0;
    reciprocalSteps(B, a, 0, &M, &G, q);
    *p = r32(B, 781);
    B.addReg(G).addReg(M).addReg(M).finish(0);
}

void drovane_emit_scaled_mul(DrovaneInstrBuilder &B, uint32_t a, uint32_t p, uint32_t q, uint32_t dest)
{
    B.startInstrWithDef(O(798), dest).addReg(a).addReg(p).addReg(q).finish(0);
}

void drovane_emit_mul_pair(DrovaneInstrBuilder &B, uint32_t a, uint32_t b, uint32_t dest)
{
    uint32_t T = r32(B, 794);
    B.addReg(a).addReg(b).finish(0);
    B.startInstrWithDef(O(1055), dest).addReg(T).addReg(T).finish(0);
}

// A false result is returned before anything has been emitted, leaving the block as it was. On
// success the caller must go on from the returned block, which differs from I.MBB only for 217.
DrovaneInserterResult drovane_expand_reciprocal(DrovaneInserter &I, unsigned n)
{
    DrovaneInstrBuilder &B = I.B;
    const bool Table2 = I.ST.isa_implements_instructions_table2;
    switch (n) {
    case 215: {
        // Operand 2 holds the divisor's half-precision bits.
        const MachineOperand &K = I.MI.getOperand(2);
        if (!K.isImm())
            return {false, I.MBB};
        drovane_instr E{};
        uint32_t C = 0;
        drovane_emit_reciprocal_folded(&E, uint32_t(K.getImm()), &C);
        drovane_emit_mul_pair(B, I.reg(1), move(B, C), I.reg(0));
        break;
    }
    case 216: {
        const MachineOperand &K = I.MI.getOperand(2);
        if (!K.isFPImm())
            return {false, I.MBB};
        drovane_instr E{};
        uint32_t P = 0, Q = 0;
        // Passes on the float's bit pattern, not its numeric value: 3.0f becomes 0x40400000.
        drovane_emit_reciprocal_folded_f32(&E, uint32_t(K.getFPImm()->getValueAPF().bitcastToAPInt().getZExtValue()),
                                           &P, &Q);
        uint32_t KP = move(B, P), KQ = move(B, Q);
        drovane_emit_scaled_mul(B, I.reg(1), KP, KQ, I.reg(0));
        break;
    }
    case 217:
        return {true, correctedDivision(I)};
    case 218: {
        uint32_t P = 0, Q = 0;
        // The divisor is operand 3 here, whereas the constant forms 215 and 216 take it from
        // operand 2.
        drovane_emit_recip_parts(B, I.reg(3), &P, &Q);
        drovane_emit_scaled_mul(B, I.reg(1), P, Q, I.reg(0));
        break;
    }
    case 219: {
        uint32_t T = B.newReg(false);
        drovane_emit_reciprocal_sequence_f16(B, I.reg(3), T);
        drovane_emit_mul_pair(B, I.reg(1), T, I.reg(0));
        break;
    }
    case 236:
        drovane_emit_reciprocal(B, I.reg(1), I.reg(0), Table2);
        break;
    case 237:
        drovane_emit_reciprocal_sequence(B, I.reg(1), I.reg(0));
        break;
    case 238:
        if (Table2)
            B.startInstrWithDef(O(479), I.reg(0)).addReg(I.reg(1)).finish(0);
        else
            drovane_emit_rsqrt(B, I.reg(1), I.reg(0));
        break;
    case 239:
        drovane_emit_rsqrt(B, I.reg(1), I.reg(0));
        break;
    case 247: {
        const MachineOperand &X = I.MI.getOperand(1);
        uint32_t T1 = r32(B, 812);
        B.addOperand(X, 0).finish(ModSqrt);
        uint32_t T2 = r32(B, 809);
        B.addOperand(X, 0).finish(ModSqrt);
        // The root is taken on the reduced value T1, and T2 restores the scale. Splitting 36 as
        // 2.25 * 16, 2.25 * (1 / 1.5) = 1.5, and scaling by 4 gives 6.
        uint32_t T3 = r32(B, 479);
        B.addReg(T1).finish(0);
        B.startInstrWithDef(O(798), I.reg(0)).addReg(T1).addReg(T3).addReg(T2).finish(ModScaled);
        break;
    }
    case 248:
    case 250:
        refinedRoot(I, n == 248);
        break;
    case 249:
    case 251: {
        const MachineOperand &X = I.MI.getOperand(1);
        uint32_t T = r32(B, 478);
        B.addOperand(X, 0).finish(0);
        // 251 handles a pair of halves: the h1 half gets its own reciprocal root, and 600 joins
        // both before the multiply.
        if (n == 251) {
            uint32_t T2 = r32(B, 478);
            B.addOperand(X, ModH1).finish(0);
            uint32_t T3 = r32(B, 600);
            B.addReg(T).addReg(T2).finish(0);
            T = T3;
        }
        B.startInstrWithDef(O(800), I.reg(0)).addOperand(X, 0).addReg(T).addImm(0).finish(ModScaled);
        break;
    }
    case 255: {
        const MachineOperand &Y = I.MI.getOperand(3);
        // The approximation is used without a Newton step, so the quotient is only as accurate as
        // 463 itself.
        uint32_t T1 = r32(B, 463);
        B.addOperand(Y, 0).finish(0);
        uint32_t T2 = r32(B, 809);
        B.addOperand(Y, 0).finish(ModNeg);
        B.startInstrWithDef(O(798), I.reg(0)).addOperand(I.MI.getOperand(1), 0).addReg(T1).addReg(T2).finish(0);
        break;
    }
    case 262:
    case 263:
    case 264:
        approximationPair(I, n);
        break;
    default:
        return {false, I.MBB};
    }
    return {true, I.MBB};
}
