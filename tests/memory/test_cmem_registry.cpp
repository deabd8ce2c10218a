/*
 * Tests how the registry hands out memory regions and takes them back. A request goes through a
 * provider, which belongs to a family of one kind and set of flags; the registry looks for a
 * fitting idle region first and otherwise asks the backend, a fake whose counters the tests read.
 * A freed region leaves its channel's byte count and usually becomes idle, to be reused, trimmed
 * or released later. Providers made through the fixture are released before the base TearDown, and
 * cmemp_release_idle is called with the registry lock held.
 */
#include <gtest/gtest.h>

#include <vector>

#include "osu/platform_dummy/vexa_osu.h"
#include "tests/support/vexa_cmem_fixture.h"

namespace {

constexpr uint64_t KiB = 1024;
constexpr uint64_t MiB = 1024 * KiB;
constexpr uint64_t kChannel9 = CMEM_CHANNEL_FLAGS(9);

class RegistryTest : public CmemRegistryTest {
  protected:
    cmem_family *Family(uint32_t kind, uint64_t flags)
    {
        cmem_family_desc d{kind, flags, 0, 0};
        return cmemp_get_kernel_family(registry, &d);
    }

    // Keeps the provider for TearDown to release, so a test must not release it itself. Where one
    // must go earlier, tests create it directly.
    cmem_provider *Provider(cmem_family *f, uint32_t channel = 9)
    {
        cmem_provider *p = cmemp_provider_create(f, ctx->channels[channel]);
        providers.push_back(p);
        return p;
    }

    void TearDown() override
    {
        for (cmem_provider *p : providers)
            cmemp_provider_release(p);
        CmemRegistryTest::TearDown();
    }

    std::vector<cmem_provider *> providers;
};

TEST_F(RegistryTest, SmallRequestGetsOnePage)
{
    cmem_provider *p = Provider(cmemp_get_cpu_family(registry));
    // committed goes in as the bytes wanted and comes back as the bytes the region has: 1 becomes
    // 4096.
    uint64_t committed = 1;
    cmem_mem_region *r = cmemp_provider_alloc_region(p, &committed, 1);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->size, 4096u);
    EXPECT_EQ(committed, 4096u);
    EXPECT_EQ(registry->committed_bytes[0], 4096u);
    EXPECT_EQ(ChannelBytes(9), 4096u);
    cmemp_provider_free_region(p, r);
    EXPECT_EQ(ChannelBytes(9), 0u);
    EXPECT_EQ(registry->idle_bytes, 4096u);
}

struct ReuseCase {
    uint64_t idle_size;
    // Bytes actually backed, which may be less than the size.
    uint64_t idle_committed;
    uint64_t request;
    uint64_t request_committed;
    bool reused;
};

class RegistryReuseTest : public RegistryTest, public ::testing::WithParamInterface<ReuseCase> {};

TEST_P(RegistryReuseTest, IdleRegionWithinFactorTwo)
{
    const ReuseCase &c = GetParam();
    cmem_provider *p = Provider(Family(CMEM_MEM_KIND_KERNEL, 0x1f));
    uint64_t committed = c.idle_committed;
    cmem_mem_region *idle = cmemp_provider_alloc_region(p, &committed, c.idle_size);
    ASSERT_NE(idle, nullptr);
    cmemp_provider_free_region(p, idle);
    ASSERT_EQ(registry->idle_bytes, c.idle_committed);
    uint32_t allocs = fake.allocs;

    committed = c.request_committed;
    cmem_mem_region *r = cmemp_provider_alloc_region(p, &committed, c.request);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r == idle, c.reused);
    EXPECT_EQ(fake.allocs - allocs, c.reused ? 0u : 1u);
    EXPECT_EQ(registry->idle_bytes, c.reused ? 0u : c.idle_committed);
    if (c.reused) {
        // A reused region reports its own committed bytes, not the smaller figure asked for.
        EXPECT_EQ(committed, c.idle_committed);
    }
    cmemp_provider_free_region(p, r);
}

// An idle region may be up to twice the rounded request. 10000 bytes round to 12 KiB, so 16 KiB
// serves and 32 KiB, over 24 KiB, does not; 8 KiB for 4 KiB is exactly twice and still serves. The
// 12 KiB region is too small for 16 KiB. A region of 16 KiB with 8 KiB committed serves a request
// for 8 KiB committed but not for 12 KiB.
INSTANTIATE_TEST_SUITE_P(Sizes, RegistryReuseTest,
                         ::testing::Values(ReuseCase{16 * KiB, 16 * KiB, 10000, 0, true},
                                           ReuseCase{32 * KiB, 32 * KiB, 10000, 0, false},
                                           ReuseCase{4 * KiB, 4 * KiB, 1, 0, true},
                                           ReuseCase{8 * KiB, 8 * KiB, 4 * KiB, 0, true},
                                           ReuseCase{12 * KiB, 12 * KiB, 16 * KiB, 0, false},
                                           // Committed bytes must cover the request's.
                                           ReuseCase{16 * KiB, 8 * KiB, 16 * KiB, 12 * KiB, false},
                                           ReuseCase{16 * KiB, 8 * KiB, 16 * KiB, 8 * KiB, true},
                                           // Classes clamp at 19 for huge regions.
                                           ReuseCase{3 * MiB, 3 * MiB, 2 * MiB, 0, true}));

TEST_F(RegistryTest, SmallestFittingIdleRegionIsTaken)
{
    cmem_provider *p = Provider(Family(CMEM_MEM_KIND_KERNEL, 0x1f));
    std::vector<cmem_mem_region *> rs;
    // The three are held together and freed in the order 20, 12, 16 KiB. 11 KiB rounds to 12 and
    // all three lie within twice that, so taking the first or the last freed would give the wrong
    // region.
    for (uint64_t size : {20 * KiB, 12 * KiB, 16 * KiB}) {
        uint64_t c = size;
        rs.push_back(cmemp_provider_alloc_region(p, &c, size));
        ASSERT_NE(rs.back(), nullptr);
    }
    for (cmem_mem_region *r : rs)
        cmemp_provider_free_region(p, r);
    uint64_t c = 0;
    cmem_mem_region *r = cmemp_provider_alloc_region(p, &c, 11 * KiB);
    EXPECT_EQ(r, rs[1]);
    cmemp_provider_free_region(p, r);
}

TEST_F(RegistryTest, EqualIdleRegionsAreReusedOldestFirstBeforeLargerOnes)
{
    cmem_provider *p = Provider(Family(CMEM_MEM_KIND_KERNEL, 0x1f));
    std::vector<cmem_mem_region *> rs;
    for (uint64_t size : {12 * KiB, 16 * KiB, 12 * KiB, 12 * KiB}) {
        uint64_t c = size;
        rs.push_back(cmemp_provider_alloc_region(p, &c, size));
        ASSERT_NE(rs.back(), nullptr);
    }
    // Freed with a larger region between the equal ones: the equals still
    // come back in the order they were freed, the larger one last.
    for (size_t i : {0u, 1u, 3u, 2u})
        cmemp_provider_free_region(p, rs[i]);
    std::vector<cmem_mem_region *> taken;
    // 16 KiB is within twice 12 KiB and so could serve from the start; it comes last because
    // closer fits are preferred.
    for (int i = 0; i < 4; i++) {
        uint64_t c = 0;
        taken.push_back(cmemp_provider_alloc_region(p, &c, 12 * KiB));
    }
    EXPECT_EQ(taken, (std::vector<cmem_mem_region *>{rs[0], rs[3], rs[2], rs[1]}));
    for (cmem_mem_region *r : taken)
        cmemp_provider_free_region(p, r);
}

TEST_F(RegistryTest, RefusedAllocationPurgesOnceAndRetries)
{
    cmem_provider *p = Provider(Family(CMEM_MEM_KIND_KERNEL, 0x1f));
    for (int i = 0; i < 3; i++) {
        uint64_t c = 4096;
        cmem_mem_region *r = cmemp_provider_alloc_region(p, &c, 4096);
        ASSERT_NE(r, nullptr);
        cmemp_provider_free_region(p, r);
    }
    // Only one of the three stays idle: the others were reused.
    ASSERT_EQ(registry->idle_bytes, 4096u);
    uint32_t allocs = fake.allocs;
    // The first backend call is refused, the idle page is released, and the second call succeeds:
    // two calls, one free.
    fake.fail_next_allocs = 1;
    uint64_t c = 1 * MiB;
    cmem_mem_region *r = cmemp_provider_alloc_region(p, &c, 1 * MiB);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(fake.allocs - allocs, 2u);
    EXPECT_EQ(fake.frees, 1u);
    EXPECT_EQ(registry->idle_bytes, 0u);

    // Refusing both calls shows that there is just one retry; the request then returns null.
    fake.fail_next_allocs = 2;
    allocs = fake.allocs;
    c = 2 * MiB;
    EXPECT_EQ(cmemp_provider_alloc_region(p, &c, 2 * MiB), nullptr);
    EXPECT_EQ(fake.allocs - allocs, 2u);
    cmemp_provider_free_region(p, r);
}

TEST_F(RegistryTest, ExcessIdleMemoryIsTrimmedWhenARegionIsCreated)
{
    cmem_provider *p = Provider(Family(CMEM_MEM_KIND_KERNEL, 0x1f));
    std::vector<cmem_mem_region *> rs;
    for (int i = 0; i < 20; i++) {
        uint64_t c = 1 * MiB;
        rs.push_back(cmemp_provider_alloc_region(p, &c, 1 * MiB));
        ASSERT_NE(rs.back(), nullptr);
    }
    for (cmem_mem_region *r : rs)
        cmemp_provider_free_region(p, r);
    ASSERT_EQ(registry->idle_bytes, 20 * MiB);
    // 20 MiB idle >= 21 MiB / 8 + 16 MiB: (20 - 21/8) / 16 MiB, a little
    // over one region, goes back, oldest first.
    uint64_t c = 8 * MiB;
    // No idle region of 1 MiB can serve 8 MiB, so a new region is created, and that is what trims.
    // Regions go back whole: a budget a little over 1 MiB costs two and leaves 18 MiB.
    cmem_mem_region *big = cmemp_provider_alloc_region(p, &c, 8 * MiB);
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(registry->idle_bytes, 18 * MiB);
    EXPECT_EQ(fake.frees, 2u);
    cmemp_provider_free_region(p, big);
}

TEST_F(RegistryTest, ReleaseIdleHonoursBudgetOldestFirst)
{
    cmem_provider *p = Provider(Family(CMEM_MEM_KIND_KERNEL, 0x1f));
    std::vector<cmem_mem_region *> rs;
    for (uint64_t size : {4 * KiB, 64 * KiB, 256 * KiB}) {
        uint64_t c = size;
        rs.push_back(cmemp_provider_alloc_region(p, &c, size));
    }
    for (cmem_mem_region *r : rs)
        cmemp_provider_free_region(p, r);
    osup_mutex_lock(&registry->lock);
    // A budget of 1 byte still releases a whole region, the oldest of 4 KiB, which leaves 64 + 256
    // = 320 KiB.
    cmemp_release_idle(registry, 1);
    EXPECT_EQ(registry->idle_bytes, 320 * KiB);
    // After the 64 KiB region 1 KiB of budget is left, enough to take the 256 KiB region as well.
    cmemp_release_idle(registry, 65 * KiB);
    EXPECT_EQ(registry->idle_bytes, 0u);
    EXPECT_EQ(cmemp_registry_committed_total(registry), 0u);
    osup_mutex_unlock(&registry->lock);
    EXPECT_EQ(fake.live_regions, 0);
}

TEST_F(RegistryTest, KernelFamiliesAreSharedByKindAndFlags)
{
    cmem_family *a = Family(CMEM_MEM_KIND_KERNEL, 0x1f);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(Family(CMEM_MEM_KIND_KERNEL, 0x1f), a);
    // The keep bit and the channel do not split families.
    EXPECT_EQ(Family(CMEM_MEM_KIND_KERNEL, 0x1f | CMEM_FLAG_KEEP | kChannel9), a);
    EXPECT_NE(Family(CMEM_MEM_KIND_KERNEL, 0x1e), a);
    EXPECT_NE(Family(CMEM_MEM_KIND_KERNEL_MAPPED, 0x1f), a);
    EXPECT_EQ(Family(CMEM_MEM_KIND_CPU, 0x1f), cmemp_get_cpu_family(registry));
    // Families of this kind are not shared: each request makes a new one.
    cmem_family *n1 = Family(CMEM_MEM_KIND_NONE, 0);
    cmem_family *n2 = Family(CMEM_MEM_KIND_NONE, 0);
    EXPECT_NE(n1, n2);
    EXPECT_EQ(Family(7, 0), nullptr);
    EXPECT_EQ(a->flags, 0x1fu);
}

TEST_F(RegistryTest, KindWithoutOperationsHasNoFamily)
{
    // The registry reaches a backend through this table; an empty entry must give no family
    // instead of a call through null.
    registry->ops[CMEM_MEM_KIND_KERNEL] = nullptr;
    EXPECT_EQ(Family(CMEM_MEM_KIND_KERNEL, 0x4), nullptr);
}

// The granule is a log2, so 6 stands for 64 bytes. Either bit 0x8 or bit 0x1000 brings it; 0x4 and
// 0x3 leave it at 0, and the CPU family has 0 too.
TEST_F(RegistryTest, ProviderGranuleFollowsCachedOrGpuWritable)
{
    struct {
        uint64_t flags;
        uint32_t granule;
    } cases[] = {{0x4, 0}, {0x3, 0}, {0x8, 6}, {0x1004, 6}, {0x100c, 6}};
    for (const auto &c : cases) {
        cmem_provider *p = Provider(Family(CMEM_MEM_KIND_KERNEL, c.flags));
        EXPECT_EQ(p->log2_granule, c.granule) << std::hex << c.flags;
    }
    EXPECT_EQ(Provider(cmemp_get_cpu_family(registry))->log2_granule, 0u);
}

TEST_F(RegistryTest, NoneKindFindsNothingAndCreatesNothing)
{
    cmem_provider *p = Provider(Family(CMEM_MEM_KIND_NONE, 0));
    uint64_t c = 0;
    EXPECT_EQ(cmemp_provider_alloc_region(p, &c, 4096), nullptr);
    EXPECT_EQ(fake.allocs, 0u);
}

TEST_F(RegistryTest, ImportFamilyLendsItsRegionAndGoesWithItsLastProvider)
{
    void *mem = aligned_alloc(4096, 64 * KiB);
    // The block is aligned to 4096, so the low 12 bits of its address are free to carry 0x805; the
    // region's address must come out without them.
    uint64_t handle = reinterpret_cast<uint64_t>(mem) | 0x805;
    cmem_family_desc d{CMEM_MEM_KIND_IMPORT, 0x4, 64 * KiB, handle};
    cmem_family *f = cmemp_get_kernel_family(registry, &d);
    ASSERT_NE(f, nullptr);
    // Made without a channel and outside the fixture's list, because the test itself releases both
    // to see the family go.
    cmem_provider *p1 = cmemp_provider_create(f, nullptr);
    cmem_provider *p2 = cmemp_provider_create(f, nullptr);
    uint64_t c = 0;
    // The import is lent whole: 4096 bytes asked, 64 KiB given, with no factor-of-two limit.
    cmem_mem_region *r = cmemp_provider_alloc_region(p1, &c, 4096);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->cpu_address, mem);
    EXPECT_EQ(r->size, 64 * KiB);
    EXPECT_EQ(c, 64 * KiB);
    // Larger than the import: nothing to give, nothing created.
    c = 0;
    EXPECT_EQ(cmemp_provider_alloc_region(p2, &c, 128 * KiB), nullptr);

    // Import mappings are not cached.
    cmemp_mapping *m = cmemp_mapping_get(r, 0, 4096);
    ASSERT_NE(m, nullptr);
    cmemp_mapping_release(m);
    EXPECT_EQ(fake.unmaps, 1u);
    EXPECT_EQ(registry->cached_bytes, 0u);

    cmemp_provider_free_region(p1, r);
    EXPECT_EQ(registry->idle_bytes, 0u); // imports are never idle memory
    uint32_t families = 0;
    for (cutils_list_node *n = registry->families.head; n != nullptr; n = n->next)
        families++;
    // Releasing the last provider removes the import family from the list, so the count drops by
    // exactly one.
    cmemp_provider_release(p1);
    cmemp_provider_release(p2);
    uint32_t after = 0;
    for (cutils_list_node *n = registry->families.head; n != nullptr; n = n->next)
        after++;
    EXPECT_EQ(after, families - 1);
    // The importer frees the kernel memory, not the registry.
    EXPECT_EQ(fake.frees, 0u);
    free(mem);
}

TEST_F(RegistryTest, GrowableRegionAsksTheKernelBeforeGoingIdle)
{
    cmem_provider *p = Provider(Family(CMEM_MEM_KIND_KERNEL, 0x20f));
    uint64_t c = 0;
    cmem_mem_region *r = cmemp_provider_alloc_region(p, &c, 64 * KiB);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(c, 0u);
    // The allocation reported nothing committed, yet use may have grown the region. The backend's
    // answer is what counts: 8 KiB go idle, not the 64 KiB size.
    fake.query_answer = 8 * KiB;
    cmemp_provider_free_region(p, r);
    EXPECT_EQ(fake.queries, 1u);
    EXPECT_EQ(registry->idle_bytes, 8 * KiB);
    EXPECT_EQ(registry->committed_bytes[2], 8 * KiB);
    EXPECT_EQ(ChannelBytes(9), 0u);

    // Nothing committed at all: released at once.
    c = 0;
    fake.query_answer = 0;
    // The 64 KiB region left idle is too small for this request, so a fresh one is created.
    r = cmemp_provider_alloc_region(p, &c, 256 * KiB);
    ASSERT_NE(r, nullptr);
    uint32_t frees = fake.frees;
    cmemp_provider_free_region(p, r);
    EXPECT_EQ(fake.frees, frees + 1);
}

TEST_F(RegistryTest, FlagsWithGroupAndChannelOfFlags)
{
    // For channel 4 the group bits are replaced, here by zero. With channel 55 or with
    // CMEM_FLAG_NO_GROUP the flags come back as given, group bits included.
    EXPECT_EQ(cmemp_flags_with_group(0x1f | CMEM_CHANNEL_FLAGS(4) | CMEM_FLAG_GROUP_MASK),
              0x1f | CMEM_CHANNEL_FLAGS(4));
    uint64_t none = 0x1f | CMEM_CHANNEL_FLAGS(55) | (3ull << 22);
    EXPECT_EQ(cmemp_flags_with_group(none), none);
    uint64_t nogroup = 0x1f | CMEM_FLAG_NO_GROUP | (3ull << 22);
    EXPECT_EQ(cmemp_flags_with_group(nogroup), nogroup);
    EXPECT_EQ(cmemp_channel_of_flags(ctx, CMEM_CHANNEL_FLAGS(4) | 0x7), ctx->channels[4]);
    EXPECT_EQ(cmemp_channel_of_flags(ctx, CMEM_CHANNEL_FLAGS(55)), nullptr);
    EXPECT_EQ(cmemp_channel_of_flags(ctx, CMEM_CHANNEL_FLAGS(53)), nullptr);
}

TEST_F(RegistryTest, RecordsAreAccountedToTheHoardChannel)
{
    uint64_t before = ChannelCount(CMEM_CHANNEL_HOARD);
    cmem_family *f = Family(CMEM_MEM_KIND_KERNEL, 0x1f);
    cmem_provider *p = Provider(f);
    uint64_t c = 0;
    cmem_mem_region *r = cmemp_provider_alloc_region(p, &c, 4096);
    // One record each for the family, the provider and the region. Going idle keeps the region's
    // record; only the release takes it away.
    EXPECT_EQ(ChannelCount(CMEM_CHANNEL_HOARD), before + 3);
    cmemp_provider_free_region(p, r);
    osup_mutex_lock(&registry->lock);
    cmemp_release_idle(registry, CMEMP_RELEASE_ALL);
    osup_mutex_unlock(&registry->lock);
    EXPECT_EQ(ChannelCount(CMEM_CHANNEL_HOARD), before + 2);
}

TEST_F(RegistryTest, PurgeThreadIsWokenOncePerPass)
{
    cmem_provider *p = Provider(cmemp_get_cpu_family(registry));
    registry->purge_running = 1; // as if the thread waited
    uint64_t c = 0;
    cmem_mem_region *a = cmemp_provider_alloc_region(p, &c, 4096);
    cmem_mem_region *b = cmemp_provider_alloc_region(p, &c, 4096);
    EXPECT_EQ(registry->purge_posted, 0u); // nothing idle yet
    cmemp_provider_free_region(p, a);
    EXPECT_EQ(registry->purge_posted, 1u);
    // purge_posted is still set from the first free, so this one adds no post: the semaphore can
    // be taken once and not twice.
    cmemp_provider_free_region(p, b);
    EXPECT_EQ(osup_sem_trywait(&registry->purge_sem), 0);
    EXPECT_NE(osup_sem_trywait(&registry->purge_sem), 0);
    registry->purge_running = 0;
}

TEST_F(RegistryTest, AllocationResetsThePurgePassCounter)
{
    registry->purge_passes = 3;
    cmem_provider *p = Provider(cmemp_get_cpu_family(registry));
    uint64_t c = 0;
    cmem_mem_region *r = cmemp_provider_alloc_region(p, &c, 4096);
    EXPECT_EQ(registry->purge_passes, 0u);
    cmemp_provider_free_region(p, r);
}

TEST_F(RegistryTest, TermReleasesRegionsThatUsersLeaked)
{
    // Created directly and not through the fixture, which would release it in TearDown after the
    // registry has been terminated here.
    cmem_provider *p = cmemp_provider_create(Family(CMEM_MEM_KIND_KERNEL, 0x1f), ctx->channels[9]);
    uint64_t c = 4096;
    ASSERT_NE(cmemp_provider_alloc_region(p, &c, 4096), nullptr);
    cmemp_registry_term(registry);
    EXPECT_EQ(fake.live_regions, 0);
    for (uint32_t id = 0; id < CCTX_MEM_CHANNEL_COUNT; id++)
        EXPECT_EQ(ChannelBytes(id), 0u) << id;
    // TearDown terminates again: a second term must be harmless.
}

} // namespace
