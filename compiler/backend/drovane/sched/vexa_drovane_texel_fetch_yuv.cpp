// The texel-fetch YUV rewrite: an external texture cannot be fetched by
// integer coordinates on the affected GPUs, so the fetch becomes a sample at
// the texel's centre on a unit set aside above the used ones.

#include "compiler/backend/drovane/sched/vexa_drovane_texel_fetch_yuv.h"

#include "compiler/backend/drovane/lower/vexa_drovane_subtarget.h"
#include "compiler/backend/drovane/lower/vexa_drovane_target_machine.h"
#include "compiler/backend/passes/support/vexa_passes_emit.h"
#include "compiler/backend/passes/support/vexa_passes_function_metadata.h"
#include "compiler/backend/passes/support/vexa_passes_module_metadata.h"
#include "compiler/backend/passes/support/vexa_passes_symbols.h"
#include "compiler/llvm-changes/ir/vexa_llx_intrinsics.h"

#include <llvm/ADT/SmallPtrSet.h>
#include <llvm/ADT/SmallVector.h>
#include <llvm/CodeGen/TargetPassConfig.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/IRBuilder.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/Metadata.h>
#include <llvm/IR/Module.h>

using namespace llvm;
namespace vi = vexa::intrinsic;

// LLVM tells legacy passes apart by the address of this variable, so its value carries no meaning.
char DrovaneTexelFetchYUV::ID = 0;

namespace {

constexpr uint32_t SpaceImages = 106;
constexpr uint32_t SpaceSamplers = 107;
constexpr unsigned KindTexelFetch = 6;
// The shader kind whose modules are never rewritten.
constexpr uint32_t KindExempt = 7;

// Goes through "symbols" in operand order and stops as soon as Visit returns false. Entries
// without a symbol or without its symd are passed over, so Visit may use both freely.
template <typename Fn> void forEachResource(const Module &M, Fn &&Visit)
{
    const NamedMDNode *Symbols = M.getNamedMetadata("symbols");
    if (Symbols == nullptr)
        return;
    for (const MDNode *Entry : Symbols->operands()) {
        vexa::VexaSymbol *S = vexa::vexa_symbol_node_get_symbol(Entry);
        if (S == nullptr || S->symd == nullptr)
            continue;
        const uint32_t Space = S->symd->addressspace;
        if (Space != SpaceImages && Space != SpaceSamplers)
            continue;
        vexa::VexaSymbolRef Ref{vexa::vexa_symbol_node_get_allocator(Entry), S};
        if (!Visit(Ref, Space))
            return;
    }
}

// The unit a fetch addresses: argument 3 when constant, else the constant
// at the end of argument 4's first-operand chain. A chain that comes back
// to itself (a unit carried round a loop) or ends on an instruction without
// operands gives none.
bool fetchUnit(const CallInst *Call, uint32_t &Unit)
{
    if (const auto *C = dyn_cast<ConstantInt>(Call->getArgOperand(3))) {
        Unit = static_cast<uint32_t>(C->getZExtValue());
        return true;
    }
    const Value *V = Call->getArgOperand(4);
    SmallPtrSet<const Value *, 8> Seen;
    // Only operand 0 is followed, whatever the instruction does to it. A function argument or
    // global at the end of the chain is not a ConstantInt and gives no unit.
    while (const auto *I = dyn_cast<Instruction>(V)) {
        if (I->getNumOperands() == 0 || !Seen.insert(I).second)
            return false;
        V = I->getOperand(0);
    }
    const auto *C = dyn_cast<ConstantInt>(V);
    if (C == nullptr)
        return false;
    Unit = static_cast<uint32_t>(C->getZExtValue());
    return true;
}

// Step 2's gate: a module with a stage and no blend part whose stage kind
// is the exempt one is left alone.
bool moduleExempt(const Module &M)
{
    // A module without a record, or whose stage kind cannot be read, does not count as exempt and
    // stays open to the rewrite.
    const vexa::VexaModuleMetadata *Record = vexa::vexa_module_record(M);
    if (Record == nullptr || Record->cble != nullptr)
        return false;
    uint32_t Kind = 0;
    return vexa::vexa_module_stage_language(Record, Kind) && Kind == KindExempt;
}

} // namespace

DrovaneTexelFetchYUV::DrovaneTexelFetchYUV() : ModulePass(ID) {}

void DrovaneTexelFetchYUV::getAnalysisUsage(AnalysisUsage &AU) const
{
    // runOnModule reaches the target machine, and through it the feature flags, by way of this
    // pass.
    AU.addRequired<TargetPassConfig>();
}

uint32_t drovane_yuv_highest_texture_unit(const Module &M)
{
    uint32_t Highest = 0;
    forEachResource(M, [&](vexa::VexaSymbolRef Ref, uint32_t Space) {
        const uint32_t Slots = vexa::vexa_symbol_slot_count(Ref);
        // A sampler at address 2 with 3 slots covers units 2 to 4 and gives 4. The test for zero
        // slots comes first because address 0 with no slots would wrap to the largest unsigned
        // value and win the comparison.
        if (Space == SpaceSamplers && Slots != 0 && Ref.Symbol->address + Slots - 1 > Highest)
            Highest = Ref.Symbol->address + Slots - 1;
        return true;
    });
    return Highest;
}

bool drovane_yuv_texture_needs_conversion(const Module &M, uint32_t Unit)
{
    bool Needs = false;
    forEachResource(M, [&](vexa::VexaSymbolRef Ref, uint32_t) {
        // The range is half open and computed in 64 bits, so an address near the 32-bit limit
        // cannot wrap. A symbol with no slots holds no unit and the search goes on past it.
        const uint64_t First = Ref.Symbol->address;
        const uint64_t End = First + vexa::vexa_symbol_slot_count(Ref);
        if (Unit < First || Unit >= End)
            return true;
        // The first symbol that holds the unit settles the answer; later ones that overlap it are
        // not looked at.
        Needs = vexa::vexa_symbol_may_read_yuv(Ref);
        return false;
    });
    return Needs;
}

bool DrovaneTexelFetchYUV::rewriteFetch(CallInst *Call)
{
    const auto *Descriptor = dyn_cast<ConstantInt>(Call->getArgOperand(2));
    // The kind sits in bits 12 to 14 of the descriptor: 0x6000 gives 6 and is a texel fetch,
    // 0x5000 gives 5 and is left alone. A descriptor that is not constant cannot be judged, so its
    // call stays too.
    if (Descriptor == nullptr || ((Descriptor->getZExtValue() >> 12) & 7) != KindTexelFetch)
        return false;
    uint32_t Unit = 0;
    if (!fetchUnit(Call, Unit))
        return false;
    Module &M = *Call->getModule();
    if (!drovane_yuv_texture_needs_conversion(M, Unit))
        return false;
    MDNode *Sizes = vexa::vexa_find_texture_sizes_symbol(M);
    Value *X0 = Call->getArgOperand(0);
    Value *Y0 = Call->getArgOperand(1);
    Value *Unit0 = Call->getArgOperand(3);
    // The unit must be 32 bits wide because it is added to 32-bit constants below. The arithmetic
    // uses argument 3 itself, which may vary at run time even when fetchUnit found its constant
    // through argument 4.
    if (Sizes == nullptr || !X0->getType()->isIntegerTy() || !Y0->getType()->isIntegerTy() ||
        !Unit0->getType()->isIntegerTy(32))
        return false;

    // What the builder made is undone if the new operation cannot be built,
    // so that a call left alone leaves the module as it was.
    SmallVector<Instruction *, 16> Made;
    // The inserter callback sees each instruction as it is placed. Operations folded to constants
    // create no instruction, so they do not show up in Made.
    IRBuilder<ConstantFolder, IRBuilderCallbackInserter> B(
        Call->getContext(), ConstantFolder(), IRBuilderCallbackInserter([&](Instruction *I) { Made.push_back(I); }));
    B.SetInsertPoint(Call);
    B.SetCurrentDebugLocation(Call->getDebugLoc());
    LLVMContext &C = M.getContext();
    Value *Symbol = MetadataAsValue::get(C, Sizes);
    const uint32_t Above = drovane_yuv_highest_texture_unit(M) + 1;
    // With 4 as the highest unit, Above is 5 and a fetch on unit 2 samples unit 7. Each used unit
    // thus gets its own counterpart, clear of the used sampler units.
    Value *NewUnit = B.CreateAdd(Unit0, B.getInt32(Above));
    Value *Base = B.CreateCall(vi::getDeclaration(&M, vi::drovane_get_uniform_buffer_offset, {B.getInt32Ty()}),
                               {Symbol, B.getInt32(Above * 16)});
    // Size entries are 16 bytes per unit. For Above 5 and unit 2, 80 is passed to the offset
    // intrinsic and 32 is added to its result.
    Value *Offset = B.CreateAdd(Base, B.CreateMul(Unit0, B.getInt32(16)));
    Value *Buffer = B.CreateCall(vi::getDeclaration(&M, vi::drovane_default_uniform_buffer), {Symbol});
    auto *Pair = FixedVectorType::get(B.getInt16Ty(), 2);
    Value *Stored = B.CreateCall(vi::getDeclaration(&M, vi::drovane_ld_uniform_fau, {Pair}),
                                 {Buffer, Offset, B.getInt32(Features->yuvSizeLoadZero ? 0 : -1), Symbol});
    // The stored sizes are width and height minus one.
    auto Reciprocal = [&](unsigned Element) {
        // The 16-bit size has to be zero-extended before the one is added: a stored 65535 becomes
        // 65536, where a sign extension would give -1, then 0, and a reciprocal of zero. A stored
        // 1919 gives the scale 1/1920.
        Value *Size = B.CreateAdd(B.CreateZExt(B.CreateExtractElement(Stored, Element), B.getInt32Ty()), B.getInt32(1));
        return B.CreateCall(vi::getDeclaration(&M, vi::drovane_recip_fast, {B.getFloatTy()}),
                            {B.CreateSIToFP(Size, B.getFloatTy())});
    };
    Value *RW = Reciprocal(0);
    Value *RH = Reciprocal(1);
    // Coordinate 3 in a texture 8 wide becomes 3.5 / 8 = 0.4375, the middle of texel 3. Without
    // the half it would fall on the border with texel 2, where filtering mixes the two.
    auto Centre = [&](Value *Coordinate, Value *Scale) {
        return B.CreateFMul(
            B.CreateFAdd(B.CreateSIToFP(Coordinate, B.getFloatTy()), ConstantFP::get(B.getFloatTy(), 0.5)), Scale);
    };
    Value *Args[] = {Centre(X0, RW), Centre(Y0, RH), NewUnit, Call->getArgOperand(4), Call->getArgOperand(5)};
    const uint64_t Old = Descriptor->getZExtValue();
    // Bits 24 to 27 and bit 28 of the old descriptor carry over, the rest is fixed. A descriptor
    // of 0x13006000 passes on 3 and 1.
    vexa::VexaTextureParams Params = {7,  0,  0, 0, 2, 4, uint32_t(Old >> 24) & 0xF, uint32_t(Old >> 28) & 1,
                                      -1, -1, 0, 0};
    CallInst *Sample = vexa::vexa_emit_texture_call(B, M, Args, 5, "", Call->getType(), Params);
    if (Sample == nullptr) {
        // Newest first, because an instruction may only be erased once nothing uses it, and later
        // ones use earlier ones.
        for (auto I = Made.rbegin(); I != Made.rend(); ++I)
            (*I)->eraseFromParent();
        return false;
    }
    Sample->takeName(Call);
    // Replacing the uses needs equal types, which holds because the sample was built with the
    // call's own type.
    Call->replaceAllUsesWith(Sample);
    Call->eraseFromParent();
    return true;
}

bool DrovaneTexelFetchYUV::runOnModule(Module &M)
{
    const auto &TM = getAnalysis<TargetPassConfig>().getTM<DrovaneTargetMachine>();
    Features = TM.getTargetFeatureFlags();
    if (Features == nullptr || !Features->hw_issue_gx01_8343 || moduleExempt(M))
        return false;
    // Calls are gathered before any is rewritten, since rewriteFetch erases them and that would
    // break the walk over the function's users.
    SmallVector<CallInst *, 8> Fetches;
    for (Function &F : M) {
        const vi::ID Id = vi::lookupIntrinsicID(F.getName());
        if (Id != vi::drovane_tex && Id != vi::drovane_tex_conv)
            continue;
        for (User *U : F.users())
            if (auto *Call = dyn_cast<CallInst>(U))
                if (Call->getCalledFunction() == &F && Call->arg_size() == 6)
                    Fetches.push_back(Call);
    }
    bool Changed = false;
    for (CallInst *Call : Fetches)
        Changed |= rewriteFetch(Call);
    if (!Changed)
        return false;
    // One rewritten fetch marks each function that has a body, not just the one that held the
    // fetch.
    for (Function &F : M)
        if (!F.isDeclaration())
            vexa::VexaFunctionMetadataAccess(M.getContext(), F).orShaderFlags(1u << 24);
    return true;
}

ModulePass *createDrovaneTexelFetchYUVPass()
{
    return new DrovaneTexelFetchYUV();
}

const void *drovane_texel_fetch_yuv_id()
{
    // The same address the constructor hands to ModulePass, so the pass can be named without its
    // class.
    return &DrovaneTexelFetchYUV::ID;
}
