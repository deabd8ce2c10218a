/*
 * Checks the table that turns a format id into hardware words, feature masks, sample counts and
 * swizzles, together with the lookups that answer from it. The table is built once per process
 * from a template, and the tile buffer budget at that moment decides the sample counts. Tests that
 * need the very first build therefore run in a child process, and the test that changes the budget
 * globals puts them back. Later tests cover id classification, YUV planes and ASTC sizes, and end
 * with the render-target codes and the descriptor bytes packed from them.
 */
#include <gtest/gtest.h>

#include <string.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "surfaces/vexa_cobj_format.h"
#include "surfaces/vexa_cobj_format_gfx.h"
#include "surfaces/vexa_cobj_gpu_format.h"
#include "surfaces/vexa_cobj_gpu_format_internal.h"

namespace {

// Pins full entries for ids that each show something different. Id 151 has separate view and
// storage words, id 156 has tiled but no linear features, and id 105 has buffer features only.
TEST(CobjGpuFormat, TellingRows)
{
    struct row {
        uint16_t id;
        uint32_t view, storage, linear, tiled, buffer;
        // A mask in which the bit value is the sample count: 0x1D is 1 + 4 + 8 + 16, and 0x0D
        // stops at 8. Two samples appear in none of the masks.
        uint8_t samples, comps;
        uint32_t flags;
        // Swizzle values 0 to 3 pick a component. The inverse records which output reads a
        // component: id 3 has {1, 2, 3, 0}, so component 0 is read by output 3 and the inverse
        // starts with 3. If several outputs read the same one, the last wins, which gives id 217 a
        // 2 in front.
        uint8_t swz[4], inv[4];
    };
    static const row rows[] = {
        {12, 0x0A3010, 0x0A3010, 0x6DD83, 0x6DD83, 0x48, 0x1D, 1, 0, {0, 4, 4, 5}, {0, 4, 4, 5}},
        {19, 0x0AB010, 0x0AB010, 0x106DD83, 0x106DD83, 0x48, 0x1D, 2, 0, {0, 1, 4, 5}, {0, 1, 4, 5}},
        {40, 0x0BB000, 0x0BB000, 0x6DD83, 0x6DD83, 0x58, 0x1D, 4, 0x20, {0, 1, 2, 3}, {0, 1, 2, 3}},
        {46, 0x1BB000, 0x1BB000, 0x6DD83, 0x6DD83, 0, 0x1D, 4, 0x22, {0, 1, 2, 3}, {0, 1, 2, 3}},
        {47, 0x0BB004, 0x0BB004, 0x6DD83, 0x6DD83, 0x58, 0x1D, 4, 0, {2, 1, 0, 3}, {2, 1, 0, 3}},
        {3, 0x0BA008, 0x0BA008, 0x6DC83, 0x6DC83, 0, 0x1D, 4, 0, {1, 2, 3, 0}, {3, 0, 1, 2}},
        {6, 0x040014, 0x040014, 0x6DD83, 0x6DD83, 0, 0x1D, 3, 0, {2, 1, 0, 5}, {2, 1, 0, 5}},
        {97, 0x0BC000, 0x0BC000, 0x2CD83, 0x2CD83, 0x58, 0x0D, 4, 0x20, {0, 1, 2, 3}, {0, 1, 2, 3}},
        {105, 0x065010, 0x0C5010, 0, 0, 0x40, 0, 1, 0, {0, 4, 4, 5}, {0, 4, 4, 5}},
        {108, 0x085010, 0x085010, 0xCC87, 0xCC87, 0x78, 0x1D, 1, 0x8, {0, 4, 4, 5}, {0, 4, 4, 5}},
        {151, 0x04D010, 0x05E010, 0xDE01, 0xDE01, 0, 0x1D, 1, 0x80, {0, 4, 4, 5}, {0, 4, 4, 5}},
        {155, 0x04D010, 0x04D010, 0xDE01, 0xDE01, 0, 0x1D, 2, 0x180, {0, 1, 4, 5}, {0, 1, 4, 5}},
        {156, 0x04D010, 0x04D010, 0, 0xDE01, 0, 0x1D, 2, 0x180, {0, 1, 4, 5}, {0, 1, 4, 5}},
        {168, 0x017000, 0x017000, 0xD401, 0xD401, 0, 0x01, 4, 0x44, {0, 1, 2, 3}, {0, 1, 2, 3}},
        {217, 0x0A30E3, 0x0A30E3, 0x5401, 0x5401, 0, 0x01, 1, 0, {0, 0, 0, 5}, {2, 4, 4, 5}},
        {219, 0x01A0E5, 0x01A0E5, 0x5C81, 0x5C81, 0, 0x01, 1, 0, {4, 4, 4, 0}, {3, 4, 4, 5}},
        {227, 0x0BB018, 0x0BB018, 0xDD81, 0xDD81, 0, 0x1D, 3, 0, {1, 2, 3, 5}, {5, 0, 1, 2}},
        {238, 0x026000, 0x026000, 0xC6DC81, 0xC6DC81, 0, 0x01, 3, 0x601, {0, 1, 2, 3}, {0, 1, 2, 3}},
        {239, 0x026000, 0x01B000, 0, 0x86DC81, 0, 0x01, 3, 0x601, {0, 1, 2, 3}, {0, 1, 2, 3}},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(::testing::Message() << "id " << r.id);
        const cobj_gpu_format_desc *d = cobj_gpu_format_get_desc(r.id);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->view_format, r.view);
        EXPECT_EQ(cobj_gpu_format_get_hw_format(r.id), r.view);
        EXPECT_EQ(cobj_gpu_format_get_storage_format(r.id), r.storage);
        EXPECT_EQ(d->linear_features, r.linear);
        EXPECT_EQ(d->tiled_features, r.tiled);
        EXPECT_EQ(d->buffer_features, r.buffer);
        EXPECT_EQ(d->sample_counts, r.samples);
        EXPECT_EQ(d->component_count, r.comps);
        EXPECT_EQ(d->flags, r.flags);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(d->swizzle[i], r.swz[i]);
            EXPECT_EQ(d->inverse_swizzle[i], r.inv[i]);
        }
    }
}

// Shows how a texel's byte cost limits its sample counts. The expected masks fit the rule cost x
// samples x 128 <= budget, with one sample kept whatever the budget.
TEST(CobjGpuFormat, SampleCountsFromTheBudget)
{
    // R8G8B8A8_UNORM, R16G16B16A16_SFLOAT, R32G32B32A32_SFLOAT.
    EXPECT_EQ(cobj_gpu_format_get_desc(40)->sample_counts, 0x1D);
    // With 8192 a 4-byte texel reaches 4 x 16 x 128 = 8192 and keeps 16 samples, an 8-byte texel
    // stops at 8 and a 16-byte texel at 4.
    EXPECT_EQ(gfx_tile_buffer_budget, 8192u);
    EXPECT_EQ(gfx_tile_buffer_budget_companion, 1024u);
    EXPECT_EQ(cobj_gpu_format_get_desc(103)->sample_counts, 0x0D);
    EXPECT_EQ(cobj_gpu_format_get_desc(131)->sample_counts, 0x05);
    EXPECT_EQ(cobj_gpu_format_get_desc(238)->sample_counts, 0x01);
    EXPECT_EQ(cobj_gpu_format_get_desc(158)->sample_counts, 0x01);

    struct row {
        uint32_t budget;
        uint8_t cost4, cost8, cost16;
    };
    // The 8191 row sits one below a limit: 4-byte texels lose 16 samples there, although they keep
    // 8 just as they do at 4096.
    static const row rows[] = {
        {1024, 0x01, 0x01, 0x01}, {2048, 0x05, 0x01, 0x01},  {4096, 0x0D, 0x05, 0x01},
        {8191, 0x0D, 0x05, 0x01}, {16384, 0x1D, 0x1D, 0x0D}, {65536, 0x1D, 0x1D, 0x1D},
    };
    // A private table is filled for each budget, so the shared table keeps the counts from its own
    // build. The entries are overwritten on every pass.
    auto t = std::make_unique<cobj_gpu_format_table>();
    for (const row &r : rows) {
        cobjp_gpu_format_table_fill(t.get(), r.budget);
        EXPECT_EQ(t->entries[40].sample_counts, r.cost4) << r.budget;
        EXPECT_EQ(t->entries[97].sample_counts, r.cost8) << r.budget;
        EXPECT_EQ(t->entries[129].sample_counts, r.cost16) << r.budget;
        // Neither of these depends on the budget: block-compressed id 168 is fixed at one sample,
        // and id 105 has no sample count at all.
        EXPECT_EQ(t->entries[168].sample_counts, 0x01) << r.budget;
        EXPECT_EQ(t->entries[105].sample_counts, 0) << r.budget;
    }
    // The template keeps the costs for the build to resolve.
    EXPECT_EQ(cobj_gpu_format_template[40].sample_counts, 0x84);
    EXPECT_EQ(cobj_gpu_format_template[97].sample_counts, 0x88);
    EXPECT_EQ(cobj_gpu_format_template[129].sample_counts, 0x90);
    EXPECT_EQ(cobj_gpu_format_template[40].view_format, 40u);
}

// A budget that is already non-zero makes the initialiser leave both globals alone, even the odd
// companion value 7. A zero budget makes it write both defaults.
TEST(CobjGpuFormat, BudgetIsOnlySetWhenZero)
{
    uint32_t saved = gfx_tile_buffer_budget, saved_c = gfx_tile_buffer_budget_companion;
    gfx_tile_buffer_budget = 4096;
    gfx_tile_buffer_budget_companion = 7;
    gfx_tile_buffer_budget_init();
    EXPECT_EQ(gfx_tile_buffer_budget, 4096u);
    EXPECT_EQ(gfx_tile_buffer_budget_companion, 7u);
    gfx_tile_buffer_budget = 0;
    gfx_tile_buffer_budget_init();
    EXPECT_EQ(gfx_tile_buffer_budget, 8192u);
    EXPECT_EQ(gfx_tile_buffer_budget_companion, 1024u);
    // The sample count test compares these globals with their defaults, so they must be restored
    // whatever order the tests run in.
    gfx_tile_buffer_budget = saved;
    gfx_tile_buffer_budget_companion = saved_c;
}

// Runs in a fresh process, so the threads race for the very first build.
[[noreturn]] void race_first_build()
{
    if (cobjp_gpu_format_table_build_count() != 0)
        _exit(2);
    constexpr int kThreads = 16;
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    // Sized up front so that each thread writes only its own slot. No lock is needed, because the
    // slots are read after the joins.
    std::vector<const cobj_gpu_format_table *> seen(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&, i] {
            // Counts the thread as arrived and then holds it at the gate. Without the gate the
            // first thread could finish the build before the others have even started.
            ready.fetch_add(1);
            while (!go.load())
                std::this_thread::yield();
            cobj_gpu_format_table_init_once();
            seen[i] = cobj_gpu_format_table_get();
        });
    // The gate opens only when the last thread has checked in, so that the calls to init_once
    // overlap as closely as possible.
    while (ready.load() != kThreads)
        std::this_thread::yield();
    go.store(true);
    for (auto &t : threads)
        t.join();
    bool same = true;
    for (int i = 0; i < kThreads; ++i)
        same = same && seen[i] == seen[0];
    // Looks at a resolved view word, since a pointer to a table that is not filled yet would still
    // be the same for all threads.
    bool built = seen[0] && seen[0]->entries[40].view_format == 0x0BB000u;
    _exit(cobjp_gpu_format_table_build_count() == 1 && same && built ? 0 : 1);
}

// The threadsafe style starts the test binary again for the child, which is what gives
// race_first_build an unbuilt table. Anything that builds the table ahead of EXPECT_EXIT would
// also run in that child and turn the result into exit code 2.
TEST(CobjGpuFormatOnceDeathTest, ConcurrentFirstBuildsBuildOnce)
{
#ifdef GTEST_FLAG_SET
    GTEST_FLAG_SET(death_test_style, "threadsafe");
#else
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
#endif
    EXPECT_EXIT(race_first_build(), ::testing::ExitedWithCode(0), "");
    // And in this process, after whatever built it first.
    cobj_gpu_format_table_init_once();
    // The count stays at 1 however many earlier tests used the table, because init_once does
    // nothing after the first build.
    EXPECT_EQ(cobjp_gpu_format_table_build_count(), 1u);
}

// A budget the device set before the first build is the one the build reads.
[[noreturn]] void build_with_budget()
{
    if (cobjp_gpu_format_table_build_count() != 0)
        _exit(2);
    gfx_tile_buffer_budget = 2048;
    cobj_gpu_format_table_init_once();
    const cobj_gpu_format_table *t = cobj_gpu_format_table_get();
    // The budget is read again afterwards to show that the build did not replace it with the
    // default.
    bool ok = gfx_tile_buffer_budget == 2048 && t->entries[40].sample_counts == 0x05 &&
              t->entries[97].sample_counts == 0x01 && t->entries[168].sample_counts == 0x01;
    _exit(ok ? 0 : 1);
}

TEST(CobjGpuFormatOnceDeathTest, BudgetSetBeforeTheBuild)
{
#ifdef GTEST_FLAG_SET
    GTEST_FLAG_SET(death_test_style, "threadsafe");
#else
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
#endif
    EXPECT_EXIT(build_with_budget(), ::testing::ExitedWithCode(0), "");
}

// Holds each table entry against the hardware format queries, so an id whose flags, plane count or
// storage word disagree with its code is caught even without a row of its own.
TEST(CobjGpuFormat, TableInvariants)
{
    for (uint16_t id = 0; id < COBJ_GPU_FORMAT_COUNT; ++id) {
        SCOPED_TRACE(::testing::Message() << "id " << id);
        const cobj_gpu_format_desc *d = cobj_gpu_format_get_desc(id);
        uint32_t view = d->view_format, storage = cobj_gpu_format_get_storage_format(id);
        // Ids from 264 up may have flags and sample counts without a hardware word, so the check
        // for an empty entry leaves them out. Their values are pinned after the loop.
        bool special = id >= 264;
        if (view == 0) {
            EXPECT_EQ(storage, 0u);
            if (!special) {
                EXPECT_EQ(d->flags, 0u);
                EXPECT_EQ(d->sample_counts, 0);
                EXPECT_EQ(d->linear_features | d->tiled_features | d->buffer_features, 0u);
            }
            // The remaining checks need a real code. A zero word has code 0, which the format
            // queries do not support.
            continue;
        }
        // Whatever an id is stored as must be a surface format the queries
        // know, with the id's plane count and sRGB-ness.
        cobj_format f = (cobj_format)storage | (cobj_format)COBJ_LAYOUT_TILED << 23;
        EXPECT_TRUE(cobj_format_is_supported(&f));
        EXPECT_EQ(cobj_format_get_plane_count(&f), cobj_gpu_format_get_plane_count(id, nullptr));
        EXPECT_EQ((d->flags & COBJ_GPU_FORMAT_YUV) != 0, cobj_format_is_yuv(&f) != 0);
        // The odd ids from 196 to 215 are the sRGB halves of the 3D ASTC pairs. Their view word
        // has no sRGB bit, since the code alone carries it, so the flag is expected from the id.
        bool srgb3d = id >= 196 && id <= 215 && (id & 1);
        EXPECT_EQ((d->flags & COBJ_GPU_FORMAT_SRGB) != 0, ((view >> 20) & 1) || srgb3d);
        EXPECT_EQ((d->flags & COBJ_GPU_FORMAT_BLOCK_COMPRESSED) != 0, cobj_format_is_compressed(&f) != 0);
        // A leftover 0x80 would be a template cost that the build did not resolve.
        EXPECT_EQ(d->sample_counts & 0x80, 0);
        EXPECT_NE(d->component_count, 0);
        // A mask above 1 has a bit beyond single sampling. Such a colour id must have some
        // render-target code, while depth-stencil ids are exempt because they do not get theirs
        // from this lookup.
        if (d->sample_counts > 1 && !cobj_gpu_format_is_depth_stencil(id)) {
            cobj_rt_formats rt;
            cobj_gpu_format_get_rt_formats(id, &rt);
            EXPECT_NE(rt.write_back | rt.tile_class, 0u) << "multisampled colour without a render-target code";
        }
    }
    EXPECT_EQ(cobj_gpu_format_get_desc(266)->flags, 0x20u);
    EXPECT_EQ(cobj_gpu_format_get_desc(264)->sample_counts, 0x01);
    EXPECT_EQ(cobj_gpu_format_get_desc(265)->flags, 0x601u);
    EXPECT_EQ(cobj_gpu_format_get_desc(267), nullptr);
}

// Id 0 is a valid argument that means no format: its descriptor exists but is entirely zero, and
// the lookups answer 0 where other ids give a real value.
TEST(CobjGpuFormat, IdZero)
{
    const cobj_gpu_format_desc *d = cobj_gpu_format_get_desc(0);
    cobj_gpu_format_desc zero{};
    EXPECT_EQ(memcmp(d, &zero, sizeof zero), 0);
    uint32_t inv[4];
    EXPECT_EQ(cobj_gpu_format_get_inverse_swizzle(0, inv), 0u);
    EXPECT_EQ(cobj_gpu_format_get_plane_bytes_per_block(0, 0), 0u);
    EXPECT_EQ(cobj_gpu_format_get_compressible_variant(0), 0);
    EXPECT_EQ(cobj_gpu_format_get_copy_class(0), 0);
    EXPECT_EQ(cobj_gpu_format_integer_class(0), 0u);
    EXPECT_EQ(cobj_gpu_format_get_unorm_bits(0), 0u);
    EXPECT_EQ(cobj_gpu_format_is_depth_stencil(0), 0);
}

// Block sizes in bytes for one plane. Id 239 packs a 2 x 2 block of 48 bits into 6 bytes, and
// plane 1 of id 238 is a 2-byte chroma pair. A plane the id does not have gives 0.
TEST(CobjGpuFormat, PlaneBytesPerBlock)
{
    struct row {
        uint16_t id;
        uint32_t plane, bytes;
    };
    static const row rows[] = {
        {40, 0, 4},   {12, 0, 1},   {131, 0, 16}, {124, 0, 12}, {238, 0, 1}, {238, 1, 2}, {237, 2, 1},
        {168, 0, 16}, {195, 0, 16}, {205, 0, 16}, {158, 0, 8},  {155, 0, 4}, {239, 0, 6}, {40, 1, 0},
    };
    for (const row &r : rows) {
        EXPECT_EQ(cobj_gpu_format_get_plane_bytes_per_block(r.id, r.plane), r.bytes) << r.id << "/" << r.plane;
        // The second call answers from the cache with the same value.
        EXPECT_EQ(cobj_gpu_format_get_plane_bytes_per_block(r.id, r.plane), r.bytes);
    }
    // Read after the loop has asked for id 40, so the cached field must be filled by now. Plane 4
    // in the next check has no valid answer and must give 0.
    EXPECT_EQ(cobj_gpu_format_get_desc(40)->plane_block_bytes[0], 4);
    EXPECT_EQ(cobj_gpu_format_get_plane_bytes_per_block(40, 4), 0u);
}

// Only 4, 8 and 16 samples have a pattern of their own; any other count, 2 included, falls back to
// pattern 0.
TEST(CobjGpuFormat, SamplePatterns)
{
    static const uint32_t counts[][2] = {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 2}, {8, 3}, {16, 4}, {32, 0}};
    for (auto c : counts)
        EXPECT_EQ(cobj_sample_count_to_pattern(c[0]), c[1]) << c[0];
    // Columns are the raw code, its sanitised form and its sample count. Code 1 becomes 0 when
    // sanitised but still counts as 4 samples, so the count has to be taken from the raw code.
    static const uint32_t codes[][3] = {{0, 0, 1}, {1, 0, 4}, {2, 2, 4}, {3, 3, 8}, {4, 4, 16}, {5, 0, 1}};
    for (auto c : codes) {
        EXPECT_EQ(cobj_sample_pattern_sanitise(c[0]), c[1]) << c[0];
        EXPECT_EQ(cobj_sample_pattern_to_sample_count(c[0]), c[2]) << c[0];
    }
}

TEST(CobjGpuFormat, IdClassesAndVariants)
{
    static const uint16_t uints[] = {16, 23,  30,  37,  44,  51,  58,  68,  74,  80,  87,
                                     94, 101, 108, 115, 122, 129, 132, 135, 138, 141, 153};
    static const uint16_t sints[] = {17, 24,  31,  38,  45,  52,  59,  69,  75,  81, 88,
                                     95, 102, 109, 116, 123, 130, 133, 136, 139, 142};
    // Starts at zero so that ids in neither list are expected to have class 0. The loop then
    // covers the whole id range, and an id wrongly classed as integer fails as well.
    int classes[COBJ_GPU_FORMAT_COUNT] = {};
    for (uint16_t id : uints)
        classes[id] = 2;
    for (uint16_t id : sints)
        classes[id] = 1;
    for (uint16_t id = 0; id < COBJ_GPU_FORMAT_COUNT; ++id)
        EXPECT_EQ(cobj_gpu_format_integer_class(id), (uint32_t)classes[id]) << id;

    // Ids that differ only in component order share one target, and sRGB is kept: 47 goes to 40,
    // and its sRGB form 53 goes to 46. Targets map to themselves, so applying the lookup twice
    // changes nothing.
    static const uint16_t variants[][2] = {{2, 5},   {3, 5},   {4, 5},   {5, 5},   {6, 7},   {8, 11},
                                           {10, 11}, {33, 26}, {39, 32}, {47, 40}, {54, 40}, {61, 40},
                                           {53, 46}, {60, 46}, {62, 46}, {64, 70}, {70, 70}, {12, 12}};
    for (auto v : variants)
        EXPECT_EQ(cobj_gpu_format_get_compressible_variant(v[0]), v[1]) << v[0];

    // Multi-plane ids go to the one-plane storage id with the same subsampling and depth: 237 to
    // 239 for 8-bit 420, 247 to 260 for 10-bit 420. A result of 0 means there is no such variant.
    static const uint16_t yuv[][2] = {{235, 262}, {236, 0},   {237, 239}, {240, 239}, {242, 262},
                                      {244, 261}, {247, 260}, {260, 260}, {261, 261}, {262, 262},
                                      {264, 261}, {265, 260}, {234, 0},   {266, 0}};
    for (auto v : yuv)
        EXPECT_EQ(cobj_gpu_format_get_compressible_yuv_variant(v[0], 0), v[1]) << v[0];
    EXPECT_EQ(cobj_gpu_format_get_compressible_yuv_variant(235, 1), 0);

    // Ids with texels of equal size usually meet at one representative: 1 and 153 at 12 for 8
    // bits, 2 and 150 at 19 for 16 bits. Id 4 is also 16 bits wide but stays in a class of its
    // own, and 96 has none.
    static const uint16_t copies[][2] = {{1, 12},   {153, 12},  {4, 4},     {2, 19},    {150, 19}, {39, 26},
                                         {236, 40}, {155, 40},  {96, 0},    {90, 90},   {91, 91},  {94, 94},
                                         {95, 95},  {266, 115}, {137, 129}, {237, 237}, {200, 200}};
    for (auto c : copies)
        EXPECT_EQ(cobj_gpu_format_get_copy_class(c[0]), c[1]) << c[0];
}

TEST(CobjGpuFormat, PlanesAndYuvLookups)
{
    const uint32_t single = 1, none = 0;
    EXPECT_EQ(cobj_gpu_format_get_plane_count(237, nullptr), 3u);
    // A count passed by pointer replaces the id's own count only if it is non-zero, so 1 overrides
    // the three planes of id 237, while 0 and null leave them.
    EXPECT_EQ(cobj_gpu_format_get_plane_count(237, &single), 1u);
    EXPECT_EQ(cobj_gpu_format_get_plane_count(237, &none), 3u);
    EXPECT_EQ(cobj_gpu_format_get_plane_count(264, nullptr), 2u);
    EXPECT_EQ(cobj_gpu_format_get_plane_count(40, nullptr), 1u);

    EXPECT_TRUE(cobj_gpu_format_is_packed_yuv(235));
    EXPECT_TRUE(cobj_gpu_format_is_packed_yuv(263));
    EXPECT_FALSE(cobj_gpu_format_is_packed_yuv(238));
    EXPECT_FALSE(cobj_gpu_format_is_packed_yuv(40));

    // Returns an ordinary id for one plane of a YUV id: 12 for 8-bit luma and 19 for a pair of
    // 8-bit chroma samples. A plane past the last one, or an id that is not YUV, gives 0.
    EXPECT_EQ(cobj_gpu_format_get_yuv_plane_format(238, 0), 12);
    EXPECT_EQ(cobj_gpu_format_get_yuv_plane_format(238, 1), 19);
    EXPECT_EQ(cobj_gpu_format_get_yuv_plane_format(238, 2), 0);
    EXPECT_EQ(cobj_gpu_format_get_yuv_plane_format(241, 2), 12);
    EXPECT_EQ(cobj_gpu_format_get_yuv_plane_format(254, 1), 83);
    EXPECT_EQ(cobj_gpu_format_get_yuv_plane_format(246, 2), 76);
    EXPECT_EQ(cobj_gpu_format_get_yuv_plane_format(40, 0), 0);

    EXPECT_TRUE(cobj_gpu_format_is_depth_stencil(153));
    EXPECT_TRUE(cobj_gpu_format_is_depth_stencil(151));
    EXPECT_FALSE(cobj_gpu_format_is_depth_stencil(154)); // no hardware format, no flags
    EXPECT_FALSE(cobj_gpu_format_is_depth_stencil(108));

    // Bits of precision and not of storage. Id 82 is a 16-bit float and gives 11, its 10 stored
    // mantissa bits plus the implied one. Id 300 lies beyond the table and gives 0.
    static const uint32_t unorm[][2] = {{1, 4},   {11, 5},   {12, 8},   {14, 0},  {63, 10},  {82, 11}, {76, 16},
                                        {243, 8}, {244, 10}, {251, 16}, {262, 8}, {265, 10}, {266, 0}, {300, 0}};
    for (auto u : unorm)
        EXPECT_EQ(cobj_gpu_format_get_unorm_bits((uint16_t)u[0]), u[1]) << u[0];

    // The aspect bits 0x10, 0x20 and 0x40 stand for planes 0, 1 and 2.
    EXPECT_EQ(cobj_aspect_to_plane_index(0x20), 1u);
    EXPECT_EQ(cobj_aspect_to_plane_index(0x40), 2u);
    EXPECT_EQ(cobj_aspect_to_plane_index(0x10), 0u);

    EXPECT_TRUE(cobj_gpu_format_needs_raw_clear(13));
    EXPECT_TRUE(cobj_gpu_format_needs_raw_clear(96));
    EXPECT_TRUE(cobj_gpu_format_needs_raw_clear(149));
    EXPECT_FALSE(cobj_gpu_format_needs_raw_clear(40));
    EXPECT_FALSE(cobj_gpu_format_needs_raw_clear(78));

    // One byte per side, with width lowest. A 2D id leaves the third byte at 0, so a non-zero
    // depth byte identifies a 3D block.
    EXPECT_EQ(cobj_gpu_format_get_astc_block_dims(190), 10u | 10u << 8);
    EXPECT_EQ(cobj_gpu_format_get_astc_block_dims(187), 10u | 6u << 8);
    EXPECT_EQ(cobj_gpu_format_get_astc_block_dims(196), 3u | 3u << 8 | 3u << 16);
    EXPECT_EQ(cobj_gpu_format_get_astc_block_dims(40), 0u);
    // Depth 0 selects the 2D encoding with three bits per side, so 10 x 10 gives 6 | 6 << 3 = 54.
    // Any 3D size uses two bits per side, so 3 x 3 x 3 gives 63. Both encodings give 0 for sides
    // of 4.
    EXPECT_EQ(cobj_astc_block_code_from_dims(10, 10, 0), 54u);
    EXPECT_EQ(cobj_astc_block_code_from_dims(4, 4, 0), 0u);
    EXPECT_EQ(cobj_astc_block_code_from_dims(3, 3, 3), 63u);
    EXPECT_EQ(cobj_astc_block_code_from_dims(4, 4, 4), 0u);
}

// Write-back codes overlap between the two groups: 7 belongs to id 131 as colour and to id 237 as
// YUV. They mean something only together with the yuv field.
TEST(CobjGpuFormat, RenderTargetCodes)
{
    struct row {
        uint16_t id;
        uint8_t yuv;
        uint32_t cls, wb;
    };
    static const row rows[] = {
        {1, 0, 32, 0},   {4, 0, 4, 20},   {7, 0, 5, 21},   {9, 0, 6, 29},   {10, 0, 6, 28},  {219, 0, 1, 16},
        {218, 0, 1, 17}, {82, 0, 33, 1},  {39, 0, 1, 18},  {38, 0, 34, 2},  {233, 0, 1, 19}, {149, 0, 34, 3},
        {70, 0, 2, 24},  {96, 0, 35, 4},  {117, 0, 35, 5}, {123, 0, 36, 6}, {131, 0, 36, 7}, {234, 1, 3, 8},
        {262, 1, 1, 2},  {237, 1, 1, 7},  {240, 1, 1, 6},  {242, 1, 1, 4},  {251, 1, 3, 18}, {245, 1, 3, 19},
        {254, 1, 3, 22}, {256, 1, 3, 20}, {259, 1, 3, 10}, {263, 1, 1, 1},  {0, 0, 0, 0},    {150, 0, 0, 0},
        {241, 0, 0, 0},
    };
    for (const row &r : rows) {
        cobj_rt_formats out;
        // Filled with ones so that a field the lookup leaves unwritten shows up. Ids without a
        // render-target code, such as 150, must come back as explicit zeros.
        memset(&out, 0xFF, sizeof out);
        cobj_gpu_format_get_rt_formats(r.id, &out);
        EXPECT_EQ(out.yuv, r.yuv) << r.id;
        EXPECT_EQ(out.tile_class, r.cls) << r.id;
        EXPECT_EQ(out.write_back, r.wb) << r.id;
    }
}

// Puts the bytes together with the low one first, so the result depends neither on the host's byte
// order nor on alignment.
uint16_t get16(const uint8_t *p)
{
    return (uint16_t)(p[0] | p[1] << 8);
}

// Packing updates only some bits of a descriptor that already has content. The buffer is therefore
// prefilled with ones, zeros or a mix, and the expected values include the bits that must survive.
TEST(CobjGpuFormat, PackRenderTargetDescriptor)
{
    gfx_render_target_descriptor rt;
    memset(&rt, 0xFF, sizeof rt);
    cobj_gpu_format_pack_rt_descriptor(3, nullptr, &rt); // B4G4R4A4: class 4, write-back 20
    // The class sits above two low bits and the write-back code above three. The 3 and the 7 are
    // prefilled ones that packing must leave in place.
    EXPECT_EQ(rt.bytes[3], 4 << 2 | 3);
    EXPECT_EQ(rt.bytes[4], 20 << 3 | 7);
    // Three bits per channel hold the inverse swizzle of id 3, {3, 0, 1, 2}. The top four bits are
    // kept, which makes the whole field 0xF443.
    EXPECT_EQ(get16(rt.bytes + 6), 0xF000 | 3 | 0 << 3 | 1 << 6 | 2 << 9);
    EXPECT_EQ(get16(rt.bytes + 10), 0xFFFF); // not YUV: untouched
    EXPECT_EQ(rt.bytes[2], 0xFF);
    EXPECT_EQ(rt.bytes[5], 0xFF);

    // YUV without conversion bytes: bits 0-11 from the view word.
    memset(&rt, 0, sizeof rt);
    rt.bytes[11] = 0xA0;
    cobj_gpu_format_pack_rt_descriptor(240, nullptr, &rt);
    EXPECT_EQ(rt.bytes[3], 1 << 2 | 1);
    // The prefilled 0xA in the top four bits survives, packing adds 0x1000, and the low bits come
    // from the view word.
    EXPECT_EQ(get16(rt.bytes + 10), 0xA000 | 0x1000 | 0x001);

    // With conversion bytes: range 3 adds 96, narrow range clears bit 4, siting 2 adds 512.
    memset(&rt, 0, sizeof rt);
    rt.bytes[10] = 0xFF;
    rt.bytes[11] = 0x0F;
    const uint8_t conv[3] = {3, 1, 2};
    cobj_gpu_format_pack_rt_descriptor(240, conv, &rt);
    // The low 12 bits were all ones beforehand, so this also shows that they are cleared before
    // the new ones go in: 0x1000 + 0x60 + 0x200 + 1 = 0x1261.
    EXPECT_EQ(get16(rt.bytes + 10), 0x1000 | 96 | 512 | 0x1);
    const uint8_t full[3] = {4, 0, 3};
    // Packs over the previous result without a reset. A bit left from the earlier 96 would show,
    // because 192 does not contain bit 5.
    cobj_gpu_format_pack_rt_descriptor(240, full, &rt);
    EXPECT_EQ(get16(rt.bytes + 10), 0x1000 | 192 | 0x10 | 1536 | 0x1);

    // 234 keeps only bits 12-15 of the control field.
    memset(&rt, 0, sizeof rt);
    rt.bytes[10] = 0xFF;
    rt.bytes[11] = 0xEF;
    cobj_gpu_format_pack_rt_descriptor(234, conv, &rt);
    // The low 12 bits end up zero although conversion bytes were passed, and the prefilled 0xE000
    // gains 0x1000 to become 0xF000.
    EXPECT_EQ(get16(rt.bytes + 10), 0xF000);
    EXPECT_EQ(rt.bytes[3] & 1, 1);
}

} // namespace
