#include "compiler/llvm-changes/codegen/vexa_llx_two_address.h"
#include "compiler/llvm-changes/support/vexa_llx_triple.h"

#include <llvm/ADT/DenseMap.h>
#include <llvm/ADT/SmallVector.h>
#include <llvm/CodeGen/LiveIntervals.h>
#include <llvm/CodeGen/MachineFunction.h>
#include <llvm/CodeGen/MachineFunctionPass.h>
#include <llvm/CodeGen/MachineInstr.h>
#include <llvm/CodeGen/MachineModuleInfo.h>
#include <llvm/CodeGen/MachineRegisterInfo.h>
#include <llvm/CodeGen/Passes.h>
#include <llvm/CodeGen/TargetRegisterInfo.h>
#include <llvm/CodeGen/TargetSubtargetInfo.h>
#include <llvm/InitializePasses.h>
#include <llvm/Pass.h>
#include <llvm/PassInfo.h>
#include <llvm/PassRegistry.h>
#include <llvm/Target/TargetMachine.h>

#include <memory>
#include <utility>

using namespace llvm;

namespace vexa {

std::vector<TwoAddrInsertion> vexa_two_address_record_block(const MachineBasicBlock &MBB, const TargetRegisterInfo &TRI)
{
    // Register to the lanes written so far; only this block's insertions
    // enter it, so no entry describes a register of another block.
    DenseMap<unsigned, LaneBitmask> DefinedLanes;
    std::vector<TwoAddrInsertion> Recorded;
    for (const MachineInstr &MI : MBB) {
        if (!MI.isInsertSubreg() || MI.getNumOperands() < 4)
            continue;
        const MachineOperand &Dst = MI.getOperand(0);
        const MachineOperand &Src = MI.getOperand(1);
        const MachineOperand &Value = MI.getOperand(2);
        if (!Dst.isReg() || !Src.isReg() || !MI.getOperand(3).isImm() || Src.getReg() == Dst.getReg())
            continue;
        unsigned SubIdx = unsigned(MI.getOperand(3).getImm());
        LaneBitmask Lanes;
        auto Known = DefinedLanes.find(Src.getReg());
        if (Known != DefinedLanes.end()) {
            Lanes = Known->second;
            // Only a full read of a recorded source is copied whole; an
            // undefined source is rewritten by LLVM's pass without a copy.
            if (!Src.isUndef() && Src.getSubReg() == 0)
                Recorded.push_back({Dst.getReg(), Src.getReg(), SubIdx, Lanes});
        } else if (!Src.isUndef()) {
            continue;
        }
        if (!Value.isUndef() && SubIdx != 0 && SubIdx < TRI.getNumSubRegIndices())
            Lanes |= TRI.getSubRegIndexLaneMask(SubIdx);
        DefinedLanes[Dst.getReg()] = Lanes;
    }
    return Recorded;
}

unsigned vexa_two_address_narrow_index(const TargetRegisterInfo &TRI, const TargetRegisterClass &RC, LaneBitmask Lanes)
{
    unsigned ClassSize = TRI.getRegSizeInBits(RC);
    for (unsigned J = 1, E = TRI.getNumSubRegIndices(); J < E; ++J) {
        if (TRI.getSubRegIndexLaneMask(J) != Lanes || TRI.getSubRegIdxSize(J) == ClassSize)
            continue;
        if (TRI.getSubClassWithSubReg(&RC, J) != nullptr)
            return J;
    }
    return 0;
}

bool vexa_two_address_tracks_lanes(const MachineFunction &MF)
{
    return triple::isDrovaneArch(MF.getTarget().getTargetTriple());
}

} // namespace vexa

namespace {

// The register class R must have for operands with sub-register index J:
// its own when it has J, else the subclass with J if R can be constrained
// to it; null when neither.
bool pConstrainForIndex(MachineRegisterInfo &MRI, const TargetRegisterInfo &TRI, Register R, unsigned J)
{
    const TargetRegisterClass *RC = MRI.getRegClass(R);
    const TargetRegisterClass *Sub = TRI.getSubClassWithSubReg(RC, J);
    if (Sub == nullptr)
        return false;
    return Sub == RC || MRI.constrainRegClass(R, Sub) != nullptr;
}

// Narrows the full copy Dst = COPY Src that LLVM's pass put directly in
// front of a recorded insertion (by then Dst.SubIdx = COPY Value) to
// undef Dst.J = COPY Src.J. True when a copy changed.
bool pNarrowBlock(MachineBasicBlock &MBB, const std::vector<vexa::TwoAddrInsertion> &Recorded, LiveIntervals *LIS)
{
    if (Recorded.empty())
        return false;
    MachineFunction &MF = *MBB.getParent();
    MachineRegisterInfo &MRI = MF.getRegInfo();
    const TargetRegisterInfo &TRI = *MF.getSubtarget().getRegisterInfo();
    DenseMap<unsigned, SmallVector<const vexa::TwoAddrInsertion *, 1>> ByDst;
    for (const vexa::TwoAddrInsertion &I : Recorded)
        ByDst[I.Dst].push_back(&I);
    bool Changed = false;
    for (MachineBasicBlock::iterator It = MBB.begin(), E = MBB.end(); It != E; ++It) {
        MachineInstr &Copy = *It;
        if (!Copy.isCopy() || Copy.getOperand(0).getSubReg() != 0 || Copy.getOperand(1).getSubReg() != 0)
            continue;
        Register RegA = Copy.getOperand(0).getReg(), RegB = Copy.getOperand(1).getReg();
        if (!RegA.isVirtual() || !RegB.isVirtual())
            continue;
        auto Found = ByDst.find(RegA);
        if (Found == ByDst.end())
            continue;
        MachineBasicBlock::iterator Next = skipDebugInstructionsForward(std::next(It), E);
        if (Next == E || !Next->isCopy() || Next->getOperand(0).getReg() != RegA)
            continue;
        SmallVectorImpl<const vexa::TwoAddrInsertion *> &Candidates = Found->second;
        for (auto C = Candidates.begin(); C != Candidates.end(); ++C) {
            if ((*C)->Src != RegB || (*C)->SubIdx != Next->getOperand(0).getSubReg())
                continue;
            unsigned J = vexa::vexa_two_address_narrow_index(TRI, *MRI.getRegClass(RegB), (*C)->SrcLanes);
            // The verifier wants both registers in classes that have J.
            if (J != 0 && pConstrainForIndex(MRI, TRI, RegB, J) && pConstrainForIndex(MRI, TRI, RegA, J)) {
                Copy.getOperand(0).setSubReg(J);
                Copy.getOperand(0).setIsUndef(true);
                Copy.getOperand(1).setSubReg(J);
                if (LIS != nullptr) {
                    LIS->removeInterval(RegA);
                    LIS->createAndComputeVirtRegInterval(RegA);
                }
                Changed = true;
            }
            Candidates.erase(C);
            break;
        }
    }
    return Changed;
}

class VexaTwoAddress : public MachineFunctionPass {
  public:
    static char ID;

    VexaTwoAddress() : MachineFunctionPass(ID)
    {
        PassRegistry &Registry = *PassRegistry::getPassRegistry();
        initializeVexaTwoAddressPass(Registry);
        const PassInfo *Info = Registry.getPassInfo(&TwoAddressInstructionPassID);
        Inner.reset(Info->createPass());
    }

    StringRef getPassName() const override { return "Two-address instruction pass with sub-register lanes"; }

    // LLVM's pass's own analyses, so that the same are there when it runs.
    void getAnalysisUsage(AnalysisUsage &AU) const override { static_cast<const Pass &>(*Inner).getAnalysisUsage(AU); }

    bool runOnMachineFunction(MachineFunction &MF) override;

  private:
    bool pRunInner(MachineFunction &MF);

    std::unique_ptr<Pass> Inner;
    // The inner pass's resolver (owned by the inner pass): the analyses it
    // asks for come from this pass's manager.
    AnalysisResolver *InnerResolver = nullptr;
};

char VexaTwoAddress::ID = 0;

bool VexaTwoAddress::pRunInner(MachineFunction &MF)
{
    if (InnerResolver == nullptr) {
        InnerResolver = new AnalysisResolver(getResolver()->getPMDataManager());
        Inner->setResolver(InnerResolver);
    }
    InnerResolver->clearAnalysisImpls();
    InnerResolver->addAnalysisImplsPair(&MachineModuleInfoWrapperPass::ID,
                                        &getAnalysis<MachineModuleInfoWrapperPass>());
    return static_cast<FunctionPass &>(*Inner).runOnFunction(MF.getFunction());
}

bool VexaTwoAddress::runOnMachineFunction(MachineFunction &MF)
{
    if (!vexa::vexa_two_address_tracks_lanes(MF))
        return pRunInner(MF);
    const TargetRegisterInfo &TRI = *MF.getSubtarget().getRegisterInfo();
    // LLVM's pass neither adds nor removes blocks.
    std::vector<std::pair<MachineBasicBlock *, std::vector<vexa::TwoAddrInsertion>>> Blocks;
    for (MachineBasicBlock &MBB : MF)
        Blocks.emplace_back(&MBB, vexa::vexa_two_address_record_block(MBB, TRI));
    bool Changed = pRunInner(MF);
    LiveIntervals *LIS = getAnalysisIfAvailable<LiveIntervals>();
    for (auto &B : Blocks)
        Changed |= pNarrowBlock(*B.first, B.second, LIS);
    return Changed;
}

} // namespace

INITIALIZE_PASS_BEGIN(VexaTwoAddress, "vexa-twoaddressinstruction",
                      "Two-address instruction pass with sub-register lanes", false, false)
INITIALIZE_PASS_DEPENDENCY(TwoAddressInstructionPass)
INITIALIZE_PASS_END(VexaTwoAddress, "vexa-twoaddressinstruction",
                    "Two-address instruction pass with sub-register lanes", false, false)

char &llvm::VexaTwoAddressID = VexaTwoAddress::ID;

MachineFunctionPass *llvm::createVexaTwoAddressPass()
{
    return new VexaTwoAddress();
}
