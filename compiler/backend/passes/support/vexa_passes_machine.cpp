#include "compiler/backend/passes/support/vexa_passes_machine.h"

#include "compiler/backend/passes/support/vexa_passes_memory_location.h"

#include <llvm/ADT/SmallVector.h>
#include <llvm/Analysis/AliasAnalysis.h>
#include <llvm/Analysis/MemoryLocation.h>
#include <llvm/CodeGen/MachineBasicBlock.h>
#include <llvm/CodeGen/MachineFunction.h>
#include <llvm/CodeGen/MachineInstr.h>
#include <llvm/CodeGen/MachineMemOperand.h>
#include <llvm/CodeGen/MachineOperand.h>
#include <llvm/CodeGen/PseudoSourceValue.h>
#include <llvm/IR/Metadata.h>

#include <utility>

using namespace llvm;

namespace vexa {

namespace {

bool vexapHasAliasMetadata(const MachineMemOperand &MMO)
{
    const AAMDNodes Info = MMO.getAAInfo();
    return Info.TBAA != nullptr || Info.Scope != nullptr || Info.NoAlias != nullptr;
}

int vexapFixedStackIndex(const MachineMemOperand &MMO, bool &Found)
{
    const PseudoSourceValue *PSV = MMO.getPseudoValue();
    Found = PSV != nullptr && PSV->kind() == PseudoSourceValue::FixedStack;
    return Found ? static_cast<const FixedStackPseudoSourceValue *>(PSV)->getFrameIndex() : 0;
}

// A location without a pointer carries only the access's metadata, which
// only the metadata-based analyses may be asked about.
bool vexapMetadataSaysNoAlias(const MachineMemOperand &A, const MachineMemOperand &B)
{
    const MemoryLocation LocA(nullptr, LocationSize::beforeOrAfterPointer(), A.getAAInfo());
    const MemoryLocation LocB(nullptr, LocationSize::beforeOrAfterPointer(), B.getAAInfo());
    return vexa_metadata_rules_out_alias(LocA, LocB);
}

// A register operand that stops being one is let go of its tie partner
// first, or the partner would stay tied to an operand that is no register.
void vexapUntie(MachineOperand &D)
{
    if (D.isReg() && D.isTied() && D.getParent() != nullptr)
        D.getParent()->untieRegOperand(D.getParent()->getOperandNo(&D));
}

// Whether a block operand can be put at D's index: explicit operands go in
// before the implicit registers at the end of an instruction.
bool vexapCanRebuildAt(const MachineOperand &D)
{
    const MachineInstr *MI = D.getParent();
    if (MI == nullptr)
        return true;
    const MachineBasicBlock *B = MI->getParent();
    if (B == nullptr || B->getParent() == nullptr)
        return false;
    const unsigned Index = MI->getOperandNo(&D);
    if (Index == 0 || MI->isInlineAsm())
        return true;
    const MachineOperand &Before = MI->getOperand(Index - 1);
    return !(Before.isReg() && Before.isImplicit());
}

// LLVM has no ChangeToMBB: the operand list from D on is taken off and put
// back with the block in D's place, so D keeps its index and the operands
// after it keep theirs, their use lists and their ties.
void vexapRebuildAsBlock(MachineOperand &D, MachineBasicBlock *Block, unsigned TargetFlags)
{
    MachineInstr *MI = D.getParent();
    if (MI == nullptr) {
        D = MachineOperand::CreateMBB(Block, TargetFlags);
        return;
    }
    MachineFunction &MF = *MI->getParent()->getParent();
    vexapUntie(D);
    const unsigned Index = MI->getOperandNo(&D);
    SmallVector<std::pair<unsigned, unsigned>, 4> Ties;
    for (unsigned I = 0; I < MI->getNumOperands(); ++I) {
        const MachineOperand &MO = MI->getOperand(I);
        if (!MO.isReg() || !MO.isDef() || !MO.isTied())
            continue;
        const unsigned Use = MI->findTiedOperandIdx(I);
        if (I > Index || Use > Index)
            Ties.push_back({I, Use});
    }
    SmallVector<MachineOperand, 8> Tail;
    for (unsigned I = Index + 1; I < MI->getNumOperands(); ++I)
        Tail.push_back(MI->getOperand(I));
    while (MI->getNumOperands() > Index)
        MI->RemoveOperand(MI->getNumOperands() - 1);
    MI->addOperand(MF, MachineOperand::CreateMBB(Block, TargetFlags));
    for (const MachineOperand &MO : Tail)
        MI->addOperand(MF, MO);
    // addOperand ties again what the instruction description ties; the
    // others (inline assembly) are tied back here.
    for (const std::pair<unsigned, unsigned> &Tie : Ties)
        if (!MI->getOperand(Tie.first).isTied() && !MI->getOperand(Tie.second).isTied())
            MI->tieOperands(Tie.first, Tie.second);
}

} // namespace

bool vexa_mem_accesses_disjoint(const MachineInstr &A, const MachineInstr &B, AAResults *AA)
{
    if (!A.hasOneMemOperand() || !B.hasOneMemOperand())
        return false;
    const MachineMemOperand &MA = **A.memoperands_begin();
    const MachineMemOperand &MB = **B.memoperands_begin();
    if (MA.isInvariant() || MB.isInvariant())
        return true;
    bool FixedA = false;
    bool FixedB = false;
    const int IndexA = vexapFixedStackIndex(MA, FixedA);
    const int IndexB = vexapFixedStackIndex(MB, FixedB);
    if (FixedA && FixedB && IndexA != IndexB)
        return true;
    if (!vexapHasAliasMetadata(MB) || !vexapHasAliasMetadata(MA))
        return false;
    const bool IrA = MA.getPseudoValue() == nullptr && MA.getValue() != nullptr;
    const bool IrB = MB.getPseudoValue() == nullptr && MB.getValue() != nullptr;
    if (IrA && IrB)
        return false;
    if (AA == nullptr)
        return false;
    return vexapMetadataSaysNoAlias(MA, MB);
}

void vexa_mo_assign(MachineOperand &D, const MachineOperand &S)
{
    // Read S first: it may be D itself or another operand of D's
    // instruction, which the rebuild below moves.
    switch (S.getType()) {
    case MachineOperand::MO_Immediate:
        vexapUntie(D);
        D.ChangeToImmediate(S.getImm(), S.getTargetFlags());
        return;
    case MachineOperand::MO_FPImmediate:
        vexapUntie(D);
        D.ChangeToFPImmediate(S.getFPImm(), S.getTargetFlags());
        return;
    case MachineOperand::MO_ExternalSymbol:
        vexapUntie(D);
        D.ChangeToES(S.getSymbolName(), S.getTargetFlags());
        return;
    case MachineOperand::MO_GlobalAddress:
        vexapUntie(D);
        D.ChangeToGA(S.getGlobal(), S.getOffset(), S.getTargetFlags());
        return;
    case MachineOperand::MO_MachineBasicBlock: {
        MachineBasicBlock *Block = S.getMBB();
        const unsigned Flags = S.getTargetFlags();
        if (!vexapCanRebuildAt(D))
            return;
        vexapRebuildAsBlock(D, Block, Flags);
        return;
    }
    case MachineOperand::MO_Register: {
        const Register Reg = S.getReg();
        const unsigned SubReg = S.getSubReg();
        const bool Def = S.isDef();
        const bool Kill = !Def && S.isKill();
        const bool Dead = Def && S.isDead();
        const bool Implicit = S.isImplicit();
        const bool Undef = S.isUndef();
        const bool Debug = S.isDebug();
        // ChangeToRegister keeps a register's tie; one that turns from use
        // to def or back cannot keep it.
        if (D.isReg() && D.isDef() != Def)
            vexapUntie(D);
        D.ChangeToRegister(Reg, Def, Implicit, Kill, Dead, Undef, Debug);
        D.setSubReg(SubReg);
        return;
    }
    default:
        // Outside the contract: the callers pass only the kinds above.
        return;
    }
}

} // namespace vexa
