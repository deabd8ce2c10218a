/*
 * Rewrites LLVM IR to work round hardware issues, running each step only when the target's feature
 * flag for it is set. The steps add texel offsets to the coordinates, run certain calls and memory
 * writes lane by lane, load two words in place of one, and branch on the sign bits of 16-bit
 * operands ahead of attribute-texture calls. They share one pattern: what is affected is collected
 * first and replaced afterwards, so the search does not meet the new calls and blocks. The steps
 * run in a fixed order over the module, each working on the IR the one before it left.
 */
#include "compiler/backend/drovane/passes/vexa_drovane_hw_issues.h"

#include "compiler/backend/drovane/lower/vexa_drovane_target_machine.h"
#include "compiler/backend/passes/support/vexa_passes_ir_match.h"
#include "compiler/backend/passes/support/vexa_passes_module_metadata.h"
#include "compiler/backend/passes/support/vexa_passes_symbols.h"
#include "compiler/backend/passes/vector/vexa_passes_per_lane.h"
#include "compiler/llvm-changes/ir/vexa_llx_intrinsics.h"

#include <llvm/ADT/ArrayRef.h>
#include <llvm/ADT/SetVector.h>
#include <llvm/ADT/SmallVector.h>
#include <llvm/Analysis/TargetFolder.h>
#include <llvm/CodeGen/TargetPassConfig.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/DataLayout.h>
#include <llvm/IR/IRBuilder.h>
#include <llvm/IR/InstIterator.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/Metadata.h>
#include <llvm/IR/Module.h>
#include <llvm/Transforms/Utils/BasicBlockUtils.h>

#include <utility>

using namespace llvm;
using namespace vexa;
namespace vi = vexa::intrinsic;

namespace {

// Languages whose attribute-texture loads are safe from the sign-bit
// issue, one bit each: the GLSL ES versions (1, 2, 4, 8), OpenCL (3) and
// code 5.
constexpr uint32_t SignBitSafeLanguages = 0x13E;

bool pSignBitSafeLanguage(uint32_t Language)
{
    // The range test comes first because shifting a 32-bit value by 32 or more is undefined.
    // Language 8 shifts the mask 0x13E down to 1 and gives true; SpirvLanguage, 7, shifts it to 2,
    // whose low bit is clear, and gives false.
    return Language < 32 && ((SignBitSafeLanguages >> Language) & 1) != 0;
}

constexpr uint32_t SpirvLanguage = 7;
constexpr uint32_t ResourceAddressSpace = 106;
// A type path deeper than this is taken for a broken record.
constexpr unsigned MaxTypeDepth = 64;

VexaWarpWidthFlags pWarpWidths(const DrovaneFeatureFlags &Flags)
{
    VexaWarpWidthFlags W;
    W.Lanes4 = Flags.arch_warpwidth4;
    W.Lanes8 = Flags.arch_warpwidth8;
    return W;
}

// The direct calls of F, in use-list order, each once.
SmallVector<CallInst *, 8> pCallsOf(Function &F)
{
    // The users of F include calls that merely pass it as an argument, so the called operand is
    // compared. A call that both calls F and passes it is listed twice, which the set evens out.
    // Returning a separate list lets the caller erase calls while walking it.
    SmallSetVector<CallInst *, 8> Calls;
    for (User *U : F.users())
        if (auto *Call = dyn_cast<CallInst>(U))
            if (Call->getCalledOperand() == &F)
                Calls.insert(Call);
    return SmallVector<CallInst *, 8>(Calls.begin(), Calls.end());
}

// Rewrites every call of the intrinsics Takes accepts, collected first in
// module order of the declarations; true when any was rewritten.
bool pRewriteCalls(Module &M, bool (*Takes)(vi::ID), bool (*Rewrite)(CallInst *))
{
    // The list is complete before the first rewrite, because Rewrite may add calls that Takes
    // would accept. drovane_hw_split_by_sign_bits emits copies of the same intrinsic, which would
    // otherwise be split again and again.
    SmallVector<CallInst *, 16> Calls;
    for (Function &F : M)
        if (Takes(vi::lookupIntrinsicID(F.getName())))
            for (CallInst *Call : pCallsOf(F))
                Calls.push_back(Call);
    bool Changed = false;
    for (CallInst *K : Calls)
        Changed |= Rewrite(K);
    return Changed;
}

bool pIs32BitValueType(Type *Ty)
{
    // Accepts i32 and float, and also packed vectors such as <2 x i16>, whose 2 times 16 bits make
    // 32. All of these can be bitcast to i32; pointers are turned away.
    return (Ty->isIntOrIntVectorTy() || Ty->isFPOrFPVectorTy()) && Ty->getPrimitiveSizeInBits() == 32;
}

CallInst *drovane_hw_emit_call_before(Instruction *Before, Function *Callee, ArrayRef<Value *> Args)
{
    CallInst *Call = CallInst::Create(Callee->getFunctionType(), Callee, Args, "", Before);
    // CallInst::Create sets no debug location, unlike an IRBuilder placed at an instruction, so it
    // is copied by hand.
    Call->setDebugLoc(Before->getDebugLoc());
    return Call;
}

// Folds with the data layout, so that the bytes of a constant offset word
// become plain constants.
using FoldingBuilder = IRBuilder<TargetFolder>;

// Value as i32 plus the sign-extended byte Lane of the packed offsets.
Value *drovane_hw_add_packed_offset(FoldingBuilder &B, Value *V, unsigned Lane, Value *Packed)
{
    // The sum is i32 whatever 32-bit type V had, so the caller needs the i32 form of the
    // intrinsic. An offset byte of 0xFF extends to -1 and takes a coordinate of 5 to 4.
    Value *Word = B.CreateBitCast(V, B.getInt32Ty());
    Value *Offset = B.CreateSExt(B.CreateExtractElement(Packed, B.getInt32(Lane)), B.getInt32Ty());
    return B.CreateAdd(Word, Offset);
}

// The texel fetch takes its offsets wrongly: they are added to the
// coordinates here and cleared in the call.
bool pRewriteTexelOffsets(CallInst *K)
{
    auto *Descriptor = dyn_cast<ConstantInt>(K->getArgOperand(2));
    if (Descriptor == nullptr || K->arg_size() < 6)
        return false;
    uint64_t D = Descriptor->getZExtValue();
    // Three fields of the constant descriptor select the calls to change: bits 12 to 14 hold 6,
    // bit 15 is set and bits 20 to 22 hold 1. The value 0x10E000 meets all three. So does
    // 0x1CE000, which also has 3 in bits 18 and 19 and so asks for a third coordinate below.
    if (((D >> 12) & 7) != 6 || ((D >> 15) & 1) == 0 || ((D >> 20) & 7) != 1)
        return false;
    unsigned Last = K->arg_size() - 1;
    Value *L = K->getArgOperand(Last);
    // With a third coordinate operand 5 takes the third offset; it must then
    // be an operand of its own, before the offsets.
    bool Third = ((D >> 18) & 3) == 3 && Last > 5;
    if (!L->getType()->isIntegerTy(32) || !pIs32BitValueType(K->getArgOperand(0)->getType()) ||
        !pIs32BitValueType(K->getArgOperand(1)->getType()) ||
        (Third && !pIs32BitValueType(K->getArgOperand(5)->getType())))
        return false;
    Module &M = *K->getModule();
    FoldingBuilder B(K->getContext(), TargetFolder(M.getDataLayout()));
    B.SetInsertPoint(K);
    // The declaration is fetched before any instruction is built, so a failure leaves the function
    // unchanged.
    Function *Decl = vi::getDeclaration(&M, vi::lookupIntrinsicID(K->getCalledFunction()->getName()),
                                        {K->getType(), B.getInt32Ty()});
    if (Decl == nullptr)
        return false;
    // On a little-endian layout lane 0 is the low byte. A word of 0x050002FF then adds -1 to the
    // first coordinate and 2 to the second, and the new call receives 0x05000000.
    Value *Packed = B.CreateBitCast(L, FixedVectorType::get(B.getInt8Ty(), 4));
    SmallVector<Value *, 8> Args;
    Args.push_back(drovane_hw_add_packed_offset(B, K->getArgOperand(0), 0, Packed));
    Args.push_back(drovane_hw_add_packed_offset(B, K->getArgOperand(1), 1, Packed));
    for (unsigned I = 2; I < 5; ++I)
        Args.push_back(K->getArgOperand(I));
    unsigned Next = 5;
    if (Third) {
        Args.push_back(drovane_hw_add_packed_offset(B, K->getArgOperand(5), 2, Packed));
        Next = 6;
    }
    for (unsigned I = Next; I < Last; ++I)
        Args.push_back(K->getArgOperand(I));
    // The offset bytes cleared, the top byte kept.
    Args.push_back(B.CreateAnd(L, B.getInt32(0xff000000u)));
    CallInst *New = B.CreateCall(Decl->getFunctionType(), Decl, Args);
    K->replaceAllUsesWith(New);
    K->eraseFromParent();
    return true;
}

bool pTexelOffsets(Module &M)
{
    return pRewriteCalls(
        M, [](vi::ID Id) { return Id == vi::drovane_tex || Id == vi::drovane_tex_conv; }, pRewriteTexelOffsets);
}

// Every call of the function named Name runs lane by lane; a result nothing
// reads is stored to a volatile slot first, so that the call stays.
bool drovane_hw_serialize_named_calls(const DrovaneFeatureFlags &Flags, Module &M, StringRef Name)
{
    Function *F = M.getFunction(Name);
    if (F == nullptr || F->use_empty())
        return false;
    const DataLayout &DL = M.getDataLayout();
    SmallVector<CallInst *, 8> Calls = pCallsOf(*F);
    for (CallInst *U : Calls) {
        if (!U->use_empty() || U->getType()->isVoidTy())
            continue;
        BasicBlock &Entry = U->getFunction()->getEntryBlock();
        // The slot goes to the head of the entry block, so a call inside a loop does not allocate
        // again on each turn.
        auto *Slot = new AllocaInst(U->getType(), DL.getAllocaAddrSpace(), "", &*Entry.begin());
        // The stores are in place before any call is serialized, so vexa_serialize_per_lane
        // already meets a result that is in use.
        new StoreInst(U, Slot, true, U->getNextNode());
    }
    VexaWarpWidthFlags Widths = pWarpWidths(Flags);
    for (CallInst *U : Calls)
        vexa_serialize_per_lane(U, Widths, false);
    return true;
}

bool pPrintfAndPipeLocks(const DrovaneFeatureFlags &Flags, Module &M)
{
    // M.getFunction matches the exact symbol, so a printf mangled for other parameter types is not
    // taken. Names the module lacks are skipped.
    static const char *const Names[] = {"_Z6printfPU3AS2Kcz", "__commit_read_pipe_lock", "__commit_write_pipe_lock",
                                        "__reserve_read_pipe_lock", "__reserve_write_pipe_lock"};
    bool Changed = false;
    for (const char *Name : Names)
        Changed |= drovane_hw_serialize_named_calls(Flags, M, Name);
    return Changed;
}

bool pMemoryWritesBesideDiscard(const DrovaneFeatureFlags &Flags, Module &M)
{
    // A function is marked only when it uses the discard intrinsic itself; its callers and callees
    // are not marked on its account.
    SmallPtrSet<Function *, 8> Discarding;
    for (Function &F : M)
        if (vi::lookupIntrinsicID(F.getName()) == vi::drovane_discard)
            for (User *U : F.users())
                if (auto *I = dyn_cast<Instruction>(U))
                    Discarding.insert(I->getFunction());
    // The module is walked in its own order, not the set, whose order depends on pointer values
    // and could make the output vary between runs.
    SmallVector<Instruction *, 16> Listed;
    for (Function &F : M) {
        if (!Discarding.count(&F))
            continue;
        for (Instruction &I : instructions(F)) {
            // Plain stores to address space 0 are left alone, while the two kinds of atomic
            // operation are listed in whatever address space they work.
            auto *Store = dyn_cast<StoreInst>(&I);
            if ((Store != nullptr && Store->getPointerAddressSpace() != 0) || isa<AtomicCmpXchgInst>(I) ||
                isa<AtomicRMWInst>(I))
                Listed.push_back(&I);
        }
    }
    VexaWarpWidthFlags Widths = pWarpWidths(Flags);
    for (Instruction *I : Listed)
        vexa_serialize_per_lane(I, Widths, true);
    return !Listed.empty();
}

bool pTwoWordLoads(Module &M)
{
    // The functions are gathered first because getDeclaration may add the two-word forms to the
    // module being walked. Those forms return a vector, so the i32 test also keeps a second run
    // from taking them.
    SmallVector<Function *, 8> Functions;
    for (Function &F : M) {
        switch (vi::lookupIntrinsicID(F.getName())) {
        case vi::drovane_ld_attr_auto:
        case vi::drovane_ld_cvt:
        case vi::drovane_ld_itile_stencil:
        case vi::drovane_ld_tile:
        case vi::drovane_ld_uattr:
        case vi::drovane_ld_uattr_tex:
        case vi::drovane_ld_ucvt:
        case vi::drovane_sld_tile:
            if (F.getReturnType()->isIntegerTy(32) && !F.use_empty())
                Functions.push_back(&F);
            break;
        default:
            break;
        }
    }
    bool Changed = false;
    for (Function *F : Functions) {
        Type *Pair = FixedVectorType::get(Type::getInt32Ty(M.getContext()), 2);
        Function *Decl = vi::getDeclaration(&M, vi::lookupIntrinsicID(F->getName()), {Pair});
        if (Decl == nullptr)
            continue;
        Changed = true;
        SmallVector<std::pair<CallInst *, Value *>, 8> Done;
        for (CallInst *K : pCallsOf(*F)) {
            IRBuilder<> B(K);
            // An argument may itself be the result of an old call that is due for replacement.
            // replaceAllUsesWith in the loop below redirects the operands of the new calls too.
            SmallVector<Value *, 8> Args(K->args());
            CallInst *New = B.CreateCall(Decl->getFunctionType(), Decl, Args);
            SmallVector<std::pair<unsigned, MDNode *>, 4> MDs;
            // The builder carries over the debug location but no other metadata of the old call,
            // so every node is copied.
            K->getAllMetadata(MDs);
            for (const auto &MD : MDs)
                New->setMetadata(MD.first, MD.second);
            // Element 0 stands for the old one-word result; element 1 goes unread.
            Done.push_back({K, B.CreateExtractElement(New, B.getInt32(0))});
        }
        for (auto &Pair : Done) {
            Pair.first->replaceAllUsesWith(Pair.second);
            Pair.first->eraseFromParent();
        }
    }
    return Changed;
}

// The two sides' values merged before I: element by element for a vector
// wider than 32 bits, else one PHI.
Value *pMerge(Value *T, Instruction *ThenTerm, Value *E, Instruction *ElseTerm, Instruction *I)
{
    Type *Ty = T->getType();
    BasicBlock *ThenBlock = ThenTerm->getParent();
    BasicBlock *ElseBlock = ElseTerm->getParent();
    auto *VT = dyn_cast<FixedVectorType>(Ty);
    // Scalars of every width take one PHI, and so does a vector such as <2 x i16>. A <4 x float>,
    // at 128 bits, takes four.
    if (VT == nullptr || VT->getPrimitiveSizeInBits().getFixedSize() <= 32) {
        PHINode *Phi = PHINode::Create(Ty, 2, "", I);
        Phi->addIncoming(T, ThenBlock);
        Phi->addIncoming(E, ElseBlock);
        return Phi;
    }
    Type *I32 = Type::getInt32Ty(Ty->getContext());
    SmallVector<PHINode *, 8> Phis;
    for (unsigned Lane = 0; Lane < VT->getNumElements(); ++Lane) {
        Constant *Index = ConstantInt::get(I32, Lane);
        // The elements are taken out at the end of each side block, because a PHI needs its
        // incoming value ready when control leaves the predecessor.
        auto *TE = ExtractElementInst::Create(T, Index, "then.elt", ThenTerm);
        auto *EE = ExtractElementInst::Create(E, Index, "else.elt", ElseTerm);
        PHINode *Phi = PHINode::Create(VT->getElementType(), 2, "merge.elt", I);
        Phi->addIncoming(TE, ThenBlock);
        Phi->addIncoming(EE, ElseBlock);
        Phis.push_back(Phi);
    }
    Value *Result = UndefValue::get(VT);
    // The inserts have a loop of their own so that the PHIs stay together at the head of the
    // block, as LLVM requires.
    for (unsigned Lane = 0; Lane < Phis.size(); ++Lane)
        Result = InsertElementInst::Create(Result, Phis[Lane], ConstantInt::get(I32, Lane), "merge", I);
    return Result;
}

// Splits I's block before I on S == 0; each side gets what Side makes
// before its terminator; the two are merged before I.
template <typename SideFn> Value *pBranchOnZero(Instruction *I, Value *S, SideFn Side)
{
    IRBuilder<> B(I);
    Value *IsZero = B.CreateICmpEQ(S, ConstantInt::get(S->getType(), 0));
    Instruction *ThenTerm = nullptr;
    Instruction *ElseTerm = nullptr;
    SplitBlockAndInsertIfThenElse(IsZero, I, &ThenTerm, &ElseTerm);
    // Both sides must produce values of one type, because pMerge gives the PHIs the type of the
    // first.
    Value *T = Side(ThenTerm);
    Value *E = Side(ElseTerm);
    // Taken after the sides: an inner split moves the terminators on.
    return pMerge(T, ThenTerm, E, ElseTerm, I);
}

Value *drovane_hw_branch_on_zero(Instruction *I, Function *F, ArrayRef<Value *> Args, Value *S)
{
    // Both copies get the same arguments; they differ only in the branch that leads to them.
    return pBranchOnZero(I, S, [&](Instruction *Term) { return drovane_hw_emit_call_before(Term, F, Args); });
}

Value *drovane_hw_branch_on_zero2(Instruction *I, Function *F, ArrayRef<Value *> Args, Value *S1, Value *S2)
{
    // Four copies come out, one for each pairing of S1 and S2 being zero or not. The inner split
    // leaves Term in the inner merge block, which is the predecessor the outer PHIs must name.
    return pBranchOnZero(I, S1, [&](Instruction *Term) { return drovane_hw_branch_on_zero(Term, F, Args, S2); });
}

// The sampler a byte offset into a resource of Type lands on; null when
// the path meets any other type.
const cmpbe_chunk_TPSA *pSamplerAt(const VexaTypeDesc *Type, uint32_t Offset)
{
    for (unsigned Depth = 0; Depth < MaxTypeDepth && Type != nullptr; ++Depth) {
        if (Type->tpsa != nullptr)
            return Type->tpsa;
        if (Type->tpar != nullptr) {
            // The array index is not worked out here. The offset goes on unchanged, and the modulo
            // by the struct's stride brings it into a single element.
            Type = &Type->tpar->element_type;
            continue;
        }
        const cmpbe_chunk_TPST *Struct = Type->tpst;
        if (Struct == nullptr || Struct->nof_members == 0 || Struct->tpse == nullptr)
            return nullptr;
        if (Struct->stride != 0)
            Offset %= Struct->stride;
        uint32_t Member = 0;
        // Members have to be in ascending order of offset, because the search stops at the first
        // one past Offset. With stride 16 and members at 0 and 8, an offset of 40 becomes 8, picks
        // the second member and goes on inside it with 0.
        while (Member + 1 < Struct->nof_members && Struct->tpse[Member + 1].offset <= Offset)
            ++Member;
        // An offset before the first member names nothing.
        if (Struct->tpse[Member].offset > Offset)
            return nullptr;
        Offset -= Struct->tpse[Member].offset;
        Type = &Struct->tpse[Member].type;
    }
    return nullptr;
}

// The symbol the resource operand names, with the byte offset into it.
const VexaSymbol *pResourceSymbol(Module &M, Value *Resource, uint32_t &Offset)
{
    Offset = 0;
    // A constant operand is an address and must equal a symbol's address exactly, so Offset stays
    // 0. Symbols at ~0u are passed over, even for a constant of that value.
    if (auto *K = dyn_cast<ConstantInt>(Resource)) {
        uint32_t Address = static_cast<uint32_t>(K->getZExtValue());
        NamedMDNode *Symbols = M.getNamedMetadata("symbols");
        if (Symbols == nullptr)
            return nullptr;
        for (MDNode *Entry : Symbols->operands()) {
            const VexaSymbol *S = vexa_symbol_node_get_symbol(Entry);
            if (S != nullptr && S->address != ~0u && S->symd != nullptr &&
                S->symd->addressspace == ResourceAddressSpace && S->address == Address)
                return S;
        }
        return nullptr;
    }
    // Any other operand must trace back to drovane_get_image_index, whose first argument wraps the
    // symbol's metadata node; otherwise the result is null.
    CallInst *Index = vexa_match_intrinsic_with_offset(Resource, vi::drovane_get_image_index, Offset);
    const auto *Wrapped = Index && Index->arg_size() ? dyn_cast<MetadataAsValue>(Index->getArgOperand(0)) : nullptr;
    const auto *Entry = Wrapped ? dyn_cast<MDNode>(Wrapped->getMetadata()) : nullptr;
    return Entry ? vexa_symbol_node_get_symbol(Entry) : nullptr;
}

bool pIsHalfVector(Value *V, unsigned MinLanes)
{
    auto *VT = dyn_cast<FixedVectorType>(V->getType());
    // The elements must be integers because the sign test masks them with an i16 constant. A <2 x
    // half> fails here, and so does a scalar i16.
    return VT != nullptr && VT->getElementType()->isIntegerTy(16) && VT->getNumElements() >= MinLanes;
}

// The call duplicated so that every copy runs for lanes that agree on the
// sign bits of its 16-bit operands; true when it was replaced.
bool drovane_hw_split_by_sign_bits(CallInst *K)
{
    Module &M = *K->getModule();
    // These checks cover what is read below: lanes 0 and 1 of operand 0, lane 0 of operand 1, and
    // the resource in operand 2. A void call is refused because the copies' results have to be
    // merged.
    if (K->arg_size() < 3 || K->getType()->isVoidTy() || !pIsHalfVector(K->getArgOperand(0), 2) ||
        !pIsHalfVector(K->getArgOperand(1), 1))
        return false;
    const VexaModuleMetadata *Record = vexa_module_record(M);
    uint32_t Language = 0;
    bool Spirv = Record != nullptr && Record->cble == nullptr && vexa_module_stage_language(Record, Language) &&
                 Language == SpirvLanguage;
    if (Spirv) {
        uint32_t Offset = 0;
        // The call is left whole only when a sampler was found and its kind is none of 83, 84 and
        // 85. A symbol or type path that cannot be resolved counts as affected and goes on to the
        // split.
        if (const VexaSymbol *Symbol = pResourceSymbol(M, K->getArgOperand(2), Offset)) {
            const cmpbe_chunk_TPSA *Sampler = pSamplerAt(&Symbol->type, Offset);
            if (Sampler != nullptr && Sampler->kind != 83 && Sampler->kind != 84 && Sampler->kind != 85)
                return false;
        }
    }
    Function *F = K->getCalledFunction();
    SmallVector<Value *, 8> Args(K->args());
    IRBuilder<> B(K);
    Value *SignBit = B.getInt16(0x8000);
    // The masked bits are computed before the block is split, so every branch can use them. 0x8001
    // gives 0x8000 and takes the nonzero side; 0x7FFF gives 0 and takes the zero side.
    Value *X = B.CreateAnd(B.CreateExtractElement(K->getArgOperand(0), B.getInt64(0)), SignBit);
    Value *Result;
    if (Spirv) {
        Result = drovane_hw_branch_on_zero(K, F, Args, X);
    } else {
        Value *Y = B.CreateAnd(B.CreateExtractElement(K->getArgOperand(0), B.getInt64(1)), SignBit);
        Value *Z = B.CreateAnd(B.CreateExtractElement(K->getArgOperand(1), B.getInt64(0)), SignBit);
        // Three nested tests give 2 * 2 * 2 = 8 copies of the call, against two in the branch
        // above.
        Result =
            pBranchOnZero(K, X, [&](Instruction *Term) { return drovane_hw_branch_on_zero2(Term, F, Args, Y, Z); });
    }
    K->replaceAllUsesWith(Result);
    K->eraseFromParent();
    return true;
}

bool pSignBitBranches(Module &M)
{
    const VexaModuleMetadata *Record = vexa_module_record(M);
    uint32_t Language = 0;
    // A module without a record, or one whose language cannot be read, is treated as affected.
    // SpirvLanguage is not in the mask, so such modules go on and are decided call by call.
    if (Record != nullptr &&
        (Record->cble != nullptr || (vexa_module_stage_language(Record, Language) && pSignBitSafeLanguage(Language))))
        return false;
    return pRewriteCalls(
        M,
        [](vi::ID Id) {
            // The last test is a range over enumerators, so it takes every intrinsic numbered
            // between its two ends; reordering the enumeration would change the set.
            return Id == vi::drovane_ld_attr_tex || Id == vi::drovane_ld_uattr_tex ||
                   (Id >= vi::drovane_lea_attr_tex_f16 && Id <= vi::drovane_lea_attr_tex_u32);
        },
        drovane_hw_split_by_sign_bits);
}

} // namespace

char DrovaneHWIssues::ID = 0;

DrovaneHWIssues::DrovaneHWIssues() : ModulePass(ID) {}

void DrovaneHWIssues::getAnalysisUsage(AnalysisUsage &AU) const
{
    // runOnModule gets the target machine from this analysis, and getAnalysis works only for
    // analyses declared here.
    AU.addRequired<TargetPassConfig>();
}

bool DrovaneHWIssues::runOnModule(Module &M)
{
    const auto &TM = getAnalysis<TargetPassConfig>().getTM<DrovaneTargetMachine>();
    Flags = TM.getTargetFeatureFlags();
    bool Changed = false;
    if (Flags->hw_issue_gx01_7789)
        Changed |= pTexelOffsets(M);
    if (Flags->hw_issue_gx01_8301)
        Changed |= pPrintfAndPipeLocks(*Flags, M);
    if (Flags->hw_issue_gx01_8296)
        Changed |= pMemoryWritesBesideDiscard(*Flags, M);
    // drovane_ld_uattr_tex belongs to this step and to the next. With both flags set, a one-word
    // call is widened first; if the split then applies, it copies the two-word call and merges the
    // two elements through separate PHIs.
    if (Flags->hw_issue_gx01_8467)
        Changed |= pTwoWordLoads(M);
    if (Flags->hw_issue_gx01_8350)
        Changed |= pSignBitBranches(M);
    return Changed;
}

ModulePass *createDrovaneHWIssuesPass()
{
    return new DrovaneHWIssues();
}

const void *drovane_hw_issues_id()
{
    return &DrovaneHWIssues::ID;
}
