#include "compiler/llvm-changes/metadata/vexa_llx_metadata.h"
#include "compiler/llvm-changes/support/vexa_llx_record_arena.h"
#include "tests/compiler/llvm-changes/llx_counting_heap.h"

#include <llvm/IR/Function.h>
#include <llvm/IR/Module.h>

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

using namespace vexa;
using llvm::LLVMContext;

namespace {

class LlxRecordArena : public ::testing::Test {
  protected:
    void SetUp() override { LlxCountingHeap::reset(); }
    static std::unique_ptr<RecordArenaBinding> counted()
    {
        return RecordArenaBinding::createOwned(LlxCountingHeap::alloc, LlxCountingHeap::release);
    }
};

bool zeroFilled(const void *P, size_t Size)
{
    const auto *B = static_cast<const unsigned char *>(P);
    for (size_t I = 0; I < Size; I++)
        if (B[I])
            return false;
    return true;
}

TEST_F(LlxRecordArena, AnOwnedBindingReturnsEveryChunkAtTheContextsEnd)
{
    {
        VexaContext C(counted());
        RecordArenaBinding *B = C.getRecordArena();
        ASSERT_NE(B, nullptr);
        EXPECT_EQ(B->Owns, 1);
        EXPECT_EQ(getRecordArena(C), B);
        EXPECT_EQ(getRecordArena(static_cast<const LLVMContext &>(C)), B);
        // Small ones share a chunk; one above the chunk size and one the
        // current chunk cannot take get chunks of their own.
        const size_t Sizes[] = {16, 24, 5000, 4000, 3, 4096, 8};
        for (size_t Size : Sizes) {
            SCOPED_TRACE(Size);
            void *P = allocateRecord(C, Size);
            ASSERT_NE(P, nullptr);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(P) % 8, 0u);
            EXPECT_TRUE(zeroFilled(P, Size));
            memset(P, 0xA5, Size);
        }
        EXPECT_GE(LlxCountingHeap::Allocs, 3);
        EXPECT_EQ(LlxCountingHeap::Frees, 0);
    }
    EXPECT_EQ(LlxCountingHeap::Frees, LlxCountingHeap::Allocs);

    // The default is the same, over the platform's heap.
    VexaContext Default;
    ASSERT_NE(Default.getRecordArena(), nullptr);
    EXPECT_EQ(Default.getRecordArena()->Owns, 1);
    EXPECT_NE(allocateRecord(Default, 64), nullptr);

    // A context the compiler did not make has no arena.
    LLVMContext Foreign;
    EXPECT_EQ(getRecordArena(Foreign), nullptr);
    EXPECT_EQ(allocateRecord(Foreign, 8), nullptr);
    EXPECT_FALSE(VexaModuleMD::create(Foreign, nullptr));
}

TEST_F(LlxRecordArena, ALentPoolAndItsRecordsOutliveTheContext)
{
    cmpbep_allocator Allocator;
    cmpbep_allocator_init(&Allocator, LlxCountingHeap::alloc, LlxCountingHeap::release);
    cmpbep_pool Pool;
    ASSERT_TRUE(cmpbep_pool_init(&Pool, 0, &Allocator));
    uint32_t *Record = nullptr;
    VexaModuleMetadata *Module = nullptr;
    {
        VexaContext C(RecordArenaBinding::lend(&Pool));
        ASSERT_NE(C.getRecordArena(), nullptr);
        EXPECT_EQ(C.getRecordArena()->Owns, 0);
        EXPECT_EQ(C.getRecordArena()->Pool, &Pool);
        EXPECT_EQ(C.getRecordArena()->Allocator, &Allocator);
        Record = static_cast<uint32_t *>(allocateRecord(C, 6000));
        ASSERT_NE(Record, nullptr);
        Record[0] = 0xFEEDu;
        Record[1499] = 0xBEEFu;
        Module = static_cast<VexaModuleMetadata *>(allocateRecord(C, sizeof(VexaModuleMetadata)));
        ASSERT_NE(Module, nullptr);
        Module->version = 35;
        EXPECT_TRUE(VexaModuleMD::create(C, Module));
    }
    EXPECT_EQ(LlxCountingHeap::Frees, 0);
    EXPECT_EQ(Record[0], 0xFEEDu);
    EXPECT_EQ(Record[1499], 0xBEEFu);
    EXPECT_EQ(Module->version, 35u);
    EXPECT_NE(cmpbep_pool_alloc(&Pool, 32), nullptr);
    cmpbep_pool_destroy(&Pool);
    EXPECT_EQ(LlxCountingHeap::Frees, LlxCountingHeap::Allocs);
}

TEST_F(LlxRecordArena, TwoContextsHaveSeparatePools)
{
    auto First = std::make_unique<VexaContext>();
    auto Second = std::make_unique<VexaContext>();
    ASSERT_NE(First->getRecordArena(), Second->getRecordArena());
    EXPECT_NE(First->getRecordArena()->Pool, Second->getRecordArena()->Pool);
    auto *A = static_cast<uint64_t *>(allocateRecord(*First, 4 * sizeof(uint64_t)));
    auto *B = static_cast<uint64_t *>(allocateRecord(*Second, 4 * sizeof(uint64_t)));
    ASSERT_NE(A, nullptr);
    ASSERT_NE(B, nullptr);
    for (int I = 0; I < 4; I++)
        B[I] = 0x1111111111111111ull * (I + 1);
    A[0] = 7;
    First.reset();
    // Under the address sanitizer a shared pool would show here.
    for (int I = 0; I < 4; I++)
        EXPECT_EQ(B[I], 0x1111111111111111ull * (I + 1));
    EXPECT_EQ(getRecordArena(*Second), Second->getRecordArena());
}

TEST_F(LlxRecordArena, AFailedFirstChunkLeavesAllocationsNullAndTheContextUsable)
{
    LlxCountingHeap::FailAfter = 0;
    {
        VexaContext C(counted());
        RecordArenaBinding *B = C.getRecordArena();
        ASSERT_NE(B, nullptr);
        EXPECT_EQ(B->Pool->head, nullptr);
        EXPECT_EQ(B->Allocator->out_of_memory, 1);
        EXPECT_EQ(allocateRecord(C, 8), nullptr);
        // Refused for good, even once memory is back.
        LlxCountingHeap::FailAfter = -1;
        EXPECT_EQ(allocateRecord(C, 8), nullptr);
        // LLVM's side of the context works, and so do carriers without a
        // record; one read from text has no memory for its record.
        llvm::Module M("m", C);
        llvm::Function::Create(llvm::FunctionType::get(llvm::Type::getVoidTy(C), false),
                               llvm::GlobalValue::ExternalLinkage, "f", &M);
        VexaModuleMD Empty = VexaModuleMD::create(C, nullptr);
        ASSERT_TRUE(Empty);
        setModuleMD(M, Empty);
        EXPECT_EQ(getModuleMD(M), Empty);
        VexaMD Read = vexa_metadata_from_yaml(VexaModuleMDKind, "---\n236: 3\n...\n", C);
        ASSERT_TRUE(Read);
        EXPECT_EQ(Read.getRecordPointer(), nullptr);
    }
    EXPECT_EQ(LlxCountingHeap::Allocs, 0);
    EXPECT_EQ(LlxCountingHeap::Frees, 0);
}

TEST_F(LlxRecordArena, ARequestPassingFourGibibytesWithTheChunkHeaderGetsNull)
{
    const size_t Header = sizeof(cmpbep_pool_chunk);
    {
        // The largest request that fits: the callback is asked for all of
        // the 32-bit count (and refuses it here).
        VexaContext C(counted());
        EXPECT_EQ(allocateRecord(C, UINT32_MAX - Header), nullptr);
        EXPECT_EQ(LlxCountingHeap::LastRequest, UINT32_MAX);
    }
    {
        // One byte more would wrap the count: refused without asking.
        VexaContext C(counted());
        int Before = LlxCountingHeap::Allocs;
        LlxCountingHeap::LastRequest = 0;
        EXPECT_EQ(allocateRecord(C, UINT32_MAX - Header + 1), nullptr);
        EXPECT_EQ(allocateRecord(C, size_t(1) << 33), nullptr);
        EXPECT_EQ(LlxCountingHeap::LastRequest, 0u);
        EXPECT_EQ(LlxCountingHeap::Allocs, Before);
    }
    EXPECT_EQ(LlxCountingHeap::Frees, LlxCountingHeap::Allocs);
}

TEST_F(LlxRecordArena, ContextsOfSeveralThreadsFindTheirOwnArenas)
{
    // Compiles on several threads make and end contexts at once; each must
    // find its own binding (the thread sanitizer watches the table).
    std::vector<std::thread> Threads;
    std::vector<int> Mismatches(4, 0);
    for (int T = 0; T < 4; T++)
        Threads.emplace_back([T, &Mismatches] {
            for (int I = 0; I < 50; I++) {
                VexaContext C;
                Mismatches[T] += getRecordArena(C) != C.getRecordArena();
                Mismatches[T] += allocateRecord(C, 32) == nullptr;
            }
        });
    for (std::thread &T : Threads)
        T.join();
    for (int T = 0; T < 4; T++)
        EXPECT_EQ(Mismatches[T], 0) << T;
}

} // namespace
