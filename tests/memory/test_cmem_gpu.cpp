#include <gtest/gtest.h>

#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <vector>

#include "tests/memory/cmem_device.h"
#include "tests/support/vexa_cmem_fixture.h"

namespace {

constexpr uint64_t KiB = 1024;
constexpr uint64_t kChannel9 = CMEM_CHANNEL_FLAGS(9);

class GpuTest : public CmemDeviceTest {
  protected:
    void TearDown() override
    {
        // The heaps were made on ctx, so they are terminated before the base class releases it.
        for (cmem_gpu_heap *h : heaps)
            cmem_gpu_heap_term(h);
        for (cmem_gpu_heap *h : heaps)
            delete h;
        CmemDeviceTest::TearDown();
    }

    // The default exponent of 16 asks for 64 KiB chunks. Failure is reported with EXPECT because
    // ASSERT needs a function returning void; the heap is listed either way, so TearDown
    // terminates it too.
    cmem_gpu_heap *Heap(uint64_t flags, uint32_t log2_chunk = 16)
    {
        auto *h = new cmem_gpu_heap;
        EXPECT_EQ(cmem_gpu_heap_init(h, ctx, log2_chunk, flags), 0u);
        heaps.push_back(h);
        return h;
    }

    std::vector<cmem_gpu_heap *> heaps;
};

TEST_F(GpuTest, FlagsChooseTheMemoryKind)
{
    const struct {
        uint64_t flags;
        uint32_t kind;
        // What cmem_gpu_mem_get_flags must report: the flags of the row, without the channel bits
        // that are added when the heap is made.
        uint32_t recorded;
        uint64_t family_bits; // must be set in the family flags
        bool allocates;
    } cases[] = {
        {0x4, CMEM_MEM_KIND_KERNEL_MAPPED, 0x4, CMEM_FLAG_SAME_ADDRESS, true},
        {0x14, CMEM_MEM_KIND_KERNEL, 0x14, 0, true},
        {0x3, CMEM_MEM_KIND_CPU, 0x3, 0, true},
        {0x100f, CMEM_MEM_KIND_KERNEL_MAPPED, 0x100f, CMEM_FLAG_SAME_ADDRESS | CMEM_FLAG_CPU_CACHED, true},
        // Shareable buffers have no source here: such a heap never gets memory.
        {0x1000f, CMEM_MEM_KIND_KERNEL, 0x1000f, CMEM_FLAG_DRIVER_ONLY, false},
    };
    for (const auto &c : cases) {
        cmem_gpu_heap *h = Heap(c.flags | kChannel9);
        ASSERT_EQ(h->stage, 3u);
        cmem_family *f = h->providers.memory->family;
        EXPECT_EQ(f->kind, c.kind) << std::hex << c.flags;
        // Every bit of family_bits has to be set and further bits are allowed; a row with 0
        // therefore checks nothing here.
        EXPECT_EQ(f->flags & c.family_bits, c.family_bits) << std::hex << c.flags;
        if (c.kind == CMEM_MEM_KIND_CPU) {
            EXPECT_EQ(f->flags & 0x3, 0u) << "CPU family without access bits";
        }
        // The address starts as 1, not 0, so the check after a failed allocation proves that the
        // call wrote 0 to it.
        cmem_gpu_mem m{1, nullptr};
        if (!c.allocates) {
            EXPECT_EQ(cmem_gpu_heap_alloc(h, &m, 1000, 6), 1u);
            EXPECT_EQ(m.address, 0u);
            continue;
        }
        ASSERT_EQ(cmem_gpu_heap_alloc(h, &m, 1000, 6), 0u) << std::hex << c.flags;
        EXPECT_EQ(cmem_gpu_mem_get_flags(&m), c.recorded);
        EXPECT_GE(cmem_gpu_mem_get_size(&m), 1000u);
        EXPECT_FALSE(cmem_gpu_mem_get_external_resource(&m, nullptr));
        cmem_gpu_mem_free(&m);
        EXPECT_EQ(m.block, nullptr);
        cmem_gpu_mem_free(&m); // an empty handle is ignored
    }
}

TEST_F(GpuTest, ResetKeepsChunksOnlyWithTheKeepBit)
{
    for (bool keep : {false, true}) {
        cmem_gpu_heap *h = Heap(0xf | kChannel9 | (keep ? CMEM_FLAG_KEEP : 0));
        cmem_gpu_mem a{}, b{};
        ASSERT_EQ(cmem_gpu_heap_alloc(h, &a, 4096, 12), 0u);
        ASSERT_EQ(cmem_gpu_heap_alloc(h, &b, 4096, 12), 0u);
        uint64_t first = a.address;
        // The reset takes back a and b without going through their handles, so both are stale from
        // here on and must not be freed; only c is.
        cmem_gpu_heap_reset(h);
        EXPECT_EQ(h->engine.chunks.head != nullptr, keep);
        cmem_gpu_mem c{};
        ASSERT_EQ(cmem_gpu_heap_alloc(h, &c, 4096, 12), 0u);
        // Without the keep bit the chunk was given up, and the new one may lie anywhere, so no
        // address is expected.
        if (keep) {
            EXPECT_EQ(c.address, first) << "the kept chunk is whole again";
        }
        cmem_gpu_mem_free(&c);
    }
}

TEST_F(GpuTest, CoherencyIsOnlyForImports)
{
    cmem_gpu_heap *h = Heap(0xf | kChannel9);
    cmem_gpu_mem m{};
    ASSERT_EQ(cmem_gpu_heap_alloc(h, &m, 64, 0), 0u);
    uint32_t before = cmem_gpu_mem_get_flags(&m);
    uint64_t ioctls = kgate_ioctl_count(23);
    // The heap allocated this memory itself, so the change is refused with 3. The same call on a
    // piece of an import returns 0 in ImportedHeapCarvesFixedRangesOfTheImport.
    EXPECT_EQ(cmem_gpu_mem_set_coherency(&m, 0x400), 3u);
    EXPECT_EQ(cmem_gpu_mem_get_flags(&m), before);
    EXPECT_EQ(kgate_ioctl_count(23), ioctls) << "no flags change sent";
    cmem_gpu_mem_free(&m);
}

TEST_F(GpuTest, FixedRangeOverAnAllocationFails)
{
    cmem_gpu_heap *h = Heap(0xf | kChannel9);
    cmem_gpu_mem a{}, b{}, c{};
    // The arguments are offset and size within the chunk: a takes bytes 8192 to 12287, so the
    // chunk starts 8192 below its address.
    ASSERT_EQ(cmem_gpu_heap_alloc_at(h, &a, 8192, 4096), 0u);
    uint64_t chunk_start = a.address - 8192;
    // This asks for bytes 10240 to 14335, of which those up to 12287 belong to a. The failed call
    // must leave the handle empty.
    EXPECT_EQ(cmem_gpu_heap_alloc_at(h, &b, 8192 + 2048, 4096), 1u);
    EXPECT_EQ(b.address, 0u);
    EXPECT_EQ(b.block, nullptr);
    // Bytes 0 to 8191 end exactly where a begins, and touching is not overlapping.
    ASSERT_EQ(cmem_gpu_heap_alloc_at(h, &c, 0, 8192), 0u) << "the free range before it";
    EXPECT_EQ(c.address, chunk_start);
    cmem_gpu_mem_free(&a);
    cmem_gpu_mem_free(&c);
}

TEST_F(GpuTest, MapRangeToTheEndAndThroughTwoMappings)
{
    cmem_gpu_heap *h = Heap(0x1f | kChannel9); // mapped on demand
    cmem_gpu_mem m{};
    ASSERT_EQ(cmem_gpu_heap_alloc(h, &m, 64 * KiB, 12), 0u);
    uint64_t size = cmem_gpu_mem_get_size(&m);

    cmem_mapping tail{};
    // A size of all ones means everything from the offset to the end of the allocation. The end
    // comes from cmem_gpu_mem_get_size, which may exceed the 64 KiB requested.
    ASSERT_EQ(cmem_gpu_mem_map_range(&m, &tail, 60 * KiB, ~0ull), 0u);
    EXPECT_EQ(tail.size, size - 60 * KiB);
    EXPECT_EQ(tail.gpu_address, m.address + 60 * KiB);
    memset(tail.cpu, 0x77, tail.size); // the whole rest is writable

    // Two CPU mappings that overlap in [16 KiB, 32 KiB) of the allocation.
    cmem_mapping first{}, second{};
    ASSERT_EQ(cmem_gpu_mem_map_range(&m, &first, 0, 4 * KiB), 0u);
    ASSERT_EQ(cmem_gpu_mem_map_range(&m, &second, 16 * KiB, 40 * KiB), 0u);
    // If both ranges shared one mapping, the comparison below would hold without showing anything
    // about the memory.
    ASSERT_NE(first.mapping, second.mapping);
    // Both pointers name byte 20 KiB of the allocation: 0 + 20 through the first mapping, 16 + 4
    // through the second. The first range asked for only 4 KiB, so this relies on the mapping
    // behind it reaching further than the range.
    char *through_first = static_cast<char *>(first.cpu) + 20 * KiB;
    char *through_second = static_cast<char *>(second.cpu) + 4 * KiB;
    ASSERT_NE(through_first, through_second);
    // 15 characters and the terminator, which EXPECT_STREQ needs on the other side.
    memcpy(through_first, "same GPU memory", 16);
    EXPECT_STREQ(through_second, "same GPU memory");

    // Outside the allocation nothing is mapped.
    cmem_mapping bad{};
    // The range starts inside but ends 4 bytes past the allocation; it is refused as a whole, not
    // shortened.
    EXPECT_EQ(cmem_gpu_mem_map_range(&m, &bad, size - 4, 8), 2u);
    EXPECT_EQ(bad.mapping, nullptr);
    EXPECT_EQ(bad.cpu, nullptr);

    cmem_mapping_release(&first);
    cmem_mapping_release(&second);
    cmem_mapping_release(&tail);
    EXPECT_EQ(tail.mapping, nullptr);
    cmem_mapping_release(&tail); // released twice: ignored
    cmem_gpu_mem_free(&m);
}

TEST_F(GpuTest, CachedMappingsSyncThroughTheKernelWhenItSaysSo)
{
    // The context from SetUp was created before kernel sync was switched on, so it is replaced.
    // This has to happen before the first Heap call, since a heap is bound to the context it was
    // made on.
    cctx_release(ctx);
    ASSERT_EQ(kgate_device_set_kernel_sync(0, true), 0u);
    ctx = cmem_device::create();
    ASSERT_NE(ctx, nullptr);
    // The two heaps differ only in 0x1000, the bit that gives a CPU-cached family in
    // FlagsChooseTheMemoryKind.
    cmem_gpu_heap *cached = Heap(0x100f | kChannel9);
    cmem_gpu_heap *uncached = Heap(0xf | kChannel9);
    cmem_gpu_mem a{}, b{};
    ASSERT_EQ(cmem_gpu_heap_alloc(cached, &a, 256, 6), 0u);
    ASSERT_EQ(cmem_gpu_heap_alloc(uncached, &b, 256, 6), 0u);
    cmem_mapping ma{}, mb{};
    ASSERT_EQ(cmem_gpu_mem_map(&a, &ma), 0u);
    ASSERT_EQ(cmem_gpu_mem_map(&b, &mb), 0u);
    uint64_t n = kgate_ioctl_count(15);
    cmem_mapping_sync_to_gpu(&ma);
    cmem_mapping_sync_range_to_cpu(&ma, ma.cpu, 64);
    // One request for the whole mapping and one for the 64-byte range.
    EXPECT_EQ(kgate_ioctl_count(15), n + 2);
    cmem_mapping_sync_range_to_gpu(&ma, ma.cpu, 0);
    cmem_mapping_sync_to_gpu(&mb);
    cmem_mapping_sync_to_cpu(&mb);
    EXPECT_EQ(kgate_ioctl_count(15), n + 2) << "empty ranges and uncached memory need nothing";
    cmem_mapping_release(&ma);
    cmem_mapping_release(&mb);
    cmem_gpu_mem_free(&a);
    cmem_gpu_mem_free(&b);
}

TEST_F(GpuTest, ImportedHeapCarvesFixedRangesOfTheImport)
{
    int fd = memfd_create("import", MFD_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, 16 * KiB), 0);
    uint64_t pages = 0;
    uint64_t handle = base_mem_import(ctx, 2, &fd, 0xf, 0, &pages);
    // The descriptor is closed at once, so the imported memory has to live on without it.
    close(fd);
    ASSERT_NE(handle, 0u);
    ASSERT_EQ(pages, 4u);

    // This heap does not come from Heap, so TearDown does not know it and the test terminates it
    // itself.
    cmem_gpu_heap h;
    ASSERT_EQ(cmem_gpu_heap_init_imported(&h, ctx, handle, pages), 0u);
    cmem_gpu_mem a{}, b{}, c{};
    ASSERT_EQ(cmem_gpu_heap_alloc_at(&h, &a, 4096, 4096), 0u);
    // The first piece covers bytes 4096 to 8191, and this one would start at 6000.
    EXPECT_EQ(cmem_gpu_heap_alloc_at(&h, &b, 6000, 4096), 1u) << "overlaps the first";
    EXPECT_EQ(b.block, nullptr);
    // 12 KiB + 8 KiB ends at 20 KiB, while the import has 4 pages, or 16 KiB.
    EXPECT_EQ(cmem_gpu_heap_alloc_at(&h, &b, 12 * KiB, 8 * KiB), 1u) << "past the import";
    // Bytes 8192 to 16383: starts where the first piece ends and stops exactly at the end of the
    // import.
    ASSERT_EQ(cmem_gpu_heap_alloc_at(&h, &c, 8192, 8192), 0u);

    uint64_t resource = 0;
    EXPECT_TRUE(cmem_gpu_mem_get_external_resource(&a, &resource));
    // The low 12 bits of the handle are not part of the resource, so they are masked off before
    // comparing.
    EXPECT_EQ(resource, handle & ~0xfffull);
    EXPECT_EQ(cmem_gpu_mem_set_coherency(&a, 0x400), 0u);
    EXPECT_EQ(cmem_gpu_mem_get_flags(&a) & 0xc00, 0x400u);

    cmem_mapping m{};
    ASSERT_EQ(cmem_gpu_mem_map(&c, &m), 0u);
    EXPECT_EQ(m.size, 8192u);
    memset(m.cpu, 0x11, m.size);
    cmem_mapping_release(&m);
    cmem_gpu_mem_free(&a);
    cmem_gpu_mem_free(&c);
    cmem_gpu_heap_term(&h);
    // The heap only carves up the import and does not own it: the test frees the handle, after the
    // heap that used it is gone.
    base_mem_free(ctx, handle, pages);
}

TEST_F(GpuTest, ImportTheKernelMappedIsUsedThroughItsMapping)
{
    int fd = memfd_create("import", MFD_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, 8 * KiB), 0);
    // 17 characters and the terminator, written at offset 4096, where the allocation below is
    // placed.
    ASSERT_EQ(pwrite(fd, "from the exporter", 18, 4096), 18);
    uint64_t pages = 0;
    uint64_t handle = base_mem_import(ctx, 2, &fd, 0xf | 0x4000, 0, &pages);
    close(fd);
    ASSERT_NE(handle, 0u);
    ASSERT_NE(handle & 0x8, 0u) << "CPU-mapped by the import";

    cmem_gpu_heap h;
    ASSERT_EQ(cmem_gpu_heap_init_imported(&h, ctx, handle, pages), 0u);
    cmem_gpu_mem m{};
    ASSERT_EQ(cmem_gpu_heap_alloc_at(&h, &m, 4096, 4096), 0u);
    cmem_mapping map{};
    ASSERT_EQ(cmem_gpu_mem_map(&m, &map), 0u);
    EXPECT_STREQ(static_cast<const char *>(map.cpu), "from the exporter");
    cmem_mapping_release(&map);
    cmem_gpu_mem_free(&m);
    cmem_gpu_heap_term(&h);
    base_mem_free(ctx, handle, pages);
}

TEST_F(GpuTest, AliasSegmentsReadWhatTheSourcesHold)
{
    // Idle accounting is looked at below: no purge pass in between.
    cmemp_purge_stop(&cmemp_state(ctx)->registry);
    cmem_gpu_heap *h = Heap(0xf | kChannel9);
    cmem_gpu_mem src[2] = {};
    ASSERT_EQ(cmem_gpu_heap_alloc(h, &src[0], 4096, 12), 0u);
    ASSERT_EQ(cmem_gpu_heap_alloc(h, &src[1], 4096, 12), 0u);
    // Same-address memory: the GPU address is the CPU address.
    memcpy(reinterpret_cast<void *>(src[0].address), "first piece", 12);
    memcpy(reinterpret_cast<void *>(src[1].address), "second piece", 13);

    uint64_t aliases = kgate_ioctl_count(21);
    cmem_gpu_alias alias{};
    ASSERT_EQ(cmem_gpu_alias_create(&alias, src, 2), 0u);
    EXPECT_EQ(kgate_ioctl_count(21), aliases + 1);
    // The size is that of one segment, not of the whole alias: source i is seen at address + i *
    // size, so the second piece starts 4096 bytes in.
    EXPECT_EQ(alias.size, 4096u);
    ASSERT_NE(alias.address, 0u);
    EXPECT_STREQ(reinterpret_cast<const char *>(alias.address), "first piece");
    EXPECT_STREQ(reinterpret_cast<const char *>(alias.address + alias.size), "second piece");
    cmem_region *r = CMEMP_CONTAINER_OF(src[0].block->chunk->region, cmem_region, mem);
    // Both sources lie in the same region, and each of them counts.
    EXPECT_EQ(r->alias_count, 2u);

    // A source given back while aliased is not idle memory the purge could free.
    uint64_t allocs = kgate_alloc_count();
    cmem_gpu_mem_free(&src[0]);
    cmem_gpu_mem_free(&src[1]);
    // Nobody owns the region any more, yet while the alias stands it must not be counted as idle:
    // the purge could then free memory that the alias still shows.
    ASSERT_EQ(r->owner, nullptr);
    EXPECT_EQ(r->in_idle, 0u);
    EXPECT_EQ(r->idle_bytes, 0u);
    uint64_t idle = cmemp_state(ctx)->registry.idle_bytes;
    // Releasing the last alias is what turns the region idle, and the registry total grows by the
    // region's committed bytes. The region record can still be read because the purge was stopped
    // at the start.
    cmem_gpu_alias_release(&alias);
    EXPECT_EQ(alias.alias, nullptr);
    EXPECT_EQ(kgate_alloc_count(), allocs - 1) << "the alias is freed";
    EXPECT_EQ(r->in_idle, 1u);
    EXPECT_EQ(cmemp_state(ctx)->registry.idle_bytes, idle + r->committed);

    cmem_gpu_alias none{};
    EXPECT_EQ(cmem_gpu_alias_create(&none, src, 0), 3u);
}

class GpuSyncTest : public GpuTest {
  protected:
    // Calls KgateTest::SetUp directly and not the one of CmemDeviceTest, which would create the
    // context before kernel sync is on. The inherited TearDown still releases ctx.
    void SetUp() override
    {
        KgateTest::SetUp();
        ASSERT_EQ(kgate_device_set_kernel_sync(0, true), 0u);
        ctx = cmem_device::create();
        ASSERT_NE(ctx, nullptr);
    }
};

TEST_F(GpuSyncTest, LinearViewSyncsEachRangeOnce)
{
    cmem_gpu_linear lin;
    cmem_linear_view *view = nullptr;
    ASSERT_EQ(cmem_gpu_linear_init(&lin, ctx, 12, 0x100f | kChannel9, &view), 0u);
    cmem_gpu_linear_mem a{}, b{};
    ASSERT_EQ(cmem_linear_alloc(&lin, &a, 100, 8), 0u);
    // The last argument of the allocation is an exponent: 8 asks for alignment to 2^8 = 256 bytes.
    EXPECT_EQ(a.address % 256, 0u);
    EXPECT_EQ(a.allocator, &lin);
    memset(reinterpret_cast<void *>(a.address), 1, 100);
    EXPECT_EQ(cmem_linear_range_needs_kernel_sync(view, a.address, 100), 1u);
    EXPECT_EQ(cmem_linear_range_needs_kernel_sync(view, a.address, 0), 0u);

    uint64_t n = kgate_ioctl_count(15);
    cmem_linear_sync_view_to_gpu(view);
    EXPECT_EQ(kgate_ioctl_count(15), n + 1);
    cmem_linear_sync_view_to_gpu(view);
    EXPECT_EQ(kgate_ioctl_count(15), n + 1) << "nothing written since";

    // Later allocations start on a fresh granule.
    ASSERT_EQ(cmem_linear_alloc(&lin, &b, 8, 0), 0u);
    // The first allocation ends at byte 100; 128 is the next multiple of 64. Packed right behind
    // it, b would share a granule that has already been synced.
    EXPECT_GE(b.address, a.address + 128);
    cmem_linear_sync_view_to_gpu(view);
    // One more request, not two: the range of a was synced before and is not sent again.
    EXPECT_EQ(kgate_ioctl_count(15), n + 2);
    // An explicit range is sent even though the view has just been synced.
    cmem_linear_sync_range_to_gpu(view, reinterpret_cast<void *>(b.address), 8);
    EXPECT_EQ(kgate_ioctl_count(15), n + 3);

    // The call replaces view, so the sync that follows works on the new frame, in which nothing
    // has been allocated.
    cmem_gpu_linear_new_frame(&lin, &view);
    cmem_linear_sync_view_to_gpu(view);
    EXPECT_EQ(kgate_ioctl_count(15), n + 3) << "an empty frame";
    cmem_gpu_linear_term(&lin);
}

TEST_F(GpuSyncTest, ChunkPoolSyncsBetweenMarks)
{
    cmem_gpu_chunk_pool pool;
    ASSERT_EQ(cmem_gpu_chunk_pool_init(&pool, ctx, 12, 0x100f | kChannel9), 0u);
    // A mark records the current position in the pool. t is allocated between m1 and m2, while m2
    // and m3 mark the same place.
    cmem_chunk_mark *m1 = cmem_gpu_chunk_pool_get_chunk(&pool);
    ASSERT_NE(m1, nullptr);
    cmem_gpu_chunk_mem t{};
    ASSERT_EQ(cmem_gpu_chunk_pool_alloc(&pool, &t, 16, 3), 0u);
    EXPECT_EQ(t.pool, &pool);
    cmem_chunk_mark *m2 = cmem_gpu_chunk_pool_get_chunk(&pool);
    ASSERT_NE(m2, nullptr);
    cmem_chunk_mark *m3 = cmem_gpu_chunk_pool_get_chunk(&pool);

    uint64_t n = kgate_ioctl_count(15);
    cmem_gpu_chunk_sync_to_cpu(m1, m2);
    EXPECT_EQ(kgate_ioctl_count(15), n + 1);
    cmem_gpu_chunk_sync_to_cpu(m2, m3);
    EXPECT_EQ(kgate_ioctl_count(15), n + 1) << "nothing between the marks";

    // A request past the chunk goes to a new chunk; the sync covers both.
    cmem_gpu_chunk_mem big{};
    ASSERT_EQ(cmem_gpu_chunk_pool_alloc(&pool, &big, 8192, 3), 0u);
    cmem_chunk_mark *m4 = cmem_gpu_chunk_pool_get_chunk(&pool);
    cmem_gpu_chunk_sync_to_cpu(m1, m4);
    // The count goes from n + 1 to n + 3: the 8192 bytes did not fit the 4 KiB chunk, and each of
    // the two chunks takes a request of its own.
    EXPECT_EQ(kgate_ioctl_count(15), n + 3);

    // Releasing a null mark is allowed. The real marks are all released before the pool is
    // terminated.
    cmem_chunk_release(nullptr);
    cmem_chunk_release(m4);
    cmem_chunk_release(m3);
    cmem_chunk_release(m2);
    cmem_chunk_release(m1);
    cmem_gpu_chunk_pool_term(&pool);
}

TEST_F(GpuTest, BufferPoolsHandOutWholeRegions)
{
    uint64_t live = kgate_alloc_count();
    cmem_growable_buffer_pool grow;
    ASSERT_EQ(cmem_growable_buffer_pool_init(&grow, ctx, kChannel9), 0u);
    cmem_gpu_buffer b{};
    ASSERT_EQ(cmem_growable_buffer_alloc(&grow, &b, 64 * KiB, 4 * KiB), 0u);
    ASSERT_NE(b.address, 0u);
    EXPECT_EQ(b.record->region->size, 64 * KiB);
    // The buffer spans 64 KiB of addresses but only the first 4 KiB have memory, so the read below
    // touches the last committed byte, offset 4095.
    EXPECT_EQ(CMEMP_CONTAINER_OF(b.record->region, cmem_region, mem)->committed, 4 * KiB);
    // Mapped for the CPU to read what the GPU writes.
    EXPECT_EQ(*reinterpret_cast<volatile const char *>(b.address + 4 * KiB - 1), 0);
    EXPECT_EQ(kgate_alloc_count(), live + 1);
    cmem_growable_buffer_free(&b);
    EXPECT_EQ(b.record, nullptr);
    // The first free has cleared the record, so a second one on the same handle does nothing.
    cmem_growable_buffer_free(&b);
    cmem_growable_buffer_pool_term(&grow);

    cmem_gpu_buffer_pool plain;
    ASSERT_EQ(cmem_gpu_buffer_pool_init(&plain, ctx, kChannel9), 0u);
    cmem_gpu_buffer x{}, y{};
    ASSERT_EQ(cmemp_buffer_alloc(&plain.core, &x, 8 * KiB, 8 * KiB), 0u);
    ASSERT_EQ(cmemp_buffer_alloc(&plain.core, &y, 8 * KiB, 8 * KiB), 0u);
    EXPECT_NE(x.address, y.address);
    // x and y are given back here without being freed one by one, so their handles must not be
    // used afterwards.
    cmem_gpu_buffer_pool_reset(&plain);
    EXPECT_EQ(plain.core.buffers.head, nullptr) << "reset gives every buffer back";
    cmem_gpu_buffer_pool_term(&plain);
}

TEST_F(GpuTest, SlabObjectsComeFromGpuMemory)
{
    cmem_gpu_slab_pool pool;
    ASSERT_EQ(cmem_gpu_slab_init(&pool, ctx, 48, 0xf | kChannel9), 0u);
    // One more than a slab holds: objects 0 to 63 fill the first slab and object 64 needs a
    // second.
    std::vector<cmem_gpu_slab_mem> objs(65);
    for (auto &o : objs)
        ASSERT_EQ(cmem_gpu_slab_alloc(&pool, &o), 0u);
    // Objects of 48 bytes are laid out 64 bytes apart.
    EXPECT_EQ(objs[1].address - objs[0].address, 64u);
    EXPECT_NE(objs[64].slab, objs[0].slab) << "64 objects per slab";
    for (auto &o : objs)
        cmem_gpu_slab_free(&o);
    cmem_gpu_slab_term(&pool);
}

// Aliases over the fake memory kind, whose alias operations count.
int g_aliases_made;
int g_aliases_freed;

// Ignores the sources and reports the same one-page alias on every call. The address has no memory
// behind it, so a test may compare it but not read through it.
uint32_t fake_alias(cctx_device_context *, uint64_t, uint64_t, const cmem_mem_alias_source *, uint64_t,
                    uint64_t *address, cmem_mem_alias_handle *alias)
{
    g_aliases_made++;
    *address = 0x7000000000ull;
    alias->handle = 0x7000000000ull | 0x800;
    alias->pages = 1;
    return 0;
}

void fake_free_alias(cctx_device_context *, const cmem_mem_alias_handle *)
{
    g_aliases_freed++;
}

class FakeAliasTest : public CmemRegistryTest {
  protected:
    void SetUp() override
    {
        CmemRegistryTest::SetUp();
        fake_ops.alias = fake_alias;
        fake_ops.free_alias = fake_free_alias;
        // These are globals that outlive a test, so each test starts them at zero.
        g_aliases_made = g_aliases_freed = 0;
        // Both heaps are set up by hand here, and each test terminates both of them itself.
        ASSERT_EQ(cmem_heap_init(&cmemp_state(ctx)->default_heap, ctx, 12, CMEM_CHANNEL_FLAGS(1)), 0u);
        ASSERT_EQ(cmem_gpu_heap_init(&heap, ctx, 16, 0xf | kChannel9), 0u);
    }

    cmem_gpu_heap heap;
};

TEST_F(FakeAliasTest, ForgottenAliasIsReleasedBeforeTheRegions)
{
    cmem_gpu_mem src{};
    ASSERT_EQ(cmem_gpu_heap_alloc(&heap, &src, 4096, 12), 0u);
    cmem_gpu_alias alias{};
    ASSERT_EQ(cmem_gpu_alias_create(&alias, &src, 1), 0u);
    EXPECT_EQ(g_aliases_made, 1);
    EXPECT_EQ(alias.address, 0x7000000000ull);
    cmem_gpu_mem_free(&src);
    cmem_gpu_heap_term(&heap);
    cmem_heap_term(&cmemp_state(ctx)->default_heap);
    // Terminating the heaps does not touch the alias, which was never released; it stays with the
    // registry.
    EXPECT_EQ(g_aliases_freed, 0);

    // The registry releases aliases left over and then the regions under them, so none of the
    // fake's regions stays live.
    cmemp_registry_term(registry);
    EXPECT_EQ(g_aliases_freed, 1);
    EXPECT_EQ(fake.live_regions, 0);
}

TEST_F(FakeAliasTest, RefusedAliasLeavesTheSourcesAlone)
{
    // Refuses every alias with status 1, which cmem_gpu_alias_create has to hand on to its caller.
    fake_ops.alias = [](cctx_device_context *, uint64_t, uint64_t, const cmem_mem_alias_source *, uint64_t, uint64_t *,
                        cmem_mem_alias_handle *) -> uint32_t { return 1; };
    cmem_gpu_mem src{};
    ASSERT_EQ(cmem_gpu_heap_alloc(&heap, &src, 4096, 12), 0u);
    cmem_gpu_alias alias{};
    EXPECT_EQ(cmem_gpu_alias_create(&alias, &src, 1), 1u);
    EXPECT_EQ(alias.alias, nullptr);
    EXPECT_EQ(registry->aliases.head, nullptr);
    // The count must be back at 0: a region that still counts an alias would not become idle once
    // its memory is freed.
    EXPECT_EQ(CMEMP_CONTAINER_OF(src.block->chunk->region, cmem_region, mem)->alias_count, 0u);
    cmem_gpu_mem_free(&src);
    cmem_gpu_heap_term(&heap);
    cmem_heap_term(&cmemp_state(ctx)->default_heap);
}

} // namespace
