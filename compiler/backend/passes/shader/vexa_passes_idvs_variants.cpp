#include "compiler/backend/passes/shader/vexa_passes_idvs_variants.h"

#include "compiler/backend/passes/support/vexa_passes_feature_view.h"
#include "compiler/backend/passes/support/vexa_passes_function_metadata.h"
#include "compiler/backend/passes/support/vexa_passes_ir_match.h"
#include "compiler/backend/passes/support/vexa_passes_symbols.h"

#include <llvm/ADT/DenseSet.h>
#include <llvm/ADT/PostOrderIterator.h>
#include <llvm/ADT/SmallPtrSet.h>
#include <llvm/ADT/SmallVector.h>
#include <llvm/CodeGen/TargetPassConfig.h>
#include <llvm/IR/CFG.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/IRBuilder.h>
#include <llvm/IR/InstrTypes.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/Metadata.h>
#include <llvm/IR/Module.h>
#include <llvm/InitializePasses.h>
#include <llvm/PassRegistry.h>
#include <llvm/Transforms/Utils/Cloning.h>
#include <llvm/Transforms/Utils/ValueMapper.h>

#include <string>

using namespace llvm;

namespace vexa {

namespace {

namespace vi = intrinsic;

// Symbols of this address space are shader outputs.
constexpr uint32_t OutputAddressSpace = 105;
constexpr uint32_t SemanticsPosition = 64;
constexpr uint32_t SemanticsPointSize = 65;

using ValueList = SmallVector<Value *, 64>;
using KeepSet = DenseSet<Value *>;

bool isOutputAddress(vi::ID Id)
{
    return (Id >= 1532 && Id <= 1536) || Id == 1543 || Id == 1544 || (Id >= 1590 && Id <= 1594) || Id == 1601 ||
           Id == 1602;
}

// Where a forward slice neither goes nor continues: the attribute, uniform
// and texture reads start values of their own.
bool isSliceStop(vi::ID Id)
{
    switch (Id) {
    case 1509:
    case 1516:
    case 1570:
    case 1577:
    case 1518:
    case 1519:
    case 1646:
    case 1647:
    case 1654:
    case 1655:
    case 1417:
    case 1418:
        return true;
    default:
        return false;
    }
}

// V and, transitively, its instruction users in use order, each once;
// loads and the stop calls are neither taken nor followed.
void appendForwardSlice(Value *V, ValueList &Out)
{
    SmallPtrSet<Value *, 32> Seen;
    SmallVector<Value *, 32> Work{V};
    while (!Work.empty()) {
        Value *Next = Work.pop_back_val();
        if (!Seen.insert(Next).second)
            continue;
        if (auto *I = dyn_cast<Instruction>(Next))
            if (isa<LoadInst>(I) || isSliceStop(vexa_intrinsic_id(I)))
                continue;
        Out.push_back(Next);
        // Pushed in reverse so that the first user is taken first.
        SmallVector<Value *, 8> Users;
        for (User *U : Next->users())
            if (isa<Instruction>(U))
                Users.push_back(U);
        Work.append(Users.rbegin(), Users.rend());
    }
}

// The symbol record a 1460 call names, or null.
const VexaSymbol *symbolOf(const CallInst *Call)
{
    const auto *Wrapped = Call->arg_size() ? dyn_cast<MetadataAsValue>(Call->getArgOperand(0)) : nullptr;
    const auto *Entry = Wrapped ? dyn_cast<MDNode>(Wrapped->getMetadata()) : nullptr;
    return Entry ? vexa_symbol_node_get_symbol(Entry) : nullptr;
}

// The members of a block, or of an array of blocks; null for other types.
const cmpbe_chunk_TPIB *blockOf(const VexaTypeDesc &Type)
{
    if (Type.tpib != nullptr)
        return Type.tpib;
    return Type.tpar != nullptr ? Type.tpar->element_type.tpib : nullptr;
}

bool isBuiltinOutput(const VexaSymbol &Symbol)
{
    if (Symbol.semantics != 0)
        return true;
    const cmpbe_chunk_TPIB *Block = blockOf(Symbol.type);
    return Block != nullptr && Block->nof_members > 0 && Block->tpse != nullptr && Block->tpse[0].semantics != 0;
}

// The output address call of a 1640 write when it writes member (or the
// symbol) of semantics code Semantics; null otherwise.
CallInst *outputAddressWith(CallInst *Write, uint32_t Semantics)
{
    auto *Address = Write->arg_size() > 1 ? dyn_cast<CallInst>(Write->getArgOperand(1)) : nullptr;
    if (Address == nullptr || !isOutputAddress(vexa_intrinsic_id(Address)) || Address->arg_size() == 0)
        return nullptr;
    Value *Base = Address->getArgOperand(0);
    CallInst *Index = vexa_intrinsic_call(Base, vi::drovane_get_attribute_index);
    uint64_t Member = 0;
    if (Index == nullptr) {
        auto *Op = dyn_cast<BinaryOperator>(Base);
        if (Op == nullptr)
            return nullptr;
        for (unsigned I = 0; I < 2 && Index == nullptr; I++)
            if (vexa_constant_low64(Op->getOperand(1 - I), Member))
                Index = vexa_intrinsic_call(Op->getOperand(I), vi::drovane_get_attribute_index);
        if (Index == nullptr)
            return nullptr;
    }
    const VexaSymbol *Symbol = symbolOf(Index);
    if (Symbol == nullptr)
        return nullptr;
    if (const cmpbe_chunk_TPIB *Block = blockOf(Symbol->type)) {
        if (Member >= Block->nof_members || Block->tpse == nullptr)
            return nullptr;
        return Block->tpse[Member].semantics == Semantics ? Address : nullptr;
    }
    return Symbol->semantics == Semantics ? Address : nullptr;
}

SmallVector<CallInst *, 8> callsIn(Function &F, vi::ID Id)
{
    SmallVector<CallInst *, 8> Calls;
    for (BasicBlock &Block : F)
        for (Instruction &I : Block)
            if (vexa_intrinsic_id(&I) == Id)
                Calls.push_back(cast<CallInst>(&I));
    return Calls;
}

void collectSeeds(Module &M, ValueList &Position, ValueList &Attribute)
{
    for (CallInst *Call : vexa_intrinsic_calls(M, vi::drovane_get_attribute_index)) {
        const VexaSymbol *Symbol = symbolOf(Call);
        if (Symbol != nullptr && Symbol->symd != nullptr && Symbol->symd->addressspace == OutputAddressSpace)
            appendForwardSlice(Call, isBuiltinOutput(*Symbol) ? Position : Attribute);
    }
    for (CallInst *Call : vexa_intrinsic_calls(M, vi::drovane_get_image_index))
        appendForwardSlice(Call, Position);
    for (vi::ID Id : {vi::drovane_ld_uniform, vi::drovane_ld_uniform_fau, vi::drovane_read_fau})
        for (CallInst *Call : vexa_intrinsic_calls(M, Id)) {
            if (!Call->getType()->isPointerTy())
                continue;
            Position.push_back(Call);
            for (User *U : Call->users())
                if (isa<Instruction>(U))
                    appendForwardSlice(U, Position);
        }
}

void closeOver(const ValueList &Seeds, KeepSet &Keep)
{
    SmallVector<Value *, 64> Work(Seeds.rbegin(), Seeds.rend());
    while (!Work.empty()) {
        Value *V = Work.pop_back_val();
        if (isa<BasicBlock>(V) || isa<MetadataAsValue>(V) || !Keep.insert(V).second)
            continue;
        auto *I = dyn_cast<Instruction>(V);
        if (I == nullptr)
            continue;
        if (auto *Call = dyn_cast<CallInst>(I);
            Call && Call->getCalledFunction() && Call->getCalledFunction()->isIntrinsic()) {
            Work.append(Call->arg_begin(), Call->arg_end());
        } else if (isa<AllocaInst>(I)) {
            // Every store into a local that the variant reads stays with it.
            ValueList Slice;
            appendForwardSlice(I, Slice);
            Work.append(Slice.begin(), Slice.end());
        } else {
            Work.append(I->op_begin(), I->op_end());
        }
    }
}

// The position write of a function: its first 1658 call, else its first
// write of gl_Position; with the value the position store carries.
struct PositionWrite {
    CallInst *Call = nullptr;
    Value *Carried = nullptr;
    vi::ID Store = vi::drovane_viewport_transform_position;
};

PositionWrite findPositionWrite(Function &F)
{
    PositionWrite Found;
    SmallVector<CallInst *, 8> Viewports = callsIn(F, vi::drovane_viewport_transform);
    if (!Viewports.empty()) {
        if (Viewports.front()->arg_size() > 2)
            Found = {Viewports.front(), Viewports.front()->getArgOperand(2), Found.Store};
        return Found;
    }
    for (CallInst *Write : callsIn(F, vi::drovane_st_cvt))
        if (CallInst *Address = outputAddressWith(Write, SemanticsPosition)) {
            if (Address->arg_size() > 2)
                Found = {Write, Address->getArgOperand(2), vi::drovane_st_position};
            break;
        }
    return Found;
}

// The position write of the position shader Target becomes a position
// store of two arguments.
void rewritePositionStore(Module &M, Function &Target, KeepSet &Keep)
{
    PositionWrite Write = findPositionWrite(Target);
    if (Write.Call == nullptr)
        return;
    Function *Store = vi::getDeclaration(&M, Write.Store);
    Value *Args[] = {Write.Call->getArgOperand(0), Write.Carried};
    // A write whose operands do not fit the position store stays as it is.
    FunctionType *Type = Store ? Store->getFunctionType() : nullptr;
    if (Type == nullptr || Type->getNumParams() != 2 || Type->getParamType(0) != Args[0]->getType() ||
        Type->getParamType(1) != Args[1]->getType())
        return;
    IRBuilder<> Builder(Write.Call);
    CallInst *New = Builder.CreateCall(Store, Args);
    New->setDebugLoc(Write.Call->getDebugLoc());
    Keep.insert(New);
    Keep.erase(Write.Call);
    Write.Call->eraseFromParent();
}

// Erases from Target what Keep lacks, walking Complete's reachable blocks
// in post-order, each from its last instruction; through Map when Target
// is a clone of Complete.
void stripTo(Function &Complete, Function &Target, const KeepSet &Keep, ValueToValueMapTy *Map)
{
    SmallVector<BasicBlock *, 32> Order(post_order(&Complete.getEntryBlock()));
    SmallVector<Instruction *, 32> Taken;
    for (BasicBlock *Block : Order) {
        Taken.clear();
        for (Instruction &I : reverse(*Block)) {
            if (Keep.count(&I))
                continue;
            if (Map == nullptr) {
                Taken.push_back(&I);
                continue;
            }
            auto Found = Map->find(&I);
            if (Found != Map->end() && Found->second)
                if (auto *Copy = dyn_cast<Instruction>(&*Found->second))
                    if (Copy->getFunction() == &Target)
                        Taken.push_back(Copy);
        }
        for (Instruction *I : Taken) {
            // Only an unreachable block, which the walk leaves alone, can
            // still use a value of a dropped instruction.
            if (!I->use_empty())
                I->replaceAllUsesWith(UndefValue::get(I->getType()));
            I->eraseFromParent();
        }
    }
}

VexaFunctionMetadata *recordOf(const Function &F)
{
    return getFunctionMD(F).getRecord();
}

// A clone of F with a record of its own; null, with no clone left, when
// the record cannot be copied.
Function *cloneWithRecord(Module &M, Function &F, ValueToValueMapTy &Map)
{
    Function *Clone = CloneFunction(&F, Map);
    if (vexa_copy_function_metadata(F, *Clone, M) && recordOf(*Clone) != nullptr)
        return Clone;
    Clone->eraseFromParent();
    return nullptr;
}

// Builds one variant of F named Name + Suffix, marked with Flag: a clone
// when AsClone, else F itself.
bool buildVariant(Module &M, Function &F, const std::string &Name, const char *Suffix, uint32_t Flag, bool AsClone,
                  KeepSet &Keep)
{
    ValueToValueMapTy Map;
    Function *Target = &F;
    if (AsClone && (Target = cloneWithRecord(M, F, Map)) == nullptr)
        return false;
    Target->setName(Name + Suffix);
    recordOf(*Target)->fsha.variant |= Flag;
    if (Flag == VexaVariantPositionShader)
        rewritePositionStore(M, *Target, Keep);
    stripTo(F, *Target, Keep, AsClone ? &Map : nullptr);
    vexa_resolve_variant_selects(*Target, Flag);
    return true;
}

bool writesPointSize(Function &F)
{
    for (CallInst *Write : callsIn(F, vi::drovane_st_cvt))
        if (outputAddressWith(Write, SemanticsPointSize) != nullptr)
            return true;
    return false;
}

} // namespace

bool vexa_resolve_variant_selects(Function &F, uint32_t Mask)
{
    constexpr uint64_t VariantBits = VexaVariantPositionShader | VexaVariantAttributeShader;
    bool Replaced = false;
    for (vi::ID Id : {vi::drovane_variant_select_any, vi::drovane_variant_select_all})
        for (CallInst *Call : callsIn(F, Id)) {
            uint64_t D;
            if (Call->arg_size() < 3 || !vexa_constant_low64(Call->getArgOperand(2), D))
                continue;
            bool Matches = Id == vi::drovane_variant_select_any ? (D & Mask) != 0 : (D & ~uint64_t(Mask)) == 0;
            unsigned Operand = Matches ? 0 : (D & ~VariantBits) == 0 ? 1 : 2;
            Value *With = Operand < 2 ? Call->getArgOperand(Operand) : nullptr;
            if (With == nullptr || With == Call || Call->use_empty())
                continue;
            Call->replaceAllUsesWith(With);
            Replaced = true;
        }
    return Replaced;
}

char VexaIDVSVariants::ID = 0;

VexaIDVSVariants::VexaIDVSVariants() : ModulePass(ID)
{
    initializeTargetPassConfigPass(*PassRegistry::getPassRegistry());
}

void VexaIDVSVariants::getAnalysisUsage(AnalysisUsage &AU) const
{
    AU.addRequired<TargetPassConfig>();
}

bool VexaIDVSVariants::runOnModule(Module &M)
{
    View = vexa_pass_feature_view(*this);
    bool Changed = false;
    // Clones land at the end of the list and are visited too: their
    // variant flags leave them alone.
    for (Function &F : M) {
        if (F.isDeclaration())
            continue;
        VexaFunctionMetadata *Record = recordOf(F);
        if (Record == nullptr) {
            Changed |= vexa_resolve_variant_selects(F, 0);
            continue;
        }
        if ((Record->fsha.variant & (VexaVariantPositionShader | VexaVariantAttributeShader)) != 0)
            continue;

        WantPosition = WantAttribute = WantComplete = false;
        const cmpbe_chunk_FNMD *Fnmd = Record->fnmd;
        for (uint32_t I = 0; Fnmd != nullptr && Fnmd->tvar != nullptr && I < Fnmd->nof_tvar; I++) {
            uint32_t Word = Fnmd->tvar[I];
            if (Word & VexaVariantPositionShader)
                WantPosition = true;
            else if (Word & VexaVariantAttributeShader)
                WantAttribute = true;
            else
                WantComplete = true;
        }
        if (!WantPosition && !WantAttribute) {
            Changed |= vexa_resolve_variant_selects(F, Record->fsha.variant);
            continue;
        }
        // A position shader cannot leave the point size out.
        if (WantPosition && writesPointSize(F))
            return Changed;

        ValueList Position, Attribute;
        collectSeeds(M, Position, Attribute);
        WantPosition &= !Position.empty();
        WantAttribute &= !Attribute.empty();
        for (BasicBlock &Block : F) {
            for (ValueList *List : {&Position, &Attribute}) {
                List->push_back(Block.getTerminator());
                for (PHINode &Phi : Block.phis())
                    List->push_back(&Phi);
            }
        }

        KeepSet PositionKeep, AttributeKeep;
        if (WantPosition) {
            // The position store's operands are computed even when no seed
            // reached the write it replaces.
            PositionWrite Write = findPositionWrite(F);
            if (Write.Call != nullptr) {
                Position.push_back(Write.Call->getArgOperand(0));
                Position.push_back(Write.Carried);
            }
            closeOver(Position, PositionKeep);
        }
        if (WantAttribute)
            closeOver(Attribute, AttributeKeep);

        std::string Name = F.getName().str();
        if (WantPosition)
            Changed |= buildVariant(M, F, Name, "__position_shader", VexaVariantPositionShader,
                                    WantAttribute || WantComplete, PositionKeep);
        if (WantAttribute)
            Changed |=
                buildVariant(M, F, Name, "__attribute_shader", VexaVariantAttributeShader, WantComplete, AttributeKeep);
        Changed |= vexa_resolve_variant_selects(F, recordOf(F) ? recordOf(F)->fsha.variant : 0);
    }
    return Changed;
}

ModulePass *createVexaIDVSVariantsPass()
{
    return new VexaIDVSVariants();
}

namespace {

// The pipelines find the pass by its argument in LLVM's registry.
RegisterPass<VexaIDVSVariants> VexaIDVSVariantsRegistration("VexaIDVSVariants", "", false, false);

} // namespace

} // namespace vexa
