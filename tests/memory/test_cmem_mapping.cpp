/*
 * Checks how CPU mappings of a memory region are chosen, shared, cached and dropped. A get either
 * takes another reference on a mapping that covers the range or makes a new one, and the last
 * release moves it to the registry's cache instead of unmapping it. The tests follow this through
 * the fake's call counts and the registry's byte totals. Regions come from the fixture's provider,
 * which a test can swap for one with other flags.
 */
#include <gtest/gtest.h>

#include "osu/platform_dummy/vexa_osu.h"
#include "tests/support/vexa_cmem_fixture.h"

namespace {

constexpr uint64_t KiB = 1024;

class MappingTest : public CmemRegistryTest {
  protected:
    void SetUp() override
    {
        CmemRegistryTest::SetUp();
        Use(0x1f);
    }

    // Drops the current provider before making the next. Tests that switch have no live region
    // from the old one at that point.
    void Use(uint64_t flags)
    {
        if (provider != nullptr)
            cmemp_provider_release(provider);
        cmem_family_desc d{CMEM_MEM_KIND_KERNEL, flags, 0, 0};
        provider = cmemp_provider_create(cmemp_get_kernel_family(registry, &d), ctx->channels[9]);
        ASSERT_NE(provider, nullptr);
    }

    // committed is a local copy, so anything the provider writes back is not seen by the test. The
    // check is an EXPECT because ASSERT cannot be used in a function that returns a value.
    cmem_mem_region *Region(uint64_t size, uint64_t committed)
    {
        cmem_mem_region *r = cmemp_provider_alloc_region(provider, &committed, size);
        EXPECT_NE(r, nullptr);
        return r;
    }

    void TearDown() override
    {
        cmemp_provider_release(provider);
        CmemRegistryTest::TearDown();
    }

    cmem_provider *provider = nullptr;
};

TEST_F(MappingTest, CoveringMappingIsShared)
{
    cmem_mem_region *r = Region(256 * KiB, 256 * KiB);
    cmemp_mapping *a = cmemp_mapping_get(r, 4 * KiB, 8 * KiB);
    ASSERT_NE(a, nullptr);
    // At least 32 KiB are mapped to serve neighbours.
    EXPECT_EQ(a->map.offset, 4 * KiB);
    // The 8 KiB request is widened, so the mapping covers 4 to 36 KiB. The next request, 16 to 36
    // KiB, ends exactly there and is still covered.
    EXPECT_EQ(a->map.size, 32 * KiB);
    cmemp_mapping *b = cmemp_mapping_get(r, 16 * KiB, 20 * KiB);
    EXPECT_EQ(b, a);
    EXPECT_EQ(a->refcount, 2u);
    EXPECT_EQ(fake.maps, 1u);
    // Reaching past the first: a mapping of its own.
    cmemp_mapping *c = cmemp_mapping_get(r, 32 * KiB, 8 * KiB);
    ASSERT_NE(c, nullptr);
    EXPECT_NE(c, a);
    EXPECT_EQ(fake.maps, 2u);
    EXPECT_EQ(registry->mapped_bytes, 64 * KiB);
    // a and b are the same mapping with two references, so it needs both releases.
    cmemp_mapping_release(a);
    cmemp_mapping_release(b);
    cmemp_mapping_release(c);
    cmemp_provider_free_region(provider, r);
}

TEST_F(MappingTest, RegionListIsSortedByEndHighestFirst)
{
    cmem_mem_region *r = Region(256 * KiB, 256 * KiB);
    cmemp_mapping *low = cmemp_mapping_get(r, 0, 32 * KiB);
    cmemp_mapping *high = cmemp_mapping_get(r, 128 * KiB, 32 * KiB);
    // The ends are 32, 160 and 96 KiB in order of creation, so neither appending nor prepending
    // alone gives the expected list. Sorted this way, a walk can stop at the first mapping that
    // ends before the wanted range does.
    cmemp_mapping *mid = cmemp_mapping_get(r, 64 * KiB, 32 * KiB);
    cmem_region *region = CMEMP_CONTAINER_OF(r, cmem_region, mem);
    cutils_list_node *n = region->mappings.head;
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(CMEMP_CONTAINER_OF(n, cmemp_mapping, region_link), high);
    EXPECT_EQ(CMEMP_CONTAINER_OF(n->next, cmemp_mapping, region_link), mid);
    EXPECT_EQ(CMEMP_CONTAINER_OF(n->next->next, cmemp_mapping, region_link), low);
    for (cmemp_mapping *m : {low, high, mid})
        cmemp_mapping_release(m);
    cmemp_provider_free_region(provider, r);
}

TEST_F(MappingTest, RangeAtTheEndOfASmallRegionMapsItAll)
{
    cmem_mem_region *r = Region(16 * KiB, 16 * KiB);
    cmemp_mapping *m = cmemp_mapping_get(r, 12 * KiB, 4 * KiB);
    ASSERT_NE(m, nullptr);
    // The region is smaller than the 32 KiB minimum, so all of it is mapped from offset 0.
    EXPECT_EQ(m->map.offset, 0u);
    EXPECT_EQ(m->map.size, 16 * KiB);
    EXPECT_EQ(m->map.cpu_address, r->cpu_address);
    cmemp_mapping_release(m);

    // In a large region the mapping is moved back to end within it.
    cmem_mem_region *big = Region(128 * KiB, 128 * KiB);
    m = cmemp_mapping_get(big, 120 * KiB, 8 * KiB);
    ASSERT_NE(m, nullptr);
    // 32 KiB from offset 120 would end at 152, past the region's 128, so the start moves back to
    // 128 - 32 = 96.
    EXPECT_EQ(m->map.offset, 96 * KiB);
    EXPECT_EQ(m->map.size, 32 * KiB);
    cmemp_mapping_release(m);
    cmemp_provider_free_region(provider, big);
    cmemp_provider_free_region(provider, r);
}

TEST_F(MappingTest, LastReleaseCachesAndReuseUncaches)
{
    cmem_mem_region *r = Region(64 * KiB, 64 * KiB);
    cmemp_mapping *m = cmemp_mapping_get(r, 0, 4 * KiB);
    cmemp_mapping_release(m);
    // The cache counts the widened 32 KiB, not the 4 KiB asked for.
    EXPECT_EQ(registry->cached_bytes, 32 * KiB);
    EXPECT_EQ(fake.unmaps, 0u);
    // A different range, but inside the cached 0 to 32 KiB: the mapping is taken out of the cache
    // again without a second map call.
    cmemp_mapping *again = cmemp_mapping_get(r, 8 * KiB, 4 * KiB);
    EXPECT_EQ(again, m);
    EXPECT_EQ(registry->cached_bytes, 0u);
    EXPECT_EQ(fake.maps, 1u);
    cmemp_mapping_release(again);

    osup_mutex_lock(&registry->lock);
    // A mapping goes as a whole: an argument of 1 is enough to drop all 32 KiB. The caller holds
    // the registry lock for this call.
    cmemp_release_cached_mappings(registry, 1);
    osup_mutex_unlock(&registry->lock);
    EXPECT_EQ(fake.unmaps, 1u);
    EXPECT_EQ(registry->cached_bytes, 0u);
    EXPECT_EQ(registry->mapped_bytes, 0u);
    cmemp_provider_free_region(provider, r);
}

TEST_F(MappingTest, FreeingARegionCachesItsMappingsAndReleaseUnmapsThem)
{
    cmem_mem_region *r = Region(64 * KiB, 64 * KiB);
    cmemp_mapping *m = cmemp_mapping_get(r, 0, 4 * KiB);
    ASSERT_NE(m, nullptr);
    // m still has its reference here. Freeing the region caches the mapping anyway, so m must be
    // neither used nor released afterwards.
    cmemp_provider_free_region(provider, r);
    EXPECT_EQ(registry->cached_bytes, 32 * KiB);
    osup_mutex_lock(&registry->lock);
    cmemp_release_idle(registry, CMEMP_RELEASE_ALL);
    osup_mutex_unlock(&registry->lock);
    EXPECT_EQ(fake.unmaps, 1u);
    EXPECT_EQ(registry->cached_bytes, 0u);
    EXPECT_EQ(fake.live_regions, 0);
}

TEST_F(MappingTest, MappingBeyondCommittedCommitsFirst)
{
    Use(0x20f);
    cmem_mem_region *r = Region(64 * KiB, 0);
    EXPECT_EQ(ChannelBytes(9), 0u);
    cmemp_mapping *m = cmemp_mapping_get(r, 8 * KiB, 100);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(fake.commits, 1u);
    cmem_region *region = CMEMP_CONTAINER_OF(r, cmem_region, mem);
    // The range ends at 8292 bytes, which rounds up to 12 KiB. Everything from the region's start
    // to there is committed, not just the requested page.
    EXPECT_EQ(region->committed, 12 * KiB);
    EXPECT_EQ(registry->committed_bytes[2], 12 * KiB);
    EXPECT_EQ(ChannelBytes(9), 12 * KiB);
    // Mapping ends within what is committed.
    EXPECT_EQ(m->map.offset + m->map.size, 12 * KiB);
    cmemp_mapping_release(m);
    EXPECT_EQ(cmemp_mapping_get(r, 60 * KiB, 8 * KiB), nullptr); // outside the region
    fake.query_answer = 12 * KiB;
    cmemp_provider_free_region(provider, r);
    EXPECT_EQ(ChannelBytes(9), 0u);
}

TEST_F(MappingTest, OverflowingRangeIsRefused)
{
    cmem_mem_region *r = Region(64 * KiB, 64 * KiB);
    // The end wraps to 89, which would seem to lie inside the region. The refusal has to come
    // before any map call.
    EXPECT_EQ(cmemp_mapping_get(r, ~0ull - 10, 100), nullptr);
    EXPECT_EQ(fake.maps, 0u);
    cmemp_provider_free_region(provider, r);
}

TEST_F(MappingTest, CacheMaintenanceOnlyForCpuCachedMemory)
{
    for (uint64_t flags : {0x1full, 0x101full}) {
        Use(flags);
        cmem_mem_region *r = Region(64 * KiB, 64 * KiB);
        cmemp_mapping *m = cmemp_mapping_get(r, 0, 4 * KiB);
        // The fake's counters run on across both passes, so each pass compares differences.
        uint32_t to_gpu = fake.syncs_to_gpu;
        uint32_t to_cpu = fake.syncs_to_cpu;
        cmemp_mapping_sync_to_gpu(m, m->map.cpu_address, 64);
        cmemp_mapping_sync_to_cpu(m, m->map.cpu_address, 64);
        uint32_t expect = (flags & CMEM_FLAG_CPU_CACHED) != 0 ? 1u : 0u;
        EXPECT_EQ(fake.syncs_to_gpu - to_gpu, expect) << std::hex << flags;
        EXPECT_EQ(fake.syncs_to_cpu - to_cpu, expect) << std::hex << flags;
        cmemp_mapping_release(m);
        cmemp_provider_free_region(provider, r);
    }
}

TEST_F(MappingTest, CpuMemoryIsMappedWhole)
{
    cmem_provider *p = cmemp_provider_create(cmemp_get_cpu_family(registry), nullptr);
    uint64_t c = 0;
    cmem_mem_region *r = cmemp_provider_alloc_region(p, &c, 100 * KiB);
    cmemp_mapping *m = cmemp_mapping_get(r, 50 * KiB, 1);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->map.offset, 0u);
    EXPECT_EQ(m->map.size, 100 * KiB);
    EXPECT_EQ(m->map.cpu_address, r->cpu_address);
    // Ends exactly at the region's end, so the whole mapping covers it. The call also takes a
    // second reference, hence the two releases below.
    EXPECT_EQ(cmemp_mapping_get(r, 99 * KiB, 1 * KiB), m);
    cmemp_mapping_release(m);
    cmemp_mapping_release(m);
    cmemp_provider_free_region(p, r);
    cmemp_provider_release(p);
}

} // namespace
