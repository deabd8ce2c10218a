#ifndef VEXA_DROVANE_INSTR_BUILDER_H
#define VEXA_DROVANE_INSTR_BUILDER_H

// The role-aware instruction builder: new Drovane instructions get their
// operands in the order of the operand roles, and each source is followed
// by its own modifier operand (a packed list of one value) without the
// caller asking. The machine passes and the custom inserters use it.

#include "compiler/backend/drovane/isa/vexa_drovane_operand_cursor.h"

#include <llvm/ADT/SmallVector.h>
#include <llvm/CodeGen/Register.h>
#include <llvm/IR/DebugLoc.h>

#include <cstdint>

namespace llvm {
class LLVMContext;
class MachineBasicBlock;
class MachineFunction;
class MachineInstr;
class MachineOperand;
class MachineRegisterInfo;
class MCInstrDesc;
class MachineInstrBuilder;
class DrovaneSubtarget;
class TargetInstrInfo;
} // namespace llvm

// The packed list of one modifier value (0: the empty list).
constexpr uint64_t drovane_modlist_one(unsigned id)
{
    return id != 0 ? 0x10u | (uint64_t(id & 0xFF) << 8) : 0;
}

// The packed list of two codes; the second is kept only with the first.
constexpr uint64_t drovane_modlist_two(unsigned first, unsigned second)
{
    return first == 0    ? 0
           : second == 0 ? drovane_modlist_one(first)
                         : 0x20u | (uint64_t(first & 0xFF) << 8) | (uint64_t(second & 0xFF) << 16);
}

// Lives on its user's stack; owns nothing but its debug location and the
// flag stack.
struct DrovaneInstrBuilder {
    llvm::MachineFunction *MF = nullptr;
    llvm::MachineInstr *MI = nullptr;
    llvm::MachineBasicBlock *MBB;
    // New instructions go before it; null for the end of the block.
    llvm::MachineInstr *InsertPt;
    llvm::DebugLoc DL;
    const llvm::TargetInstrInfo *TII;
    const llvm::MCInstrDesc *Desc = nullptr;
    llvm::MachineRegisterInfo *MRI;
    llvm::LLVMContext *Ctx;
    DrovaneOperandCursor Cursor;
    bool Finished = true;
    // The top entry is given to every finished instruction.
    llvm::SmallVector<uint32_t, 4> FlagStack;

    DrovaneInstrBuilder(llvm::MachineBasicBlock &block, llvm::MachineInstr *insertPt, const llvm::DebugLoc &dl,
                        const llvm::TargetInstrInfo &tii, llvm::MachineRegisterInfo &mri, llvm::LLVMContext &ctx);

    // Creates and inserts an instruction of the LLVM opcode and puts the
    // cursor on its first source.
    DrovaneInstrBuilder &begin(unsigned opcode);
    // The same with a new virtual register of the opcode's width class
    // (GPRegs or GP64Regs) as its definition; any other class creates none
    // and leaves *result unchanged.
    DrovaneInstrBuilder &beginWithResult(unsigned opcode, uint32_t *result);
    // Adds the operand at the cursor's role (a register as a plain use, an
    // immediate without target flags, anything else whole), the source's
    // modifier list of the one value when the role has one, and advances.
    DrovaneInstrBuilder &addOperand(const llvm::MachineOperand &operand, uint16_t modifier);
    DrovaneInstrBuilder &addReg(uint32_t reg, uint16_t modifier = 0);
    // The custom inserters' operand operations. A definition takes no role;
    // every other operand is the source at the cursor, with its modifier.
    DrovaneInstrBuilder &addDef(uint32_t reg);
    DrovaneInstrBuilder &addMBB(llvm::MachineBasicBlock *block);
    DrovaneInstrBuilder &addRegWithCode114(uint32_t reg);
    // The register read through its low (subreg_0) or high (subreg_1) word;
    // code 0 gives the empty modifier list.
    DrovaneInstrBuilder &addLow(uint32_t reg, uint16_t code);
    DrovaneInstrBuilder &addHigh(uint32_t reg, uint16_t code);
    DrovaneInstrBuilder &addImm(int64_t value);
    // The trailing list of the one value when the instruction has a
    // trailing operand; then the flags and the finished flag.
    DrovaneInstrBuilder &finish(uint16_t modifier);
    // The same with a whole packed list as the trailing operand.
    DrovaneInstrBuilder &finishWithList(uint64_t list);
    DrovaneInstrBuilder &finishWithCodes(uint16_t first, uint16_t second);

    DrovaneInstrBuilder &startInstrWithDef(unsigned opcode, uint32_t reg);
    // Floating-point immediates: a float or a double constant.
    DrovaneInstrBuilder &addFPImm(float value);
    DrovaneInstrBuilder &addFPImm(double value);
    DrovaneInstrBuilder &addImmWithModifier(int64_t value, uint16_t code);
    DrovaneInstrBuilder &addRegWithModifier(uint32_t reg, uint16_t first, uint16_t second);
    DrovaneInstrBuilder &addSubRegWithModifier(uint32_t reg, unsigned subReg, uint16_t code);
    // The symbol's target flags select its half; the modifier carries code.
    DrovaneInstrBuilder &addExternalSymbol(const char *name, unsigned targetFlags, uint16_t code);
    // A two-input PHI at the insertion point.
    DrovaneInstrBuilder &buildPhi(uint32_t def, uint32_t reg1, llvm::MachineBasicBlock *block1, uint32_t reg2,
                                  llvm::MachineBasicBlock *block2);
    // A COPY of the register operand into a new register of its class,
    // which is appended to `regs`.
    DrovaneInstrBuilder &copyToNewReg(const llvm::MachineOperand &operand, llvm::SmallVectorImpl<uint32_t> &regs);

    // The custom inserter's expansions; they write before the insertion
    // point and make their temporaries as new virtual registers.
    void expandIntMulAdd(unsigned opcode, uint32_t def, uint32_t b, uint32_t c, uint32_t d,
                         const llvm::DrovaneSubtarget &subtarget);
    void expandMul64(uint32_t def, uint32_t x, uint32_t y);
    void expandAbs64(uint32_t def, uint32_t x);
    void expandCmp64(unsigned compare, uint32_t def, uint32_t x, uint32_t y, uint16_t first, uint16_t second);
    void expandLogF32(uint32_t def, uint32_t x);
    // A zero *def makes a new result register.
    void expandI64ToF32(uint32_t source, uint32_t *def, uint16_t rounding, bool isSigned);
    void expandBitScan64(uint32_t def, uint32_t x);
    void expandExpF32(uint32_t def, uint32_t x);
    void expandF32Special(uint32_t def, uint32_t x);
    // def = 1 / sqrt(x) by six instructions, x read through the
    // sub-register (0: the whole register); expandF32Special reads its low
    // word.
    void expandRsqrt(uint32_t def, uint32_t x, unsigned subReg);
    // Builds `whenSet` (the uniform's word index non-zero) or `whenZero` for
    // the pseudo, defining the uniform register it touches; the caller
    // erases the pseudo.
    void expandUniformAccess(llvm::MachineInstr &pseudo, unsigned whenSet, unsigned whenZero);

    // Helpers the expansions share. A generic instruction (COPY, PHI,
    // IMPLICIT_DEF, INSERT_SUBREG) of the definition at the insertion point.
    llvm::MachineInstrBuilder insertGeneric(unsigned opcode, uint32_t def);
    // A new GPRegs (GP64Regs when wide) register.
    uint32_t newReg(bool wide);
    // def = the 64-bit register of the two words; loSub reads the low word
    // as a sub-register of lo.
    void pair(uint32_t def, uint32_t lo, uint32_t hi, unsigned loSub = 0);
    // Begins `opcode` with a new result register (GPRegs when its width
    // class has none) and returns the register.
    uint32_t op(unsigned opcode);
    // reg is a 64-bit pair whose high word is a 979 of 0.
    bool highWordKnownZero(uint32_t reg) const;

  private:
    void addModifierFor(uint32_t role, uint64_t list);
    // Writes the operand as given at the cursor's role, then its modifier.
    DrovaneInstrBuilder &addSource(const llvm::MachineOperand &operand, uint64_t list);
    void finishFlags();
    // Puts a new instruction at the insertion point (joining its bundle),
    // with the top of the flag stack.
    llvm::MachineInstr *insertNew(unsigned opcode);
};

#endif
