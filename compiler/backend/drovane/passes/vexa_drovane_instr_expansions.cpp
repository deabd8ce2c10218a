// The custom inserter's longer sequences: 64-bit integer operations from
// their 32-bit words, the 64-bit integer to float conversion, the float
// logarithm and exponential series, and the uniform-register accesses.
// Each writes plain instructions before the builder's insertion point, in
// SSA form; 64-bit results are built word by word into an IMPLICIT_DEF.

#include "compiler/backend/drovane/inserter/vexa_drovane_instr_builder.h"

#include "compiler/backend/drovane/isa/vexa_drovane_isa.h"
#include "compiler/backend/drovane/isa/vexa_drovane_register_info.h"
#include "compiler/backend/drovane/lower/vexa_drovane_subtarget.h"
#include "compiler/backend/drovane/mc/vexa_drovane_fau.h"

#include <llvm/CodeGen/MachineBasicBlock.h>
#include <llvm/CodeGen/MachineFunction.h>
#include <llvm/CodeGen/MachineInstr.h>
#include <llvm/CodeGen/MachineInstrBuilder.h>
#include <llvm/CodeGen/MachineRegisterInfo.h>

using namespace llvm;

namespace {

// The instruction numbers in this code are not LLVM opcodes. drovane_opcode maps each one to the
// opcode that begin takes and getOpcode returns, so a bare number must not be compared with
// either.
constexpr unsigned O(unsigned n)
{
    return drovane_opcode(n);
}

// A 32-bit float bit pattern as an integer immediate.
constexpr int64_t Bits(uint32_t pattern)
{
    return int64_t(pattern);
}

// Modifier codes, each taking one byte of a packed list. The value 0 is no code at all: finish(0)
// ends an instruction with the empty list.
constexpr uint16_t CodeAbs = 5, CodeLog = 104, CodeClamp01 = 64, CodeClampM11 = 66, CodeEq = 73, CodeGt = 84,
                   CodeH1 = 89, CodeHigh = 93, CodeLow = 105, CodeM1 = 107, CodeMask = 108, CodeN = 109,
                   CodeNanPropagate = 110, CodeNatural = 112, CodeNe = 113, CodeNeg = 114, CodeRed = 131,
                   CodeRoundDown = 136, CodeRoundZero = 140, CodeSqrt = 153, CodeW1 = 181;

} // namespace

uint32_t DrovaneInstrBuilder::newReg(bool wide)
{
    return MRI->createVirtualRegister(wide ? &Drovane::GP64RegsRegClass : &Drovane::GPRegsRegClass);
}

// Starts an instruction with a fresh result and returns that register while the instruction is
// still open: the caller adds the sources in role order and then calls finish. For a result class
// other than GPRegs and GP64Regs, beginWithResult leaves R at 0, and a 32-bit register is defined
// by hand.
uint32_t DrovaneInstrBuilder::op(unsigned opcode)
{
    uint32_t R = 0;
    beginWithResult(opcode, &R);
    if (R == 0) {
        R = newReg(false);
        addDef(R);
    }
    return R;
}

// SSA form gives each register one definition, so the two words go in through a chain: Undef, Low
// with the low word set, then def. loSub lets the low word be read out of a wider register. The
// high word has to go in last, because highWordKnownZero expects that insertion to be the
// definition of the pair.
void DrovaneInstrBuilder::pair(uint32_t def, uint32_t lo, uint32_t hi, unsigned loSub)
{
    uint32_t Undef = newReg(true);
    uint32_t Low = newReg(true);
    insertGeneric(TargetOpcode::IMPLICIT_DEF, Undef);
    insertGeneric(TargetOpcode::INSERT_SUBREG, Low).addReg(Undef).addReg(lo, 0, loSub).addImm(Drovane::subreg_0);
    insertGeneric(TargetOpcode::INSERT_SUBREG, def).addReg(Low).addReg(hi).addImm(Drovane::subreg_1);
}

// A subtarget with the fused form gets the opcode itself with all three sources. Otherwise T takes
// b*c and a second instruction takes it from d: with b = 3, c = 4 and d = 14, T is 12 and def is
// 2. Opcodes other than 909, 910 and 911 use the pair 918 and 925.
void DrovaneInstrBuilder::expandIntMulAdd(unsigned opcode, uint32_t def, uint32_t b, uint32_t c, uint32_t d,
                                          const DrovaneSubtarget &subtarget)
{
    if (subtarget.isa_implements_instructions_fma_pipe_integer_additions) {
        startInstrWithDef(opcode, def).addReg(b).addReg(c).addReg(d).finish(0);
        return;
    }
    unsigned First = O(918), Second = O(925);
    if (opcode == O(909)) {
        First = O(919);
        Second = O(926);
    } else if (opcode == O(910)) {
        First = O(920);
        Second = O(931);
    } else if (opcode == O(911)) {
        First = O(921);
        Second = O(934);
    }
    // The 64-bit pair keeps its product in a 64-bit register.
    uint32_t T = newReg(opcode == O(909));
    startInstrWithDef(First, T).addReg(b).addReg(c).finish(0);
    // The second instruction subtracts its second source from its first:
    // d - b*c is what the quotient and remainder residuals need.
    startInstrWithDef(Second, def).addReg(d).addReg(T).finish(0);
}

// Recognises one shape only: a pair whose last insertion puts a 979 move of immediate 0 into the
// high word, as pair and expandCmp64 build it. No COPY is looked through. False therefore means
// "not known", and costs the caller no more than a needless product.
bool DrovaneInstrBuilder::highWordKnownZero(uint32_t reg) const
{
    if (!Register::isVirtualRegister(reg) || MRI->getRegClass(reg) != &Drovane::GP64RegsRegClass)
        return false;
    const MachineInstr *Def = MRI->getVRegDef(reg);
    if (Def == nullptr || !Def->isInsertSubreg() || Def->getOperand(3).getImm() != Drovane::subreg_1)
        return false;
    const MachineOperand &Inserted = Def->getOperand(2);
    if (!Inserted.isReg() || !Register::isVirtualRegister(Inserted.getReg()))
        return false;
    const MachineInstr *Move = MRI->getVRegDef(Inserted.getReg());
    return Move != nullptr && Move->getOpcode() == O(979) && Move->getNumOperands() > 1 &&
           Move->getOperand(1).isImm() && Move->getOperand(1).getImm() == 0;
}

// Builds the low 64 bits of x*y from 32-bit words: the product of the low words, plus both cross
// products added into the high word. The product of the two high words would start at bit 64 and
// is left out. For x = 2^32 + 2 and y = 3, W is 6 and the cross product 1*3 is 3, giving 3*2^32 +
// 6.
void DrovaneInstrBuilder::expandMul64(uint32_t def, uint32_t x, uint32_t y)
{
    uint32_t Words[4];
    const uint32_t Sources[4] = {x, x, y, y};
    for (unsigned I = 0; I < 4; ++I) {
        Words[I] = newReg(false);
        insertGeneric(TargetOpcode::COPY, Words[I])
            .addReg(Sources[I], 0, I % 2 == 0 ? Drovane::subreg_0 : Drovane::subreg_1);
    }
    const uint32_t XLo = Words[0], XHi = Words[1], YLo = Words[2], YHi = Words[3];
    const bool XHiZero = highWordKnownZero(x), YHiZero = highWordKnownZero(y);
    // Register number 0 marks a cross product that was not emitted, since its high word is known
    // to be zero.
    uint32_t P1 = 0, P2 = 0;
    if (!YHiZero) {
        P1 = op(O(918));
        addReg(XLo).addReg(YHi).finish(0);
    }
    if (!XHiZero) {
        P2 = op(O(918));
        addReg(XHi).addReg(YLo).finish(0);
    }
    uint32_t Sum = 0;
    if (P1 != 0 && P2 != 0) {
        Sum = op(O(503));
        addReg(P1).addReg(P2).finish(0);
    } else if (P1 != 0 || P2 != 0) {
        Sum = newReg(false);
        insertGeneric(TargetOpcode::COPY, Sum).addReg(P1 != 0 ? P1 : P2);
    }
    uint32_t W = newReg(true);
    startInstrWithDef(O(1533), W).addReg(XLo).addReg(YLo).finish(0);
    uint32_t Hi = 0;
    // With both high words known zero, the product of the low words is already the whole result.
    if (Sum == 0) {
        Hi = newReg(false);
        insertGeneric(TargetOpcode::COPY, Hi).addReg(W, 0, Drovane::subreg_1);
    } else {
        Hi = op(O(503));
        addReg(Sum).addHigh(W, 0).finish(0);
    }
    // The low word goes into the pair straight from the product, read
    // through its sub-register: no copy of it.
    pair(def, W, Hi, Drovane::subreg_0);
}

// M is -1 for a negative x and 0 otherwise, and the result is (x + M) xor M. For x = -5 the sum is
// -6 and the xor gives 5. The most negative value comes back with its bits unchanged, which reads
// as 2^63 when taken as unsigned.
void DrovaneInstrBuilder::expandAbs64(uint32_t def, uint32_t x)
{
    uint32_t M = op(O(981));
    addImm(-1).addImm(0).addHigh(x, 0).finish(CodeNeg);
    uint32_t D = newReg(true);
    startInstrWithDef(O(1877), D).addLow(x, 0).addHigh(x, 0).addReg(M).addReg(M).addImm(0).finish(0);
    uint32_t Lo = op(O(1069));
    addLow(D, 0).addReg(M).finish(0);
    uint32_t Hi = op(O(1069));
    addHigh(D, 0).addReg(M).finish(0);
    pair(def, Lo, Hi);
}

// The low words are compared first because their result T is a source of the high-word
// instruction, which decides the whole comparison.
void DrovaneInstrBuilder::expandCmp64(unsigned compare, uint32_t def, uint32_t x, uint32_t y, uint16_t first,
                                      uint16_t second)
{
    uint32_t T = op(compare);
    addLow(x, 0).addLow(y, 0).finishWithCodes(first, second);
    uint32_t R = newReg(false);
    startInstrWithDef(O(852), R).addHigh(x, 0).addHigh(y, 0).addReg(T).finish(0);
    uint32_t High = R;
    // A true result under CodeM1 is all ones, so the same word serves as both halves and the
    // 64-bit value is -1. Otherwise the high half is a moved zero, the form highWordKnownZero
    // detects.
    if (second != CodeM1) {
        High = op(O(979));
        addImm(0).finish(0);
    }
    pair(def, R, High);
}

// The result is the natural logarithm of 1 + x, not of x. H is split into an exponent G and a
// table factor E, and a short series covers the remainder T0.
void DrovaneInstrBuilder::expandLogF32(uint32_t def, uint32_t x)
{
    uint32_t H = op(O(762));
    addReg(x).addFPImm(1.0f).finish(0);
    uint32_t G = op(O(809));
    addReg(H).finish(CodeLog);
    uint32_t F = op(O(938));
    addFPImm(-1.0f).addReg(G).finish(CodeRoundZero);
    uint32_t E = op(O(444));
    addReg(H).finish(CodeRed);
    uint32_t D = op(O(762));
    addReg(F, CodeNeg).addReg(E, CodeNeg).finish(0);
    uint32_t C = op(O(925));
    addImm(0).addReg(G).finish(0);
    // T0 is (x*E + E - 2^G) * 2^-G, the same as H*E*2^-G - 1 but formed from x itself. Using the
    // rounded H would lose the low bits of a small x.
    uint32_t T0 = op(O(778));
    addReg(x).addReg(E).addReg(D, CodeNeg).addReg(C).finish(CodeClampM11);
    // T1 to T9 evaluate r - r^2/2 + r^3/3 - r^4/4 for r = T0, with the low part of the table
    // logarithm added in T8.
    uint32_t T1 = op(O(781));
    addReg(T0).addImm(Bits(0xBE800000)).addImm(Bits(0x3EAAAAAB)).finish(0);
    uint32_t T2 = op(O(1032));
    addReg(C).finish(0);
    uint32_t T3 = op(O(781));
    addReg(T0).addReg(T1).addImm(Bits(0xBF000000)).finish(0);
    uint32_t T4 = op(O(444));
    addReg(H).finishWithCodes(CodeNatural, CodeHigh);
    uint32_t T5 = op(O(803));
    addReg(T0).addReg(T3).finish(0);
    uint32_t T6 = op(O(444));
    addReg(H).finishWithCodes(CodeNatural, CodeLow);
    // C is -G, so T7 is the negated sum of G*ln 2 and the table's high part; the last addition
    // negates it back.
    uint32_t T7 = op(O(781));
    addReg(T2).addImm(Bits(0x3F317218)).addReg(T4, CodeNeg).finish(0);
    uint32_t T8 = op(O(762));
    addReg(T6).addReg(T0).finish(0);
    uint32_t T9 = op(O(781));
    addReg(T0).addReg(T5).addReg(T8).finish(0);
    startInstrWithDef(O(762), def).addReg(T7, CodeNeg).addReg(T9).finish(0);
}

// Works on the magnitude: shift out the leading zeros of the high word, convert the top 32 bits,
// scale back by 2^(32 - Z). For 2^32, Z is 31, the shifted high word is 2^31 and E is 1. For 1, Z
// is 32, the high word is 1 and E is 0.
void DrovaneInstrBuilder::expandI64ToF32(uint32_t source, uint32_t *def, uint16_t rounding, bool isSigned)
{
    uint32_t A = source, M = 0;
    if (isSigned) {
        M = op(O(692));
        addHigh(A, 0).addImm(Bits(0x80000000)).finish(0);
        uint32_t Abs = newReg(true);
        expandAbs64(Abs, A);
        A = Abs;
    }
    uint32_t Z = op(O(723));
    addHigh(A, 0).finish(0);
    uint32_t Undef = newReg(true), V = newReg(true);
    insertGeneric(TargetOpcode::IMPLICIT_DEF, Undef);
    insertGeneric(TargetOpcode::INSERT_SUBREG, V).addReg(Undef).addReg(Z).addImm(Drovane::subreg_0);
    uint32_t Shifted = newReg(true);
    startInstrWithDef(O(1857), Shifted).addLow(A, 0).addHigh(A, 0).addLow(V, 0).finish(CodeW1);
    // Sticky is 1 when bits are left in the low word. Merged into the lowest bit of G, it lets
    // them still count in the rounding.
    uint32_t Sticky = op(O(729));
    addLow(Shifted, 0).addImm(0).addImm(1).addImm(0).finish(CodeNe);
    uint32_t L = op(O(661));
    addHigh(Shifted, CodeH1).finish(0);
    uint32_t G = op(O(989));
    addHigh(Shifted, 0).addReg(Sticky).finish(0);
    uint32_t Hh = op(O(661));
    addReg(G).finish(0);
    // Each 16-bit half converts exactly, so this fused step is the only one that rounds, and it
    // alone carries the caller's mode.
    uint32_t F = op(O(781));
    addReg(L).addFPImm(65536.0f).addReg(Hh).finish(rounding);
    uint32_t E = op(O(536));
    addImm(32).addReg(Z).finish(0);
    if (isSigned) {
        uint32_t Signed = op(O(989));
        addReg(F).addReg(M).finish(0);
        F = Signed;
    }
    // A zero *def asks for a new result register, which is handed back through def.
    if (*def == 0)
        beginWithResult(O(550), def);
    else
        startInstrWithDef(O(550), *def);
    addReg(F).addReg(E).finish(0);
}

// Counts leading zeros over both words, giving -1 for zero input. C is -1 when the high word is
// zero, and D then takes the low word's count plus 32. For x = 1 that is 31 + 32 = 63. For x = 0
// it is 64, which turns E, and through it F, into -1.
void DrovaneInstrBuilder::expandBitScan64(uint32_t def, uint32_t x)
{
    uint32_t A = op(O(723));
    addLow(x, 0).finish(0);
    uint32_t B = op(O(832));
    addReg(A).addImm(32).finish(0);
    uint32_t C = op(O(723));
    addHigh(x, 0).finish(CodeMask);
    uint32_t D = newReg(false);
    startInstrWithDef(O(981), D).addReg(B).addReg(C).addReg(C).finish(CodeNeg);
    uint32_t E = op(O(765));
    addReg(D).addImm(64).finishWithCodes(CodeEq, CodeM1);
    uint32_t F = op(O(981));
    addReg(E).addReg(D).addReg(E).finish(CodeNeg);
    pair(def, F, E);
}

// The result is e^x - 1, not e^x. For an x at or below the first threshold in magnitude, T1 is 0
// and the reduction leaves x whole for the series.
void DrovaneInstrBuilder::expandExpF32(uint32_t def, uint32_t x)
{
    uint32_t T0 = op(O(765));
    addReg(x, CodeAbs).addImm(Bits(0x3D880000)).finishWithCodes(CodeGt, CodeM1);
    uint32_t T1 = op(O(692));
    addReg(x).addReg(T0).finish(0);
    // Adding 0.75 makes the float's own low bits a fixed-point number: x*log2(e) counted in
    // sixteenths. For x = 1 that is about 23.08, so T2 has the bits 0x3F400017.
    uint32_t T2 = op(O(781));
    addReg(T1).addImm(Bits(0x35B8AA3B)).addImm(Bits(0x3F400000)).finish(CodeClamp01);
    uint32_t T3 = op(O(762));
    addReg(T2).addImm(Bits(0xBF400000)).finish(CodeRoundDown);
    // Subtracts 16 more than the bias, so T6 is the exponent less one: for x = 1, 0x17 - 0x10 = 7
    // and T6 = 0. The final scale by 2 makes up for it.
    uint32_t T4 = op(O(925));
    addReg(T2).addImm(Bits(0x3F400010)).finish(0);
    uint32_t T5 = op(O(441));
    addReg(T2).finish(CodeLow);
    uint32_t T6 = op(O(707));
    addReg(T4).addImm(4).finish(0);
    uint32_t T7 = op(O(441));
    addReg(T2).finish(0);
    // T8 and T10 take the multiple of ln 2 off x in a large and a small part, so the remainder
    // keeps more bits than one constant would leave.
    uint32_t T8 = op(O(781));
    addReg(T3).addImm(Bits(0x49318000)).addReg(x, CodeNeg).finish(0);
    uint32_t T9 = op(O(692));
    addReg(T7).addImm(-1024).finish(0);
    uint32_t T10 = op(O(781));
    addReg(T3).addImm(Bits(0x435E8083)).addReg(T8, CodeNeg).finish(0);
    uint32_t T11 = op(O(938));
    addReg(T9).addReg(T6).finish(0);
    uint32_t T12 = op(O(772));
    addReg(T10).addImm(Bits(0xC3800000)).finish(CodeNanPropagate);
    uint32_t T13 = op(O(925));
    addImm(0).addReg(T6).finish(0);
    uint32_t K1 = op(O(979));
    addImm(Bits(0x3D2AA896)).finish(0);
    uint32_t K2 = op(O(979));
    addImm(Bits(0x3E2AB233)).finish(0);
    uint32_t K3 = op(O(979));
    addImm(Bits(0x3F000000)).finish(0);
    uint32_t T14 = op(O(781));
    addReg(T12).addReg(K1).addReg(K2).finish(0);
    uint32_t T15 = op(O(762));
    addReg(T11, CodeNeg).addReg(K3).finish(0);
    uint32_t T16 = op(O(781));
    addReg(T12).addReg(T14).addImm(Bits(0x3F000000)).finish(0);
    uint32_t T17 = op(O(428));
    addReg(T15, CodeNeg).addReg(T11, CodeNeg).addImm(1).finish(0);
    uint32_t T18 = op(O(803));
    addReg(T12).addReg(T16).finish(0);
    uint32_t T19 = op(O(428));
    addImm(Bits(0x3F800000)).addReg(T17).addReg(T13).finish(CodeN);
    uint32_t T20 = op(O(781));
    addReg(T12).addReg(T18, CodeNeg).addReg(T12, CodeNeg).finish(0);
    uint32_t T21 = op(O(762));
    addReg(T5, CodeNeg).addReg(T19).finish(0);
    uint32_t T22 = op(O(778));
    addReg(T20).addReg(T7, CodeNeg).addReg(T21, CodeNeg).addReg(T6).finishWithCodes(CodeN, CodeRoundZero);
    // The scale of 1 doubles the sum, which undoes the exponent less one in T6 and turns the 0.5
    // taken off in T15 into the 1 of e^x - 1.
    startInstrWithDef(O(428), def).addReg(T15, CodeNeg).addReg(T22).addImm(1).finish(0);
}

void DrovaneInstrBuilder::expandF32Special(uint32_t def, uint32_t x)
{
    expandRsqrt(def, x, Drovane::subreg_0);
}

// One Newton step on a table estimate A of 1/sqrt(B), with B the reduced x: D = (1 - B*A*A)/2,
// then (A + A*D) scaled by the halved, negated exponent. With B = 1 and A = 0.99, D is 0.00995 and
// the result 0.99985.
void DrovaneInstrBuilder::expandRsqrt(uint32_t def, uint32_t x, unsigned subReg)
{
    uint32_t A = op(O(477));
    addSubRegWithModifier(x, subReg, 0).finish(0);
    uint32_t B = op(O(812));
    addSubRegWithModifier(x, subReg, 0).finish(CodeSqrt);
    uint32_t C = op(O(803));
    addReg(A).addReg(A).finish(0);
    uint32_t D = op(O(778));
    addReg(B).addReg(C, CodeNeg).addFPImm(1.0f).addImm(-1).finish(CodeN);
    uint32_t E = op(O(809));
    addSubRegWithModifier(x, subReg, 0).finishWithCodes(CodeSqrt, CodeNeg);
    startInstrWithDef(O(778), def).addReg(D).addReg(A).addReg(A).addReg(E).finish(CodeN);
}

void DrovaneInstrBuilder::expandUniformAccess(MachineInstr &pseudo, unsigned whenSet, unsigned whenZero)
{
    // The word index a: the immediate operand 1 of the instruction that
    // defines operand 0's register. When that operand is a register, its
    // definition is read in turn only where the value passes on unchanged:
    // through a whole-register COPY, or from the pseudo itself when it
    // defines operand 0 (its operand 1 then holds the index). Any other
    // operand 1 that is no immediate gives no index (0).
    int64_t K = 0;
    const MachineOperand *At = &pseudo.getOperand(0);
    for (unsigned Depth = 0; Depth < 4 && At->isReg() && Register::isVirtualRegister(At->getReg()); ++Depth) {
        // A bundle header repeats its members' definitions: not the one.
        const MachineInstr *Def = nullptr;
        for (const MachineInstr &D : MRI->def_instructions(At->getReg()))
            if (!D.isBundle()) {
                Def = &D;
                break;
            }
        if (Def == nullptr || Def->getNumOperands() < 2)
            break;
        At = &Def->getOperand(1);
        // The immediate is tested before the kind of instruction, so a constant move ends the
        // search just as well as the pseudo does.
        if (At->isImm()) {
            K = At->getImm();
            break;
        }
        if ((!Def->isCopy() && Def != &pseudo) || At->getSubReg() != 0)
            break;
    }
    // Index 0 and an index that was not found take the same form, which has no operand for operand
    // 0.
    if (K != 0) {
        begin(whenSet);
        for (unsigned I = 1; I <= 3; ++I)
            addOperand(pseudo.getOperand(I), 0);
        addOperand(pseudo.getOperand(0), 0).addImm(0).finish(0);
    } else {
        begin(whenZero);
        for (unsigned I = 1; I <= 3; ++I)
            addOperand(pseudo.getOperand(I), 0);
        finish(0);
    }
    // An index outside the 128 uniform registers names none.
    const TargetRegisterClass &Uniforms = Drovane::FAU32RegsRegClass;
    // Four index steps share one register: 20 names register 5 and 511 the last, 127. The implicit
    // definition tells later passes that the instruction writes it.
    if (K >= 0 && K / 4 < int64_t(Uniforms.getNumRegs()))
        MI->addOperand(MachineOperand::CreateReg(Uniforms.getRegister(unsigned(K / 4)), true, true));
}
