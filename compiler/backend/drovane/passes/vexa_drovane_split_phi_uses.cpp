#include "compiler/backend/drovane/passes/vexa_drovane_split_phi_uses.h"

#include "compiler/backend/drovane/isa/vexa_drovane_isa.h"

#include <llvm/ADT/DenseMap.h>
#include <llvm/ADT/PostOrderIterator.h>
#include <llvm/ADT/SmallPtrSet.h>
#include <llvm/ADT/SmallVector.h>
#include <llvm/CodeGen/MachineFunction.h>
#include <llvm/CodeGen/MachineFunctionPass.h>
#include <llvm/CodeGen/MachineInstr.h>
#include <llvm/CodeGen/MachineInstrBuilder.h>
#include <llvm/CodeGen/MachineRegisterInfo.h>
#include <llvm/CodeGen/TargetInstrInfo.h>
#include <llvm/CodeGen/TargetSubtargetInfo.h>

#include <utility>

using namespace llvm;

namespace {

// Among the PHIs of one block reading one register from one predecessor, the
// first keeps it and this many after it get copies of their own.
constexpr unsigned MaxCopies = 4;

bool pIsSplitClass(const TargetRegisterClass *RC)
{
    return RC != nullptr && (RC->getID() == Drovane::GPRegsRegClassID || RC->getID() == Drovane::GP64RegsRegClassID);
}

class DrovaneSplitPhiUses : public MachineFunctionPass {
  public:
    static char ID;
    DrovaneSplitPhiUses() : MachineFunctionPass(ID) {}

    StringRef getPassName() const override { return "SplitPhiUses"; }

    void getAnalysisUsage(AnalysisUsage &AU) const override
    {
        AU.setPreservesCFG();
        MachineFunctionPass::getAnalysisUsage(AU);
    }

    bool runOnMachineFunction(MachineFunction &MF) override
    {
        MRI = &MF.getRegInfo();
        TII = MF.getSubtarget().getInstrInfo();
        Copies.clear();
        Visited.clear();
        bool Changed = false;
        // Successors before the block: a predecessor already visited reaches
        // the block over a back edge.
        for (MachineBasicBlock *MBB : post_order(&MF))
            Changed |= processBlock(*MBB);
        return Changed;
    }

  private:
    bool processBlock(MachineBasicBlock &MBB)
    {
        Visited.insert(&MBB);
        InputCounts.clear();
        bool Changed = false;
        for (MachineInstr &MI : MBB) {
            if (!MI.isPHI())
                break;
            Changed |= processPhi(MI);
        }
        return Changed;
    }

    bool processPhi(MachineInstr &Phi)
    {
        bool Changed = false;
        for (unsigned I = 1; I + 1 < Phi.getNumOperands(); I += 2) {
            MachineOperand &In = Phi.getOperand(I);
            const MachineOperand &From = Phi.getOperand(I + 1);
            if (!In.isReg() || !From.isMBB() || Visited.count(From.getMBB()) != 0)
                continue;
            Register R = In.getReg();
            if (!R.isVirtual() || !pIsSplitClass(MRI->getRegClassOrNull(R)))
                continue;
            auto Inserted = InputCounts.insert({{R, From.getMBB()}, 0u});
            if (Inserted.second)
                continue;
            unsigned &Count = Inserted.first->second;
            if (Count >= MaxCopies)
                continue;
            Register Copy = getCopy(R, Count);
            if (!Copy.isValid())
                continue;
            In.setReg(Copy);
            ++Count;
            Changed = true;
        }
        return Changed;
    }

    // Copy K of R (creating it when it does not exist yet): a COPY of R, or
    // for a PHI-defined R a second PHI with the same inputs, right after R's
    // definition. An undefined R, or one a terminator defines (nothing may
    // follow it), has none.
    Register getCopy(Register R, unsigned K)
    {
        SmallVectorImpl<Register> &List = Copies[R];
        if (K < List.size())
            return List[K];
        MachineInstr *Def = MRI->getVRegDef(R);
        if (Def == nullptr || Def->isTerminator())
            return Register();
        MachineBasicBlock &MBB = *Def->getParent();
        // After the whole bundle that holds the definition.
        MachineBasicBlock::iterator After =
            std::next(MachineBasicBlock::iterator(&*getBundleStart(Def->getIterator())));
        Register New = MRI->createVirtualRegister(MRI->getRegClass(R));
        if (Def->isPHI()) {
            MachineInstr *Clone = MBB.getParent()->CloneMachineInstr(Def);
            Clone->getOperand(0).setReg(New);
            MBB.insert(After, Clone);
            for (MachineOperand &MO : Clone->uses())
                if (MO.isReg())
                    MO.setIsKill(false);
        } else {
            BuildMI(MBB, After, Def->getDebugLoc(), TII->get(TargetOpcode::COPY), New).addReg(R);
        }
        MRI->clearKillFlags(R);
        List.push_back(New);
        return New;
    }

    MachineRegisterInfo *MRI = nullptr;
    const TargetInstrInfo *TII = nullptr;
    DenseMap<Register, SmallVector<Register, MaxCopies>> Copies;
    SmallPtrSet<const MachineBasicBlock *, 16> Visited;
    DenseMap<std::pair<Register, const MachineBasicBlock *>, unsigned> InputCounts;
};

char DrovaneSplitPhiUses::ID = 0;

} // namespace

MachineFunctionPass *createDrovaneSplitPhiUsesPass()
{
    return new DrovaneSplitPhiUses();
}

const void *drovane_split_phi_uses_id()
{
    return &DrovaneSplitPhiUses::ID;
}
