/*
 * Checks how VBS2ObjectWriter runs a caller's builder inside an arena it owns, and that the
 * arena's chunks go back to the heap. The tests give the writer the alloc and release functions of
 * LlxCountingHeap, whose static counters show when chunks are taken and freed. A callback notes
 * its arguments in a probe passed through the opaque last parameter and returns that probe, so a
 * build result can be matched to it. The counters are shared between tests, hence the fixture
 * clears them before each one.
 */
#include "compiler/backend/drovane/emit/vexa_llx_vbs2_writer.h"
#include "tests/compiler/llvm-changes/llx_counting_heap.h"

#include <llvm/IR/LLVMContext.h>
#include <llvm/IR/Module.h>

#include <gtest/gtest.h>

#include <memory>

using namespace vexa;

namespace {

// What the builder saw, and the sizes it takes from its arena.
struct BuildProbe {
    VBS2ObjectWriter *Writer = nullptr;
    const llvm::Module *M = nullptr;
    void *Value = nullptr;
    cmpbep_pool *Arena = nullptr;
    int FreesAtStart = -1;
    int Calls = 0;
    bool AllAllocated = true;
};

// The first build is expected to take three chunks: 64, 4000 and 16 total 4080 bytes and share the
// first, while 5000 and 9000 get one each. Changing a size can change that count.
const size_t BuildSizes[] = {64, 5000, 4000, 16, 9000};

void *probeBuilder(VBS2ObjectWriter &Writer, const llvm::Module *M, void *Value, cmpbep_pool *Arena, void *Extra)
{
    auto *Probe = static_cast<BuildProbe *>(Extra);
    Probe->Writer = &Writer;
    Probe->M = M;
    Probe->Value = Value;
    Probe->Arena = Arena;
    // Read before the allocations below, so a second build can show that the earlier chunks were
    // freed before its callback ran.
    Probe->FreesAtStart = LlxCountingHeap::Frees;
    Probe->Calls++;
    // The loop goes on after a null result, and one failure keeps the flag false.
    for (size_t Size : BuildSizes)
        Probe->AllAllocated &= cmpbep_pool_alloc(Arena, Size) != nullptr;
    return Probe;
}

class LlxVBS2Writer : public ::testing::Test {
  protected:
    void SetUp() override { LlxCountingHeap::reset(); }
    static std::unique_ptr<VBS2ObjectWriter> make()
    {
        return std::make_unique<VBS2ObjectWriter>(LlxCountingHeap::alloc, LlxCountingHeap::release);
    }
};

TEST_F(LlxVBS2Writer, BuildsInItsArenaAndResetReturnsEveryChunk)
{
    llvm::LLVMContext C;
    llvm::Module M("object", C);
    int Value = 0;
    BuildProbe Probe;
    std::unique_ptr<VBS2ObjectWriter> W = make();
    // Nothing is taken before a build; a reset then is harmless.
    EXPECT_EQ(LlxCountingHeap::Allocs, 0);
    W->reset();
    EXPECT_EQ(LlxCountingHeap::Frees, 0);
    EXPECT_EQ(W->getBuildResult(), nullptr);

    EXPECT_EQ(W->buildWithArena(&M, &Value, probeBuilder, &Probe), &Probe);
    EXPECT_EQ(Probe.Calls, 1);
    EXPECT_EQ(Probe.Writer, W.get());
    EXPECT_EQ(Probe.M, &M);
    EXPECT_EQ(Probe.Value, &Value);
    EXPECT_EQ(Probe.Arena, W->getArena());
    EXPECT_TRUE(Probe.AllAllocated);
    EXPECT_EQ(W->getBuildResult(), &Probe);
    EXPECT_EQ(W->getArena()->chunk_size, CMPBEP_POOL_DEFAULT_CHUNK_SIZE);
    // The first chunk, and one of their own for the two requests above the
    // chunk size.
    int FirstBuild = LlxCountingHeap::Allocs;
    EXPECT_EQ(FirstBuild, 3);
    EXPECT_EQ(LlxCountingHeap::Frees, 0);

    // A second build gives back the first one's chunks before it starts.
    EXPECT_EQ(W->buildWithArena(&M, nullptr, probeBuilder, &Probe), &Probe);
    EXPECT_EQ(Probe.FreesAtStart, FirstBuild);
    EXPECT_EQ(Probe.Value, nullptr);

    W->reset();
    EXPECT_EQ(LlxCountingHeap::Frees, LlxCountingHeap::Allocs);
    EXPECT_EQ(W->getArena()->head, nullptr);
    W->reset();
    EXPECT_EQ(LlxCountingHeap::Frees, LlxCountingHeap::Allocs);

    // No builder, no build.
    EXPECT_EQ(W->buildWithArena(&M, nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(W->getBuildResult(), nullptr);
}

TEST_F(LlxVBS2Writer, ADestroyedWriterLeaksNothing)
{
    BuildProbe Probe;
    {
        std::unique_ptr<VBS2ObjectWriter> W = make();
        W->buildWithArena(nullptr, nullptr, probeBuilder, &Probe);
        EXPECT_GT(LlxCountingHeap::Allocs, 0);
    }
    EXPECT_EQ(LlxCountingHeap::Frees, LlxCountingHeap::Allocs);
    // Nor one that never built.
    {
        std::unique_ptr<VBS2ObjectWriter> W = make();
    }
    EXPECT_EQ(LlxCountingHeap::Frees, LlxCountingHeap::Allocs);
}

TEST_F(LlxVBS2Writer, ABuildWithoutAFirstChunkHandsOverAnEmptyArena)
{
    LlxCountingHeap::FailAfter = 0;
    BuildProbe Probe;
    std::unique_ptr<VBS2ObjectWriter> W = make();
    EXPECT_EQ(W->buildWithArena(nullptr, nullptr, probeBuilder, &Probe), &Probe);
    EXPECT_FALSE(Probe.AllAllocated);
    EXPECT_EQ(W->getArena()->head, nullptr);
    // The next build starts afresh: the sticky flag is the old record's.
    LlxCountingHeap::FailAfter = -1;
    // The callback only ands into this flag, so the failed build's false would otherwise carry
    // over.
    Probe.AllAllocated = true;
    W->buildWithArena(nullptr, nullptr, probeBuilder, &Probe);
    EXPECT_TRUE(Probe.AllAllocated);
    // This is the smart pointer's reset: it destroys the writer, where W->reset() keeps it for
    // another build.
    W.reset();
    EXPECT_EQ(LlxCountingHeap::Frees, LlxCountingHeap::Allocs);
}

} // namespace
