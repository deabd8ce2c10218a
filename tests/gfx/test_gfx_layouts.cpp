/*
 * Checks the sizes, offsets and index numbers computed for descriptor set layouts, for the
 * pipeline layouts that combine them, and for the state that tracks bound sets. A set layout
 * places its descriptors in one block per kind; a pipeline layout then gives the bindings of
 * several sets consecutive indices per kind and records which kinds need a merged table. Binding a
 * set marks its kinds as dirty for the stages of a resource layout, and a later step collects the
 * kinds still pending from sets not yet merged. Expected values are mostly literals worked out by
 * hand, and the fixtures clear the structures beforehand because the tests also check fields that
 * should stay untouched.
 */
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <vector>

#include "gfx/draw/vexa_gfx_binding.h"
#include "gfx/draw/vexa_gfx_pipeline_layout.h"
#include "gfx/draw/vexa_gfx_set_layout.h"
#include "tests/gfx/vexa_gfx_test_layouts.h"

namespace {

using namespace gfx_test;

TEST(GfxSetLayout, BlocksOfEachKindFollowInKindOrderWithTheirAlignments)
{
    struct Case {
        const char *what;
        std::vector<gfx_descriptor_binding> bindings;
        uint64_t size;
        uint16_t alignment, mask;
        std::vector<std::pair<uint32_t, uint32_t>> blocks; // (offset, count) of the kinds present, in kind order
    };
    // Sizes follow from one array per element part, each starting on a 16-byte boundary. One
    // texture takes 32 + 16 + 4 padded to 16 + 24 padded to 32 + 1 = 97 bytes, and two take 162.
    // Inline blocks are counted in 16-byte units, so 20 and 17 bytes need two units apiece and the
    // count is 4. The bindings of "every kind once" are listed backwards to show that the blocks
    // follow the kind order, not the binding order.
    const Case cases[] = {
        {"no bindings", {}, 0, 1, 0, {}},
        {"only counts of 0", {Binding(0, 0), Binding(6, 0)}, 0, 1, 0, {}},
        {"one storage buffer", {Binding(4, 1)}, 32, 16, 0x10, {{0, 1}}},
        {"two textures", {Binding(1, 2)}, 64 + 32 + 16 + 48 + 2, 32, 0x2, {{0, 2}}},
        {"sampler then uniform buffer", {Binding(0, 1), Binding(3, 1)}, 56, 32, 0x9, {{0, 1}, {48, 1}}},
        {"uniform buffer alone", {Binding(3, 3)}, 24, 8, 0x8, {{0, 3}}},
        {"inline blocks of 20 and 17 bytes", {Binding(6, 20), Binding(6, 17)}, 64, 16, 0x40, {{0, 4}}},
        // 48; texture 64 + 97; image 192 + 56; ubo 248 + 8; ssbo 256 + 32; address 288 + 16; inline 304 + 32.
        {"every kind once",
         {Binding(6, 20), Binding(5, 1), Binding(4, 1), Binding(3, 1), Binding(2, 1), Binding(1, 1), Binding(0, 1)},
         336,
         32,
         0x7F,
         {{0, 1}, {64, 1}, {192, 1}, {248, 1}, {256, 1}, {288, 1}, {304, 2}}},
        {"an unknown kind takes no part", {Binding(7, 4), Binding(3, 1)}, 8, 8, 0x8, {{0, 1}}},
    };
    for (const Case &c : cases) {
        // The second argument asks for offsets to be assigned, and the third is a flags value that
        // has to come through unchanged.
        SetLayout s(c.bindings, true, 0x5A);
        EXPECT_EQ(s.layout.total_size, c.size) << c.what;
        EXPECT_EQ(s.layout.alignment, c.alignment) << c.what;
        EXPECT_EQ(s.layout.kind_mask, c.mask) << c.what;
        EXPECT_EQ(s.layout.flags, 0x5A) << c.what;
        EXPECT_EQ(s.layout.binding_count, c.bindings.size()) << c.what;
        // `next` advances only for kinds in the mask, so the expected blocks list just the kinds
        // present. Absent kinds must read as zero for both count and offset.
        size_t next = 0;
        for (uint32_t k = 0; k < GFX_DESC_KIND_COUNT; k++) {
            if ((c.mask & (1u << k)) == 0) {
                EXPECT_EQ(s.layout.kinds[k].count, 0u) << c.what << " kind " << k;
                EXPECT_EQ(s.layout.kinds[k].offset, 0u) << c.what << " kind " << k;
                continue;
            }
            ASSERT_LT(next, c.blocks.size()) << c.what;
            EXPECT_EQ(s.layout.kinds[k].offset, c.blocks[next].first) << c.what << " kind " << k;
            EXPECT_EQ(s.layout.kinds[k].count, c.blocks[next].second) << c.what << " kind " << k;
            next++;
        }
    }
}

TEST(GfxSetLayout, AssignedOffsetsAreConsecutivePerKindAndSkipEmptyBindings)
{
    // Each kind has its own running offset. The samplers start at 0 and 2 and end at 5; the
    // textures start at 0 and 1 and also end at 5. The inline blocks of 20 and 40 bytes take 2 and
    // 3 units, so they start at 0 and 2 and end at 5 too.
    SetLayout s(
        {Binding(0, 2), Binding(1, 1), Binding(0, 0), Binding(0, 3), Binding(6, 20), Binding(6, 40), Binding(1, 4)});
    std::vector<uint32_t> offsets;
    for (const auto &b : s.bindings)
        offsets.push_back(b.offset);
    EXPECT_EQ(offsets, (std::vector<uint32_t>{0, 0, kNone, 2, 0, 2, 1}))
        << "an empty binding keeps its offset; inline offsets count 16-byte units";
    EXPECT_EQ(s.layout.bindings, s.bindings.data()) << "the layout refers to the caller's array";
    EXPECT_EQ(s.layout.kinds[GFX_DESC_SAMPLER].count, 5u);
    EXPECT_EQ(s.layout.kinds[GFX_DESC_TEXTURE].count, 5u);
    EXPECT_EQ(s.layout.kinds[GFX_DESC_INLINE_UNIFORMS].count, 5u);
}

TEST(GfxSetLayout, CallerOffsetsStandAndTheCountCoversTheHighestRange)
{
    // Without assignment the count of a kind is the highest offset plus count over its bindings,
    // whatever their order: 4 + 2 = 6 for the storage buffers, although only three are bound.
    SetLayout s({Binding(4, 2, 4), Binding(4, 1, 0), Binding(6, 20, 3)}, false);
    EXPECT_EQ(s.bindings[0].offset, 4u);
    EXPECT_EQ(s.bindings[1].offset, 0u);
    EXPECT_EQ(s.layout.kinds[GFX_DESC_STORAGE_BUFFER].count, 6u) << "gaps are kept";
    EXPECT_EQ(s.layout.kinds[GFX_DESC_INLINE_UNIFORMS].count, 5u) << "unit 3 plus 2 units";
    EXPECT_EQ(s.layout.kinds[GFX_DESC_INLINE_UNIFORMS].offset, 48u + 32u) << "after six storage buffers";

    // An offset left unassigned cannot wrap the count round to a small table.
    SetLayout high({Binding(3, 2)}, false);
    // The sum stops at the largest 32-bit value instead of wrapping. The total size is held in 64
    // bits, because 8 times that count does not fit in 32.
    EXPECT_EQ(high.layout.kinds[GFX_DESC_UNIFORM_BUFFER].count, 0xFFFFFFFFu);
    EXPECT_EQ(high.layout.total_size, 8ull * 0xFFFFFFFFu);
}

TEST(GfxSetLayout, KindAndElementSizes)
{
    // The arguments are the kind, how many of its arrays to include, and the number of
    // descriptors. One inline block needs 8 bytes but takes 16 after rounding, so two blocks fit
    // in the same space.
    EXPECT_EQ(gfx_descriptor_kind_size(GFX_DESC_INLINE_UNIFORMS, 1, 1), 16u);
    EXPECT_EQ(gfx_descriptor_kind_size(GFX_DESC_INLINE_UNIFORMS, 1, 2), 16u) << "8 bytes per block";
    EXPECT_EQ(gfx_descriptor_kind_size(GFX_DESC_TEXTURE, 5, 2), 162u);
    // The first two texture arrays take 2 * 32 + 2 * 16 = 96 bytes.
    EXPECT_EQ(gfx_descriptor_kind_size(GFX_DESC_TEXTURE, 2, 2), 96u) << "only the first two arrays";
    EXPECT_EQ(gfx_descriptor_kind_size(GFX_DESC_SAMPLER, 0, 9), 0u);
    EXPECT_EQ(gfx_descriptor_kind_size(GFX_DESC_UNIFORM_BUFFER, 4, 3), 24u) << "a kind has no arrays beyond its own";
    EXPECT_EQ(gfx_descriptor_kind_size(7, 2, 3), 0u);

    // Bytes per descriptor in each of the five texture arrays. The sixth entry asks for an array
    // past the end, which has size 0.
    const uint64_t texture[] = {32, 16, 4, 24, 1, 0};
    for (uint32_t j = 0; j < 6; j++)
        EXPECT_EQ(gfx_descriptor_element_size(GFX_DESC_TEXTURE, j), texture[j]) << j;
    EXPECT_EQ(gfx_descriptor_element_size(GFX_DESC_SAMPLER, 1), 1u);
    EXPECT_EQ(gfx_descriptor_element_size(GFX_DESC_STORAGE_IMAGE, 2), 8u);
    EXPECT_EQ(gfx_descriptor_element_size(GFX_DESC_STORAGE_BUFFER, 1), 4u);
    // These kinds report 8 bytes even for array index 3.
    for (uint32_t kind : {3u, 5u, 6u})
        EXPECT_EQ(gfx_descriptor_element_size(kind, 3), 8u) << kind;
    EXPECT_EQ(gfx_descriptor_element_size(7, 0), 0u);
}

TEST(GfxSetLayout, BuiltinFamiliesHoldOneDescriptorPerBindingAtIndicesFromZero)
{
    // Called twice before anything is read, so that a second run which added to the counts or
    // offsets would show in the values below.
    gfx_builtin_set_layouts_init();
    gfx_builtin_set_layouts_init(); // a second call changes nothing
    struct Family {
        const gfx_descriptor_set_layout *layouts;
        uint32_t size;
        uint8_t kind;
    };
    for (Family f : {Family{gfx_builtin_storage_buffer_layouts, GFX_BUILTIN_STORAGE_BUFFERS, GFX_DESC_STORAGE_BUFFER},
                     Family{gfx_builtin_texture_layouts, GFX_BUILTIN_TEXTURES, GFX_DESC_TEXTURE},
                     Family{gfx_builtin_storage_image_layouts, GFX_BUILTIN_STORAGE_IMAGES, GFX_DESC_STORAGE_IMAGE}}) {
        // The bound is inclusive: entry n is the layout with n bindings, so a family has size + 1
        // entries and entry 0 is an empty layout with no kind bit.
        for (uint32_t n = 0; n <= f.size; n++) {
            const gfx_descriptor_set_layout &l = f.layouts[n];
            ASSERT_EQ(l.binding_count, n);
            EXPECT_EQ(l.kinds[f.kind].count, n);
            EXPECT_EQ(l.kind_mask, n == 0 ? 0u : 1u << f.kind);
            EXPECT_EQ(l.total_size, gfx_descriptor_kind_size(f.kind, gfx_descriptor_kinds[f.kind].array_count, n));
            EXPECT_EQ(l.flags, 0u);
            for (uint32_t i = 0; i < n; i++) {
                EXPECT_EQ(l.bindings[i].offset, i);
                EXPECT_EQ(l.bindings[i].count, 1u);
                EXPECT_EQ(l.bindings[i].linked_binding, kNone);
                EXPECT_EQ(l.bindings[i].stage_mask, 0x3Fu);
                EXPECT_EQ(l.bindings[i].kind, f.kind);
            }
        }
    }
    EXPECT_EQ(gfx_builtin_storage_image_layouts[2].kinds[GFX_DESC_STORAGE_IMAGE].count, 2u);
    // With 16 textures the arrays take 512, 256, 64, 384 and 16 bytes. These are multiples of 16
    // already, so the total has no padding and is simply 16 times the bytes of one texture.
    EXPECT_EQ(gfx_builtin_texture_layouts[16].total_size, 16u * (32 + 16 + 4 + 24 + 1));
}

// Allocations go through a host allocator with a budget, which lets a test make a chosen
// allocation fail. The layout is zeroed first, and tests that initialise it a second time clear it
// again themselves.
class GfxPipelineLayoutTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        gfx_linear_allocator_set_host_allocator(&linear, &host.record, &host.record);
        memset(&pl, 0, sizeof(pl));
    }

    // `sets` and `indices` run in parallel: the layout at position i is stored at set number
    // indices[i], which need not be ascending. The pointer array is local and lasts only for the
    // call, so the pipeline layout must not be expected to refer to it afterwards.
    uint32_t Init(std::vector<const SetLayout *> sets, std::vector<uint32_t> indices, uint8_t type = 2)
    {
        std::vector<const gfx_descriptor_set_layout *> layouts;
        for (const SetLayout *s : sets)
            layouts.push_back(&s->layout);
        return gfx_pipeline_layout_init(&pl, &linear, layouts.data(), indices.data(),
                                        static_cast<uint32_t>(layouts.size()), 0x11, type);
    }

    // One index per binding of the set, in binding order, with kNone for a binding that was not
    // numbered.
    std::vector<uint32_t> Indices(uint32_t set) const
    {
        const gfx_pipeline_layout_set &s = pl.sets[set];
        return std::vector<uint32_t>(s.binding_indices, s.binding_indices + s.binding_count);
    }

    // The set numbers that contribute to a kind, in the order in which they were added.
    std::vector<uint8_t> SetList(uint32_t kind) const
    {
        return std::vector<uint8_t>(pl.kinds[kind].sets, pl.kinds[kind].sets + pl.kinds[kind].set_count);
    }

    BudgetAllocator host;
    gfx_linear_allocator linear;
    gfx_pipeline_layout pl;
};

TEST_F(GfxPipelineLayoutTest, SetUniformBuffersAreNumberedFromFourteen)
{
    SetLayout set({Binding(3, 1), Binding(3, 1)});
    ASSERT_EQ(Init({&set}, {0}), 0u);
    // The first 14 uniform buffer indices, 0 to 13, are reserved. The merged table has to include
    // them, so two set buffers give 14 + 2 = 16 entries, while total_count leaves them out.
    EXPECT_EQ(Indices(0), (std::vector<uint32_t>{14, 15}));
    EXPECT_EQ(pl.sets[0].last_indices[GFX_DESC_UNIFORM_BUFFER], 15u);
    EXPECT_EQ(pl.sets[0].counts[GFX_DESC_UNIFORM_BUFFER], 2u);
    EXPECT_EQ(pl.kinds[GFX_DESC_UNIFORM_BUFFER].total_count, 2u) << "without the reserved buffers";
    EXPECT_EQ(pl.kinds[GFX_DESC_UNIFORM_BUFFER].merged_size, 128u) << "16 entries of 8 bytes";
    EXPECT_EQ(SetList(GFX_DESC_UNIFORM_BUFFER), (std::vector<uint8_t>{0}));
    EXPECT_EQ(pl.kind_mask, 0x8u);
    EXPECT_EQ(pl.set_mask, 0x1u);
    EXPECT_EQ(pl.set_count, 1u);
    EXPECT_EQ(pl.type, 2u);
    EXPECT_EQ(pl.flag, 0x11u);
}

TEST_F(GfxPipelineLayoutTest, AKindFromSeveralSetsGetsAMergedSizeAndOneSetIsUsedInPlace)
{
    SetLayout a({Binding(0, 1)}, true, 0x2);
    SetLayout b({Binding(0, 1), Binding(4, 2)}, true, 0x4);
    // Indices run on across sets in the order of the list, not of the set numbers. Set 3 is listed
    // first and takes sampler 0; set 1 follows with sampler 1.
    ASSERT_EQ(Init({&a, &b}, {3, 1}), 0u);
    EXPECT_EQ(Indices(3), (std::vector<uint32_t>{0}));
    EXPECT_EQ(Indices(1), (std::vector<uint32_t>{1, 0}));
    EXPECT_EQ(SetList(GFX_DESC_SAMPLER), (std::vector<uint8_t>{3, 1})) << "in the order the sets were added";
    EXPECT_EQ(pl.kinds[GFX_DESC_SAMPLER].merged_size, 80u) << "two samplers: 64 + 16";
    EXPECT_EQ(pl.kinds[GFX_DESC_STORAGE_BUFFER].merged_size, 32u) << "storage buffers are always merged";
    EXPECT_EQ(pl.sets[1].last_indices[GFX_DESC_SAMPLER], 1u);
    EXPECT_EQ(pl.sets[3].last_indices[GFX_DESC_STORAGE_BUFFER], kNone) << "nothing reached yet";
    // The mask has the uniform buffer bit 0x8 besides 0x1 for samplers and 0x10 for storage
    // buffers, although neither set binds a uniform buffer.
    EXPECT_EQ(pl.kind_mask, 0x19u);
    EXPECT_EQ(pl.set_mask, 0xAu);
    // The flags of the sets are combined: 0x2 | 0x4 = 0x6.
    EXPECT_EQ(pl.layout_flags, 0x6u);

    memset(&pl, 0, sizeof(pl));
    ASSERT_EQ(Init({&a}, {0}), 0u);
    EXPECT_EQ(Indices(0), (std::vector<uint32_t>{0}));
    // A merged size of 0 means that no merged table is needed, because the kind comes from one set
    // and its block can be used directly.
    EXPECT_EQ(pl.kinds[GFX_DESC_SAMPLER].merged_size, 0u) << "one set: used in place";
    EXPECT_EQ(pl.kinds[GFX_DESC_STORAGE_BUFFER].merged_size, 0u);
}

TEST_F(GfxPipelineLayoutTest, InlineBlocksFollowEverySetUniformBuffer)
{
    SetLayout set({Binding(3, 1), Binding(6, 20), Binding(3, 1)});
    ASSERT_EQ(Init({&set}, {0}), 0u);
    // The inline block stands between the two buffers in the set but is numbered after both: the
    // buffers take 14 and 15, the block 16. It cannot get its index until the uniform buffers have
    // been counted.
    EXPECT_EQ(Indices(0), (std::vector<uint32_t>{14, 16, 15}));
    EXPECT_EQ(pl.sets[0].last_indices[GFX_DESC_INLINE_UNIFORMS], 16u);
    EXPECT_EQ(pl.sets[0].counts[GFX_DESC_INLINE_UNIFORMS], 2u) << "units";
    EXPECT_EQ(pl.kinds[GFX_DESC_INLINE_UNIFORMS].total_count, 2u);
    EXPECT_EQ(pl.kinds[GFX_DESC_INLINE_UNIFORMS].inline_block_count, 1u);
    // The merged size depends on the number of blocks, not on their units: one block needs 8
    // bytes, rounded up to 16. This is why blocks and units are counted separately.
    EXPECT_EQ(pl.kinds[GFX_DESC_INLINE_UNIFORMS].merged_size, 16u);
    EXPECT_EQ(pl.kind_mask, 0x48u);

    // A later set's uniform buffers still come before every inline block,
    // and each set's last inline index is the one its blocks really reach.
    SetLayout first({Binding(3, 2), Binding(6, 40)});
    SetLayout second({Binding(6, 0), Binding(3, 1), Binding(6, 17)});
    memset(&pl, 0, sizeof(pl));
    // The buffers take 14 and 15 in set 0 and 16 in set 2, and only then do the inline blocks get
    // 17 and 18. The merged uniform buffer table has the 14 reserved entries and three more, 17 in
    // all, and does not include the inline blocks.
    ASSERT_EQ(Init({&first, &second}, {0, 2}), 0u);
    EXPECT_EQ(Indices(0), (std::vector<uint32_t>{14, 17}));
    EXPECT_EQ(Indices(2), (std::vector<uint32_t>{kNone, 16, 18})) << "an empty block is not numbered";
    EXPECT_EQ(pl.sets[0].last_indices[GFX_DESC_INLINE_UNIFORMS], 17u);
    EXPECT_EQ(pl.sets[2].last_indices[GFX_DESC_INLINE_UNIFORMS], 18u);
    EXPECT_EQ(pl.kinds[GFX_DESC_INLINE_UNIFORMS].inline_block_count, 2u);
    EXPECT_EQ(pl.kinds[GFX_DESC_INLINE_UNIFORMS].merged_size, 16u);
    EXPECT_EQ(SetList(GFX_DESC_INLINE_UNIFORMS), (std::vector<uint8_t>{0, 2}));
    EXPECT_EQ(pl.kinds[GFX_DESC_UNIFORM_BUFFER].merged_size, 17u * 8);
}

TEST_F(GfxPipelineLayoutTest, LinkedBindingsReportTheirPartnersIndex)
{
    SetLayout other({Binding(0, 3)});
    // The last argument of Binding names a partner by its position in the same set. Binding 0
    // links to binding 2, a sampler pair that starts at index 3 because the other set has used 0
    // to 2. The partner is listed later, so a link can be resolved only after the partner has been
    // numbered. Position 9 lies outside the four bindings.
    SetLayout set({Binding(1, 1, kNone, 2), Binding(1, 1, kNone, 9), Binding(0, 2), Binding(1, 1)});
    ASSERT_EQ(Init({&other, &set}, {0, 1}), 0u);
    EXPECT_EQ(Indices(1), (std::vector<uint32_t>{0, 1, 3, 2}));
    const gfx_pipeline_layout_set &s = pl.sets[1];
    EXPECT_EQ(std::vector<uint32_t>(s.linked_indices, s.linked_indices + 4),
              (std::vector<uint32_t>{3, kNone, kNone, kNone}))
        << "a link outside the set is none";
}

TEST_F(GfxPipelineLayoutTest, EmptySetsAndAnEmptyListChangeLittle)
{
    SetLayout empty({}, true, 0x80);
    SetLayout zero({Binding(2, 0)}, true, 0x40);
    SetLayout images({Binding(2, 1)});
    // Set numbers 4, 0 and 5 give the mask 0x10 | 0x01 | 0x20 = 0x31, so even an empty set has its
    // bit.
    ASSERT_EQ(Init({&empty, &zero, &images}, {4, 0, 5}), 0u);
    EXPECT_EQ(pl.set_mask, 0x31u);
    for (uint32_t k = 0; k < GFX_DESC_KIND_COUNT; k++)
        EXPECT_EQ(pl.sets[4].last_indices[k], kNone) << k;
    // The two empty-looking sets differ here: the one whose only binding has count 0 still adds
    // its 0x40, while the one with no bindings does not add its 0x80.
    EXPECT_EQ(pl.layout_flags, 0x40u) << "a set without bindings adds no flags";
    EXPECT_EQ(pl.sets[0].last_indices[GFX_DESC_STORAGE_IMAGE], kNone) << "a binding of count 0 numbers nothing";
    EXPECT_EQ(Indices(0), (std::vector<uint32_t>{kNone}));
    EXPECT_EQ(Indices(5), (std::vector<uint32_t>{0}));
    EXPECT_EQ(SetList(GFX_DESC_STORAGE_IMAGE), (std::vector<uint8_t>{5}));

    memset(&pl, 0, sizeof(pl));
    // A made-up value that shows whether an empty list writes to the kind mask.
    pl.kind_mask = 0xAB;
    ASSERT_EQ(Init({}, {}, 1), 0u);
    EXPECT_EQ(pl.kind_mask, 0xABu) << "left as the caller had it";
    EXPECT_EQ(pl.type, 0u) << "type 1 is stored as 0";
    EXPECT_EQ(pl.set_count, 0u);
    EXPECT_EQ(pl.set_mask, 0u);
}

TEST_F(GfxPipelineLayoutTest, AFailedAllocationReturnsTwoAndKeepsTheSetsDone)
{
    SetLayout a({Binding(0, 1), Binding(3, 1)});
    SetLayout b({Binding(0, 2)});
    host.budget = 2; // the first set's arrays and the tracking array
    // The budget runs out at the second set's arrays. What was numbered for the first set stays
    // usable, and the second set already has its bit in the mask but no index array, so a caller
    // that gets 2 cannot take set_mask as proof that a set is complete.
    ASSERT_EQ(Init({&a, &b}, {0, 1}), 2u);
    EXPECT_EQ(Indices(0), (std::vector<uint32_t>{0, 14}));
    EXPECT_EQ(pl.sets[0].last_indices[GFX_DESC_UNIFORM_BUFFER], 14u);
    EXPECT_EQ(SetList(GFX_DESC_SAMPLER), (std::vector<uint8_t>{0}));
    EXPECT_EQ(pl.set_mask, 0x3u);
    EXPECT_EQ(pl.sets[1].binding_indices, nullptr);
}

TEST_F(GfxPipelineLayoutTest, SetListsThatDoNotFitAreRefusedUntouched)
{
    SetLayout s({Binding(0, 1)});
    struct Case {
        const char *what;
        std::vector<uint32_t> indices;
    };
    for (const Case &c : {Case{"six sets", {0, 1, 2, 3, 4, 5}}, Case{"index 6", {6}}, Case{"index twice", {1, 1}}}) {
        // The structure is filled with a pattern so that any byte written before the refusal is
        // found by the comparison. The arguments therefore have to be checked before the first
        // write.
        memset(&pl, 0x5C, sizeof(pl));
        std::vector<const SetLayout *> sets(c.indices.size(), &s);
        EXPECT_EQ(Init(sets, c.indices), 3u) << c.what;
        std::vector<uint8_t> bytes(sizeof(pl), 0x5C);
        EXPECT_EQ(memcmp(&pl, bytes.data(), sizeof(pl)), 0) << c.what;
    }
}

TEST_F(GfxPipelineLayoutTest, ResourceLayoutsHoldOneLayoutPerStageOrOneShared)
{
    SetLayout s({Binding(4, 1)});
    const gfx_descriptor_set_layout *layouts[] = {&s.layout};
    uint32_t compute = 0;
    uint32_t fragment = 4;
    gfx_resource_layout rl;
    memset(&rl, 0, sizeof(rl));
    // The resource layout's init is not what sets these types. They are filled in here so that
    // slots which no add has reached can be told from used ones.
    for (gfx_pipeline_layout &l : rl.layouts)
        l.type = GFX_PIPELINE_LAYOUT_UNSET;
    // Preset to show that init clears the mask.
    rl.stage_mask = 0xFF;
    gfx_resource_layout_init(&rl, GFX_RESOURCE_LAYOUT_PER_STAGE);
    EXPECT_EQ(rl.stage_mask, 0u);
    // The last argument is the stage. With one layout per stage it selects the slot, so stages 4
    // and 5 fill slots 4 and 5 and set the bits 0x10 and 0x20.
    ASSERT_EQ(gfx_resource_layout_add(&rl, &linear, layouts, &fragment, 1, 0, 2, 4), 0u);
    ASSERT_EQ(gfx_resource_layout_add(&rl, &linear, layouts, &compute, 1, 0, 2, 5), 0u);
    EXPECT_EQ(rl.stage_mask, 0x30u);
    EXPECT_EQ(rl.layouts[4].set_mask, 1u << 4);
    EXPECT_EQ(rl.layouts[5].set_mask, 1u);
    EXPECT_EQ(rl.layouts[4].type, 2u);
    EXPECT_EQ(rl.layouts[0].type, GFX_PIPELINE_LAYOUT_UNSET) << "stages not added stay unset";
    // Stage 6 has no slot; the refusal leaves the mask as it was.
    EXPECT_EQ(gfx_resource_layout_add(&rl, &linear, layouts, &compute, 1, 0, 2, 6), 3u);
    EXPECT_EQ(rl.stage_mask, 0x30u);

    gfx_resource_layout_init(&rl, 0);
    // The same stage 4 now goes to slot 0 and sets bit 0, because a shared layout ignores the
    // stage number.
    ASSERT_EQ(gfx_resource_layout_add(&rl, &linear, layouts, &fragment, 1, 0, 2, 4), 0u);
    EXPECT_EQ(rl.stage_mask, 1u) << "one shared layout in slot 0";
    EXPECT_EQ(rl.layouts[0].set_mask, 1u << 4);

    host.budget = 0;
    // The pipeline layout's error code for a failed allocation reaches the caller unchanged.
    EXPECT_EQ(gfx_resource_layout_add(&rl, &linear, layouts, &fragment, 1, 0, 2, 4), 2u) << "passed on";
}

// The set `set` holds textures and samplers, kind mask 0x3, and `other` holds uniform and storage
// buffers, 0x18. Both use one integer as their memory, since these tests compare pointers and
// masks and do not read descriptors.
class GfxBindingTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        memset(&table, 0, sizeof(table));
        memset(&rl, 0, sizeof(rl));
        set = {&memory, &textures.layout};
        other = {&memory, &buffers.layout};
    }

    SetLayout textures{{Binding(1, 2), Binding(0, 1)}};
    SetLayout buffers{{Binding(3, 1), Binding(4, 1)}};
    uint64_t memory = 0;
    gfx_descriptor_set set, other;
    gfx_binding_table table;
    gfx_resource_layout rl;
};

TEST_F(GfxBindingTest, BindingStoresTheSetAndMarksTheStagesOfTheLayout)
{
    const uint32_t offsets[] = {16};
    gfx_bound_set &slot = table.points[GFX_BIND_POINT_GRAPHICS].sets[2];
    // Offsets left from an earlier binding must not apply to the new set, so binding has to reset
    // both pointers.
    slot.uniform_buffer_offsets = offsets;
    slot.storage_buffer_offsets = offsets;
    // All five set bits are on, so that a bit cleared by binding can be seen.
    for (gfx_stage_resources &s : table.stages)
        s.merged_sets = 0x1F;

    ASSERT_EQ(gfx_binding_state_bind_set(2, &set, &table, GFX_BIND_POINT_GRAPHICS, &rl), 0u);
    EXPECT_EQ(slot.set, &set);
    EXPECT_EQ(slot.uniform_buffer_offsets, nullptr);
    EXPECT_EQ(slot.storage_buffer_offsets, nullptr);
    for (const gfx_stage_resources &s : table.stages) {
        EXPECT_EQ(s.dirty_kinds, 0u) << "an empty stage mask marks nothing";
        EXPECT_EQ(s.merged_sets, 0x1Fu);
    }

    // 0x21 selects stages 0 and 5. Binding set 2 clears bit 2 of their merged sets, 0x1F & ~0x4 =
    // 0x1B, and adds the set's kinds 0x3 to the dirty ones; the other stages keep their state.
    rl.stage_mask = 0x21;
    ASSERT_EQ(gfx_binding_state_bind_set(2, &set, &table, GFX_BIND_POINT_COMPUTE, &rl), 0u);
    EXPECT_EQ(table.points[GFX_BIND_POINT_COMPUTE].sets[2].set, &set);
    for (uint32_t stage = 0; stage < GFX_STAGE_COUNT; stage++) {
        bool marked = stage == 0 || stage == 5;
        EXPECT_EQ(table.stages[stage].dirty_kinds, marked ? 0x3u : 0u) << stage;
        EXPECT_EQ(table.stages[stage].merged_sets, marked ? 0x1Bu : 0x1Fu) << stage;
    }

    EXPECT_EQ(gfx_binding_state_bind_set(5, &set, &table, GFX_BIND_POINT_GRAPHICS, &rl), 3u) << "no slot 5";
    EXPECT_EQ(gfx_binding_state_bind_set(0, &set, &table, 2, &rl), 3u) << "no third bind point";
    EXPECT_EQ(table.stages[1].dirty_kinds, 0u);
}

TEST_F(GfxBindingTest, PendingKindsComeFromBoundUsedUnmergedSetsUntilTheLayoutIsCovered)
{
    gfx_bind_point &point = table.points[GFX_BIND_POINT_COMPUTE];
    SetLayout images({Binding(2, 1)});
    gfx_descriptor_set image_set = {&memory, &images.layout};
    point.sets[0].set = &image_set; // not used by the program
    point.sets[1].set = &other;     // already merged
    point.sets[3].set = &set;
    point.sets[4].set = &image_set;
    // Usage 0x1E names sets 1 to 4. Set 2 is among them but was left null, so a used set with
    // nothing bound has to be skipped. That leaves sets 3 and 4, with kinds 0x3 | 0x4 = 0x7.
    point.set_usage = 0x1E;
    gfx_stage_resources &stage = table.stages[5];
    stage.merged_sets = 0x2;

    gfx_pipeline_layout layout;
    memset(&layout, 0, sizeof(layout));
    layout.kind_mask = 0x7;
    gfx_stage_descriptors_mark_pending(&stage, &layout, &table, GFX_BIND_POINT_COMPUTE);
    EXPECT_EQ(stage.dirty_kinds, 0x7u) << "sets 3 and 4";

    // Cleared between the checks because marking adds bits and would otherwise keep those of the
    // previous call.
    stage.dirty_kinds = 0;
    layout.kind_mask = 0x3;
    gfx_stage_descriptors_mark_pending(&stage, &layout, &table, GFX_BIND_POINT_COMPUTE);
    EXPECT_EQ(stage.dirty_kinds, 0x3u) << "set 3 covers the layout's kinds: set 4 is not looked at";

    stage.dirty_kinds = 0;
    // With no set recorded as merged, the result of 0 can come only from the empty graphics bind
    // point.
    stage.merged_sets = 0;
    gfx_stage_descriptors_mark_pending(&stage, &layout, &table, GFX_BIND_POINT_GRAPHICS);
    EXPECT_EQ(stage.dirty_kinds, 0u) << "nothing bound at the other bind point";
}

} // namespace
