// Clause assembly over the bundle's members.

#include "compiler/backend/drovane/emit/vexa_drovane_clause_assembly.h"
#include "compiler/backend/drovane/clause/vexa_drovane_clause_queries.h"
#include "compiler/backend/drovane/isa/vexa_drovane_isa.h"
#include "compiler/backend/drovane/mc/vexa_drovane_clause.h"
#include "compiler/backend/drovane/mc/vexa_drovane_splits.h"

#include <llvm/CodeGen/MachineBasicBlock.h>
#include <llvm/CodeGen/MachineFunction.h>
#include <llvm/CodeGen/MachineInstr.h>
#include <llvm/CodeGen/TargetInstrInfo.h>
#include <llvm/CodeGen/TargetSubtargetInfo.h>
#include <llvm/IR/DebugInfoMetadata.h>
#include <llvm/MC/MCContext.h>
#include <llvm/MC/MCInst.h>

using namespace llvm;

namespace {

// 1114-1121 go out as 644-651.
void pRewriteOpcode(MachineInstr &MI)
{
    unsigned Op = MI.getOpcode();
    if (Op < drovane_opcode(1114) || Op > drovane_opcode(1121))
        return;
    const TargetInstrInfo *TII = MI.getMF()->getSubtarget().getInstrInfo();
    // Only the descriptor is swapped and the operands stay in place, so 1117, for instance,
    // becomes 647 with the same operand list.
    MI.setDesc(TII->get(Op - drovane_opcode(1114) + drovane_opcode(644)));
}

// The slot keeps the file of the location's scope (the scope itself when it
// is a file), its line and its column.
void pRecordSourcePosition(const MachineInstr &MI, DrovaneSlot &Slot)
{
    const DILocation *Loc = MI.getDebugLoc().get();
    if (Loc == nullptr)
        return;
    const DIScope *Scope = Loc->getScope();
    const DIFile *File = Scope == nullptr ? nullptr : isa<DIFile>(Scope) ? cast<DIFile>(Scope) : Scope->getFile();
    Slot.File = File != nullptr ? File->getFilename() : StringRef();
    Slot.Line = Loc->getLine();
    Slot.Column = Loc->getColumn();
}

DrovaneTuple &pNewTuple(DrovaneClause &K)
{
    // Both slots come into being together, so an ADD slot that no member reaches stays as the
    // constructor left it.
    K.Tuples.emplace_back(drovane_clause_is_64bit(K));
    return K.Tuples.back();
}

} // namespace

const DrovaneGpuCodeBlob *drovane_assemble_clause(MachineInstr &bundle, const MCSubtargetInfo &sti,
                                                  const MCRegisterInfo &mri, MCContext &ctx,
                                                  DrovaneOperandSymbolFn symbolOf, DrovaneClause &clause)
{
    MachineBasicBlock &MBB = *bundle.getParent();
    auto I = std::next(bundle.getIterator());
    // A leading member 342 with an immediate supplies the header word and takes no slot. Without
    // one, the header keeps the value it had on entry.
    if (I != MBB.instr_end() && I->isBundledWithPred() && I->getOpcode() == drovane_opcode(342) &&
        I->getNumOperands() > 0 && I->getOperand(0).isImm()) {
        clause.Header = static_cast<uint64_t>(I->getOperand(0).getImm());
        ++I;
    }
    // Only the first member after the header is looked up, so a pre-encoded sequence has to lead
    // its bundle. No tuple is built for it.
    if (I != MBB.instr_end() && I->isBundledWithPred())
        if (const DrovaneGpuCodeBlob *Blob = drovane_gpu_code_blob(I->getOpcode(), sti))
            return Blob;
    unsigned Placed = 0;
    for (; I != MBB.instr_end() && I->isBundledWithPred(); ++I) {
        MachineInstr &MI = *I;
        // Class 0 members must not advance Placed, or the next real instruction would land in the
        // wrong slot.
        if (drovane_clause_member_class(MI) == 0)
            continue;
        // The parity of Placed picks the slot. With three members, 0 and 1 fill the FMA and ADD of
        // the first tuple, and 2 opens a second tuple whose ADD stays unfilled.
        DrovaneTuple &T = Placed % 2 == 0 ? pNewTuple(clause) : clause.Tuples.back();
        DrovaneSlot &Slot = Placed % 2 == 0 ? T.Fma : T.Add;
        ++Placed;
        // The slot is already counted here, so a debug value that has a class uses it up and
        // leaves it as constructed.
        if (MI.isDebugValue())
            continue;
        // This has to come before the opcode is read, because the slot's opcode and the width its
        // operands are fitted to both follow the rewritten instruction.
        pRewriteOpcode(MI);
        Slot.Opcode = MI.getOpcode();
        pRecordSourcePosition(MI, Slot);
        for (const MachineOperand &MO : MI.operands()) {
            MCOperand Out;
            DrovaneOperandLowering R = drovane_lower_operand(MO, MI.getOpcode(), mri, ctx, symbolOf, Out);
            if (R == DROVANE_OPERAND_LOWERED)
                Slot.Operands.push_back(Out);
            else if (R == DROVANE_OPERAND_UNSUPPORTED)
                // Dropping it would shift the slot's operands; fail the compile.
                ctx.reportError(SMLoc(), "unsupported operand kind in a clause slot");
        }
    }
    // A bundle whose members all have class 0 still yields one tuple, so the clause is never
    // handed on without any.
    if (clause.Tuples.empty())
        pNewTuple(clause);
    drovane_expand_mc_alternatives(clause, &mri);
    return nullptr;
}
