// The custom inserter's rounding conversions between 32-bit floats and
// 64-bit integers: four groups (float to signed, float to unsigned,
// signed to float, unsigned to float) by four rounding modes, the mode
// passed on as the trailing modifier. With fp64 each goes through a
// double; without it the conversion is done on 32-bit words, the integer
// to float groups splitting the block where the high word is not zero.

#include "compiler/backend/drovane/inserter/vexa_drovane_custom_inserter_division.h"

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

// Modifiers: 73 eq, 84 gt, 106, 107 m1, 113 ne, 136 round down,
// 138 (a double's conversion without a mode), 139 round up, 140
// round to zero, 181 w1.
constexpr uint16_t ModEq = 73, ModGt = 84, ModCompare = 106, ModM1 = 107, ModNe = 113, ModDown = 136, ModNoMode = 138,
                   ModUp = 139, ModZero = 140, ModW1 = 181;

uint32_t r32(DrovaneInstrBuilder &B, unsigned n)
{
    return drovane_emit_new(B, O(n), false);
}

uint32_t r64(DrovaneInstrBuilder &B, unsigned n)
{
    return drovane_emit_new(B, O(n), true);
}

struct Conversion {
    unsigned Group;
    uint16_t Mode;
};

// The group (1-4, 0 for a pseudo of no group) and the rounding mode.
Conversion conversionOf(unsigned n)
{
    static const uint16_t Modes[4] = {0, ModDown, ModUp, ModZero};
    if (n >= 197 && n <= 204)
        return {n <= 200 ? 1u : 2u, Modes[(n - 197) % 4]};
    if (n >= 305 && n <= 308)
        return {3, Modes[n - 305]};
    if (n >= 313 && n <= 316) {
        // Group 4 has no round-down variant: 314 and 316 both truncate.
        static const uint16_t Group4[4] = {0, ModZero, ModUp, ModZero};
        return {4, Group4[n - 313]};
    }
    return {0, 0};
}

// Groups 1 and 2 on 32-bit words: the float's integer part v (rounded in
// the mode) and the shift b that places it in the 64-bit result.
void floatToWide(DrovaneInserter &I, bool isSigned, uint16_t mode)
{
    DrovaneInstrBuilder &B = I.B;
    const uint32_t S = I.reg(1);
    uint32_t Sh = 0;
    uint32_t F = drovane_emit_float_scale(B, S, isSigned ? 39 : 40, &Sh);
    uint32_t V = r32(B, isSigned ? 753 : 754);
    B.addReg(F).finish(mode);
    uint32_t Hi = 0, Lo = 0;
    if (isSigned) {
        uint32_t G = r32(B, 522);
        B.addReg(V).addImm(0).finishWithCodes(ModCompare, ModM1);
        uint32_t N = r64(B, 1857);
        B.addReg(V).addReg(G).addReg(Sh).finish(ModW1);
        // Out of range: the largest or smallest value by the sign.
        uint32_t T1 = r32(B, 520);
        B.addReg(V).addImm(0x7FFFFFFF).finish(ModEq);
        uint32_t T2 = r32(B, 1069);
        B.addReg(V).addImm(int64_t(0x80000000u)).finish(0);
        uint32_t T3 = r32(B, 520);
        B.addReg(V).addImm(int64_t(0x80000000u)).finish(ModEq);
        uint32_t T4 = r32(B, 989);
        B.addReg(T1).addReg(T3).finish(0);
        Hi = r32(B, 981);
        B.addHigh(N, 0).addReg(V).addReg(T4).finish(0);
        Lo = r32(B, 981);
        B.addLow(N, 0).addReg(T2).addReg(T4).finish(0);
    } else {
        uint32_t N = r64(B, 1857);
        B.addReg(V).addImm(0).addReg(Sh).finish(ModW1);
        Hi = r32(B, 729);
        B.addReg(V).addImm(int64_t(0xFFFFFFFFu)).addReg(V).addHigh(N, 0).finish(ModEq);
        Lo = r32(B, 729);
        B.addReg(V).addImm(int64_t(0xFFFFFFFFu)).addReg(V).addLow(N, 0).finish(ModEq);
    }
    drovane_emit_pair(B, I.reg(0), Lo, Hi);
}

// 306 and 307 without fp64: the signed value rounded down or up, from its
// magnitude normalised by the leading-zero count.
uint32_t signedToFloatDirected(DrovaneInstrBuilder &B, uint32_t s, bool up)
{
    uint32_t SG = r32(B, 692);
    B.addHigh(s, 0).addImm(int64_t(0x80000000u)).finish(0);
    uint32_t AX = B.newReg(true), LZ = B.newReg(true);
    B.expandAbs64(AX, s);
    B.expandBitScan64(LZ, AX);
    uint32_t N = r64(B, 1877);
    B.addLow(LZ, 0).addHigh(LZ, 0).addImm(1).addImm(0).addImm(0).finish(0);
    uint32_t SH = r64(B, 1857);
    B.addLow(AX, 0).addHigh(AX, 0).addLow(N, 0).finish(ModW1);
    // The bits below the mantissa: any of them set makes the result inexact.
    uint32_t Bt = r32(B, 524);
    B.addLow(SH, 0).addImm(1).finish(ModGt);
    uint32_t MT = r32(B, 957);
    B.addHigh(SH, 0).addReg(Bt).addImm(23).finish(0);
    uint32_t V = r32(B, 857);
    B.addReg(MT).addImm(0).finish(ModNe);
    uint32_t Sel = r32(B, 981);
    if (up)
        B.addReg(V).addImm(0).addReg(SG).finish(0);
    else
        B.addImm(0).addReg(V).addReg(SG).finish(0);
    uint32_t EX = r32(B, 536);
    B.addImm(191).addLow(N, 0).finish(0);
    uint32_t E2 = r32(B, 729);
    B.addLow(N, 0).addImm(0).addImm(0).addReg(EX).finish(ModEq);
    uint32_t F = r32(B, 957);
    B.addReg(E2).addReg(SG).addImm(23).finish(0);
    uint32_t G = r32(B, 1010);
    B.addHigh(SH, 0).addReg(F).addImm(9).finish(0);
    uint32_t Value = r32(B, 503);
    B.addReg(G).addReg(Sel).finish(0);
    return Value;
}

// Groups 3 and 4 without fp64: B (the high word is zero) converts the low
// word alone and falls through into J.
MachineBasicBlock *wideToFloatBlocks(DrovaneInserter &I, unsigned n, unsigned group, uint16_t mode)
{
    DrovaneInstrBuilder &B = I.B;
    const uint32_t S = I.reg(1);
    DrovaneSplitBlocks Blocks = drovane_inserter_split(I.MI, true);
    B.begin(O(381)).addHigh(S, 0).addMBB(Blocks.B).finish(ModEq);
    drovane_emit_jump(B, Blocks.A);

    drovane_inserter_enter(B, Blocks.A);
    const bool Direct = mode == 0 || mode == ModZero;
    uint32_t Value = 0;
    if (group == 4 || Direct)
        B.expandI64ToF32(S, &Value, mode, group == 3);
    else
        Value = signedToFloatDirected(B, S, n == 307);
    drovane_emit_jump(B, Blocks.J);

    drovane_inserter_enter(B, Blocks.B);
    uint32_t V = r32(B, 663);
    B.addLow(S, 0).finish(mode);

    drovane_inserter_enter(B, Blocks.J);
    B.buildPhi(I.reg(0), Value, Blocks.A, V, Blocks.B);
    return Blocks.J;
}

} // namespace

DrovaneInserterResult drovane_expand_rounding(DrovaneInserter &I, unsigned n)
{
    const Conversion C = conversionOf(n);
    if (C.Group == 0)
        return {false, I.MBB};
    DrovaneInstrBuilder &B = I.B;
    const bool FP64 = I.ST.isa_implements_instructions_fp64;
    if (C.Group <= 2) {
        if (!FP64) {
            floatToWide(I, C.Group == 1, C.Mode);
            return {true, I.MBB};
        }
        uint32_t W = drovane_emit_low_word(B, I.reg(1));
        uint32_t D = r64(B, 752);
        B.addReg(W).finish(0);
        B.startInstrWithDef(O(C.Group == 1 ? 756 : 757), I.reg(0)).addReg(D).finish(C.Mode);
        return {true, I.MBB};
    }
    if (!FP64)
        return {true, wideToFloatBlocks(I, n, C.Group, C.Mode)};
    uint32_t T = r64(B, C.Group == 3 ? 1034 : 1049);
    B.addReg(I.reg(1)).finish(C.Mode == 0 ? ModNoMode : C.Mode);
    B.startInstrWithDef(O(755), I.reg(0)).addLow(T, 0).addHigh(T, 0).finish(C.Mode);
    return {true, I.MBB};
}
