// Resource index allocation: groups, explicit indices, placement rules, the
// call replacement and fold, the texture-size uniform and the vertex
// pieces' attribute masks.

#include "compiler/backend/passes/alloc/vexa_passes_index_allocation.h"
#include "compiler/backend/passes/support/vexa_passes_module_metadata.h"
#include "compiler/backend/passes/support/vexa_passes_symbols.h"
#include "compiler/backend/passes/support/vexa_passes_tex_combine_analysis.h"
#include "compiler/llvm-changes/ir/vexa_llx_intrinsics.h"
#include "tests/compiler/backend/passes/passes_fixture.h"
#include "tests/compiler/backend/passes/passes_ir.h"
#include "tests/compiler/backend/passes/passes_runner.h"

#include <llvm/IR/Constants.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/Metadata.h>
#include <llvm/PassInfo.h>
#include <llvm/PassRegistry.h>

#include <vector>

using namespace llvm;
using namespace vexa;

namespace {

const uint32_t None = 0xFFFFFFFFu;

// A texture descriptor the combining analysis accepts (operation 7,
// dimension 2, mode 6); 0 is one it passes over.
const uint64_t Combinable = 0x687000;

// One function "main" whose index calls each feed a store to @sink, so
// that what replaced a call is the stored value.
struct IndexFixture : PassesFixture {
    Function *Main;
    IRBuilder<> B;
    GlobalVariable *Sink;
    Function *Texture;

    IndexFixture() : Main(function("main")), B(&Main->getEntryBlock().back())
    {
        Sink = new GlobalVariable(M, B.getInt32Ty(), false, GlobalValue::ExternalLinkage, nullptr, "sink");
        Texture = Function::Create(
            FunctionType::get(FixedVectorType::get(B.getFloatTy(), 4),
                              {B.getFloatTy(), B.getFloatTy(), B.getInt64Ty(), B.getInt32Ty(), B.getInt32Ty()}, false),
            GlobalValue::ExternalLinkage, "llvm.drovane.1646.v4f32.f32", &M);
        Varying = Function::Create(FunctionType::get(FixedVectorType::get(B.getFloatTy(), 4),
                                                     {B.getInt32Ty(), B.getInt32Ty(), B.getInt32Ty()}, false),
                                   GlobalValue::ExternalLinkage, "llvm.drovane.1520.v4f32", &M);
    }
    Function *Varying;

    // A texture call at lanes 0 and 1 of a varying load that samples at the
    // attribute index call Attribute (1460 of an integer): a fused pair
    // whose integer is that call's operand.
    CallInst *fusedAt(Value *Attribute)
    {
        CallInst *Load = B.CreateCall(Varying, {B.getInt32(0), Attribute, B.getInt32(0)});
        Value *X = B.CreateExtractElement(Load, uint64_t(0)), *Y = B.CreateExtractElement(Load, uint64_t(1));
        return B.CreateCall(Texture, {X, Y, B.getInt64(Combinable), B.getInt32(0), B.getInt32(0)});
    }
    // The metadata form of 1460 is declared already: the integer form is
    // an overload of its own.
    CallInst *attributeAt(uint32_t Position)
    {
        FunctionCallee F = M.getOrInsertFunction("llvm.drovane.1460.i32", B.getInt32Ty(), B.getInt32Ty());
        return B.CreateCall(F, {B.getInt32(Position)});
    }

    MDNode *symbol(uint32_t Space, uint32_t Address = None, uint32_t Slots = 1)
    {
        VexaSymbolBuilder SB(M);
        SB.setAddressSpace(Space);
        SB.setAddress(Address);
        if (Slots != 1) {
            VexaTypeDesc Element = vector(4);
            VexaTypeDesc Type = array(Slots, Element);
            SB.setType(&Type);
        }
        return SB.getEntry();
    }
    VexaSymbol &record(MDNode *Entry) { return *vexa_symbol_node_get_symbol(Entry); }

    CallInst *index(uint32_t Intrinsic, MDNode *Symbol)
    {
        return B.CreateCall(intrinsic::getDeclaration(&M, Intrinsic), {MetadataAsValue::get(C, Symbol)});
    }
    StoreInst *use(Value *V) { return B.CreateStore(V, Sink, true); }
    // A texture result read as an integer.
    void consume(CallInst *Tex) { use(B.CreateFPToSI(B.CreateExtractElement(Tex, uint64_t(0)), B.getInt32Ty())); }
    // The texture call reads the index as its operand 3.
    CallInst *texture(Value *Index, uint64_t Descriptor = 0)
    {
        Value *Zero = ConstantFP::get(B.getFloatTy(), 0.0);
        return B.CreateCall(Texture, {Zero, Zero, B.getInt64(Descriptor), Index, B.getInt32(0)});
    }
    // A texture call at lanes 0 and 1 of a varying load of its own, which
    // the analysis records as a fused pair.
    CallInst *fusedTexture(Value *Index)
    {
        CallInst *Load = B.CreateCall(Varying, {B.getInt32(0), B.getInt32(0), B.getInt32(0)});
        Value *X = B.CreateExtractElement(Load, uint64_t(0)), *Y = B.CreateExtractElement(Load, uint64_t(1));
        return B.CreateCall(Texture, {X, Y, B.getInt64(Combinable), Index, B.getInt32(0)});
    }

    // The constant a store's value became; -2 when it is none.
    static int64_t stored(StoreInst *S)
    {
        auto *C = dyn_cast<ConstantInt>(S->getValueOperand());
        return C ? C->getSExtValue() : -2;
    }

    PassesRun run(const char *Features = "")
    {
        PassesTestTargetMachine TM(Features);
        return runPasses(M, {"VexaIndexAllocation"}, &TM);
    }

    VexaModuleMetadata *fragmentModule(bool GfxHal)
    {
        VexaModuleMetadata *R = moduleRecord();
        R->cfra = make<cmpbe_chunk_CFRA>();
        R->cfra->cmmn.vela.lang = 2;
        R->momd = make<cmpbe_chunk_MOMD>();
        R->momd->gfx_hal = GfxHal;
        return R;
    }
    MDNode *textureSizes()
    {
        static const char Name[] = "gl_vexa_TextureSizesFragment";
        VexaSymbolBuilder SB(M);
        SB.setName(Name, sizeof Name - 1);
        SB.setAddressSpace(100);
        SB.setSize(16);
        VexaTypeDesc Type = array(1, vector(4));
        SB.setType(&Type);
        return SB.getEntry();
    }
};

TEST(PassesIndexAllocation, RegistryAndAnalyses)
{
    const PassInfo *Info = PassRegistry::getPassRegistry()->getPassInfo(StringRef("VexaIndexAllocation"));
    ASSERT_NE(Info, nullptr);
    EXPECT_EQ(Info->getPassName(), "");
    std::unique_ptr<Pass> P(createVexaIndexAllocationPass());
    EXPECT_EQ(P->getPassKind(), PT_Module);
    AnalysisUsage AU;
    P->getAnalysisUsage(AU);
    EXPECT_TRUE(AU.getPreservesAll());
    EXPECT_EQ(AU.getRequiredSet().size(), 3u);
    EXPECT_NE(std::find(AU.getPreservedSet().begin(), AU.getPreservedSet().end(), &VexaTexCombineAnalysis::ID),
              AU.getPreservedSet().end());

    const PassInfo *Analysis = PassRegistry::getPassRegistry()->getPassInfo(StringRef("VexaTexCombineAnalysis"));
    ASSERT_NE(Analysis, nullptr);
    EXPECT_TRUE(Analysis->isAnalysis());
    EXPECT_EQ(Analysis->getPassName(), "VexaTexCombineAnalysis Pass");

    ArrayRef<const VexaIndexIntrinsic *> Table = vexa_index_intrinsics();
    ASSERT_EQ(Table.size(), 4u);
    const uint32_t Order[] = {1460, 1466, 1478, 1467};
    const bool Cut[] = {true, true, false, false};
    for (unsigned I = 0; I < 4; I++) {
        EXPECT_EQ(Table[I]->Intrinsic, Order[I]);
        EXPECT_TRUE(Table[I]->KeyedByTable);
        EXPECT_EQ(Table[I]->CutOnReserve, Cut[I]);
    }
}

TEST(PassesIndexAllocation, WithoutIndexCallsResourcesHaveNoIndex)
{
    IndexFixture X;
    X.fragmentModule(false);
    MDNode *Resources[] = {X.symbol(104, 3), X.symbol(105, 0), X.symbol(106, 7), X.symbol(107, 2)};
    MDNode *Uniform = X.symbol(100, 12);
    MDNode *Sizes = X.textureSizes();
    EXPECT_TRUE(X.run().Ok);
    for (MDNode *R : Resources)
        EXPECT_EQ(X.record(R).address, None);
    EXPECT_EQ(X.record(Uniform).address, 12u);
    EXPECT_EQ(X.record(Sizes).symd->size, 16u);
    EXPECT_EQ(X.record(Sizes).type.tpar->array_size, 1u);
}

TEST(PassesIndexAllocation, InputsAndOutputsAreGroupedByTable)
{
    IndexFixture X;
    MDNode *In0 = X.symbol(104), *In1 = X.symbol(104), *Out = X.symbol(105);
    StoreInst *S0 = X.use(X.index(1460, In0));
    StoreInst *S1 = X.use(X.index(1460, In1));
    StoreInst *S2 = X.use(X.index(1460, In0));
    StoreInst *S3 = X.use(X.index(1460, Out));
    PassesRun Run = X.run();
    EXPECT_TRUE(Run.Ok);
    EXPECT_TRUE(Run.Changed);
    // (1460, 0) holds both inputs, (1460, 1) the output, which starts at 0
    // again.
    EXPECT_EQ(X.record(In0).address, 0u);
    EXPECT_EQ(X.record(In1).address, 1u);
    EXPECT_EQ(X.record(Out).address, 0u);
    EXPECT_EQ(IndexFixture::stored(S0), 0);
    EXPECT_EQ(IndexFixture::stored(S1), 1);
    EXPECT_EQ(IndexFixture::stored(S2), 0);
    EXPECT_EQ(IndexFixture::stored(S3), 0);
    EXPECT_EQ(X.M.getFunction("llvm.drovane.1460")->getNumUses(), 0u);
}

TEST(PassesIndexAllocation, TheFragmentTextureSizeUniformIsAddedOnce)
{
    for (bool GfxHal : {false, true}) {
        SCOPED_TRACE(GfxHal);
        IndexFixture X;
        X.fragmentModule(GfxHal);
        X.use(X.index(1478, X.symbol(107)));
        EXPECT_TRUE(X.run("+hw_issue_gx01_8343").Ok);
        EXPECT_TRUE(X.run("+hw_issue_gx01_8343").Ok);
        unsigned Found = 0;
        for (MDNode *Entry : X.M.getNamedMetadata("symbols")->operands()) {
            const VexaSymbol &S = X.record(Entry);
            if (llxText(S.name) != "gl_vexa_TextureSizesFragment")
                continue;
            Found++;
            EXPECT_EQ(S.symd->addressspace, 100u);
            EXPECT_EQ(S.symd->size, 16u);
            EXPECT_EQ(S.symd->alignment, 16u);
            EXPECT_EQ(S.semantics, 4u);
            EXPECT_EQ(S.address, GfxHal ? 0x30000u : None);
            ASSERT_NE(S.type.tpar, nullptr);
            EXPECT_EQ(S.type.tpar->array_size, 1u);
            const cmpbe_chunk_TPGE *E = S.type.tpar->element_type.tpge;
            ASSERT_NE(E, nullptr);
            EXPECT_EQ(E->scalar_type, 1u);
            EXPECT_EQ(E->vector_size, 4u);
            EXPECT_EQ(E->scalar_size, 2u);
            EXPECT_EQ(E->precision, 1u);
            EXPECT_EQ(E->stride, 16u);
            EXPECT_EQ(E->aux_qualifier, 8u);
        }
        EXPECT_EQ(Found, 1u);
    }

    // Not without the hardware issue, nor in a compute module.
    IndexFixture Plain;
    Plain.fragmentModule(false);
    EXPECT_TRUE(Plain.run().Ok);
    EXPECT_EQ(vexa_find_texture_sizes_symbol(Plain.M), nullptr);
    IndexFixture Compute;
    Compute.fragmentModule(false)->ccom = Compute.make<cmpbe_chunk_CCOM>();
    EXPECT_TRUE(Compute.run("+hw_issue_gx01_8343").Ok);
    EXPECT_EQ(Compute.M.getNamedMetadata("symbols"), nullptr);
}

TEST(PassesIndexAllocation, TheTextureSizesCoverTheImageSamplers)
{
    IndexFixture X;
    X.fragmentModule(false);
    MDNode *Sizes = X.textureSizes();
    Function *Offset = intrinsic::getDeclaration(&X.M, 1479, {X.B.getInt32Ty()});
    CallInst *Reads[] = {X.B.CreateCall(Offset, {MetadataAsValue::get(X.C, Sizes), X.B.getInt32(16)}),
                         X.B.CreateCall(Offset, {MetadataAsValue::get(X.C, Sizes), X.B.getInt32(16)})};
    for (uint32_t At : {0u, 1u, 4u})
        X.use(X.index(1467, X.symbol(107, At)));
    // A sampler left to place keeps the run past the explicit indices.
    X.use(X.index(1478, X.symbol(107)));
    EXPECT_TRUE(X.run().Ok);
    EXPECT_EQ(X.record(Sizes).symd->size, 80u);
    EXPECT_EQ(X.record(Sizes).type.tpar->array_size, 5u);
    for (CallInst *Read : Reads)
        EXPECT_EQ(cast<ConstantInt>(Read->getArgOperand(1))->getZExtValue(), 80u);
}

TEST(PassesIndexAllocation, ThePositionAttributeIsPinned)
{
    IndexFixture X;
    MDNode *Other = X.symbol(104), *Position = X.symbol(104);
    StoreInst *S0 = X.use(X.index(1460, Other));
    Value *Plus1 = X.B.CreateAdd(X.index(1460, Position), X.B.getInt32(1));
    Type *V4 = FixedVectorType::get(X.B.getFloatTy(), 4);
    X.B.CreateCall(intrinsic::getDeclaration(&X.M, 1658),
                   {UndefValue::get(V4), ConstantPointerNull::get(PointerType::get(V4, 1)), Plus1, X.B.getInt32(0)});
    EXPECT_TRUE(X.run().Ok);
    EXPECT_EQ(X.record(Position).address, 0u);
    EXPECT_EQ(X.record(Other).address, 1u);
    EXPECT_EQ(IndexFixture::stored(S0), 1);
}

TEST(PassesIndexAllocation, ExplicitIndicesAreReserved)
{
    IndexFixture X;
    // Image samplers: an index inside a reserved range is kept without a
    // range of its own.
    MDNode *Wide = X.symbol(107, 0, 2), *Inside = X.symbol(107, 1), *Free107 = X.symbol(107);
    // Inputs: overlapping explicit ranges cut the free ranges around both.
    MDNode *InA = X.symbol(104, 0, 2), *InB = X.symbol(104, 1, 2), *Free104 = X.symbol(104);
    for (MDNode *S : {Wide, Inside, Free107})
        X.use(X.index(1467, S));
    for (MDNode *S : {InA, InB, Free104})
        X.use(X.index(1460, S));
    EXPECT_TRUE(X.run().Ok);
    EXPECT_EQ(X.record(Wide).address, 0u);
    EXPECT_EQ(X.record(Inside).address, 1u);
    EXPECT_EQ(X.record(Free107).address, 2u);
    EXPECT_EQ(X.record(InA).address, 0u);
    EXPECT_EQ(X.record(InB).address, 1u);
    EXPECT_EQ(X.record(Free104).address, 3u);
}

TEST(PassesIndexAllocation, FewerSlotsGoFirstAtEqualPriority)
{
    IndexFixture X;
    MDNode *Two = X.symbol(107, None, 2), *One = X.symbol(107);
    X.use(X.index(1478, Two));
    X.use(X.index(1478, One));
    EXPECT_TRUE(X.run().Ok);
    EXPECT_EQ(X.record(One).address, 0u);
    EXPECT_EQ(X.record(Two).address, 1u);
}

TEST(PassesIndexAllocation, CombinedTexturesArePairedLow)
{
    // Entry numbers follow the declaration's use list, newest call first:
    // the plain sampler, called last, has the lowest number.
    enum Blend { NoBlend, FirstBlends, SecondBlends };
    struct Case {
        const char *Name;
        bool Blocked; // explicit image samplers on 0 to 2
        Blend Blended;
        uint32_t Plain, First, Second;
    };
    const Case Cases[] = {
        // Raised by 2 each, the pair goes before the plain sampler.
        {"pair first", false, NoBlend, 2, 1, 0},
        // A call that feeds a colour output raises its sampler by 1 only:
        // the other member leads and its partner follows.
        {"first blends", false, FirstBlends, 2, 1, 0},
        // (Without any blend the lower entry number, Second's, leads.)
        {"second blends", false, SecondBlends, 2, 0, 1},
        // No room below 3: the pair breaks, both fall back to priority 1
        // and go by entry number after the plain sampler.
        {"blocked", true, NoBlend, 3, 5, 4},
    };
    for (const Case &K : Cases) {
        SCOPED_TRACE(K.Name);
        IndexFixture X;
        MDNode *Plain = X.symbol(107), *First = X.symbol(107), *Second = X.symbol(107);
        CallInst *W1 = X.texture(X.index(1467, First), Combinable);
        CallInst *W2 = X.texture(X.index(1467, Second), Combinable);
        Type *V4 = FixedVectorType::get(X.B.getFloatTy(), 4);
        for (CallInst *W : {W1, W2}) {
            bool Blends = (W == W1 && K.Blended == FirstBlends) || (W == W2 && K.Blended == SecondBlends);
            if (!Blends) {
                X.consume(W);
                continue;
            }
            // The first straight into the output, the second through a
            // shuffle.
            Value *Colour = W;
            if (W == W2)
                Colour = X.B.CreateShuffleVector(W, UndefValue::get(V4), ArrayRef<int>{0, 0, 0, 0});
            X.B.CreateCall(intrinsic::getDeclaration(&X.M, 1396, {V4}), {Colour, X.B.getInt32(0), X.B.getInt32(0)});
        }
        if (K.Blocked)
            for (uint32_t At : {0u, 1u, 2u})
                X.use(X.index(1467, X.symbol(107, At)));
        X.use(X.index(1467, Plain));
        EXPECT_TRUE(X.run().Ok);
        EXPECT_EQ(X.record(Plain).address, K.Plain);
        EXPECT_EQ(X.record(First).address, K.First);
        EXPECT_EQ(X.record(Second).address, K.Second);
        // The recorded calls stay.
        EXPECT_EQ(W1->getParent(), &X.Main->getEntryBlock());
        EXPECT_EQ(W2->getParent(), &X.Main->getEntryBlock());
    }
}

TEST(PassesIndexAllocation, AFixedSlotNeedsAnIndexBelowFour)
{
    // Raised by 3, a fixed slot goes before a plain sampler of a lower
    // entry number.
    {
        IndexFixture X;
        MDNode *Plain = X.symbol(107), *Fixed = X.symbol(107);
        CallInst *W = X.fusedTexture(X.index(1478, Fixed));
        X.consume(W);
        X.use(X.index(1478, Plain));
        EXPECT_TRUE(X.run().Ok);
        EXPECT_EQ(X.record(Fixed).address, 0u);
        EXPECT_EQ(X.record(Plain).address, 1u);
    }
    // Five fixed slots: the four of the lowest entry numbers take 0 to 3,
    // the last finds them taken and goes to the first free index.
    IndexFixture X;
    std::vector<MDNode *> Fixed;
    std::vector<CallInst *> Calls;
    for (int I = 0; I < 5; I++) {
        Fixed.push_back(X.symbol(107));
        Calls.push_back(X.fusedTexture(X.index(1478, Fixed.back())));
        X.consume(Calls.back());
    }
    EXPECT_TRUE(X.run().Ok);
    // The newest call has entry number 0.
    for (int I = 0; I < 5; I++)
        EXPECT_EQ(X.record(Fixed[I]).address, I == 0 ? 4u : uint32_t(4 - I)) << I;
}

// Early placement: a fused pair's integer is the position of its resource
// in "symbols"; that attribute goes below 4 ahead of the others of its
// group. A pair sampling at a constant names no resource.
TEST(PassesIndexAllocation, AFusedPairsAttributeIsPlacedEarly)
{
    struct Case {
        const char *What;
        bool Fused;
        uint32_t Fixed, Other;
    } Cases[] = {
        {"the fused attribute first", true, 0, 1},
        {"no fused pair: entry order", false, 1, 0},
    };
    for (const Case &K : Cases) {
        SCOPED_TRACE(K.What);
        IndexFixture X;
        X.fragmentModule(false);
        MDNode *Sampler = X.symbol(107);
        MDNode *Other = X.symbol(104), *Fixed = X.symbol(104);
        const uint32_t FixedPosition = 2;
        ASSERT_EQ(X.M.getNamedMetadata("symbols")->getOperand(FixedPosition), Fixed);
        // Other is the newer entry of the group, so plain placement puts it
        // first.
        X.use(X.index(1460, Fixed));
        X.use(X.index(1460, Other));
        X.use(X.index(1467, Sampler));
        X.consume(K.Fused ? X.fusedAt(X.attributeAt(FixedPosition)) : X.fusedTexture(X.B.getInt32(0)));
        EXPECT_TRUE(X.run().Ok);
        EXPECT_EQ(X.record(Fixed).address, K.Fixed);
        EXPECT_EQ(X.record(Other).address, K.Other);
    }
}

TEST(PassesIndexAllocation, AddressesOfTheIndexFold)
{
    IndexFixture X;
    X.symbol(107);
    MDNode *Second = X.symbol(107, 3);
    MDNode *Placed = X.symbol(107);
    // An explicit index, replaced before the placement, and one placed.
    Value *Chain = X.B.CreateAdd(X.B.CreateMul(X.index(1467, Second), X.B.getInt32(16)), X.B.getInt32(100));
    StoreInst *Explicit = X.use(X.B.CreateShl(Chain, X.B.getInt32(1)));
    StoreInst *Late = X.use(X.B.CreateAdd(X.B.CreateMul(X.index(1478, Placed), X.B.getInt32(16)), X.B.getInt32(64)));
    EXPECT_TRUE(X.run().Ok);
    EXPECT_EQ(IndexFixture::stored(Explicit), (3 * 16 + 100) * 2);
    EXPECT_EQ(IndexFixture::stored(Late), 64);
    EXPECT_EQ(countInsts(*X.Main, [](Instruction &I) { return I.isBinaryOp(); }), 0u);
}

TEST(PassesIndexAllocation, VertexPiecesGetTheirAttributeMasks)
{
    IndexFixture X;
    auto *Record = X.make<VexaFunctionMetadata>();
    Record->fnmd = X.make<cmpbe_chunk_FNMD>();
    Record->fnmd->is_vertex_piece = 1;
    setFunctionMD(*X.Main, VexaFunctionMD::create(X.C, Record));
    Function *Other = X.function("other");
    X.use(X.index(1460, X.symbol(104, 3)));
    X.use(X.index(1460, X.symbol(104, 33)));
    // An output (table 1) is left out of the mask.
    X.use(X.index(1460, X.symbol(105, 5)));
    EXPECT_TRUE(X.run().Ok);
    EXPECT_EQ(Record->fnmd->attrib_mask, (1u << 3) | (1u << 1));
    const VexaFunctionMetadata *OtherRecord = getFunctionMD(*Other).getRecord();
    ASSERT_NE(OtherRecord, nullptr);
    ASSERT_NE(OtherRecord->fnmd, nullptr);
    EXPECT_EQ(OtherRecord->fnmd->attrib_mask, 0u);
}

} // namespace
