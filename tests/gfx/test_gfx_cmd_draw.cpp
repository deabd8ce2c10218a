// Pipeline binds, pass chains, draws, dispatches and barriers recorded by
// a command buffer, read back from its chains and draw state.

#include <math.h>

#include "gfx/draw/vexa_gfx_clear_rects.h"
#include "gfx/draw/vexa_gfx_cmd_bind.h"
#include "gfx/draw/vexa_gfx_cmd_draw.h"
#include "gfx/submit/vexa_gfx_queue.h"
#include "tests/gfx/gfx_cmd_fixture.h"
#include "tests/gfx/gfx_pipeline_fixture.h"

namespace {

gfx_graphics_pipeline Graphics(const gfx_pipeline *pipeline, uint8_t dynamic)
{
    gfx_graphics_pipeline g = {};
    g.pipeline = pipeline;
    g.stages.stage_mask = 0x11;
    g.stages.multi_stage = 1;
    g.modes[0] = 1;
    g.dynamic = dynamic;
    g.viewport = {1, 2, 30, 40, 0.0f, 1.0f};
    g.scissor[0] = 0x12345;
    g.scissor[1] = 0x10007;
    g.scissor[2] = 0x20030;
    g.scissor[3] = 0x30040;
    return g;
}

class GfxCmdDrawTest : public GfxCmdTest {
  protected:
    void SetUp() override
    {
        GfxCmdTest::SetUp();
        gfx_test::PlainPipeline(&pipeline, &program);
        compute_program = {};
        for (uint32_t &s : compute_program.local_size)
            s = 1;
        compute_program.ubo.view_mask = 1;
        compute_program.ubo.uniform_buffer_count = GFX_RESERVED_UNIFORM_BUFFERS;
        compute = {&compute_program, {1u << 5, 0}, nullptr};
    }

    static gfx_draw_params Plain()
    {
        gfx_draw_params p = {};
        p.count = 3;
        p.instance_count = 1;
        p.index_range = 1;
        return p;
    }

    static gfx_dispatch_params Groups(uint32_t x)
    {
        gfx_dispatch_params d = {};
        d.groups[0] = x;
        d.groups[1] = d.groups[2] = 1;
        return d;
    }

    gfx_pipeline_program program = {};
    gfx_pipeline pipeline;
    gfx_compute_program compute_program;
    gfx_compute_pipeline compute;
};

TEST_F(GfxCmdDrawTest, GraphicsBindTakesTheStaticViewportAndScissor)
{
    const gfx_graphics_pipeline fixed = Graphics(&pipeline, 0);
    cb.draw_state.viewport_desc = &cb;
    ASSERT_EQ(gfx_cmd_bind_graphics_pipeline(&cb, &fixed), 0u);
    EXPECT_EQ(cb.pipelines.graphics, &fixed);
    EXPECT_EQ(cb.draw_state.viewport.width, 30.0f);
    EXPECT_EQ(cb.draw_state.viewport.far_depth, 1.0f);
    const int32_t scissor[4] = {0x12345, 0x7, 0x30, 0x40};
    for (uint32_t i = 0; i < 4; i++)
        EXPECT_EQ(cb.pipelines.scissor[i], scissor[i]) << "word " << i << ": the last three are 16-bit";
    EXPECT_EQ(cb.pipelines.scissor_changed, 1u);
    EXPECT_EQ(cb.draw_state.viewport_desc, nullptr);
    EXPECT_EQ(cb.draw_state.bound[0].set, &fixed.stages);

    // Both dynamic and the same first mode byte: the draw state keeps its
    // own and its cached descriptor.
    gfx_graphics_pipeline dynamic = Graphics(&pipeline, GFX_PIPELINE_DYNAMIC_VIEWPORT | GFX_PIPELINE_DYNAMIC_SCISSOR);
    dynamic.viewport.width = 99;
    dynamic.scissor[1] = 5;
    cb.pipelines.scissor_changed = 0;
    cb.draw_state.viewport_desc = &cb;
    ASSERT_EQ(gfx_cmd_bind_graphics_pipeline(&cb, &dynamic), 0u);
    EXPECT_EQ(cb.draw_state.viewport.width, 30.0f);
    EXPECT_EQ(cb.pipelines.scissor[1], 7);
    EXPECT_EQ(cb.pipelines.scissor_changed, 0u);
    EXPECT_EQ(cb.draw_state.viewport_desc, &cb);

    // A changed first mode byte drops it even then.
    dynamic.modes[0] = 2;
    ASSERT_EQ(gfx_cmd_bind_graphics_pipeline(&cb, &dynamic), 0u);
    EXPECT_EQ(cb.draw_state.viewport_desc, nullptr);
    EXPECT_EQ(cb.pipelines.modes[0], 2u);

    ASSERT_EQ(gfx_cmd_bind_graphics_pipeline(&cb, nullptr), 0u);
    EXPECT_EQ(cb.pipelines.graphics, nullptr);
}

TEST_F(GfxCmdDrawTest, ComputeBindIsTakenByOneDispatch)
{
    ASSERT_EQ(gfx_cmd_bind_compute_pipeline(&cb, &compute), 0u);
    EXPECT_EQ(cb.draw_state.bound[1].set, &compute.stages) << "bound in the compute slot";
    gfx_dispatch_setup setup;
    uint8_t taken = 9;
    const gfx_dispatch_params params = Groups(1);
    ASSERT_EQ(gfx_cmd_take_dispatch_pipeline(&cb.pipelines, &setup, bc.device, &params, &taken), 0u);
    EXPECT_EQ(taken, 1u);
    EXPECT_EQ(setup.program, &compute_program);
    setup.program = nullptr;
    ASSERT_EQ(gfx_cmd_take_dispatch_pipeline(&cb.pipelines, &setup, bc.device, &params, &taken), 0u);
    EXPECT_EQ(taken, 0u) << "the change was taken";
    EXPECT_EQ(setup.program, nullptr) << "nothing changes";
}

TEST_F(GfxCmdDrawTest, DescriptorSetsBindAtTheirIndex)
{
    gfx_descriptor_set set = {};
    EXPECT_EQ(gfx_cmd_bind_descriptor_set(&cb, GFX_BIND_POINT_GRAPHICS, 2, &set), 0u);
    EXPECT_EQ(cb.draw_state.bindings.points[GFX_BIND_POINT_GRAPHICS].sets[2].set, &set);
    EXPECT_EQ(gfx_cmd_bind_descriptor_set(&cb, GFX_BIND_POINT_COMPUTE, 5, &set), 3u);
    EXPECT_EQ(gfx_cmd_bind_descriptor_set(&cb, 7, 0, &set), 3u);
}

TEST_F(GfxCmdDrawTest, DispatchRecordsAComputeJob)
{
    gfx_dispatch_params params = Groups(4);
    EXPECT_EQ(gfx_cmd_dispatch(&cb, &params), GFX_STATUS_FAILED) << "no compute pipeline";
    EXPECT_EQ(cb.chain_list.count, 0u);

    ASSERT_EQ(gfx_cmd_bind_compute_pipeline(&cb, &compute), 0u);
    gfx_dispatch_params huge = Groups(0xFFFFFFFFu);
    huge.groups[1] = 2;
    EXPECT_EQ(gfx_cmd_dispatch(&cb, &huge), 2u) << "the size check's failure";
    EXPECT_EQ(cb.chain_list.count, 0u);

    ASSERT_EQ(gfx_cmd_dispatch(&cb, &params), 0u);
    ASSERT_EQ(gfx_cmd_dispatch(&cb, &params), 0u) << "the taken pipeline stays for later dispatches";
    ASSERT_EQ(gfx_cmd_bind_compute_pipeline(&cb, nullptr), 0u);
    EXPECT_EQ(gfx_cmd_dispatch(&cb, &params), GFX_STATUS_FAILED) << "unbound";
    std::vector<gfx_job_chain *> chains = Chains();
    ASSERT_EQ(chains.size(), 1u);
    std::vector<uint8_t *> jobs = Jobs(chains[0]);
    ASSERT_EQ(jobs.size(), 2u);
    for (const uint8_t *job : jobs)
        EXPECT_EQ(Kind(job), GFX_JOB_COMPUTE);
}

TEST_F(GfxCmdDrawTest, PassChainsTakeTheirViewsFromTheFlagOrTheDescription)
{
    desc.chains.view_count = 2;
    ASSERT_EQ(gfx_cmd_begin_pass_chains(&cb, &desc, 0, 640, 480, 5, 3), 0u);
    EXPECT_EQ(cb.current_pass, &desc);
    std::vector<gfx_job_chain *> chains = Chains();
    ASSERT_EQ(chains.size(), 3u) << "two view chains and the fragment chain";
    EXPECT_EQ(cb.draw.chains.width, 0u) << "no size without the flag";
    EXPECT_EQ(cb.draw.chains.layer_count, 0u);
    EXPECT_EQ(cb.draw_state.pass.vertex_chain[1], chains[1]);
    ASSERT_EQ(gfx_cmd_close_render_pass(&cb), 0u);
    EXPECT_EQ(cb.current_pass, nullptr);

    gfx_job_chain_list_init(&cb.chain_list);
    ASSERT_EQ(gfx_cmd_begin_pass_chains(&cb, &desc, 1, 640, 480, 1, 3), 0u);
    EXPECT_EQ(cb.draw.chains.width, 640u);
    EXPECT_EQ(cb.draw.chains.layer_count, 3u);
    EXPECT_EQ(Chains().size(), 2u);
    ASSERT_EQ(gfx_cmd_close_render_pass(&cb), 0u);

    // No views: refused before anything is reserved, and no pass current.
    const uint8_t *before = GpuCursor();
    for (uint32_t views : {0u, 9u}) {
        EXPECT_EQ(gfx_cmd_begin_pass_chains(&cb, &desc, 1, 64, 64, views, 1), GFX_STATUS_FAILED) << views;
        EXPECT_EQ(cb.current_pass, nullptr);
    }
    desc.chains.view_count = 0;
    EXPECT_EQ(gfx_cmd_begin_pass_chains(&cb, &desc, 0, 0, 0, 1, 0), GFX_STATUS_FAILED);
    EXPECT_EQ(GpuCursor(), before);
}

TEST_F(GfxCmdDrawTest, DrawsGoToThePassChainsThroughTheSorter)
{
    const gfx_graphics_pipeline bound = Graphics(&pipeline, 0);
    gfx_draw_params params = Plain();
    EXPECT_EQ(gfx_cmd_draw(&cb, &params), GFX_STATUS_FAILED) << "no pipeline";
    ASSERT_EQ(gfx_cmd_bind_graphics_pipeline(&cb, &bound), 0u);
    EXPECT_EQ(gfx_cmd_draw(&cb, &params), GFX_STATUS_FAILED) << "no pass";

    desc.chains.view_count = 1;
    ASSERT_EQ(gfx_cmd_begin_pass_chains(&cb, &desc, 1, 64, 64, 1, 1), 0u);
    ASSERT_EQ(gfx_cmd_draw(&cb, &params), 0u);
    ASSERT_NE(cb.draw_state.viewport_desc, nullptr) << "later draws share the viewport descriptor";
    const void *shared = cb.draw_state.viewport_desc;
    ASSERT_EQ(gfx_cmd_draw(&cb, &params), 0u);
    EXPECT_EQ(cb.draw_state.viewport_desc, shared);
    EXPECT_EQ(cb.draw.state.view_vertices[0], 6u);

    gfx_job_chain *vertex = cb.draw_state.pass.vertex_chain[0];
    EXPECT_EQ(vertex->first_job, nullptr) << "filed with the sorter until the pass closes";
    ASSERT_EQ(gfx_cmd_close_render_pass(&cb), 0u);
    std::vector<uint8_t *> jobs = Jobs(vertex);
    uint32_t vertex_jobs = 0, tiler_jobs = 0;
    for (const uint8_t *job : jobs) {
        vertex_jobs += Kind(job) == GFX_JOB_VERTEX;
        tiler_jobs += Kind(job) == GFX_JOB_TILER;
    }
    EXPECT_EQ(vertex_jobs, 2u);
    EXPECT_EQ(tiler_jobs, 2u);

    // The next pass shares nothing of this one's.
    ASSERT_EQ(gfx_cmd_begin_pass_chains(&cb, &desc, 1, 32, 32, 1, 1), 0u);
    ASSERT_EQ(gfx_cmd_draw(&cb, &params), 0u);
    EXPECT_NE(cb.draw_state.viewport_desc, shared);
    EXPECT_EQ(cb.draw.state.view_vertices[0], 3u);
    ASSERT_EQ(gfx_cmd_close_render_pass(&cb), 0u);
    // Pipelines with draw-time passes: test_gfx_cmd_draw_passes.cpp.
}

TEST_F(GfxCmdDrawTest, BarrierOutsideAPassWaitsInANewChain)
{
    const gfx_write_value_entry entries[1] = {{0x8000, 0}};
    gfx_barrier_record record = {entries, 1, 0x04, 0x08, 0, 0, 0x3};
    ASSERT_EQ(gfx_cmd_pipeline_barrier(&cb, &record), 0u);
    std::vector<gfx_job_chain *> chains = Chains();
    ASSERT_EQ(chains.size(), 1u);
    EXPECT_EQ(chains[0]->gate_inputs[3], 0x04u);
    std::vector<uint8_t *> jobs = Jobs(chains[0]);
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(Kind(jobs[0]), GFX_JOB_WRITE_VALUE);
    EXPECT_EQ(Get(jobs[0], 32, 8), 0x8000u);
    EXPECT_EQ(record.view_mask, 0x3u) << "the caller's record is left alone";
}

TEST_F(GfxCmdDrawTest, BarrierInsideAPassWithoutRegionsRecordsNothing)
{
    desc.chains.view_count = 1;
    ASSERT_EQ(gfx_cmd_begin_pass_chains(&cb, &desc, 1, 64, 64, 1, 1), 0u);
    const uint8_t *before = GpuCursor();
    const uint32_t count = cb.chain_list.count;
    gfx_barrier_record record = {nullptr, 0, GFX_STREAM_FRAGMENT, GFX_STREAM_FRAGMENT, 0, 0, 0};
    ASSERT_EQ(gfx_cmd_pipeline_barrier(&cb, &record), 0u);
    EXPECT_EQ(GpuCursor(), before);
    EXPECT_EQ(cb.chain_list.count, count);

    // Per region, vertex to vertex: a cache flush after the pass's draws.
    const gfx_graphics_pipeline bound = Graphics(&pipeline, 0);
    ASSERT_EQ(gfx_cmd_bind_graphics_pipeline(&cb, &bound), 0u);
    gfx_draw_params params = Plain();
    ASSERT_EQ(gfx_cmd_draw(&cb, &params), 0u);
    record = {nullptr, 0, GFX_STREAM_VERTEX_TILER, GFX_STREAM_VERTEX_TILER, 0, 1, 0};
    ASSERT_EQ(gfx_cmd_pipeline_barrier(&cb, &record), 0u);
    std::vector<uint8_t *> jobs = Jobs(cb.draw_state.pass.vertex_chain[0]);
    ASSERT_FALSE(jobs.empty());
    EXPECT_EQ(Kind(jobs.back()), GFX_JOB_CACHE_FLUSH);
    ASSERT_EQ(gfx_cmd_close_render_pass(&cb), 0u);
}

TEST_F(GfxCmdDrawTest, DrawsOfABegunPassEndWithItsJobs)
{
    TestView colour(26, 64, 64, 1);
    gfx_attachment_table table = {};
    ASSERT_EQ(gfx_attachment_table_init(&table, 1, &counts.record), 0u);
    gfx_attachment_table_set_view(&table, 0, &colour.view);
    gfx_attachment_record c = Attachment(26, 0);
    gfx_render_pass_desc_add_color(&desc, &c);
    ASSERT_EQ(gfx_render_pass_desc_build(&desc, 0), 0u);
    const gfx_rect area = {0, 0, 63, 63};
    ASSERT_EQ(gfx_cmd_begin_render_pass(&cb, &desc, &table, 64, 64, 1, 0, &area, nullptr, 0, nullptr, nullptr, 0), 0u);
    const gfx_graphics_pipeline bound = Graphics(&pipeline, 0);
    ASSERT_EQ(gfx_cmd_bind_graphics_pipeline(&cb, &bound), 0u);
    gfx_draw_params params = Plain();
    params.index_range = 0;
    params.indexed = 1;
    params.count = 6;
    ASSERT_EQ(gfx_cmd_draw(&cb, &params), 0u);
    gfx_job_chain *vertex = cb.draw_state.pass.vertex_chain[0];
    ASSERT_NE(cb.draw_state.sorter.block, nullptr) << "an unknown index range opens a draw block";

    // A separate first step that cannot be had ends the operation with the
    // pass still open.
    desc.separate_end_step = 1;
    cb.memory = nullptr;
    EXPECT_EQ(gfx_cmd_end_render_pass(&cb, &table, 64, 64, 1, &area, 0, nullptr, nullptr, 0, 0), GFX_STATUS_FAILED);
    EXPECT_EQ(cb.current_pass, &desc);
    cb.memory = &mem;
    ASSERT_EQ(gfx_cmd_end_render_pass(&cb, &table, 64, 64, 1, &area, 0, nullptr, nullptr, 0, 0), 0u);
    EXPECT_EQ(cb.current_pass, nullptr);
    EXPECT_EQ(cb.draw_state.sorter.block, nullptr) << "the end closed the block with its scan";
    uint32_t tiler_jobs = 0;
    for (const uint8_t *job : Jobs(vertex))
        tiler_jobs += Kind(job) == GFX_JOB_TILER;
    EXPECT_EQ(tiler_jobs, 1u);
    gfx_attachment_table_release(&table);
}

TEST_F(GfxCmdDrawTest, APassWithDrawsReservesItsHeapRecordAroundItsChains)
{
    TestView colour(26, 64, 64, 1);
    gfx_attachment_table table = {};
    ASSERT_EQ(gfx_attachment_table_init(&table, 1, &counts.record), 0u);
    gfx_attachment_table_set_view(&table, 0, &colour.view);
    gfx_attachment_record c = Attachment(26, 0);
    gfx_render_pass_desc_add_color(&desc, &c);
    ASSERT_EQ(gfx_render_pass_desc_build(&desc, 0), 0u);
    const gfx_rect area = {0, 0, 63, 63};
    const gfx_graphics_pipeline bound = Graphics(&pipeline, 0);
    gfx_draw_params params = Plain();
    for (uint32_t draws : {0u, 2u}) {
        SCOPED_TRACE(draws);
        gfx_job_chain_list_init(&cb.chain_list);
        ASSERT_EQ(gfx_cmd_begin_render_pass(&cb, &desc, &table, 64, 64, 1, 0, &area, nullptr, 0, nullptr, nullptr, 0),
                  0u);
        auto *record = reinterpret_cast<gfx_heap_record *>(cb.draw_state.pass.sync_record);
        ASSERT_NE(record, nullptr);
        gfx_job_chain *first = cb.draw_state.pass.vertex_chain[0];
        ASSERT_EQ(gfx_cmd_bind_graphics_pipeline(&cb, &bound), 0u);
        for (uint32_t d = 0; d < draws; d++)
            ASSERT_EQ(gfx_cmd_draw(&cb, &params), 0u);
        ASSERT_EQ(gfx_cmd_end_render_pass(&cb, &table, 64, 64, 1, &area, 0, nullptr, nullptr, 0, 0), 0u);
        gfx_job_chain *last = cb.chain_list.last;
        ASSERT_NE(first, nullptr);
        ASSERT_NE(last, nullptr);
        if (draws == 0) {
            // Nothing of the pass allocates from the region.
            EXPECT_EQ(first->heap_counts[0], 0u);
            EXPECT_EQ(last->heap_counts[1], 0u);
            continue;
        }
        ASSERT_EQ(first->heap_counts[0], 1u) << "reserved once, however many draws";
        EXPECT_EQ(first->heaps_reserve[0], record);
        ASSERT_EQ(last->heap_counts[1], 1u);
        EXPECT_EQ(last->heaps_release[0], record) << "given back after the pass's last chain";
        EXPECT_EQ(cb.draw_state.pass.sync_record_pending, nullptr);
    }
    gfx_attachment_table_release(&table);
}

TEST_F(GfxCmdDrawTest, ImageRectanglesDrawInTheOpenPass)
{
    TestView image(26, 0, 48, 1);
    const int32_t destination[4] = {4, 8, 35, 39};
    EXPECT_EQ(gfx_cmd_draw_image_rect(&cb, &image.view, 1, destination, 0, 0, nullptr), GFX_STATUS_FAILED) << "no pass";
    EXPECT_EQ(cb.aux[GFX_BLIT_AUX_IMAGE_RECT], nullptr) << "nothing made";

    desc.chains.view_count = 1;
    ASSERT_EQ(gfx_cmd_begin_pass_chains(&cb, &desc, 1, 64, 64, 1, 1), 0u);
    ASSERT_EQ(gfx_cmd_draw_image_rect(&cb, &image.view, 2, destination, 0, 0x5, nullptr), 0u);
    ASSERT_LE(sizeof(gfx_image_rect), gfx_blit_aux_size(GFX_BLIT_AUX_IMAGE_RECT));
    const auto *rect = static_cast<const gfx_image_rect *>(cb.aux[GFX_BLIT_AUX_IMAGE_RECT]);
    ASSERT_NE(rect, nullptr);
    EXPECT_EQ(rect->device, bc.device);
    EXPECT_EQ(rect->pipeline.source_size[0], 1u) << "a width of 0 is read as 1";
    EXPECT_EQ(rect->pipeline.source_size[1], 48u);
    EXPECT_EQ(rect->pipeline.filter, 1u) << "flag 0 filters linearly";
    EXPECT_EQ(rect->pipeline.count, 2u);
    EXPECT_EQ(rect->pipeline.flags, 0x5u);
    ASSERT_EQ(gfx_cmd_draw_image_rect(&cb, &image.view, 1, destination, 1, 0, nullptr), 0u);
    EXPECT_EQ(rect->pipeline.filter, 0u);

    gfx_job_chain *vertex = cb.draw_state.pass.vertex_chain[0];
    ASSERT_EQ(gfx_cmd_close_render_pass(&cb), 0u);
    uint32_t tiler_jobs = 0;
    for (const uint8_t *job : Jobs(vertex)) {
        if (Kind(job) != GFX_JOB_TILER)
            continue;
        tiler_jobs++;
        // The fragment stage reads the pipeline's texture, sampler and
        // render state.
        const uint8_t *fragment = job + GFX_DRAW_IN_TILER;
        const uint64_t texture = Get(fragment, 32, 8), sampler = Get(fragment, 40, 8), state = Get(fragment, 56, 8);
        ASSERT_NE(texture, 0u);
        EXPECT_EQ(memcmp(reinterpret_cast<const void *>(texture), image.view.texture.hw.bytes, 32), 0);
        EXPECT_NE(sampler, 0u);
        EXPECT_NE(state, 0u);
        EXPECT_EQ(state % 64, 0u);
    }
    EXPECT_EQ(tiler_jobs, 2u) << "the sorter filed both rectangles";
}

} // namespace
