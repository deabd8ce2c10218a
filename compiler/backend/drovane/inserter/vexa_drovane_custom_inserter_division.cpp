// The custom inserter's quotient pseudos (189-196) and their remainder
// twins (n + 105): the quotient comes from a float reciprocal of the
// converted divisor, refined and corrected; the remainder is r1 - q * r3
// by one more multiply-subtract. The 32-bit signed and the 64-bit members
// split the block: a fast float path where the operands are small, a
// corrected integer path otherwise.

#include "compiler/backend/drovane/inserter/vexa_drovane_custom_inserter_division.h"

#include "compiler/backend/drovane/isa/vexa_drovane_isa.h"
#include "compiler/backend/drovane/isa/vexa_drovane_register_info.h"
#include "compiler/backend/drovane/lower/vexa_drovane_subtarget.h"

#include <llvm/ADT/APFloat.h>
#include <llvm/CodeGen/MachineFunction.h>
#include <llvm/CodeGen/MachineInstr.h>
#include <llvm/CodeGen/MachineInstrBuilder.h>
#include <llvm/CodeGen/MachineRegisterInfo.h>

using namespace llvm;

namespace {

constexpr unsigned O(unsigned n)
{
    return drovane_opcode(n);
}

// Modifiers: 5 abs, 9, 11 (branch conditions), 65 clamp_0_inf, 83 ge,
// 84 gt, 102, 106, 140 round to zero, 181 w1.
constexpr uint16_t ModAbs = 5, ModBranch = 9, ModWideBranch = 11, ModClamp0 = 65, ModGe = 83, ModGt = 84,
                   ModShift = 102, ModCompare = 106, ModNeg = 114, ModZero = 140, ModW1 = 181;

uint32_t r32(DrovaneInstrBuilder &B, unsigned n)
{
    return drovane_emit_new(B, O(n), false);
}

uint32_t r64(DrovaneInstrBuilder &B, unsigned n)
{
    return drovane_emit_new(B, O(n), true);
}

// The float's bit pattern as an immediate.
int64_t floatBits(float value)
{
    return int64_t(APFloat(value).bitcastToAPInt().getZExtValue());
}

void mulSub(DrovaneInserter &I, unsigned type, uint32_t dest, uint32_t p, uint32_t q, uint32_t c)
{
    I.B.expandIntMulAdd(O(type), dest, p, q, c, I.ST);
}

// The conditional branch (377 on the value, to the block) and the jump to
// the other; the trailing list carries the condition.
void branchPair(DrovaneInstrBuilder &B, uint32_t value, uint16_t condition, MachineBasicBlock *taken,
                MachineBasicBlock *other)
{
    B.begin(O(377)).addReg(value).addMBB(taken).finish(condition);
    drovane_emit_jump(B, other);
}

// x and y: the dividend (operand 1) and the divisor (operand 3) through
// the conversion.
void convertOperands(DrovaneInserter &I, unsigned conversion, bool wide, uint32_t *x, uint32_t *y)
{
    *x = drovane_emit_new(I.B, O(conversion), wide);
    I.B.addOperand(I.MI.getOperand(1), 0).finish(0);
    *y = drovane_emit_new(I.B, O(conversion), wide);
    I.B.addOperand(I.MI.getOperand(3), 0).finish(0);
}

struct StraightLine {
    unsigned Conversion, Back, Type;
};

StraightLine straightLine(unsigned n)
{
    switch (n) {
    case 189:
        return {1030, 753, 910};
    case 192:
        return {1036, 753, 911};
    case 193:
        return {1045, 754, 910};
    default:
        return {1051, 754, 911};
    }
}

// 189, 192, 193, 196 and their twins.
void straight(DrovaneInserter &I, unsigned n, bool remainder)
{
    DrovaneInstrBuilder &B = I.B;
    const StraightLine L = straightLine(n);
    uint32_t X = 0, Y = 0;
    convertOperands(I, L.Conversion, false, &X, &Y);
    uint32_t R = B.newReg(false);
    drovane_emit_reciprocal(B, Y, R, I.ST.isa_implements_instructions_table2);
    uint32_t S = r32(B, 832);
    B.addReg(R).addImm(1).finish(0);
    uint32_t P = r32(B, 803);
    B.addReg(X).addReg(S).finish(ModZero);
    if (!remainder) {
        B.startInstrWithDef(O(L.Back), I.reg(0)).addReg(P).finish(ModZero);
        return;
    }
    uint32_t Q = r32(B, L.Back);
    B.addReg(P).finish(ModZero);
    mulSub(I, L.Type, I.reg(0), Q, I.reg(3), I.reg(1));
}

// The result of the part: the quotient itself, or the remainder of the
// quotient q (r1 - q * r3) in a new register.
uint32_t partResult(DrovaneInserter &I, uint32_t q, bool remainder, unsigned type, bool wide)
{
    if (!remainder)
        return q;
    uint32_t R = I.B.newReg(wide);
    mulSub(I, type, R, q, I.reg(3), I.reg(1));
    return R;
}

// The opcodes of the three-block members' A and B parts: 32-bit (190,
// 194) or on doubles (191, 195).
struct BlockForm {
    bool Wide;
    unsigned Magnitude, Fma, ToInt, Type, ToFloat, Compare, Add, Sign, Negate, Select;
    int64_t SignMask;
    uint16_t SelectMode;
    double Margin;
    // The second estimate takes fd's magnitude too; the multiply-subtracts
    // read the divisor first.
    bool SecondAbs, DivisorFirst;
    unsigned Multiply, BackSigned, BackUnsigned;
};

const BlockForm Form32 = {false, 827,    781,  754,  908, 1047, 861, 832, 1069, 925, 733, int64_t(0x80000000u),
                          ModGe, -768.0, true, true, 803, 753,  754};
const BlockForm Form64 = {
    true,  828,       782,   757,   909, 1049, 862, 833, 1070, 926, 734, int64_t(0x7FFFFFFFFFFFFFFFull),
    ModGt, -786432.0, false, false, 804, 756,  757};

void addMargin(DrovaneInstrBuilder &B, const BlockForm &F, double value)
{
    if (F.Wide)
        B.addFPImm(value);
    else
        B.addFPImm(float(value));
}

// A (the corrected integer steps; signed: on the magnitudes, the sign put
// back at the end), B (the float quotient p = x * s, truncated) and J's
// PHI into r0. x is the converted dividend, s the scaled reciprocal.
MachineBasicBlock *blockParts(DrovaneInserter &I, const DrovaneSplitBlocks &Blocks, const BlockForm &F, uint32_t X,
                              uint32_t S, bool isSigned, bool remainder)
{
    DrovaneInstrBuilder &B = I.B;
    const MachineOperand &Op1 = I.MI.getOperand(1), &Op3 = I.MI.getOperand(3);
    drovane_inserter_enter(B, Blocks.A);
    const uint16_t Mag = isSigned ? ModAbs : 0;
    uint32_t XA = I.reg(1), YA = I.reg(3);
    if (isSigned) {
        XA = drovane_emit_new(B, O(F.Magnitude), F.Wide);
        B.addOperand(Op1, 0).finish(0);
        YA = drovane_emit_new(B, O(F.Magnitude), F.Wide);
        B.addOperand(Op3, 0).finish(0);
    }
    auto step = [&](uint32_t value, uint16_t valueMod, double margin, uint32_t minuend, uint32_t *q) {
        uint32_t Est = drovane_emit_new(B, O(F.Fma), F.Wide);
        B.addReg(value, valueMod).addReg(S, Mag);
        addMargin(B, F, margin);
        B.finish(ModClamp0);
        *q = drovane_emit_new(B, O(F.ToInt), F.Wide);
        B.addReg(Est).finish(ModZero);
        uint32_t D = B.newReg(F.Wide);
        if (F.DivisorFirst)
            mulSub(I, F.Type, D, YA, *q, minuend);
        else
            mulSub(I, F.Type, D, *q, YA, minuend);
        return D;
    };
    uint32_t Q1 = 0, Q2 = 0;
    uint32_t D1 = step(X, Mag, F.Margin, XA, &Q1);
    uint32_t FD = drovane_emit_new(B, O(F.ToFloat), F.Wide);
    B.addReg(D1).finish(0);
    uint32_t D2 = step(FD, F.SecondAbs ? Mag : 0, -0.5, D1, &Q2);
    uint32_t K = drovane_emit_new(B, O(F.Compare), F.Wide);
    if (isSigned)
        B.addReg(D2).addReg(YA).finish(ModGe);
    else
        B.addReg(D2).addOperand(Op3, 0).finish(ModGe);
    uint32_t Q3 = drovane_emit_new(B, O(F.Add), F.Wide);
    B.addReg(Q2).addReg(K).finish(0);
    uint32_t Q4 = drovane_emit_new(B, O(F.Add), F.Wide);
    B.addReg(Q3).addReg(Q1).finish(0);
    if (isSigned) {
        uint32_t SG = drovane_emit_new(B, O(F.Sign), F.Wide);
        B.addOperand(Op1, 0).addOperand(Op3, 0).finish(0);
        uint32_t NQ = drovane_emit_new(B, O(F.Negate), F.Wide);
        B.addImm(0).addReg(Q4).finish(0);
        uint32_t Signed = drovane_emit_new(B, O(F.Select), F.Wide);
        B.addReg(SG).addImm(F.SignMask).addReg(NQ).addReg(Q4).finish(F.SelectMode);
        Q4 = Signed;
    }
    uint32_t ResA = partResult(I, Q4, remainder, F.Type, F.Wide);
    drovane_emit_jump(B, Blocks.J);

    drovane_inserter_enter(B, Blocks.B);
    uint32_t P = drovane_emit_new(B, O(F.Multiply), F.Wide);
    B.addReg(X).addReg(S).finish(ModZero);
    uint32_t QB = drovane_emit_new(B, O(isSigned ? F.BackSigned : F.BackUnsigned), F.Wide);
    B.addReg(P).finish(ModZero);
    uint32_t ResB = partResult(I, QB, remainder, F.Type, F.Wide);
    drovane_emit_jump(B, Blocks.J);

    drovane_inserter_enter(B, Blocks.J);
    B.buildPhi(I.reg(0), ResA, Blocks.A, ResB, Blocks.B);
    return Blocks.J;
}

// 190/295 (signed) and 194/299: B takes the float quotient where the
// dividend's magnitude is below 5657852, A the corrected integer steps.
MachineBasicBlock *blocks32(DrovaneInserter &I, bool isSigned, bool remainder)
{
    DrovaneInstrBuilder &B = I.B;
    DrovaneSplitBlocks Blocks = drovane_inserter_split(I.MI, true);
    uint32_t X = 0, Y = 0;
    convertOperands(I, isSigned ? 1032 : 1047, false, &X, &Y);
    uint32_t R = B.newReg(false);
    drovane_emit_reciprocal_sequence(B, Y, R);
    uint32_t S = r32(B, 832);
    B.addReg(R).addImm(1).finish(0);
    uint32_t C = r32(B, 437);
    B.addReg(X, ModAbs).addFPImm(5657852.0f).finish(ModCompare);
    branchPair(B, C, ModBranch, Blocks.B, Blocks.A);
    return blockParts(I, Blocks, Form32, X, S, isSigned, remainder);
}

// 191/296 and 195/300 with fp64: the same shape on doubles, the
// reciprocal refined in double precision.
MachineBasicBlock *blocks64(DrovaneInserter &I, bool isSigned, bool remainder)
{
    DrovaneInstrBuilder &B = I.B;
    DrovaneSplitBlocks Blocks = drovane_inserter_split(I.MI, true);
    uint32_t X = 0, Y = 0;
    convertOperands(I, isSigned ? 1034 : 1049, true, &X, &Y);
    uint32_t YH = r64(B, 813);
    B.addReg(Y).finish(0);
    uint32_t Y0 = drovane_emit_word_copy(B, YH, Drovane::subreg_0);
    uint32_t Y1 = drovane_emit_word_copy(B, YH, Drovane::subreg_1);
    uint32_t YF = r32(B, 755);
    B.addReg(Y0).addReg(Y1).finish(0);
    uint32_t R = B.newReg(false);
    drovane_emit_reciprocal_sequence(B, YF, R);
    uint32_t W = drovane_emit_low_word(B, R);
    uint32_t RD = r64(B, 752);
    B.addReg(W).finish(0);
    uint32_t E = r64(B, 782);
    B.addReg(YH).addReg(RD, ModNeg).addFPImm(1.0).finish(0);
    uint32_t EY = r64(B, 810);
    B.addReg(Y).finish(ModNeg);
    uint32_t RR = r64(B, 779);
    B.addReg(E).addReg(RD).addReg(RD).addReg(EY).finish(0);
    uint32_t S = r64(B, 833);
    B.addReg(RR).addImm(128).finish(0);
    uint32_t C = r64(B, 766);
    // 1.5 * 2^44 as a double.
    B.addReg(X, ModAbs).addImm(int64_t(0x42B8000000000000ull)).finish(ModCompare);
    uint32_t C0 = drovane_emit_word_copy(B, C, Drovane::subreg_0);
    branchPair(B, C0, ModBranch, Blocks.B, Blocks.A);
    return blockParts(I, Blocks, Form64, X, S, isSigned, remainder);
}

// 191/296 without fp64: the unsigned division of the magnitudes, the sign
// (of the quotient, or of the dividend for the remainder) put back in J.
MachineBasicBlock *signedWide(DrovaneInserter &I, bool remainder)
{
    DrovaneInstrBuilder &B = I.B;
    const uint32_t A = I.reg(1), D = I.reg(3);
    uint32_t UA = B.newReg(true), UB = B.newReg(true);
    B.expandAbs64(UA, A);
    B.expandAbs64(UB, D);
    uint32_t SG = 0;
    if (remainder) {
        SG = drovane_emit_word_copy(B, A, Drovane::subreg_1);
    } else {
        uint32_t H1 = drovane_emit_word_copy(B, A, Drovane::subreg_1);
        uint32_t H2 = drovane_emit_word_copy(B, D, Drovane::subreg_1);
        SG = r32(B, 1069);
        B.addReg(H1).addReg(H2).finish(0);
    }
    uint32_t Res = B.newReg(true);
    MachineBasicBlock *J = drovane_emit_wide_divide(I, UA, UB, Res, remainder);
    // -res, then res or -res word by word by the sign.
    uint32_t NL = r32(B, 925);
    B.addImm(0).addLow(Res, 0).finish(0);
    uint32_t Borrow = r32(B, 861);
    B.addReg(NL).addImm(0).finish(ModGt);
    uint32_t NH = r32(B, 924);
    B.addImm(0).addHigh(Res, 0).addReg(Borrow).finish(0);
    uint32_t Neg = drovane_emit_pair_new(B, NL, NH);
    uint32_t U = B.newReg(true);
    B.insertGeneric(TargetOpcode::IMPLICIT_DEF, U);
    uint32_t L = r32(B, 981);
    B.addLow(Neg, 0).addLow(Res, 0).addReg(SG).finish(ModNeg);
    uint32_t V = B.newReg(true);
    B.insertGeneric(TargetOpcode::INSERT_SUBREG, V).addReg(U).addReg(L).addImm(Drovane::subreg_0);
    uint32_t H = r32(B, 981);
    B.addHigh(Neg, 0).addHigh(Res, 0).addReg(SG).finish(ModNeg);
    B.insertGeneric(TargetOpcode::INSERT_SUBREG, I.reg(0)).addReg(V).addReg(H).addImm(Drovane::subreg_1);
    return J;
}

// The digit N of step i from the estimate e (64-bit).
uint32_t wideDigit(DrovaneInserter &I, uint32_t e, unsigned step)
{
    DrovaneInstrBuilder &B = I.B;
    if (step >= 2) {
        uint32_t Q = r32(B, 754);
        B.addReg(e).finish(ModZero);
        uint32_t W = drovane_emit_low_word(B, Q);
        uint32_t Z = r32(B, 979);
        B.addImm(0).finish(0);
        uint32_t N = B.newReg(true);
        B.insertGeneric(TargetOpcode::INSERT_SUBREG, N).addReg(W).addReg(Z).addImm(Drovane::subreg_1);
        return N;
    }
    if (I.ST.isa_implements_instructions_fp64) {
        uint32_t U = drovane_emit_low_word(B, e);
        uint32_t D = r64(B, 752);
        B.addReg(U).finish(0);
        uint32_t N = r64(B, 757);
        B.addReg(D).finish(ModZero);
        return N;
    }
    // Without doubles: scale the estimate below 2^32 by its exponent, take
    // the integer, and shift it back up into the 64-bit digit.
    uint32_t Nn = 0;
    uint32_t P = drovane_emit_float_scale(B, e, 40, &Nn);
    uint32_t Q = r32(B, 754);
    B.addReg(P).finish(ModZero);
    uint32_t N = r64(B, 1857);
    B.addReg(Q).addImm(0).addReg(Nn).finish(ModW1);
    return N;
}

// 1877: the 64-bit sum of two pairs.
uint32_t add64(DrovaneInstrBuilder &B, uint32_t x, uint32_t y)
{
    uint32_t S = r64(B, 1877);
    B.addLow(x, 0).addHigh(x, 0).addLow(y, 0).addHigh(y, 0).addImm(0).finish(0);
    return S;
}

} // namespace

uint32_t drovane_emit_float_scale(DrovaneInstrBuilder &B, uint32_t value, int64_t bound, uint32_t *shift)
{
    uint32_t X = r32(B, 809);
    B.addReg(value).finish(0);
    uint32_t S = r32(B, 536);
    B.addReg(X).addImm(24).finish(0);
    uint32_t M = r32(B, 731);
    B.addReg(S).addImm(0).addReg(S).addImm(0).finish(ModGt);
    *shift = r32(B, 731);
    B.addReg(S).addImm(bound).addReg(M).addImm(0).finish(ModShift);
    uint32_t Down = r32(B, 536);
    B.addImm(0).addReg(*shift).finish(0);
    uint32_t P = r32(B, 798);
    B.addReg(value).addImm(0x3F800000).addReg(Down).finish(0);
    return P;
}

void drovane_emit_wide_divide_general(DrovaneInserter &I, uint32_t a, uint32_t b, uint32_t result, bool remainder)
{
    DrovaneInstrBuilder &B = I.B;
    // Each estimate is lowered by its margin so that no digit overshoots.
    static const float Margin[4] = {-6597069766656.0f, -6291456.0f, -6.0f, -0.5f};
    uint32_t FB = 0;
    B.expandI64ToF32(b, &FB, 0, false);
    uint32_t RB = B.newReg(false);
    drovane_emit_reciprocal(B, FB, RB, I.ST.isa_implements_instructions_table2);
    uint32_t R = a, Q = 0;
    for (unsigned Step = 0; Step < 4; ++Step) {
        uint32_t FR = 0;
        B.expandI64ToF32(R, &FR, 0, false);
        uint32_t E = r32(B, 781);
        B.addReg(FR).addReg(RB).addImm(floatBits(Margin[Step])).finish(ModClamp0);
        uint32_t N = wideDigit(I, E, Step);
        Q = Step == 0 ? N : add64(B, Q, N);
        uint32_t T = 0;
        if (I.ST.isa_implements_instruction_imuld) {
            T = B.newReg(true);
            B.expandMul64(T, Q, b);
        } else {
            T = r64(B, 919);
            B.addReg(Q).addReg(b).finish(0);
        }
        uint32_t Next = B.newReg(true);
        drovane_emit_sub64(B, Next, a, T);
        R = Next;
    }
    // The last remainder may still reach the divisor once.
    uint32_t C = B.newReg(true);
    B.expandCmp64(O(855), C, R, b, ModGe, 0);
    if (!remainder) {
        B.startInstrWithDef(O(1877), result).addLow(Q, 0).addHigh(Q, 0).addLow(C, 0).addHigh(C, 0).addImm(0).finish(0);
        return;
    }
    uint32_t Y = B.newReg(true), Z = B.newReg(true), X = B.newReg(true);
    B.insertGeneric(TargetOpcode::IMPLICIT_DEF, Y);
    uint32_t L = r32(B, 981);
    B.addImm(0).addLow(b, 0).addLow(C, 0).finish(0);
    B.insertGeneric(TargetOpcode::INSERT_SUBREG, Z).addReg(Y).addReg(L).addImm(Drovane::subreg_0);
    uint32_t H = r32(B, 981);
    B.addImm(0).addHigh(b, 0).addLow(C, 0).finish(0);
    B.insertGeneric(TargetOpcode::INSERT_SUBREG, X).addReg(Z).addReg(H).addImm(Drovane::subreg_1);
    drovane_emit_sub64(B, result, R, X);
}

MachineBasicBlock *drovane_emit_wide_divide(DrovaneInserter &I, uint32_t a, uint32_t b, uint32_t result, bool remainder)
{
    DrovaneInstrBuilder &B = I.B;
    // P (the branch target) comes first in the layout, S second; the
    // block's successors are S, then P.
    DrovaneSplitBlocks Blocks = drovane_inserter_split(I.MI, true);
    MachineBasicBlock *P = Blocks.A, *S = Blocks.B, *J = Blocks.J;
    I.MBB->removeSuccessor(P);
    I.MBB->addSuccessor(P);
    // Both operands below 2^32 (the dividend's low word small enough for
    // the float path): S.
    uint32_t H = r32(B, 989);
    B.addHigh(a, 0).addHigh(b, 0).finish(0);
    uint32_t C = r32(B, 524);
    B.addLow(a, 0).addImm(5657852).finish(ModGe);
    uint32_t U = r32(B, 989);
    B.addReg(H).addReg(C).finish(0);
    branchPair(B, U, ModWideBranch, P, S);

    drovane_inserter_enter(B, S);
    uint32_t XA = r32(B, 663);
    B.addLow(a, 0).finish(0);
    uint32_t YA = r32(B, 663);
    B.addLow(b, 0).finish(0);
    uint32_t R = B.newReg(false);
    drovane_emit_reciprocal_sequence(B, YA, R);
    uint32_t Sc = r32(B, 503);
    B.addReg(R).addImm(1).finish(0);
    uint32_t Pr = r32(B, 803);
    B.addReg(XA).addReg(Sc).finish(ModZero);
    uint32_t Q = r32(B, 419);
    B.addReg(Pr).finish(ModZero);
    if (remainder) {
        uint32_t T = r32(B, 918);
        B.addReg(Q).addLow(b, 0).finish(0);
        uint32_t Rm = r32(B, 536);
        B.addLow(a, 0).addReg(T).finish(0);
        Q = Rm;
    }
    uint32_t Z = r32(B, 979);
    B.addImm(0).finish(0);
    uint32_t V = B.newReg(true), W = B.newReg(true), ResS = B.newReg(true);
    B.insertGeneric(TargetOpcode::IMPLICIT_DEF, V);
    B.insertGeneric(TargetOpcode::INSERT_SUBREG, W).addReg(V).addReg(Z).addImm(Drovane::subreg_1);
    B.insertGeneric(TargetOpcode::INSERT_SUBREG, ResS).addReg(W).addReg(Q).addImm(Drovane::subreg_0);
    drovane_emit_jump(B, J);

    drovane_inserter_enter(B, P);
    uint32_t ResP = B.newReg(true);
    drovane_emit_wide_divide_general(I, a, b, ResP, remainder);
    drovane_emit_jump(B, J);

    drovane_inserter_enter(B, J);
    B.buildPhi(result, ResP, P, ResS, S);
    return J;
}

DrovaneInserterResult drovane_expand_division(DrovaneInserter &I, unsigned n)
{
    const bool Remainder = n >= 294 && n <= 301;
    const unsigned Q = Remainder ? n - 105 : n;
    if (Q < 189 || Q > 196) {
        DrovaneInserterResult R = drovane_expand_rounding(I, n);
        return R.Handled ? R : drovane_expand_reciprocal(I, n);
    }
    const bool FP64 = I.ST.isa_implements_instructions_fp64;
    switch (Q) {
    case 189:
    case 192:
    case 193:
    case 196:
        straight(I, Q, Remainder);
        return {true, I.MBB};
    case 190:
        return {true, blocks32(I, true, Remainder)};
    case 194:
        return {true, blocks32(I, false, Remainder)};
    case 191:
        return {true, FP64 ? blocks64(I, true, Remainder) : signedWide(I, Remainder)};
    default: // 195
        return {true, FP64 ? blocks64(I, false, Remainder)
                           : drovane_emit_wide_divide(I, I.reg(1), I.reg(3), I.reg(0), Remainder)};
    }
}
