#ifndef VEXA_DROVANE_INSTR_BUILDER_H
#define VEXA_DROVANE_INSTR_BUILDER_H

// The role-aware instruction builder: new Drovane instructions get their
// operands in the order of the operand roles, and each source is followed
// by its own modifier operand (a packed list of one value) without the
// caller asking. The machine passes and the custom inserters use it.

#include "compiler/backend/drovane/vexa_drovane_operand_cursor.h"

#include <llvm/ADT/SmallVector.h>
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
class TargetInstrInfo;
} // namespace llvm

// The packed list of one modifier value (0: the empty list).
constexpr uint64_t drovane_modlist_one(unsigned id)
{
    return id != 0 ? 0x10u | (uint64_t(id & 0xFF) << 8) : 0;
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

  private:
    void addModifierFor(uint32_t role, uint16_t modifier);
    // Writes the operand as given at the cursor's role, then its modifier.
    DrovaneInstrBuilder &addSource(const llvm::MachineOperand &operand, uint16_t modifier);
    void finishFlags();
};

#endif
