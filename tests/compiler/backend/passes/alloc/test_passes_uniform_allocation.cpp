// Uniform allocation: default buffers and block buffers, the size error,
// the read-from-memory flag and the placeholder constants; clusters placed
// in the FAU as preload entries with their loads read from it; preloaded
// ranges served from the FAU and from memory.

#include "compiler/backend/passes/alloc/vexa_passes_uniform_allocation.h"
#include "compiler/backend/passes/support/vexa_passes_function_metadata.h"
#include "compiler/backend/passes/support/vexa_passes_symbols.h"
#include "compiler/llvm-changes/ir/vexa_llx_intrinsics.h"
#include "compiler/llvm-changes/support/vexa_llx_pass_reporter.h"
#include "tests/compiler/backend/passes/passes_fixture.h"
#include "tests/compiler/backend/passes/passes_ir.h"
#include "tests/compiler/backend/passes/passes_runner.h"

#include <llvm/BinaryFormat/Dwarf.h>
#include <llvm/CodeGen/TargetPassConfig.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/DIBuilder.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/LegacyPassManager.h>
#include <llvm/IR/Metadata.h>
#include <llvm/PassInfo.h>
#include <llvm/PassRegistry.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace llvm;
using namespace vexa;
namespace vi = vexa::intrinsic;

namespace {

const uint32_t None = 0xFFFFFFFFu;

struct Messages : VexaPassReporter {
    std::vector<std::string> Seen;
    void reportFailure(const std::string &Message) override { Seen.push_back(Message); }
};

struct UniformFixture : PassesFixture {
    Function *Main = function("main");
    IRBuilder<> B{&Main->getEntryBlock().back()};

    MDNode *symbol(uint32_t Size, uint32_t Address = None, const char *Name = "u", uint32_t AddressSpace = 100)
    {
        VexaSymbolBuilder SB(M);
        SB.setName(Name, static_cast<uint32_t>(strlen(Name)));
        SB.setAddressSpace(AddressSpace);
        SB.setSize(Size);
        SB.setAddress(Address);
        return SB.getEntry();
    }
    VexaSymbol &record(MDNode *Entry) { return *vexa_symbol_node_get_symbol(Entry); }
    Value *meta(MDNode *Entry) { return MetadataAsValue::get(C, Entry); }

    CallInst *offset(MDNode *Symbol, uint32_t Size)
    {
        return B.CreateCall(vi::getDeclaration(&M, vi::drovane_get_uniform_buffer_offset, {B.getInt32Ty()}),
                            {meta(Symbol), B.getInt32(Size)});
    }
    CallInst *bufferIndex(MDNode *Symbol)
    {
        return B.CreateCall(vi::getDeclaration(&M, vi::drovane_default_uniform_buffer), {meta(Symbol)});
    }
    CallInst *block(MDNode *Symbol, uint32_t Count)
    {
        return B.CreateCall(vi::getDeclaration(&M, vi::drovane_get_buffer_of), {meta(Symbol), B.getInt32(Count)});
    }
    CallInst *load(Type *Ty, Value *Buffer, Value *Offset, MDNode *Symbol)
    {
        return B.CreateCall(vi::getDeclaration(&M, vi::drovane_ld_uniform_fau, {Ty}),
                            {Buffer, Offset, B.getInt32(0), meta(Symbol)});
    }
    // A load of an allocated symbol at Offset bytes into it, kept alive.
    CallInst *loadAt(Type *Ty, MDNode *Symbol, uint32_t Offset)
    {
        const VexaSymbol &S = record(Symbol);
        CallInst *L = load(Ty, B.getInt32(S.address / 65536), B.getInt32(S.address % 65536 + Offset), Symbol);
        use(L);
        return L;
    }
    // A default-block load through the offset placeholder, kept alive.
    CallInst *loadThrough(Type *Ty, MDNode *Symbol, uint32_t Size, uint32_t Add = 0)
    {
        Value *Offset = offset(Symbol, Size);
        if (Add != 0)
            Offset = B.CreateAdd(Offset, B.getInt32(Add));
        CallInst *L = load(Ty, bufferIndex(Symbol), Offset, Symbol);
        use(L);
        return L;
    }
    void use(Value *V)
    {
        auto *Sink = new GlobalVariable(M, V->getType(), false, GlobalValue::ExternalLinkage, nullptr, "sink");
        B.CreateStore(V, Sink, true);
    }

    VexaModuleMetadata *moduleRecordOf() { return getModuleMD(M).getRecord(); }
    cmpbe_chunk_MOMD *fau(bool Assigned, bool Preloaded, uint32_t Lang = 2)
    {
        VexaModuleMetadata *R = moduleRecord();
        R->cfra = make<cmpbe_chunk_CFRA>();
        R->cfra->cmmn.vela.lang = Lang;
        R->momd = make<cmpbe_chunk_MOMD>();
        R->momd->prealloc_uni_buffers = Assigned;
        R->momd->prealloc_fau = Preloaded;
        return R->momd;
    }
    void preload(MDNode *Symbol, uint16_t Fau, uint16_t Source, uint16_t Count)
    {
        cmpbe_chunk_RLOC Range = {0, Fau, Source, Count};
        ASSERT_TRUE(vexa_symbol_append_preloads(C, record(Symbol), &Range, 1));
    }

    bool run(Messages *Reporter = nullptr)
    {
        PassesTestTargetMachine TM;
        legacy::PassManager PM;
        PM.add(TM.createPassConfig(PM));
        ModulePass *P = createVexaUniformAllocationPass();
        if (Reporter != nullptr)
            vexa_pass_set_reporter(*P, Reporter);
        PM.add(P);
        bool Changed = PM.run(M);
        if (Reporter != nullptr)
            vexa_pass_drop_reporter(Reporter);
        std::string Errors;
        raw_string_ostream OS(Errors);
        EXPECT_FALSE(verifyModule(M, &OS)) << OS.str();
        return Changed;
    }

    // The calls of Id in @main, in order.
    std::vector<CallInst *> calls(vi::ID Id)
    {
        std::vector<CallInst *> Found;
        for (Instruction &I : Main->getEntryBlock())
            if (auto *Call = dyn_cast<CallInst>(&I))
                if (vi::lookupIntrinsicID(Call->getCalledFunction()->getName()) == Id)
                    Found.push_back(Call);
        return Found;
    }
    std::vector<uint64_t> fauReads()
    {
        std::vector<uint64_t> Offsets;
        for (CallInst *Call : calls(vi::drovane_read_fau))
            Offsets.push_back(cast<ConstantInt>(Call->getArgOperand(0))->getZExtValue());
        return Offsets;
    }
    // A symbol's preload entries as {FAU offset, source offset, count}.
    std::vector<std::vector<uint32_t>> preloads(MDNode *Symbol)
    {
        std::vector<std::vector<uint32_t>> Entries;
        const VexaSymbol &S = record(Symbol);
        for (uint32_t I = 0; S.rloc && I < S.nof_rloc; ++I)
            Entries.push_back({S.rloc[I].reg_offset, S.rloc[I].uni_offset, S.rloc[I].size});
        return Entries;
    }
    using Entries = std::vector<std::vector<uint32_t>>;
};

TEST(PassesUniformAllocation, Registration)
{
    const PassInfo *Info = PassRegistry::getPassRegistry()->getPassInfo(StringRef("VexaUniformAllocation"));
    ASSERT_NE(Info, nullptr);
    EXPECT_EQ(Info->getPassName(), "");
    EXPECT_FALSE(Info->isAnalysis());
    std::unique_ptr<Pass> P(createVexaUniformAllocationPass());
    AnalysisUsage AU;
    P->getAnalysisUsage(AU);
    EXPECT_FALSE(AU.getPreservesAll());
    ASSERT_EQ(AU.getRequiredSet().size(), 1u);
    EXPECT_EQ(AU.getRequiredSet()[0], &TargetPassConfig::ID);
}

// Sizes in reference order, the addresses they get; then blocks behind.
TEST(PassesUniformAllocation, DefaultBuffersAndBlocks)
{
    struct Case {
        std::vector<uint32_t> Sizes;
        std::vector<uint32_t> Addresses;
        uint32_t Viewport;
    };
    const Case Cases[] = {
        // Full buffers are allowed; blocks start behind the last one used.
        {{65536, 1}, {0, 1u << 16}, 0},
        // Most aligned first: 0, 16, 12, 4.
        {{12, 16, 0, 4}, {16, 0, 0, 28}, 0},
        // The viewport transform reserves the start of buffer 0; a retired
        // buffer takes a symbol only when strictly below the capacity.
        {{65536, 4}, {1u << 16, 65528}, 65528},
        {{65536, 4}, {1u << 16, 2u << 16}, 65532},
    };
    for (const Case &Test : Cases) {
        UniformFixture F;
        // A use list runs newest first: the calls are made last to first so
        // that the pass meets them in the table's order.
        std::vector<MDNode *> Symbols;
        for (uint32_t Size : Test.Sizes)
            Symbols.push_back(F.symbol(Size));
        for (size_t I = Symbols.size(); I-- > 0;)
            F.loadThrough(F.B.getFloatTy(), Symbols[I], Test.Sizes[I]);
        MDNode *Viewport = nullptr;
        if (Test.Viewport != 0) {
            Viewport = F.symbol(Test.Viewport, None, "gl_vexa_ViewportTransform");
            F.B.CreateCall(vi::getDeclaration(&F.M, vi::drovane_viewport_transform_position),
                           {Constant::getNullValue(FixedVectorType::get(F.B.getFloatTy(), 4)), F.B.getInt32(0)});
        }
        MDNode *First = F.symbol(48), *Second = F.symbol(16);
        F.use(F.block(Second, 1));
        F.use(F.block(First, 3));
        EXPECT_TRUE(F.run());
        for (size_t I = 0; I < Symbols.size(); ++I)
            EXPECT_EQ(F.record(Symbols[I]).address, Test.Addresses[I]) << Test.Sizes.size() << " " << I;
        uint32_t Buffers = *std::max_element(Test.Addresses.begin(), Test.Addresses.end()) / 65536 + 1;
        EXPECT_EQ(F.record(First).address, Buffers << 16);
        EXPECT_EQ(F.record(Second).address, (Buffers + 3) << 16);
        if (Viewport != nullptr) {
            EXPECT_EQ(F.record(Viewport).address, 0u);
            EXPECT_EQ(F.preloads(Viewport), (UniformFixture::Entries{{0, 0, Test.Viewport}}));
        }
        // Every placeholder became a constant and every load an allocated one.
        EXPECT_TRUE(F.calls(vi::drovane_ld_uniform_fau).empty() ||
                    all_of(F.calls(vi::drovane_ld_uniform_fau), [](CallInst *L) { return L->use_empty(); }));
        for (vi::ID Id :
             {vi::drovane_get_uniform_buffer_offset, vi::drovane_default_uniform_buffer, vi::drovane_get_buffer_of})
            for (CallInst *Call : F.calls(Id))
                EXPECT_TRUE(Call->use_empty()) << Id;
    }
}

TEST(PassesUniformAllocation, OffsetsAndIndicesBecomeConstants)
{
    UniformFixture F;
    MDNode *A = F.symbol(16), *Blk = F.symbol(32);
    CallInst *Twice = F.offset(A, 16);
    F.use(Twice);
    F.use(F.offset(A, 16));
    F.use(F.bufferIndex(A));
    CallInst *Block = F.block(Blk, 2);
    auto *Stored = cast<StoreInst>(F.B.CreateStore(
        Block, new GlobalVariable(F.M, F.B.getInt32Ty(), false, GlobalValue::ExternalLinkage, nullptr)));
    F.run();
    // One address for a symbol met twice; the block behind buffer 0.
    EXPECT_EQ(F.record(A).address, 0u);
    EXPECT_EQ(F.record(Blk).address, 1u << 16);
    EXPECT_EQ(cast<ConstantInt>(Stored->getValueOperand())->getZExtValue(), 1u);
    EXPECT_TRUE(Twice->use_empty());
}

TEST(PassesUniformAllocation, AnOversizedSymbolFailsTheRun)
{
    for (bool WithReporter : {true, false}) {
        UniformFixture F;
        MDNode *Big = F.symbol(65537);
        F.loadThrough(F.B.getFloatTy(), Big, 65537);
        Messages Reporter;
        EXPECT_FALSE(F.run(WithReporter ? &Reporter : nullptr));
        if (WithReporter) {
            EXPECT_EQ(Reporter.Seen,
                      std::vector<std::string>{"Uniform symbol size greater than max default uniform allocation size"});
        }
        EXPECT_TRUE(F.calls(vi::drovane_ld_uniform).empty());
        EXPECT_EQ(F.record(Big).address, None);
    }
}

TEST(PassesUniformAllocation, ReadFromMemoryFlag)
{
    UniformFixture F;
    MDNode *Dead = F.symbol(4, None, "dead"), *Live = F.symbol(4, None, "live"), *Idle = F.symbol(4, None, "idle");
    F.load(F.B.getFloatTy(), F.bufferIndex(Dead), F.offset(Dead, 4), Dead);
    // The live load is read past the FAU: its offset is no recognised shape.
    F.use(F.load(F.B.getFloatTy(), F.bufferIndex(Live), F.B.CreateMul(F.offset(Live, 4), F.B.getInt32(1)), Live));
    F.bufferIndex(Idle);
    F.run();
    EXPECT_EQ(F.record(Dead).flags & 0x10, 0u);
    EXPECT_NE(F.record(Live).flags & 0x10, 0u);
    EXPECT_EQ(F.record(Idle).flags & 0x10, 0u);
    EXPECT_EQ(F.calls(vi::drovane_ld_uniform).size(), 2u);
}

// Loads {size, offset} of one symbol, the preload entries and FAU reads
// that follow.
TEST(PassesUniformAllocation, ClustersAndPlacement)
{
    struct Case {
        const char *What;
        std::vector<std::pair<uint32_t, uint32_t>> Loads;
        uint32_t Start;
        UniformFixture::Entries Preloads;
        std::vector<uint64_t> Reads;
    };
    const Case Cases[] = {
        {"an overlap member", {{16, 0}, {4, 4}}, 0, {{0, 0, 16}}, {0, 4, 8, 12, 4}},
        {"an extent grown", {{8, 0}, {8, 4}}, 0, {{0, 0, 12}}, {0, 4, 4, 8}},
        {"touching accesses", {{4, 0}, {4, 4}}, 0, {{0, 0, 4}, {4, 4, 4}}, {0, 4}},
        {"the larger leads", {{4, 0}, {16, 0}}, 0, {{0, 0, 16}}, {0, 0, 4, 8, 12}},
        {"no room left", {{16, 0}, {4, 32}}, 500, {{500, 32, 4}}, {500}},
    };
    for (const Case &Test : Cases) {
        UniformFixture F;
        cmpbe_chunk_MOMD *Fau = F.fau(true, false);
        Fau->max_prealloc_addr = Test.Start;
        MDNode *S = F.symbol(64, 0);
        for (auto [Size, Offset] : Test.Loads) {
            Type *Ty = Size == 4 ? F.B.getFloatTy() : FixedVectorType::get(F.B.getFloatTy(), Size / 4);
            F.loadAt(Ty, S, Offset);
        }
        F.run();
        UniformFixture::Entries Preloads = F.preloads(S);
        std::sort(Preloads.begin(), Preloads.end());
        EXPECT_EQ(Preloads, Test.Preloads) << Test.What;
        EXPECT_EQ(F.fauReads(), Test.Reads) << Test.What;
    }
}

TEST(PassesUniformAllocation, PilotLoadsComeLastAndAlone)
{
    UniformFixture F;
    F.fau(true, false);
    MDNode *S = F.symbol(16, 0);
    Function *Pilot = F.function("pilot");
    auto *Record = F.make<VexaFunctionMetadata>();
    Record->fsha.flags = VexaPilotFunctionFlag;
    setFunctionMD(*Pilot, VexaFunctionMD::create(F.C, Record));
    F.B.SetInsertPoint(&Pilot->getEntryBlock().back());
    F.loadAt(F.B.getFloatTy(), S, 4);
    F.B.SetInsertPoint(&F.Main->getEntryBlock().back());
    F.loadAt(F.B.getFloatTy(), S, 4);
    F.run();
    // Entries of one symbol come in no set order.
    UniformFixture::Entries Preloads = F.preloads(S);
    std::sort(Preloads.begin(), Preloads.end());
    EXPECT_EQ(Preloads, (UniformFixture::Entries{{0, 4, 4}, {4, 4, 4}}));
    EXPECT_EQ(F.fauReads(), std::vector<uint64_t>{0});
}

TEST(PassesUniformAllocation, UnplacedClustersStayMemoryLoads)
{
    // A double at offset 4 of the FAU is misaligned.
    UniformFixture F;
    F.fau(true, false)->max_prealloc_addr = 4;
    MDNode *S = F.symbol(64, 0);
    F.loadAt(FixedVectorType::get(F.B.getFloatTy(), 4), S, 0);
    F.loadAt(F.B.getDoubleTy(), S, 0);
    F.run();
    EXPECT_TRUE(F.preloads(S).empty());
    EXPECT_TRUE(F.fauReads().empty());
    EXPECT_EQ(F.calls(vi::drovane_ld_uniform).size(), 2u);
    // 12 + 8 bytes pass the end of a 16-byte symbol.
    UniformFixture G;
    MDNode *T = G.symbol(16);
    G.loadThrough(FixedVectorType::get(G.B.getFloatTy(), 2), T, 16, 12);
    G.run();
    EXPECT_TRUE(G.fauReads().empty());
    EXPECT_EQ(G.calls(vi::drovane_ld_uniform).size(), 1u);
}

// One symbol at address 0 with ranges {FAU, source, count}, one load of
// floats; the FAU reads, the memory reads {offset, elements} and the flag.
TEST(PassesUniformAllocation, PreloadedRanges)
{
    struct Case {
        const char *What;
        UniformFixture::Entries Ranges;
        uint32_t Floats, Offset;
        std::vector<uint64_t> Reads;
        std::vector<std::pair<uint64_t, unsigned>> Memory;
        bool Flag;
    };
    const Case Cases[] = {
        {"inside a range", {{0, 0, 16}}, 2, 4, {4, 8}, {}, false},
        {"past a range's end", {{0, 0, 16}}, 4, 8, {8, 12}, {{16, 2}}, true},
        {"two adjacent ranges", {{16, 0, 8}, {40, 8, 8}}, 4, 0, {16, 20, 40, 44}, {}, false},
        {"a gap of three floats", {{0, 12, 4}}, 4, 0, {0}, {{0, 3}}, true},
        {"a gap of seven floats", {{0, 28, 4}}, 8, 0, {0}, {{0, 4}, {16, 3}}, true},
    };
    for (const Case &Test : Cases) {
        UniformFixture F;
        F.fau(true, true);
        MDNode *S = F.symbol(64, 0);
        for (const std::vector<uint32_t> &R : Test.Ranges)
            F.preload(S, R[0], R[1], R[2]);
        Type *Ty = Test.Floats == 1 ? F.B.getFloatTy() : FixedVectorType::get(F.B.getFloatTy(), Test.Floats);
        F.loadAt(Ty, S, Test.Offset);
        F.run();
        EXPECT_EQ(F.fauReads(), Test.Reads) << Test.What;
        std::vector<std::pair<uint64_t, unsigned>> Memory;
        for (CallInst *Read : F.calls(vi::drovane_ld_uniform)) {
            if (Read->use_empty())
                continue;
            auto *Vec = dyn_cast<FixedVectorType>(Read->getType());
            Memory.push_back(
                {cast<ConstantInt>(Read->getArgOperand(1))->getZExtValue(), Vec ? Vec->getNumElements() : 1});
        }
        EXPECT_EQ(Memory, Test.Memory) << Test.What;
        EXPECT_EQ((F.record(S).flags & 0x10) != 0, Test.Flag) << Test.What;
    }
}

// Laid out by the front end: a version 1.00 shader or a blend shader keeps
// to its preloaded ranges, a version 3.00 shader is clustered further.
TEST(PassesUniformAllocation, LaidOutVersion100ShadersGetNoFurtherPlacement)
{
    struct Case {
        uint32_t Lang;
        bool Blend;
        size_t Reads;
    };
    for (const Case &Test : {Case{1, false, 0}, Case{2, false, 1}, Case{2, true, 0}}) {
        UniformFixture F;
        F.fau(true, true, Test.Lang);
        if (Test.Blend)
            F.moduleRecordOf()->cble = F.make<cmpbe_chunk_CBLE>();
        MDNode *S = F.symbol(16, 0);
        F.loadAt(F.B.getFloatTy(), S, 0);
        F.run();
        EXPECT_EQ(F.fauReads().size(), Test.Reads) << Test.Lang << " " << Test.Blend;
    }
}

TEST(PassesUniformAllocation, ModuleRecordAndFauStart)
{
    // Without a module record one is made with the FAU record; the YUV
    // transform's operand reserves 16 bytes at the start of the FAU.
    UniformFixture F;
    MDNode *Yuv = F.symbol(16, None, "yuv"), *S = F.symbol(4, None, "s");
    CallInst *Source = F.offset(Yuv, 16);
    F.use(F.B.CreateCall(vi::getDeclaration(&F.M, vi::drovane_yuv_fast_transform),
                         {Constant::getNullValue(FixedVectorType::get(F.B.getHalfTy(), 4)), Source}));
    F.loadThrough(F.B.getFloatTy(), S, 4);
    F.run();
    const VexaModuleMetadata *R = getModuleMD(F.M).getRecord();
    ASSERT_NE(R, nullptr);
    ASSERT_NE(R->momd, nullptr);
    EXPECT_EQ(R->momd->max_prealloc_addr, 0u);
    EXPECT_EQ(F.preloads(Yuv), (UniformFixture::Entries{{0, 0, 16}}));
    EXPECT_EQ(F.fauReads(), std::vector<uint64_t>{16});
}

// A range of a symbol that nothing loads and no FAU read touches leaves the
// preload list, but the FAU fill start was taken over all ranges first.
TEST(PassesUniformAllocation, DroppedRangesStillCountInTheFauStart)
{
    UniformFixture F;
    F.fau(true, true);
    MDNode *Unread = F.symbol(32, 0, "unread"), *Read = F.symbol(16, 32, "read");
    F.preload(Unread, 0, 0, 32);
    F.loadAt(F.B.getFloatTy(), Read, 4);
    F.run();
    EXPECT_EQ(getModuleMD(F.M).getRecord()->momd->max_prealloc_addr, 32u);
    EXPECT_TRUE(F.preloads(Unread).empty());
    // The other symbol's load is clustered and placed from byte 32 on.
    EXPECT_EQ(F.preloads(Read), (UniformFixture::Entries{{32, 4, 4}}));
    EXPECT_EQ(F.fauReads(), std::vector<uint64_t>{32});
}

TEST(PassesUniformAllocation, AYuvTransformDeclaredButNotCalledReservesNothing)
{
    UniformFixture F;
    vi::getDeclaration(&F.M, vi::drovane_yuv_fast_transform);
    MDNode *S = F.symbol(4);
    F.loadThrough(F.B.getFloatTy(), S, 4);
    F.run();
    EXPECT_EQ(F.preloads(S), (UniformFixture::Entries{{0, 0, 4}}));
    EXPECT_EQ(F.fauReads(), std::vector<uint64_t>{0});
}

// With the front end's addresses the heaps run to the largest buffer index
// of a uniform symbol (one heap without any): a load of a buffer past them
// is read from memory.
TEST(PassesUniformAllocation, AssignedAddressesCountTheHeaps)
{
    struct Case {
        const char *What;
        uint32_t AddressSpace, Address;
        bool Placed;
    };
    const Case Cases[] = {
        {"no uniform symbol, buffer 0", 0, 0, true},
        {"no uniform symbol, buffer 1", 0, 1u << 16, false},
        {"a uniform symbol in buffer 2", 100, 2u << 16, true},
    };
    for (const Case &Test : Cases) {
        UniformFixture F;
        F.fau(true, false);
        MDNode *S = F.symbol(16, Test.Address, "s", Test.AddressSpace);
        F.loadAt(F.B.getFloatTy(), S, 4);
        F.run();
        EXPECT_EQ(F.fauReads().size(), Test.Placed ? 1u : 0u) << Test.What;
        EXPECT_EQ(F.calls(vi::drovane_ld_uniform).size(), 1u) << Test.What;
    }
}

// A preloaded load whose bytes do not divide into its elements stays a
// memory load: elements narrower than a byte, a gap or a range piece shorter
// than one element.
TEST(PassesUniformAllocation, LoadsThatDoNotCutIntoElementsStayMemoryLoads)
{
    struct Case {
        const char *What;
        unsigned Bits, Elements;
        std::vector<uint32_t> Range;
    };
    const Case Cases[] = {
        {"bits", 1, 8, {0, 0, 16}},
        {"a gap of half a double", 64, 1, {0, 4, 12}},
        {"a range of half a double", 64, 2, {0, 0, 4}},
    };
    for (const Case &Test : Cases) {
        UniformFixture F;
        F.fau(true, true);
        MDNode *S = F.symbol(16, 0);
        F.preload(S, static_cast<uint16_t>(Test.Range[0]), static_cast<uint16_t>(Test.Range[1]),
                  static_cast<uint16_t>(Test.Range[2]));
        Type *Element = Test.Bits == 1 ? F.B.getInt1Ty() : F.B.getDoubleTy();
        Type *Ty = Test.Elements > 1 ? FixedVectorType::get(Element, Test.Elements) : Element;
        CallInst *Load = F.loadAt(Ty, S, 0);
        F.run();
        EXPECT_TRUE(F.fauReads().empty()) << Test.What;
        EXPECT_TRUE(Load->use_empty()) << Test.What;
        std::vector<CallInst *> Memory = F.calls(vi::drovane_ld_uniform);
        ASSERT_EQ(Memory.size(), 1u) << Test.What;
        EXPECT_EQ(Memory[0]->getType(), Ty) << Test.What;
        EXPECT_FALSE(Memory[0]->use_empty()) << Test.What;
        EXPECT_NE(F.record(S).flags & 0x10, 0u) << Test.What;
    }
}

// One pass object over two modules: nothing of the first run (its load
// declarations, heaps or access numbers) reaches the second.
TEST(PassesUniformAllocation, APassObjectStartsEachModuleAfresh)
{
    UniformFixture First, Second;
    PassesTestTargetMachine TM;
    legacy::PassManager PM;
    PM.add(TM.createPassConfig(PM));
    PM.add(createVexaUniformAllocationPass());
    for (UniformFixture *F : {&First, &Second}) {
        MDNode *S = F->symbol(8);
        F->loadThrough(F->B.getFloatTy(), S, 8, 4);
        // Read from memory: the offset has no recognised shape.
        F->use(F->load(F->B.getFloatTy(), F->bufferIndex(S), F->B.CreateMul(F->offset(S, 8), F->B.getInt32(1)), S));
        PM.run(F->M);
        std::string Errors;
        raw_string_ostream OS(Errors);
        EXPECT_FALSE(verifyModule(F->M, &OS)) << OS.str();
        EXPECT_EQ(F->record(S).address, 0u);
        EXPECT_EQ(F->preloads(S), (UniformFixture::Entries{{0, 4, 4}}));
        for (CallInst *Load : F->calls(vi::drovane_ld_uniform))
            EXPECT_EQ(Load->getCalledFunction()->getParent(), &F->M);
    }
}

TEST(PassesUniformAllocation, TheAllocatedLoadKeepsTheDebugLocation)
{
    UniformFixture F;
    DIBuilder DIB(F.M);
    DIFile *File = DIB.createFile("t.frag", "/");
    DIB.createCompileUnit(dwarf::DW_LANG_C99, File, "t", false, "", 0);
    DISubprogram *SP =
        DIB.createFunction(File, "main", "", File, 1, DIB.createSubroutineType(DIB.getOrCreateTypeArray({})), 1,
                           DINode::FlagZero, DISubprogram::SPFlagDefinition);
    F.Main->setSubprogram(SP);
    DIB.finalize();
    F.M.addModuleFlag(Module::Warning, "Debug Info Version", DEBUG_METADATA_VERSION);
    MDNode *S = F.symbol(4);
    // An offset of no recognised shape keeps the load out of the FAU.
    Value *Offset = F.B.CreateMul(F.offset(S, 4), F.B.getInt32(1));
    Value *Buffer = F.bufferIndex(S);
    F.B.SetCurrentDebugLocation(DILocation::get(F.C, 7, 2, SP));
    CallInst *Load = F.load(F.B.getFloatTy(), Buffer, Offset, S);
    F.B.SetCurrentDebugLocation(DebugLoc());
    F.use(Load);
    F.run();
    std::vector<CallInst *> Allocated = F.calls(vi::drovane_ld_uniform);
    ASSERT_EQ(Allocated.size(), 1u);
    ASSERT_TRUE(Allocated[0]->getDebugLoc());
    EXPECT_EQ(Allocated[0]->getDebugLoc().getLine(), 7u);
    EXPECT_EQ(Allocated[0]->getDebugLoc().getCol(), 2u);
    EXPECT_EQ(Allocated[0]->getNextNode(), Load);
}

} // namespace
