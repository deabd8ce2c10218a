/*
 * Recognises instruction patterns in LLVM IR and builds small pieces of code and metadata for
 * backend passes. The matchers rest on two primitives, reading the low 64 bits of an integer
 * constant and recognising a direct call of a given intrinsic. The offset matcher adds the shapes
 * in which such a call is narrowed or has a constant added, and the lane, sample and texel checks
 * combine these with limits. Matching leaves the IR unchanged and reports a mismatch as null,
 * false or 0. The metadata builders rely on LLVM uniquing nodes by content, so that equal names
 * give the same root, type or domain.
 */
#include "compiler/backend/passes/support/vexa_passes_ir_match.h"

#include "compiler/backend/passes/support/vexa_passes_emit.h"

#include <llvm/ADT/APFloat.h>
#include <llvm/ADT/BitVector.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/MDBuilder.h>
#include <llvm/IR/Metadata.h>
#include <llvm/IR/Module.h>
#include <llvm/IR/Operator.h>

using namespace llvm;

namespace vexa {

namespace {

bool isConstantValue(const Value *V, uint64_t Value)
{
    uint64_t Low;
    return vexa_constant_low64(V, Low) && Low == Value;
}

// Argument Index of a call, or null when it has fewer.
Value *argument(CallInst *Call, unsigned Index)
{
    return Index < Call->arg_size() ? Call->getArgOperand(Index) : nullptr;
}

// V as a constant no larger than Limit, or as a call of one of the two
// intrinsics (First tried first) with an offset no larger than Limit.
// Constant is set for the constant form; Offset is 0 for it.
bool boundedLaneValue(Value *V, uint32_t Limit, intrinsic::ID First, intrinsic::ID Second, bool &IsConstant,
                      uint64_t &Constant, uint32_t &Offset)
{
    IsConstant = false;
    Offset = 0;
    if (vexa_constant_low64(V, Constant)) {
        IsConstant = true;
        return Constant <= Limit;
    }
    // Each match resets Offset on entry, so a first try that fails on too large an offset leaves
    // nothing behind for the second.
    if (vexa_match_intrinsic_with_offset(V, First, Offset) != nullptr && Offset <= Limit)
        return true;
    return vexa_match_intrinsic_with_offset(V, Second, Offset) != nullptr && Offset <= Limit;
}

// An integer constant behind V, looking through a metadata wrapper.
bool constantOperand(Value *V, uint64_t &Out)
{
    if (auto *Wrapped = dyn_cast<MetadataAsValue>(V)) {
        if (auto *CM = dyn_cast<ConstantAsMetadata>(Wrapped->getMetadata()))
            return vexa_constant_low64(CM->getValue(), Out);
        return false;
    }
    return vexa_constant_low64(V, Out);
}

} // namespace

// Null is accepted and gives false, with Out left as it was. The value is zero-extended from its
// own width: an i32 -1 reads as 4294967295 and an i16 -1 as 65535, so small upper limits also turn
// negative constants away. Of a constant wider than 64 bits only the lowest word is read.
bool vexa_constant_low64(const Value *V, uint64_t &Out)
{
    const auto *C = dyn_cast_or_null<ConstantInt>(V);
    if (C == nullptr)
        return false;
    Out = C->getValue().getRawData()[0];
    return true;
}

CallInst *vexa_intrinsic_call(Value *V, intrinsic::ID Id)
{
    auto *Call = dyn_cast_or_null<CallInst>(V);
    if (Call == nullptr)
        return nullptr;
    // getCalledFunction is null for an indirect call, which therefore never matches.
    const Function *Callee = Call->getCalledFunction();
    if (Callee == nullptr || !Callee->isIntrinsic())
        return nullptr;
    return intrinsic::lookupIntrinsicID(Callee->getName()) == Id ? Call : nullptr;
}

intrinsic::ID vexa_intrinsic_id(const Value *V)
{
    const auto *Call = dyn_cast_or_null<CallInst>(V);
    const Function *Callee = Call ? Call->getCalledFunction() : nullptr;
    if (Callee == nullptr || !Callee->isIntrinsic())
        return intrinsic::not_intrinsic;
    return intrinsic::lookupIntrinsicID(Callee->getName());
}

// Goes through the whole module without stopping at the first hit, because an overloaded intrinsic
// has one declaration per type. The result is a snapshot in declaration and use-list order, not
// program order; a caller that erases a call must not use its entry afterwards.
SmallVector<CallInst *, 16> vexa_intrinsic_calls(Module &M, intrinsic::ID Id)
{
    SmallVector<CallInst *, 16> Calls;
    for (Function &Declaration : M) {
        if (!Declaration.isIntrinsic() || intrinsic::lookupIntrinsicID(Declaration.getName()) != Id)
            continue;
        // A call can also use the declaration as an argument; comparing the callee keeps only real
        // calls of it.
        for (User *U : Declaration.users())
            if (auto *Call = dyn_cast<CallInst>(U); Call && Call->getCalledFunction() == &Declaration)
                Calls.push_back(Call);
    }
    return Calls;
}

// Accepts the call itself, zext(trunc(call)), zext(add(trunc(call), K)), add(call, K), and(call,
// 0xFFFF) and and(add(call, K), 0xFFFF). K must be the right operand, where LLVM's canonical form
// puts constants. Offset becomes K, and is 0 for the shapes without an add and after a failed
// match. V must not be null.
CallInst *vexa_match_intrinsic_with_offset(Value *V, intrinsic::ID Id, uint32_t &Offset)
{
    Offset = 0;
    if (CallInst *Call = vexa_intrinsic_call(V, Id))
        return Call;

    auto *Op = dyn_cast<Instruction>(V);
    if (Op == nullptr)
        return nullptr;
    uint64_t K;
    switch (Op->getOpcode()) {
    case Instruction::ZExt: {
        auto *Inner = dyn_cast<Instruction>(Op->getOperand(0));
        if (Inner == nullptr)
            return nullptr;
        if (Inner->getOpcode() == Instruction::Trunc)
            return vexa_intrinsic_call(Inner->getOperand(0), Id);
        if (Inner->getOpcode() != Instruction::Add || !vexa_constant_low64(Inner->getOperand(1), K))
            return nullptr;
        auto *Trunc = dyn_cast<TruncInst>(Inner->getOperand(0));
        CallInst *Call = Trunc != nullptr ? vexa_intrinsic_call(Trunc->getOperand(0), Id) : nullptr;
        // K is unsigned in the width of the add: adding -1 in i16 gives 65535, which limits such
        // as 3 or 7 then reject.
        if (Call != nullptr)
            Offset = static_cast<uint32_t>(K);
        return Call;
    }
    case Instruction::Add: {
        if (!vexa_constant_low64(Op->getOperand(1), K))
            return nullptr;
        CallInst *Call = vexa_intrinsic_call(Op->getOperand(0), Id);
        if (Call != nullptr)
            Offset = static_cast<uint32_t>(K);
        return Call;
    }
    case Instruction::And: {
        if (!isConstantValue(Op->getOperand(1), 0xFFFF))
            return nullptr;
        if (CallInst *Call = vexa_intrinsic_call(Op->getOperand(0), Id))
            return Call;
        auto *Add = dyn_cast<Instruction>(Op->getOperand(0));
        if (Add == nullptr || Add->getOpcode() != Instruction::Add || !vexa_constant_low64(Add->getOperand(1), K))
            return nullptr;
        CallInst *Call = vexa_intrinsic_call(Add->getOperand(0), Id);
        if (Call != nullptr)
            Offset = static_cast<uint32_t>(K);
        return Call;
    }
    default:
        return nullptr;
    }
}

// Operand 3 is held to Limit3 and operand 4 to Limit4, each either a constant or an index call
// plus offset. RequireEqual compares only when both are constants: with limits of 3, the pair 2
// and 2 passes and 2 and 1 fails, while a sampler index plus 2 beside the constant 1 passes.
bool vexa_lane_value_matches(CallInst *Call, uint32_t Limit3, uint32_t Limit4, bool RequireEqual)
{
    Value *Op3 = argument(Call, 3);
    Value *Op4 = argument(Call, 4);
    if (Op3 == nullptr || Op4 == nullptr)
        return false;

    bool Constant3;
    uint64_t Value3 = 0;
    uint32_t Offset3;
    if (!boundedLaneValue(Op3, Limit3, intrinsic::drovane_get_sampler_index, intrinsic::drovane_get_imagesampler_index,
                          Constant3, Value3, Offset3))
        return false;

    uint64_t Value4;
    // A constant operand 4 also holds the offset of operand 3 to Limit4. For a constant operand 3
    // that offset is 0, so the test has no effect.
    if (vexa_constant_low64(Op4, Value4))
        return Value4 <= Limit4 && Offset3 <= Limit4 && !(RequireEqual && Constant3 && Value3 != Value4);
    uint32_t Offset4;
    if (vexa_match_intrinsic_with_offset(Op4, intrinsic::drovane_get_image_index, Offset4) != nullptr &&
        Offset4 <= Limit4)
        return true;
    return vexa_match_intrinsic_with_offset(Op4, intrinsic::drovane_get_imagesampler_index, Offset4) != nullptr &&
           Offset4 <= Limit4;
}

// Null when Sample is null, when operand 0 is missing or not an integer constant, or when the call
// has too few operands to hold the address.
Value *vexa_paired_sample_address(CallInst *Sample)
{
    uint64_t Descriptor;
    Value *DescriptorOp = Sample ? argument(Sample, 0) : nullptr;
    if (DescriptorOp == nullptr || !vexa_constant_low64(DescriptorOp, Descriptor))
        return nullptr;
    // Kind 2 samples through the coverage (1476) at operand 1 and takes its
    // address from operand 2.
    return argument(Sample, (Descriptor & 0xFFFF) == 2 ? 2 : 1);
}

// Succeeds when operands 0 and 1 of Call are lanes 0 and 1 of one call of the four intrinsics
// tried below, and its descriptor and address pass the checks. Out is complete only after true,
// since Examined and Matched are filled in before the address is looked at.
bool vexa_match_paired_sample_extracts(CallInst *Call, uint32_t KindMask, VexaPairedSampleMatch &Out)
{
    if (!vexa_lane_value_matches(Call, 3, 3, true))
        return false;

    // Each extract must have Call as its one use, and the sample just the two extracts. Nothing
    // else then reads the sampled value, so a caller can fold the sample into Call without taking
    // it from another reader.
    auto *Lane0 = dyn_cast<ExtractElementInst>(Call->getOperand(0));
    auto *Lane1 = dyn_cast<ExtractElementInst>(Call->getOperand(1));
    if (Lane0 == nullptr || Lane1 == nullptr || !isConstantValue(Lane0->getIndexOperand(), 0) ||
        !isConstantValue(Lane1->getIndexOperand(), 1) || Lane0->getVectorOperand() != Lane1->getVectorOperand() ||
        !Lane0->hasOneUse() || !Lane1->hasOneUse())
        return false;
    Value *Source = Lane0->getVectorOperand();
    CallInst *Sample = nullptr;
    for (intrinsic::ID Id : {intrinsic::drovane_ld_var, intrinsic::drovane_ld_var_buffer,
                             intrinsic::drovane_ld_var_center, intrinsic::drovane_ld_var_center_auto})
        if ((Sample = vexa_intrinsic_call(Source, Id)) != nullptr)
            break;
    if (Sample == nullptr || !Sample->hasNUses(2))
        return false;

    uint64_t Descriptor;
    Value *DescriptorOp = argument(Sample, 0);
    if (DescriptorOp == nullptr || !vexa_constant_low64(DescriptorOp, Descriptor))
        return false;
    uint64_t Kind = Descriptor & 0xFFFF;
    // The range test must come before the shift, which is undefined for a 32-bit mask from 32 on.
    // A KindMask of 5, for example, accepts kinds 0 and 2.
    if (Kind >= 32 || ((KindMask >> Kind) & 1) == 0)
        return false;
    // A missing operand 1 fails here too, because vexa_intrinsic_call accepts null.
    if (Kind == 2 && vexa_intrinsic_call(argument(Sample, 1), intrinsic::drovane_get_rasterizer_coverage) == nullptr)
        return false;
    if (((Descriptor >> 16) & 0xFFFF) != 0)
        return false;
    Out.Examined = Call;
    Out.Matched = Sample;

    Value *Address = vexa_paired_sample_address(Sample);
    if (Address == nullptr)
        return false;
    // A constant address is a match that leaves Out.Value as the caller had it.
    if (isa<Constant>(Address))
        return true;
    uint32_t Offset;
    CallInst *Index = vexa_match_intrinsic_with_offset(Address, intrinsic::drovane_get_attribute_index, Offset);
    uint64_t Attribute;
    // Offsets 0 to 7 pass, but they are not added to Out.Value, which takes only the constant
    // behind operand 0 of the index call.
    if (Index == nullptr || Offset >= 8 || !constantOperand(Index->getArgOperand(0), Attribute))
        return false;
    Out.Value = static_cast<uint32_t>(Attribute);
    return true;
}

// Bounds operands 3 and 4 separately, each to at most 7. Unlike vexa_lane_value_matches, it never
// compares the two with each other.
uint32_t vexa_texel_offsets_small(CallInst *Call)
{
    if (!vexa_texture_call_is_simple_fetch(Call))
        return 0;
    Value *Op3 = argument(Call, 3);
    Value *Op4 = argument(Call, 4);
    if (Op3 == nullptr || Op4 == nullptr)
        return 0;
    bool IsConstant;
    uint64_t Constant;
    uint32_t Offset;
    if (!boundedLaneValue(Op3, 7, intrinsic::drovane_get_sampler_index, intrinsic::drovane_get_imagesampler_index,
                          IsConstant, Constant, Offset))
        return 0;
    if (!boundedLaneValue(Op4, 7, intrinsic::drovane_get_image_index, intrinsic::drovane_get_imagesampler_index,
                          IsConstant, Constant, Offset))
        return 0;
    return 1;
}

uint32_t vexa_warp_lane_count(const VexaWarpWidthFlags &Flags)
{
    // One flag gives 4, 8 or 16. Several flags are combined by OR, so 4 and 8 together give 12,
    // and no flag gives 0.
    return (Flags.Lanes4 ? 4u : 0u) | (Flags.Lanes8 ? 8u : 0u) | (Flags.Lanes16 ? 16u : 0u);
}

Value *vexa_emit_lane_value_compare(IRBuilderBase &Builder, Module &M, const VexaWarpWidthFlags &Flags, Value *V,
                                    uint32_t Lane)
{
    // The intrinsic is declared for the type of V, which must be one that an integer compare
    // accepts. A null declaration ends the function before anything is emitted.
    Function *Clper = intrinsic::getDeclaration(&M, intrinsic::drovane_clper, {V->getType()});
    if (Clper == nullptr)
        return nullptr;
    // The narrowest flag set decides. Lanes16 is not consulted, so 24 also serves when no flag is
    // set.
    uint32_t Shift = Flags.Lanes4 ? 8 : Flags.Lanes8 ? 16 : 24;
    // The intrinsic takes the lane and the shift as 32-bit integers.
    Value *Args[] = {V, Builder.getInt32(Lane), Builder.getInt32(Shift)};
    Value *InLane = Builder.CreateCall(Clper, Args);
    return Builder.CreateICmpEQ(V, InLane);
}

MDNode *vexa_tbaa_keyed_access_tag(LLVMContext &Context, StringRef RootName, StringRef ScalarName, uint64_t Key,
                                   bool IsConstant)
{
    MDBuilder MDB(Context);
    MDNode *Root = MDB.createTBAARoot(RootName);
    MDNode *Scalar = MDB.createTBAAScalarTypeNode(ScalarName, Root);
    // The struct type has one field, Scalar at offset Key, and the tag must name that same offset
    // to be valid. Equal keys yield the same uniqued nodes, while different keys yield different
    // struct types, which lets type-based alias analysis keep their accesses apart. IsConstant
    // marks the accessed memory as constant.
    MDNode *Access = MDB.createTBAAStructTypeNode("attraccess", {{Scalar, Key}});
    return MDB.createTBAAStructTagNode(Access, Scalar, Key, IsConstant);
}

MDNode *vexa_tbaa_attribute_access_tag(LLVMContext &Context, uint64_t Offset, bool IsConstant)
{
    // Both names must stay the same for all attribute tags: tags under different roots are assumed
    // to alias, which would lose the separation by offset.
    return vexa_tbaa_keyed_access_tag(Context, "TBAA Attributes", "attr", Offset, IsConstant);
}

namespace {

// The writer and the reader of the mark below both take the name from here, so the two cannot
// drift apart.
const char *omitDepSlotDomain(bool Seventh)
{
    return Seventh ? "OmitDepSlot7" : "OmitDepSlot6";
}

} // namespace

void vexa_add_omit_dep_slot_scope(LLVMContext &Context, Instruction *I, bool Seventh)
{
    MDBuilder MDB(Context);
    MDNode *Domain = MDB.createAliasScopeDomain(omitDepSlotDomain(Seventh));
    // The domain is found again by its name, but the anonymous scope is new on each call, so
    // marking an instruction twice adds two scopes. concatenate keeps the scopes it already had; a
    // domain apart from theirs leaves what they prove untouched.
    MDNode *Scope = MDB.createAnonymousAliasScope(Domain);
    MDNode *Added = MDNode::get(Context, {Scope});
    I->setMetadata(LLVMContext::MD_alias_scope,
                   MDNode::concatenate(I->getMetadata(LLVMContext::MD_alias_scope), Added));
}

// Looks only at the domain names, since the scopes themselves are anonymous. A null list, as from
// an instruction without the metadata, gives false.
bool vexa_scope_list_omits_dep_slot(const MDNode *List, bool Seventh)
{
    if (List == nullptr)
        return false;
    StringRef Wanted = omitDepSlotDomain(Seventh);
    for (const MDOperand &Op : List->operands()) {
        const auto *Scope = dyn_cast<MDNode>(Op);
        // A scope is (self, domain[, name]); a named domain is (name), an
        // anonymous one (self[, name]).
        if (Scope == nullptr || Scope->getNumOperands() < 2)
            continue;
        const auto *Domain = dyn_cast<MDNode>(Scope->getOperand(1));
        if (Domain == nullptr || Domain->getNumOperands() == 0)
            continue;
        const auto *Name = dyn_cast<MDString>(Domain->getOperand(0));
        if (Name == nullptr && Domain->getNumOperands() >= 2)
            Name = dyn_cast<MDString>(Domain->getOperand(1));
        if (Name != nullptr && Name->getString() == Wanted)
            return true;
    }
    return false;
}

float vexa_apfloat_to_float(const ConstantFP *C)
{
    // Works on a copy because convert changes the value in place. Rounding is to nearest with ties
    // to even, and a double such as 1e300, too large for a float, becomes infinity.
    APFloat Value = C->getValueAPF();
    bool LosesInfo;
    Value.convert(APFloat::IEEEsingle(), APFloat::rmNearestTiesToEven, &LosesInfo);
    return Value.convertToFloat();
}

// Sets the bits of the lanes that the users of V read. It never clears a bit, so results add up
// over several calls and a caller that wants only the lanes of V starts with Bits cleared. A value
// without uses changes nothing.
void vexa_demanded_vector_elements(Value *V, BitVector &Bits)
{
    auto *Ty = dyn_cast<FixedVectorType>(V->getType());
    unsigned N = Ty != nullptr ? Ty->getNumElements() : 0;
    // Lanes beyond the size the caller gave Bits are dropped, as setting them would be out of
    // range.
    auto mark = [&Bits](uint64_t Lane) {
        if (Lane < Bits.size())
            Bits.set(static_cast<unsigned>(Lane));
    };
    for (const Use &U : V->uses()) {
        const User *Reader = U.getUser();
        if (const auto *Extract = dyn_cast<ExtractElementInst>(Reader)) {
            uint64_t Index;
            // A constant index past the last lane reads no lane and marks nothing. A variable
            // index could read each of the lanes, so it falls through to the full set at the end
            // of the loop.
            if (U.getOperandNo() == 0 && vexa_constant_low64(Extract->getIndexOperand(), Index)) {
                if (Index < N)
                    mark(Index);
                continue;
            }
        } else if (const auto *Shuffle = dyn_cast<ShuffleVectorInst>(Reader)) {
            // A shuffle of V with itself reads the lanes of both halves.
            bool First = Shuffle->getOperand(0) == V;
            bool Second = Shuffle->getOperand(1) == V;
            // Mask values from N on select from the second operand. With N = 4 and mask <0, 5, -1,
            // 2>, V as first operand needs lanes 0 and 2, and V as second operand needs lane 1;
            // the -1 is an undefined lane and reads nothing.
            for (int M : Shuffle->getShuffleMask()) {
                if (M < 0)
                    continue;
                unsigned Lane = static_cast<unsigned>(M);
                if (First && Lane < N)
                    mark(Lane);
                if (Second && Lane >= N && Lane - N < N)
                    mark(Lane - N);
            }
            continue;
        }
        // Other users may read the whole vector. With all bits set, the remaining uses cannot add
        // anything, so the walk stops.
        Bits.set();
        return;
    }
}

} // namespace vexa
