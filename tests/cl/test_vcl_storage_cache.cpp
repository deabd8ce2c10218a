// Dispatch scratch storage: the workgroup-storage size encoding, the
// caches' sharing, retaining and freeing of blocks, and the workgroup and
// thread reservations, over GPU heaps of the test's own device context.

#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "cl/src/vexa_vcl_array.h"
#include "cl/src/vexa_vcl_status.h"
#include "cl/src/vexa_vcl_storage_cache.h"
#include "tests/cl/vcl_test_util.h"

namespace {

TEST(VclStorageEncoding, EdgeCases)
{
    // status is 0 for success and 1 for a refused size. An encoded size is (2e + 1) << (scale -
    // 1): 1300 lies above 1280 = 5 << 8 and goes up to 1536 = 3 << 9, so e is 1 and scale 10.
    struct Case {
        uint64_t bytes;
        uint32_t status, e, scale;
        uint64_t encoded;
    };
    // At the low end one byte takes 2. At the high end 2^31 would need scale 32, so it goes up to
    // 3 << 30 with scale 31. That is the largest size: one byte more is refused, and so is zero.
    const Case cases[] = {
        {1280, 0, 2, 9, 1280},
        {1300, 0, 1, 10, 1536},
        {1024, 0, 0, 11, 1024},
        {1, 0, 0, 2, 2},
        {2, 0, 0, 3, 4},
        {3, 0, 0, 3, 4},
        {4, 0, 0, 3, 4},
        {5, 0, 2, 1, 5},
        {6, 0, 1, 2, 6},
        {7, 0, 3, 1, 7},
        {1537, 0, 3, 9, 1792},
        {1793, 0, 0, 12, 2048},
        {1ull << 31, 0, 1, 31, 3ull << 30},
        {3ull << 30, 0, 1, 31, 3ull << 30},
        {(1ull << 31) - 1, 0, 1, 31, 3ull << 30}, // would round up to 2^31
        {(3ull << 30) + 1, 1, 0, 0, 0},
        {~0ull, 1, 0, 0, 0},
        {0, 1, 0, 0, 0},
    };
    for (const Case &c : cases) {
        uint32_t e = 99, scale = 99;
        uint64_t encoded = 99;
        EXPECT_EQ(vcl_storage_encode_size(c.bytes, &e, &scale, &encoded), c.status) << c.bytes;
        if (c.status != VCL_STATUS_SUCCESS)
            continue;
        EXPECT_EQ(e, c.e) << c.bytes;
        EXPECT_EQ(scale, c.scale) << c.bytes;
        EXPECT_EQ(encoded, c.encoded) << c.bytes;
        EXPECT_EQ(encoded, static_cast<uint64_t>(2 * e + 1) << (scale - 1)) << c.bytes;
    }
}

// Every size from 4 up to 64 KiB takes the smallest of m, 1.25m, 1.5m,
// 1.75m and 2m at least as large (m = 2^k).
TEST(VclStorageEncoding, SmallestRepresentableSizeNotBelowTheRequest)
{
    std::vector<uint64_t> representable;
    // k starts at 2 because a quarter of m must be whole, and ends at 19 so that the largest entry
    // lies well above 65536 and lower_bound always finds one.
    for (uint32_t k = 2; k < 20; k++) {
        uint64_t m = 1ull << k;
        representable.push_back(m);
        representable.push_back(m + m / 4);
        representable.push_back(m + m / 2);
        representable.push_back(m + 3 * m / 4);
    }
    std::set<uint64_t> sorted(representable.begin(), representable.end());
    for (uint64_t a = 4; a <= 65536; a++) {
        uint32_t e, scale;
        uint64_t encoded;
        ASSERT_EQ(vcl_storage_encode_size(a, &e, &scale, &encoded), VCL_STATUS_SUCCESS) << a;
        ASSERT_EQ(encoded, *sorted.lower_bound(a)) << a;
        ASSERT_LE(e, 3u);
        ASSERT_GE(scale, 1u);
    }
}

// Sets up two GPU heaps and a storage cache that draws on both. The two flags record how far SetUp
// got, because gtest runs TearDown even after a fatal failure in SetUp.
class VclStorageTest : public VclTest {
  protected:
    void SetUp() override
    {
        VclTest::SetUp();
        set_prop(25, 0xF, 3); // 4 cores
        set_prop(84, 256, 2); // thread-storage slots per core
        ctx_ = cctx_device_context_create(CCTX_API_OPENCL);
        ASSERT_NE(ctx_, nullptr);
        ASSERT_EQ(cmem_gpu_heap_init(&normal_, ctx_, 16, 0x204C | CCTX_MEM_CHANNEL_FLAGS(31)), 0u);
        // The stand-in has no protected memory: the protected heap here is a
        // second heap of ordinary memory, which tells where a block came from.
        ASSERT_EQ(cmem_gpu_heap_init(&protected_, ctx_, 16, 0x204C | CCTX_MEM_CHANNEL_FLAGS(31)), 0u);
        heaps_ = true;
        ASSERT_EQ(vcl_storage_cache_init(&cache_, ctx_, &normal_, &protected_), VCL_STATUS_SUCCESS);
        cache_ready_ = true;
    }
    void TearDown() override
    {
        // The cache goes first because its blocks lie in the heaps, and the heaps go before the
        // device context they were made on.
        if (cache_ready_)
            vcl_storage_cache_term(&cache_);
        if (heaps_) {
            cmem_gpu_heap_term(&protected_);
            cmem_gpu_heap_term(&normal_);
        }
        cctx_release(ctx_);
        VclTest::TearDown();
    }
    uint32_t reserve(vcl_storage_reservation *r, uint64_t size, bool is_protected = false)
    {
        return vcl_storage_cache_reserve(&cache_, size, is_protected, r);
    }

    cctx_device_context *ctx_ = nullptr;
    cmem_gpu_heap normal_;
    cmem_gpu_heap protected_;
    vcl_storage_cache cache_;
    bool heaps_ = false;
    bool cache_ready_ = false;
};

TEST_F(VclStorageTest, CacheStartsWithFiveEmptyRecords)
{
    EXPECT_EQ(cache_.record_count, 5u);
    EXPECT_EQ(cache_.log2_alignment, 12u);
    EXPECT_EQ(cache_.retained, nullptr);
    for (uint32_t i = 0; i < cache_.record_count; i++) {
        EXPECT_EQ(cache_.records[i]->uses, 0u);
        EXPECT_EQ(cache_.records[i]->memory.address, 0u);
        // Every record points back at its cache, so the cache object must stay at its address
        // while it is in use.
        EXPECT_EQ(cache_.records[i]->cache, &cache_);
    }
    // The array's header lies directly before its first element, so stepping back one header from
    // the records reaches it. A capacity of 8 leaves room for three records beyond the first five.
    const auto *header = reinterpret_cast<const vcl_array_header *>(cache_.records) - 1;
    EXPECT_EQ(header->marker, VCL_ARRAY_MARKER);
    EXPECT_EQ(header->capacity, 8u);
}

TEST_F(VclStorageTest, FittingRequestsShareOneBlock)
{
    vcl_storage_reservation a{}, b{}, c{};
    ASSERT_EQ(reserve(&a, 64 * 1024), VCL_STATUS_SUCCESS);
    ASSERT_NE(a.block, nullptr);
    EXPECT_EQ(a.block->size, 64u * 1024);
    EXPECT_EQ(a.block->memory.address % 4096, 0u) << "4 KiB aligned";
    EXPECT_EQ(cache_.retained, a.block);
    EXPECT_EQ(a.block->uses, 2u) << "the reservation and the cache's own";
    ASSERT_EQ(reserve(&b, 40 * 1024), VCL_STATUS_SUCCESS);
    EXPECT_EQ(b.block, a.block);
    EXPECT_EQ(a.block->uses, 3u);

    vcl_storage_cache_drop(&a);
    vcl_storage_cache_drop(&b);
    EXPECT_EQ(a.block, nullptr);
    // Taken from the cache, since a drop clears the reservation's pointer. The one use left is the
    // cache's.
    vcl_storage_block *kept = cache_.retained;
    EXPECT_EQ(kept->uses, 1u);
    EXPECT_NE(kept->memory.address, 0u) << "kept between dispatches";
    ASSERT_EQ(reserve(&c, 32 * 1024), VCL_STATUS_SUCCESS);
    EXPECT_EQ(c.block, kept) << "a later, smaller request takes it too";
    vcl_storage_cache_drop(&c);

    // Protection is never shared.
    vcl_storage_reservation p{};
    // 4 KiB would fit in the kept block; protection alone demands another one, from the other
    // heap.
    ASSERT_EQ(reserve(&p, 4096, true), VCL_STATUS_SUCCESS);
    EXPECT_NE(p.block, kept);
    EXPECT_TRUE(p.block->is_protected);
    EXPECT_EQ(cmemp_gpu_heap_of(&p.block->memory), &protected_);
    EXPECT_EQ(cmemp_gpu_heap_of(&kept->memory), &normal_);
    EXPECT_EQ(cache_.retained, kept) << "not larger than the retained block";
    // Saved before the drop clears p.block. The record outlives its memory, so its fields can
    // still be read afterwards.
    vcl_storage_block *protected_block = p.block;
    vcl_storage_cache_drop(&p);
    EXPECT_EQ(protected_block->uses, 0u);
    EXPECT_EQ(protected_block->memory.address, 0u) << "freed at its last drop";
}

TEST_F(VclStorageTest, HugeBlocksAreNotKept)
{
    vcl_storage_reservation small{}, huge{};
    ASSERT_EQ(reserve(&small, 64 * 1024), VCL_STATUS_SUCCESS);
    vcl_storage_cache_drop(&small);
    vcl_storage_block *kept = cache_.retained;
    ASSERT_NE(kept, nullptr);

    // One byte over the limit: the cache takes no use of its own, so the reservation's is the only
    // one.
    ASSERT_EQ(reserve(&huge, VCL_STORAGE_RETAIN_LIMIT + 1), VCL_STATUS_SUCCESS);
    vcl_storage_block *block = huge.block;
    EXPECT_NE(block, kept) << "its own block";
    EXPECT_EQ(block->uses, 1u);
    EXPECT_EQ(cache_.retained, kept);
    vcl_storage_cache_drop(&huge);
    EXPECT_EQ(block->uses, 0u);
    EXPECT_EQ(block->memory.address, 0u) << "freed at the last drop";
    EXPECT_EQ(cache_.retained, kept);
    EXPECT_NE(kept->memory.address, 0u) << "the retained block stays";

    // Exactly at the limit it is kept, in place of the smaller one.
    vcl_storage_reservation limit{};
    // Larger than the 64 KiB block, so the cache moves its own use here. That was the old block's
    // last use, and its memory is freed at once.
    ASSERT_EQ(reserve(&limit, VCL_STORAGE_RETAIN_LIMIT), VCL_STATUS_SUCCESS);
    EXPECT_EQ(cache_.retained, limit.block);
    EXPECT_EQ(kept->uses, 0u);
    EXPECT_EQ(kept->memory.address, 0u) << "the old retained block lost its last use";
    vcl_storage_cache_drop(&limit);
    EXPECT_EQ(cache_.retained->uses, 1u);
}

TEST_F(VclStorageTest, RecordsAreReusedAndGrowInPlaceOfNone)
{
    // Each larger than every live block: ten blocks at once.
    std::vector<vcl_storage_reservation> held(10);
    std::set<vcl_storage_block *> blocks;
    for (size_t i = 0; i < held.size(); i++) {
        // The sizes run from 4 KiB to 2 MiB, each twice the one before, so no earlier block can
        // serve. The first five records run out at the sixth request, and the array is full at
        // eight.
        ASSERT_EQ(reserve(&held[i], 4096ull << i), VCL_STATUS_SUCCESS) << i;
        blocks.insert(held[i].block);
    }
    EXPECT_EQ(blocks.size(), 10u);
    EXPECT_EQ(cache_.record_count, 10u);
    EXPECT_EQ(vcl_array_capacity(cache_.records), 16u) << "8, then doubled";
    for (size_t i = 0; i < held.size(); i++) {
        // The array holds pointers to records, so growth moves the pointers and leaves held
        // reservations valid.
        EXPECT_EQ(held[i].block->size, 4096ull << i) << "records keep their place as the list grows";
        EXPECT_NE(held[i].block->memory.address, 0u);
    }
    for (vcl_storage_reservation &r : held)
        vcl_storage_cache_drop(&r);
    // A new block takes a free record rather than a new one.
    vcl_storage_reservation again{};
    // 8 MiB is more than the largest block made above, so a new one is needed, and a record
    // without uses can take it.
    ASSERT_EQ(reserve(&again, 8u << 20), VCL_STATUS_SUCCESS);
    EXPECT_EQ(cache_.record_count, 10u);
    EXPECT_EQ(blocks.count(again.block), 1u);
    vcl_storage_cache_drop(&again);
}

TEST_F(VclStorageTest, CopiesTakeAUseOfTheSameBlock)
{
    vcl_storage_reservation a{}, b{};
    ASSERT_EQ(vcl_storage_reserve_workgroup(&cache_, &a, 1280, 64, 256, false), VCL_STATUS_SUCCESS);
    // 128 bytes fit in a's block of 8 x 1280 x 4 = 40960 bytes, so b may already share it. The
    // copy then drops and takes a use of the same block, so the old count is checked only when the
    // blocks differ.
    ASSERT_EQ(reserve(&b, 128), VCL_STATUS_SUCCESS);
    vcl_storage_block *old = b.block;
    uint32_t old_uses = old->uses;
    vcl_storage_cache_copy(&b, &a);
    EXPECT_EQ(b.block, a.block);
    EXPECT_EQ(b.size_base, a.size_base);
    EXPECT_EQ(b.size_scale, a.size_scale);
    EXPECT_EQ(b.instances_log2, a.instances_log2);
    EXPECT_EQ(b.bytes, 1280u);
    if (old != a.block) {
        EXPECT_EQ(old->uses, old_uses - 1) << "its own block was dropped";
    }
    uint32_t uses = a.block->uses;
    // The copy holds a use of its own, so the block stays with b when the original goes.
    vcl_storage_cache_drop(&a);
    EXPECT_EQ(b.block->uses, uses - 1);
    vcl_storage_cache_drop(&b);
}

TEST_F(VclStorageTest, WorkgroupReservations)
{
    struct Case {
        uint64_t bytes;
        uint32_t work_group, threads;
        uint32_t status, e, scale, instances_log2;
        uint64_t block_bytes; // 2^instances_log2 x encoded x 4 cores
    };
    // In these cases the threads are divided by the work-group size, itself rounded up to a power
    // of two, and 2^instances_log2 is the smallest power of two above the resulting count. 33
    // threads in groups of 10 count as 33 / 16, so 3 instances and 4 places; 256 / 64 gives 4
    // instances and 8 places.
    const Case cases[] = {
        {1280, 64, 256, 0, 2, 9, 3, 8 * 1280 * 4},  // 4 instances
        {1300, 64, 64, 0, 1, 10, 1, 2 * 1536 * 4},  // 1 instance
        {1024, 10, 33, 0, 0, 11, 2, 4 * 1024 * 4},  // w rounds up to 16: 3 instances
        {1024, 0, 1000, 0, 0, 11, 1, 2 * 1024 * 4}, // no work-group size: 1
        {128, 128, 1, 0, 0, 8, 1, 2 * 128 * 4},     {(3ull << 30) + 1, 64, 64, 1, 0, 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.bytes << " bytes, w " << c.work_group << ", t " << c.threads);
        // Fresh caches, so that every block is made for its request.
        vcl_storage_cache_term(&cache_);
        // In a cache kept from the first case, the second request of 2 x 1536 x 4 = 12288 bytes
        // would fit in the retained 40960-byte block, and the size check would fail.
        ASSERT_EQ(vcl_storage_cache_init(&cache_, ctx_, &normal_, &protected_), VCL_STATUS_SUCCESS);
        vcl_storage_reservation r{};
        ASSERT_EQ(vcl_storage_reserve_workgroup(&cache_, &r, c.bytes, c.work_group, c.threads, false), c.status);
        // Read after a failure as well: a reservation with no block must still give fields, with
        // instances_log2 at 31.
        vcl_workgroup_descriptor_fields fields = vcl_storage_workgroup_fields(&r);
        if (c.status != VCL_STATUS_SUCCESS) {
            EXPECT_EQ(r.block, nullptr);
            EXPECT_EQ(fields.instances_log2, 31u);
            continue;
        }
        ASSERT_NE(r.block, nullptr);
        EXPECT_EQ(r.block->size, c.block_bytes);
        EXPECT_EQ(fields.address, r.block->memory.address);
        EXPECT_NE(fields.address, 0u);
        EXPECT_EQ(fields.size_base, c.e);
        EXPECT_EQ(fields.size_scale, c.scale);
        EXPECT_EQ(fields.instances_log2, c.instances_log2);
        EXPECT_EQ(r.threads, c.threads);
        // The size is kept as asked for, so 10 stays 10 although 16 entered the calculation.
        EXPECT_EQ(r.work_group_size, c.work_group);
        vcl_storage_cache_drop(&r);
    }
    vcl_storage_reservation none{};
    // The size encoder refuses zero, so a request for no storage must be settled before any
    // encoding.
    EXPECT_EQ(vcl_storage_reserve_workgroup(&cache_, &none, 0, 64, 64, false), VCL_STATUS_SUCCESS);
    EXPECT_EQ(none.block, nullptr) << "no workgroup storage, no block";
    vcl_workgroup_descriptor_fields fields = vcl_storage_workgroup_fields(&none);
    EXPECT_EQ(fields.address, 0u);
    EXPECT_EQ(fields.size_base, 0u);
    EXPECT_EQ(fields.size_scale, 0u);
    EXPECT_EQ(fields.instances_log2, 31u);
}

TEST_F(VclStorageTest, ThreadReservations)
{
    struct Case {
        uint32_t size_code;
        bool is_protected;
        uint64_t bytes; // 256 slots x 16 x 4 cores << code
    };
    // Code 0 gives 256 x 16 x 4 = 16384 bytes and each step doubles it: code 2 gives 65536 and
    // code 3 gives 131072.
    const Case cases[] = {
        {0, false, 256 * 16 * 4},
        {3, false, 256 * 16 * 4 << 3},
        {2, true, 256 * 16 * 4 << 2},
    };
    for (const Case &c : cases) {
        vcl_storage_cache_term(&cache_);
        ASSERT_EQ(vcl_storage_cache_init(&cache_, ctx_, &normal_, &protected_), VCL_STATUS_SUCCESS);
        vcl_storage_reservation r{};
        ASSERT_EQ(vcl_storage_reserve_thread(&cache_, &r, c.size_code, c.is_protected), VCL_STATUS_SUCCESS);
        ASSERT_NE(r.block, nullptr);
        EXPECT_EQ(r.block->size, c.bytes) << "code " << c.size_code;
        EXPECT_EQ(r.block->is_protected, c.is_protected);
        EXPECT_EQ(cmemp_gpu_heap_of(&r.block->memory), c.is_protected ? &protected_ : &normal_);
        EXPECT_EQ(r.size_code, c.size_code);
        vcl_storage_cache_drop(&r);
    }
    vcl_storage_reservation r{};
    // 16384 << 60 is 2^74, which 64 bits would cut to zero. It must be refused, with no block
    // attached.
    EXPECT_EQ(vcl_storage_reserve_thread(&cache_, &r, 60, false), VCL_STATUS_OUT_OF_RESOURCES) << "beyond 64 bits";
    EXPECT_EQ(r.block, nullptr);
}

} // namespace
