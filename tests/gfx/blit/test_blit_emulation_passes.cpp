// The tessellation and geometry emulation chains: the records' layout,
// the pass variants, the uniform values, the jobs in link order with
// their waits and the description fields written at record time.

#include <gtest/gtest.h>

#include <string.h>

#include <vector>

#include "gfx/blit/precompiled/vexa_blit_emulation_passes.h"
#include "gfx/blit/precompiled/vexa_blit_shader_ids.h"

namespace {

// Copies the fixed array into a vector so that a single EXPECT_EQ compares the whole selection and
// prints both lists on a mismatch. An expected list therefore needs exactly GFX_TESS_PASS_COUNT
// entries, in pass order.
std::vector<uint32_t> Shaders(const gfx_tess_passes &p)
{
    return std::vector<uint32_t>(p.shader, p.shader + GFX_TESS_PASS_COUNT);
}

TEST(BlitEmulationPassesTest, TessellationVariantsFollowDomainPointModeGeometryAndIdvs)
{
    struct Case {
        uint8_t mode, point_mode;
        bool geometry, idvs;
        std::vector<uint32_t> shaders;
    };
    // Entry 0 depends on domain and geometry: triangles take 104 before a geometry shader and 107
    // without one, while isolines keep 105 either way. Entry 4 is 108 by default, 109 with
    // geometry and 110 for IDVS. Geometry wins when both are set, as the quad row with 109 shows.
    // Entry 7 becomes 127 only for a surface domain with geometry outside point mode.
    const Case cases[] = {
        {0, 1, false, false, {105, 114, 113, 115, 108, 118, 123, 126, 128}},
        {0, 0, true, false, {105, 114, 113, 115, 109, 118, 123, 126, 128}},
        {1, 0, true, false, {104, 114, 113, 115, 109, 117, 125, 127, 128}},
        {1, 0, false, true, {107, 114, 113, 115, 110, 122, 125, 126, 128}},
        {1, 1, true, false, {104, 114, 113, 115, 109, 121, 125, 126, 128}},
        {2, 0, false, false, {106, 114, 113, 115, 108, 120, 124, 126, 128}},
        {2, 0, true, true, {103, 114, 113, 115, 109, 116, 124, 127, 128}},
        {2, 1, false, false, {106, 114, 113, 115, 108, 119, 124, 126, 128}},
        {3, 0, true, false, {105, 114, 113, 115, 109, 118, 123, 126, 128}}, // not given: as isolines
    };
    for (const Case &c : cases) {
        const gfx_tess_variant_facts f = {c.mode, c.point_mode, c.geometry, c.idvs};
        gfx_tess_passes p;
        gfx_tess_select_passes(&f, &p);
        // The int() casts are needed because a stream prints uint8_t as a character, and modes 0
        // to 3 would come out as unprintable bytes.
        EXPECT_EQ(Shaders(p), c.shaders) << int(c.mode) << " " << int(c.point_mode) << " " << c.geometry;
    }
}

TEST(BlitEmulationPassesTest, ConnectivityLengthTableOnlyOutsideIsolinesAndPointMode)
{
    // Both negative cases here are in point mode. Isolines outside point mode are covered by the
    // "isolines" row of the wiring test, which expects no length table either.
    const gfx_tess_variant_facts iso_points = {0, 1, false, false};
    const gfx_tess_variant_facts tri = {1, 0, false, false};
    const gfx_tess_variant_facts quad_points = {2, 1, false, false};
    // Walks the whole pass range instead of the two binding passes alone, so a pass that starts to
    // ask for the table by mistake fails as well.
    for (uint32_t pass = 0; pass < GFX_TESS_PASS_COUNT; pass++) {
        EXPECT_FALSE(gfx_tess_binds_connectivity_length(&iso_points, pass));
        EXPECT_FALSE(gfx_tess_binds_connectivity_length(&quad_points, pass));
        EXPECT_EQ(gfx_tess_binds_connectivity_length(&tri, pass),
                  pass == GFX_TESS_PASS1 || pass == GFX_TESS_PASS3_INDEX)
            << pass;
    }
}

// Isoline facts with the bounding box on, the one combination that fills the viewport members. The
// numbers halve exactly: a 100 by 50 viewport at (10, 20) has half extents 50 and 25 and its
// centre at (60, 45), and line width 3 gives 1.5. Tests change single fields of the returned copy.
gfx_tess_uniform_facts LineFacts()
{
    gfx_tess_uniform_facts f = {};
    f.primitive_mode = 0;
    f.spacing = 0;
    f.bbox_location = true;
    f.viewport[0] = 10;
    f.viewport[1] = 20;
    f.viewport[2] = 100;
    f.viewport[3] = 50;
    f.depth_range[0] = 0.25f;
    f.depth_range[1] = 0.75f;
    f.surface_height = 200;
    f.viewport_pixels[0] = 100;
    f.viewport_pixels[1] = 50;
    f.line_width = 3;
    return f;
}

TEST(BlitEmulationPassesTest, OutputPrimitiveAndPartitioningFromTheProgramBytes)
{
    struct Case {
        uint8_t mode, spacing, order, point_mode;
        int32_t output_primitive, partitioning;
    };
    // Point mode gives output primitive 0 whatever the domain. Otherwise isolines and the unset
    // mode 3 give 1, and surfaces give 2 for vertex order 0 and 3 for orders 1 and 2. Spacing 1,
    // 2, 3 maps to partitioning 3, 2, 1, and the other values tried (0, 4 and 7) fall back to 0.
    const Case cases[] = {
        {0, 0, 0, 1, 0, 0}, {0, 1, 0, 0, 1, 3}, {1, 2, 0, 0, 2, 2}, {2, 3, 1, 0, 3, 1},
        {1, 4, 2, 0, 3, 0}, {2, 7, 0, 1, 0, 0}, {3, 0, 0, 0, 1, 0},
    };
    for (const Case &c : cases) {
        gfx_tess_uniform_facts f = {};
        f.primitive_mode = c.mode;
        f.spacing = c.spacing;
        f.vertex_order = c.order;
        f.point_mode = c.point_mode;
        // Left uninitialised, so the members compared below have to be written by the call. With
        // the zeroed facts bbox_location is false, which is why the test flag is expected to be 0
        // in each row.
        tess_pass_uniforms u;
        gfx_tess_pass_uniforms(&f, &u);
        EXPECT_EQ(u.output_primitive, c.output_primitive) << int(c.mode) << int(c.spacing);
        EXPECT_EQ(u.partitioning, c.partitioning) << int(c.spacing);
        EXPECT_EQ(u.bbox_test_enabled, 0u);
    }
}

TEST(BlitEmulationPassesTest, ViewportMembersOnlyForTheLineBoundingBoxTest)
{
    struct Case {
        uint8_t mode;
        bool bbox;
        bool viewport;
    };
    // The last two rows separate the flag from the values: a surface domain with a bounding box
    // still sets bbox_test_enabled, but its viewport members stay zero because only isolines use
    // them.
    const Case cases[] = {{0, false, false}, {0, true, true}, {1, true, false}, {2, true, false}};
    for (const Case &c : cases) {
        gfx_tess_uniform_facts f = LineFacts();
        f.primitive_mode = c.mode;
        f.bbox_location = c.bbox;
        tess_pass_uniforms u;
        // Filled with a nonzero pattern so that the expected zeros prove the function clears the
        // members it does not use, not just that it skips them.
        memset(&u, 0xcd, sizeof u);
        gfx_tess_pass_uniforms(&f, &u);
        EXPECT_EQ(u.bbox_test_enabled, c.bbox ? 1u : 0u);
        EXPECT_EQ(u.viewport_size[0], c.viewport ? 100 : 0);
        EXPECT_EQ(u.viewport_size[1], c.viewport ? 50 : 0);
        // Entry [0][0] is half the width, 100 / 2 = 50. Entry [1][0] is the centre, 10 + 50 = 60.
        EXPECT_EQ(u.viewport_transform[0][0], c.viewport ? 50.0f : 0.0f);
        EXPECT_EQ(u.viewport_transform[1][0], c.viewport ? 60.0f : 0.0f);
        EXPECT_EQ(u.half_line_width, c.viewport ? 1.5f : 0.0f);
    }
}

TEST(BlitEmulationPassesTest, ViewportTransformFlipsYAndHalvesDepthWithClipDepth)
{
    struct Case {
        bool flipped, clip_depth;
        float scale[4], offset[4];
    };
    // Depth range 0.25 to 0.75 gives scale 0.5 and offset 0.25 when clip depth starts at 0. With
    // clip_depth set, the scale is half the range, 0.25, and the offset its middle, 0.5.
    // Unflipped, y is centred at 20 + 25 = 45; flipped, at 180 - 25 = 155.
    const Case cases[] = {
        {false, false, {50, 25, 0.5f, 0}, {60, 45, 0.25f, 0}},
        {false, true, {50, 25, 0.25f, 0}, {60, 45, 0.5f, 0}},
        // y = 200 - 20 = 180, h = -50.
        {true, false, {50, -25, 0.5f, 0}, {60, 155, 0.25f, 0}},
        {true, true, {50, -25, 0.25f, 0}, {60, 155, 0.5f, 0}},
    };
    for (const Case &c : cases) {
        gfx_tess_uniform_facts f = LineFacts();
        f.y_flipped = c.flipped;
        f.clip_depth = c.clip_depth;
        tess_pass_uniforms u;
        gfx_tess_pass_uniforms(&f, &u);
        for (int i = 0; i < 4; i++) {
            EXPECT_FLOAT_EQ(u.viewport_transform[0][i], c.scale[i]) << c.flipped << c.clip_depth << i;
            EXPECT_FLOAT_EQ(u.viewport_transform[1][i], c.offset[i]) << c.flipped << c.clip_depth << i;
        }
    }
}

// Job addresses are 0x100 apart, so an address tells its chain index: 0x10600 is job 6. The other
// addresses and the three counts differ from one another, so a value stored in the wrong field
// shows up.
gfx_tess_chain_addresses TessAddresses()
{
    gfx_tess_chain_addresses a = {};
    // Supplied even to chains without a geometry shader, so that a zero geom_address in the result
    // proves the chain ignored it.
    a.geom_description = 0x7000;
    for (uint32_t i = 0; i < GFX_TESS_CHAIN_MAX; i++)
        a.jobs[i] = 0x10000 + 0x100 * i;
    a.pass_abd = 0x20000;
    a.semantic = 0x21000;
    a.ctrl_out_abd = 0x22000;
    a.ctrl_out_abd_count = 3;
    a.input_points_per_patch = 4;
    a.output_points_per_patch = 16;
    return a;
}

TEST(BlitEmulationPassesTest, TessellationChainLinksInOrderWithItsWaits)
{
    const gfx_tess_variant_facts f = {1, 0, false, false};
    const gfx_tess_chain_addresses a = TessAddresses();
    gfx_chain_job jobs[GFX_TESS_CHAIN_MAX];
    tess_description d;
    // The zero checks on geom_address and patch_count at the end only mean "not written" because
    // the whole record starts at zero.
    memset(&d, 0, sizeof d);
    // Eleven jobs are the control stage, nine internal passes and the evaluation stage. The check
    // is fatal because the loop below reads all eleven entries of an otherwise uninitialised
    // array.
    ASSERT_EQ(gfx_tess_record_chain(&f, &a, jobs, &d), 11u);
    // The outer two entries are 0 since those jobs run the application's own shaders. The nine
    // between them are the selected variant of triangles without geometry or IDVS, in pass order.
    const uint32_t shaders[] = {0, 107, 114, 113, 115, 108, 122, 125, 126, 128, 0};
    const uint32_t waits[] = {0,
                              0,
                              0,
                              0,
                              0,
                              0,
                              0,
                              GFX_JOB_POSITION_TESS_ALLOCATOR,
                              GFX_JOB_POSITION_TESS_PASS3_INDEX,
                              GFX_JOB_POSITION_TESS_PASS3_POINT,
                              GFX_JOB_POSITION_TESS_PASS4_INDEX};
    for (uint32_t i = 0; i < 11; i++) {
        EXPECT_EQ(jobs[i].position, GFX_JOB_POSITION_TESS_CONTROL + i) << i;
        EXPECT_EQ(jobs[i].shader, shaders[i]) << i;
        // A zero means the record names no wait of its own. The evaluation job names only the
        // pass-4 index position; the sorter gives both pass-4 jobs one index, so that single wait
        // covers the point job too.
        EXPECT_EQ(jobs[i].waits_for, waits[i]) << i;
    }
    EXPECT_EQ(gpu_address_value(d.ctrl_job_address), 0x10000u);
    EXPECT_EQ(gpu_address_value(d.pass1_job_address), 0x10100u);
    EXPECT_EQ(gpu_address_value(d.pass2_sum_job_address), 0x10400u);
    // The sum pass is job 4 and pass-3 index is job 6. Job 5, at 0x10500, is the allocator.
    EXPECT_EQ(gpu_address_value(d.pass3_index_job_address), 0x10600u);
    EXPECT_EQ(gpu_address_value(d.pass3_point_job_address), 0x10700u);
    EXPECT_EQ(gpu_address_value(d.pass_abd_address), 0x20000u);
    EXPECT_EQ(gpu_address_value(d.semantic_address), 0x21000u);
    EXPECT_EQ(gpu_address_value(d.ctrl_out_abd_address), 0x22000u);
    EXPECT_EQ(d.ctrl_out_abd_count, 3u);
    EXPECT_EQ(d.input_points_per_patch, 4u);
    EXPECT_EQ(d.output_points_per_patch, 16u);
    // Without a geometry shader the geometry address is left alone; the
    // counts are not known yet.
    EXPECT_EQ(gpu_address_value(d.geom_address), 0u);
    EXPECT_EQ(d.patch_count, 0u);
}

TEST(BlitEmulationPassesTest, IdvsChainEndsWithPassFourPointAndGeometryStoresItsDescription)
{
    const gfx_tess_chain_addresses a = TessAddresses();
    gfx_chain_job jobs[GFX_TESS_CHAIN_MAX];
    tess_description d = {};
    const gfx_tess_variant_facts idvs = {1, 0, false, true};
    // IDVS drops the evaluation job, which leaves ten entries with the pass-4 point job last, at
    // index 9. Index 5 is the allocator, whose shader differs between the two chains recorded
    // here.
    ASSERT_EQ(gfx_tess_record_chain(&idvs, &a, jobs, &d), 10u);
    EXPECT_EQ(jobs[9].position, uint32_t(GFX_JOB_POSITION_TESS_PASS4_POINT));
    EXPECT_EQ(jobs[5].shader, 110u);

    d = {};
    const gfx_tess_variant_facts geometry = {2, 0, true, false};
    ASSERT_EQ(gfx_tess_record_chain(&geometry, &a, jobs, &d), 11u);
    EXPECT_EQ(gpu_address_value(d.geom_address), 0x7000u);
    EXPECT_EQ(jobs[5].shader, 109u);
}

// As in the tessellation helper, job addresses are 0x100 apart and show the job's role: index 0
// reorder, 1 count, 4 sum, 6 output. Six layers lead to a LayerMax of 5.
gfx_geom_chain_addresses GeomAddresses()
{
    gfx_geom_chain_addresses a = {};
    for (uint32_t i = 0; i < GFX_GEOM_CHAIN_MAX; i++)
        a.jobs[i] = 0x40000 + 0x100 * i;
    a.first_tiler_job = 0x50000;
    a.non_rmu_buffer = 0x51000;
    a.static_counts = 0x52000;
    a.pass_abd = 0x53000;
    a.out_semantic = 0x54000;
    a.out_abd = 0x55000;
    a.out_abd_count = 2;
    a.shader_uses_layers = 1;
    a.invocations_per_primitive = 3;
    a.layer_count = 6;
    return a;
}

TEST(BlitEmulationPassesTest, GeometryChainByCountsAndReorder)
{
    struct Case {
        uint32_t flags, type;
        bool reorder_flag, tessellation;
        std::vector<uint32_t> positions;
    };
    // With neither reorder_flag nor tessellation, types 2, 3, 5, 6, 8 and 10 need position 16 and
    // types 0, 1, 4, 7, 9 and 11 do not. Either flag forces it even for plain points or triangles.
    // A dynamic count adds positions 17 to 21 before the output job.
    const Case cases[] = {
        // A strip with static counts: reorder and output only.
        {0, GFX_GEOM_PRIMITIVE_TRIANGLE_STRIP, false, false, {16, 22}},
        {0, GFX_GEOM_PRIMITIVE_TRIANGLES, false, false, {22}},
        {0, GFX_GEOM_PRIMITIVE_TRIANGLES, true, false, {16, 22}},
        {0, GFX_GEOM_PRIMITIVE_POINTS, false, false, {22}},
        {0, GFX_GEOM_PRIMITIVE_POINTS, false, true, {16, 22}},
        {0, 2, false, false, {16, 22}},
        {0, 3, false, false, {16, 22}},
        {0, 6, false, false, {16, 22}},
        {0, 8, false, false, {16, 22}},
        {0, 10, false, false, {16, 22}},
        {0, 1, false, false, {22}},
        {0, 7, false, false, {22}},
        {0, 9, false, false, {22}},
        {0, 11, false, false, {22}},
        {GFX_PROGRAM_FLAG_DYNAMIC_COUNT, GFX_GEOM_PRIMITIVE_TRIANGLES, false, false, {17, 18, 19, 20, 21, 22}},
        {GFX_PROGRAM_FLAG_DYNAMIC_COUNT, 5, false, false, {16, 17, 18, 19, 20, 21, 22}},
    };
    for (const Case &c : cases) {
        const gfx_geom_facts f = {c.flags, c.type, c.reorder_flag, c.tessellation, false, 0};
        const gfx_geom_chain_addresses a = GeomAddresses();
        gfx_chain_job jobs[GFX_GEOM_CHAIN_MAX];
        geom_description d = {};
        non_rmu_buffer_t v = {};
        const uint32_t n = gfx_geom_record_chain(&f, &a, jobs, &d, &v);
        std::vector<uint32_t> positions;
        for (uint32_t i = 0; i < n; i++)
            positions.push_back(jobs[i].position);
        EXPECT_EQ(positions, c.positions) << c.type;
        // When the reorder pass exists it is the first job, so the front of the list decides it.
        const bool reorder = c.positions.front() == GFX_JOB_POSITION_GEOM_REORDER;
        const bool counting = (c.flags & GFX_PROGRAM_FLAG_DYNAMIC_COUNT) != 0;
        EXPECT_EQ(gpu_address_value(d.reorder_job_address), reorder ? 0x40000u : 0u) << c.type;
        // Job addresses are taken by role, not by place in the recorded list. A triangle list with
        // static counts records one job, at jobs[0], and the output address is still that of index
        // 6.
        EXPECT_EQ(gpu_address_value(d.output_job_address), 0x40600u);
        EXPECT_EQ(gpu_address_value(d.count_job_address), counting ? 0x40100u : 0u);
        EXPECT_EQ(gpu_address_value(d.sum_job_address), counting ? 0x40400u : 0u);
        // The next fields exclude one another. Static counts store the count array and the output
        // descriptors here; with counting they stay zero and the internal passes' own buffers are
        // stored instead.
        EXPECT_EQ(gpu_address_value(d.pass_abd_address), counting ? 0x53000u : 0u);
        EXPECT_EQ(gpu_address_value(d.static_count_address), counting ? 0u : 0x52000u);
        EXPECT_EQ(gpu_address_value(d.out_abd_address), counting ? 0u : 0x55000u);
        EXPECT_EQ(gpu_address_value(d.out_semantic_address), counting ? 0u : 0x54000u);
        EXPECT_EQ(d.out_abd_count, counting ? 0u : 2u);
        EXPECT_EQ(gpu_address_value(d.first_tiler_job_address), 0x50000u);
        EXPECT_EQ(gpu_address_value(d.non_rmu_buffer_address), 0x51000u);
        EXPECT_EQ(d.input_primitive_type, c.type);
        EXPECT_EQ(d.shader_uses_layers, 1u);
        EXPECT_EQ(d.invocations_per_primitive, 3u);
        EXPECT_EQ(v.NumWorkGroups_g[1], 1u);
        EXPECT_EQ(v.NumWorkGroups_g[2], 1u);
        EXPECT_EQ(v.LayerMax, 5u);
        if (counting) {
            const uint32_t shaders[] = {0, 78, 77, 82, 76, 0};
            // Indexes from the end because a reorder job may come first: with n = 7 the counting
            // part starts at 1, with n = 6 at 0.
            for (uint32_t i = 0; i < 6; i++)
                EXPECT_EQ(jobs[n - 6 + i].shader, shaders[i]) << i;
        }
    }
}

TEST(BlitEmulationPassesTest, ReorderUniformsByIndexingAndTessellation)
{
    struct Case {
        uint32_t type;
        bool tessellation, indexed;
        uint32_t implicit, restart;
    };
    // Indices are implicit only when the draw is neither indexed nor tessellated. Tessellated
    // input always gets the 32-bit restart value, even though the facts pass 0xFFFF in every row.
    const Case cases[] = {
        {GFX_GEOM_PRIMITIVE_POINTS, true, false, 0, 0xFFFFFFFFu},
        {GFX_GEOM_PRIMITIVE_POINTS, true, true, 0, 0xFFFFFFFFu},
        {GFX_GEOM_PRIMITIVE_TRIANGLE_FAN, false, false, 1, 0xFFFFu},
        {GFX_GEOM_PRIMITIVE_TRIANGLE_STRIP, false, true, 0, 0xFFFFu},
    };
    for (const Case &c : cases) {
        const gfx_geom_facts f = {0, c.type, false, c.tessellation, c.indexed, 0xFFFFu};
        geom_reorder_uniforms u;
        memset(&u, 0xcd, sizeof u);
        // The address needs more than 32 bits so that both halves are tested: the low word
        // 0x23456789 comes first, then the high word 1.
        gfx_geom_reorder_uniforms(&f, 0x123456789ull, &u);
        EXPECT_EQ(u.geom_desc_address[0], 0x23456789u);
        EXPECT_EQ(u.geom_desc_address[1], 0x1u);
        EXPECT_EQ(u.primitive_type, c.type);
        EXPECT_EQ(u.implicit_indices, c.implicit) << c.type << c.tessellation << c.indexed;
        EXPECT_EQ(u.restart_index, c.restart) << c.type << c.tessellation << c.indexed;
    }
}

TEST(BlitEmulationPassesTest, StaticCountArrayHoldsHeaderSumAndCounts)
{
    const uint32_t counts[] = {3, 4, 5};
    // A null output only asks for the size: four header words and three counts make 7 x 4 = 28
    // bytes.
    EXPECT_EQ(gfx_geom_static_counts(7, 9, counts, 3, nullptr, 0), 28u);
    uint32_t small[6] = {};
    // Room is given in words. Six are one short, so the needed size is returned as before, but
    // nothing may be written.
    EXPECT_EQ(gfx_geom_static_counts(7, 9, counts, 3, small, 6), 28u);
    EXPECT_EQ(small[0], 0u); // too small: untouched
    uint32_t out[7] = {};
    ASSERT_EQ(gfx_geom_static_counts(7, 9, counts, 3, out, 7), 28u);
    // Word 1 is the number of counts and word 2 their sum, 3 + 4 + 5 = 12. Words 0 and 3 are the
    // first two arguments, and the counts follow from word 4.
    const uint32_t expected[] = {7, 3, 12, 9, 3, 4, 5};
    for (int i = 0; i < 7; i++)
        EXPECT_EQ(out[i], expected[i]) << i;
    uint32_t none[4] = {};
    // With no counts a null source is accepted, and the four header words, 16 bytes, are still
    // written.
    ASSERT_EQ(gfx_geom_static_counts(1, 2, nullptr, 0, none, 4), 16u);
    EXPECT_EQ(none[1], 0u);
    EXPECT_EQ(none[3], 2u);
}

TEST(BlitEmulationPassesTest, LayerMaxOfALayerlessCommandBufferIsZero)
{
    const gfx_geom_facts f = {0, GFX_GEOM_PRIMITIVE_TRIANGLES, false, false, false, 0};
    gfx_geom_chain_addresses a = GeomAddresses();
    a.layer_count = 0;
    gfx_chain_job jobs[GFX_GEOM_CHAIN_MAX];
    geom_description d = {};
    non_rmu_buffer_t v = {};
    // Preset so that the zero has to be written. LayerMax is otherwise layers minus one, which for
    // zero layers would wrap around in unsigned arithmetic.
    v.LayerMax = 77;
    gfx_geom_record_chain(&f, &a, jobs, &d, &v);
    EXPECT_EQ(v.LayerMax, 0u);
}

TEST(BlitEmulationPasses, TheChainsConstantAttributesNameTheirOwnBuffersOnly)
{
    uint8_t out[GFX_EMULATION_PASS_ATTRIBUTES_BYTES];
    memset(out, 0xFF, sizeof out); // whatever the memory held
    gfx_emulation_pass_attributes(out);
    for (uint32_t i = 0; i < GFX_TESS_PASS_LOCATIONS + GFX_GEOM_PASS_LOCATIONS; i++) {
        uint32_t word, offset;
        memcpy(&word, out + 8 * i, 4);
        memcpy(&offset, out + 8 * i + 4, 4);
        // The array holds the tessellation run followed by the geometry run, and locations restart
        // at 0 in the second. Each descriptor is eight bytes, a format word and then an offset.
        const uint32_t location = i < GFX_TESS_PASS_LOCATIONS ? i : i - GFX_TESS_PASS_LOCATIONS;
        EXPECT_EQ(word & 0x3FFu, location) << "descriptor " << i << ": its buffer, bit 9 clear";
        EXPECT_EQ(offset, 0u);
    }
}

} // namespace
