/*
 * Shortens the overlap of a PHI's value with the value that the same block computes to feed it.
 * vexa_phi_hoist_users walks the leading PHIs of each block and asks pHoistable, which finds the
 * PHI's only user and, through pLocalDef, the definition of an input made in that block. A user
 * standing after that definition is moved to just before it. The function must be in SSA form, and
 * no liveness analysis is updated by the move, so vexa_phi_hoist_applies refuses when one is
 * present.
 */
#include "compiler/llvm-changes/ir/vexa_llx_phi_hoist.h"
#include "compiler/llvm-changes/support/vexa_llx_triple.h"

#include <llvm/CodeGen/MachineBasicBlock.h>
#include <llvm/CodeGen/MachineFunction.h>
#include <llvm/CodeGen/MachineInstr.h>
#include <llvm/CodeGen/MachineInstrBundle.h>
#include <llvm/CodeGen/MachineRegisterInfo.h>
#include <llvm/Target/TargetMachine.h>

using namespace llvm;

namespace vexa {

namespace {

// A definition of an input that the block itself makes: not a PHI.
MachineInstr *pLocalDef(MachineRegisterInfo &MRI, const MachineOperand &Input, const MachineBasicBlock &MBB)
{
    if (!Input.isReg() || !Input.getReg().isVirtual())
        return nullptr;
    MachineInstr *D = MRI.getVRegDef(Input.getReg());
    if (D == nullptr || D->getParent() != &MBB || D->isPHI())
        return nullptr;
    return D;
}

// The user of P to move and the definition to move it above, or false.
bool pHoistable(MachineRegisterInfo &MRI, MachineInstr &P, MachineInstr *&U, MachineInstr *&D)
{
    MachineBasicBlock &MBB = *P.getParent();
    if (!P.getOperand(0).isReg())
        return false;
    Register R = P.getOperand(0).getReg();
    if (!R.isVirtual() || !MRI.hasOneUse(R))
        return false;
    // A two-input PHI has five operands: its result, then a value and a block for each input, so
    // the values are operands 1 and 3.
    if (P.getNumOperands() != 5 || P.getOperand(1).isUndef() || P.getOperand(3).isUndef())
        return false;
    U = MRI.use_begin(R)->getParent();
    if (U->getParent() != &MBB || U->isPHI())
        return false;
    // Claiming that a store was seen makes isSafeToMove refuse ordinary loads, as the instructions
    // passed over are not searched for stores.
    bool SawStore = true;
    if (!U->isSafeToMove(nullptr, SawStore))
        return false;
    unsigned VirtualReads = 0;
    for (unsigned I = U->getNumExplicitDefs(), E = U->getNumOperands(); I < E; ++I) {
        const MachineOperand &MO = U->getOperand(I);
        if (MO.isReg() && MO.getReg().isVirtual())
            ++VirtualReads;
    }
    // The PHI's result is the one register allowed, so the move cannot carry U above the
    // definition of another virtual operand.
    if (VirtualReads > 1)
        return false;
    D = pLocalDef(MRI, P.getOperand(1), MBB);
    if (D == nullptr)
        D = pLocalDef(MRI, P.getOperand(3), MBB);
    // When %n = add %p, 1 feeds %p, the user is itself the definition and there is nothing to move
    // above.
    if (D == nullptr || D == U)
        return false;
    // From the instruction after D's bundle.
    MachineBasicBlock::iterator From = getBundleEnd(D->getIterator());
    // Finding U from here on proves that it stands after D. Otherwise it is already above D and
    // stays put.
    for (MachineBasicBlock::iterator It = From, E = MBB.end(); It != E; ++It)
        if (&*It == U)
            return true;
    return false;
}

} // namespace

bool vexa_phi_hoist_applies(const MachineFunction &MF, bool HasLiveVariables, bool HasLiveIntervals)
{
    return triple::isSylmarkArch(MF.getTarget().getTargetTriple()) && !HasLiveVariables && !HasLiveIntervals;
}

bool vexa_phi_hoist_users(MachineFunction &MF)
{
    MachineRegisterInfo &MRI = MF.getRegInfo();
    bool Changed = false;
    for (MachineBasicBlock &MBB : MF) {
        for (MachineBasicBlock::iterator It = MBB.begin(), E = MBB.end(); It != E && It->isPHI(); ++It) {
            MachineInstr *U = nullptr, *D = nullptr;
            if (!pHoistable(MRI, *It, U, D))
                continue;
            // Out of the block and back in: its operands leave the use lists
            // and are entered again.
            MBB.remove(U);
            // D is never a PHI, so U lands below the PHIs and the walk over them stays valid.
            MBB.insert(D->getIterator(), U);
            Changed = true;
        }
    }
    return Changed;
}

} // namespace vexa
