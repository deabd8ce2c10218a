/*
 * Builds at most one pilot function per module for the shaders' uniform-only values and makes the
 * shaders read the results from FAU slots. Candidate records are first collected from the bodies
 * that request the pilot variant and pooled. The pool is sorted by cost, given slots from a
 * position map and rebuilt in the pilot; only then are the original instructions rewritten. A
 * shader that also has other variants is cloned before any rewrite, so the clone still computes
 * everything itself. The value map filled during collection is needed again when records are split
 * and materialized, so it lives for the whole run.
 */
#include "compiler/backend/passes/shader/vexa_passes_pilot_shader.h"

#include "compiler/backend/passes/alloc/vexa_passes_uniform_rewrite.h"
#include "compiler/backend/passes/shader/vexa_passes_pilot_body.h"
#include "compiler/backend/passes/shader/vexa_passes_pilot_candidates.h"
#include "compiler/backend/passes/support/vexa_passes_feature_presence.h"
#include "compiler/backend/passes/support/vexa_passes_feature_view.h"
#include "compiler/backend/passes/support/vexa_passes_function_metadata.h"
#include "compiler/backend/passes/support/vexa_passes_module_metadata.h"
#include "compiler/llvm-changes/ir/vexa_llx_intrinsics.h"
#include "compiler/llvm-changes/support/vexa_llx_record_arena.h"

#include <llvm/ADT/BitVector.h>
#include <llvm/CodeGen/TargetPassConfig.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/Module.h>
#include <llvm/Transforms/Utils/Cloning.h>

#include <algorithm>
#include <string.h>
#include <string>
#include <vector>

using namespace llvm;
namespace vi = vexa::intrinsic;

namespace vexa {

namespace {

constexpr uint32_t PilotVariant = 0x80;
// A position is two bytes wide: position P starts at FAU byte 2 * P, so 256 positions span 512
// bytes.
constexpr unsigned FauPositions = 256;
constexpr char PilotName[] = "__aux_pilot__";

// The lookup goes by name, and a declaration that is left in the module without uses does not
// count.
bool shaderpUsed(const Module &M, vi::ID Id)
{
    return any_of(M, [Id](const Function &F) { return vi::lookupIntrinsicID(F.getName()) == Id && !F.use_empty(); });
}

// Judges the records of one function. With GfxHal a single uniform load or weighted record is
// enough. Otherwise arithmetic alone needs four weighted records or one with W above 4: three
// records with W = 4 are refused and a fourth tips the balance, while one texture operation or
// uniform load suffices by itself.
bool shaderpWorthIt(const std::vector<VexaPilotCandidate> &Records, bool GfxHal)
{
    uint64_t T = 0, U = 0;
    unsigned Weighted = 0;
    bool Heavy = false;
    for (const VexaPilotCandidate &R : Records) {
        T += R.Counts.T;
        U += R.Counts.U;
        Weighted += R.Counts.W > 0;
        Heavy = Heavy || R.Counts.W > 4;
    }
    if (GfxHal)
        return U != 0 || Weighted != 0;
    return Weighted > 3 || Heavy || T != 0 || U != 0;
}

// A request list in the arena; false when it cannot be allocated.
bool shaderpSetRequests(LLVMContext &C, VexaFunctionMetadata &Record, const std::vector<uint32_t> &Words)
{
    if (Record.fnmd == nullptr)
        return false;
    // Room for one element is requested even when Words is empty, so the request is never for zero
    // bytes.
    auto *List = static_cast<cmpbe_chunk_FSHA_variant *>(
        allocateRecord(C, sizeof(cmpbe_chunk_FSHA_variant) * std::max<size_t>(Words.size(), 1)));
    if (List == nullptr)
        return false;
    for (size_t I = 0; I < Words.size(); ++I)
        List[I] = static_cast<cmpbe_chunk_FSHA_variant>(Words[I]);
    // List and count change together and only after the allocation succeeded; on failure the
    // record keeps its former requests.
    Record.fnmd->tvar = List;
    Record.fnmd->nof_tvar = static_cast<uint32_t>(Words.size());
    return true;
}

// Size of a value in bytes, with the division done per element: <3 x float> gives 32 / 8 * 3 = 12,
// while i1 gives 0. A size below 2 yields no FAU position, and the caller then leaves the value in
// the shader.
uint32_t shaderpBytes(const DataLayout &DL, Type *Ty)
{
    if (Ty->isPointerTy())
        return DL.getPointerSize(Ty->getPointerAddressSpace());
    uint32_t Count = Ty->isVectorTy() ? cast<FixedVectorType>(Ty)->getNumElements() : 1;
    return Ty->getScalarSizeInBits() / 8 * Count;
}

// Decides the 8-byte alignment by element, not by total size: <2 x i64> is wide, <4 x float> is
// not.
bool shaderpWideElement(const DataLayout &DL, Type *Ty)
{
    Type *Element = Ty->getScalarType();
    if (Element->isPointerTy())
        return DL.getPointerSize(Element->getPointerAddressSpace()) == 8;
    return Element->getScalarSizeInBits() == 64;
}

bool shaderpSameCounts(const VexaPilotCounts &A, const VexaPilotCounts &B)
{
    return A.T == B.T && A.U == B.U && A.W == B.W && A.N == B.N;
}

// Creates the module record and its MOMD on demand, since a module may come without either. Null
// means an allocation failed; the caller then still builds the pilot but records no ranges.
VexaModuleMetadata *shaderpModuleRecord(Module &M)
{
    LLVMContext &C = M.getContext();
    VexaModuleMetadata *R = vexa_module_record(M);
    if (R == nullptr) {
        R = static_cast<VexaModuleMetadata *>(allocateRecord(C, sizeof(VexaModuleMetadata)));
        if (R == nullptr)
            return nullptr;
        setModuleMD(M, VexaModuleMD::create(C, R));
    }
    if (R->momd == nullptr)
        R->momd = static_cast<cmpbe_chunk_MOMD *>(allocateRecord(C, sizeof(cmpbe_chunk_MOMD)));
    return R->momd ? R : nullptr;
}

// Grows the list by copying it into a new array one entry longer. A count without an array is read
// as 0, and a failed allocation leaves the old list in place. Offsets stay below 512, so they fit
// the 16-bit fields.
void shaderpAppendPloc(LLVMContext &C, cmpbe_chunk_MOMD &Momd, uint32_t Offset, uint32_t Size)
{
    uint32_t Old = Momd.ploc ? Momd.nof_ploc : 0;
    auto *List = static_cast<cmpbe_chunk_PLOC *>(allocateRecord(C, sizeof(cmpbe_chunk_PLOC) * (Old + 1)));
    if (List == nullptr)
        return;
    if (Old != 0)
        memcpy(List, Momd.ploc, sizeof(cmpbe_chunk_PLOC) * Old);
    List[Old] = {static_cast<uint16_t>(Offset), static_cast<uint16_t>(Size), static_cast<uint16_t>(Offset)};
    Momd.ploc = List;
    Momd.nof_ploc = Old + 1;
}

// The function's record names the pilot once.
void shaderpNamePilot(LLVMContext &C, Function &F)
{
    VexaFunctionMetadata *Record = getFunctionMD(F).getRecord();
    if (Record == nullptr || Record->fnmd == nullptr || Record->fnmd->pilot_name.size != 0)
        return;
    auto *Name = static_cast<uint8_t *>(allocateRecord(C, sizeof PilotName));
    if (Name == nullptr)
        return;
    memcpy(Name, PilotName, sizeof PilotName);
    // Set only once the name's storage exists. The bit also makes runOnModule pass over this
    // function if it runs again.
    Record->fsha.variant = static_cast<cmpbe_chunk_FSHA_variant>(Record->fsha.variant | PilotVariant);
    Record->fnmd->pilot_name.data = Name;
    // The terminating NUL is copied but not counted: 14 bytes are stored and the size is 13.
    Record->fnmd->pilot_name.size = sizeof PilotName - 1;
}

} // namespace

char VexaPilotShader::ID = 0;

VexaPilotShader::VexaPilotShader() : ModulePass(ID) {}

void VexaPilotShader::getAnalysisUsage(AnalysisUsage &AU) const
{
    AU.addRequired<TargetPassConfig>();
}

bool VexaPilotShader::runOnModule(Module &M)
{
    LLVMContext &C = M.getContext();
    const DataLayout &DL = M.getDataLayout();
    // A missing view reads as every flag clear.
    const VexaFeatureView *View = vexa_pass_feature_view(*this);
    const VexaModuleMetadata *Record = vexa_module_record(M);
    const cmpbe_chunk_MOMD *Momd = Record ? Record->momd : nullptr;
    if (Momd && Momd->essl_on_spirv)
        return false;
    VexaPilotFlags Flags;
    Flags.Robustness = Momd && Momd->robustness;
    Flags.GfxHal = Momd && Momd->gfx_hal;
    Flags.Table2 = View && View->isa_implements_instructions_table2;
    Flags.ResourceTableLayout = View && View->Byte96;
    Flags.Buffer2Exclusion = View && View->Byte88;
    bool Uses1658 = shaderpUsed(M, vi::drovane_viewport_transform);
    bool Uses1661 = shaderpUsed(M, vi::drovane_yuv_fast_transform);

    // The loop over the bodies adds clones to M, so the functions are listed beforehand and no
    // clone is visited.
    std::vector<Function *> Bodies;
    for (Function &F : M)
        if (!F.isDeclaration())
            Bodies.push_back(&F);

    VexaPilotValueMap Map;
    // The roots' adjustments stay in a function that is not worth a pilot,
    // and the pass manager must hear of them.
    bool Adjusted = false;
    std::vector<VexaPilotCandidate> Records;
    unsigned StageKind = vexa_module_stage_index(Record);
    for (Function *F : Bodies) {
        VexaFunctionMetadata *FR = getFunctionMD(*F).getRecord();
        if (FR == nullptr || (FR->fsha.variant & PilotVariant) != 0 || FR->fnmd == nullptr)
            continue;
        // Splits the requests by the pilot bit: a list of 0x1 and 0x80 gives Other = {0x1} and
        // Pilot = {0x80}. Without a pilot request the function is left alone.
        std::vector<uint32_t> Pilot, Other;
        for (uint32_t I = 0; FR->fnmd->tvar && I < FR->fnmd->nof_tvar; ++I)
            (FR->fnmd->tvar[I] & PilotVariant ? Pilot : Other).push_back(FR->fnmd->tvar[I]);
        if (Pilot.empty())
            continue;
        std::vector<VexaPilotCandidate> Found;
        // Collection may edit F, and a changed instruction count is how that is noticed.
        unsigned Before = F->getInstructionCount();
        vexa_pilot_collect_candidates(Flags, *F, Found, Map);
        Adjusted = Adjusted || F->getInstructionCount() != Before;
        if (Found.empty() || !shaderpWorthIt(Found, Flags.GfxHal))
            continue;
        // The records point into F, so F becomes the pilotee and the clone serves the other
        // variants. F must give up its name first, or LLVM would add a suffix to the clone's to
        // keep the two apart.
        if (!Other.empty()) {
            ValueToValueMapTy VMap;
            Function *Clone = CloneFunction(F, VMap);
            std::string Name = F->getName().str();
            F->setName(Name + "__pilotee");
            Clone->setName(Name);
            vexa_copy_function_metadata(*F, *Clone, M);
            shaderpSetRequests(C, *FR, Pilot);
            if (VexaFunctionMetadata *CR = getFunctionMD(*Clone).getRecord())
                shaderpSetRequests(C, *CR, Other);
        }
        // Records of all functions share one pool, so equal expressions in different shaders can
        // use the same slot.
        Records.insert(Records.end(), Found.begin(), Found.end());
    }
    if (Records.empty())
        return Adjusted;

    // Costliest first, by T, then U, W and N, so that cheap records are the ones to go without
    // when positions run out. The stable sort keeps collection order among equals, which makes the
    // slot assignment repeatable.
    std::stable_sort(Records.begin(), Records.end(), [](const VexaPilotCandidate &A, const VexaPilotCandidate &B) {
        return std::make_tuple(A.Counts.T, A.Counts.U, A.Counts.W, A.Counts.N) >
               std::make_tuple(B.Counts.T, B.Counts.U, B.Counts.W, B.Counts.N);
    });
    // Positions skipped at the start of the FAU: with both intrinsics in use the first slot is
    // position 24, byte 48.
    unsigned Start = (Uses1658 ? 16 : 0) + (Uses1661 ? 8 : 0);

    Type *Void = Type::getVoidTy(C);
    FunctionType *PilotTy =
        Flags.GfxHal ? FunctionType::get(Void, {Type::getInt64Ty(C)}, false) : FunctionType::get(Void, false);
    Function *Pilot = Function::Create(PilotTy, GlobalValue::ExternalLinkage, PilotName, &M);
    VexaFunctionMetadataAccess(C, *Pilot).orShaderFlags(VexaPilotFunctionFlag);
    BasicBlock::Create(C, "entry", Pilot);
    VexaPilotBuilder Builder(*Pilot, Flags);
    Value *FauBuffer = vexa_pilot_emit_entry(Builder, StageKind);

    VexaModuleMetadata *Out = shaderpModuleRecord(M);
    BitVector Used(FauPositions);
    uint32_t End = 0;
    size_t Leader = 0;
    // Holds pointers into Records, which must not grow or be reordered from here on.
    std::vector<VexaPilotCandidate *> Placed;
    for (size_t I = 0; I < Records.size(); ++I) {
        VexaPilotCandidate &R = Records[I];
        // The order is descending, so once T, U and W are all zero they are zero for the remaining
        // records too.
        if (R.Counts.T == 0 && R.Counts.U == 0 && R.Counts.W == 0)
            break;
        // Leader is the first record of the current run of equal counts. Equal expressions have
        // equal counts, so only this run is searched for a matching hash, and only among records
        // that got a slot.
        if (I != Leader && shaderpSameCounts(R.Counts, Records[Leader].Counts)) {
            auto Shared = std::find_if(Records.begin() + Leader, Records.begin() + I,
                                       [&](const VexaPilotCandidate &S) { return S.Assigned && S.Hash == R.Hash; });
            if (Shared != Records.begin() + I) {
                R.FauOffset = Shared->FauOffset;
                R.Assigned = true;
                // The slot holds a chain's uniform part only; the chain
                // keeps its other operand.
                vexa_pilot_prepare_reassociation(R, Map);
                Placed.push_back(&R);
                continue;
            }
        } else {
            Leader = I;
        }
        Type *Ty = R.Value->getType();
        uint32_t Bytes = shaderpBytes(DL, Ty);
        // Step is the alignment in positions: 8 bytes for wide elements, 4 for values of at least
        // 4 bytes, else 2. With Start = 16, a <3 x float> has Step 2 and Count 6; it takes
        // positions 16 to 21, so FauOffset is 32 and its end is byte 44.
        unsigned Step = shaderpWideElement(DL, Ty) ? 4 : Bytes > 3 ? 2 : 1;
        unsigned Count = Bytes / 2;
        unsigned P = (Start + Step - 1) / Step * Step;
        for (; P + Count <= FauPositions; P += Step)
            if (Used.find_first_in(P, P + Count) == -1)
                break;
        // A value that finds no gap stays computed in the shader; the loop goes on because a
        // smaller one may still fit.
        if (Count == 0 || P + Count > FauPositions)
            continue;
        Used.set(P, P + Count);
        R.Assigned = true;
        R.FauOffset = 2 * P;
        // Must precede the rebuild: for a chain it replaces R.Value by the uniform part, the only
        // part the pilot can compute.
        vexa_pilot_prepare_reassociation(R, Map);
        Value *Rebuilt = vexa_pilot_materialize(Builder, R.Value, Map);
        if (Out != nullptr)
            shaderpAppendPloc(C, *Out->momd, R.FauOffset, Bytes);
        if (FauBuffer != nullptr)
            Builder.B.CreateCall(vi::getDeclaration(&M, vi::drovane_move_to_fau, {Rebuilt->getType()}),
                                 {Builder.B.getInt32(R.FauOffset), Rebuilt, FauBuffer});
        End = std::max(End, R.FauOffset + Bytes);
        Placed.push_back(&R);
    }

    for (VexaPilotCandidate *R : Placed) {
        auto *I = cast<Instruction>(R->Value);
        Function *Owner = I->getFunction();
        rewriteLoadAsFAUReadAt(I, R->FauOffset);
        shaderpNamePilot(C, *Owner);
    }
    Builder.B.CreateRetVoid();
    if (Out != nullptr)
        Out->momd->max_prealloc_addr = End;
    return true;
}

ModulePass *createVexaPilotShaderPass()
{
    return new VexaPilotShader();
}

static RegisterPass<VexaPilotShader> VexaPilotShaderRegistration("VexaPilotShader", "", false, false);

} // namespace vexa
