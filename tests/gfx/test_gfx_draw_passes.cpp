// Draw-time compute passes: their job sequences, links, records and push
// constants, driven with a hand-set emit context over host memory standing
// for command memory (no GPU runs the jobs).

#include <vector>

#include "gfx/blit/precompiled/vexa_blit_pass_records.h"
#include "gfx/draw/vexa_gfx_draw_passes.h"
#include "surfaces/vexa_cobj_hw_format.h"
#include "tests/gfx/gfx_record_fixture.h"

namespace {

using gfx_test::Address;
using gfx_test::Get;

// Stage jobs are tagged with this base plus their stage kind, which keeps them apart from the
// internal jobs, whose tags appear below as plain numbers such as 46.
constexpr uint32_t kStage = GFX_TAG_STAGE;

// A test describes the program and the input assembly, calls Prepare to derive the pipeline, fills
// in pass and calls one pass emitter. The emitter places its jobs through the shared cursor and
// lists them in pass.jobs, with job_count as their number. The tests then check the tags for the
// order, the links between the jobs, and the addresses noted in the pass's record.
class GfxDrawPassesTest : public GfxRecordFixture<GfxTest> {
  protected:
    void SetUp() override
    {
        GfxRecordFixture<GfxTest>::SetUp();
        program.slot_mask = 1u << GFX_PIPELINE_SLOT_VERTEX | 1u << GFX_PIPELINE_SLOT_FRAGMENT;
        info.device = device;
        info.program = &program;
        info.input_assembly.topology = GFX_TOPOLOGY_TRIANGLES;
        memset(&pipeline, 0, sizeof pipeline);
        memset(&draw, 0, sizeof draw);
        draw.cursor = &cursor;
        draw.view_count = 1;
        draw.views[0].local_storage = 0x700000;
        cursor.gpu = gpu + 4096;
        // The tiler job lies below the cursor's start, and the cursor moves upward, so emitted
        // jobs do not overwrite it. The tests look for its address in the records.
        tiler_job = gpu + 2048;
        draw.tiler_job = tiler_job;
        memset(&pass, 0, sizeof pass);
        pass.draw = &draw;
        pass.device = device;
        pass.memory = &memory;
        pass.sync_record = 0x5000;
        pass.vertex_params = vertex_params;
        memset(vertex_params, 0, sizeof vertex_params);
    }

    // The pipeline is derived from info and the program it points to, so this has to be called
    // again after either changes and before the next emit.
    void Prepare() { gfx_pipeline_prepare(&pipeline, &info); }

    // Changes the program only; Prepare must follow for the pipeline to take it up.
    void Geometry(bool counting)
    {
        program.set_flags |= GFX_PROGRAM_SET_GEOMETRY;
        program.slot_mask |= 1u << GFX_PIPELINE_SLOT_GEOMETRY;
        if (counting)
            program.slot_mask |= 1u << GFX_PIPELINE_SLOT_COUNTING;
    }

    // Returns the tags in the order of the sequence, so one comparison covers both which jobs were
    // made and their order.
    std::vector<uint32_t> Tags() const
    {
        std::vector<uint32_t> tags;
        for (uint32_t i = 0; i < pass.job_count; i++)
            tags.push_back(pass.jobs[i].tag);
        return tags;
    }

    // Every job of the sequence points at the next; the last ends it.
    void ExpectLinked() const
    {
        // A sequence without jobs has no first job to compare. The assertion leaves this helper
        // only; the calling test goes on.
        ASSERT_NE(pass.job_count, 0u);
        EXPECT_EQ(pass.first_job, pass.jobs[0].job);
        for (uint32_t i = 0; i < pass.job_count; i++) {
            // The last job must hold 0, which ends the chain.
            uint64_t next = i + 1 < pass.job_count ? Address(pass.jobs[i + 1].job) : 0;
            EXPECT_EQ(gfx_desc_get(pass.jobs[i].job, GFX_JOB_NEXT), next) << "job " << i;
            EXPECT_EQ(Address(pass.jobs[i].job) % 64, 0u);
            EXPECT_EQ(Get(pass.jobs[i].job, 176, 8), 0x700000u) << "local storage of view 0";
        }
    }

    gfx_pipeline_program program = {};
    gfx_pipeline_create_info info = {};
    gfx_pipeline pipeline;
    gfx_draw_emit_context draw;
    gfx_pass_context pass;
    uint8_t *tiler_job = nullptr;
    alignas(16) uint8_t vertex_params[112];
};

// Without counting, the geometry stage alone is enough. With it, the counting stage and four
// internal jobs come first and the stage that writes the output runs last.
TEST_F(GfxDrawPassesTest, GeometryAddsOneJobOrSixWithCounting)
{
    Geometry(false);
    Prepare();
    pass.layer_count = 3;
    pass.geometry_invocations = 2;
    gfx_geometry_pass_emit(&pipeline, &pass);
    EXPECT_EQ(Tags(), (std::vector<uint32_t>{kStage + GFX_STAGE_KIND_GEOMETRY}));
    EXPECT_EQ(pass.index_job, nullptr) << "a triangle list without restart needs no index preparation";
    ExpectLinked();
    ASSERT_NE(pass.geometry_record, nullptr);
    // The offsets are taken from the record's own struct, so the check follows its layout if
    // fields move.
    EXPECT_EQ(Get(pass.geometry_record, offsetof(geom_description, first_tiler_job_address), 8), Address(tiler_job));
    EXPECT_EQ(Get(pass.geometry_record, offsetof(geom_description, output_job_address), 8), Address(pass.jobs[0].job));
    EXPECT_EQ(Get(vertex_params, 68, 4), 1u);
    EXPECT_EQ(Get(vertex_params, 72, 4), 1u);
    // This word is the invocation count set above.
    EXPECT_EQ(Get(vertex_params, 76, 4), 2u);
    EXPECT_EQ(pass.jobs[0].job[GFX_DRAW_IN_COMPUTE] & GFX_DRAW_FLAG_COMPUTE, GFX_DRAW_FLAG_COMPUTE);

    // The same pass is used again. Resetting the count makes the next emission start at entry 0,
    // so that the indices below fit.
    memset(&pass.jobs, 0, sizeof pass.jobs);
    pass.job_count = 0;
    program.slot_mask |= 1u << GFX_PIPELINE_SLOT_COUNTING;
    Prepare();
    gfx_geometry_pass_emit(&pipeline, &pass);
    EXPECT_EQ(Tags(), (std::vector<uint32_t>{kStage + GFX_STAGE_KIND_COUNTING, 46, 45, 47, 40,
                                             kStage + GFX_STAGE_KIND_GEOMETRY}));
    ExpectLinked();
    // The count, layer, block and sum jobs; the output job last.
    for (uint32_t g = 0; g < 4; g++)
        EXPECT_EQ(Get(pass.geometry_record, offsetof(geom_description, count_job_address) + 8 * g, 8),
                  Address(pass.jobs[g].job));
    EXPECT_EQ(Get(pass.geometry_record, offsetof(geom_description, output_job_address), 8), Address(pass.jobs[5].job));
}

// The index job is kept in pass.index_job and not in pass.jobs, so the sequence still has one
// entry. The geometry record is what leads to it, through its reorder address.
TEST_F(GfxDrawPassesTest, AFanPreparesItsIndicesOutsideTheSequence)
{
    Geometry(false);
    info.input_assembly.topology = GFX_TOPOLOGY_TRIANGLE_FAN;
    Prepare();
    ASSERT_EQ(pipeline.index_prep.builtin_id, 81u);
    gfx_geometry_pass_emit(&pipeline, &pass);
    ASSERT_NE(pass.index_job, nullptr);
    EXPECT_EQ(pass.job_count, 1u);
    EXPECT_EQ(Get(pass.geometry_record, offsetof(geom_description, reorder_job_address), 8), Address(pass.index_job));
}

// How the stage finds its vertices depends on the draw. A plain list needs no memory buffer, an
// indexed list reads the bound index buffer, and a fan reads the indices prepared for it.
TEST_F(GfxDrawPassesTest, TheGeometryStageReadsItsInputPrimitives)
{
    Geometry(false);
    struct Case {
        uint8_t topology, indexed;
        uint64_t buffer_type;
        // The stride covers one primitive: 3 * 2 = 6 bytes for the bound 16-bit indices and 3 * 4
        // = 12 for the prepared ones. Without a buffer it is the vertex count, 3.
        uint32_t stride;
        int noted; // 0 nothing, 1 the attribute, 2 the buffer
    } cases[] = {
        {GFX_TOPOLOGY_TRIANGLES, 0, GFX_BUFFER_NONE, 3, 0},
        {GFX_TOPOLOGY_TRIANGLES, 1, GFX_BUFFER_1D, 6, 1}, // three 16-bit indices
        {GFX_TOPOLOGY_TRIANGLE_FAN, 0, GFX_BUFFER_1D, 12, 2},
    };
    draw.index_size = 2;
    // The address is deliberately not a multiple of 64. The descriptor stores it in units of 64
    // bytes, so 0x30020 reads back as 0x30000 further down.
    pass.index_address = 0x30020;
    pass.index_buffer_size = 600;
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.topology) * 2 + c.indexed);
        info.input_assembly.topology = c.topology;
        Prepare();
        alignas(8) uint64_t attributes[4] = {};
        alignas(16) uint8_t buffers[4][GFX_BUFFER_DESC_SIZE] = {};
        // Index -1 yields address 0, which means there is no slot.
        EXPECT_EQ(gfx_stage_varying_slot(attributes, -1), 0u);
        pass.input_attribute =
            gfx_test::Ptr(gfx_stage_varying_slot(attributes, 2)) != nullptr ? &attributes[2] : nullptr;
        pass.input_buffer = gfx_test::Ptr(gfx_stage_buffer_slot(buffers, 1));
        EXPECT_EQ(pass.input_buffer, buffers[1]);
        draw.indexed = c.indexed;
        pass.job_count = 0;
        gfx_geometry_pass_emit(&pipeline, &pass);
        EXPECT_EQ(gfx_desc_get(buffers[1], GFX_BUFFER_TYPE), c.buffer_type);
        EXPECT_EQ(gfx_desc_get(buffers[1], GFX_BUFFER_STRIDE), c.stride);
        const uint64_t attribute =
            Get(pass.geometry_record, offsetof(geom_description, input_index_buffer_ad_address), 8);
        const uint64_t buffer =
            Get(pass.geometry_record, offsetof(geom_description, input_index_buffer_abd_address), 8);
        // At most one of the two addresses is noted: the attribute for the indexed list, the
        // buffer for the fan, and neither for the plain list.
        EXPECT_EQ(attribute, c.noted == 1 ? Address(&attributes[2]) : 0u);
        EXPECT_EQ(buffer, c.noted == 2 ? Address(buffers[1]) : 0u);
        if (c.indexed) {
            EXPECT_EQ(gfx_desc_get(buffers[1], GFX_BUFFER_ADDRESS) << 6, 0x30000u);
        }
    }
}

// The control stage comes first, nine internal jobs follow in a fixed order that is not the order
// of their numbers, and the evaluation stage ends the sequence.
TEST_F(GfxDrawPassesTest, TessellationRunsItsStagesAndInternalJobsInOrder)
{
    program.set_flags = GFX_PROGRAM_SET_TESSELLATION;
    program.slot_mask |= 1u << GFX_PIPELINE_SLOT_TESS_CONTROL | 1u << GFX_PIPELINE_SLOT_TESS_EVAL;
    program.tess_domain = 1;
    Prepare();
    pass.patch_size = 3;
    pass.spacing = 1;
    gfx_tessellation_pass_emit(&pipeline, &pass);
    EXPECT_EQ(Tags(), (std::vector<uint32_t>{kStage + GFX_STAGE_KIND_TESS_CONTROL, 60, 63, 62, 64, 61, 65, 66, 67, 68,
                                             kStage + GFX_STAGE_KIND_TESS_EVAL}));
    ExpectLinked();
    EXPECT_EQ(Get(vertex_params, 56, 4), 1u);
    EXPECT_EQ(Get(pass.tess_record, offsetof(tess_description, ctrl_job_address), 8), Address(pass.jobs[0].job));

    // The tessellator binds the jobs after it, the evaluation job and the
    // tiler job: its storage-buffer addresses sit behind reserved uniform
    // buffer 0.
    const uint8_t *ubos = gfx_test::Ptr(Get(pass.jobs[5].job + GFX_DRAW_IN_COMPUTE, 24, 8));
    ASSERT_NE(ubos, nullptr);
    // The buffer word holds its address in units of 16 bytes above bit 12. Shifting right by 12
    // drops the lower bits, and shifting left by 4 turns the units into bytes.
    const uint8_t *addresses = gfx_test::Ptr((Get(ubos, 0, 8) >> 12) << 4);
    // Entries 3 to 6 hold the jobs tagged 65 to 68, which are entries 6 to 9 of the sequence.
    // Entry 7 then holds the evaluation job and entry 8 the tiler job.
    for (uint32_t i = 0; i < 4; i++)
        EXPECT_EQ(Get(addresses, 8 * (3 + i), 8), Address(pass.jobs[6 + i].job)) << "job " << 65 + i;
    EXPECT_EQ(Get(addresses, 8 * 7, 8), Address(pass.jobs[10].job));
    EXPECT_EQ(Get(addresses, 8 * 8, 8), Address(tiler_job));

    // An index-driven draw runs the evaluation stage in its own job.
    pass.job_count = 0;
    program.properties[GFX_PIPELINE_SLOT_TESS_EVAL] = GFX_STAGE_PROP_INDEX_DRIVEN;
    Prepare();
    gfx_tessellation_pass_emit(&pipeline, &pass);
    // One job fewer than the eleven before: the evaluation stage's entry is gone and the sequence
    // ends with the job tagged 68.
    EXPECT_EQ(pass.job_count, 10u);
    EXPECT_EQ(pass.jobs[9].tag, 68u);
}

// The parameter block is computed without emitting jobs, so a pipeline that merely points at the
// program is enough and Prepare is not called.
TEST_F(GfxDrawPassesTest, TessellationParameters)
{
    struct Case {
        uint8_t domain, point_mode, clockwise;
        uint32_t spacing;
        // The mode is 1 for isolines, 2 for a surface domain and 3 when that is clockwise, while
        // point mode gives 0 whatever the domain and winding. Spacings 0, 1, 2 and 3 map to 0, 3,
        // 2 and 1.
        uint32_t mode, hardware_spacing;
    } cases[] = {{0, 0, 0, 0, 1, 0}, {1, 0, 0, 1, 2, 3}, {1, 0, 1, 2, 3, 2}, {2, 1, 1, 3, 0, 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.spacing);
        program.tess_domain = c.domain;
        program.tess_point_mode = c.point_mode;
        pipeline.program = &program;
        pass.clockwise = c.clockwise;
        pass.spacing = c.spacing;
        // The block is not cleared beforehand, so the function has to write every word read below,
        // zeros included.
        uint8_t params[GFX_TESS_PARAMS_SIZE];
        gfx_tessellation_params(&pipeline, &pass, params);
        EXPECT_EQ(Get(params, 0, 4), c.mode);
        EXPECT_EQ(Get(params, 4, 4), c.hardware_spacing);
        EXPECT_EQ(Get(params, 52, 4), 0u);
    }
    // Isolines with a position output: the viewport transform and half the
    // line width, the depth halved by the GL conventions.
    program.tess_domain = 0;
    program.tess_point_mode = 0;
    pass.position_output = 1;
    const float viewport[4] = {10, 20, 100, 50};
    memcpy(pass.viewport, viewport, sizeof viewport);
    pass.depth_range[0] = 0.2f;
    pass.depth_range[1] = 1.0f;
    pass.pass_size[0] = 200;
    pass.pass_size[1] = 100;
    pass.line_width = 3;
    draw.device_flags = GFX_DEVICE_FLAG_GL_CONVENTIONS;
    draw.transform = GFX_TRANSFORM_FLIP_Y;
    uint8_t params[GFX_TESS_PARAMS_SIZE];
    gfx_tessellation_params(&pipeline, &pass, params);
    EXPECT_EQ(Get(params, 8, 4), 100u) << "the viewport's size in pixels";
    EXPECT_EQ(Get(params, 12, 4), 50u);
    float f[8];
    memcpy(f, params + 16, sizeof f);
    // The scale is half the viewport: 100 / 2 = 50 and 50 / 2 = 25, negated by the flip. The depth
    // scale is (1.0 - 0.2) / 2 = 0.4.
    EXPECT_EQ(f[0], 50.0f);
    EXPECT_EQ(f[1], -25.0f) << "the height turned by the flip";
    EXPECT_FLOAT_EQ(f[2], 0.4f);
    EXPECT_EQ(f[3], 0.0f);
    // The centres are 10 + 50 = 60 across and 20 + 25 = 45 down. The flip mirrors the latter in
    // the pass height of 100, giving 55, and the depth centre is (0.2 + 1.0) / 2 = 0.6.
    EXPECT_EQ(f[4], 60.0f);
    EXPECT_EQ(f[5], 55.0f) << "the centre mirrored by the flip";
    EXPECT_FLOAT_EQ(f[6], 0.6f);
    float half;
    memcpy(&half, params + 48, 4);
    EXPECT_EQ(half, 1.5f);
    EXPECT_EQ(Get(params, 52, 4), 1u);
}

// The primitive limit comes from the buffer with room for the fewest vertices and is rounded down
// to whole primitives, so the vertex count may be lower than what fits.
TEST_F(GfxDrawPassesTest, CaptureLimitsToWholePrimitivesOfTheSmallestBuffer)
{
    struct Case {
        uint8_t mode;
        uint32_t limit, vertices;
    } cases[] = {{1, 3, 6}, {2, 2, 6}, {0, 7, 7}};
    // The first buffer holds 7 vertices and the second 100, and the two empty ones do not lower
    // the limit. Seven vertices give 7 / 2 = 3 primitives of two in mode 1, 7 / 3 = 2 primitives
    // of three in mode 2, and 7 single ones in mode 0.
    gfx_capture_buffer buffers[4] = {{0x10008, 7 * 16, 16}, {0x20000, 100 * 8, 8}, {0, 0, 0}, {0, 0, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.mode));
        uint32_t vertices = 0;
        EXPECT_EQ(gfx_capture_primitive_limit(buffers, c.mode, &vertices), c.limit);
        EXPECT_EQ(vertices, c.vertices);
    }

    program.capture = 1;
    Prepare();
    memcpy(pass.capture_buffers, buffers, sizeof buffers);
    pass.capture_mode = 1;
    pass.offsets_changed = 1;
    uint64_t outputs[GFX_CAPTURE_OUTPUTS] = {};
    outputs[0] = gfx_attribute_desc_word(0, false, 0x123, 4);
    outputs[1] = gfx_attribute_desc_word(1, false, 0x123, 8);
    pass.capture_outputs = outputs;
    gfx_capture_pass_emit(&pipeline, &pass);
    EXPECT_EQ(Tags(), (std::vector<uint32_t>{32, 30}));
    ExpectLinked();
    EXPECT_EQ(pass.primitive_limit, 3u);
    EXPECT_EQ(pass.offsets_changed, 0) << "the offsets were bound";
    EXPECT_EQ(pass.capture_pending, 1);
    ASSERT_NE(pass.capture_record, nullptr);
    // The record starts with the address of the capture job, the second of the sequence.
    EXPECT_EQ(Get(pass.capture_record, 0, 8), Address(pass.jobs[1].job));
    EXPECT_EQ(Get(pass.capture_record, offsetof(xfb_description, buffer_strides), 4), 16u);
    EXPECT_EQ(Get(pass.capture_record, offsetof(xfb_description, buffer_strides) + 4, 4), 8u);

    // Indexed draws capture through the indexed program.
    pass.job_count = 0;
    draw.indexed = 1;
    draw.index_size = 2;
    pass.index_address = 0x40010;
    pass.index_buffer_size = 64;
    gfx_capture_pass_emit(&pipeline, &pass);
    // Job 32 still leads although offsets_changed was cleared by the first emission; only the
    // capture program differs, 31 in place of 30.
    EXPECT_EQ(Tags(), (std::vector<uint32_t>{32, 31}));
}

// Two short passes on one pipeline. Each is checked as a sequence of its own, which is why the job
// count is reset between them.
TEST_F(GfxDrawPassesTest, AdjacencyAndCounterPasses)
{
    info.input_assembly.topology = GFX_TOPOLOGY_LINES_ADJACENCY;
    Prepare();
    ASSERT_EQ(pipeline.adjacency.builtin_id, 102u);
    gfx_adjacency_pass_emit(&pipeline, &pass);
    EXPECT_EQ(Tags(), (std::vector<uint32_t>{GFX_TAG_ADJACENCY}));
    ExpectLinked();

    pass.job_count = 0;
    pass.counter_address = 0x8000;
    gfx_counter_pass_emit(&pipeline, &pass);
    EXPECT_EQ(Tags(), (std::vector<uint32_t>{GFX_TAG_COUNTER, GFX_TAG_COUNTER_QUERY}));
    ExpectLinked();
    ASSERT_NE(pass.counter_record, nullptr);
    EXPECT_EQ(Address(pass.counter_record) % 64, 0u);
}

// Patches one attribute word and its buffer descriptor, first for a draw without an index buffer
// and then for one with it. The second call works on the result of the first, so it also has to
// replace the format and buffer type left there.
TEST(GfxDrawPassAttributes, PatchesWithAndWithoutABuffer)
{
    // Bits 0 to 9 hold the buffer index and a flag, the 22 bits from bit 10 the format and the
    // upper half the offset. Format and offset start with nonzero values, so the checks show that
    // they are replaced.
    uint64_t attribute = 5 | 1u << 9 | 0x3FFFull << 10 | 0x40ull << 32;
    uint8_t buffer[GFX_BUFFER_DESC_SIZE] = {};
    gfx_attribute_patch_bufferless(&attribute, buffer, 3);
    EXPECT_EQ(attribute & 0x3FF, 5u | 1u << 9) << "buffer index and flag kept";
    EXPECT_EQ(attribute >> 32, 0u) << "offset 0";
    EXPECT_EQ((attribute >> 10) & 0x3FFFFF, cobj_hw_format_for_component_type(5, 4, 0) & 0x3FFFFF);
    EXPECT_EQ(gfx_desc_get(buffer, GFX_BUFFER_TYPE), uint64_t(GFX_BUFFER_NONE));
    EXPECT_EQ(buffer[7] >> 5, 4) << "bit 63 set, 61 and 62 clear";
    EXPECT_EQ(gfx_desc_get(buffer, GFX_BUFFER_STRIDE), 3u);

    gfx_attribute_patch_buffer(&attribute, buffer, 5, 3, 0x10010, 120);
    uint32_t format = cobj_hw_format_for_component_type(5, 3, 0);
    EXPECT_EQ((attribute >> 10) & 0x3FFFFF, format & 0x3FFFFF);
    EXPECT_EQ(gfx_desc_get(buffer, GFX_BUFFER_TYPE), uint64_t(GFX_BUFFER_1D));
    EXPECT_EQ(gfx_desc_get(buffer, GFX_BUFFER_ADDRESS) << 6, 0x10000u);
    // The address 0x10010 is rounded down to 0x10000, and the 16 bytes skipped are added to the
    // size so that the end of the buffer stays reachable.
    EXPECT_EQ(gfx_desc_get(buffer, GFX_BUFFER_SIZE), 120u + 16u);
    EXPECT_EQ(gfx_desc_get(buffer, GFX_BUFFER_STRIDE), 12u) << "three 32-bit components";

    // The position in the array is the output class. Classes 7 and 8 have four vertices, and class
    // 11 has none, so a result of 0 is possible.
    const uint32_t vertices[] = {1, 2, 2, 2, 3, 3, 3, 4, 4, 3, 3, 0};
    for (uint32_t c = 0; c < 12; c++)
        EXPECT_EQ(gfx_output_class_vertices(c), vertices[c]) << c;
}

} // namespace
