/*
 * Evens out the work of the two execution units one block at a time, in two walks over the block
 * with a decision step between them. The first walk counts the instructions bound to a single unit
 * and collects at most one candidate for each instruction; no candidate is applied until the
 * counts are complete. drovane_pipe_apply_candidates then applies candidates until the counts
 * meet, and the second walk applies clean-up rewrites without looking at the counts. Candidates
 * hold pointers to instructions of the block, so they must not be used once rewriting has erased
 * those instructions.
 */
#include "compiler/backend/drovane/passes/vexa_drovane_pipe_balancer.h"

#include "compiler/backend/drovane/mc/vexa_drovane_mi_unit_class.h"
#include "compiler/backend/drovane/passes/vexa_drovane_pipe_balancer_rewrites.h"
#include "compiler/backend/drovane/passes/vexa_drovane_pipe_counts.h"
#include "compiler/backend/passes/support/vexa_passes_options.h"

#include <llvm/ADT/SmallVector.h>
#include <llvm/CodeGen/MachineFunction.h>
#include <llvm/CodeGen/MachineInstr.h>
#include <llvm/CodeGen/TargetSubtargetInfo.h>

#include <memory>

using namespace llvm;

bool drovane_pipe_apply_candidates(ArrayRef<std::unique_ptr<DrovanePipeRewrite>> Candidates, uint32_t &FmaCount,
                                   uint32_t &AddCount)
{
    bool Applied = false;
    auto Apply = [&](DrovanePipeRewrite &R) {
        uint64_t Deltas = R.apply();
        // The deltas are signed and the cast lets a negative one wrap: adding uint32_t(-1) lowers
        // the count by one.
        FmaCount += uint32_t(drovane_pipe_fma_delta(Deltas));
        AddCount += uint32_t(drovane_pipe_add_delta(Deltas));
        Applied = true;
    };
    // The side with less work is decided once, before the first rewrite.
    if (AddCount < FmaCount) {
        // The counts are tested again before each rewrite: from 5 FMA and 2 ADD, one doubling (-1,
        // +2) gives 4 and 4, and the remaining candidates are left alone.
        for (const std::unique_ptr<DrovanePipeRewrite> &R : Candidates)
            if (AddCount < FmaCount && R->movesToAddUnit())
                Apply(*R);
    } else {
        for (const std::unique_ptr<DrovanePipeRewrite> &R : Candidates)
            if (AddCount > FmaCount && !R->movesToAddUnit())
                Apply(*R);
    }
    return Applied;
}

char DrovanePipeBalancer::ID = 0;

void DrovanePipeBalancer::getAnalysisUsage(AnalysisUsage &AU) const
{
    AU.setPreservesCFG();
    MachineFunctionPass::getAnalysisUsage(AU);
}

void DrovanePipeBalancer::balanceBlock(MachineBasicBlock &MBB, const MCSubtargetInfo &STI, bool &Changed)
{
    FmaCount = AddCount = 0;
    SmallVector<std::unique_ptr<DrovanePipeRewrite>, 8> Candidates;
    for (MachineInstr &MI : MBB) {
        // The class is cached here, and a first-slot opcode the GPU lacks
        // takes its alternative before the rewrites look at it.
        DrovanePipeBinding Binding = drovane_pipe_binding(drovane_mi_init_unit_class(MI, STI), STI);
        FmaCount += Binding == DROVANE_PIPE_FMA_ONLY;
        AddCount += Binding == DROVANE_PIPE_ADD_ONLY;
        for (DrovanePipeRewriteFactory Factory : drovane_pipe_balancing_factories())
            if (std::unique_ptr<DrovanePipeRewrite> R = Factory(MI)) {
                Candidates.push_back(std::move(R));
                // Stopping at the first match matters: two candidates for one instruction would
                // both try to erase it.
                break;
            }
    }

    if (drovane_pipe_apply_candidates(Candidates, FmaCount, AddCount))
        Changed = true;

    // Instructions the rewrites insert after the current one are not
    // offered again.
    for (MachineBasicBlock::iterator I = MBB.begin(), E = MBB.end(); I != E;) {
        // The iterator steps on before a rewrite can erase MI, since erasing it would invalidate
        // an iterator still standing there.
        MachineInstr &MI = *I++;
        for (DrovanePipeRewriteFactory Factory : drovane_pipe_cleanup_factories())
            if (std::unique_ptr<DrovanePipeRewrite> R = Factory(MI)) {
                R->apply();
                break;
            }
    }

    while (!Candidates.empty())
        Candidates.pop_back();
}

bool DrovanePipeBalancer::runOnMachineFunction(MachineFunction &MF)
{
    if (!vexa::vexa_backend_options().PipeBalancer.get())
        return false;
    const MCSubtargetInfo &STI = MF.getSubtarget();
    bool Changed = false;
    for (MachineBasicBlock &MBB : MF)
        balanceBlock(MBB, STI, Changed);
    return Changed;
}

MachineFunctionPass *createDrovanePipeBalancer()
{
    return new DrovanePipeBalancer();
}

const void *drovane_pipe_balancer_id()
{
    return &DrovanePipeBalancer::ID;
}
