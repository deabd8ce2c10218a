// The values where the lanes of a warp may first part ways: what each lane
// is given, what each lane reads of its own, and the lane and thread
// intrinsics.

#include "compiler/backend/drovane/target/vexa_drovane_tti.h"
#include "compiler/backend/drovane/target/vexa_drovane_tti_costs.h"
#include "compiler/backend/passes/support/vexa_passes_ir_match.h"
#include "compiler/backend/passes/support/vexa_passes_workgroup_independence.h"

#include <llvm/IR/Argument.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/Module.h>

using namespace llvm;

namespace {

const DrovaneIntrinsicSpan LaneIntrinsics[] = {{1463, 1465}, {1468, 1476}, {1480, 1480}, {1520, 1529}};

// Divergent exactly in the functions whose workgroups may be merged.
constexpr vexa::intrinsic::ID WorkgroupMergeIntrinsic = 1481;

bool workgroupMergeDiverges(const CallInst &Call)
{
    const BasicBlock *Block = Call.getParent();
    const Function *F = Block != nullptr ? Block->getParent() : nullptr;
    if (F == nullptr || F->getParent() == nullptr)
        return false;
    return vexa::vexa_is_workgroup_independent(*F->getParent(), *F);
}

} // namespace

bool llvm::vexa_tti_is_source_of_divergence(DrovaneTTIImpl &, const Value *V)
{
    if (isa<Argument>(V) || isa<AtomicCmpXchgInst>(V) || isa<AtomicRMWInst>(V))
        return true;
    // What a lane reads through address space 0 may differ from lane to
    // lane.
    if (const auto *Load = dyn_cast<LoadInst>(V)) {
        const auto *Pointer = dyn_cast<PointerType>(Load->getPointerOperandType()->getScalarType());
        return Pointer != nullptr && Pointer->getAddressSpace() == 0;
    }
    const vexa::intrinsic::ID Id = vexa::vexa_intrinsic_id(V);
    if (drovane_intrinsic_in(Id, LaneIntrinsics))
        return true;
    return Id == WorkgroupMergeIntrinsic && workgroupMergeDiverges(*cast<CallInst>(V));
}
