// Draws of pipelines with draw-time compute passes recorded by a command
// buffer: tessellation, geometry and captured transform feedback record
// their passes' compute jobs ahead of the draw's own jobs in the pass's
// chain, within the memory the draw reserved.

#include <string.h>

#include <string>
#include <vector>

#include "gfx/blit/precompiled/vexa_blit_pass_records.h"
#include "gfx/draw/vexa_gfx_cmd_bind.h"
#include "gfx/draw/vexa_gfx_cmd_draw.h"
#include "gfx/draw/vexa_gfx_cmd_xfb.h"
#include "gfx/draw/vexa_gfx_set_layout.h"
#include "tests/gfx/gfx_cmd_fixture.h"
#include "tests/gfx/gfx_record_fixture.h"

namespace {

using gfx_test::Address;

class GfxCmdDrawPassesTest : public GfxCmdTest {
  protected:
    void SetUp() override
    {
        GfxCmdTest::SetUp();
        gfx_builtin_set_layouts_init();
        ASSERT_EQ(gfx_tess_tables_build(&bc.device->tess, &bc.device->heap, &bc.device->second_heap), 0u);
        memset(&program, 0, sizeof program);
        program.slot_mask = 1u << GFX_PIPELINE_SLOT_VERTEX | 1u << GFX_PIPELINE_SLOT_FRAGMENT;
        for (uint32_t k = 0; k < GFX_PIPELINE_SLOTS; k++)
            program.storage_address[k] = 0x7000000 + 0x100 * k; // the stages' shader descriptors
        memset(&info, 0, sizeof info);
        info.device = bc.device;
        info.program = &program;
        info.input_assembly.topology = GFX_TOPOLOGY_TRIANGLES;
        desc.chains.view_count = 1;
    }

    void Prepare()
    {
        gfx_pipeline_prepare(&pipeline, &info);
        bound = {};
        bound.pipeline = &pipeline;
        bound.stages.stage_mask = 0x11;
        bound.stages.multi_stage = 1;
        bound.viewport = {0, 0, 64, 64, 0.0f, 1.0f};
    }

    // Records one draw of `count` vertices in a pass of its own and
    // returns the kinds of the pass chain's jobs in order (c compute, v
    // vertex, t tiler, i index-driven, other letters for the rest).
    std::string Draw(uint32_t count)
    {
        EXPECT_EQ(gfx_cmd_begin_pass_chains(&cb, &desc, 1, 64, 64, 1, 1), 0u);
        EXPECT_EQ(gfx_cmd_bind_graphics_pipeline(&cb, &bound), 0u);
        gfx_draw_params params = {};
        params.count = count;
        params.instance_count = 1;
        const uint32_t status = gfx_cmd_draw(&cb, &params);
        EXPECT_EQ(status, 0u) << "a draw with draw-time passes is recorded";
        EXPECT_EQ(cb.overruns, 0u) << "the draw wrote only what it reserved";
        record = cb.draw.state.record;
        passes = cb.draw.passes;
        gfx_job_chain *vertex = cb.draw_state.pass.vertex_chain[0];
        EXPECT_EQ(gfx_cmd_close_render_pass(&cb), 0u);
        std::string kinds;
        if (vertex == nullptr || status != 0)
            return kinds;
        jobs = Jobs(vertex);
        for (const uint8_t *job : jobs) {
            switch (Kind(job)) {
            case GFX_JOB_COMPUTE:
                kinds += 'c';
                break;
            case GFX_JOB_VERTEX:
                kinds += 'v';
                break;
            case GFX_JOB_TILER:
                kinds += 't';
                break;
            case GFX_JOB_INDEX_DRIVEN:
                kinds += 'i';
                break;
            default:
                kinds += 'x';
                break;
            }
        }
        return kinds;
    }

    // Whether the chain holds every job the passes recorded after the
    // draw's vertex job, whose outputs they read, and, when `before_tiler`,
    // ahead of the tiler job, which draws what they made.
    bool PassJobsInOrder(bool before_tiler) const
    {
        size_t vertex = jobs.size(), tiler = jobs.size();
        for (size_t i = 0; i < jobs.size(); i++) {
            if (Kind(jobs[i]) == GFX_JOB_VERTEX && vertex == jobs.size())
                vertex = i;
            if (Kind(jobs[i]) == GFX_JOB_TILER && tiler == jobs.size())
                tiler = i;
        }
        if (vertex == jobs.size() || tiler == jobs.size() || passes.job_count == 0)
            return false;
        for (uint32_t k = 0; k < passes.job_count; k++) {
            size_t at = jobs.size();
            for (size_t i = 0; i < jobs.size(); i++)
                if (jobs[i] == passes.jobs[k].job)
                    at = i;
            if (at == jobs.size() || at < vertex || (before_tiler && at > tiler))
                return false;
        }
        return true;
    }

    static uint32_t Count(const std::string &kinds, char c)
    {
        uint32_t n = 0;
        for (char k : kinds)
            n += k == c;
        return n;
    }

    gfx_pipeline_program program;
    gfx_pipeline_create_info info;
    gfx_pipeline pipeline;
    gfx_graphics_pipeline bound;
    gfx_pass_context passes;
    uint8_t *record = nullptr;
    std::vector<uint8_t *> jobs;
};

TEST_F(GfxCmdDrawPassesTest, TessellatedDrawsRecordTheirChainBeforeTheDrawJobs)
{
    struct Case {
        const char *name;
        uint8_t domain;
        uint32_t chain_jobs; // control, nine internal passes, evaluation
    } cases[] = {
        {"triangles", 1, 11},
        {"quads", 2, 11},
        {"isolines", 0, 11},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        program.slot_mask |= 1u << GFX_PIPELINE_SLOT_TESS_CONTROL | 1u << GFX_PIPELINE_SLOT_TESS_EVAL;
        program.set_flags = GFX_PROGRAM_SET_TESSELLATION;
        program.tess_domain = c.domain;
        program.passes.control_output_vertices = 4;
        program.passes.spacing = 1;
        Prepare();
        gfx_cmd_set_patch_vertices(&cb, 3);
        const std::string kinds = Draw(6);
        ASSERT_EQ(passes.job_count, c.chain_jobs) << kinds;
        EXPECT_TRUE(PassJobsInOrder(true)) << kinds;
        EXPECT_EQ(Count(kinds, 'c'), c.chain_jobs + 1) << kinds << ": and the block's draw-call job";
        EXPECT_EQ(Count(kinds, 't'), 1u) << kinds;
        // The control stage runs first, with its shader and one invocation
        // per output vertex; the description names the chain and sizes.
        const uint8_t *control = passes.jobs[0].job;
        EXPECT_EQ(passes.jobs[0].tag, GFX_TAG_STAGE + GFX_STAGE_KIND_TESS_CONTROL);
        EXPECT_EQ(Get(control, 120, 8), program.storage_address[GFX_PIPELINE_SLOT_TESS_CONTROL]);
        const auto *tess = reinterpret_cast<const tess_description *>(passes.tess_record);
        ASSERT_NE(tess, nullptr);
        EXPECT_EQ(gpu_address_value(tess->ctrl_job_address), Address(control));
        EXPECT_EQ(tess->input_points_per_patch, 3u);
        EXPECT_EQ(tess->output_points_per_patch, 4u);
        const auto *draw = reinterpret_cast<const drawcall_description *>(record);
        EXPECT_EQ(gpu_address_value(draw->tess_address), Address(passes.tess_record));
        // Spacing 1 (fractional even) runs the passes with partitioning 3.
        EXPECT_EQ(Get(passes.tess_params, 4, 4), 3u);
        program.slot_mask &= ~(1u << GFX_PIPELINE_SLOT_TESS_CONTROL | 1u << GFX_PIPELINE_SLOT_TESS_EVAL);
        gfx_job_chain_list_init(&cb.chain_list);
    }
}

TEST_F(GfxCmdDrawPassesTest, GeometryDrawsRecordTheirStageJobsBeforeTheDrawJobs)
{
    struct Case {
        const char *name;
        bool counting;
        uint32_t chain_jobs;
    } cases[] = {
        {"static counts: the geometry stage job", false, 1},
        {"counting: the counter stage, four internal passes and the geometry stage", true, 6},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        program.slot_mask = 1u << GFX_PIPELINE_SLOT_VERTEX | 1u << GFX_PIPELINE_SLOT_FRAGMENT |
                            1u << GFX_PIPELINE_SLOT_GEOMETRY | (c.counting ? 1u << GFX_PIPELINE_SLOT_COUNTING : 0u);
        program.set_flags = GFX_PROGRAM_SET_GEOMETRY;
        program.geometry_output = 2;
        program.passes.geometry_invocations = 2;
        program.passes.layered = 1;
        program.passes.geometry = {0x81000, 3, 0, 0x82000};
        Prepare();
        const std::string kinds = Draw(3);
        ASSERT_EQ(passes.job_count, c.chain_jobs) << kinds;
        EXPECT_TRUE(PassJobsInOrder(true)) << kinds;
        EXPECT_EQ(passes.jobs[c.chain_jobs - 1].tag, GFX_TAG_STAGE + GFX_STAGE_KIND_GEOMETRY);
        const uint8_t *geometry = passes.jobs[c.chain_jobs - 1].job;
        EXPECT_EQ(Get(geometry, 120, 8), program.storage_address[GFX_PIPELINE_SLOT_GEOMETRY]);
        const auto *geom = reinterpret_cast<const geom_description *>(passes.geometry_record);
        ASSERT_NE(geom, nullptr);
        EXPECT_EQ(geom->shader_uses_layers, 1u) << "the program's layered byte";
        if (!c.counting) {
            // Static counts: the description takes the stage's outputs (the
            // counting chain's allocator makes its own).
            EXPECT_EQ(gpu_address_value(geom->out_abd_address), 0x81000u);
            EXPECT_EQ(gpu_address_value(geom->out_semantic_address), 0x82000u);
            EXPECT_EQ(geom->out_abd_count, 3u);
        }
        const auto *draw = reinterpret_cast<const drawcall_description *>(record);
        EXPECT_EQ(gpu_address_value(draw->geom_address), Address(passes.geometry_record));
        gfx_job_chain_list_init(&cb.chain_list);
    }
}

TEST_F(GfxCmdDrawPassesTest, TheDrawRecordNamesTheVertexStagesOutputs)
{
    // A plain draw of a vertex shader with five output buffers, and one of
    // a program whose vertex stage records none.
    const struct Case {
        const char *name;
        gfx_stage_outputs vertex;
    } cases[] = {
        {"five outputs", {0x91000, 5, 0x91400, 0x92000}},
        {"no outputs recorded", {0, 0, 0, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        program.passes.vertex = c.vertex;
        Prepare();
        Draw(3);
        ASSERT_NE(record, nullptr);
        const auto *draw = reinterpret_cast<const drawcall_description *>(record);
        EXPECT_EQ(gpu_address_value(draw->vertex_out_abd_address), c.vertex.abd);
        EXPECT_EQ(gpu_address_value(draw->vertex_out_semantic_address), c.vertex.semantics);
        EXPECT_EQ(draw->vertex_out_abd_count, c.vertex.abd_count);
        gfx_job_chain_list_init(&cb.chain_list);
    }
}

TEST_F(GfxCmdDrawPassesTest, CapturedDrawsRecordTheCapturePassBeforeTheDrawJobs)
{
    program.capture = 1;
    program.passes.capture_strides[0] = 16;
    program.passes.capture_output_count = 1;
    Prepare();
    // Without an active capture the draw records no pass.
    std::string kinds = Draw(3);
    EXPECT_EQ(passes.job_count, 0u) << kinds;
    EXPECT_EQ(passes.capture_record, nullptr);

    gfx_buffer_range buffers[GFX_XFB_BUFFERS] = {{0x900000, 7 * 16}, {}, {}, {}};
    gfx_xfb_state state;
    gfx_xfb_state_init(&state, 0x880000, buffers, 2);
    gfx_cmd_begin_xfb(&cb, &state, nullptr);
    gfx_job_chain_list_init(&cb.chain_list);
    kinds = Draw(3);
    ASSERT_EQ(passes.job_count, 2u) << kinds;
    EXPECT_EQ(passes.jobs[0].tag, uint32_t(GFX_TAG_CAPTURE_SETUP));
    EXPECT_EQ(passes.jobs[1].tag, uint32_t(GFX_TAG_CAPTURE_PLAIN));
    // The capture copies the vertex job's outputs, after it.
    EXPECT_TRUE(PassJobsInOrder(false)) << kinds;
    // Seven strides hold two triangles.
    EXPECT_EQ(passes.primitive_limit, 2u);
    const auto *draw = reinterpret_cast<const drawcall_description *>(record);
    EXPECT_EQ(gpu_address_value(draw->xfb_address), Address(passes.capture_record));
    EXPECT_EQ(passes.offsets_address, 0u) << "no resume offsets given";
    gfx_cmd_end_xfb(&cb, nullptr);

    // Resume offsets go to the first capturing draw alone, as four words.
    const uint64_t offsets[GFX_XFB_BUFFERS] = {48, 0, 0, 0};
    gfx_cmd_begin_xfb(&cb, &state, offsets);
    for (uint32_t draw_index = 0; draw_index < 2; draw_index++) {
        SCOPED_TRACE(draw_index);
        gfx_job_chain_list_init(&cb.chain_list);
        kinds = Draw(3);
        ASSERT_EQ(passes.job_count, 2u) << kinds;
        if (draw_index == 0) {
            ASSERT_NE(passes.offsets_address, 0u);
            const uint8_t *words = gfx_test::Ptr(passes.offsets_address);
            EXPECT_EQ(Get(words, 0, 4), 48u);
            EXPECT_EQ(Get(words, 4, 4), 0u);
            EXPECT_EQ(passes.offsets_changed, 0u) << "the prepare pass took them";
        } else {
            EXPECT_EQ(passes.offsets_address, 0u) << "the capture goes on from its record";
        }
    }
    EXPECT_EQ(cb.draw.capture.offsets[0], GFX_XFB_OFFSET_NONE);
    gfx_cmd_end_xfb(&cb, nullptr);
}

} // namespace

namespace {

// A draw while a query counts primitives runs the counter pass, which
// adds to the query's counter; the same draw without the query does not.
TEST_F(GfxCmdDrawPassesTest, ACountedDrawRecordsTheCounterPassBeforeTheDrawJobs)
{
    Prepare();
    gfx_draw_query query = {};
    query.counters[0] = 0x660000;
    gfx_draw_state_set_query(&cb.draw_state, &query);
    std::string kinds = Draw(3);
    ASSERT_EQ(passes.job_count, 2u) << kinds;
    EXPECT_EQ(passes.jobs[0].tag, uint32_t(GFX_TAG_COUNTER));
    EXPECT_EQ(passes.jobs[1].tag, uint32_t(GFX_TAG_COUNTER_QUERY));
    EXPECT_EQ(passes.counter_address, 0x660000u);
    EXPECT_TRUE(PassJobsInOrder(false)) << kinds;
    const auto *draw = reinterpret_cast<const drawcall_description *>(record);
    EXPECT_EQ(gpu_address_value(draw->pg_query_address), Address(passes.counter_record));

    gfx_draw_state_clear_query(&cb.draw_state);
    gfx_job_chain_list_init(&cb.chain_list);
    kinds = Draw(3);
    EXPECT_EQ(passes.job_count, 0u) << kinds;
    EXPECT_EQ(passes.counter_record, nullptr);
}

// An internal pass job writes its push constants with a value word per
// binding and the set of its binding count: the slot's requirements cover
// that from any start, and grow with the count.
TEST_F(GfxCmdDrawPassesTest, AnInternalSlotIsSizedForItsBindings)
{
    const uint32_t allocator = 110; // the tessellation allocator, 13 bindings
    gfx_pipeline scratch;
    memset(&scratch, 0, sizeof scratch);
    uint32_t sizes[2] = {};
    const uint32_t counts[2] = {0, GFX_PASS_BINDINGS};
    gfx_pipeline_internal slot;
    for (uint32_t i = 0; i < 2; i++) {
        memset(&scratch, 0, sizeof scratch);
        gfxp_pipeline_internal(&scratch, &slot, bc.device, allocator, 0, counts[i]);
        ASSERT_EQ(slot.missing, 0u);
        sizes[i] = scratch.requirements.gpu_size;
    }
    EXPECT_GE(sizes[1], sizes[0] + 4 * GFX_PASS_BINDINGS) << "a value word per binding at least";

    std::vector<uint8_t> memory(1u << 16);
    for (uint32_t misalignment : {0u, 1u, 16u, 63u}) {
        SCOPED_TRACE(misalignment);
        uint8_t *start = reinterpret_cast<uint8_t *>((Address(memory.data()) + 63) & ~uint64_t(63)) + 64 + misalignment;
        gfx_cmd_cursor cursor = {};
        cursor.gpu = start;
        gfx_dispatch_memory dispatch = {&cursor, nullptr, {0, 0}};
        gfx_draw_emit_context draw = {};
        draw.cursor = &cursor;
        gfx_pass_context ctx;
        memset(&ctx, 0, sizeof ctx);
        ctx.draw = &draw;
        ctx.device = bc.device;
        ctx.memory = &dispatch;
        gfx_pass_binding bindings[GFX_PASS_BINDINGS];
        for (uint32_t b = 0; b < GFX_PASS_BINDINGS; b++)
            bindings[b] = {0x100000u + 0x100u * b, 64};
        ASSERT_NE(gfxp_pass_internal_job(&ctx, &slot, nullptr, nullptr, 0, bindings, GFX_PASS_BINDINGS), nullptr);
        EXPECT_LE(uint64_t(cursor.gpu - start), sizes[1]);
    }
}

} // namespace
