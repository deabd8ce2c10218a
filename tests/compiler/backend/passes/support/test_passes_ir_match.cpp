// The IR matchers and builders: intrinsic calls behind offsets, the bounds
// on texture lane arguments, the paired varying extracts, the warp lane
// count and comparison, TBAA and alias-scope metadata, float conversion and
// the lanes a vector's users read.

#include "compiler/backend/passes/support/vexa_passes_ir_match.h"
#include "tests/compiler/backend/passes/passes_ir.h"

#include <llvm/ADT/BitVector.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/IRBuilder.h>
#include <llvm/IR/LLVMContext.h>
#include <llvm/IR/MDBuilder.h>
#include <llvm/IR/Metadata.h>

#include <gtest/gtest.h>

#include <math.h>

using namespace llvm;
using namespace vexa;
namespace vi = vexa::intrinsic;

namespace {

// Each value is named so the test can look it up, and each is one shape around %c or %other. The
// operand order matters: the IR parser keeps "add i32 3, %c" and "and i32 65535, %c" as written,
// so the constant really is on the left there. Despite its name, %zaddvar is a plain zext of the
// truncated call with no addend.
const char FormsIR[] = R"(
declare i32 @llvm.drovane.1478(metadata)
declare i32 @llvm.drovane.1467(metadata)
define void @forms(i32 %x) {
  %c = call i32 @llvm.drovane.1478(metadata i32 0)
  %other = call i32 @llvm.drovane.1467(metadata i32 0)
  %t = trunc i32 %c to i16
  %zt = zext i16 %t to i32
  %add3 = add i32 %c, 3
  %ta = add i16 %t, 5
  %zadd = zext i16 %ta to i32
  %and = and i32 %c, 65535
  %andadd = and i32 %add3, 65535
  %and255 = and i32 %c, 255
  %and255add = and i32 %add3, 255
  %sext = sext i16 %t to i32
  %swapped = add i32 3, %c
  %addvar = add i32 %c, %x
  %zaddvar = zext i16 %t to i32
  %andswapped = and i32 65535, %c
  %otheradd = add i32 %other, 1
  ret void
}
)";

// Accepted are the call itself, a trunc and zext pair, an add whose constant is the right operand,
// and a right-hand mask of 65535. For %zadd the walk goes zext, add 5, trunc, call and gives 5. A
// mask of 255, a sext, a constant on the left, a variable addend or a call of another intrinsic
// ends the match.
TEST(PassesIrMatch, AnIntrinsicIsFoundBehindTheCastsOffsetsAndMasksInTheirPositions)
{
    LLVMContext C;
    std::unique_ptr<Module> M = parseIR(C, FormsIR);
    ASSERT_TRUE(M);
    Function &F = *M->getFunction("forms");
    Instruction *Call = findInst(F, "c");
    const struct {
        const char *Name;
        bool Found;
        uint32_t Offset;
    } Cases[] = {
        {"c", true, 0},      {"zt", true, 0},        {"add3", true, 3},    {"zadd", true, 5},
        {"and", true, 0},    {"andadd", true, 3},    {"and255", false, 0}, {"and255add", false, 0},
        {"sext", false, 0},  {"swapped", false, 0},  {"addvar", false, 0}, {"andswapped", false, 0},
        {"other", false, 0}, {"otheradd", false, 0}, {"zaddvar", true, 0},
    };
    for (const auto &Case : Cases) {
        SCOPED_TRACE(Case.Name);
        // No case expects 77, so the rows that expect 0 without a match show that the matcher
        // overwrites Offset on failure too.
        uint32_t Offset = 77;
        CallInst *Found =
            vexa_match_intrinsic_with_offset(findInst(F, Case.Name), vi::drovane_get_sampler_index, Offset);
        EXPECT_EQ(Found, Case.Found ? Call : nullptr);
        EXPECT_EQ(Offset, Case.Offset);
    }
    // The same value that was refused above is found once the ID asked for is that of the call
    // behind it, so the refusal came from the ID and not from the shape.
    uint32_t Offset = 9;
    EXPECT_EQ(vexa_match_intrinsic_with_offset(findInst(F, "otheradd"), vi::drovane_get_imagesampler_index, Offset),
              findInst(F, "other"));
    EXPECT_EQ(Offset, 1u);
}

// Builds texture calls whose lane arguments are constants or index calls
// with offsets.
struct LaneCalls {
    // The context has to stay ahead of the module and the builder: members are constructed in this
    // order and destroyed in reverse, and both refer to it.
    LLVMContext C;
    Module M{"lanes", C};
    Function *F = nullptr;
    IRBuilder<> B{C};

    // The entry block is left without a terminator so that a test can go on adding instructions. A
    // test that verifies the function must first emit a return.
    LaneCalls()
    {
        F = Function::Create(FunctionType::get(Type::getVoidTy(C), {Type::getInt32Ty(C)}, false),
                             GlobalValue::ExternalLinkage, "f", &M);
        B.SetInsertPoint(BasicBlock::Create(C, "entry", F));
    }

    // Kind 0: the constant Value; else a call of intrinsic Kind plus Value.
    Value *lane(vi::ID Kind, uint32_t Amount)
    {
        if (Kind == 0)
            return B.getInt32(Amount);
        Function *Decl = vi::getDeclaration(&M, Kind);
        Value *Index = B.CreateCall(Decl, {MetadataAsValue::get(C, ConstantAsMetadata::get(B.getInt32(0)))});
        // An amount of 0 gives the bare call, which is why callers may cast such a lane to an
        // instruction. Otherwise the constant is the right operand of the add, the position in
        // which the offset matcher accepts it.
        return Amount == 0 ? Index : B.CreateAdd(Index, B.getInt32(Amount));
    }

    // The descriptor is argument 2 and the lane values are arguments 3 and 4, the positions that
    // the names Lane3, Kind3 and Limit3 count by.
    CallInst *texture(Value *X, Value *Y, Value *Lane3, Value *Lane4, uint64_t Descriptor = 0)
    {
        Type *F32 = B.getFloatTy();
        Function *Tex = vi::getDeclaration(&M, vi::drovane_tex, {FixedVectorType::get(F32, 4), F32});
        return B.CreateCall(Tex, {X, Y, B.getInt64(Descriptor), Lane3, Lane4});
    }

    // For tests in which only the lane values and the descriptor matter; both coordinates are the
    // constant 0.0.
    CallInst *texture(Value *Lane3, Value *Lane4, uint64_t Descriptor = 0)
    {
        Value *Zero = ConstantFP::get(B.getFloatTy(), 0.0);
        return texture(Zero, Zero, Lane3, Lane4, Descriptor);
    }
};

constexpr vi::ID Const = 0;
constexpr vi::ID Sampler = vi::drovane_get_sampler_index;
constexpr vi::ID ImageSampler = vi::drovane_get_imagesampler_index;
constexpr vi::ID Image = vi::drovane_get_image_index;

// Constants are bounded inclusively: 3 passes a limit of 3 and 4 fails. A sampler index is
// accepted as argument 3 and an image index as argument 4, but not the other way round, while an
// imagesampler index may be either.
TEST(PassesIrMatch, LaneArgumentsAreBoundedConstantsOrIndicesWithBoundedOffsets)
{
    const struct {
        vi::ID Kind3;
        uint32_t Value3;
        vi::ID Kind4;
        uint32_t Value4;
        uint32_t Limit3, Limit4;
        // Equal demands the same number only when both lanes are constants: 2 and 3 fail with it,
        // yet sampler plus 2 beside the constant 3 passes. Sampler plus 3 is refused under limits
        // 3 and 2, although the constant 2 beside it is within its own limit, so Limit3 is not a
        // plain inclusive bound for a sampler offset.
        bool Equal;
        bool Expected;
    } Cases[] = {
        {Const, 2, Const, 3, 3, 3, false, true},        {Const, 2, Const, 3, 3, 3, true, false},
        {Const, 3, Const, 3, 3, 3, true, true},         {Const, 4, Const, 0, 3, 3, false, false},
        {Const, 0, Const, 4, 3, 3, false, false},       {Sampler, 2, Const, 3, 3, 3, true, true},
        {Sampler, 4, Const, 0, 3, 3, false, false},     {Sampler, 3, Const, 2, 3, 2, false, false},
        {ImageSampler, 1, Image, 3, 3, 3, true, true},  {Const, 0, Image, 4, 3, 3, false, false},
        {Const, 0, ImageSampler, 3, 3, 3, false, true}, {Const, 0, Sampler, 0, 3, 3, false, false},
        {Image, 0, Const, 0, 3, 3, false, false},
    };
    for (const auto &Case : Cases) {
        SCOPED_TRACE(testing::Message() << Case.Kind3 << "+" << Case.Value3 << ", " << Case.Kind4 << "+" << Case.Value4
                                        << " within " << Case.Limit3 << ", " << Case.Limit4
                                        << (Case.Equal ? " equal" : ""));
        LaneCalls L;
        CallInst *Call = L.texture(L.lane(Case.Kind3, Case.Value3), L.lane(Case.Kind4, Case.Value4));
        EXPECT_EQ(vexa_lane_value_matches(Call, Case.Limit3, Case.Limit4, Case.Equal), Case.Expected);
    }
    LaneCalls L;
    // This call has two arguments, so there is no argument 3 or 4 to look at; the matcher has to
    // return false for it instead of reading past the end.
    Function *Short = vi::getDeclaration(&L.M, vi::drovane_ld_var_center, {L.B.getFloatTy()});
    CallInst *FewArguments = L.B.CreateCall(Short, {L.B.getInt64(0), L.B.getInt32(0)});
    EXPECT_FALSE(vexa_lane_value_matches(FewArguments, 3, 3, false));
}

// A texture call reading lanes 0 and 1 of one varying load.
struct PairedSample : LaneCalls {
    CallInst *Load = nullptr;
    CallInst *Tex = nullptr;

    // Address must already be built in the same function, so that it comes before the load that
    // uses it. Lane 0 becomes the first texture coordinate and lane 1 the second.
    void build(vi::ID LoadId, uint64_t Descriptor, Value *Address, bool ExtraUse = false)
    {
        Type *Lane = LoadId == vi::drovane_ld_var_auto ? B.getInt32Ty() : B.getFloatTy();
        Function *Decl = vi::getDeclaration(&M, LoadId, {FixedVectorType::get(Lane, 2)});
        Load = B.CreateCall(Decl, {B.getInt64(Descriptor), Address, B.getInt32(0)});
        Value *X = B.CreateExtractElement(Load, B.getInt32(0));
        Value *Y = B.CreateExtractElement(Load, B.getInt32(1));
        // The extra extract has no users of its own, but it still counts as a third use of the
        // load.
        if (ExtraUse)
            B.CreateExtractElement(Load, B.getInt32(1));
        Tex = texture(X, Y, B.getInt32(1), B.getInt32(1));
    }
    // Unlike lane(), this emits the add even for an offset of 0, since the builder folds only
    // constant operands.
    Value *attribute(uint32_t Attribute, uint32_t Offset)
    {
        Function *Decl = vi::getDeclaration(&M, vi::drovane_get_attribute_index);
        Value *Index = B.CreateCall(Decl, {MetadataAsValue::get(C, ConstantAsMetadata::get(B.getInt32(Attribute)))});
        return B.CreateAdd(Index, B.getInt32(Offset));
    }
};

TEST(PassesIrMatch, PairedSampleExtractsNeedOneVaryingLoadOfAnAcceptedKind)
{
    {
        PairedSample P;
        P.build(vi::drovane_ld_var, 1, P.B.getInt32(4));
        VexaPairedSampleMatch Out;
        // The mask has one bit for each kind, and the descriptor's low bits hold the kind:
        // descriptor 1 needs bit 1. The same call fails with only bit 2 set.
        EXPECT_TRUE(vexa_match_paired_sample_extracts(P.Tex, 1u << 1, Out));
        EXPECT_EQ(Out.Matched, P.Load);
        EXPECT_EQ(Out.Examined, P.Tex);
        EXPECT_FALSE(vexa_match_paired_sample_extracts(P.Tex, 1u << 2, Out)) << "kind not in the mask";
    }
    {
        PairedSample P;
        // The low bits still say kind 1 and the mask admits all 32 kinds, so only the set bit 16
        // can be the cause of the refusal.
        P.build(vi::drovane_ld_var, 0x10001, P.B.getInt32(4));
        VexaPairedSampleMatch Out;
        EXPECT_FALSE(vexa_match_paired_sample_extracts(P.Tex, ~0u, Out)) << "bits 16 to 31 set";
    }
    {
        PairedSample P;
        P.build(vi::drovane_ld_var, 3, P.attribute(7, 2));
        VexaPairedSampleMatch Out;
        EXPECT_TRUE(vexa_match_paired_sample_extracts(P.Tex, 1u << 3, Out));
        // Value is the attribute number held in the index call's metadata; the added offset of 2
        // is not part of it.
        EXPECT_EQ(Out.Value, 7u);
    }
    {
        // Kind 2: the coverage at operand 1, the address at operand 2.
        PairedSample P;
        Value *Coverage = P.B.CreateCall(vi::getDeclaration(&P.M, vi::drovane_get_rasterizer_coverage));
        Function *Decl = vi::getDeclaration(&P.M, vi::drovane_ld_var, {FixedVectorType::get(P.B.getFloatTy(), 2)});
        // Built by hand because build() puts the address at operand 1, where this kind has its
        // coverage.
        P.Load = P.B.CreateCall(Decl, {P.B.getInt64(2), Coverage, P.attribute(5, 1)});
        P.Tex = P.texture(P.B.CreateExtractElement(P.Load, P.B.getInt32(0)),
                          P.B.CreateExtractElement(P.Load, P.B.getInt32(1)), P.B.getInt32(1), P.B.getInt32(1));
        VexaPairedSampleMatch Out;
        EXPECT_TRUE(vexa_match_paired_sample_extracts(P.Tex, 1u << 2, Out));
        EXPECT_EQ(Out.Value, 5u);
    }
    {
        // A kind past the mask's 32 bits selects none of them.
        PairedSample P;
        // Shifting a 32-bit one by 33 is undefined in C++, and hardware that wraps the count would
        // test bit 1, which is set in this mask. The kind therefore has to be range checked before
        // the shift.
        P.build(vi::drovane_ld_var, 33, P.B.getInt32(4));
        VexaPairedSampleMatch Out;
        EXPECT_FALSE(vexa_match_paired_sample_extracts(P.Tex, ~0u, Out));
    }
    // Each row breaks one condition under a mask that admits all 32 kinds, so the mask cannot be
    // what refuses it. The attribute offsets 1 and 2 pass above, while 8 is too large.
    const struct {
        const char *What;
        vi::ID Load;
        uint64_t Descriptor;
        bool Attribute;
        uint32_t Offset;
        bool ExtraUse;
    } Refused[] = {
        {"attribute offset 8", vi::drovane_ld_var, 1, true, 8, false},
        {"a third use of the load", vi::drovane_ld_var, 1, false, 0, true},
        {"an automatic varying", vi::drovane_ld_var_auto, 1, false, 0, false},
        {"kind 2 without a coverage operand", vi::drovane_ld_var, 2, false, 0, false},
    };
    for (const auto &Case : Refused) {
        SCOPED_TRACE(Case.What);
        PairedSample P;
        P.build(Case.Load, Case.Descriptor, Case.Attribute ? P.attribute(1, Case.Offset) : P.B.getInt32(0),
                Case.ExtraUse);
        VexaPairedSampleMatch Out;
        EXPECT_FALSE(vexa_match_paired_sample_extracts(P.Tex, ~0u, Out));
    }
}

// A fetch of kind 7, two dimensions, LOD mode 6 and format 4.
constexpr uint64_t SimpleFetch = uint64_t(7) << 12 | uint64_t(2) << 18 | uint64_t(6) << 20 | uint64_t(4) << 24;

// Both lane values must be at most 7, as a constant or as the offset added to an index call. The
// index kinds follow the same positions as in the lane bounds test: an image index as argument 3
// is refused even with offset 0.
TEST(PassesIrMatch, SmallTexelOffsetsOfASimpleFetch)
{
    const struct {
        vi::ID Kind3;
        uint32_t Value3;
        vi::ID Kind4;
        uint32_t Value4;
        uint32_t Expected;
    } Cases[] = {
        {Const, 7, Const, 7, 1},        {Const, 8, Const, 0, 0},   {Const, 0, Const, 8, 0},
        {Sampler, 7, Image, 7, 1},      {Sampler, 8, Const, 0, 0}, {ImageSampler, 0, ImageSampler, 7, 1},
        {Const, 0, ImageSampler, 8, 0}, {Image, 0, Const, 0, 0},
    };
    for (const auto &Case : Cases) {
        SCOPED_TRACE(testing::Message() << Case.Kind3 << "+" << Case.Value3 << ", " << Case.Kind4 << "+"
                                        << Case.Value4);
        LaneCalls L;
        CallInst *Call = L.texture(L.lane(Case.Kind3, Case.Value3), L.lane(Case.Kind4, Case.Value4), SimpleFetch);
        EXPECT_EQ(vexa_texel_offsets_small(Call), Case.Expected);
    }
    LaneCalls L;
    // Zero lanes would pass with SimpleFetch, so these two results depend on the descriptor alone.
    // The 7 in SimpleFetch fills bits 12 to 14 and leaves bit 15 clear, so the second check
    // differs from an accepted fetch by that one bit.
    EXPECT_EQ(vexa_texel_offsets_small(L.texture(L.B.getInt32(0), L.B.getInt32(0))), 0u) << "descriptor 0 refused";
    EXPECT_EQ(vexa_texel_offsets_small(L.texture(L.B.getInt32(0), L.B.getInt32(0), SimpleFetch | 1u << 15)), 0u)
        << "bit 15 refused";
}

// The second and third flags add up in the lane count, 4 + 8 = 12, but not in the shift: with both
// set, the second flag's 8 wins over the third's 16. With no flag set the count is 0 and the shift
// is 24, the same shift as for the first flag.
TEST(PassesIrMatch, TheLaneCountAndTheComparisonShiftFollowTheWarpWidth)
{
    const struct {
        VexaWarpWidthFlags Flags;
        uint32_t Lanes;
        uint32_t Shift;
    } Cases[] = {
        {{false, false, false}, 0, 24}, {{false, true, false}, 4, 8}, {{false, false, true}, 8, 16},
        {{true, false, false}, 16, 24}, {{false, true, true}, 12, 8},
    };
    for (const auto &Case : Cases) {
        SCOPED_TRACE(Case.Lanes);
        EXPECT_EQ(vexa_warp_lane_count(Case.Flags), Case.Lanes);
        LaneCalls L;
        Value *V = L.F->getArg(0);
        auto *Cmp = dyn_cast_or_null<ICmpInst>(vexa_emit_lane_value_compare(L.B, L.M, Case.Flags, V, 5));
        // The block needs its terminator before the function is verified at the end of the loop
        // body.
        L.B.CreateRetVoid();
        ASSERT_NE(Cmp, nullptr);
        EXPECT_EQ(Cmp->getPredicate(), CmpInst::ICMP_EQ);
        EXPECT_EQ(Cmp->getOperand(0), V);
        // The compare has the form V == call(V, 5, shift): the value itself on the left, and on
        // the right the call that takes the same value, the lane number and the shift from the
        // table.
        CallInst *InLane = vexa_intrinsic_call(Cmp->getOperand(1), vi::drovane_clper);
        ASSERT_NE(InLane, nullptr);
        EXPECT_EQ(InLane->getCalledFunction()->getName(), "llvm.drovane.1399.i32");
        EXPECT_EQ(InLane->getArgOperand(0), V);
        EXPECT_EQ(cast<ConstantInt>(InLane->getArgOperand(1))->getZExtValue(), 5u);
        EXPECT_EQ(cast<ConstantInt>(InLane->getArgOperand(2))->getZExtValue(), Case.Shift);
        EXPECT_VERIFIES(*L.F);
    }
}

// A tag lists its base type, access type and offset, with a fourth operand of 1 only when the
// constant flag is asked for. Metadata nodes are uniqued within a context, so equal requests can
// be checked by comparing pointers.
TEST(PassesIrMatch, AttributeAccessTagsShareOneHierarchy)
{
    LLVMContext C;
    MDNode *At8 = vexa_tbaa_attribute_access_tag(C, 8, false);
    EXPECT_EQ(vexa_tbaa_attribute_access_tag(C, 8, false), At8);
    MDNode *At16 = vexa_tbaa_attribute_access_tag(C, 16, true);
    EXPECT_NE(At16, At8);
    for (MDNode *Tag : {At8, At16}) {
        auto *Base = cast<MDNode>(Tag->getOperand(0));
        auto *Access = cast<MDNode>(Tag->getOperand(1));
        EXPECT_EQ(cast<MDString>(Base->getOperand(0))->getString(), "attraccess");
        EXPECT_EQ(cast<MDString>(Access->getOperand(0))->getString(), "attr");
        auto *Root = cast<MDNode>(Access->getOperand(1));
        EXPECT_EQ(cast<MDString>(Root->getOperand(0))->getString(), "TBAA Attributes");
    }
    EXPECT_EQ(mdconst::extract<ConstantInt>(At8->getOperand(2))->getZExtValue(), 8u);
    EXPECT_EQ(mdconst::extract<ConstantInt>(At16->getOperand(2))->getZExtValue(), 16u);
    EXPECT_EQ(At8->getNumOperands(), 3u);
    ASSERT_EQ(At16->getNumOperands(), 4u) << "the constant flag";
    EXPECT_EQ(mdconst::extract<ConstantInt>(At16->getOperand(3))->getZExtValue(), 1u);
    // Alias analysis can tell two accesses apart only when their types hang from the same root, so
    // both tags have to reach the very same access type node.
    EXPECT_EQ(At8->getOperand(1), At16->getOperand(1)) << "one access type";
}

TEST(PassesIrMatch, OmitDepSlotScopesAreAddedToTheListAndReadBack)
{
    LaneCalls L;
    Instruction *Six = cast<Instruction>(L.lane(Sampler, 0));
    Instruction *Both = cast<Instruction>(L.lane(Sampler, 0));
    Instruction *Other = cast<Instruction>(L.lane(Sampler, 0));
    vexa_add_omit_dep_slot_scope(L.C, Six, false);
    // Two calls on one instruction: the second must keep the scope that the first one attached,
    // which gives a list of two.
    vexa_add_omit_dep_slot_scope(L.C, Both, true);
    vexa_add_omit_dep_slot_scope(L.C, Both, false);
    MDBuilder MDB(L.C);
    // A scope whose domain merely has a similar name, to show that the name is matched in full and
    // not by its beginning.
    MDNode *Near = MDB.createAnonymousAliasScope(MDB.createAliasScopeDomain("OmitDepSlot66"));
    Other->setMetadata(LLVMContext::MD_alias_scope, MDNode::get(L.C, {Near}));

    MDNode *SixList = Six->getMetadata(LLVMContext::MD_alias_scope);
    MDNode *BothList = Both->getMetadata(LLVMContext::MD_alias_scope);
    ASSERT_NE(SixList, nullptr);
    ASSERT_NE(BothList, nullptr);
    EXPECT_EQ(SixList->getNumOperands(), 1u);
    EXPECT_EQ(BothList->getNumOperands(), 2u) << "appended to the existing list";
    EXPECT_TRUE(vexa_scope_list_omits_dep_slot(SixList, false));
    EXPECT_FALSE(vexa_scope_list_omits_dep_slot(SixList, true));
    EXPECT_TRUE(vexa_scope_list_omits_dep_slot(BothList, false));
    EXPECT_TRUE(vexa_scope_list_omits_dep_slot(BothList, true));
    EXPECT_FALSE(vexa_scope_list_omits_dep_slot(Other->getMetadata(LLVMContext::MD_alias_scope), false));
    // getMetadata returns null for an instruction without alias scopes, so a null list has to read
    // as false.
    EXPECT_FALSE(vexa_scope_list_omits_dep_slot(nullptr, false));
}

// 1 + 2^-24 lies halfway between 1 and 1 + 2^-23 and goes down to 1, whose last mantissa bit is
// even. 1 + 3 * 2^-24 lies halfway between 1 + 2^-23 and 1 + 2^-22 and goes up for the same
// reason. 1e300 is beyond the float range and becomes infinity.
TEST(PassesIrMatch, FloatConstantsRoundToNearestEven)
{
    LLVMContext C;
    const struct {
        Type *Ty;
        double Value;
        float Expected;
    } Cases[] = {
        {Type::getDoubleTy(C), 0.1, 0.1f},
        {Type::getHalfTy(C), 1.5, 1.5f},
        {Type::getDoubleTy(C), 1.0 + ldexp(1.0, -24), 1.0f},
        {Type::getDoubleTy(C), 1.0 + 3 * ldexp(1.0, -24), 1.0f + ldexpf(1.0f, -22)},
        {Type::getDoubleTy(C), 1e300, INFINITY},
        {Type::getFloatTy(C), -2.5, -2.5f},
    };
    for (const auto &Case : Cases) {
        SCOPED_TRACE(Case.Value);
        EXPECT_EQ(vexa_apfloat_to_float(cast<ConstantFP>(ConstantFP::get(Case.Ty, Case.Value))), Case.Expected);
    }
}

// %e2 makes lane 2 demanded in every case, and %e7 reads past the four lanes and must add nothing.
// The test inserts its extra instruction by searching for the two-space "  ret void", so that text
// has to stay as it is.
const char DemandIR[] = R"(
declare void @use(<4 x i32>)
define void @demand(<4 x i32> %v, <4 x i32> %w, i32 %i) {
  %e2 = extractelement <4 x i32> %v, i32 2
  %e7 = extractelement <4 x i32> %v, i32 7
  ret void
}
)";

// Lane 0 is the leftmost character, so "0010" means that only lane 2 is read.
std::string bits(const BitVector &B)
{
    std::string Text;
    for (unsigned I = 0; I < B.size(); ++I)
        Text += B.test(I) ? '1' : '0';
    return Text;
}

// A call or a variable index may read any lane, so all four are demanded. Shuffle indices 0 to 3
// select from the first operand and 4 to 7 from the second. With %v second, the mask 4, 1, 6 reads
// its lanes 0 and 2; with %v as both operands, 1 and 4 read lanes 1 and 0. Undefined mask entries
// read nothing.
TEST(PassesIrMatch, DemandedLanesAreTheOnesUsersRead)
{
    const struct {
        const char *Use;
        const char *Expected;
    } Cases[] = {
        {"", "0010"},
        {"call void @use(<4 x i32> %v)", "1111"},
        {"%x = extractelement <4 x i32> %v, i32 %i", "1111"},
        {"%s = shufflevector <4 x i32> %v, <4 x i32> %w, <4 x i32> <i32 0, i32 5, i32 undef, i32 3>", "1011"},
        {"%s = shufflevector <4 x i32> %w, <4 x i32> %v, <3 x i32> <i32 4, i32 1, i32 6>", "1010"},
        {"%s = shufflevector <4 x i32> %v, <4 x i32> %v, <2 x i32> <i32 1, i32 4>", "1110"},
    };
    for (const auto &Case : Cases) {
        SCOPED_TRACE(Case.Use);
        std::string IR = DemandIR;
        IR.insert(IR.find("  ret void"), std::string("  ") + Case.Use + "\n");
        LLVMContext C;
        std::unique_ptr<Module> M = parseIR(C, IR);
        ASSERT_TRUE(M);
        // All four bits start clear, so each 1 in the result was set by the function under test.
        BitVector Demanded(4);
        vexa_demanded_vector_elements(M->getFunction("demand")->getArg(0), Demanded);
        EXPECT_EQ(bits(Demanded), Case.Expected);
    }
}

// One intrinsic ID covers its f32 and i32 overloads. An ordinary call, a function argument and
// null all give not_intrinsic, so callers need not check for a call first.
TEST(PassesIrMatch, IntrinsicIdsAndTheCallsOfAnIntrinsic)
{
    LLVMContext C;
    std::unique_ptr<Module> M = parseIR(C, R"(
declare float @llvm.drovane.1656.f32(float, float, i32)
declare i32 @llvm.drovane.1656.i32(i32, i32, i32)
declare float @other(float)
define float @f(float %x) {
  %a = call float @llvm.drovane.1656.f32(float %x, float 1.0, i32 0)
  %b = call i32 @llvm.drovane.1656.i32(i32 1, i32 2, i32 0)
  %c = call float @other(float %a)
  %d = call float @llvm.drovane.1656.f32(float %c, float 1.0, i32 0)
  ret float %d
}
)");
    ASSERT_TRUE(M);
    Function &F = *M->getFunction("f");
    EXPECT_EQ(vexa_intrinsic_id(findInst(F, "a")), vi::drovane_variant_select_all);
    EXPECT_EQ(vexa_intrinsic_id(findInst(F, "c")), vi::not_intrinsic);
    EXPECT_EQ(vexa_intrinsic_id(F.getArg(0)), vi::not_intrinsic);
    EXPECT_EQ(vexa_intrinsic_id(nullptr), vi::not_intrinsic);

    SmallVector<CallInst *, 16> Calls = vexa_intrinsic_calls(*M, vi::drovane_variant_select_all);
    ASSERT_EQ(Calls.size(), 3u);
    // The f32 overload first; its calls newest first, as LLVM keeps uses.
    EXPECT_EQ(Calls[0], findInst(F, "d"));
    EXPECT_EQ(Calls[1], findInst(F, "a"));
    EXPECT_EQ(Calls[2], findInst(F, "b"));
    // The module has no declaration of this intrinsic, and that gives an empty list.
    EXPECT_TRUE(vexa_intrinsic_calls(*M, vi::drovane_variant_select_any).empty());
}

} // namespace
