// Loading the built-in programs into a device's slots through the internal
// program cache: every table entry once, in identifier order, the first
// failure ending the load, and programs the cache holds already kept.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "gfx/blit/vexa_blit_builtin.h"
#include "gfx/draw/vexa_gfx_dispatch.h"
#include "gfx/program/vexa_gfx_program.h"
#include "tests/gfx/blit/blit_fixture.h"

namespace {

using namespace blit_test;

bool Listed(uint32_t id)
{
    for (uint32_t i = 0; i < gfx_builtin_program_count; i++)
        if (gfx_builtin_program_table[i].id == id)
            return true;
    return false;
}

// The cache's record operation, seen by the loader through the cache's
// operations: records each identifier and fails at one of them.
// The record operation that keeps the tree each identifier is built from.
struct SeenRecords {
    static inline std::vector<std::pair<uintptr_t, const void *>> records;
    static uint32_t Get(gfx_internal_program_cache *cache, uintptr_t id, const void *record, uint32_t stage,
                        gfx_program_variant **out)
    {
        records.emplace_back(id, record);
        return gfx_internal_program_cache_get_from_record(cache, id, record, stage, out);
    }
};

struct FailingRecords {
    static inline std::vector<uintptr_t> ids;
    static inline uintptr_t fail_id = ~uintptr_t(0);
    static inline uint32_t status = 0;
    static uint32_t Get(gfx_internal_program_cache *cache, uintptr_t id, const void *record, uint32_t stage,
                        gfx_program_variant **out)
    {
        ids.push_back(id);
        if (id == fail_id)
            return status;
        return gfx_internal_program_cache_get_from_record(cache, id, record, stage, out);
    }
};

class BlitLoaderTest : public BlitTest {
  protected:
    // A device of its own that only the loader touches.
    std::unique_ptr<gfx_device> Device(gfx_internal_program_cache *with)
    {
        std::unique_ptr<gfx_device> d(new gfx_device());
        d->program_cache = with;
        return d;
    }
};

TEST_F(BlitLoaderTest, TheDeviceHoldsEveryTableProgramUnderItsIdentifier)
{
    for (uint32_t id = 0; id < GFX_INTERNAL_PROGRAM_COUNT; id++) {
        SCOPED_TRACE(id);
        gfx_program_variant *program = device->builtin_programs[id];
        if (!Listed(id)) {
            EXPECT_EQ(program, nullptr);
            continue;
        }
        ASSERT_NE(program, nullptr);
        EXPECT_EQ(cache->ops->lookup(cache, id), program);
    }
    // The trees' words reach the built programs that dispatches use.
    const struct {
        uint32_t id;
        uint32_t local[3];
        uint32_t tls, registers;
    } programs[] = {
        {86, {128, 1, 1}, 0, 32}, {53, {1, 1, 1}, 176, 64}, {114, {32, 1, 1}, 0, 32},
        {35, {8, 8, 1}, 0, 32},   {131, {1, 1, 1}, 64, 32}, {50, {1, 1, 1}, 0, 64},
    };
    for (const auto &p : programs) {
        SCOPED_TRACE(p.id);
        gfx_compute_program c;
        ASSERT_TRUE(gfx_compute_program_from_builtin(&c, device, p.id));
        EXPECT_EQ(c.local_size[0], p.local[0]);
        EXPECT_EQ(c.local_size[1], p.local[1]);
        EXPECT_EQ(c.local_size[2], p.local[2]);
        EXPECT_EQ(c.tls_bytes, p.tls);
        EXPECT_EQ(c.registers, p.registers);
    }
}

TEST_F(BlitLoaderTest, AFailureEndsTheLoadAndKeepsTheSlotsBelowIt)
{
    gfx_internal_program_cache_ops ops = *cache->ops;
    ops.get_from_record = FailingRecords::Get;
    const gfx_internal_program_cache_ops *real = cache->ops;
    const struct {
        uint32_t id, status;
    } cases[] = {{0, 2}, {37, 1}, {94, 3}, {132, 2}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.id);
        FailingRecords::ids.clear();
        FailingRecords::fail_id = c.id;
        FailingRecords::status = c.status;
        std::unique_ptr<gfx_device> d = Device(cache);
        cache->ops = &ops;
        const uint32_t status = gfx_device_load_builtin_programs(d.get());
        cache->ops = real;
        EXPECT_EQ(status, c.status) << "passed through unchanged";

        std::vector<uintptr_t> asked;
        for (uint32_t id = 0; id <= c.id; id++)
            if (Listed(id))
                asked.push_back(id);
        EXPECT_EQ(FailingRecords::ids, asked) << "in identifier order, nothing after the failure";
        for (uint32_t id = 0; id < GFX_INTERNAL_PROGRAM_COUNT; id++) {
            if (id < c.id)
                EXPECT_EQ(d->builtin_programs[id], device->builtin_programs[id]) << id;
            else
                EXPECT_EQ(d->builtin_programs[id], nullptr) << id;
        }
    }
}

TEST_F(BlitLoaderTest, AProgramTheCacheHoldsIsKeptAndOnlyTheRestAreBuilt)
{
    // Raw storage, as the backend context keeps its own cache: destroy
    // takes everything down, no destructor runs after it.
    alignas(gfx_internal_program_cache) unsigned char storage[sizeof(gfx_internal_program_cache)] = {};
    gfx_internal_program_cache &own = *reinterpret_cast<gfx_internal_program_cache *>(storage);
    gfx_internal_program_cache_construct(&own);
    ASSERT_EQ(gfx_internal_program_cache_init(&own, &bc), 0u);
    gfx_test::Binaries::Stage s;
    s.bins.push_back(bins.Bin(0, 0x33));
    gfx_program_variant *held = nullptr;
    ASSERT_EQ(own.ops->get_from_record(&own, GFX_SHADER_COMPUTE_PILOTS_DEFAULT, bins.Root(4, stages.emplace_back(s)), 4,
                                       &held),
              0u);
    ASSERT_NE(held, nullptr);

    std::unique_ptr<gfx_device> d = Device(&own);
    ASSERT_EQ(gfx_device_load_builtin_programs(d.get()), 0u);
    EXPECT_EQ(d->builtin_programs[GFX_SHADER_COMPUTE_PILOTS_DEFAULT], held);
    EXPECT_EQ(own.dict.live, int32_t(gfx_builtin_program_count)) << "one entry per identifier";
    for (uint32_t id = 0; id < GFX_INTERNAL_PROGRAM_COUNT; id++) {
        SCOPED_TRACE(id);
        if (!Listed(id) || id == GFX_SHADER_COMPUTE_PILOTS_DEFAULT)
            continue;
        ASSERT_NE(d->builtin_programs[id], nullptr);
        EXPECT_EQ(own.ops->lookup(&own, id), d->builtin_programs[id]);
        EXPECT_NE(d->builtin_programs[id], device->builtin_programs[id]) << "built in this cache";
    }

    // Loading again builds nothing new: every identifier is held.
    std::unique_ptr<gfx_device> again = Device(&own);
    ASSERT_EQ(gfx_device_load_builtin_programs(again.get()), 0u);
    for (uint32_t id = 0; id < GFX_INTERNAL_PROGRAM_COUNT; id++)
        EXPECT_EQ(again->builtin_programs[id], d->builtin_programs[id]) << id;
    EXPECT_EQ(own.dict.live, int32_t(gfx_builtin_program_count));
    own.ops->destroy(&own);
}

// A device builds its programs from the table of its GPU model: every
// identifier from that table's tree, whose code is the model's; a device
// of GPU 0 takes the default model's table.
TEST_F(BlitLoaderTest, ADeviceBuildsItsProgramsFromItsModelsTable)
{
    gfx_internal_program_cache_ops ops = *cache->ops;
    ops.get_from_record = SeenRecords::Get;
    const gfx_internal_program_cache_ops *real = cache->ops;
    for (uint32_t gpu : {0x0c0001u, 0x0e0003u, 0x0d0101u, 0x130000u, 0x0f0000u, 0x120100u, 0u}) {
        SCOPED_TRACE(gpu);
        const gfx_builtin_program_entry *table = gfx_builtin_program_table_for_gpu(gpu);
        ASSERT_NE(table, nullptr);
        if (gpu == 0) {
            EXPECT_EQ(table, gfx_builtin_program_table);
        }
        // A cache of its own, so that every identifier is built anew.
        alignas(gfx_internal_program_cache) unsigned char storage[sizeof(gfx_internal_program_cache)] = {};
        gfx_internal_program_cache &own = *reinterpret_cast<gfx_internal_program_cache *>(storage);
        gfx_internal_program_cache_construct(&own);
        ASSERT_EQ(gfx_internal_program_cache_init(&own, &bc), 0u);
        const gfx_internal_program_cache_ops *owns = own.ops;
        own.ops = &ops;
        SeenRecords::records.clear();
        std::unique_ptr<gfx_device> d = Device(&own);
        d->gpu_id = gpu;
        const uint32_t status = gfx_device_load_builtin_programs(d.get());
        own.ops = owns;
        EXPECT_EQ(status, 0u);
        ASSERT_EQ(SeenRecords::records.size(), gfx_builtin_program_count);
        for (const auto &seen : SeenRecords::records) {
            const gfx_builtin_program_entry *entry = nullptr;
            for (uint32_t i = 0; i < gfx_builtin_program_count; i++)
                if (table[i].id == seen.first)
                    entry = &table[i];
            ASSERT_NE(entry, nullptr) << seen.first;
            EXPECT_EQ(seen.second, entry->binary) << seen.first;
            EXPECT_NE(d->builtin_programs[seen.first], nullptr) << seen.first;
        }
        own.ops->destroy(&own);
    }
    cache->ops = real;
}

} // namespace
