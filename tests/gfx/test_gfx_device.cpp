/*
 * Checks the device object that context init builds: sizes worked out from the core count and the
 * L2, tables and buffers written to GPU memory, JIT identifier slots and thread storage.
 * DeviceFixture adds a successful init to a base fixture, whose SetUpDevice hook can first change
 * the properties the GPU reports. Tests then compare the device's fields, read its buffers back
 * through the fixture, or call device functions in sequence. The device belongs to the context, so
 * the pointer is of no use after term.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "cmar/src/vexa_cmar.h"
#include "cmar/src/vexa_cmar_event.h"
#include "osu/platform_dummy/vexa_osu.h"
#include "surfaces/vexa_cobj_gpu_format.h"
#include "tests/gfx/gfx_fixture.h"

namespace {

template <class Base> class DeviceFixture : public Base {
  protected:
    void SetUp() override
    {
        // The base has to run first: it provides ctx, and the GPU properties have to be in place
        // when init reads them.
        Base::SetUp();
        ASSERT_EQ(gfx_backend_context_init(&this->bc, nullptr, this->ctx, gfx_test::kFlags, 0), 0u);
        device = this->bc.device;
    }

    gfx_device *device = nullptr;
};

// The default GPU with no L2 reported.
class GfxNoL2Test : public GfxTest {
  protected:
    void SetUpDevice() override { ASSERT_EQ(kgate_device_set_prop(0, 15, 0, 0), 0u); }
};

using GfxDeviceTest = DeviceFixture<GfxTest>;
using GfxBigDeviceTest = DeviceFixture<GfxBigGpuTest>;
using GfxNoL2DeviceTest = DeviceFixture<GfxNoL2Test>;

// Builds a sample position: two 16-bit halves, y in the upper and x in the lower for orientation
// 0.
uint32_t Word(uint32_t high, uint32_t low)
{
    return high << 16 | low;
}

TEST_F(GfxBigDeviceTest, SizesComeFromTheCoresAndTheL2)
{
    EXPECT_EQ(device->core_slots, 12);
    // 21845 is 262144 / 12 rounded down, and at 64 bytes an instance that holds 341 whole
    // instances.
    EXPECT_EQ(device->cache_share, 21845u);
    EXPECT_EQ(device->local_storage_instances, 341u);
    EXPECT_EQ(device->local_storage_size_code[0], 0u);
    // Code 7 is the exponent that gfx_size_encode gives for 64 bytes: 1 << 7 >> 1.
    EXPECT_EQ(device->local_storage_size_code[1], 7u);
    EXPECT_GE(cmem_gpu_mem_get_size(&device->local_storage), 64u * 12 * 341);
    EXPECT_EQ(device->local_storage.address % 4096, 0u);
}

TEST_F(GfxDeviceTest, TheDefaultGpuTakesTheLargestCacheShare)
{
    // Eight cores sharing half of two 256 KiB slices: 32 KiB each, the most
    // a core takes.
    EXPECT_EQ(device->core_slots, 8);
    EXPECT_EQ(device->cache_share, 32768u);
    EXPECT_EQ(device->local_storage_instances, 32768u / 64);
    EXPECT_GE(cmem_gpu_mem_get_size(&device->local_storage), 64u * 8 * 512);
}

TEST_F(GfxNoL2DeviceTest, ASmallCacheShareStillGivesOneInstancePerCore)
{
    EXPECT_EQ(device->core_slots, 8);
    EXPECT_EQ(device->cache_share, 0u);
    // A share of 0 would hold no instance at all; the count is raised to 1, so the buffer still
    // has 64 bytes for each of the 8 cores.
    EXPECT_EQ(device->local_storage_instances, 1u);
    EXPECT_GE(cmem_gpu_mem_get_size(&device->local_storage), 64u * 8);
}

TEST_F(GfxDeviceTest, InitBuildsTheFormatTableSemaphoreAndRequirements)
{
    EXPECT_NE(cobj_gpu_format_table_get(), nullptr);
    EXPECT_EQ(gfx_tile_buffer_budget, 8192u);
    // Each bit in the mask is set, so the device steps that these bits record have finished.
    EXPECT_EQ(device->state & GFX_DEVICE_STATE_MASK, GFX_DEVICE_STATE_MASK);
    int value = -1;
    ASSERT_EQ(sem_getvalue(&device->semaphore, &value), 0);
    EXPECT_EQ(value, 6);
    gfx_device_post_semaphore(&device->semaphore);
    ASSERT_EQ(sem_getvalue(&device->semaphore, &value), 0);
    EXPECT_EQ(value, 7);
    EXPECT_EQ(device->requirements[1].size, 148u);
    EXPECT_EQ(device->requirements[1].alignment, 64u);
    EXPECT_EQ(device->query_prepare.builtin_id, GFX_BUILTIN_QUERY_PREPARE);
    EXPECT_EQ(device->query.builtin_id, GFX_BUILTIN_QUERY);
    const gfx_internal_pipeline_set &set = bc.pipeline_sets[0];
    EXPECT_EQ(set.fill.requirements[0].size, 232u);
    EXPECT_EQ(set.fill.requirements[1].size, 88u);
    EXPECT_EQ(set.fill.requirements[1].alignment, 32u);
    EXPECT_EQ(set.copy.requirements[1].size, 136u);

    cmem_gpu_mem word_mem;
    auto *word = static_cast<uint32_t *>(gfx_device_alloc_gpu_word(device, &word_mem));
    ASSERT_NE(word, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(word) % 4, 0u);
    *word = 0x12345678;
    cmem_gpu_mem_free(&word_mem);
    EXPECT_NE(gfx_device_lazy_mutex(device), nullptr);
    // Asked for twice, the mutex must be the same one, or two callers would not exclude each
    // other.
    EXPECT_EQ(gfx_device_lazy_mutex(device), gfx_device_lazy_mutex(device));
}

// The caller keeps the word's heap handle and can give the word back: a
// word freed is handed out again, so words that come and go do not grow the
// heap.
TEST_F(GfxDeviceTest, AGpuWordComesWithItsHeapHandle)
{
    cmem_gpu_mem first;
    void *word = gfx_device_alloc_gpu_word(device, &first);
    ASSERT_NE(word, nullptr);
    EXPECT_EQ(first.address, reinterpret_cast<uintptr_t>(word));
    EXPECT_EQ(cmemp_gpu_heap_of(&first), &device->second_heap);
    EXPECT_GE(cmem_gpu_mem_get_size(&first), 4u);
    cmem_gpu_mem_free(&first);
    // The free clears the caller's handle as well, so the handle itself shows that nothing is
    // held.
    EXPECT_EQ(first.block, nullptr);
    // Enough rounds that words which were not reused would show up as a different address.
    for (int i = 0; i < 3000; i++) {
        cmem_gpu_mem again;
        ASSERT_EQ(gfx_device_alloc_gpu_word(device, &again), word) << "the freed word is reused, round " << i;
        cmem_gpu_mem_free(&again);
    }
}

TEST_F(GfxDeviceTest, SamplePositionTablesHoldEveryOrientation)
{
    // Pattern 1 in orientation 0: y high, x low, then the pixel centre.
    std::vector<uint32_t> w = Words(device->sample_positions[1], GFX_SAMPLE_TABLE_WORDS);
    EXPECT_EQ(w[0], Word(64, 64));
    // The second sample has x 192 and y 64. Tracking this one through the orientations below shows
    // which half is exchanged or mirrored.
    EXPECT_EQ(w[1], Word(64, 192));
    EXPECT_EQ(w[2], Word(192, 64));
    EXPECT_EQ(w[3], Word(192, 192));
    // 0x800080 is 128 in both halves, the middle of a pixel 256 units wide.
    for (uint32_t k = 4; k < GFX_SAMPLE_TABLE_WORDS; k++)
        EXPECT_EQ(w[k], 0x800080u) << k;

    // Orientation 1 exchanges the halves; orientation 2 mirrors the low one.
    w = Words(device->sample_positions[1 * 5 + 1], GFX_SAMPLE_TABLE_WORDS);
    // A table's index is orientation * 5 + pattern, so 1 * 5 + 1 is pattern 1 in orientation 1.
    EXPECT_EQ(w[0], Word(64, 64));
    EXPECT_EQ(w[1], Word(192, 64));
    EXPECT_EQ(w[4], 0u) << "pairs past the count are (0, 0) before the transform";
    EXPECT_EQ(w[32], 0x800080u);
    w = Words(device->sample_positions[2 * 5 + 1], GFX_SAMPLE_TABLE_WORDS);
    // Mirroring replaces the low half by 256 minus itself: 192 becomes 64.
    EXPECT_EQ(w[1], Word(64, 64));
    // The unused pair (0, 0) goes through the same transform, so its low half becomes 256. Entries
    // past the sample count are therefore not zero in every orientation.
    EXPECT_EQ(w[4], Word(0, 256));
    // Orientation 7: exchanged, then both halves mirrored.
    w = Words(device->sample_positions[7 * 5 + 3], GFX_SAMPLE_TABLE_WORDS);
    // The sample has y 80 and x 144. The exchange puts 144 in the high half, and mirroring gives
    // 112 and 176; mirroring the wrong half would not.
    EXPECT_EQ(w[0], Word(256 - 144, 256 - 80));

    // Sixteen samples in orientation 0 fill the table up to the last word.
    w = Words(device->sample_positions[4], GFX_SAMPLE_TABLE_WORDS);
    EXPECT_EQ(w[12], Word(128, 0));
    EXPECT_EQ(w[15], Word(0, 16));
    EXPECT_EQ(w[16], 0x800080u);
    w = Words(device->sample_positions[0], 2);
    EXPECT_EQ(w[0], 0x800080u);
    for (const cmem_gpu_mem &m : device->sample_positions)
        EXPECT_EQ(m.address % 64, 0u);
}

TEST_F(GfxDeviceTest, DefaultSamplersAreFourGroupsOfEight)
{
    std::vector<uint8_t> d = Read(device->default_samplers, 1024);
    EXPECT_EQ(device->default_samplers.address % 32, 0u);
    // Byte 3 is what sets the four groups apart. Group 0 has 0x18, as in the default sampler
    // descriptor.
    const uint8_t byte3[4] = {0x18, 0x00, 0x1a, 0x02};
    for (uint32_t i = 0; i < 32; i++) {
        const uint8_t *s = &d[i * 32];
        EXPECT_EQ(s[0], 0x01) << i;
        EXPECT_EQ(s[1], 0x99) << i;
        EXPECT_EQ(s[2], 0x89) << i;
        EXPECT_EQ(s[3], byte3[i / 8]) << i;
        EXPECT_EQ(s[6] | s[7] << 8, 0x1fff) << i;
        for (uint32_t b : {4u, 5u, 8u, 9u, 10u, 11u, 16u, 31u})
            EXPECT_EQ(s[b], 0) << i << " byte " << b;
    }
}

TEST_F(GfxDeviceTest, ConstantBuffersAndFloatTables)
{
    std::vector<uint8_t> ones = Read(device->all_ones, 64);
    EXPECT_EQ(std::count(ones.begin(), ones.end(), 0xff), 64);
    EXPECT_EQ(device->all_ones.address % 64, 0u);
    std::vector<uint8_t> zeros = Read(device->zero_buffer, 16);
    EXPECT_EQ(std::count(zeros.begin(), zeros.end(), 0), 16);
    EXPECT_NE(device->small_buffer.block, nullptr);

    const uint32_t counts[3] = {470, 134, 66};
    for (uint32_t t = 0; t < 3; t++) {
        const gfx_const_table &table = device->const_tables[t];
        ASSERT_EQ(table.count, counts[t]);
        EXPECT_EQ(table.mem.address % 64, 0u);
        // Reads one float more than count says, because the table holds an extra entry behind its
        // last one.
        std::vector<uint8_t> bytes = Read(table.mem, (table.count + 1) * 4ull);
        std::vector<float> v(table.count + 1);
        memcpy(v.data(), bytes.data(), bytes.size());
        EXPECT_EQ(v[0], 0.0f);
        for (uint32_t i = 1; i < v.size(); i++)
            EXPECT_GE(v[i], v[i - 1]) << t << " at " << i;
        EXPECT_EQ(v[table.count - 1], 1.0f);
        // The extra entry repeats the final 1.0: with count 470, entries 469 and 470 are both 1.
        EXPECT_EQ(v[table.count], 1.0f);
    }
}

TEST_F(GfxDeviceTest, NormalJitIdsRotateAndSkipThoseInUse)
{
    // A pointer that is not null and is never followed, so the check below proves that acquire
    // itself wrote the null for a slot without an event.
    cmar_event *previous = reinterpret_cast<cmar_event *>(1);
    for (uint8_t expected = 1; expected <= 12; expected++) {
        EXPECT_EQ(gfx_device_acquire_jit_id(device, nullptr, &previous, 0), expected);
        EXPECT_EQ(previous, nullptr);
    }
    // Every slot taken: no identifier, no spinning.
    EXPECT_EQ(gfx_device_acquire_jit_id(device, nullptr, &previous, 0), 0);

    cmar_event *e = cmar_user_event_create(ctx);
    ASSERT_NE(e, nullptr);
    gfx_device_release_jit_id(device, 3, e);
    EXPECT_EQ(gfx_device_acquire_jit_id(device, nullptr, &previous, 0), 3);
    EXPECT_EQ(previous, e) << "the slot's last user's event goes to the next user";
    EXPECT_EQ(device->last_id, 3);

    // From 3 on, the next free one is 1 again once released.
    gfx_device_release_jit_id(device, 1, nullptr);
    gfx_device_release_jit_id(device, 7, nullptr);
    // The search goes on from last_id, 3, so 7 is found before 1 although 1 was released first.
    // The next call wraps round to 1.
    EXPECT_EQ(gfx_device_acquire_jit_id(device, nullptr, &previous, 0), 7);
    EXPECT_EQ(gfx_device_acquire_jit_id(device, nullptr, &previous, 0), 1);

    // The device keeps the event of a slot and drops it at termination.
    cmar_event_retain(e);
    gfx_device_release_jit_id(device, 3, e);
    uint32_t held = __atomic_load_n(&e->refcount, __ATOMIC_SEQ_CST);
    gfx_backend_context_term(&bc);
    EXPECT_EQ(__atomic_load_n(&e->refcount, __ATOMIC_SEQ_CST), held - 1);
    ASSERT_EQ(cmar_user_event_set_status(e, 0), 0u);
    cmar_event_release(e);
}

TEST_F(GfxDeviceTest, SecondKindJitIdsUseTheirOwnSlots)
{
    cmar_event *previous = nullptr;
    EXPECT_EQ(gfx_device_acquire_jit_id(device, nullptr, &previous, 1), 13);
    EXPECT_EQ(gfx_device_acquire_jit_id(device, nullptr, &previous, 0), 1);
    // Kinds 1 and 2 draw on the same 32 identifiers, 13 to 44: kind 1 took 13, so kind 2 starts at
    // 14 and uses up the rest. Kind 1 then gets 0.
    for (uint8_t expected = 14; expected <= 44; expected++)
        ASSERT_EQ(gfx_device_acquire_jit_id(device, nullptr, &previous, 2), expected);
    EXPECT_EQ(gfx_device_acquire_jit_id(device, nullptr, &previous, 1), 0);
    gfx_device_release_jit_id(device, 20, nullptr);
    EXPECT_EQ(gfx_device_acquire_jit_id(device, nullptr, &previous, 1), 20);
    // Identifiers out of range are ignored.
    gfx_device_release_jit_id(device, 0, nullptr);
    gfx_device_release_jit_id(device, 45, nullptr);
}

TEST_F(GfxBigDeviceTest, ThreadStorageClassesComeUpOnceUnderOneLock)
{
    // The argument is a mask of classes: 0x9 has bits 0 and 3 set, which asks for 1 and 8 bytes
    // per thread.
    ASSERT_EQ(gfx_device_ensure_thread_storage(device, 0x9), 0u);
    // 16 threads per unit of the factor on each of the 12 cores, at 2^class
    // bytes each.
    EXPECT_GE(cmem_gpu_mem_get_size(&device->thread_storage[0]), 16u * kStorageFactor * 1u * 12u);
    EXPECT_GE(cmem_gpu_mem_get_size(&device->thread_storage[3]), 16u * kStorageFactor * 8u * 12u);
    EXPECT_EQ(device->thread_storage[0].address % 4096, 0u);
    // Classes that were not asked for must have no memory yet.
    for (uint32_t b : {1u, 2u, 4u, 15u})
        EXPECT_EQ(device->thread_storage[b].block, nullptr) << b;
    // A copy of the handle, to tell later that the repeat kept the same block and did not allocate
    // again.
    cmem_gpu_mem first = device->thread_storage[0];

    // With the storage mutex held elsewhere, a repeat returns at once: it
    // finds both buffers without locking.
    osup_mutex_lock(&device->storage_mutex);
    // Starts at a value other than the expected 0, so a thread that stored nothing would be
    // noticed.
    std::atomic<uint32_t> status{99};
    std::thread repeat([&] { status = gfx_device_ensure_thread_storage(device, 0x9); });
    // The mutex is still held here. If the repeat tried to take it, this join would not come back,
    // so a mistake shows up as a hang and not as a failed check.
    repeat.join();
    osup_mutex_unlock(&device->storage_mutex);
    EXPECT_EQ(status.load(), 0u);
    EXPECT_EQ(device->thread_storage[0].block, first.block);
}

} // namespace
