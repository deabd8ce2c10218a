#include "compiler/backend/drovane/passes/vexa_drovane_machine_sink.h"

#include "compiler/backend/drovane/isa/vexa_drovane_operand_cursor.h"
#include "compiler/backend/drovane/mc/vexa_drovane_instr_tables.h"

#include <llvm/ADT/SmallVector.h>
#include <llvm/CodeGen/MachineBasicBlock.h>
#include <llvm/CodeGen/MachineDominators.h>
#include <llvm/CodeGen/MachineFunction.h>
#include <llvm/CodeGen/MachineInstr.h>
#include <llvm/CodeGen/MachineInstrBundle.h>
#include <llvm/CodeGen/MachineLoopInfo.h>
#include <llvm/CodeGen/MachineRegisterInfo.h>
#include <llvm/CodeGen/TargetSubtargetInfo.h>

using namespace llvm;

namespace {

// Message types below this one pass a message.
constexpr unsigned FirstNonMessageType = 16;

// Whether any instruction of the bundle headed by Head has a second
// destination role or passes a message.
bool pHasSecondDestOrMessage(const MachineInstr &Head)
{
    MachineBasicBlock::const_instr_iterator I = Head.getIterator(), E = Head.getParent()->instr_end();
    do {
        if (drovane_operand_index_for_role(&I->getDesc(), DROVANE_ROLE_DEST1) != DROVANE_NO_OPERAND)
            return true;
        if ((drovane_instr_message_type(*I) & 0x1Fu) < FirstNonMessageType)
            return true;
    } while (I->isBundledWithSucc() && ++I != E);
    return false;
}

} // namespace

char DrovaneMachineSink::ID = 0;

DrovaneMachineSink::DrovaneMachineSink() : MachineFunctionPass(ID) {}

void DrovaneMachineSink::getAnalysisUsage(AnalysisUsage &AU) const
{
    AU.addRequired<MachineDominatorTree>();
    AU.addRequired<MachineLoopInfo>();
    AU.setPreservesCFG();
    MachineFunctionPass::getAnalysisUsage(AU);
}

uint64_t DrovaneMachineSink::getPipeCounts(const MachineBasicBlock &MBB)
{
    auto Found = Counts.find(&MBB);
    if (Found == Counts.end())
        Found = Counts.insert({&MBB, drovane_pipe_block_counts(MBB, MBB.getParent()->getSubtarget())}).first;
    return uint64_t(Found->second.Fma) | uint64_t(Found->second.Add) << 32;
}

bool DrovaneMachineSink::runOnMachineFunction(MachineFunction &MF)
{
    MDT = &getAnalysis<MachineDominatorTree>();
    MLI = &getAnalysis<MachineLoopInfo>();
    MRI = &MF.getRegInfo();
    bool Changed = false;
    for (MachineBasicBlock &B : MF) {
        SmallVector<MachineBasicBlock *, 4> Candidates;
        for (MachineBasicBlock *S : B.successors())
            if (S != &B && MDT->dominates(&B, S) && MLI->getLoopDepth(S) <= MLI->getLoopDepth(&B))
                Candidates.push_back(S);
        if (Candidates.empty())
            continue;
        // B's counts from before any move budget every candidate.
        const uint64_t CountsB = getPipeCounts(B);
        const uint32_t FmaB = uint32_t(CountsB), AddB = uint32_t(CountsB >> 32);
        for (MachineBasicBlock *S : Candidates) {
            const uint64_t CountsS = getPipeCounts(*S);
            const uint32_t FmaS = uint32_t(CountsS), AddS = uint32_t(CountsS >> 32);
            // The number of ADD-only moves that makes AddB / FmaB and
            // AddS / FmaS equal.
            const int32_t N = int32_t(AddB * FmaS - AddS * FmaB);
            if (N < 0)
                continue;
            const int32_t Sum = int32_t(FmaB + FmaS);
            const unsigned Moved = sinkInto(B, *S, N / (Sum > 0 ? Sum : 1));
            if (Moved == 0)
                continue;
            Counts[&B].Add -= Moved;
            Counts[S].Add += Moved;
            Changed = true;
        }
    }
    return Changed;
}

unsigned DrovaneMachineSink::sinkInto(MachineBasicBlock &From, MachineBasicBlock &To, int32_t Budget)
{
    const MCSubtargetInfo &STI = From.getParent()->getSubtarget();
    MachineBasicBlock::iterator InsertAt = To.getFirstNonPHI();
    unsigned Moved = 0;
    // Next is the instruction after the one looked at; it stays in From.
    MachineBasicBlock::iterator Next = From.end();
    while (int32_t(Moved) < Budget && Next != From.begin()) {
        MachineInstr &MI = *std::prev(Next);
        if (drovane_pipe_binding(MI, STI) != DROVANE_PIPE_ADD_ONLY || !isMovable(MI, To)) {
            Next = MI;
            continue;
        }
        To.splice(InsertAt, &From, MI);
        // The next one goes above it, so the moved keep their order.
        InsertAt = MI;
        ++Moved;
        for (MachineOperand &MO : mi_bundle_ops(MI)) {
            if (!MO.isReg() || !MO.getReg().isVirtual())
                continue;
            if (MO.isUse()) {
                // The sources now live on into To.
                MRI->clearKillFlags(MO.getReg());
                continue;
            }
            // Debug values left where the result is not available lose it.
            for (MachineOperand &Dbg : make_early_inc_range(MRI->reg_operands(MO.getReg())))
                if (Dbg.getParent()->isDebugInstr() && !MDT->dominates(&To, Dbg.getParent()->getParent()))
                    Dbg.setReg(Register());
        }
    }
    return Moved;
}

bool DrovaneMachineSink::isMovable(MachineInstr &MI, const MachineBasicBlock &To) const
{
    if (MI.hasUnmodeledSideEffects() || MI.mayLoad() || MI.mayStore() || MI.isConvergent())
        return false;
    // Control flow and calls stay where they are, whatever their unit.
    if (MI.isTerminator() || MI.isBranch() || MI.isCall() || MI.isReturn() || MI.isPosition() || MI.isDebugInstr() ||
        MI.isPHI())
        return false;
    if (pHasSecondDestOrMessage(MI))
        return false;
    Register Dest;
    unsigned Defs = 0;
    for (const MachineOperand &MO : const_mi_bundle_ops(MI)) {
        if (!MO.isReg() || MO.getReg() == 0)
            continue;
        if (MO.isDef()) {
            if (MO.getReg() != Dest)
                ++Defs;
            Dest = MO.getReg();
        } else if (MO.getReg().isPhysical() && !MRI->isConstantPhysReg(MO.getReg().asMCReg())) {
            // A register that may change on the way down.
            return false;
        }
    }
    if (Defs > 1 || (Defs == 1 && !Dest.isVirtual()))
        return false;
    if (Defs == 0)
        return true;
    for (const MachineInstr &User : MRI->use_nodbg_instructions(Dest))
        if (User.isPHI() || !MDT->dominates(&To, User.getParent()))
            return false;
    return true;
}

MachineFunctionPass *createDrovaneMachineSink()
{
    return new DrovaneMachineSink();
}

const void *drovane_machine_sink_id()
{
    return &DrovaneMachineSink::ID;
}
