// The jobs of a draw: their placement and per-view copies, primitive words,
// fragment draw descriptor and the dynamic render state block, driven with
// a hand-set emit context over host memory standing for command memory.

#include <stdlib.h>

#include "gfx/draw/vexa_gfx_draw_jobs.h"
#include "tests/gfx/gfx_record_fixture.h"

namespace {

using gfx_test::Address;
using gfx_test::Get;

// Each test edits pipeline, program and ctx by hand, calls an emit function, then reads back the
// bytes written at ctx.vertex_job or ctx.tiler_job. The cursor, shared through ctx, moves up as
// jobs are placed, so a difference of two cursor positions measures what an emission took.
// Emission has to come before gfx_draw_copy_view_jobs, which works from view 0's jobs.
class GfxDrawJobsTest : public GfxRecordFixture<GfxTest> {
  protected:
    void SetUp() override
    {
        // The base has to run first: device, gpu and cursor, used further down, come from it.
        GfxRecordFixture<GfxTest>::SetUp();
        // Unlike program, pipeline and ctx have no initializer, so they must be cleared before
        // single fields are set. A test relies on every field it does not set being zero.
        memset(&pipeline, 0, sizeof pipeline);
        program.slot_mask = 1u << GFX_PIPELINE_SLOT_VERTEX | 1u << GFX_PIPELINE_SLOT_FRAGMENT;
        pipeline.program = &program;
        pipeline.input_assembly.topology = GFX_TOPOLOGY_TRIANGLES;
        pipeline.needs_vertex_job = 1;
        memset(&ctx, 0, sizeof ctx);
        ctx.cursor = &cursor;
        ctx.device_flags = device->flags;
        ctx.view_count = 1;
        ctx.first_draw = 1;
        // Each view gets addresses of its own, so a copy that kept another view's value shows up
        // as a wrong number. View 0 has tiler context 0x1000 and occlusion address 0x9000, view 1
        // has 0x2000 and 0x9008, and the alternative storage lies 0x40 above the normal one.
        for (uint32_t v = 0; v < GFX_EMIT_MAX_VIEWS; v++) {
            ctx.views[v].tiler_context = 0x1000 * (v + 1);
            ctx.views[v].local_storage = 0x100000 * (v + 1);
            ctx.views[v].local_storage_alt = 0x100000 * (v + 1) + 0x40;
            ctx.views[v].occlusion = 0x9000 + 8 * v;
            chains[v] = {};
            chains[v].job_counter = 1;
            ctx.views[v].chain = &chains[v];
        }
        cursor.gpu = gpu + 4096;
    }

    // Distance from a job block's first prefix to the cursor.
    uint64_t Reserved(const uint8_t *first_job, const uint8_t *end) const
    {
        // A job pointer refers to the job itself, behind its prefix. Stepping back over the prefix
        // makes the count cover the whole reservation.
        return uint64_t(end - (first_job - GFX_JOB_PREFIX_SIZE));
    }

    gfx_pipeline_program program = {};
    gfx_pipeline pipeline;
    gfx_draw_emit_context ctx;
    gfx_job_chain chains[GFX_EMIT_MAX_VIEWS];
};

// The vertex and tiler emitters reserve room for both views at once but leave linking and patching
// of view 1 to gfx_draw_copy_view_jobs. The test checks the reservation first, then the copies.
TEST_F(GfxDrawJobsTest, TwoViewsReserveAndCopyTheirJobsAtTheStrides)
{
    pipeline.view_mask = 0x3;
    ctx.view_count = 2;
    gfx_draw_emit_vertex_job(&pipeline, &ctx);
    // Emitting the tiler job moves the cursor on, so the end of the vertex reservation is kept
    // here.
    const uint8_t *after_vertex = cursor.gpu;
    // View 1's job lies one stride of 256 bytes behind view 0's. The remaining 464 - 256 = 208
    // bytes hold one prefix and one job, and 208 rounded up to a multiple of 64 gives the stride
    // again.
    EXPECT_EQ(Reserved(ctx.vertex_job, after_vertex), 464u);
    gfx_draw_emit_tiler_job(&pipeline, &ctx);
    // The same sum for the tiler jobs: a stride of 320 plus 272 for the last prefix and job.
    EXPECT_EQ(Reserved(ctx.tiler_job, cursor.gpu), 592u);
    EXPECT_EQ(Address(ctx.vertex_job) % 64, 0u);
    EXPECT_EQ(Get(ctx.vertex_job, 16, 1), gfx_job_type_byte(GFX_JOB_VERTEX));
    EXPECT_EQ(Get(ctx.vertex_job - 8, 0, 8), uint64_t(GFX_JOB_VERTEX)) << "the prefix names the job's kind";
    EXPECT_EQ(Get(ctx.vertex_job + 256 - 8, 0, 8), uint64_t(GFX_JOB_VERTEX));
    EXPECT_EQ(Get(ctx.tiler_job + 320 - 8, 0, 8), uint64_t(GFX_JOB_TILER));

    // View 0's vertex job waits for job 7 of its chain; the copies follow.
    gfx_desc_set(ctx.vertex_job, GFX_JOB_DEPENDENCY1, 7);
    // A counter of 4 makes the vertex copy number 5 in chain 1. The tiler copy must then depend on
    // 5, a number of its own chain and not of view 0's.
    chains[1].job_counter = 4;
    gfx_draw_copy_view_jobs(&pipeline, &ctx);
    uint8_t *vertex1 = ctx.vertex_job + 256, *tiler1 = ctx.tiler_job + 320;
    EXPECT_EQ(chains[1].first_job, vertex1);
    EXPECT_EQ(chains[1].last_job, tiler1);
    EXPECT_EQ(gfx_desc_get(vertex1, GFX_JOB_NEXT), Address(tiler1));
    // The dependency written into view 0's job is carried over unchanged, while the index and the
    // addresses are replaced.
    EXPECT_EQ(gfx_desc_get(vertex1, GFX_JOB_DEPENDENCY1), 7u);
    EXPECT_EQ(gfx_desc_get(vertex1, GFX_JOB_INDEX), 5u);
    EXPECT_EQ(gfx_desc_get(tiler1, GFX_JOB_DEPENDENCY1), 5u) << "the tiler copy waits for its vertex copy";
    EXPECT_EQ(Get(vertex1, GFX_VERTEX_JOB_LOCAL_STORAGE, 8), ctx.views[1].local_storage);
    EXPECT_EQ(gfx_desc_get(tiler1, GFX_TILER_CONTEXT), ctx.views[1].tiler_context);
    EXPECT_EQ(Get(tiler1, GFX_TILER_JOB_LOCAL_STORAGE, 8), ctx.views[1].local_storage);
    EXPECT_EQ(chains[0].first_job, nullptr) << "view 0's jobs are linked by the draw";
}

// Tables built for several views lie one view after another in a single array. A copy must
// therefore have its table pointers moved on by one view's share, and each kind of table has its
// own share.
TEST_F(GfxDrawJobsTest, CopiesPointAtTheirViewsTables)
{
    pipeline.view_mask = 0x3;
    ctx.view_count = 2;
    // The rows are the views. The uniform buffer words are taken as two per view, so view 1 starts
    // 2 * 8 = 16 bytes into ubos[0] and ubos[1].
    uint64_t ubos[2][4] = {}, attributes[2][3] = {}, varyings[2][2] = {};
    gfx_stage_resources vertex = {}, fragment = {};
    vertex.built_uniform_buffers = ubos[0];
    fragment.built_uniform_buffers = ubos[1];
    // The 3 and the 2 match the row lengths of the arrays, so view 1 begins at attributes[1], 24
    // bytes on, and at varyings[1], 16 bytes on.
    const gfx_view_table tables[2] = {{attributes[0], 3, 0, nullptr, 2}, {varyings[0], 2, 0, nullptr, 2}};
    ctx.vertex_resources = &vertex;
    ctx.fragment_resources = &fragment;
    ctx.view_tables[0] = &tables[0];
    ctx.view_tables[1] = &tables[1];
    gfx_draw_emit_vertex_job(&pipeline, &ctx);
    gfx_draw_emit_tiler_job(&pipeline, &ctx);
    gfx_draw_copy_view_jobs(&pipeline, &ctx);
    const uint8_t *vertex_draw = ctx.vertex_job + 256 + GFX_DRAW_IN_VERTEX;
    const uint8_t *fragment_draw = ctx.tiler_job + 320 + GFX_DRAW_IN_TILER;
    EXPECT_EQ(Get(vertex_draw, 24, 8), Address(ubos[0]) + 16) << "view 1's uniform buffers";
    EXPECT_EQ(Get(vertex_draw, 72, 8), Address(attributes[1]));
    EXPECT_EQ(Get(fragment_draw, 24, 8), Address(ubos[1]) + 16);
    EXPECT_EQ(Get(fragment_draw, 88, 8), Address(varyings[1]));
}

// With an index-driven job there is one job per view, reached through ctx.tiler_job. It carries
// two local storage fields, one at the tiler offset and one at the index-driven offset, and the
// copy has to patch both.
TEST_F(GfxDrawJobsTest, IndexDrivenJobsOfTwoViews)
{
    // Bits 0 and 2 are set, yet the second view's data is read from ctx.views[1]: the context's
    // views are packed and not indexed by mask bit.
    pipeline.view_mask = 0x5;
    pipeline.needs_vertex_job = 0;
    pipeline.uses_index_driven_job = 1;
    ctx.view_count = 2;
    ctx.vertex_shader = 0xABC0;
    ctx.occlusion_mode = 2;
    ctx.occlusion_slots = 2;
    // The flag is set on view 1 alone, so view 0's job and the copy have to differ in which
    // storage they use.
    ctx.views[1].flags = GFX_EMIT_VIEW_ALT_STORAGE;
    EXPECT_FALSE(gfx_draw_emit_idvs_job(&pipeline, &ctx, true, true));
    // One stride of 448 plus 400 bytes for the last prefix and job.
    EXPECT_EQ(Reserved(ctx.tiler_job, cursor.gpu), 848u);
    EXPECT_EQ(Get(ctx.tiler_job, 16, 1), gfx_job_type_byte(GFX_JOB_INDEX_DRIVEN));
    EXPECT_EQ(gfx_desc_get(ctx.tiler_job, GFX_TILER_SECONDARY_SHADER), 1u);
    EXPECT_EQ(Get(ctx.tiler_job, GFX_IDVS_JOB_SHADER, 8), 0xABC0u);
    EXPECT_EQ(Get(ctx.tiler_job, GFX_IDVS_JOB_LOCAL_STORAGE, 8), ctx.views[0].local_storage);
    EXPECT_EQ(Get(ctx.tiler_job, GFX_TILER_JOB_OCCLUSION, 8), ctx.views[0].occlusion);

    chains[1].kind = GFX_CHAIN_FRAGMENT;
    gfx_draw_copy_view_jobs(&pipeline, &ctx);
    uint8_t *copy = ctx.tiler_job + 448;
    EXPECT_EQ(chains[1].last_job, copy);
    EXPECT_EQ(gfx_desc_get(copy, GFX_JOB_DEPENDENCY1), 1u) << "in a fragment chain";
    // The alternative storage goes into the tiler field only. The index-driven field, checked
    // next, keeps the view's normal storage.
    EXPECT_EQ(Get(copy, GFX_TILER_JOB_LOCAL_STORAGE, 8), ctx.views[1].local_storage_alt);
    EXPECT_EQ(Get(copy, GFX_IDVS_JOB_LOCAL_STORAGE, 8), ctx.views[1].local_storage);
    EXPECT_EQ(Get(copy, GFX_TILER_JOB_OCCLUSION, 8), ctx.views[1].occlusion);
    EXPECT_EQ(gfx_desc_get(copy, GFX_TILER_CONTEXT), ctx.views[1].tiler_context);
}

// The front-face bit is the counter-clockwise flag, inverted once for every transform bit that is
// set. Rotate with flip X inverts twice and leaves 1 as 1, whereas rotate with both flips inverts
// three times and turns 0 into 1.
TEST_F(GfxDrawJobsTest, FrontFaceFollowsTheSurfaceTransform)
{
    struct Case {
        uint8_t ccw, transform;
        bool front;
    } cases[] = {
        {1, 0, true},
        {1, GFX_TRANSFORM_FLIP_X, false},
        {1, GFX_TRANSFORM_ROTATE | GFX_TRANSFORM_FLIP_X, true},
        {0, GFX_TRANSFORM_FLIP_Y, true},
        {0, GFX_TRANSFORM_ROTATE | GFX_TRANSFORM_FLIP_X | GFX_TRANSFORM_FLIP_Y, true},
        {0, GFX_TRANSFORM_FLIP_X | GFX_TRANSFORM_FLIP_Y, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.ccw * 8 + c.transform);
        pipeline.front_ccw = c.ccw;
        ctx.transform = c.transform;
        // Every case emits a new job further up in the command memory, and ctx.tiler_job is read
        // again afterwards because it has moved.
        gfx_draw_emit_tiler_job(&pipeline, &ctx);
        EXPECT_EQ((ctx.tiler_job[GFX_DRAW_IN_TILER] >> 5 & 1) != 0, c.front);
        // The two lowest bits of the same byte stay set whatever the winding.
        EXPECT_EQ(ctx.tiler_job[GFX_DRAW_IN_TILER] & 3, 3);
    }
}

// Fills the primitive words of a bare tiler job for one row after another. The drawing mode comes
// from the geometry or tessellation output when such a stage is present, and from the input
// topology otherwise, which is why those rows can all name points as their topology.
TEST_F(GfxDrawJobsTest, PrimitiveWords)
{
    struct Case {
        const char *name;
        uint8_t topology;
        uint8_t flags; // GFX_PIPELINE_*
        uint8_t geometry_output, tess_domain, tess_point_mode;
        uint8_t indexed, index_type, point_size, first_vertex, gl;
        uint32_t fragment_properties;
        // The mode is byte 40 of the job. Adjacency topologies yield the plain mode, so triangles
        // with and without adjacency both give 8, and surface domains without point mode give 10.
        uint8_t mode;
        uint32_t low_bits; // byte 41 bits 0-6
        // The first is bit 7 of byte 41, set when first_vertex is 0. The GL lines row has it set
        // although first_vertex is 1. The second is bit 0 of the draw descriptor's second byte,
        // set for the two line rows without GL conventions.
        uint32_t first_vertex_bit, line_rule;
    } cases[] = {
        {"triangle adjacency", GFX_TOPOLOGY_TRIANGLES_ADJACENCY, 0, 0, 0, 0, 1, 2, 0, 0, 1, 0, 8, 3, 1, 0},
        {"triangle strip adjacency", GFX_TOPOLOGY_TRIANGLE_STRIP_ADJACENCY, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 8, 3, 1, 0},
        {"line adjacency, fragment flag", GFX_TOPOLOGY_LINES_ADJACENCY, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1u << 14, 2, 0x63, 1,
         0},
        {"points with point size", GFX_TOPOLOGY_POINTS, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 1, 0x10, 1, 0},
        {"indexed fan", GFX_TOPOLOGY_TRIANGLE_FAN, 0, 0, 0, 0, 1, 2, 1, 0, 1, 1u << 14, 12, 0x62, 1, 0},
        {"GL lines", GFX_TOPOLOGY_LINES, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0, 2, 0, 1, 0},
        {"hardware lines", GFX_TOPOLOGY_LINE_LOOP, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 6, 0, 0, 1},
        {"first vertex, triangles", GFX_TOPOLOGY_TRIANGLES, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0, 8, 0, 0, 0},
        {"geometry line strip", GFX_TOPOLOGY_POINTS, GFX_PIPELINE_GEOMETRY, 1, 0, 0, 0, 0, 0, 0, 1, 1u << 14, 4, 3, 1,
         0},
        {"tessellated points", GFX_TOPOLOGY_POINTS, GFX_PIPELINE_TESSELLATION, 0, 1, 1, 0, 0, 0, 0, 1, 0, 1, 3, 1, 0},
        {"isolines", GFX_TOPOLOGY_POINTS, GFX_PIPELINE_TESSELLATION, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 3, 1, 1},
        {"surface domain", GFX_TOPOLOGY_POINTS, GFX_PIPELINE_TESSELLATION, 0, 2, 0, 0, 0, 0, 0, 1, 0, 10, 3, 1, 0},
    };
    // The low bits add up from parts. The indexed fan gives index type 2 plus 0x60 for fragment
    // property bit 14, so 0x62; its point size has no effect because 0x10 is added for points.
    // Adjacency, geometry and tessellation rows hold 3 in place of the index type, even when the
    // draw is indexed, and the geometry row does not take the 0x60.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        pipeline.input_assembly.topology = c.topology;
        pipeline.flags = c.flags;
        pipeline.provoking_vertex = 2;
        program.geometry_output = c.geometry_output;
        program.tess_domain = c.tess_domain;
        program.tess_point_mode = c.tess_point_mode;
        program.properties[GFX_PIPELINE_SLOT_FRAGMENT] = c.fragment_properties;
        ctx.indexed = c.indexed;
        ctx.index_type = c.index_type;
        ctx.point_size_output = c.point_size;
        ctx.first_vertex = c.first_vertex;
        ctx.device_flags = c.gl ? GFX_DEVICE_FLAG_GL_CONVENTIONS : 0;
        // A fresh zeroed job per row, so that no bit set by one row can satisfy the next.
        uint8_t job[GFX_JOB_SIZE_TILER] = {};
        gfx_draw_fill_primitive(&pipeline, &ctx, job, job + GFX_DRAW_IN_TILER);
        EXPECT_EQ(job[40], c.mode);
        EXPECT_EQ(job[41] & 0x7F, c.low_bits);
        EXPECT_EQ(job[41] >> 7, c.first_vertex_bit);
        EXPECT_EQ(job[GFX_DRAW_IN_TILER + 1] & 1, c.line_rule);
        EXPECT_EQ(gfx_desc_get(job, GFX_TILER_PROVOKING_VERTEX), 2u);
        // This field and the next hold the same values in every row, whatever the topology.
        EXPECT_EQ(gfx_desc_get(job, {42, 10, 6}), 6u);
        EXPECT_EQ(gfx_desc_get(job, {42, 0, 2}), 3u);
    }
}

// The mask is all ones in the width of an index, or zero when restart is off for the job. It needs
// an indexed draw with restart enabled and no tessellation. Option 2 suppresses it, unless a query
// is active and the pipeline has no counting stage.
TEST_F(GfxDrawJobsTest, RestartMaskOfIndexedDraws)
{
    struct Case {
        uint8_t indexed, restart, index_size, option, query, counting, tessellation;
        uint32_t mask;
    } cases[] = {
        {1, 1, 2, 0, 0, 0, 0, 0xFFFF}, {1, 1, 1, 0, 0, 0, 0, 0xFF},   {1, 1, 4, 0, 0, 0, 0, 0xFFFFFFFF},
        {1, 1, 2, 2, 0, 0, 0, 0},      {1, 1, 2, 2, 1, 0, 0, 0xFFFF}, {1, 1, 2, 2, 1, 1, 0, 0},
        {1, 1, 2, 0, 0, 0, 1, 0},      {0, 1, 2, 0, 0, 0, 0, 0},      {1, 0, 2, 0, 0, 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.option * 100 + c.query * 10 + c.counting);
        ctx.indexed = c.indexed;
        ctx.index_size = c.index_size;
        ctx.restart_option = c.option;
        ctx.query_active = c.query;
        pipeline.input_assembly.restart = c.restart;
        pipeline.flags = c.tessellation ? GFX_PIPELINE_TESSELLATION : 0;
        // The slot mask is replaced as a whole, so a counting bit from one row does not survive
        // into the next.
        program.slot_mask = c.counting ? 1u << GFX_PIPELINE_SLOT_COUNTING : 0;
        EXPECT_EQ(gfx_draw_restart_mask(&pipeline, &ctx), c.mask);
    }
}

// Adds two fragment variants to the draw fixture. Each has a prepared render state, from which
// patched blocks are made, and a static block at another address with its blend descriptor right
// behind it. Comparing pointers tells which of the two a draw uses, and comparing bytes tells
// where a new block's contents came from.
class GfxDynamicStateTest : public GfxDrawJobsTest {
  protected:
    void SetUp() override
    {
        GfxDrawJobsTest::SetUp();
        gfx_pipeline_fragment_state &f = pipeline.fragment;
        for (uint32_t v = 0; v < 2; v++) {
            uint8_t *t = f.variants[v].render_state;
            // Every byte gets a value derived from its position and variant: byte 40 is 0x28 in
            // variant 0 and 0x39 in variant 1. A patched or misplaced byte therefore stands out.
            for (uint32_t b = 0; b < GFX_RENDER_STATE_SIZE; b++)
                t[b] = uint8_t(0x11 * v + b);
            f.static_block[v] = statics[v];
            f.blend_array[v] = statics[v] + GFX_RENDER_STATE_SIZE;
            f.descriptor_count[v] = 1;
        }
        memset(statics, 0, sizeof statics);
        // The blend bytes differ per variant, so a blend descriptor taken from the wrong one can
        // be recognised.
        memset(statics[0] + GFX_RENDER_STATE_SIZE, 0xB1, 16);
        memset(statics[1] + GFX_RENDER_STATE_SIZE, 0xB2, 16);
        // The values all differ, so that two swapped fields cannot pass: the references belong in
        // bytes 40 and 44, the first compare mask in byte 41 and the first write mask in byte 36.
        ctx.dynamic.reference[0] = 0x5A;
        ctx.dynamic.reference[1] = 0xA5;
        ctx.dynamic.compare_mask[0] = 0x33;
        ctx.dynamic.write_mask[0] = 0x44;
    }

    void Emit() { gfx_dynamic_state_emit(&pipeline.fragment, &cursor, &ctx); }

    alignas(64) uint8_t statics[2][GFX_RENDER_STATE_SIZE + 16];
};

// An empty dynamic mask means nothing needs patching. The draw points at the static block, and no
// dirty bit, not even all eight set here, makes it write one.
TEST_F(GfxDynamicStateTest, WithoutDynamicBitsDrawsUseTheStaticBlock)
{
    uint8_t *before = cursor.gpu;
    Emit();
    EXPECT_EQ(ctx.render_state.block, statics[0]);
    EXPECT_EQ(ctx.render_state.blend, statics[0] + GFX_RENDER_STATE_SIZE);
    EXPECT_EQ(ctx.render_state.count, 1u);
    ctx.first_draw = 0;
    ctx.dirty = 0xFF;
    Emit();
    EXPECT_EQ(cursor.gpu, before) << "no block is written";
    EXPECT_EQ(ctx.render_state.block, statics[0]);

    // A second variant serves occlusion queries from the next fresh draw on.
    pipeline.fragment.has_second = 1;
    // This is still a later draw, with first_draw at 0, so variant_change is what goes with moving
    // to the other variant here.
    ctx.occlusion_mode = 1;
    ctx.variant_change = 1;
    Emit();
    EXPECT_EQ(ctx.render_state.block, statics[1]);
}

// A new block is a copy of the prepared state with the dynamic fields replaced, followed by a copy
// of the blend descriptor.
TEST_F(GfxDynamicStateTest, OnlyTheDynamicFieldsChangeInANewBlock)
{
    pipeline.fragment.dynamic_mask = GFX_DYNAMIC_STENCIL_REFERENCE;
    Emit();
    const uint8_t *block = ctx.render_state.block;
    ASSERT_NE(block, statics[0]);
    EXPECT_EQ(Address(block) % 64, 0u);
    const uint8_t *prepared = pipeline.fragment.variants[0].render_state;
    // The static blocks are zero apart from their blend bytes, so matching the position-derived
    // values shows that the copy was taken from the prepared state.
    for (uint32_t b = 0; b < GFX_RENDER_STATE_SIZE; b++) {
        if (b == 40)
            EXPECT_EQ(block[b], 0x5A);
        else if (b == 44)
            EXPECT_EQ(block[b], 0xA5);
        else
            EXPECT_EQ(block[b], prepared[b]) << "byte " << b;
    }
    EXPECT_EQ(memcmp(block + GFX_RENDER_STATE_SIZE, statics[0] + GFX_RENDER_STATE_SIZE, 16), 0);

    // Later draws keep it until one of the pipeline's own bits is dirty.
    ctx.first_draw = 0;
    // Both bits are dirty, but neither is in the pipeline's dynamic mask, so the block stays in
    // use.
    ctx.dirty = GFX_DYNAMIC_STENCIL_COMPARE | GFX_DYNAMIC_DEPTH_BIAS;
    uint8_t *before = cursor.gpu;
    Emit();
    EXPECT_EQ(cursor.gpu, before);
    EXPECT_EQ(ctx.render_state.block, block);
    // Now the pipeline's own bit is dirty, and the changed reference goes into a block at a new
    // address.
    ctx.dirty = GFX_DYNAMIC_STENCIL_REFERENCE;
    ctx.dynamic.reference[0] = 0x01;
    Emit();
    EXPECT_NE(ctx.render_state.block, block);
    EXPECT_EQ(ctx.render_state.block[40], 0x01);
}

// Checks the remaining patched fields. first_draw stays 1 throughout, so each Emit writes a new
// block although nothing is marked dirty.
TEST_F(GfxDynamicStateTest, DepthBiasAndStencilMasksArePatched)
{
    pipeline.fragment.dynamic_mask = GFX_DYNAMIC_DEPTH_BIAS | GFX_DYNAMIC_STENCIL_COMPARE | GFX_DYNAMIC_STENCIL_WRITE;
    pipeline.fragment.bias_adjust = 1;
    // The prepared enables start as 3, so the 0 expected for the first case can only come from
    // clearing them.
    gfx_desc_set(pipeline.fragment.variants[0].render_state, GFX_RS_DEPTH_BIAS_ENABLES, 3);
    struct Case {
        float constant, slope;
        float stored;
        uint64_t enables;
    } cases[] = {{0, 0, 0, 0}, {2, 0, 3, 3}, {-2, 0, -2, 3}, {0, 1, 0, 3}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.constant * 10 + c.slope);
        ctx.dynamic.bias_constant = c.constant;
        ctx.dynamic.bias_slope = c.slope;
        ctx.dynamic.bias_clamp = 0.5f;
        Emit();
        const uint8_t *b = ctx.render_state.block;
        float stored, clamp;
        memcpy(&stored, b + 20, 4);
        memcpy(&clamp, b + 28, 4);
        EXPECT_EQ(stored, c.stored);
        EXPECT_EQ(clamp, 0.5f);
        EXPECT_EQ(gfx_desc_get(b, GFX_RS_DEPTH_BIAS_ENABLES), c.enables);
        EXPECT_EQ(b[41], 0x33);
        EXPECT_EQ(b[36], 0x44);
        EXPECT_EQ(b[40], pipeline.fragment.variants[0].render_state[40]) << "references are not dynamic here";
    }
}

// Here the copies go to layers, and the geometry record is told how many there are and where their
// jobs lie. The view mask stays zero; the count of three comes from ctx.view_count.
TEST_F(GfxDrawJobsTest, LayeredGeometryCopiesTheTilerJobPerLayer)
{
    pipeline.flags = GFX_PIPELINE_GEOMETRY;
    ctx.view_count = 3;
    gfx_draw_emit_tiler_job(&pipeline, &ctx);
    alignas(8) uint8_t record[176] = {};
    ctx.geometry_record = record;
    ctx.per_layer_table = 1;
    gfx_draw_copy_view_tiler_jobs(&pipeline, &ctx);
    EXPECT_EQ(Get(record, GFX_GEOMETRY_RECORD_LAYERS, 4), 3u);
    const uint8_t *table = gfx_test::Ptr(Get(record, GFX_GEOMETRY_RECORD_LAYER_TABLE, 8));
    ASSERT_NE(table, nullptr);
    for (uint32_t l = 1; l < 3; l++) {
        SCOPED_TRACE(l);
        // Layer 0 uses ctx.tiler_job itself and has no table entry, so layer 1 is at index 0 and
        // layer 2 at index 1.
        uint8_t *copy = gfx_test::Ptr(Get(table, 8 * (l - 1), 8));
        EXPECT_EQ(chains[l].first_job, copy);
        EXPECT_EQ(gfx_desc_get(copy, GFX_TILER_CONTEXT), ctx.views[l].tiler_context);
        EXPECT_EQ(Get(copy, GFX_TILER_JOB_LOCAL_STORAGE, 8), ctx.views[l].local_storage);
        EXPECT_EQ(memcmp(copy + 40, ctx.tiler_job + 40, 24), 0) << "the primitive words are view 0's";
    }

    // Without the table the list keeps a node for later.
    int draw_record = 0;
    ctx.per_layer_table = 0;
    ctx.list = &list;
    // Only the address is compared, so any object serves as the draw record.
    ctx.draw_record = &draw_record;
    gfx_draw_copy_view_tiler_jobs(&pipeline, &ctx);
    // The second call shows that a node is added behind the first: the list must hold exactly two,
    // ending in null.
    gfx_draw_copy_view_tiler_jobs(&pipeline, &ctx);
    auto *node = static_cast<gfx_view_aux_node *>(list.view_aux_nodes);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->kind, 1u);
    EXPECT_EQ(node->draw_record, &draw_record);
    ASSERT_NE(node->next, nullptr) << "nodes are appended";
    EXPECT_EQ(node->next->next, nullptr);
}

} // namespace
