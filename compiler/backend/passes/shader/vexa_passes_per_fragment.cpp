/*
 * Decides per function whether its per-fragment requests get a body of their own, then rewrites
 * that body. runOnFunction sorts the record's request words by the variant flag and, where sample
 * locations are not preloaded, runs count, whose totals feed the cost rule. A split clones the
 * function before rewriting any load, so the clone keeps its sample-mode loads. The variant bit
 * set at the end keeps a second visit from splitting and renaming the function again.
 */
#include "compiler/backend/passes/shader/vexa_passes_per_fragment.h"

#include "compiler/backend/passes/shader/vexa_passes_idvs_variants.h"
#include "compiler/backend/passes/support/vexa_passes_emit.h"
#include "compiler/backend/passes/support/vexa_passes_feature_view.h"
#include "compiler/backend/passes/support/vexa_passes_function_metadata.h"
#include "compiler/backend/passes/support/vexa_passes_module_metadata.h"

#include <llvm/CodeGen/TargetPassConfig.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/IRBuilder.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/Module.h>
#include <llvm/IR/ValueHandle.h>
#include <llvm/InitializePasses.h>
#include <llvm/PassRegistry.h>
#include <llvm/Transforms/Utils/Cloning.h>
#include <llvm/Transforms/Utils/Local.h>
#include <llvm/Transforms/Utils/ValueMapper.h>

#include <string.h>
#include <string>

using namespace llvm;

namespace vexa {

namespace {

namespace vi = intrinsic;

constexpr uint32_t CostLimit = 80;
constexpr uint64_t SampleMode = 2;

// Subtraction that stops at 0, since unsigned counts would wrap: above(1, 2) is 0 and above(3, 2)
// is 1.
uint32_t above(uint32_t Value, uint32_t Floor)
{
    return Value > Floor ? Value - Floor : 0;
}

// Calls the count takes as messages, besides loads and stores.
bool isMessage(vi::ID Id)
{
    return (Id >= 1511 && Id <= 1514) || (Id >= 1518 && Id <= 1524) || (Id >= 1537 && Id <= 1542) ||
           (Id >= 1573 && Id <= 1576) || (Id >= 1595 && Id <= 1600) || Id == 1607 || Id == 1610 || Id == 1635 ||
           Id == 1636 || Id == 1642 || Id == 1646 || Id == 1647;
}

// A varying load in sample mode with its coverage operand.
bool isModeTwoLoad(CallInst *Call)
{
    vi::ID Id = vexa_intrinsic_id(Call);
    uint64_t Control;
    // The low 16 bits of the constant control word hold the mode, so 0x50002 matches and 0x20005
    // does not.
    if (Id < vi::drovane_ld_var || Id > vi::drovane_ld_var_center_auto || Call->arg_size() < 2 ||
        !vexa_constant_low64(Call->getArgOperand(0), Control) || (Control & 0xFFFF) != SampleMode)
        return false;
    return vexa_intrinsic_call(Call->getArgOperand(Call->arg_size() - 2), vi::drovane_get_rasterizer_coverage) !=
           nullptr;
}

// The selects of F that test exactly Flag, in their declarations' use
// order; held weakly, since deleting one may take another with it.
SmallVector<WeakTrackingVH, 8> variantSelects(Function &F, uint64_t Flag)
{
    SmallVector<WeakTrackingVH, 8> Selects;
    for (CallInst *Call : vexa_intrinsic_calls(*F.getParent(), vi::drovane_variant_select_all)) {
        uint64_t D;
        // The match is exact: a constant of 0x900 contains 0x800 but its select is left alone.
        if (Call->getFunction() == &F && Call->arg_size() > 2 && vexa_constant_low64(Call->getArgOperand(2), D) &&
            D == Flag)
            Selects.push_back(Call);
    }
    return Selects;
}

// Accepts null, because a handle goes null once its select was deleted along with another. The
// call itself is deleted only when it is trivially dead.
void replaceSelect(Value *Select, unsigned Operand)
{
    auto *Call = dyn_cast_or_null<CallInst>(Select);
    if (Call == nullptr)
        return;
    Value *With = Call->getArgOperand(Operand);
    if (With != Call)
        Call->replaceAllUsesWith(With);
    RecursivelyDeleteTriviallyDeadInstructions(Call);
}

// Sets the request list of Record to Words, in a new array of the arena
// only when the old one is too short. False when that array cannot be had.
bool setRequests(LLVMContext &Context, VexaFunctionMetadata &Record, ArrayRef<uint32_t> Words)
{
    cmpbe_chunk_FNMD &Fnmd = *Record.fnmd;
    uint32_t Count = static_cast<uint32_t>(Words.size());
    // The old array is reused when the new list fits, such as 2 words in place of 5. A failed
    // allocation returns before the record is touched, so the caller can fall back to the old
    // list.
    if (Count > Fnmd.nof_tvar || Fnmd.tvar == nullptr) {
        auto *Array = static_cast<uint32_t *>(allocateRecord(Context, Words.size() * sizeof(uint32_t)));
        if (Array == nullptr)
            return false;
        Fnmd.tvar = Array;
    }
    if (Count != 0)
        memcpy(Fnmd.tvar, Words.data(), Words.size() * sizeof(uint32_t));
    Fnmd.nof_tvar = Count;
    return true;
}

FastMathFlags fastMathFlagsOf(uint32_t Bits)
{
    FastMathFlags Flags;
    Flags.setNoNaNs((Bits & 0x2) != 0);
    Flags.setNoSignedZeros((Bits & 0x8) != 0);
    Flags.setAllowContract((Bits & 0x20) != 0);
    return Flags;
}

} // namespace

bool vexa_per_fragment_split_pays(const VexaFeatureView *View, const VexaPerFragmentCounts &Counts)
{
    const uint32_t L = Counts.ModeTwoLoads, T = Counts.TextureCandidates, A = Counts.Messages;
    const uint32_t N = Counts.Instructions;
    const bool Descriptor = View != nullptr && View->messagepreloaddescriptor != 0;
    if (L == 0)
        return false;
    // With A = 6, L = 3 and N = 49 the cost is 5 * (6 + 1) + (49 - 9) = 75, which pays; N = 55
    // gives 81, which does not.
    if (T == 0)
        return Descriptor && 5 * (A + above(L, 2)) + above(N, A + L) <= CostLimit;
    if (View == nullptr || View->Byte28 == 0)
        return true;
    // count lists a candidate only for a texture that also qualifies, so a difference means some
    // qualifying texture failed the paired match.
    const bool Differ = T != Counts.QualifyingTextures;
    if (!Descriptor)
        return Differ;
    // The first two candidates add no message cost, like the first two loads. With A = 6, L = 3, T
    // = 4 and N = 48 this is 5 * (6 + 1 + 2) + (48 - 13) = 80, still within the limit.
    return Differ || 5 * (A + above(L, 2) + above(T, 2)) + above(N, A + L + T) <= CostLimit;
}

char VexaPerFragment::ID = 0;

VexaPerFragment::VexaPerFragment() : FunctionPass(ID), VariantFlag(VexaVariantPerFragmentShader)
{
    initializeTargetPassConfigPass(*PassRegistry::getPassRegistry());
}

StringRef VexaPerFragment::getPassName() const
{
    return "Vexa Per Fragment";
}

void VexaPerFragment::getAnalysisUsage(AnalysisUsage &AU) const
{
    AU.addRequired<TargetPassConfig>();
    AU.setPreservesCFG();
}

void VexaPerFragment::count(Function &F)
{
    TextureCandidates.clear();
    QualifyingTextures.clear();
    ModeTwoLoads.clear();
    Messages = Instructions = 0;
    for (BasicBlock &Block : F)
        for (Instruction &I : Block) {
            auto *Call = dyn_cast<CallInst>(&I);
            vi::ID Id = vexa_intrinsic_id(Call);
            if (Call != nullptr && isModeTwoLoad(Call))
                ModeTwoLoads.push_back(Call);
            if ((Id == vi::drovane_tex || Id == vi::drovane_tex_conv) && vexa_texel_offsets_small(Call) != 0) {
                QualifyingTextures.push_back(Call);
                VexaPairedSampleMatch Match;
                if (vexa_match_paired_sample_extracts(Call, 1u << SampleMode, Match))
                    TextureCandidates.push_back(Match);
            }
            if (isa<LoadInst>(I) || isa<StoreInst>(I) || isMessage(Id))
                Messages++;
            Instructions++;
        }
}

bool VexaPerFragment::runOnFunction(Function &F)
{
    VexaFunctionMetadata *Record = getFunctionMD(F).getRecord();
    if (Record != nullptr && (Record->fsha.variant & VariantFlag) != 0)
        return false;
    View = vexa_pass_feature_view(*this);
    Preload = View != nullptr && View->isa_implements_sample_location_message_preloads != 0;
    SmallVector<WeakTrackingVH, 8> Selects = variantSelects(F, VariantFlag);
    HasVariantSelects = !Selects.empty();

    Module &M = *F.getParent();
    const VexaModuleMetadata *ModuleRecord = vexa_module_record(M);
    const cmpbe_chunk_MOMD *Options = ModuleRecord ? ModuleRecord->momd : nullptr;
    if (Options != nullptr && Options->unsafe_math != 0)
        FastMath |= 0x2 | 0x20 | (Options->signed_zeros == 0 ? 0x8 : 0);

    SmallVector<uint32_t, 8> Fragment, Others;
    // With per-sample shading on, both lists stay empty, so the function is not split and its
    // selects take operand 1.
    if (Options == nullptr || Options->per_sample_shading == 0) {
        const cmpbe_chunk_FNMD *Fnmd = Record ? Record->fnmd : nullptr;
        for (uint32_t I = 0; Fnmd != nullptr && Fnmd->tvar != nullptr && I < Fnmd->nof_tvar; I++)
            (Fnmd->tvar[I] & VariantFlag ? Fragment : Others).push_back(Fnmd->tvar[I]);
    }

    bool Split = false;
    if (!Fragment.empty()) {
        // With preloads no load is rewritten, so only the selects can make the two bodies differ.
        // count is skipped, and its lists may still describe an earlier function.
        if (Preload) {
            Split = HasVariantSelects;
        } else {
            count(F);
            VexaPerFragmentCounts Counts;
            Counts.ModeTwoLoads = static_cast<uint32_t>(ModeTwoLoads.size());
            Counts.TextureCandidates = static_cast<uint32_t>(TextureCandidates.size());
            Counts.QualifyingTextures = static_cast<uint32_t>(QualifyingTextures.size());
            Counts.Messages = Messages;
            Counts.Instructions = Instructions;
            Split = HasVariantSelects || vexa_per_fragment_split_pays(View, Counts);
        }
    }

    if (Split) {
        std::string Name = F.getName().str();
        // The old name must be free before the clone takes it, since LLVM makes a name already in
        // use unique by changing it. With no other requests there is no clone, and nothing keeps
        // the old name.
        F.setName(Name + "__perfragment");
        if (!Others.empty()) {
            ValueToValueMapTy Map;
            Function *Clone = CloneFunction(&F, Map);
            VexaFunctionMetadata *CloneRecord =
                vexa_copy_function_metadata(F, *Clone, M) ? getFunctionMD(*Clone).getRecord() : nullptr;
            // F's own list is narrowed last, and a failure there leaves it unchanged, so F can
            // still serve all its requests once the clone is erased.
            if (CloneRecord == nullptr || CloneRecord->fnmd == nullptr ||
                !setRequests(F.getContext(), *CloneRecord, Others) || !setRequests(F.getContext(), *Record, Fragment)) {
                // Without records of their own the two cannot serve their
                // requests apart: F stays whole.
                Clone->eraseFromParent();
                F.setName(Name);
                Split = false;
            } else {
                Clone->setName(Name);
                for (WeakTrackingVH &Select : Selects) {
                    // Both the handle and the mapped value are checked, as resolving an earlier
                    // select may already have deleted this one's copy.
                    auto Found = Select ? Map.find(Select) : Map.end();
                    if (Found != Map.end() && Found->second)
                        replaceSelect(&*Found->second, 1);
                }
            }
        }
    }

    if (!Split) {
        for (WeakTrackingVH &Select : Selects)
            replaceSelect(Select, 1);
        return HasVariantSelects;
    }

    // This comes before F's selects are resolved: that step can delete dead operands, and
    // ModeTwoLoads holds plain pointers that would not notice.
    if (!Preload) {
        for (CallInst *Load : ModeTwoLoads) {
            IRBuilder<> Builder(Load);
            Builder.setFastMathFlags(fastMathFlagsOf(FastMath));
            uint64_t Control = 0;
            vexa_constant_low64(Load->getArgOperand(0), Control);
            // The upper half of the control word is carried over, so 0x50002 passes 5. If no call
            // comes back, the old load stays as it was.
            CallInst *New = vexa_emit_intrinsic_1523(Builder, M, Load->getType(), uint32_t(Control >> 16) & 0xFFFF,
                                                     Load->getArgOperand(Load->arg_size() - 1), "PerFragment_LDVar");
            if (New == nullptr)
                continue;
            Load->replaceAllUsesWith(New);
            Load->eraseFromParent();
        }
    }
    // Record is not null here, since a split needs a request word read from it. The clone's record
    // was made earlier, before this bit was set.
    Record->fsha.variant |= static_cast<uint32_t>(VariantFlag);
    for (WeakTrackingVH &Select : Selects)
        replaceSelect(Select, 0);
    return true;
}

FunctionPass *createVexaPerFragmentPass()
{
    return new VexaPerFragment();
}

namespace {

// The pipelines find the pass by its argument in LLVM's registry.
RegisterPass<VexaPerFragment> VexaPerFragmentRegistration("VexaPerFragment", "", false, false);

} // namespace

} // namespace vexa
