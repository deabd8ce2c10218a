#include "compiler/backend/passes/support/vexa_passes_feature_presence.h"
#include "compiler/backend/passes/support/vexa_passes_drovane_stage.h"
#include "compiler/backend/passes/support/vexa_passes_function_metadata.h"
#include "compiler/backend/passes/support/vexa_passes_module_metadata.h"
#include "compiler/backend/passes/support/vexa_passes_symbols.h"
#include "compiler/backend/passes/support/vexa_passes_workgroup_independence.h"

#include <llvm/ADT/SetVector.h>
#include <llvm/ADT/SmallVector.h>
#include <llvm/CodeGen/TargetPassConfig.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/InstIterator.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/Metadata.h>
#include <llvm/IR/Module.h>
#include <llvm/InitializePasses.h>
#include <llvm/PassRegistry.h>

using namespace llvm;

namespace vexa {

namespace {

constexpr uint32_t FeatureSync = 0x10000u;
constexpr uint32_t FeatureWritesMemory = 0x40000u;
constexpr uint32_t FeatureResourceAddress = 0x200000u;
constexpr uint32_t FeatureMultipleTargets = 0x800000u;
constexpr uint32_t NoAddress = 0xFFFFFFFFu;

// Library functions whose calls mark a feature.
struct LibraryFunction {
    const char *Name;
    uint32_t Length;
    uint32_t Bits;
};
const LibraryFunction LibraryFunctions[] = {{"_Z6printfPU3AS2Kcz", 18, 0x80000u}};

void markCallersOf(Module &M, ArrayRef<intrinsic::ID> Ids, uint32_t Bits, VexaFeatureMap &Map)
{
    for (Function &D : M) {
        const intrinsic::ID Id = intrinsic::lookupIntrinsicID(D.getName());
        if (Id == intrinsic::not_intrinsic || !is_contained(Ids, Id))
            continue;
        for (User *U : D.users())
            if (auto *I = dyn_cast<Instruction>(U))
                Map[I->getFunction()] |= Bits;
    }
}

bool isCallOfAny(const Value *V, ArrayRef<intrinsic::ID> Ids)
{
    const auto *Call = dyn_cast<CallBase>(V);
    const Function *Callee = Call ? Call->getCalledFunction() : nullptr;
    return Callee && is_contained(Ids, intrinsic::lookupIntrinsicID(Callee->getName()));
}

// The calls of any of Ids, in module order of their declarations.
SmallVector<CallBase *, 8> callsOf(Module &M, ArrayRef<intrinsic::ID> Ids)
{
    SmallVector<CallBase *, 8> Calls;
    for (Function &D : M) {
        const intrinsic::ID Id = intrinsic::lookupIntrinsicID(D.getName());
        if (Id == intrinsic::not_intrinsic || !is_contained(Ids, Id))
            continue;
        for (User *U : D.users())
            if (auto *Call = dyn_cast<CallBase>(U); Call && Call->getCalledFunction() == &D)
                Calls.push_back(Call);
    }
    return Calls;
}

bool writesMemory(const Function &F)
{
    for (const Instruction &I : instructions(F)) {
        if (const auto *Store = dyn_cast<StoreInst>(&I)) {
            const unsigned Space = Store->getPointerAddressSpace();
            if (Space != 0 && Space != 9)
                return true;
        } else if (isa<AtomicCmpXchgInst>(I) || isa<AtomicRMWInst>(I)) {
            return true;
        }
    }
    return false;
}

// Whether a depth or stencil write of F depends on a read of the tile.
bool depthWriteReadsTile(Module &M, const Function &F)
{
    SmallPtrSet<const Value *, 32> Visited;
    for (CallBase *Call : callsOf(M, {intrinsic::drovane_zs_emit, intrinsic::drovane_z_emit}))
        if (Call->getFunction() == &F && vexa_depends_on_intrinsic_read(Visited, Call))
            return true;
    return false;
}

bool isSubroutine(const Function &F)
{
    return drovane_function_kind(F) == DrovaneSubroutineKind;
}

// Whether F joins the work set once its word changed: what the function
// kind calls a subroutine, a vertex piece never.
bool propagatesFurther(const Module &M, const Function &F)
{
    const VexaFunctionMetadata *R = getFunctionMD(F).getRecord();
    const cmpbe_chunk_FNMD *Fnmd = R ? R->fnmd : nullptr;
    if (Fnmd && Fnmd->is_other_function)
        return true;
    if (Fnmd && Fnmd->is_vertex_piece)
        return false;
    const VexaModuleMetadata *Module = vexa_module_record(M);
    const bool NoStage = !Module || (!Module->cble && !vexa_module_stage_common(Module));
    return NoStage && !F.getName().startswith("__entry");
}

// A zero record for F, attached as its "function_metadata"; null when the
// arena cannot provide it.
VexaFunctionMetadata *createZeroRecord(Function &F)
{
    RecordArenaBinding *Allocator = getRecordArena(F.getContext());
    if (!Allocator || !Allocator->Pool)
        return nullptr;
    auto *Record =
        static_cast<VexaFunctionMetadata *>(cmpbep_pool_alloc(Allocator->Pool, sizeof(VexaFunctionMetadata)));
    if (!Record)
        return nullptr;
    VexaFunctionMD Node = VexaFunctionMD::create(F.getContext(), Record);
    if (!Node)
        return nullptr;
    setFunctionMD(F, Node);
    return Record;
}

} // namespace

void vexa_feature_mark_callers(Module &M, const intrinsic::ID (&Ids)[2], uint32_t Bits, VexaFeatureMap &Map)
{
    markCallersOf(M, Ids, Bits, Map);
}

void vexa_feature_mark_callers(Module &M, const intrinsic::ID (&Ids)[4], uint32_t Bits, VexaFeatureMap &Map)
{
    markCallersOf(M, Ids, Bits, Map);
}

void vexa_feature_mark_callers(Module &M, intrinsic::ID Id, uint32_t Bits, VexaFeatureMap &Map)
{
    markCallersOf(M, Id, Bits, Map);
}

void vexa_feature_mark_callers(Module &M, intrinsic::ID Id, VexaFeatureMap &Map)
{
    markCallersOf(M, Id, FeatureSync, Map);
}

bool vexa_depends_on_intrinsic_read(SmallPtrSetImpl<const Value *> &Visited, const Value *V)
{
    static const intrinsic::ID Reads[] = {1512, 1514, 1575, 1576, 1607, 1635, 1636};
    SmallVector<const Value *, 16> Stack{V};
    while (!Stack.empty()) {
        const auto *I = dyn_cast<Instruction>(Stack.pop_back_val());
        if (!I || !Visited.insert(I).second)
            continue;
        if (isCallOfAny(I, Reads)) {
            const auto *Call = cast<CallBase>(I);
            const auto *Mode = Call->arg_size() ? dyn_cast<ConstantInt>(Call->getArgOperand(0)) : nullptr;
            // A read that the mode marks as not of this pixel's tile data.
            if (!Mode || ((Mode->getZExtValue() >> 8) & 0xFF) < 128)
                return true;
        }
        for (const Use &Operand : I->operands())
            Stack.push_back(Operand.get());
    }
    return false;
}

uint32_t vexa_module_stage_index(const VexaModuleMetadata *Record)
{
    if (!Record)
        return 7;
    if (Record->ccom)
        return 3;
    if (Record->cfra)
        return 1;
    if (Record->cver)
        return 0;
    if (Record->ctsc)
        return 4;
    if (Record->ctse)
        return 5;
    if (Record->cgeo)
        return 6;
    return Record->cble ? 2 : 7;
}

char VexaFeaturePresence::ID = 0;

VexaFeaturePresence::VexaFeaturePresence() : ModulePass(ID)
{
    initializeTargetPassConfigPass(*PassRegistry::getPassRegistry());
}

StringRef VexaFeaturePresence::getPassName() const
{
    return "Vexa Feature Presence";
}

void VexaFeaturePresence::getAnalysisUsage(AnalysisUsage &AU) const
{
    AU.addRequired<TargetPassConfig>();
    AU.setPreservesAll();
}

bool VexaFeaturePresence::runOnModule(Module &M)
{
    VexaFeatureMap Map;
    // The flags a function's own body forbids: they are carried up beside
    // the features, and an entry keeps a flag only when neither it nor a
    // subroutine it reaches forbids it.
    VexaFeatureMap Forbidden;
    const VexaModuleMetadata *Record = vexa_module_record(M);
    const bool Fragment = Record && Record->cfra && !Record->ccom;

    const intrinsic::ID Derivatives[] = {1411, 1413, 1410, 1412};
    vexa_feature_mark_callers(M, Derivatives, FeatureSync, Map);
    vexa_feature_mark_callers(M, intrinsic::drovane_barrier, Map);
    vexa_feature_mark_callers(M, intrinsic::drovane_tex_conv, Map);
    vexa_feature_mark_callers(M, intrinsic::drovane_var_tex_conv, Map);
    for (Function &D : M)
        if (intrinsic::lookupIntrinsicID(D.getName()) == intrinsic::drovane_dual_tex_frag)
            for (User *U : D.users())
                if (auto *I = dyn_cast<Instruction>(U))
                    Map[I->getFunction()] |= FeatureSync;

    if (Fragment)
        vexa_feature_mark_callers(M, intrinsic::drovane_discard, 0x2u, Map);

    // A conversion store of what a tile or attribute read gave writes
    // nothing the shader did not already own.
    static const intrinsic::ID FromTile[] = {1532, 1533, 1534, 1535, 1536, 1543, 1544,
                                             1590, 1591, 1592, 1593, 1594, 1601, 1602};
    for (CallBase *Call : callsOf(M, {intrinsic::drovane_st_cvt, intrinsic::drovane_st_ucvt}))
        if (Call->arg_size() < 2 || !isCallOfAny(Call->getArgOperand(1), FromTile))
            Map[Call->getFunction()] |= FeatureWritesMemory;

    for (Function &F : M) {
        if (vexa_is_pilot_function(F))
            Map[&F] |= FeatureWritesMemory;
        else if (!F.doesNotAccessMemory() && !F.onlyReadsMemory() && writesMemory(F))
            Map[&F] |= FeatureWritesMemory;
    }

    if (Fragment) {
        const intrinsic::ID TileReads[] = {1512, 1514, 1635, 1636};
        vexa_feature_mark_callers(M, TileReads, 0x1u, Map);
        vexa_feature_mark_callers(M, intrinsic::drovane_ld_tile_depth, 0x4u, Map);
        vexa_feature_mark_callers(M, intrinsic::drovane_ld_itile_stencil, 0x10u, Map);
        const intrinsic::ID DepthStencil[] = {1663, 1662};
        vexa_feature_mark_callers(M, DepthStencil, 0x8u, Map);
        const intrinsic::ID Stencil[] = {1663, 1623};
        vexa_feature_mark_callers(M, Stencil, 0x20u, Map);
    }

    for (const LibraryFunction &Library : LibraryFunctions) {
        Function *Callee = M.getFunction(StringRef(Library.Name, Library.Length));
        if (!Callee)
            continue;
        for (Use &U : Callee->uses()) {
            auto *Call = dyn_cast<CallBase>(U.getUser());
            if (Call && Call->isCallee(&U))
                Map[Call->getFunction()] |= Library.Bits;
        }
    }

    if (Record) {
        const uint32_t W = vexa_module_workgroup_size(M);
        for (Function &F : M) {
            if (vexa_check_workgroup_independence(M, F, W))
                Map[&F] |= VexaFeatureMergeWorkgroups;
            if (!F.isDeclaration() && !vexa_body_is_workgroup_independent(M, F, W))
                Forbidden[&F] |= VexaFeatureMergeWorkgroups;
        }
    }

    if (Fragment)
        for (Function &F : M) {
            if (F.isDeclaration())
                continue;
            if (depthWriteReadsTile(M, F))
                Forbidden[&F] |= VexaFeatureForwardPixelKill;
            else
                Map[&F] |= VexaFeatureForwardPixelKill;
        }

    for (const VexaSymbolMD &Node : getSymbolMDs(M)) {
        const VexaSymbol *Symbol = Node.getRecord();
        if (!Symbol || Symbol->address == NoAddress || !Symbol->symd)
            continue;
        if (Symbol->symd->addressspace == 106 || Symbol->symd->addressspace == 107) {
            for (Function &F : M)
                Map[&F] |= FeatureResourceAddress;
            break;
        }
    }

    for (Function &F : M) {
        const VexaFunctionMetadata *R = getFunctionMD(F).getRecord();
        if (R && R->fnmd && R->fnmd->mrtt == 1)
            Map[&F] |= FeatureMultipleTargets;
    }

    // Carry the subroutines' words up to their callers.
    SetVector<Function *> Work;
    for (Function &F : M)
        if (!F.isDeclaration() && isSubroutine(F))
            Work.insert(&F);
    while (!Work.empty()) {
        Function *G = Work.front();
        Work.remove(G);
        const uint32_t Features = Map.lookup(G) & VexaFeatureBits;
        const uint32_t Forbids = Forbidden.lookup(G);
        for (Use &U : G->uses()) {
            auto *Call = dyn_cast<CallBase>(U.getUser());
            if (!Call || !Call->isCallee(&U))
                continue;
            Function *F = Call->getFunction();
            uint32_t &Word = Map[F];
            uint32_t &Forbid = Forbidden[F];
            const uint32_t Before = Word, ForbidBefore = Forbid;
            Word |= Features;
            Forbid |= Forbids;
            if ((Word != Before || Forbid != ForbidBefore) && propagatesFurther(M, *F))
                Work.insert(F);
        }
    }

    for (Function &F : M) {
        if (F.isDeclaration() || isSubroutine(F))
            continue;
        const uint32_t Word = Map.lookup(&F) & ~Forbidden.lookup(&F);
        VexaFunctionMetadata *R =
            F.getMetadata("function_metadata") ? getFunctionMD(F).getRecord() : createZeroRecord(F);
        if (!R)
            continue;
        R->fsha.flags |= Word & VexaFeatureBits;
        if (!(Word & (VexaFeatureMergeWorkgroups | VexaFeatureForwardPixelKill)))
            continue;
        cmpbe_chunk_BFRE *Bfre = DrovaneFunctionMetadataRef(F).getStageInfo();
        if (!Bfre)
            continue;
        if (Word & VexaFeatureMergeWorkgroups)
            Bfre->allow_merging_workgroups = 1;
        if (Word & VexaFeatureForwardPixelKill)
            Bfre->allow_forward_pixel_kill = 1;
    }
    return true;
}

ModulePass *createVexaFeaturePresencePass()
{
    return new VexaFeaturePresence();
}

namespace {

RegisterPass<VexaFeaturePresence> VexaFeaturePresenceRegistration("VexaFeaturePresence", "", false, false);

} // namespace

} // namespace vexa
