/*
 * Turns a fused compare-and-branch whose taken target is the next block in layout into a compare
 * that writes a register and a branch that tests it. The pass tries the rewrite on each block in
 * turn. The rewrite first checks the shape of the terminators, the condition and the operands, and
 * leaves the block as it was if one of them does not fit. The new pair is built from operands of
 * the old pair, so the old instructions are erased last.
 */
#include "compiler/backend/drovane/passes/vexa_drovane_fp_branch_fixup.h"

#include "compiler/backend/drovane/inserter/vexa_drovane_instr_builder.h"
#include "compiler/backend/drovane/isa/vexa_drovane_isa.h"
#include "compiler/backend/drovane/isa/vexa_drovane_operand_cursor.h"
#include "compiler/backend/drovane/mc/vexa_drovane_modifiers.h"

#include <llvm/CodeGen/MachineFunction.h>
#include <llvm/CodeGen/MachineFunctionPass.h>
#include <llvm/CodeGen/MachineInstr.h>
#include <llvm/CodeGen/MachineRegisterInfo.h>
#include <llvm/CodeGen/TargetInstrInfo.h>
#include <llvm/CodeGen/TargetSubtargetInfo.h>
#include <llvm/IR/Function.h>

using namespace llvm;

namespace {

// The lane-modifier family of the compared sources.
constexpr unsigned LaneFamily = 132;
// The comparison's family in the trailing list.
constexpr unsigned ConditionFamily = 35;
constexpr unsigned ModGe = 83, ModLe = 102, ModH00 = 87, ModH11 = 91;

// Zero stands for a list that is absent or not an immediate, so callers need no separate check.
uint64_t pRoleList(const MachineInstr &MI, uint32_t Role)
{
    uint32_t I = drovane_operand_index_for_role(&MI.getDesc(), Role);
    if (I == DROVANE_NO_OPERAND || I >= MI.getNumOperands() || !MI.getOperand(I).isImm())
        return 0;
    return uint64_t(MI.getOperand(I).getImm());
}

// The pointer is into MI's own operand array and is good only while MI exists.
const MachineOperand *pRoleOperand(const MachineInstr &MI, uint32_t Role)
{
    uint32_t I = drovane_operand_index_for_role(&MI.getDesc(), Role);
    return I != DROVANE_NO_OPERAND && I < MI.getNumOperands() ? &MI.getOperand(I) : nullptr;
}

// 390 compares lanes of both halves (h00, h11); 391 keeps the half.
uint16_t pTranslateLane(uint64_t List, bool Is391)
{
    // With any other lane modifier, or with none, the result is 0 and the new compare's source
    // carries no lane.
    unsigned Id = drovane_modlist_get(List, LaneFamily);
    if (Id == DROVANE_MOD_H0)
        return Is391 ? DROVANE_MOD_H0 : ModH00;
    if (Id == DROVANE_MOD_H1)
        return Is391 ? DROVANE_MOD_H1 : ModH11;
    return 0;
}

bool pRewriteBlock(MachineBasicBlock &MBB, const TargetInstrInfo &TII, MachineRegisterInfo &MRI)
{
    MachineBasicBlock *TBB = nullptr, *FBB = nullptr;
    SmallVector<MachineOperand, 4> Cond;
    // analyzeBranch returns true when it cannot make sense of the terminators; the last argument
    // forbids it to change them.
    if (TII.analyzeBranch(MBB, TBB, FBB, Cond, false))
        return false;
    // The rewrite pays off only for a taken target that is the next block plus a second jump
    // elsewhere; a null FBB means there is no such jump. The end test must come before Next is
    // dereferenced.
    MachineFunction::iterator Next = std::next(MBB.getIterator());
    if (Next == MBB.getParent()->end() || TBB != &*Next || FBB == nullptr)
        return false;

    MachineBasicBlock::iterator L = MBB.getLastNonDebugInstr();
    if (L == MBB.end() || L == MBB.begin())
        return false;
    MachineBasicBlock::iterator P = std::prev(L);
    bool Is391 = P->getOpcode() == Drovane::DRV0391;
    if (P->getOpcode() != Drovane::DRV0390 && !Is391)
        return false;

    // Only the four relational conditions are taken. None of them can be replaced by its opposite,
    // because with a NaN operand both a < b and a >= b are false; hence the separate compare.
    unsigned Condition = drovane_modlist_get(pRoleList(*P, DROVANE_ROLE_TRAILING), ConditionFamily);
    if (Condition != ModGe && Condition != DROVANE_MOD_GT && Condition != ModLe && Condition != DROVANE_MOD_LT)
        return false;
    // The last instruction is the jump, and its first source is the block to go to when the
    // comparison fails.
    const MachineOperand *Other = pRoleOperand(*L, DROVANE_ROLE_SRC0);
    const MachineOperand *A = pRoleOperand(*P, DROVANE_ROLE_SRC0);
    const MachineOperand *B = pRoleOperand(*P, DROVANE_ROLE_SRC0 + 1);
    if (Other == nullptr || A == nullptr || B == nullptr)
        return false;

    DrovaneInstrBuilder Builder(MBB, nullptr, P->getDebugLoc(), TII, MRI, MBB.getParent()->getFunction().getContext());
    uint32_t R = 0;
    Builder.beginWithResult(Is391 ? Drovane::DRV0765 : Drovane::DRV0767, &R);
    if (R == 0) {
        // No register class for the compare's result: take the compare back.
        Builder.MI->eraseFromParent();
        return false;
    }
    // The list is packed a byte per entry: for ModGe, 83 or 0x53, the two low bytes are 0x5320 and
    // the result modifier sits above them.
    Builder.addOperand(*A, pTranslateLane(pRoleList(*P, DROVANE_ROLE_MOD0), Is391))
        .addOperand(*B, pTranslateLane(pRoleList(*P, DROVANE_ROLE_MOD0 + 1), Is391))
        .finishWithList(0x20u | uint64_t(Condition) << 8 | uint64_t(DROVANE_MOD_M1) << 16);

    // EQ makes the branch leave for the other block when the comparison did not hold. The
    // successor list needs no update, since the same two blocks follow.
    Builder.begin(Is391 ? Drovane::DRV0381 : Drovane::DRV0380)
        .addReg(R, Is391 ? 0u : unsigned(DROVANE_MOD_H0))
        .addOperand(*Other, 0)
        .finish(DROVANE_MOD_EQ);

    // Other points into L, and A and B into P, so neither may go before both new instructions are
    // finished.
    L->eraseFromParent();
    P->eraseFromParent();
    return true;
}

class DrovaneFPBranchFixup : public MachineFunctionPass {
  public:
    static char ID;
    DrovaneFPBranchFixup() : MachineFunctionPass(ID) {}

    StringRef getPassName() const override { return "Drovane FP Branch Fixup"; }

    bool runOnMachineFunction(MachineFunction &MF) override
    {
        const TargetInstrInfo &TII = *MF.getSubtarget().getInstrInfo();
        MachineRegisterInfo &MRI = MF.getRegInfo();
        bool Changed = false;
        for (MachineBasicBlock &MBB : MF)
            Changed |= pRewriteBlock(MBB, TII, MRI);
        return Changed;
    }
};

// LLVM identifies the pass by the address of ID; the value is not used.
char DrovaneFPBranchFixup::ID = 0;

} // namespace

MachineFunctionPass *createDrovaneFPBranchFixup()
{
    return new DrovaneFPBranchFixup();
}

const void *drovane_fp_branch_fixup_id()
{
    return &DrovaneFPBranchFixup::ID;
}
