/*
 * Decides whether a function's behaviour is independent of how its invocations are grouped. The
 * broadest query accepts a function whose metadata already permits merging; otherwise it derives
 * the workgroup size from the module and runs the stage test, then the body test. The body test
 * looks for disqualifying uses by walking the users of intrinsic declarations and of local
 * globals, and filters them by function instead of scanning the body. It does not follow calls
 * into other functions.
 */
#include "compiler/backend/passes/support/vexa_passes_workgroup_independence.h"
#include "compiler/backend/passes/support/vexa_passes_module_metadata.h"

#include <llvm/ADT/SmallPtrSet.h>
#include <llvm/ADT/SmallVector.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/InstrTypes.h>
#include <llvm/IR/Module.h>

using namespace llvm;

namespace vexa {

namespace {

constexpr unsigned LocalAddressSpace = 3;

bool stageMayMerge(const VexaModuleMetadata &R, const Function &F)
{
    // The function's own flags are consulted before the module's parts: is_other_function refuses
    // and is_vertex_piece accepts, whatever the module contains.
    const VexaFunctionMetadata *Record = getFunctionMD(F).getRecord();
    if (Record && Record->fnmd) {
        if (Record->fnmd->is_other_function)
            return false;
        if (Record->fnmd->is_vertex_piece)
            return true;
    }
    const cmpbe_chunk_CMMN *Common = vexa_module_stage_common(&R);
    if (!R.cble && Common && (Common->vela.lang == 3 || Common->vela.lang == 5))
        return true;
    // This comes before the cfra test, so a module with both ccom and cfra is still accepted.
    if (R.ccom)
        return true;
    return !R.cfra && (R.cver || R.ctsc || R.ctse || R.cgeo);
}

// Calls of Id lying in F, each given to Visit until it answers true.
template <typename VisitT> bool anyCallIn(const Module &M, intrinsic::ID Id, const Function &F, VisitT Visit)
{
    for (const Function &D : M) {
        // An overloaded intrinsic can have several declarations, one per type, so the loop goes on
        // after the first match.
        if (intrinsic::lookupIntrinsicID(D.getName()) != Id)
            continue;
        for (const User *U : D.users()) {
            const auto *Call = dyn_cast<CallBase>(U);
            if (Call && Call->getFunction() == &F && Visit(*Call))
                return true;
        }
    }
    return false;
}

// The cluster size of a call by its constant operand 1; 0 when it is none.
uint32_t clusterSize(const CallBase &Call, bool Narrow)
{
    const auto *Value = Call.arg_size() > 1 ? dyn_cast<ConstantInt>(Call.getArgOperand(1)) : nullptr;
    if (!Value)
        return 0;
    // The narrow form reads bits 3 to 5: V = 8 gives code 1 and size 4, and codes 3 to 7 all give
    // 16. The other form reads bits 0 and 1: V = 2 gives 2 << 2 = 8. The smallest result is 2, so
    // with a workgroup size of 1 any cluster call is a mismatch.
    const uint64_t V = Value->getZExtValue();
    const uint64_t Code = Narrow ? (V >> 3) & 7 : V & 3;
    return Code >= 3 ? 16u : 2u << Code;
}

bool usesLocalMemory(const Module &M, const Function &F)
{
    SmallVector<const User *, 16> Stack;
    // Seen is kept across globals: a user already followed without a hit in F would lead to the
    // same answer again.
    SmallPtrSet<const User *, 16> Seen;
    for (const GlobalVariable &GV : M.globals()) {
        if (GV.getAddressSpace() != LocalAddressSpace)
            continue;
        for (const User *U : GV.users())
            Stack.push_back(U);
        while (!Stack.empty()) {
            const User *U = Stack.pop_back_val();
            if (!Seen.insert(U).second)
                continue;
            if (const auto *I = dyn_cast<Instruction>(U)) {
                if (I->getFunction() == &F)
                    return true;
            } else if (isa<ConstantExpr>(U)) {
                // An instruction may reach the global through a constant cast or address
                // expression, which belongs to no function, so its users are followed in turn.
                // Users that are neither instructions nor constant expressions are ignored.
                for (const User *Next : U->users())
                    Stack.push_back(Next);
            }
        }
    }
    return false;
}

} // namespace

uint32_t vexa_module_workgroup_size(const Module &M)
{
    const VexaModuleMetadata *R = vexa_module_record(M);
    if (!R || !R->ccom || !R->ccom->kern.workgroup_size)
        return 1;
    const cmpbe_chunk_KWGS &S = *R->ccom->kern.workgroup_size;
    // Widening the first factor makes the multiplication 64-bit. A product of 2^32 is thus clamped
    // to UINT32_MAX instead of wrapping to 0, which would be reported as 1.
    const uint64_t W = uint64_t(S.x) * S.y * S.z;
    // A product past 32 bits is no size a cluster can match either.
    return W == 0 ? 1u : W > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(W);
}

bool vexa_cluster_size_mismatch(const Module &M, const intrinsic::ID *Ids, unsigned Count, const Function &F,
                                uint32_t W)
{
    if (!Ids || Count == 0)
        return false;
    return anyCallIn(M, Ids[0], F, [W](const CallBase &Call) { return clusterSize(Call, true) != W; });
}

bool vexa_body_is_workgroup_independent(const Module &M, const Function &F, uint32_t W)
{
    if (anyCallIn(M, intrinsic::drovane_barrier, F, [](const CallBase &) { return true; }))
        return false;
    const intrinsic::ID Clper[] = {1399};
    if (vexa_cluster_size_mismatch(M, Clper, 1, F, W))
        return false;
    if (anyCallIn(M, 1660, F, [W](const CallBase &Call) { return clusterSize(Call, false) != W; }))
        return false;
    return !usesLocalMemory(M, F);
}

bool vexa_check_workgroup_independence(const Module &M, const Function &F, uint32_t W)
{
    const VexaModuleMetadata *R = vexa_module_record(M);
    if (F.isDeclaration() || !R || !stageMayMerge(*R, F))
        return false;
    return vexa_body_is_workgroup_independent(M, F, W);
}

bool vexa_is_workgroup_independent(const Module &M, const Function &F)
{
    if (F.isDeclaration() || !vexa_module_record(M))
        return false;
    // The permission outranks both tests: with it set, neither the stage nor the body is looked
    // at.
    const VexaFunctionMetadata *Record = getFunctionMD(F).getRecord();
    if (Record && Record->bfre && Record->bfre->allow_merging_workgroups)
        return true;
    return vexa_check_workgroup_independence(M, F, vexa_module_workgroup_size(M));
}

} // namespace vexa
