/*
 * Drives a graphics backend context through init and term and checks what each leaves behind: the
 * stage reached, the heaps and objects that exist, and the allocators in use. Failures are
 * provoked by an ops record with a failing step, by the protected flag or by a host allocator that
 * refuses a chosen call; the tests then check how far init got and what term gives back. The
 * contexts bc and ctx come from the fixture, and a test that initialises bc repeatedly clears it
 * before each later init.
 */
#include <gtest/gtest.h>

#include "cmar/src/vexa_cmar_context.h"
#include "cmar/src/vexa_cmar_event.h"
#include "gfx/core/vexa_gfx_program_cache.h"
#include "tests/gfx/gfx_fixture.h"

namespace {

// A host allocator over malloc that counts, and refuses its n-th call.
struct CountingAllocator {
    uint32_t allocs = 0;
    uint32_t frees = 0;
    uint32_t fail_at = 0; // 0: never

    static void *Alloc(void *user, uint64_t size, uint64_t, uint32_t)
    {
        auto *a = static_cast<CountingAllocator *>(user);
        // The count goes up before the comparison, so fail_at 1 refuses the very first call. A
        // refused call still counts in allocs, which the balance checks have to allow for.
        if (++a->allocs == a->fail_at)
            return nullptr;
        // The alignment argument is dropped, so blocks have just the alignment malloc gives.
        return malloc(size);
    }

    static void Free(void *user, void *p)
    {
        // Null is counted like any other pointer, so a stray free of an object that was never made
        // would upset the balance against allocs.
        static_cast<CountingAllocator *>(user)->frees++;
        free(p);
    }

    // The record points back at this object, which therefore has to outlive the context
    // initialised with it.
    gfx_host_allocator Record() { return {Alloc, Free, this, 7}; }
};

// Takes the place of the transient heap step. It touches none of its arguments, and its status 3
// must come out of init unchanged.
uint32_t FailTransientHeap(cmem_transient_heap *, cctx_device_context *, uint64_t)
{
    return 3;
}

TEST_F(GfxTest, InitWithTheModuleFlagsReachesTheLastStage)
{
    ASSERT_EQ(gfx_backend_context_init(&bc, nullptr, ctx, gfx_test::kFlags, 0), 0u);
    // Stage 7 alone does not mean success: the protected-mode test ends at 7 as well, with an
    // error status and a half-built device.
    EXPECT_EQ(bc.init_stage, 7);
    EXPECT_EQ(bc.ctx, ctx);
    EXPECT_EQ(bc.protected_mode, 0);
    EXPECT_TRUE(bc.arena.initialised);
    ASSERT_NE(bc.device, nullptr);
    EXPECT_EQ(bc.device->flags, gfx_test::kFlags);
    EXPECT_EQ(bc.device->program_cache, bc.program_cache);
    ASSERT_NE(bc.program_cache, nullptr);
    EXPECT_EQ(bc.program_cache->context, &bc);
    ASSERT_NE(bc.code_store, nullptr);
    EXPECT_TRUE(bc.code_store->initialised);
    ASSERT_NE(bc.ptrdict, nullptr);
    EXPECT_EQ(bc.ptrdict->flags, 3);
    EXPECT_TRUE(bc.pipeline_sets[0].initialised);
    EXPECT_FALSE(bc.pipeline_sets[1].initialised) << "the protected set is only for protected mode";

    // All three allocators take from the host heap by default.
    for (const gfx_host_allocator *a : {&bc.host_allocator, &bc.second_host_allocator, &bc.internal_host_allocator}) {
        EXPECT_EQ(a->user_data, &bc.host_heap);
        EXPECT_EQ(a->scope, 0u);
        void *p = gfx_host_alloc(a, 40, 64);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 8, 0u);
        gfx_host_free(a, p);
    }

    gfx_backend_context_term(&bc);
    // Term leaves the stage at 1, not 0, and does the same after an init that stopped at stage 4.
    EXPECT_EQ(bc.init_stage, 1);
    EXPECT_EQ(bc.device, nullptr);
    EXPECT_EQ(bc.host_heap.stage, 0);
    // A second term of the torn-down context does nothing.
    gfx_backend_context_term(&bc);
}

TEST_F(GfxTest, FailureAtTheTransientHeapLeavesStageFourAndTermUndoesOnlyThat)
{
    const gfxp_context_ops ops = {FailTransientHeap};
    EXPECT_EQ(gfxp_backend_context_init_with(&bc, nullptr, ctx, gfx_test::kFlags, 0, &ops), 3u);
    EXPECT_EQ(bc.init_stage, 4);
    EXPECT_EQ(bc.uncached_heap.stage, 3);
    EXPECT_EQ(bc.cached_heap.stage, 3);
    // The two heaps above come before the failing step and are complete at stage 3; what follows
    // from here on comes after it and must be untouched.
    EXPECT_EQ(bc.internal_heap.stage, 0);
    EXPECT_EQ(bc.large_internal_heap.stage, 0);
    EXPECT_FALSE(bc.arena.initialised);
    EXPECT_EQ(bc.device, nullptr);
    EXPECT_EQ(bc.code_store, nullptr);

    // The heaps that came up still serve until the context goes.
    gfx_memory m;
    ASSERT_EQ(gfx_context_alloc_memory(&bc, GFX_ALLOC_CACHED, 256, 16, &m), 0u);
    // Given back before term, which tears down the heap the block came from.
    gfx_memory_free(&m);

    gfx_backend_context_term(&bc);
    EXPECT_EQ(bc.init_stage, 1);
    EXPECT_EQ(bc.uncached_heap.stage, 0);
    EXPECT_EQ(bc.cached_heap.stage, 0);
    EXPECT_EQ(bc.host_heap.stage, 0);
}

TEST_F(GfxTest, ProtectedModeFailsAtTheDevicePagesAndTermCleansUp)
{
    EXPECT_EQ(gfx_backend_context_init(&bc, nullptr, ctx, gfx_test::kFlags | GFX_INIT_PROTECTED, 0),
              GFX_STATUS_OUT_OF_CPU_MEMORY);
    EXPECT_EQ(bc.protected_mode, 1);
    EXPECT_EQ(bc.init_stage, 7);
    ASSERT_NE(bc.device, nullptr) << "the half-built device stays for term";
    EXPECT_EQ(bc.device->protected_pages, 0u);
    // The state bits record which device steps were finished. The first heap's bit set and the
    // second heap's bit clear place the failure between the two.
    EXPECT_NE(bc.device->state & GFX_DEVICE_HEAP, 0);
    EXPECT_EQ(bc.device->state & GFX_DEVICE_SECOND_HEAP, 0) << "nothing after the failing step";
    EXPECT_EQ(bc.ptrdict, nullptr);
    EXPECT_EQ(ChannelBytes(GFX_CHANNEL_INTERNAL_PROTECTED), 0u);
}

TEST_F(GfxTest, TheMetadataHandlerGoesInOnSuccessAndFailureWhenAsked)
{
    // The entry lives in the CMAR context, so the pointer stays good while bc is torn down and
    // cleared. It is set to null by hand before each later init, so a handler found there was
    // installed by that init.
    cmar_metadata_handler_fn *handler = &cmarp_get(ctx)->handlers[1][1];
    ASSERT_EQ(gfx_backend_context_init(&bc, nullptr, ctx, gfx_test::kFlags, 0), 0u);
    EXPECT_EQ(*handler, nullptr) << "flags 79 leave CMAR's handler alone";
    gfx_backend_context_term(&bc);

    // With extra 0 init succeeds; with the protected flag it fails in the device step, and the
    // handler must be in place all the same.
    for (uint32_t extra : {0u, GFX_INIT_PROTECTED}) {
        *handler = nullptr;
        gfx_backend_context_clear(&bc);
        uint32_t status =
            gfx_backend_context_init(&bc, nullptr, ctx, gfx_test::kFlags | GFX_INIT_METADATA_HANDLER | extra, 0);
        EXPECT_EQ(status, extra != 0 ? GFX_STATUS_OUT_OF_CPU_MEMORY : 0u);
        EXPECT_EQ(*handler, gfx_device_post_semaphore) << extra;
        if (extra == 0) {
            // A processed command's slot 1 posts the device's semaphore.
            void *slots[CMAR_METADATA_SLOTS] = {nullptr, &bc.device->semaphore};
            cmarp_run_metadata_handlers(ctx, slots, 1);
            int value = 0;
            ASSERT_EQ(sem_getvalue(&bc.device->semaphore, &value), 0);
            // Init leaves the semaphore at 6, so 7 means that one run of the handlers posted it
            // once.
            EXPECT_EQ(value, 7);
        }
        gfx_backend_context_term(&bc);
    }
    *handler = nullptr;
}

TEST_F(GfxTest, HostAllocatorSettingsChooseTheAllocators)
{
    // Both counters run on through the three rounds, so the checks after the loop are on the
    // totals.
    CountingAllocator first, second;
    struct Case {
        bool first_set, second_set;
    };
    for (Case c : {Case{true, false}, Case{true, true}, Case{false, true}}) {
        gfx_host_allocator settings[2] = {first.Record(), second.Record()};
        // A null alloc marks a record as not set, even though its other members are filled in.
        if (!c.first_set)
            settings[0].alloc = nullptr;
        if (!c.second_set)
            settings[1].alloc = nullptr;
        gfx_backend_context_clear(&bc);
        ASSERT_EQ(gfx_backend_context_init(&bc, settings, ctx, gfx_test::kFlags, 0), 0u);
        void *expected_host = c.first_set ? &first : static_cast<void *>(&bc.host_heap);
        // The second allocator depends on the first: {true, false} gives first for both, {true,
        // true} gives first and second, and {false, true} gives the host heap for both, so a
        // second record on its own is ignored.
        void *expected_second = !c.first_set ? static_cast<void *>(&bc.host_heap) : c.second_set ? &second : &first;
        EXPECT_EQ(bc.host_allocator.user_data, expected_host);
        EXPECT_EQ(bc.second_host_allocator.user_data, expected_second);
        // The internal allocator stays on the host heap whatever the settings say.
        EXPECT_EQ(bc.internal_host_allocator.user_data, &bc.host_heap);
        gfx_backend_context_term(&bc);
    }
    EXPECT_GT(first.allocs, 0u);
    EXPECT_EQ(first.allocs, first.frees);
    EXPECT_EQ(second.allocs, 0u) << "only the first record allocates the context's objects";
}

TEST_F(GfxTest, HostAllocationFailureOfEachObjectGivesStatusTwoWithTheMemberLeftNull)
{
    // The objects come in the order code store, program cache, device,
    // pointer dictionary.
    for (uint32_t n = 1; n <= 4; n++) {
        // A fresh counter each round, so that fail_at counts from the start of this init.
        CountingAllocator a;
        a.fail_at = n;
        gfx_host_allocator settings[2] = {a.Record(), {}};
        gfx_backend_context_clear(&bc);
        EXPECT_EQ(gfx_backend_context_init(&bc, settings, ctx, gfx_test::kFlags, 0), GFX_STATUS_OUT_OF_CPU_MEMORY) << n;
        // Listed in allocation order, so member i is the result of allocation i + 1.
        void *members[4] = {bc.code_store, bc.program_cache, bc.device, bc.ptrdict};
        // With n = 3 the code store and program cache exist, while the device and the pointer
        // dictionary are null.
        for (uint32_t i = 0; i < 4; i++)
            EXPECT_EQ(members[i] != nullptr, i + 1 < n) << "failing allocation " << n << ", member " << i;
        gfx_backend_context_term(&bc);
        // The refused call raised allocs without giving a block, so one allocation has no matching
        // free.
        EXPECT_EQ(a.allocs - 1, a.frees) << n;
    }
}

TEST_F(GfxTest, OwnerHeaderBlocksGoBackThroughTheirContext)
{
    CountingAllocator a;
    gfx_host_allocator settings[2] = {a.Record(), {}};
    ASSERT_EQ(gfx_backend_context_init(&bc, settings, ctx, gfx_test::kFlags, 0), 0u);
    // Init has already allocated its own objects, so the checks below compare with these counts.
    uint32_t before = a.allocs, frees_before = a.frees;
    void *p = gfx_host_alloc_with_owner(&bc, 24);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(a.allocs, before + 1);
    // No context is passed: the block itself has to lead back to the allocator it came from. The
    // null free after it must not reach the allocator, so frees rises by one, not two.
    gfx_host_free_with_owner(p);
    gfx_host_free_with_owner(nullptr);
    EXPECT_EQ(a.frees, frees_before + 1);

    // The shared dictionary grows through them.
    for (uintptr_t k = 1; k <= 64; k++)
        ASSERT_EQ(cutils_ptrdict_insert(&bc.ptrdict->dict, k, reinterpret_cast<void *>(k)), 0u);
    void *v = nullptr;
    EXPECT_EQ(cutils_ptrdict_get(&bc.ptrdict->dict, 33, &v), 0u);
    EXPECT_EQ(v, reinterpret_cast<void *>(33));
    // One allocation was the block above; the rest came from the dictionary growing, and term must
    // return those too.
    EXPECT_GT(a.allocs, before + 1);
    gfx_backend_context_term(&bc);
    EXPECT_EQ(a.allocs, a.frees);
}

struct CoherencyCase {
    uint32_t mode;
    uint64_t cmd_flags;
    uint32_t cached_coherency; // bits 10-11 of the cached heap's flags
};

class GfxCoherencyTest : public GfxTest, public ::testing::WithParamInterface<CoherencyCase> {
  protected:
    // The mode has to be on the device before the test body initialises the context, whose heap
    // flags depend on it.
    void SetUpDevice() override { ASSERT_EQ(kgate_device_set_prop(0, 61, GetParam().mode, 2), 0u); }
};

TEST_P(GfxCoherencyTest, CommandAndCachedMemoryFollowTheCoherencyMode)
{
    ASSERT_EQ(gfx_backend_context_init(&bc, nullptr, ctx, gfx_test::kFlags, 0), 0u);
    EXPECT_EQ(gfx_context_coherency_mode(ctx), GetParam().mode);
    EXPECT_EQ(gfx_context_cmd_memory_flags(&bc), GetParam().cmd_flags);
    // The mask picks bits 10 and 11: mode 1 expects bit 10, modes 0 and 31 expect bit 11.
    EXPECT_EQ(bc.cached_heap.flags & 0xc00u, GetParam().cached_coherency);
    EXPECT_EQ(bc.cached_heap.flags & 0x1000u, 0x1000u);
    uint64_t flags = 0xa40000300full;
    gfx_context_adjust_memory_flags(&bc, &flags);
    // These flags must pass through unchanged in each of the three modes.
    EXPECT_EQ(flags, 0xa40000300full);
}

// Modes 0 and 1 differ in the cached heap alone, and modes 0 and 31 in the command flags alone, so
// neither value can be derived from the other.
INSTANTIATE_TEST_SUITE_P(Modes, GfxCoherencyTest,
                         ::testing::Values(CoherencyCase{0, 0x8400, 0x800}, CoherencyCase{1, 0x8400, 0x400},
                                           CoherencyCase{31, 0x800, 0x800}));

} // namespace
