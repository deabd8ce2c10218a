#ifndef TEST_CPOM_FIXTURE_H
#define TEST_CPOM_FIXTURE_H

// A whole GLES device context (its CPOM pools included) with a backend
// context, and the blocks of the CPOM host heap beyond those it
// held when the test began.

#include "memory/vexa_cmem_heap_engine.h"
#include "programs/vexa_cpom.h"
#include "tests/gfx/gfx_fixture.h"

class CpomTest : public GfxTest {
  protected:
    void SetUp() override
    {
        GfxTest::SetUp();
        ASSERT_EQ(gfx_backend_context_init(&bc, nullptr, ctx, gfx_test::kFlags, 0), 0u);
        host_baseline = HostBlocks();
    }

    void TearDown() override
    {
        if (ctx != nullptr) {
            EXPECT_EQ(HostBlocks(), host_baseline) << "CPOM host memory left behind";
        }
        GfxTest::TearDown();
    }

    // Live blocks of the CPOM host heap.
    uint64_t HostBlocks() const
    {
        uint64_t sum = 0;
        for (cutils_list_node *n = cpomp_state(ctx)->host_heap.engine.chunks.head; n != nullptr; n = n->next)
            sum += reinterpret_cast<cmemp_heap_chunk *>(n)->in_use;
        return sum;
    }

    uint64_t host_baseline = 0;
};

#endif
