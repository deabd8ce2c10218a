/*
 * Creates machine instructions one at a time, placing each in the block at once and then appending
 * its operands. A begin call loads the opcode's descriptor and sets a cursor on its first source;
 * each added source takes the cursor's slot, brings its modifier list if the opcode has one, and
 * moves the cursor on. A finish call adds the trailing list and the current flags and closes the
 * instruction, after which further operands are ignored until the next begin. PHI and COPY take a
 * separate path that leaves this state alone.
 */
#include "compiler/backend/drovane/inserter/vexa_drovane_instr_builder.h"

#include "compiler/backend/drovane/isa/vexa_drovane_register_info.h"
#include "compiler/backend/drovane/mc/vexa_drovane_instr_tables.h"

#include <llvm/CodeGen/MachineBasicBlock.h>
#include <llvm/CodeGen/MachineFunction.h>
#include <llvm/CodeGen/MachineInstr.h>
#include <llvm/CodeGen/MachineInstrBuilder.h>
#include <llvm/CodeGen/MachineRegisterInfo.h>
#include <llvm/CodeGen/TargetInstrInfo.h>
#include <llvm/IR/Constants.h>

using namespace llvm;

DrovaneInstrBuilder::DrovaneInstrBuilder(MachineBasicBlock &block, MachineInstr *insertPt, const DebugLoc &dl,
                                         const TargetInstrInfo &tii, MachineRegisterInfo &mri, LLVMContext &ctx)
    : MBB(&block), InsertPt(insertPt), DL(dl), TII(&tii), MRI(&mri), Ctx(&ctx)
{
    Cursor.descriptor = nullptr;
    Cursor.index = 0;
    Cursor.end();
    // The top of the stack is read for each new instruction, so it must never be empty.
    FlagStack.push_back(0);
}

MachineInstr *DrovaneInstrBuilder::insertNew(unsigned opcode)
{
    MachineFunction &Fn = *MBB->getParent();
    MachineInstr *New = Fn.CreateMachineInstr(TII->get(opcode), DL);
    // Generic instructions never reach finish; they get the flags here.
    New->setFlags(FlagStack.back());
    // The insertion point counts only while it lies in the current block. Once the builder has
    // moved to another block, or has no such point, instructions go to the block's end in the
    // order they are made.
    if (InsertPt != nullptr && InsertPt->getParent() == MBB) {
        if (InsertPt->isBundledWithPred())
            // The instruction-level insert joins the bundle.
            MBB->insert(MachineBasicBlock::instr_iterator(InsertPt), New);
        else
            MBB->insert(MachineBasicBlock::iterator(InsertPt), New);
    } else {
        MBB->push_back(New);
    }
    // Kept for insertGeneric, which needs the function to wrap the new instruction.
    MF = &Fn;
    return New;
}

DrovaneInstrBuilder &DrovaneInstrBuilder::begin(unsigned opcode)
{
    MachineInstr *New = insertNew(opcode);
    MI = New;
    drovane_lookup_instr_desc(&Desc, opcode);
    drovane_operand_cursor_start(&Cursor, Desc, DROVANE_FILTER_SRCS);
    // The cursor is closed when the first entry is no source, so operands are then appended
    // without stepping through slots.
    if (Cursor.atEnd() || Cursor.role < DROVANE_ROLE_SRC0 || Cursor.role >= DROVANE_ROLE_MOD0)
        Cursor.end();
    Finished = false;
    return *this;
}

// Picks the result's register class from the opcode's width class: 0 gives GPRegs, 1 gives
// GP64Regs. For other classes no register is made and *result is left as it was, so the caller
// must not read it.
DrovaneInstrBuilder &DrovaneInstrBuilder::beginWithResult(unsigned opcode, uint32_t *result)
{
    const TargetRegisterClass *RC = nullptr;
    switch (drovane_instr_width_class(opcode)) {
    case 0:
        RC = &Drovane::GPRegsRegClass;
        break;
    case 1:
        RC = &Drovane::GP64RegsRegClass;
        break;
    default:
        break;
    }
    Register Reg;
    if (RC != nullptr) {
        Reg = MRI->createVirtualRegister(RC);
        *result = Reg;
    }
    begin(opcode);
    // The definition goes in straight after begin, ahead of the sources, as machine operand order
    // demands.
    if (RC != nullptr)
        MI->addOperand(MachineOperand::CreateReg(Reg, true));
    return *this;
}

void DrovaneInstrBuilder::addModifierFor(uint32_t role, uint64_t list)
{
    if (role < DROVANE_ROLE_SRC0 || role >= DROVANE_ROLE_MOD0)
        return;
    // A source's modifier role lies six above its own role. Where the opcode has no such operand
    // the list is dropped silently, because an extra immediate would shift the operands that
    // follow.
    if (drovane_operand_index_for_role(Desc, role + 6) == DROVANE_NO_OPERAND)
        return;
    MI->addOperand(MachineOperand::CreateImm(int64_t(list)));
}

DrovaneInstrBuilder &DrovaneInstrBuilder::addSource(const MachineOperand &operand, uint64_t list)
{
    if (MI == nullptr || Finished)
        return *this;
    MI->addOperand(operand);
    // The role has to be read before the cursor advances, or the list would be matched to the next
    // source.
    addModifierFor(Cursor.role, list);
    if (!Cursor.atEnd())
        Cursor.next();
    return *this;
}

// Registers are rebuilt as plain uses: the number is kept, while a sub-register index and kill or
// def flags of the original are not. Operands that are neither registers nor immediates are passed
// on as they are.
DrovaneInstrBuilder &DrovaneInstrBuilder::addOperand(const MachineOperand &operand, uint16_t modifier)
{
    if (operand.isReg())
        return addSource(MachineOperand::CreateReg(operand.getReg(), false), drovane_modlist_one(modifier));
    if (operand.isImm())
        return addSource(MachineOperand::CreateImm(operand.getImm()), drovane_modlist_one(modifier));
    return addSource(operand, drovane_modlist_one(modifier));
}

DrovaneInstrBuilder &DrovaneInstrBuilder::addReg(uint32_t reg, uint16_t modifier)
{
    return addSource(MachineOperand::CreateReg(reg, false), drovane_modlist_one(modifier));
}

// Leaves the cursor where it is, so it has to be called before the first source.
DrovaneInstrBuilder &DrovaneInstrBuilder::addDef(uint32_t reg)
{
    if (MI != nullptr && !Finished)
        MI->addOperand(MachineOperand::CreateReg(reg, true));
    return *this;
}

DrovaneInstrBuilder &DrovaneInstrBuilder::addMBB(MachineBasicBlock *block)
{
    return addSource(MachineOperand::CreateMBB(block), 0);
}

DrovaneInstrBuilder &DrovaneInstrBuilder::addRegWithCode114(uint32_t reg)
{
    return addReg(reg, 114);
}

DrovaneInstrBuilder &DrovaneInstrBuilder::addLow(uint32_t reg, uint16_t code)
{
    return addSubRegWithModifier(reg, Drovane::subreg_0, code);
}

DrovaneInstrBuilder &DrovaneInstrBuilder::addHigh(uint32_t reg, uint16_t code)
{
    return addSubRegWithModifier(reg, Drovane::subreg_1, code);
}

DrovaneInstrBuilder &DrovaneInstrBuilder::addImm(int64_t value)
{
    return addSource(MachineOperand::CreateImm(value), 0);
}

void DrovaneInstrBuilder::finishFlags()
{
    // setFlags keeps the two bundle flags the block maintains.
    MI->setFlags(FlagStack.back());
    Finished = true;
}

DrovaneInstrBuilder &DrovaneInstrBuilder::finishWithList(uint64_t list)
{
    if (MI == nullptr || Finished)
        return *this;
    // Opcodes without a trailing operand take none, and the list given by the caller is then
    // ignored.
    if (drovane_operand_index_for_role(Desc, DROVANE_ROLE_TRAILING) != DROVANE_NO_OPERAND)
        MI->addOperand(MachineOperand::CreateImm(int64_t(list)));
    finishFlags();
    return *this;
}

DrovaneInstrBuilder &DrovaneInstrBuilder::finish(uint16_t modifier)
{
    return finishWithList(drovane_modlist_one(modifier));
}

DrovaneInstrBuilder &DrovaneInstrBuilder::finishWithCodes(uint16_t first, uint16_t second)
{
    return finishWithList(drovane_modlist_two(first, second));
}

DrovaneInstrBuilder &DrovaneInstrBuilder::startInstrWithDef(unsigned opcode, uint32_t reg)
{
    return begin(opcode).addDef(reg);
}

// The overload decides the constant's type: a float argument makes a single-precision immediate, a
// double argument a double-precision one.
DrovaneInstrBuilder &DrovaneInstrBuilder::addFPImm(float value)
{
    return addSource(MachineOperand::CreateFPImm(ConstantFP::get(*Ctx, APFloat(value))), 0);
}

DrovaneInstrBuilder &DrovaneInstrBuilder::addFPImm(double value)
{
    return addSource(MachineOperand::CreateFPImm(ConstantFP::get(*Ctx, APFloat(value))), 0);
}

DrovaneInstrBuilder &DrovaneInstrBuilder::addImmWithModifier(int64_t value, uint16_t code)
{
    return addSource(MachineOperand::CreateImm(value), drovane_modlist_one(code));
}

DrovaneInstrBuilder &DrovaneInstrBuilder::addRegWithModifier(uint32_t reg, uint16_t first, uint16_t second)
{
    return addSource(MachineOperand::CreateReg(reg, false), drovane_modlist_two(first, second));
}

DrovaneInstrBuilder &DrovaneInstrBuilder::addSubRegWithModifier(uint32_t reg, unsigned subReg, uint16_t code)
{
    return addSource(MachineOperand::CreateReg(reg, false, false, false, false, false, false, subReg),
                     drovane_modlist_one(code));
}

// The operand stores the pointer and not the text, so name must outlive the instruction.
DrovaneInstrBuilder &DrovaneInstrBuilder::addExternalSymbol(const char *name, unsigned targetFlags, uint16_t code)
{
    return addSource(MachineOperand::CreateES(name, targetFlags), drovane_modlist_one(code));
}

// Does not touch the instruction being built, its cursor or its finished state, so a generic
// instruction needs no finish call.
MachineInstrBuilder DrovaneInstrBuilder::insertGeneric(unsigned opcode, uint32_t def)
{
    MachineInstr *New = insertNew(opcode);
    MachineInstrBuilder B(*MF, New);
    B.addReg(def, RegState::Define);
    return B;
}

DrovaneInstrBuilder &DrovaneInstrBuilder::buildPhi(uint32_t def, uint32_t reg1, MachineBasicBlock *block1,
                                                   uint32_t reg2, MachineBasicBlock *block2)
{
    // Inserted at the current position like any other instruction; the caller must be at the head
    // of the block, before its first ordinary instruction.
    insertGeneric(TargetOpcode::PHI, def).addReg(reg1).addMBB(block1).addReg(reg2).addMBB(block2);
    return *this;
}

DrovaneInstrBuilder &DrovaneInstrBuilder::copyToNewReg(const MachineOperand &operand, SmallVectorImpl<uint32_t> &regs)
{
    // The operand must be a virtual register; the copy gets the same class and takes the whole
    // register, without any sub-register index.
    Register Reg = MRI->createVirtualRegister(MRI->getRegClass(operand.getReg()));
    insertGeneric(TargetOpcode::COPY, Reg).addReg(operand.getReg());
    regs.push_back(Reg);
    return *this;
}
