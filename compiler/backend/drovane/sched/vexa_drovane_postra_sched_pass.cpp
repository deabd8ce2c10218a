// The pass that turns every block of a function into clauses after register
// allocation: operand trimming, region cutting, the list scheduler over each
// region, block finishing, and the module's FAU layout around it all.

#include "compiler/backend/drovane/isa/vexa_drovane_isa.h"
#include "compiler/backend/drovane/isa/vexa_drovane_machine_function_info.h"
#include "compiler/backend/drovane/isa/vexa_drovane_options.h"
#include "compiler/backend/drovane/isa/vexa_drovane_register_info.h"
#include "compiler/backend/drovane/lower/vexa_drovane_subtarget.h"
#include "compiler/backend/drovane/mc/vexa_drovane_instr_tables.h"
#include "compiler/backend/drovane/sched/vexa_drovane_fau_placer.h"
#include "compiler/backend/drovane/sched/vexa_drovane_postra_sched.h"
#include "compiler/backend/drovane/sched/vexa_drovane_pseudo_expansion.h"
#include "compiler/backend/passes/alloc/vexa_passes_fau.h"
#include "compiler/backend/passes/support/vexa_passes_drovane_stage.h"
#include "compiler/llvm-changes/support/vexa_llx_triple.h"

#include <llvm/ADT/Triple.h>
#include <llvm/Analysis/AliasAnalysis.h>
#include <llvm/CodeGen/MachineDominators.h>
#include <llvm/CodeGen/MachineFunctionPass.h>
#include <llvm/CodeGen/MachineLoopInfo.h>
#include <llvm/CodeGen/MachineRegisterInfo.h>
#include <llvm/CodeGen/RegisterClassInfo.h>
#include <llvm/CodeGen/TargetInstrInfo.h>
#include <llvm/CodeGen/TargetOpcodes.h>
#include <llvm/CodeGen/TargetRegisterInfo.h>
#include <llvm/CodeGen/TargetSubtargetInfo.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/Module.h>
#include <llvm/InitializePasses.h>

#include <algorithm>
#include <vector>

using namespace llvm;

// Deeper loops come first, and the stable sort keeps blocks of equal depth in the order they were
// given. Depths 0, 1, 2, 1, 0 become 2, 1, 1, 0, 0. The order matters because the blocks of a
// function share one scheduler and one FAU context, so inner loops reach that shared state first.
void drovane_block_loop_depth_order(const MachineLoopInfo &MLI, SmallVectorImpl<MachineBasicBlock *> &blocks)
{
    std::stable_sort(blocks.begin(), blocks.end(), [&MLI](const MachineBasicBlock *A, const MachineBasicBlock *B) {
        return MLI.getLoopDepth(A) > MLI.getLoopDepth(B);
    });
}

void drovane_trim_implicit_operands(MachineBasicBlock &MBB)
{
    const TargetRegisterInfo &TRI = *MBB.getParent()->getSubtarget().getRegisterInfo();
    const TargetRegisterClass *FAU = TRI.getRegClass(0);
    for (MachineBasicBlock::instr_iterator I = MBB.instr_begin(); I != MBB.instr_end();) {
        MachineInstr &MI = *I++;
        const unsigned MessageType = drovane_instr_message_type(MI) & 0x1Fu;
        // Calls, returns and the messages of types 2 and 5 read and write
        // through their implicit registers.
        const bool Keep = MI.isCall() || MI.isReturn() || MessageType == 2 || MessageType == 5;
        if (!Keep) {
            // Goes from the last operand down, since removing one shifts those after it. With four
            // operands the indices are 3, 2, 1, 0, and a removal never moves one still to be
            // visited.
            for (unsigned Index = MI.getNumOperands(); Index-- > 0;) {
                const MachineOperand &MO = MI.getOperand(Index);
                if (!MO.isReg() || !MO.isImplicit() || MO.getReg() == Drovane::HiddenReg)
                    continue;
                // Implicit writes to registers of class 0 stay, while implicit reads of the same
                // registers are dropped.
                if (MO.isDef() && FAU->contains(MO.getReg()))
                    continue;
                MI.RemoveOperand(Index);
            }
        }
        if (MI.getOpcode() == TargetOpcode::KILL) {
            if (MI.isBundled())
                MI.eraseFromBundle();
            else
                MI.eraseFromParent();
        }
    }
}

// The order of the tests decides. Opcode 374 cuts even in front of a 343, but the 343 exception
// comes before the call and boundary tests, so a call directly before a 343 does not cut. next is
// the instruction after MI and may be the block's end, hence the check before it is dereferenced.
bool drovane_is_region_cut(const MachineInstr &MI, MachineBasicBlock::iterator next, const MachineBasicBlock &MBB,
                           const MachineFunction &MF)
{
    if (MI.getOpcode() == drovane_opcode(374))
        return true;
    // An instruction feeding a 343 stays in its region.
    if (next != MBB.end() && drovane_mi_is_opcode_343(*next))
        return false;
    return MI.isCall() || MF.getSubtarget().getInstrInfo()->isSchedulingBoundary(MI, &MBB, MF);
}

namespace {

void scheduleRegion(DrovanePostRAListScheduler &Sched, MachineBasicBlock &MBB, MachineBasicBlock::iterator Begin,
                    MachineBasicBlock::iterator End, unsigned Instrs, unsigned EndIndex)
{
    Sched.enterRegion(&MBB, Begin, End, Instrs);
    Sched.setEndIndex(EndIndex);
    Sched.schedule();
    Sched.exitRegion();
    Sched.EmitSchedule();
}

} // namespace

void drovane_schedule_block_regions(DrovanePostRAListScheduler &sched, MachineBasicBlock &MBB)
{
    MachineFunction &MF = *MBB.getParent();
    // Bottom up, as LLVM's post-allocation scheduler cuts: each cut point
    // ends the region above the one just scheduled.
    unsigned Count = unsigned(MBB.size());
    // Count is the index of the instruction being looked at, and CurrentCount is the value it had
    // at the last cut. In a block of five whose third instruction cuts, Count is 2 at that point,
    // so the first call passes 5 - 2 = 3 with end index 5, and the final call passes 2 and 2.
    unsigned CurrentCount = Count;
    MachineBasicBlock::iterator Current = MBB.end();
    for (MachineBasicBlock::iterator I = Current; I != MBB.begin();) {
        MachineInstr &MI = *std::prev(I);
        --Count;
        if (drovane_is_region_cut(MI, I, MBB, MF)) {
            const unsigned EndIndex = CurrentCount;
            scheduleRegion(sched, MBB, I, Current, CurrentCount - Count, EndIndex);
            // Emission may have put another instruction first, so the start is read back from the
            // scheduler instead of reusing I.
            Current = sched.regionBegin();
            if (sched.antiDepBreaker)
                sched.antiDepBreaker->Observe(MI, Count, EndIndex);
            CurrentCount = Count;
        }
        // size() counts the instructions inside bundles, but this iterator steps over a bundle as
        // one. For a header with three members, the decrement above takes one and this takes the
        // other three.
        if (MI.isBundle())
            Count -= MI.getBundleSize();
        I = MI.getIterator();
    }
    // What remains above the topmost cut, or the whole block when nothing cut it.
    scheduleRegion(sched, MBB, MBB.begin(), Current, CurrentCount, CurrentCount);
}

// Either source can grant permission. A missing record, or one with both flags zero, is not a
// refusal: the module's shader variant then decides, and no variant means false.
bool drovane_c2f_permission(const MachineFunction &MF)
{
    const DrovaneMachineFunctionInfo &Info = drovane_function_info(MF);
    const vexa::VexaFunctionMetadata *Record = Info.getFunctionRecord();
    const cmpbe_chunk_BFRE *Stage = Record != nullptr ? Record->bfre : nullptr;
    if (Stage != nullptr && (Stage->allow_merging_workgroups != 0 || Stage->allow_forward_pixel_kill != 0))
        return true;
    const std::optional<uint32_t> Variant = vexa::drovane_module_shader_variant(*MF.getFunction().getParent());
    return Variant && (*Variant == 3 || *Variant == 5);
}

// Only ever clears the field; if either condition fails, the earlier value stays.
void drovane_update_regs_vs_threads(MachineFunction &MF)
{
    if (MF.getSubtarget<DrovaneSubtarget>().numregsvsnumthreads && !drovane_uses_r16_r47(MF))
        drovane_function_info(MF).RegsVsThreads = 0;
}

namespace {

// LLVM identifies a pass by the address of this variable, so its value is irrelevant.
char DrovanePostRASchedulerPassID = 0;

class DrovanePostRAScheduler : public MachineFunctionPass {
  public:
    DrovanePostRAScheduler() : MachineFunctionPass(DrovanePostRASchedulerPassID)
    {
        PassRegistry &Registry = *PassRegistry::getPassRegistry();
        initializeAAResultsWrapperPassPass(Registry);
        initializeMachineDominatorTreePass(Registry);
        initializeMachineLoopInfoPass(Registry);
    }

    StringRef getPassName() const override { return "Drovane Custom Post-RA Scheduler"; }

    // Instructions are moved and erased but block edges stay, so dominators and loops remain
    // valid. Alias analysis is required but not declared preserved.
    void getAnalysisUsage(AnalysisUsage &AU) const override
    {
        AU.setPreservesCFG();
        AU.addRequired<AAResultsWrapperPass>();
        AU.addRequired<MachineDominatorTree>();
        AU.addPreserved<MachineDominatorTree>();
        AU.addRequired<MachineLoopInfo>();
        AU.addPreserved<MachineLoopInfo>();
        MachineFunctionPass::getAnalysisUsage(AU);
    }

    bool runOnMachineFunction(MachineFunction &MF) override;

  private:
    const TargetInstrInfo *TII = nullptr;
    RegisterClassInfo RegClassInfo;
};

bool DrovanePostRAScheduler::runOnMachineFunction(MachineFunction &MF)
{
    TII = MF.getSubtarget().getInstrInfo();
    const MachineLoopInfo &MLI = getAnalysis<MachineLoopInfo>();
    AAResults *AA = &getAnalysis<AAResultsWrapperPass>().getAAResults();
    drovane_function_info(MF);

    Module &M = *MF.getFunction().getParent();
    // The option is tested first, so the function is queried only when the option is on. Context
    // is declared outside the scheduler's scope because Sched keeps a pointer to it and the layout
    // is written after Sched is gone.
    DrovaneFAUContext Context(M, drovane_options().C2FSched->getValue() && drovane_c2f_permission(MF));
    Context.allocator.init(M, 64, 0);

    drovane_update_regs_vs_threads(MF);

    RegClassInfo.runOnMachineFunction(MF);
    SmallVector<const TargetRegisterClass *, 4> CriticalPathRCs;
    MF.getSubtarget().getCriticalPathRCs(CriticalPathRCs);
    // Reordering and operand trimming make the recorded liveness inaccurate, so it is marked as no
    // longer tracked.
    MF.getRegInfo().invalidateLiveness();

    {
        DrovanePostRAListScheduler Sched(MF, &MLI, AA);
        // With the option at zero the scheduler gets a null context.
        Sched.fauContext = vexa::vexa_fau_solve_conflicts_option() != 0 ? &Context : nullptr;
        Sched.readyQueue.collect1093 = false;
        Sched.readyQueue.globalPairRule = vexa::triple::isArch32Bit(Triple(M.getTargetTriple()));
        Sched.antiDepBreaker = std::make_unique<DrovaneAggressiveAntiDepBreaker>(
            MF, RegClassInfo, std::vector<const TargetRegisterClass *>(CriticalPathRCs.begin(), CriticalPathRCs.end()));

        // Sorting a list of pointers changes only the visiting order, not the layout of the
        // function.
        SmallVector<MachineBasicBlock *, 10> Blocks;
        for (MachineBasicBlock &MBB : MF)
            Blocks.push_back(&MBB);
        drovane_block_loop_depth_order(MLI, Blocks);

        for (MachineBasicBlock *MBB : Blocks) {
            // Trimming has to precede scheduling, otherwise the dropped implicit operands would
            // still be on the instructions when the regions are scheduled.
            drovane_trim_implicit_operands(*MBB);
            Sched.startBlock(MBB);
            drovane_schedule_block_regions(Sched, *MBB);
            Sched.finishBlock();
            drovane_finish_block(*MBB, &Sched.readyQueue.pow2Folded);
            // The block's instructions are final; a later block's must not
            // be taken for one of them at a reused address.
            Sched.readyQueue.pow2Folded.clear();
        }
    }

    // Written once per function, after the last block has been finished, so that it covers what
    // all of them placed.
    Context.allocator.writeLayout(M);
    return true;
}

} // namespace

MachineFunctionPass *createDrovanePostRAScheduler()
{
    return new DrovanePostRAScheduler();
}

const void *drovane_postra_scheduler_id()
{
    return &DrovanePostRASchedulerPassID;
}
