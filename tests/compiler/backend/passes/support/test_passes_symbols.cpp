#include "compiler/backend/passes/support/vexa_passes_symbols.h"
#include "tests/compiler/backend/passes/passes_fixture.h"
#include "tests/compiler/llvm-changes/llx_counting_heap.h"

#include <llvm/IR/Metadata.h>

#include <functional>

using namespace vexa;
using namespace llvm;

namespace {

TEST(PassesSymbols, ANewSymbolHasTheBuildersDefaultsAndIsTheLastEntry)
{
    PassesFixture X;
    VexaSymbolBuilder First(X.M);
    VexaSymbolBuilder B(X.M);
    ASSERT_TRUE(B);
    const NamedMDNode *Symbols = X.M.getNamedMetadata("symbols");
    ASSERT_NE(Symbols, nullptr);
    ASSERT_EQ(Symbols->getNumOperands(), 2u);
    EXPECT_EQ(Symbols->getOperand(1), B.getEntry());
    EXPECT_NE(B.getEntry(), First.getEntry());
    EXPECT_EQ(vexa_symbol_node_get_symbol(B.getEntry()), B.getSymbol());
    EXPECT_EQ(vexa_symbol_node_get_allocator(B.getEntry()), X.C.getRecordArena());
    EXPECT_EQ(B.getAllocator(), X.C.getRecordArena());

    const VexaSymbol &S = *B.getSymbol();
    EXPECT_EQ(S.flags, 0x80u);
    EXPECT_EQ(S.binding, 0xFFFF);
    EXPECT_EQ(S.location, 0xFFFF);
    EXPECT_EQ(S.address, 0u);
    EXPECT_EQ(S.semantics, 0u);
    EXPECT_EQ(S.name.size, 0u);
    ASSERT_NE(S.symd, nullptr);
    EXPECT_EQ(S.symd->srt_index, 0xFFFFFFFFu);
    EXPECT_EQ(S.symd->addressspace, 0u);
    VexaTypeDesc NoType{};
    EXPECT_EQ(memcmp(&S.type, &NoType, sizeof NoType), 0);
}

TEST(PassesSymbols, TheSettersFillTheRecord)
{
    PassesFixture X;
    VexaSymbolBuilder B(X.M);
    VexaSymbol &S = *B.getSymbol();

    static const char Name[] = "gl_Position";
    B.setName(Name, 11);
    EXPECT_EQ(S.name.data, reinterpret_cast<const uint8_t *>(Name));
    EXPECT_EQ(S.name.size, 11u);

    B.setAddress(40);
    B.setAddressFromLocation();
    EXPECT_EQ(S.address, 40u) << "no location: the address stays";
    S.location = 3;
    B.setAddressFromLocation();
    EXPECT_EQ(S.address, 3u);
    B.setSemantics(17);
    EXPECT_EQ(S.semantics, 17u);

    B.setSize(64);
    B.setAlignment(16);
    B.setAddressSpace(105);
    EXPECT_EQ(S.symd->size, 64u);
    EXPECT_EQ(S.symd->alignment, 16u);
    EXPECT_EQ(S.symd->addressspace, 105u);

    // setType shares the alternatives; null leaves them.
    VexaTypeDesc Struct = X.structure({X.vector(4)});
    B.setType(&Struct);
    EXPECT_EQ(S.type.tpst, Struct.tpst);
    B.setType(nullptr);
    EXPECT_EQ(S.type.tpst, Struct.tpst);

    // setScalarType leaves the generic type the only alternative.
    cmpbe_chunk_TPGE *Generic = B.setScalarType(3, 2, 4);
    ASSERT_NE(Generic, nullptr);
    EXPECT_EQ(S.type.tpge, Generic);
    EXPECT_EQ(S.type.tpst, nullptr);
    VexaTypeDesc Only{};
    Only.tpge = Generic;
    EXPECT_EQ(memcmp(&S.type, &Only, sizeof Only), 0);
    EXPECT_EQ(Generic->scalar_type, 3u);
    EXPECT_EQ(Generic->scalar_size, 2u);
    EXPECT_EQ(Generic->vector_size, 4);
    EXPECT_EQ(Generic->precision, 0u);
    EXPECT_NE(B.setScalarType(1, 1, 1), Generic) << "a new one each time";
}

TEST(PassesSymbols, ABuilderWithoutMemoryReportsItAndAppendsNothing)
{
    // The first chunk of the arena is refused: no record can be had.
    LlxCountingHeap::reset();
    LlxCountingHeap::FailAfter = 0;
    PassesFixture X(RecordArenaBinding::createOwned(LlxCountingHeap::alloc, LlxCountingHeap::release));
    VexaSymbolBuilder B(X.M);
    EXPECT_FALSE(B);
    EXPECT_EQ(B.getSymbol(), nullptr);
    EXPECT_EQ(B.getEntry(), nullptr);
    EXPECT_EQ(X.M.getNamedMetadata("symbols"), nullptr);
    B.setName("x", 1);
    B.setAddress(1);
    B.setSize(1);
    B.setAddressFromLocation();
    EXPECT_EQ(B.setScalarType(1, 1, 1), nullptr);
    LlxCountingHeap::reset();

    // A context outside the compiler has no arena at all.
    LLVMContext Plain;
    Module M("plain", Plain);
    EXPECT_FALSE(VexaSymbolBuilder(M));
}

TEST(PassesSymbols, SlotCounts)
{
    PassesFixture X;
    const struct {
        const char *What;
        VexaTypeDesc Type;
        uint32_t Slots;
    } Cases[] = {
        {"a vector", X.vector(4), 1},
        {"three kind-63 samplers", X.array(3, X.sampler(63)), 6},
        {"a 2x3 array", X.array(2, X.array(3, X.vector(2))), 6},
        {"a matrix of 4 columns", X.matrix(4), 4},
        {"two 3-column matrices", X.array(2, X.matrix(3)), 6},
        {"a structure", X.structure({X.sampler(74), X.vector(1), X.matrix(2)}), 5},
        {"an empty structure", X.structure({}), 0},
        {"an array of empty structures", X.array(8, X.structure({})), 0},
        {"an interface block", X.structure({X.vector(4), X.array(4, X.vector(4))}, true), 5},
        {"nested structures", X.array(2, X.structure({X.structure({X.sampler(71)}), X.vector(3)})), 6},
        {"a kind-9 sampler", X.sampler(9), 1},
        {"a kind-68 sampler", X.sampler(68), 2},
        {"a kind-69 sampler", X.sampler(69), 1},
        {"no type", VexaTypeDesc{}, 1},
    };
    for (const auto &Case : Cases) {
        SCOPED_TRACE(Case.What);
        EXPECT_EQ(vexa_type_slot_count(Case.Type), Case.Slots);
        VexaSymbolBuilder B(X.M);
        B.setType(&Case.Type);
        EXPECT_EQ(vexa_symbol_slot_count({B.getAllocator(), B.getSymbol()}), Case.Slots);
    }
    EXPECT_EQ(vexa_symbol_slot_count({}), 0u);
}

TEST(PassesSymbols, YuvSamplers)
{
    PassesFixture X;
    const struct {
        const char *What;
        VexaTypeDesc Type;
        bool Yuv;
    } Types[] = {
        {"kind 9", X.sampler(9), true},
        {"kind 89", X.sampler(89), true},
        {"kind 63", X.sampler(63), false},
        {"an array of kind 89", X.array(4, X.sampler(89)), true},
        {"an array of arrays of kind 9", X.array(2, X.array(2, X.sampler(9))), true},
        {"a structure's later member", X.structure({X.vector(4), X.sampler(1), X.sampler(89)}), true},
        {"a nested structure", X.structure({X.vector(4), X.structure({X.sampler(9)})}), true},
        {"a structure without one", X.structure({X.sampler(1), X.vector(2)}), false},
        {"an interface block is not entered", X.structure({X.sampler(9)}, true), false},
        {"a vector", X.vector(4), false},
    };
    for (const auto &Case : Types) {
        SCOPED_TRACE(Case.What);
        EXPECT_EQ(vexa_type_has_yuv_sampler(Case.Type), Case.Yuv);
    }

    const struct {
        const char *What;
        uint32_t AddressSpace;
        uint8_t Flag;
        VexaTypeDesc Type;
        bool MayRead;
    } Symbols[] = {
        {"an image of kind-89 samplers", 106, 0, X.array(3, X.sampler(89)), true},
        {"a sampler by its flag", 107, 1, X.vector(4), true},
        {"a sampler without", 107, 0, X.sampler(2), false},
        {"a uniform is never", 100, 1, X.sampler(89), false},
        {"a buffer is never", 1, 0, X.sampler(9), false},
    };
    for (const auto &Case : Symbols) {
        SCOPED_TRACE(Case.What);
        VexaSymbolBuilder B(X.M);
        B.setAddressSpace(Case.AddressSpace);
        B.getSymbol()->symd->may_read_yuv = Case.Flag;
        B.setType(&Case.Type);
        EXPECT_EQ(vexa_symbol_may_read_yuv({B.getAllocator(), B.getSymbol()}), Case.MayRead);
    }
    EXPECT_FALSE(vexa_symbol_may_read_yuv({}));
}

TEST(PassesSymbols, ResourceTableIndices)
{
    PassesFixture X;
    const struct {
        uint32_t AddressSpace;
        uint32_t Index;
        uint8_t A, B;
        uint32_t Expected;
    } Cases[] = {
        {104, 7, 0, 0, 0},           {105, 7, 1, 2, 1},           {105, 7, 2, 2, 1},
        {105, 7, 200, 100, 0},       {106, 0xFFFFFFFFu, 0, 0, 2}, {100, 0xFFFFFFFFu, 0, 0, 3},
        {107, 0xFFFFFFFFu, 0, 0, 3}, {100, 5, 0, 0, 5},           {106, 0, 9, 9, 0},
    };
    for (const auto &Case : Cases) {
        SCOPED_TRACE(testing::Message() << Case.AddressSpace << " " << Case.Index);
        VexaSymbolBuilder B(X.M);
        B.setAddressSpace(Case.AddressSpace);
        B.getSymbol()->symd->srt_index = Case.Index;
        EXPECT_EQ(vexa_symbol_node_srt_index(B.getEntry(), Case.A, Case.B), Case.Expected);
    }
    // A symbol without details counts as one whose index was never set.
    VexaSymbolBuilder B(X.M);
    B.getSymbol()->symd = nullptr;
    EXPECT_EQ(vexa_symbol_node_srt_index(B.getEntry(), 0, 0), 3u);
}

} // namespace
