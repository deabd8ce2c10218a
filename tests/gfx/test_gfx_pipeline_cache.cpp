// The pipeline pool, the pipeline key and its hash, and finding pipelines
// by key in a program's dictionary.

#include <string.h>

#include <vector>

#include "gfx/draw/vexa_gfx_pipeline_cache.h"
#include "tests/gfx/gfx_fixture.h"

namespace {

class GfxPipelineCacheTest : public GfxTest {
  protected:
    void SetUp() override
    {
        GfxTest::SetUp();
        ASSERT_EQ(gfx_backend_context_init(&bc, nullptr, ctx, gfx_test::kFlags, 0), 0u);
        ASSERT_EQ(gfx_pipeline_pool_init(&pool, &bc, 0), 0u);
        gfx_pipeline_dict_init(&dict, &bc);
        memset(&pass, 0, sizeof pass);
        ASSERT_EQ(gfx_render_pass_desc_init(&pass, &bc, &bc.host_allocator, 0, 1, 1, 0), 0u);
        gfx_attachment_record colour = {};
        colour.state = 1;
        colour.format = 26;
        colour.view = -1;
        gfx_render_pass_desc_add_color(&pass, &colour);
        // Tests change state by writing these bytes in place: states.records only points at them,
        // and a write counts from the next Build that names its group dirty.
        memset(records, 0, sizeof records);
        for (uint32_t g = 0; g < GFX_GROUP_STATE_RECORDS; g++)
            states.records[g] = records[g];
    }

    void TearDown() override
    {
        gfx_render_pass_desc_release(&pass);
        gfx_pipeline_dict_term(&dict);
        gfx_pipeline_pool_term(&pool);
        GfxTest::TearDown();
    }

    uint64_t Build(gfx_pipeline_key_record *record, uint32_t dirty = 0x3E)
    {
        return gfx_pipeline_key_build(&pool, record, &pass, 3, 0, &states, dirty);
    }

    gfx_pipeline_pool pool;
    gfx_pipeline_dict dict;
    gfx_render_pass_desc pass;
    uint8_t records[GFX_GROUP_STATE_RECORDS][84];
    gfx_pipeline_states states;
};

TEST(GfxPipelineKey, GroupsFoldTheirWords)
{
    const uint64_t seed = 0xB2A6BAB855ull;
    uint8_t zero[84] = {};
    // The value is multiplied by 17 between words, so n zero words leave n - 1 factors: 12 bytes
    // are one 8-byte word and 4 trailing bytes, two words, hence a single 17. The flag adds a
    // factor after the last word, which makes five for 40 bytes.
    EXPECT_EQ(gfxp_pipeline_group_hash(zero, 12, false), seed * 17) << "a word and a trailing part";
    EXPECT_EQ(gfxp_pipeline_group_hash(zero, 40, true), seed * 17 * 17 * 17 * 17 * 17) << "five words, one more round";
    uint8_t one[18] = {};
    one[16] = 1; // the trailing bytes form the third word
    // 18 bytes are 8 + 8 + 2, so three words and two factors of 17; the last word, with the value
    // 1, is added after the second multiplication.
    EXPECT_EQ(gfxp_pipeline_group_hash(one, 18, false), seed * 17 * 17 + 1);
}

TEST_F(GfxPipelineCacheTest, OnlyDirtyGroupsEnterTheKey)
{
    gfx_pipeline_key_record a = {}, b = {};
    const uint64_t ha = Build(&a);
    EXPECT_EQ(Build(&b), ha) << "the same state, the same hash";
    EXPECT_EQ(memcmp(&a.key, &b.key, sizeof a.key), 0);
    EXPECT_EQ(a.key.colour_formats[0], 26u);
    EXPECT_EQ(a.key.other_count, 1u);
    EXPECT_EQ(a.key.integer_count, 0u);

    struct Case {
        uint32_t group;
        uint32_t byte;
    } cases[] = {{0, 39}, {1, 0}, {2, 11}, {3, 17}, {4, 83}};
    // The same bit is flipped at the start and the end of the body, so each case begins from the
    // state that a was built from.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.group);
        records[c.group][c.byte] ^= 0x40;
        // It must start as a copy of a: a group that is not dirty keeps what the record already
        // holds, which is why the hash is still ha although a state byte has changed.
        gfx_pipeline_key_record clean = a;
        EXPECT_EQ(Build(&clean, 0), ha) << "a group that is not dirty is not read";
        EXPECT_EQ(memcmp(&clean.key, &a.key, sizeof a.key), 0);
        gfx_pipeline_key_record dirty = a;
        EXPECT_NE(Build(&dirty, GFX_GROUP_STATE_A << c.group), ha);
        EXPECT_NE(memcmp(&dirty.key, &a.key, sizeof a.key), 0);
        records[c.group][c.byte] ^= 0x40;
    }

    // The colour part is rebuilt on every call.
    pass.colour[0].state = 0;
    gfx_pipeline_key_record off = a;
    Build(&off, 0);
    EXPECT_EQ(off.key.colour_formats[0], 0u);
}

TEST_F(GfxPipelineCacheTest, CollidingHashesKeepTheirOwnEntries)
{
    gfx_pipeline_key_record a = {};
    const uint64_t hash = Build(&a);
    gfx_pipeline_key_record b = a;
    records[4][10] = 1;
    // The returned hash is dropped. Both keys are looked up under a's hash, which forces a
    // collision that only comparing the keys can resolve.
    Build(&b, GFX_GROUP_STATE_E);
    uint8_t found = 9;
    gfx_pipeline_entry *ea = gfx_pipeline_cache_lookup(&pool, &dict, &a.key, hash, &found);
    ASSERT_NE(ea, nullptr);
    EXPECT_EQ(found, 0u);
    gfx_pipeline_entry *eb = gfx_pipeline_cache_lookup(&pool, &dict, &b.key, hash, &found);
    ASSERT_NE(eb, nullptr);
    EXPECT_EQ(found, 0u) << "one byte apart: a new entry under the same hash";
    EXPECT_NE(ea, eb);
    EXPECT_EQ(ea->next, eb);
    EXPECT_EQ(gfx_pipeline_cache_lookup(&pool, &dict, &a.key, hash, &found), ea);
    EXPECT_EQ(found, 1u);
    EXPECT_EQ(gfx_pipeline_cache_lookup(&pool, &dict, &b.key, hash, &found), eb);
    EXPECT_EQ(found, 1u);
    // Four lookups took two entries, as a hit takes none from the pool.
    EXPECT_EQ(pool.next_free, 2u);
}

TEST_F(GfxPipelineCacheTest, ThePoolGrowsByItsStep)
{
    EXPECT_EQ(pool.count, 1024u);
    EXPECT_EQ(pool.capacity, 1024u);
    gfx_pipeline_key_record record = {};
    Build(&record);
    // Keys 0 to 1023 use up the 1024 entries made by init, and the lookup with i = 1024 has to add
    // one: count grows by 1, capacity by 1024.
    for (uint32_t i = 0; i < 1025; i++) {
        record.key.variant_mask = i;
        uint8_t found = 1;
        ASSERT_NE(gfx_pipeline_cache_lookup(&pool, &dict, &record.key, 1000 + i, &found), nullptr);
        ASSERT_EQ(found, 0u);
    }
    EXPECT_EQ(pool.count, 1025u);
    EXPECT_EQ(pool.capacity, 2048u);
}

struct Held {
    int released = 0;
    static void Release(void *object) { static_cast<Held *>(object)->released++; }
};

TEST_F(GfxPipelineCacheTest, TermReleasesWhatEntriesHold)
{
    Held held;
    gfx_pipeline_entry *entry = pool.entries[0];
    // The same object is held each time and is still released once per hold; the refused ninth
    // hold adds no release.
    for (uint32_t i = 0; i < GFX_PIPELINE_ENTRY_REFS; i++)
        ASSERT_TRUE(gfx_pipeline_entry_hold(entry, &held, Held::Release));
    EXPECT_FALSE(gfx_pipeline_entry_hold(entry, &held, Held::Release)) << "eight at most";
    gfx_pipeline_pool_term(&pool);
    EXPECT_EQ(held.released, int(GFX_PIPELINE_ENTRY_REFS));
    EXPECT_EQ(pool.entries, nullptr);
    // TearDown terminates the pool once more, so it is initialised again here.
    ASSERT_EQ(gfx_pipeline_pool_init(&pool, &bc, 0), 0u);
}

} // namespace
