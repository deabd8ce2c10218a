/*
 * Tests how the registry gives idle memory back: first the planning function alone, then whole
 * passes against a fake backend, then the thread's start and stop. A pass counter decides the kind
 * of pass. Requesting a region sets it to 0, light passes raise it to 3, and from then on a pass
 * is heavy and releases a quarter of the idle and cached bytes, at least a page. The tests call
 * the passes directly, and set purge_running by hand where semaphore posts matter, so that no
 * thread consumes them.
 */
#include <gtest/gtest.h>

#include <semaphore.h>

#include <vector>

#include "memory/vexa_cmem_purge.h"
#include "tests/support/vexa_cmem_fixture.h"

namespace {

constexpr uint64_t KiB = 1024;
constexpr uint64_t MiB = 1024 * KiB;

struct PlanCase {
    const char *what;
    uint8_t passes;
    uint64_t idle, cached, committed;
    uint64_t want_idle, want_cached;
    uint8_t want_passes;
};

TEST(CmemPurgePlan, FollowsTheLightAndHeavyRules)
{
    // 100 MiB committed puts the light threshold at 12.5 + 16 = 28.5 MiB: 20 MiB idle releases
    // nothing, 40 MiB gives (40 - 12.5) / 16, about 1.72 MiB. Light passes leave cached mappings
    // alone, so 8 MiB cached still gives 0. The quiet plan does not go below 4096, even with
    // nothing idle.
    const PlanCase cases[] = {
        {"steady, 20 MiB idle of 100: below an eighth plus 16 MiB", 0, 20 * MiB, 0, 100 * MiB, 0, 0, 1},
        {"steady, 40 MiB idle of 100: a sixteenth of the excess", 1, 40 * MiB, 8 * MiB, 100 * MiB,
         (40 * MiB - 100 * MiB / 8) / 16, 0, 2},
        {"exactly at the threshold trims", 2, 100 * MiB / 8 + 16 * MiB, 0, 100 * MiB, 16 * MiB / 16, 0, 3},
        {"quiet: a quarter of each", 3, 1 * MiB, 256 * KiB, 100 * MiB, 256 * KiB, 64 * KiB, 3},
        {"quiet: never below one page", 3, 16 * KiB, 0, 16 * KiB, 4096, 4096, 3},
        {"quiet and empty still asks for a page", 3, 0, 0, 0, 4096, 4096, 3},
    };
    for (const PlanCase &c : cases) {
        uint8_t passes = c.passes;
        cmemp_purge_budget b = cmemp_purge_plan(&passes, c.idle, c.cached, c.committed);
        EXPECT_EQ(b.idle, c.want_idle) << c.what;
        EXPECT_EQ(b.cached, c.want_cached) << c.what;
        EXPECT_EQ(passes, c.want_passes) << c.what;
    }
}

class PurgeTest : public CmemRegistryTest {
  protected:
    void SetUp() override
    {
        CmemRegistryTest::SetUp();
        cmem_family_desc d{CMEM_MEM_KIND_KERNEL, 0xc, 0, 0};
        family = cmemp_get_kernel_family(registry, &d);
        ASSERT_NE(family, nullptr);
        provider = cmemp_provider_create(family, ctx->channels[9]);
        ASSERT_NE(provider, nullptr);
    }

    void TearDown() override
    {
        cmemp_provider_release(provider);
        CmemRegistryTest::TearDown();
    }

    // `count` regions of `size` bytes, given back at once: all idle.
    void MakeIdle(uint32_t count, uint64_t size)
    {
        // All regions are taken before the first is freed; otherwise the next request would reuse
        // the idle one and only one region would remain.
        std::vector<cmem_mem_region *> regions;
        for (uint32_t i = 0; i < count; i++) {
            uint64_t committed = size;
            cmem_mem_region *r = cmemp_provider_alloc_region(provider, &committed, size);
            ASSERT_NE(r, nullptr);
            regions.push_back(r);
        }
        for (cmem_mem_region *r : regions)
            cmemp_provider_free_region(provider, r);
    }

    int SemValue()
    {
        int v = -1;
        sem_getvalue(&registry->purge_sem, &v);
        return v;
    }

    cmem_family *family = nullptr;
    cmem_provider *provider = nullptr;
};

TEST_F(PurgeTest, QuietPassesReleaseSixteenKiBOnePageAtATime)
{
    MakeIdle(4, 4096);
    ASSERT_EQ(registry->idle_bytes, 16 * KiB);
    // Set after MakeIdle, because asking for regions puts the counter back to 0.
    registry->purge_passes = 3;
    // A quarter of 16 KiB is one page; later quarters are smaller and are raised to a page, so
    // each pass frees one. The exit is inside the loop because left is unsigned and would wrap
    // below 0.
    for (uint64_t left = 12 * KiB;; left -= 4 * KiB) {
        cmemp_purge_pass(registry);
        EXPECT_EQ(registry->idle_bytes, left);
        EXPECT_EQ(fake.live_regions, static_cast<int64_t>(left / 4096));
        if (left == 0)
            break;
    }
}

TEST_F(PurgeTest, LightPassesKeepModestIdleMemoryAndCountUp)
{
    MakeIdle(4, 4096);
    // Asking for a region is activity: the counter starts over.
    EXPECT_EQ(registry->purge_passes, 0u);
    for (uint8_t pass = 1; pass <= 3; pass++) {
        cmemp_purge_pass(registry);
        EXPECT_EQ(registry->purge_passes, pass);
        EXPECT_EQ(registry->idle_bytes, 16 * KiB);
    }
    cmemp_purge_pass(registry);
    EXPECT_EQ(registry->idle_bytes, 12 * KiB);
}

TEST_F(PurgeTest, HeavyPassUnmapsAQuarterOfTheCachedMappings)
{
    uint64_t committed = 256 * KiB;
    cmem_mem_region *r = cmemp_provider_alloc_region(provider, &committed, 256 * KiB);
    ASSERT_NE(r, nullptr);
    std::vector<cmemp_mapping *> maps;
    for (uint64_t off = 0; off < 256 * KiB; off += 32 * KiB)
        maps.push_back(cmemp_mapping_get(r, off, 32 * KiB));
    for (cmemp_mapping *m : maps) {
        ASSERT_NE(m, nullptr);
        cmemp_mapping_release(m);
    }
    ASSERT_EQ(registry->cached_bytes, 256 * KiB);
    registry->purge_passes = 3;
    // A quarter of 256 KiB is 64 KiB, two of the eight mappings, so six stay.
    cmemp_purge_pass(registry);
    EXPECT_EQ(registry->cached_bytes, 192 * KiB);
    EXPECT_EQ(fake.live_mappings, 6);
    cmemp_provider_free_region(provider, r);
}

TEST_F(PurgeTest, PassReArmsOnlyWhileSomethingIsLeft)
{
    MakeIdle(2, 4096);
    registry->purge_passes = 3;
    // As if the thread ran: the pass finds the semaphore already taken.
    registry->purge_running = 1;
    registry->purge_posted = 1;
    cmemp_purge_pass(registry);
    EXPECT_EQ(registry->idle_bytes, 4096u);
    EXPECT_EQ(registry->purge_posted, 1u);
    EXPECT_EQ(SemValue(), 1);
    // Takes the post in place of the thread; purge_posted stays 1, as at the start of the first
    // pass.
    ASSERT_EQ(sem_trywait(&registry->purge_sem), 0);

    cmemp_purge_pass(registry);
    EXPECT_EQ(registry->idle_bytes, 0u);
    EXPECT_EQ(registry->purge_posted, 0u);
    EXPECT_EQ(SemValue(), 0);
    // Cleared before TearDown, as no thread stands behind the flag.
    registry->purge_running = 0;
}

TEST_F(PurgeTest, WakeRulePostsOncePerPass)
{
    registry->purge_running = 1;
    MakeIdle(1, 4096);
    MakeIdle(1, 8192);
    // Many registry operations with idle memory, one post.
    EXPECT_EQ(SemValue(), 1);
    EXPECT_EQ(registry->purge_posted, 1u);
    registry->purge_running = 0;
}

int refuse_thread(pthread_t *, osup_thread_start_fn, void *)
{
    return 1;
}

TEST_F(PurgeTest, StartAndStopRunTheThreadOnce)
{
    // A refused start leaves purge_running at 0, so the next start can succeed.
    EXPECT_FALSE(cmemp_purge_start_with(registry, refuse_thread));
    EXPECT_EQ(registry->purge_running, 0u);

    ASSERT_TRUE(cmemp_purge_start(registry));
    EXPECT_EQ(registry->purge_running, 1u);
    EXPECT_FALSE(cmemp_purge_start(registry)) << "one thread per registry";
    cmemp_purge_stop(registry);
    EXPECT_EQ(registry->purge_running, 0u);
    cmemp_purge_stop(registry); // not running: nothing to do
}

} // namespace
