#include "compiler/backend/passes/alloc/vexa_passes_uniform_allocation.h"

#include "compiler/backend/passes/support/vexa_passes_module_metadata.h"
#include "compiler/backend/passes/support/vexa_passes_symbols.h"
#include "compiler/llvm-changes/ir/vexa_llx_intrinsics.h"
#include "compiler/llvm-changes/support/vexa_llx_pass_reporter.h"
#include "compiler/llvm-changes/support/vexa_llx_record_arena.h"

#include <llvm/Analysis/ValueTracking.h>
#include <llvm/CodeGen/TargetPassConfig.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/IRBuilder.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/Metadata.h>
#include <llvm/IR/Module.h>
#include <llvm/Transforms/Utils/Local.h>

#include <algorithm>
#include <set>
#include <string.h>
#include <utility>

using namespace llvm;
namespace vi = vexa::intrinsic;

namespace vexa {

namespace {

constexpr uint32_t UniformAddressSpace = 100;
constexpr char ViewportTransformName[] = "gl_vexa_ViewportTransform";
constexpr char OversizedMessage[] = "Uniform symbol size greater than max default uniform allocation size";

bool uniformpIsCallOf(const User *U, vi::ID Id)
{
    const auto *Call = dyn_cast<CallInst>(U);
    const Function *Callee = Call ? Call->getCalledFunction() : nullptr;
    return Callee != nullptr && vi::lookupIntrinsicID(Callee->getName()) == Id;
}

uint32_t uniformpConstant(const Value *V)
{
    const auto *C = dyn_cast<ConstantInt>(V);
    return C ? static_cast<uint32_t>(C->getZExtValue()) : 0;
}

// The users of Id's declarations calling them, functions in module order,
// users in use-list order.
void uniformpCollectCalls(Module &M, vi::ID Id, SmallVectorImpl<CallInst *> &Calls)
{
    for (Function &F : M) {
        if (vi::lookupIntrinsicID(F.getName()) != Id)
            continue;
        for (User *U : F.users())
            if (auto *Call = dyn_cast<CallInst>(U))
                if (Call->getCalledFunction() == &F)
                    Calls.push_back(Call);
    }
}

} // namespace

const MDNode *vexa_uniform_entry(const Value *V)
{
    const auto *Wrapped = dyn_cast_or_null<MetadataAsValue>(V);
    return Wrapped ? dyn_cast<MDNode>(Wrapped->getMetadata()) : nullptr;
}

uint32_t vexa_uniform_symbol_size(const MDNode *Entry)
{
    const VexaSymbol *S = vexa_symbol_node_get_symbol(Entry);
    return S && S->symd ? S->symd->size : 0;
}

int32_t vexa_uniform_buffer_index(const VexaSymbol &Symbol)
{
    return static_cast<int32_t>(Symbol.address) / 65536;
}

int32_t vexa_uniform_buffer_offset(const VexaSymbol &Symbol)
{
    return static_cast<int32_t>(Symbol.address) % 65536;
}

bool vexa_symbol_append_preloads(LLVMContext &Context, VexaSymbol &Symbol, const cmpbe_chunk_RLOC *Entries,
                                 uint32_t Count)
{
    uint32_t Old = Symbol.rloc ? Symbol.nof_rloc : 0;
    auto *List = static_cast<cmpbe_chunk_RLOC *>(allocateRecord(Context, sizeof(cmpbe_chunk_RLOC) * (Old + Count)));
    if (List == nullptr)
        return false;
    if (Old != 0)
        memcpy(List, Symbol.rloc, sizeof(cmpbe_chunk_RLOC) * Old);
    memcpy(List + Old, Entries, sizeof(cmpbe_chunk_RLOC) * Count);
    Symbol.rloc = List;
    Symbol.nof_rloc = Old + Count;
    return true;
}

char VexaUniformAllocation::ID = 0;

VexaUniformAllocation::VexaUniformAllocation() : ModulePass(ID) {}

void VexaUniformAllocation::getAnalysisUsage(AnalysisUsage &AU) const
{
    AU.addRequired<TargetPassConfig>();
}

void VexaUniformAllocation::fail(const char *Message)
{
    vexa_pass_report_failure(*this, Message);
}

const MDNode *VexaUniformAllocation::findViewportTransformSymbol() const
{
    Module &M = *ModuleRecord.M;
    for (Function &F : M) {
        vi::ID Id = vi::lookupIntrinsicID(F.getName());
        if ((Id != vi::drovane_viewport_transform && Id != vi::drovane_viewport_transform_position) || F.use_empty())
            continue;
        const NamedMDNode *Symbols = M.getNamedMetadata("symbols");
        for (unsigned I = 0; Symbols && I < Symbols->getNumOperands(); ++I) {
            const VexaSymbol *S = vexa_symbol_node_get_symbol(Symbols->getOperand(I));
            if (S && S->name.data &&
                StringRef(reinterpret_cast<const char *>(S->name.data), S->name.size) ==
                    StringRef(ViewportTransformName))
                return Symbols->getOperand(I);
        }
        return nullptr;
    }
    return nullptr;
}

void VexaUniformAllocation::addAssignedBufferGroups()
{
    int32_t Largest = -1;
    for (const MDNode *Entry : UniformSymbols) {
        const VexaSymbol *S = vexa_symbol_node_get_symbol(Entry);
        if (S->address != 0xFFFFFFFFu)
            Largest = std::max(Largest, vexa_uniform_buffer_index(*S));
    }
    BufferGroups.resize(static_cast<size_t>(std::max(Largest, 0)) + 1);
}

bool VexaUniformAllocation::allocateDefaultUniforms()
{
    // Most aligned first: a zero size before all, then more trailing zeros.
    auto Key = [](const CallInst *Call) {
        uint32_t Size = uniformpConstant(Call->getArgOperand(1));
        return Size == 0 ? 33u : static_cast<unsigned>(countTrailingZeros(Size));
    };
    std::stable_sort(OffsetCalls.begin(), OffsetCalls.end(),
                     [&](const CallInst *A, const CallInst *B) { return Key(A) > Key(B); });

    struct Buffer {
        uint32_t Used;
        uint32_t Index;
    };
    Buffer Open = {0, 0};
    if (const MDNode *Viewport = findViewportTransformSymbol())
        Open.Used = vexa_uniform_symbol_size(Viewport);
    // Fewer used bytes first, then the higher index.
    auto Less = [](const Buffer &A, const Buffer &B) { return A.Used != B.Used ? A.Used < B.Used : A.Index > B.Index; };
    std::set<Buffer, decltype(Less)> Retired(Less);

    for (CallInst *Call : OffsetCalls) {
        const MDNode *Entry = vexa_uniform_entry(Call->getArgOperand(0));
        VexaSymbol *S = Entry ? vexa_symbol_node_get_symbol(Entry) : nullptr;
        if (S == nullptr || S->address != 0xFFFFFFFFu)
            continue;
        uint32_t Z = uniformpConstant(Call->getArgOperand(1));
        if (Z > MaxDefaultBufferSize) {
            fail(OversizedMessage);
            return false;
        }
        if (Open.Used + Z <= MaxDefaultBufferSize) {
            S->address = (Open.Index << 16) + Open.Used;
            Open.Used += Z;
        } else if (!Retired.empty() && Z + Retired.begin()->Used < MaxDefaultBufferSize) {
            Buffer Reused = *Retired.begin();
            Retired.erase(Retired.begin());
            S->address = (Reused.Index << 16) + Reused.Used;
            Reused.Used += Z;
            Retired.insert(Reused);
        } else {
            Retired.insert(Open);
            Open = {Z, Open.Index + 1};
            S->address = Open.Index << 16;
        }
    }

    uint32_t Count = Open.Used != 0 ? Open.Index + 1 : 0;
    for (CallInst *Call : BlockBufferCalls) {
        const MDNode *Entry = vexa_uniform_entry(Call->getArgOperand(0));
        VexaSymbol *S = Entry ? vexa_symbol_node_get_symbol(Entry) : nullptr;
        if (S == nullptr || S->address != 0xFFFFFFFFu)
            continue;
        S->address = Count << 16;
        Count += uniformpConstant(Call->getArgOperand(1));
    }
    BufferGroups.resize(BufferGroups.size() + Count);
    return true;
}

uint32_t VexaUniformAllocation::fauFillStart()
{
    VexaModuleMetadata *Record = ModuleRecord.Record;
    if (Record && Record->momd && Record->momd->max_prealloc_addr != 0)
        return Record->momd->max_prealloc_addr;
    uint32_t T = 0;
    if (UsePreloadedRanges)
        for (const MDNode *Entry : UniformSymbols) {
            const VexaSymbol *S = vexa_symbol_node_get_symbol(Entry);
            for (uint32_t I = 0; S->rloc && I < S->nof_rloc; ++I)
                T = std::max<uint32_t>(T, uint32_t(S->rloc[I].reg_offset) + S->rloc[I].size);
        }
    if (Record == nullptr) {
        Record = static_cast<VexaModuleMetadata *>(allocateRecord(*Context, sizeof(VexaModuleMetadata)));
        if (Record == nullptr)
            return T;
        setModuleMD(*ModuleRecord.M, VexaModuleMD::create(*Context, Record));
        ModuleRecord.Record = Record;
    }
    if (Record->momd == nullptr)
        Record->momd = static_cast<cmpbe_chunk_MOMD *>(allocateRecord(*Context, sizeof(cmpbe_chunk_MOMD)));
    if (Record->momd != nullptr)
        Record->momd->max_prealloc_addr = T;
    return T;
}

void VexaUniformAllocation::lowerYuvTransformOperands(uint32_t &T)
{
    Value *Last = nullptr;
    for (Function &F : *ModuleRecord.M) {
        if (vi::lookupIntrinsicID(F.getName()) != vi::drovane_yuv_fast_transform)
            continue;
        for (User *U : F.users()) {
            auto *Call = dyn_cast<CallInst>(U);
            if (Call == nullptr || Call->getCalledFunction() != &F || Call->arg_size() < 2)
                continue;
            Last = Call->getArgOperand(1);
            Call->setArgOperand(1, ConstantInt::get(Int32, 0));
        }
        break;
    }
    uint32_t L = 0;
    if (Last != nullptr) {
        L = 16;
        auto *Source = dyn_cast<CallInst>(Last);
        const MDNode *Entry = Source && Source->arg_size() > 0 ? vexa_uniform_entry(Source->getArgOperand(0)) : nullptr;
        if (VexaSymbol *S = Entry ? vexa_symbol_node_get_symbol(Entry) : nullptr) {
            cmpbe_chunk_RLOC Range = {0, 0, 0, 16};
            vexa_symbol_append_preloads(*Context, *S, &Range, 1);
        }
    }
    if (T == 0) {
        T = L;
        if (const MDNode *Viewport = findViewportTransformSymbol())
            T += vexa_uniform_symbol_size(Viewport);
    }
}

void VexaUniformAllocation::keepUsedPreloadedRanges()
{
    for (const MDNode *Entry : UniformSymbols) {
        VexaSymbol *S = vexa_symbol_node_get_symbol(Entry);
        uint32_t Kept = 0;
        for (uint32_t I = 0; S->rloc && I < S->nof_rloc; ++I)
            if (isPreloadedRangeUsed(*ModuleRecord.M, Entry, S->rloc[I]))
                S->rloc[Kept++] = S->rloc[I];
        if (S->rloc)
            S->nof_rloc = Kept;
        if (Kept != 0)
            PreloadedSymbols.insert(Entry);
    }
}

bool VexaUniformAllocation::placementSkipped() const
{
    if (!UsePreloadedRanges || !AddressesAssigned)
        return false;
    const VexaModuleMetadata *Record = ModuleRecord.Record;
    if (Record == nullptr)
        return false;
    if (Record->cble)
        return true;
    const cmpbe_chunk_CMMN *Stage = vexa_module_stage_common(Record);
    return Stage != nullptr && Stage->vela.lang == 1;
}

void VexaUniformAllocation::flagMemoryReads()
{
    for (CallInst *Call : BufferIndexCalls) {
        const MDNode *Entry = vexa_uniform_entry(Call->getArgOperand(0));
        VexaSymbol *S = Entry ? vexa_symbol_node_get_symbol(Entry) : nullptr;
        if (S == nullptr || Call->use_empty())
            continue;
        bool OnlyDeadLoads = all_of(Call->users(), [](User *U) {
            if (!uniformpIsCallOf(U, vi::drovane_ld_uniform) && !uniformpIsCallOf(U, vi::drovane_ld_uniform_fau))
                return false;
            return all_of(U->users(), [](User *UU) {
                auto *I = dyn_cast<Instruction>(UU);
                return I != nullptr && isInstructionTriviallyDead(I);
            });
        });
        if (!OnlyDeadLoads)
            S->flags |= VexaSymbolReadFromMemory;
    }
}

void VexaUniformAllocation::replacePlaceholders()
{
    auto Replace = [this](SmallVectorImpl<CallInst *> &Calls, bool Offset) {
        for (CallInst *Call : Calls) {
            const MDNode *Entry = vexa_uniform_entry(Call->getArgOperand(0));
            const VexaSymbol *S = Entry ? vexa_symbol_node_get_symbol(Entry) : nullptr;
            if (S == nullptr)
                continue;
            int32_t Value = Offset ? vexa_uniform_buffer_offset(*S) : vexa_uniform_buffer_index(*S);
            Call->replaceAllUsesWith(ConstantInt::get(Int32, static_cast<uint64_t>(static_cast<int64_t>(Value)), true));
        }
    };
    Replace(OffsetCalls, true);
    Replace(BlockBufferCalls, false);
    Replace(BufferIndexCalls, false);
}

Function *VexaUniformAllocation::uniformLoadDeclaration(Type *Ty)
{
    Function *&Decl = LoadDecls[Ty];
    if (Decl == nullptr)
        Decl = vi::getDeclaration(ModuleRecord.M, vi::drovane_ld_uniform, {Ty});
    return Decl;
}

void VexaUniformAllocation::convertRemainingLoads()
{
    SmallVector<CallInst *, 32> Loads;
    uniformpCollectCalls(*ModuleRecord.M, vi::drovane_ld_uniform_fau, Loads);
    for (CallInst *Load : Loads) {
        Function *Decl = uniformLoadDeclaration(Load->getType());
        if (Decl == nullptr || Load->arg_size() < 3)
            continue;
        IRBuilder<> Builder(Load);
        CallInst *Allocated =
            Builder.CreateCall(Decl, {Load->getArgOperand(0), Load->getArgOperand(1), Load->getArgOperand(2)});
        Load->replaceAllUsesWith(Allocated);
    }
}

bool VexaUniformAllocation::runOnModule(Module &M)
{
    // Step 1 to 4: the records, the uniform symbols and the calls.
    ModuleRecord = {&M, vexa_module_record(M)};
    UniformSymbols.clear();
    if (const NamedMDNode *Symbols = M.getNamedMetadata("symbols"))
        for (const MDNode *Entry : Symbols->operands()) {
            const VexaSymbol *S = vexa_symbol_node_get_symbol(Entry);
            if (S && S->symd && S->symd->addressspace == UniformAddressSpace)
                UniformSymbols.push_back(Entry);
        }
    Context = &M.getContext();
    Int32 = Type::getInt32Ty(*Context);
    const cmpbe_chunk_MOMD *Fau = ModuleRecord.Record ? ModuleRecord.Record->momd : nullptr;
    UsePreloadedRanges = Fau && Fau->prealloc_fau;
    AddressesAssigned = Fau && Fau->prealloc_uni_buffers;
    uniformpCollectCalls(M, vi::drovane_ld_uniform_fau, PendingLoads);
    uniformpCollectCalls(M, vi::drovane_default_uniform_buffer, BufferIndexCalls);
    uniformpCollectCalls(M, vi::drovane_get_uniform_buffer_offset, OffsetCalls);
    uniformpCollectCalls(M, vi::drovane_get_buffer_of, BlockBufferCalls);

    // Step 5: addresses.
    if (AddressesAssigned)
        addAssignedBufferGroups();
    else if (!allocateDefaultUniforms())
        return false;

    // Steps 6 to 9: the FAU.
    uint32_t T = fauFillStart();
    if (!UsePreloadedRanges)
        lowerYuvTransformOperands(T);
    if (UsePreloadedRanges) {
        keepUsedPreloadedRanges();
        buildUniformAccesses(1);
        lowerPreloadedAccesses();
    }
    if (!placementSkipped()) {
        buildUniformAccesses(2);
        placeClusters(T);
    }

    // Steps 10 to 15: flags, constants, the viewport transform, the loads.
    flagMemoryReads();
    replacePlaceholders();
    if (const MDNode *Viewport = findViewportTransformSymbol()) {
        VexaSymbol *S = vexa_symbol_node_get_symbol(Viewport);
        if (S->address == 0xFFFFFFFFu)
            S->address = 0;
        cmpbe_chunk_RLOC Whole = {0, 0, 0, static_cast<uint16_t>(vexa_uniform_symbol_size(Viewport))};
        vexa_symbol_append_preloads(*Context, *S, &Whole, 1);
    }
    PlacedClusters.clear();
    convertRemainingLoads();
    return true;
}

void VexaUniformAllocation::releaseMemory()
{
    ModuleRecord = {};
    PreloadedSymbols.clear();
    BufferIndexCalls.clear();
    OffsetCalls.clear();
    BlockBufferCalls.clear();
    PendingLoads.clear();
    BufferGroups.clear();
    ClusterHeap.clear();
    PlacedClusters.clear();
    LoadDecls.shrink_and_clear();
    NextAccessId = 0;
}

ModulePass *createVexaUniformAllocationPass()
{
    return new VexaUniformAllocation();
}

static RegisterPass<VexaUniformAllocation> VexaUniformAllocationRegistration("VexaUniformAllocation", "", false, false);

} // namespace vexa
