// Pipeline states: built once, rebuilt for what moved (a state group, the
// program, the pass, the batch's memory), allocation failures reported and
// nothing left to bind after them; compute pipelines per program.

#include <string.h>

#include "gfx/core/vexa_gfx_draw_state.h"
#include "gfx/draw/vexa_gfx_draw_prepare.h"
#include "gfx/program/vexa_gfx_program.h"
#include "tests/gfx/gfx_record_fixture.h"
#include "tests/gfx/gfx_test_allocator.h"

namespace {

class GfxDrawPrepareTest : public GfxRecordFixture<GfxTest> {
  protected:
    void SetUp() override
    {
        GfxRecordFixture<GfxTest>::SetUp();
        memset(&draw_state, 0, sizeof draw_state);
        draw_state.device = device;
        memset(descriptor, 0, sizeof descriptor);
        descriptor[18] = 0x20;
        for (gfx_shader_program &p : shaders) {
            memset(&p, 0, sizeof p);
            p.descriptor = descriptor;
            p.tls_size = 64;
            p.registers = 32;
        }
        memset(&variant, 0, sizeof variant);
        variant.slot_flags = 1u << GFX_PIPELINE_SLOT_VERTEX | 1u << GFX_PIPELINE_SLOT_FRAGMENT;
        variant.programs[GFX_PIPELINE_SLOT_VERTEX] = &shaders[0];
        variant.programs[GFX_PIPELINE_SLOT_FRAGMENT] = &shaders[1];
        memset(&program, 0, sizeof program);
        program.variants = &variant;
        program.variant_count = 1;
        program.resource_layout = &layout;
        gfx_graphics_pipeline_state_clear(&state);
        SetProgram(&program);
        wanted = state.info;
        wanted.input_assembly.topology = GFX_TOPOLOGY_TRIANGLES;
        gfx_graphics_pipeline_state_update(&state, &wanted);
    }

    void SetProgram(const gfx_program_state *p)
    {
        gfx_pipeline_program view = {};
        if (p != nullptr)
            gfx_pipeline_program_from_variant(&view, &p->variants[0]);
        gfx_graphics_pipeline_state_set_program(&state, p, &view, p != nullptr ? p->resource_layout : nullptr);
    }

    uint32_t Prepare(gfx_linear_allocator *allocator, const gfx_render_pass_desc *pass = nullptr)
    {
        changed = 0xEE;
        return gfx_draw_state_prepare(&draw_state, &state, allocator, pass, &changed);
    }

    gfx_draw_state draw_state;
    uint8_t descriptor[64];
    gfx_shader_program shaders[2];
    gfx_program_variant variant;
    gfx_resource_layout layout = {};
    gfx_program_state program;
    gfx_graphics_pipeline_state state;
    gfx_pipeline_create_info wanted;
    uint8_t changed = 0;
};

TEST_F(GfxDrawPrepareTest, BuildsOnceAndBindsThePipelineOfTheProgram)
{
    TestAllocator allocator;
    ASSERT_EQ(Prepare(&allocator), 0u);
    EXPECT_EQ(changed, 1);
    const gfx_graphics_pipeline &bound = state.bound;
    EXPECT_EQ(bound.pipeline, &state.pipeline);
    EXPECT_EQ(bound.layout, &layout);
    EXPECT_EQ(bound.stages.stage_mask, 0x11u) << "vertex and fragment";
    EXPECT_EQ(bound.dynamic, GFX_PIPELINE_DYNAMIC_VIEWPORT | GFX_PIPELINE_DYNAMIC_SCISSOR);
    EXPECT_EQ(state.pipeline.program, &state.pipeline_program);
    EXPECT_EQ(state.pipeline_program.slot_mask, variant.slot_flags);
    EXPECT_EQ(state.pipeline.input_assembly.topology, GFX_TOPOLOGY_TRIANGLES);
    const int calls = allocator.gpu_calls + allocator.host_calls;
    EXPECT_GT(calls, 0) << "phase two took its memory from the batch's allocator";

    // Nothing moved: nothing built, nothing to bind.
    gfx_graphics_pipeline_state_update(&state, &wanted);
    SetProgram(&program);
    ASSERT_EQ(Prepare(&allocator), 0u);
    EXPECT_EQ(changed, 0);
    EXPECT_EQ(allocator.gpu_calls + allocator.host_calls, calls);
}

TEST_F(GfxDrawPrepareTest, WhatMovedRebuildsIt)
{
    TestAllocator allocator;
    ASSERT_EQ(Prepare(&allocator), 0u);
    struct Case {
        const char *name;
        void (*change)(gfx_pipeline_create_info *);
        uint32_t bit;
    } cases[] = {
        {"topology", [](gfx_pipeline_create_info *i) { i->input_assembly.topology = GFX_TOPOLOGY_LINES; },
         GFX_PIPELINE_STATE_INPUT_ASSEMBLY},
        {"cull", [](gfx_pipeline_create_info *i) { i->raster.cull = 2; }, GFX_PIPELINE_STATE_RASTER},
        {"samples", [](gfx_pipeline_create_info *i) { i->multisample.samples = 4; }, GFX_PIPELINE_STATE_MULTISAMPLE},
        {"depth", [](gfx_pipeline_create_info *i) { i->depth_stencil.depth_test = 1; },
         GFX_PIPELINE_STATE_DEPTH_STENCIL},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.change(&wanted);
        gfx_graphics_pipeline_state_update(&state, &wanted);
        EXPECT_EQ(state.dirty, c.bit);
        ASSERT_EQ(Prepare(&allocator), 0u);
        EXPECT_EQ(changed, 1);
        EXPECT_EQ(state.dirty, 0u);
    }
    EXPECT_EQ(state.pipeline.input_assembly.topology, GFX_TOPOLOGY_LINES);
    EXPECT_EQ(state.pipeline.multisample.samples, 4);

    // Another program, another pass, another batch's memory.
    gfx_program_state other = program;
    gfx_resource_layout other_layout = {};
    other.resource_layout = &other_layout;
    variant.slot_flags |= 1u << GFX_PIPELINE_SLOT_GEOMETRY;
    variant.programs[GFX_PIPELINE_SLOT_GEOMETRY] = &shaders[0];
    SetProgram(&other);
    ASSERT_EQ(Prepare(&allocator), 0u);
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(state.bound.layout, &other_layout);
    EXPECT_EQ(state.bound.stages.stage_mask, 0x19u) << "the geometry stage too";
    EXPECT_NE(state.pipeline.flags & GFX_PIPELINE_GEOMETRY, 0u);
    alignas(8) uint8_t pass[8];
    ASSERT_EQ(Prepare(&allocator, reinterpret_cast<gfx_render_pass_desc *>(pass)), 0u);
    EXPECT_EQ(changed, 1);
    TestAllocator next;
    ASSERT_EQ(Prepare(&next, reinterpret_cast<gfx_render_pass_desc *>(pass)), 0u);
    EXPECT_EQ(changed, 1);
    EXPECT_GT(next.gpu_calls, 0);
}

TEST_F(GfxDrawPrepareTest, TheVertexInputIsCopiedAndMovesItWhenItDiffers)
{
    gfx_vertex_input_state input = {};
    input.binding_count = 1;
    input.bindings[0] = {0, 16, 0};
    input.attribute_mask = 0x5;
    input.attributes[0] = {1, 0, 0};
    input.attributes[2] = {1, 0, 8};
    gfx_vertex_input_template tmpl;
    gfx_vertex_input_template_build(&tmpl, &input, nullptr);
    TestAllocator allocator;
    ASSERT_EQ(Prepare(&allocator), 0u);
    const uint32_t without = state.pipeline.requirements.gpu_size;
    EXPECT_EQ(state.pipeline.vertex_input, nullptr);

    gfx_graphics_pipeline_state_set_vertex_input(&state, &tmpl);
    EXPECT_EQ(state.dirty, GFX_PIPELINE_STATE_VERTEX_INPUT);
    tmpl.attribute_mask = 0; // the state holds its own copy
    ASSERT_EQ(Prepare(&allocator), 0u);
    EXPECT_EQ(changed, 1);
    ASSERT_EQ(state.pipeline.vertex_input, &state.vertex_template);
    EXPECT_EQ(state.vertex_template.attribute_mask, 0x5u);
    EXPECT_GT(state.pipeline.requirements.gpu_size, without) << "room for the attribute tables";

    gfx_vertex_input_template_build(&tmpl, &input, nullptr);
    gfx_graphics_pipeline_state_set_vertex_input(&state, &tmpl);
    EXPECT_EQ(state.dirty, 0u) << "the same layout";
    input.bindings[0].stride = 32;
    gfx_vertex_input_template_build(&tmpl, &input, nullptr);
    gfx_graphics_pipeline_state_set_vertex_input(&state, &tmpl);
    EXPECT_EQ(state.dirty, GFX_PIPELINE_STATE_VERTEX_INPUT);
    ASSERT_EQ(Prepare(&allocator), 0u);
    EXPECT_EQ(state.vertex_template.bindings[0].stride, 32u);
    gfx_graphics_pipeline_state_set_vertex_input(&state, nullptr);
    ASSERT_EQ(Prepare(&allocator), 0u);
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(state.pipeline.vertex_input, nullptr);
    EXPECT_EQ(state.pipeline.requirements.gpu_size, without);
}

TEST_F(GfxDrawPrepareTest, AFailedBuildReportsTwoAndIsRetried)
{
    TestAllocator failing;
    failing.fail_gpu = 0;
    EXPECT_EQ(Prepare(&failing), 2u);
    EXPECT_EQ(changed, 0);
    EXPECT_EQ(state.built, 0);

    // The same state, nothing marked: the next draw builds it.
    ASSERT_EQ(Prepare(&failing), 0u);
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(state.built, 1);
}

TEST_F(GfxDrawPrepareTest, WithoutAProgramThereIsNothingToBind)
{
    TestAllocator allocator;
    ASSERT_EQ(Prepare(&allocator), 0u);
    SetProgram(nullptr);
    EXPECT_EQ(Prepare(&allocator), 3u);
    EXPECT_EQ(changed, 0);
    EXPECT_EQ(state.built, 0) << "the earlier pipeline is not left to bind";
}

TEST_F(GfxDrawPrepareTest, ComputePipelinesFollowTheProgram)
{
    gfx_compute_pipeline_state compute = {};
    variant.slot_flags = 1u;
    variant.programs[0] = &shaders[0];
    variant.desc.workgroup_size[0] = 8;
    variant.desc.workgroup_size[1] = 4;
    uint8_t compute_changed = 0;
    ASSERT_EQ(gfx_compute_state_prepare(&program, &variant, &layout, &compute, &compute_changed), 0u);
    EXPECT_EQ(compute_changed, 1);
    EXPECT_EQ(compute.bound.program, &compute.program);
    EXPECT_EQ(compute.bound.layout, &layout);
    EXPECT_EQ(compute.bound.stages.stage_mask, 1u << 5);
    EXPECT_EQ(compute.program.local_size[0], 8u);
    EXPECT_EQ(compute.program.local_size[1], 4u);
    EXPECT_EQ(compute.program.local_size[2], 1u);
    EXPECT_EQ(compute.program.tls_bytes, 64u);
    EXPECT_EQ(compute.program.renderer_state, descriptor);
    ASSERT_EQ(gfx_compute_state_prepare(&program, &variant, &layout, &compute, &compute_changed), 0u);
    EXPECT_EQ(compute_changed, 0);

    gfx_program_state empty = program;
    gfx_program_variant none = {};
    EXPECT_EQ(gfx_compute_state_prepare(&empty, &none, &layout, &compute, &compute_changed), 3u);
    EXPECT_EQ(compute_changed, 0);
    EXPECT_EQ(compute.bound.program, nullptr);
    EXPECT_EQ(gfx_compute_state_prepare(nullptr, &variant, &layout, &compute, &compute_changed), 3u);
    ASSERT_EQ(gfx_compute_state_prepare(&program, &variant, &layout, &compute, &compute_changed), 0u);
    EXPECT_EQ(compute_changed, 1) << "built again after the failure";
}

} // namespace
