// The custom inserter's 64-bit integer pseudos, done on the 32-bit words of
// register pairs (subreg_0 low, subreg_1 high), and the coordinate pseudo
// 188, whose result is a three-word tuple.

#include "compiler/backend/drovane/inserter/vexa_drovane_custom_inserter.h"

#include "compiler/backend/drovane/isa/vexa_drovane_isa.h"
#include "compiler/backend/drovane/isa/vexa_drovane_register_info.h"
#include "compiler/backend/drovane/lower/vexa_drovane_subtarget.h"

#include <llvm/CodeGen/MachineInstr.h>
#include <llvm/CodeGen/MachineInstrBuilder.h>
#include <llvm/CodeGen/MachineRegisterInfo.h>

using namespace llvm;

namespace {

constexpr unsigned O(unsigned n)
{
    return drovane_opcode(n);
}

// Modifiers: 64 clamp_0_1, 84 gt, 108 mask, 109 n, 114 neg, 115 not,
// 146 scale16.
constexpr uint16_t ModClamp01 = 64, ModGt = 84, ModMask = 108, ModN = 109, ModNeg = 114, ModNot = 115, ModScale16 = 146;

constexpr int64_t Word(uint32_t bits)
{
    return int64_t(bits);
}

uint32_t copyOf(DrovaneInstrBuilder &B, uint32_t reg, unsigned subReg = 0)
{
    uint32_t R = B.newReg(false);
    B.insertGeneric(TargetOpcode::COPY, R).addReg(reg, 0, subReg);
    return R;
}

uint32_t move(DrovaneInstrBuilder &B, int64_t value)
{
    uint32_t R = B.op(O(979));
    B.addImm(value).finish(0);
    return R;
}

// 187: the bit count of the high word, or 32 plus that of the low word.
void bitCountWide(DrovaneInserter &I)
{
    DrovaneInstrBuilder &B = I.B;
    const uint32_t X = I.reg(1);
    uint32_t T1 = B.op(O(723));
    B.addLow(X, 0).finish(0);
    uint32_t T2 = B.op(O(832));
    B.addReg(T1).addImm(32).finish(0);
    uint32_t T3 = B.op(O(723));
    B.addHigh(X, 0).finish(ModMask);
    uint32_t T4 = B.op(O(981));
    B.addReg(T2).addReg(T3).addReg(T3).finish(ModNeg);
    drovane_emit_pair(B, I.reg(0), T4, move(B, 0));
}

// 253, 254 (one instruction over the four words) and 303, 304 (the
// words' pair less p).
void halvingAdd(DrovaneInserter &I, unsigned n)
{
    DrovaneInstrBuilder &B = I.B;
    const uint32_t X = I.reg(1), Y = I.reg(3);
    const bool Rounded = n == 303 || n == 304;
    const unsigned Combine = Rounded ? O(989) : O(692);
    uint32_t A1 = B.op(Combine);
    B.addLow(X, 0).addLow(Y, 0).finish(0);
    uint32_t A2 = B.op(Combine);
    B.addHigh(X, 0).addHigh(Y, 0).finish(0);
    uint32_t X1 = B.op(O(1069));
    B.addLow(X, 0).addLow(Y, 0).finish(0);
    uint32_t X2 = B.op(O(1069));
    B.addHigh(X, 0).addHigh(Y, 0).finish(0);
    uint32_t P = B.newReg(true);
    B.startInstrWithDef((n == 253 || n == 303) ? O(1606) : O(1872), P).addReg(X1).addReg(X2).addImm(1).finish(0);
    if (!Rounded) {
        B.startInstrWithDef(O(1877), I.reg(0)).addLow(P, 0).addHigh(P, 0).addReg(A1).addReg(A2).addImm(0).finish(0);
        return;
    }
    drovane_emit_sub64(B, I.reg(0), drovane_emit_pair_new(B, A1, A2), P);
}

// s = x + y by 1877, over the four words.
uint32_t add64(DrovaneInstrBuilder &B, uint32_t x, uint32_t y)
{
    uint32_t S = B.newReg(true);
    B.startInstrWithDef(O(1877), S).addLow(x, 0).addHigh(x, 0).addLow(y, 0).addHigh(y, 0).addImm(0).finish(0);
    return S;
}

// 265 and 269: on overflow the largest or smallest value by the sign of
// the raw result's high word.
void signedSaturating(DrovaneInserter &I, unsigned n)
{
    DrovaneInstrBuilder &B = I.B;
    const uint32_t X = I.reg(1), Y = I.reg(2);
    uint32_t S = 0;
    if (n == 265) {
        S = add64(B, X, Y);
    } else {
        S = B.newReg(true);
        drovane_emit_sub64(B, S, X, Y);
    }
    uint32_t X1 = B.op(O(1069));
    B.addHigh(X, 0).addHigh(Y, 0).finish(0);
    uint32_t X2 = B.op(O(1069));
    B.addHigh(X, 0).addHigh(S, 0).finish(0);
    // Addition overflows when the operands agree in sign and the result
    // does not; subtraction when they differ and the result leaves x's.
    uint32_t Over = B.op(O(692));
    B.addReg(X2).addReg(X1, n == 265 ? ModNot : 0).finish(0);
    uint32_t C1 = move(B, Word(0x7FFFFFFF)), C2 = move(B, Word(0xFFFFFFFF)), C3 = move(B, Word(0x80000000)),
             C4 = move(B, 0);
    uint32_t Max = drovane_emit_pair_new(B, C2, C1), Min = drovane_emit_pair_new(B, C4, C3);
    uint32_t V = B.newReg(true);
    drovane_emit_select64(B, V, S, Drovane::subreg_1, Max, Min, ModNeg);
    drovane_emit_select64(B, I.reg(0), Over, 0, V, S, ModNeg);
}

// 266 saturates to all ones, 270 to zero.
void unsignedSaturating(DrovaneInserter &I, unsigned n)
{
    DrovaneInstrBuilder &B = I.B;
    const uint32_t X = I.reg(1), Y = I.reg(2);
    uint32_t S = 0, P = 0, Q = 0;
    int64_t Fill = 0;
    if (n == 266) {
        S = add64(B, X, Y);
        P = X;
        Q = S;
        Fill = -1;
    } else {
        S = B.newReg(true);
        drovane_emit_sub64(B, S, X, Y);
        P = S;
        Q = X;
    }
    uint32_t K = B.op(O(855));
    B.addLow(P, 0).addLow(Q, 0).finish(ModGt);
    uint32_t C = B.op(O(852));
    B.addHigh(P, 0).addHigh(Q, 0).addReg(K).finish(0);
    uint32_t F = move(B, Fill);
    drovane_emit_select64(B, I.reg(0), C, 0, S, drovane_emit_pair_new(B, F, F), 0);
}

// 267: x times a 64-bit constant, with the cross products the constant's
// words leave.
void multiplyByConstant(DrovaneInserter &I)
{
    DrovaneInstrBuilder &B = I.B;
    const uint32_t X = I.reg(1);
    const uint64_t C = uint64_t(I.MI.getOperand(3).getImm());
    const uint32_t Clo = uint32_t(C), Chi = uint32_t(C >> 32);
    const bool L = Clo == 0xFFFFFFFFu, H = Chi == 0xFFFFFFFFu;

    uint32_t Xl = copyOf(B, X, Drovane::subreg_0), Xh = copyOf(B, X, Drovane::subreg_1);
    const uint32_t E = H ? 1 : Chi;
    uint32_t K1 = 0, K2 = 0, Kc = 0, F = 0;
    if (L) {
        K1 = move(B, 1);
        K2 = move(B, E);
        Kc = move(B, Clo);
        F = 1;
    } else {
        K1 = move(B, Clo);
        K2 = move(B, E);
        Kc = K1;
        F = Clo;
    }
    uint32_t Hx = 0;
    if (E == 1) {
        Hx = copyOf(B, Xl);
    } else if (E != 0) {
        Hx = B.op(O(918));
        B.addReg(Xl).addReg(K2).finish(0);
    }

    // The cross sum h, 0 when there is none; Negate: subtract it.
    bool Negate = H;
    uint32_t Cross = 0;
    if (B.highWordKnownZero(X) || F == 0) {
        if (E != 0)
            Cross = copyOf(B, Hx);
        else
            Negate = false;
    } else {
        uint32_t G = 0;
        if (F == 1) {
            G = copyOf(B, Xh);
        } else {
            G = B.op(O(918));
            B.addReg(Xh).addReg(K1).finish(0);
        }
        if (E != 0) {
            Cross = B.op(L == H ? O(832) : O(925));
            if (L == H)
                B.addReg(Hx).addReg(G).finish(0);
            else if (H)
                B.addReg(G).addReg(Hx).finish(0);
            else
                B.addReg(Hx).addReg(G).finish(0);
            if (H && !L)
                Negate = false;
        } else {
            Cross = copyOf(B, G);
            Negate = L;
        }
    }

    uint32_t Lo = 0, Hi = 0;
    if (Clo > 1) {
        uint32_t P = B.newReg(true);
        B.startInstrWithDef(O(1533), P).addReg(Xl).addReg(Kc).finish(0);
        Lo = copyOf(B, P, Drovane::subreg_0);
        if (Cross == 0) {
            Hi = copyOf(B, P, Drovane::subreg_1);
        } else {
            Hi = B.op(Negate ? O(925) : O(832));
            B.addHigh(P, 0).addReg(Cross).finish(0);
        }
    } else {
        Lo = Clo == 1 ? copyOf(B, Xl) : move(B, 0);
        if (Cross == 0) {
            Hi = move(B, 0);
        } else if (Negate) {
            Hi = B.op(O(925));
            B.addImm(0).addReg(Cross).finish(0);
        } else {
            Hi = copyOf(B, Cross);
        }
    }
    drovane_emit_pair(B, I.reg(0), Lo, Hi);
}

// 188: the three words of a coordinate from the 1656 pair f.
void coordinate(DrovaneInserter &I)
{
    DrovaneInstrBuilder &B = I.B;
    const MachineOperand &A = I.MI.getOperand(1), &Bop = I.MI.getOperand(2), &Cop = I.MI.getOperand(3);
    uint32_t F = B.newReg(true);
    B.startInstrWithDef(O(1656), F).addOperand(A, 0).addOperand(Bop, 0).addOperand(Cop, 0).finish(0);
    uint32_t S = 0;
    if (I.ST.isa_implements_instructions_table2) {
        uint32_t T1 = B.op(O(465));
        B.addLow(F, 0).finish(0);
        S = B.op(O(803));
        B.addReg(T1).addImm(Word(0x3F000000)).finish(0);
    } else {
        uint32_t T1 = B.op(O(812));
        B.addLow(F, 0).finish(0);
        uint32_t T2 = B.op(O(463));
        B.addLow(F, 0).finish(0);
        uint32_t T3 = B.op(O(778));
        B.addReg(T1).addRegWithCode114(T2).addFPImm(1.0f).addImm(0).finish(ModN);
        S = B.op(O(778));
        B.addReg(T3).addReg(T2).addReg(T2).addHigh(F, 0).finish(ModScale16);
    }
    uint32_t U = B.op(O(401));
    B.addOperand(Cop, 0).addOperand(A, 0).addHigh(F, 0).finish(0);
    uint32_t Ax = B.op(O(781));
    B.addReg(S).addReg(U).addFPImm(0.5f).finish(ModClamp01);
    uint32_t W = B.op(O(402));
    B.addOperand(Bop, 0).addOperand(Cop, 0).addHigh(F, 0).finish(0);
    uint32_t Bx = B.op(O(781));
    B.addReg(S).addReg(W).addFPImm(0.5f).finish(ModClamp01);

    const TargetRegisterClass *RC = &Drovane::GP96RegsRegClass;
    uint32_t Z = I.MRI.createVirtualRegister(RC), Z1 = I.MRI.createVirtualRegister(RC),
             Z2 = I.MRI.createVirtualRegister(RC);
    B.insertGeneric(TargetOpcode::IMPLICIT_DEF, Z);
    B.insertGeneric(TargetOpcode::INSERT_SUBREG, Z1).addReg(Z).addReg(Ax).addImm(Drovane::subreg_0);
    B.insertGeneric(TargetOpcode::INSERT_SUBREG, Z2).addReg(Z1).addReg(Bx).addImm(Drovane::subreg_1);
    B.insertGeneric(TargetOpcode::INSERT_SUBREG, I.reg(0))
        .addReg(Z2)
        .addReg(F, 0, Drovane::subreg_1)
        .addImm(Drovane::subreg_2);
}

} // namespace

void drovane_emit_pair(DrovaneInstrBuilder &B, uint32_t dest, uint32_t lo, uint32_t hi)
{
    B.pair(dest, lo, hi);
}

uint32_t drovane_emit_pair_new(DrovaneInstrBuilder &B, uint32_t lo, uint32_t hi)
{
    uint32_t R = B.newReg(true);
    B.pair(R, lo, hi);
    return R;
}

void drovane_emit_sub64(DrovaneInstrBuilder &B, uint32_t dest, uint32_t a, uint32_t b)
{
    uint32_t L = B.op(O(925));
    B.addLow(a, 0).addLow(b, 0).finish(0);
    // The borrow: the low difference above the low minuend.
    uint32_t C = B.op(O(861));
    B.addReg(L).addLow(a, 0).finish(ModGt);
    uint32_t H = B.op(O(924));
    B.addHigh(a, 0).addHigh(b, 0).addReg(C).finish(0);
    B.pair(dest, L, H);
}

void drovane_emit_select64(DrovaneInstrBuilder &B, uint32_t dest, uint32_t condition, unsigned subReg, uint32_t a,
                           uint32_t b, uint16_t trailing)
{
    uint32_t L = B.op(O(981));
    B.addLow(a, 0).addLow(b, 0).addSubRegWithModifier(condition, subReg, 0).finish(trailing);
    uint32_t H = B.op(O(981));
    B.addHigh(a, 0).addHigh(b, 0).addSubRegWithModifier(condition, subReg, 0).finish(trailing);
    B.pair(dest, L, H);
}

DrovaneInserterResult drovane_expand_int64(DrovaneInserter &I, unsigned n)
{
    DrovaneInstrBuilder &B = I.B;
    switch (n) {
    case 173:
        B.expandAbs64(I.reg(0), I.reg(1));
        break;
    case 186:
        B.expandBitScan64(I.reg(0), I.reg(1));
        break;
    case 187:
        bitCountWide(I);
        break;
    case 188:
        coordinate(I);
        break;
    case 253:
    case 254:
    case 303:
    case 304:
        halvingAdd(I, n);
        break;
    case 265:
    case 269:
        signedSaturating(I, n);
        break;
    case 266:
    case 270:
        unsignedSaturating(I, n);
        break;
    case 267:
        multiplyByConstant(I);
        break;
    case 268:
        B.expandMul64(I.reg(0), I.reg(1), I.reg(3));
        break;
    default:
        return {false, I.MBB};
    }
    return {true, I.MBB};
}
