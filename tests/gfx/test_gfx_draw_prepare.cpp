// Pipeline states: built once, rebuilt for what moved (a state group, the
// program, the pass, the batch's memory), allocation failures reported and
// nothing left to bind after them; compute pipelines per program.

#include <string.h>

#include <memory>

#include "gfx/core/vexa_gfx_draw_state.h"
#include "gfx/draw/vexa_gfx_draw_prepare.h"
#include "gfx/draw/vexa_gfx_render_pass.h"
#include "gfx/program/vexa_gfx_program.h"
#include "tests/gfx/blend_fixture.h"
#include "tests/gfx/gfx_record_fixture.h"
#include "tests/gfx/gfx_test_allocator.h"

namespace {

// The tests share one graphics pipeline state holding a minimal vertex and fragment program. A
// test edits its inputs and hands them over through setters, which mark what differs in
// `state.dirty`; Prepare then builds if it has to and reports that through `changed`. The render
// pass and the allocator are not set on the state but given to Prepare, which notices by itself
// when they change. Edits add up within a test, so a later step starts from what the earlier ones
// left.
class GfxDrawPrepareTest : public GfxRecordFixture<GfxTest> {
  protected:
    void SetUp() override
    {
        GfxRecordFixture<GfxTest>::SetUp();
        memset(&draw_state, 0, sizeof draw_state);
        draw_state.device = device;
        memset(descriptor, 0, sizeof descriptor);
        descriptor[18] = 0x20;
        // Both shaders point at the same descriptor bytes instead of holding a copy, so the array
        // has to live as long as they do. The compute test checks that this very address is passed
        // on.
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
        // The clear has to come first: after SetProgram or the update it would wipe what they put
        // into the state.
        gfx_graphics_pipeline_state_clear(&state);
        SetProgram(&program);
        // `wanted` begins as a copy of the cleared state's own info. A later edit of one field
        // then differs from the state in that field alone, which the checks for exactly one dirty
        // bit depend on.
        wanted = state.info;
        wanted.input_assembly.topology = GFX_TOPOLOGY_TRIANGLES;
        gfx_graphics_pipeline_state_update(&state, &wanted);
    }

    void TearDown() override
    {
        // Undone in the reverse order of SetUp: the state goes before the base fixture it was set
        // up on.
        gfx_graphics_pipeline_state_term(&state);
        GfxRecordFixture<GfxTest>::TearDown();
    }

    // Hands over the first variant of `p`, or no program at all when `p` is null; the view then
    // stays zeroed and the layout is null. The view is a local that dies on return, so the state
    // has to copy what it needs from it.
    void SetProgram(const gfx_program_state *p)
    {
        gfx_pipeline_program view = {};
        if (p != nullptr)
            gfx_pipeline_program_from_variant(&view, &p->variants[0]);
        gfx_graphics_pipeline_state_set_program(&state, p, &view, p != nullptr ? p->resource_layout : nullptr);
    }

    uint32_t Prepare(gfx_linear_allocator *allocator, const gfx_render_pass_desc *pass = nullptr)
    {
        // Neither 0 nor 1, so a test that expects either value also proves that the call wrote the
        // flag, on its failure paths too.
        changed = 0xEE;
        // The tests expect three results: 0 when a pipeline is ready, 2 when memory could not be
        // had and 3 when there is no program to build from.
        return gfx_draw_state_prepare(&draw_state, &state, allocator, pass, &changed);
    }

    // `give` hands the state something new: it marks `bit` and builds the
    // pipeline; handed the same again, it builds nothing.
    template <typename Give>
    void ExpectBuiltOnce(Give give, uint32_t bit, gfx_linear_allocator *allocator, const gfx_render_pass_desc *pass)
    {
        // The state must be clean on entry, because the mask is compared as a whole and a bit left
        // over from earlier would fail it. The first `give` must also differ from what the state
        // holds. An ASSERT in here leaves only this helper; the calling test goes on.
        give();
        EXPECT_EQ(state.dirty, bit);
        ASSERT_EQ(Prepare(allocator, pass), 0u);
        EXPECT_EQ(changed, 1);
        // The allocator and the pass stay the same as well, since a change of either would cause a
        // build of its own and hide what is tested.
        give();
        ASSERT_EQ(Prepare(allocator, pass), 0u);
        EXPECT_EQ(changed, 0) << "the same again";
    }

    gfx_draw_state draw_state;
    uint8_t descriptor[64];
    gfx_shader_program shaders[2];
    gfx_program_variant variant;
    gfx_resource_layout layout = {};
    gfx_program_state program;
    gfx_graphics_pipeline_state state;
    // The full info a test asks for, kept from step to step; update compares it with what the
    // state already has.
    gfx_pipeline_create_info wanted;
    uint8_t changed = 0;
};

TEST_F(GfxDrawPrepareTest, BuildsOnceAndBindsThePipelineOfTheProgram)
{
    TestAllocator allocator;
    ASSERT_EQ(Prepare(&allocator), 0u);
    EXPECT_EQ(changed, 1);
    const gfx_graphics_pipeline &bound = state.bound;
    // The bound record points into the state that holds it, as does the pipeline's program below.
    // A byte copy of the state would therefore still refer to the original, so a prepared state
    // has to stay where it is.
    EXPECT_EQ(bound.pipeline, &state.pipeline);
    EXPECT_EQ(bound.layout, &layout);
    // 0x11 is bits 0 and 4. Stage bits are numbered apart from program slots: the compute test
    // fills slot 0 and gets stage bit 5.
    EXPECT_EQ(bound.stages.stage_mask, 0x11u) << "vertex and fragment";
    EXPECT_EQ(bound.dynamic, GFX_PIPELINE_DYNAMIC_VIEWPORT | GFX_PIPELINE_DYNAMIC_SCISSOR);
    EXPECT_EQ(state.pipeline.program, &state.pipeline_program);
    EXPECT_EQ(state.pipeline_program.slot_mask, variant.slot_flags);
    EXPECT_EQ(state.pipeline.input_assembly.topology, GFX_TOPOLOGY_TRIANGLES);
    // GPU and host requests are added up, so that a build using either kind of memory would show
    // as a higher total after the second Prepare.
    const int calls = allocator.gpu_calls + allocator.host_calls;
    EXPECT_GT(calls, 0) << "phase two took its memory from the batch's allocator";

    // Nothing moved: nothing built, nothing to bind.
    gfx_graphics_pipeline_state_update(&state, &wanted);
    // SetProgram fills a new view each time, so the state has to recognise the same program by its
    // contents or its pointers, not by the address of the view.
    SetProgram(&program);
    ASSERT_EQ(Prepare(&allocator), 0u);
    EXPECT_EQ(changed, 0);
    EXPECT_EQ(allocator.gpu_calls + allocator.host_calls, calls);
}

TEST_F(GfxDrawPrepareTest, WhatMovedRebuildsIt)
{
    TestAllocator allocator;
    ASSERT_EQ(Prepare(&allocator), 0u);
    // Each case changes one field of one state group. The edits are never undone, so by the last
    // case `wanted` carries all four, and the single expected bit shows that groups taken over
    // earlier are not marked again.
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
        // A successful build clears the marks; without that the next case would see its own bit
        // together with this one.
        EXPECT_EQ(state.dirty, 0u);
    }
    // Read after the last case: the rebuilds for the later groups kept the earlier edits.
    EXPECT_EQ(state.pipeline.input_assembly.topology, GFX_TOPOLOGY_LINES);
    EXPECT_EQ(state.pipeline.multisample.samples, 4);

    // Another program, another pass, another batch's memory.
    gfx_program_state other = program;
    gfx_resource_layout other_layout = {};
    other.resource_layout = &other_layout;
    // `other` is a copy of `program` and still points at the same variant, so this edit reaches
    // both. What is new in `other` is its own address, its layout and the added geometry slot.
    variant.slot_flags |= 1u << GFX_PIPELINE_SLOT_GEOMETRY;
    variant.programs[GFX_PIPELINE_SLOT_GEOMETRY] = &shaders[0];
    SetProgram(&other);
    ASSERT_EQ(Prepare(&allocator), 0u);
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(state.bound.layout, &other_layout);
    // 0x19 is the earlier 0x11 plus 0x08, so the geometry stage is bit 3.
    EXPECT_EQ(state.bound.stages.stage_mask, 0x19u) << "the geometry stage too";
    EXPECT_NE(state.pipeline.flags & GFX_PIPELINE_GEOMETRY, 0u);
    // The pass is all zeroes and has no colour targets, and no setter is called. Going from no
    // pass to this one is enough for a build.
    auto pass = std::make_unique<gfx_render_pass_desc>();
    ASSERT_EQ(Prepare(&allocator, pass.get()), 0u);
    EXPECT_EQ(changed, 1);
    // State and pass are unchanged here, but the finished pipeline lies in memory of the first
    // allocator. It must be built again from `next`, so that a batch does not refer to memory
    // belonging to another.
    TestAllocator next;
    ASSERT_EQ(Prepare(&next, pass.get()), 0u);
    EXPECT_EQ(changed, 1);
    EXPECT_GT(next.gpu_calls, 0);
}

// Builds the same blend description along two paths, through Prepare and directly with a blend
// state of its own, and compares the resulting bytes. After that, single edits check that each
// part of the description counts as a change.
TEST_F(GfxDrawPrepareTest, ThePipelineBlendsAsTheBlendStateBuildsItsDescription)
{
    const uint16_t rgba8 = blend_test::FindFormat(COBJ_TYPE_UNORM, 8, 8, 8, 8, false);
    ASSERT_NE(rgba8, 0u);
    auto pass = std::make_unique<gfx_render_pass_desc>();
    pass->colour_count = 2;
    for (uint32_t i = 0; i < 2; i++) {
        pass->colour[i].format = rgba8;
        pass->colour[i].samples = 1;
        pass->colour[i].state = 1;
    }
    // Target 0 blends with the source alpha, target 1 is written whole.
    gfx_blend_description_info blend = {};
    blend.targets[0] = {6, 7, 0, 6, 7, 0, 1, GFX_BLEND_TARGET_WRITE};
    blend.targets[1] = {1, 0, 0, 1, 0, 0, 0, GFX_BLEND_TARGET_WRITE};
    // This description names no formats and no target count; Prepare has to take them from the
    // pass.
    gfx_graphics_pipeline_state_set_blend(&state, &blend);
    TestAllocator allocator;
    ASSERT_EQ(Prepare(&allocator, pass.get()), 0u);
    EXPECT_EQ(changed, 1);

    // What the blend state builds of the same description with the pass's
    // formats, apart from the pipeline state.
    gfx_blend_description_info full = blend;
    // The direct path sees no pass, so formats, target count and samples are filled in by hand
    // with the values the pass has above. A difference here would make the byte comparison fail
    // without any fault in Prepare.
    full.formats[0] = full.formats[1] = rgba8;
    full.target_count = 2;
    full.multisample.samples = 1;
    gfx_draw_blend_state reference;
    gfx_draw_blend_state_init(&reference, device, false);
    // The reference starts out empty, so all three parts are requested at once. It also reads the
    // blend data of `state.pipeline_program`, which is why the Prepare above has to come first.
    const uint32_t all = GFX_BLEND_UPDATE_FORMATS | GFX_BLEND_UPDATE_EQUATIONS | GFX_BLEND_UPDATE_OUTPUTS;
    ASSERT_EQ(gfx_draw_blend_state_update(&reference, &full, &state.pipeline_program.blend, all, nullptr, nullptr), 0u);
    const gfx_pipeline_fragment_state &f = state.pipeline.fragment;
    ASSERT_EQ(f.descriptor_count[0], 2u);
    // One comparison covers both targets, which works because the descriptors lie one after the
    // other in both arrays.
    EXPECT_EQ(memcmp(f.blend_array[0], reference.descriptors, 2 * GFX_BLEND_DESC_SIZE), 0);
    // Guards the comparison above: with two equal descriptors it could not tell if the targets had
    // been swapped or the first one used twice.
    EXPECT_NE(memcmp(reference.descriptors[0], reference.descriptors[1], GFX_BLEND_DESC_SIZE), 0)
        << "the blending target's descriptor is another";
    gfx_draw_blend_state_term(&reference);
    EXPECT_EQ(state.blend.targets[0]->blend_enabled, 1);
    EXPECT_EQ(state.blend.targets[1]->blend_enabled, 0);

    struct Case {
        const char *name;
        void (*change)(gfx_blend_description_info *);
    } cases[] = {
        {"function", [](gfx_blend_description_info *b) { b->targets[0].rgb_dst = 1; }},
        {"equation", [](gfx_blend_description_info *b) { b->targets[0].alpha_equation = 2; }},
        {"colour mask",
         [](gfx_blend_description_info *b) { b->targets[1].flags |= 0x2u << GFX_BLEND_TARGET_KEEP_SHIFT; }},
        {"enable", [](gfx_blend_description_info *b) { b->targets[1].enable = 1; }},
        {"constants", [](gfx_blend_description_info *b) { b->constants[2] = 0.5f; }},
        {"logic operation",
         [](gfx_blend_description_info *b) {
             b->flags |= GFX_BLEND_DESC_LOGIC_OP;
             b->logic_op = 6;
         }},
    };
    // The edits pile up in `blend`, and each must change the value left before it, such as
    // `rgb_dst` from 7 to 1. An edit that changed nothing would leave the state clean and fail the
    // dirty check.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.change(&blend);
        ExpectBuiltOnce([&] { gfx_graphics_pipeline_state_set_blend(&state, &blend); }, GFX_PIPELINE_STATE_BLEND,
                        &allocator, pass.get());
    }
    EXPECT_EQ(state.blend.targets[0]->rgb_dst, gfx_blend_factor_code(1));
    // The keep bits name channels not to write: 0xF without 0x2 leaves 0xD.
    EXPECT_EQ(state.blend.targets[1]->write_mask, 0xDu) << "green is left alone";
    EXPECT_EQ(state.blend.targets[1]->blend_enabled, 1);
    // The logic operation is set once for the whole description, yet it shows up in the state of
    // the single target.
    EXPECT_EQ(state.blend.targets[0]->logic_op_enabled, 1);
    EXPECT_EQ(state.blend.targets[0]->logic_op, 6u);
}

TEST_F(GfxDrawPrepareTest, ThePassesFormatsAndTheAttachmentsMoveIt)
{
    const uint16_t rgba8 = blend_test::FindFormat(COBJ_TYPE_UNORM, 8, 8, 8, 8, false);
    const uint16_t rgb565 = blend_test::FindFormat(COBJ_TYPE_UNORM, 5, 6, 5, 0, false);
    ASSERT_NE(rgba8, 0u);
    ASSERT_NE(rgb565, 0u);
    auto pass = std::make_unique<gfx_render_pass_desc>();
    pass->colour_count = 1;
    pass->colour[0] = {};
    pass->colour[0].format = rgba8;
    pass->colour[0].samples = 1;
    pass->colour[0].state = 1;
    TestAllocator allocator;
    // No blend description is set in this test, so the target's format can only come from the
    // pass.
    ASSERT_EQ(Prepare(&allocator, pass.get()), 0u);
    const cobj_format first = state.blend.targets[0]->format;
    EXPECT_NE(first, 0u);
    EXPECT_EQ(state.info.depth_format, 0u);

    // The same pass with another format: the blend target follows.
    pass->colour[0].format = rgb565;
    // The pass object and its address are the same as before and nothing is marked. Prepare must
    // compare the formats inside it; comparing pointers would keep a pipeline built for the old
    // format.
    ASSERT_EQ(Prepare(&allocator, pass.get()), 0u);
    EXPECT_EQ(changed, 1);
    EXPECT_NE(state.blend.targets[0]->format, first);
    ASSERT_EQ(Prepare(&allocator, pass.get()), 0u);
    EXPECT_EQ(changed, 0);

    // A depth attachment: its format and the pipeline's depth test.
    wanted.depth_stencil.depth_test = 1;
    wanted.depth_stencil.depth_compare = 1;
    gfx_graphics_pipeline_state_update(&state, &wanted);
    ASSERT_EQ(Prepare(&allocator, pass.get()), 0u);
    // The requested compare value of 1 does not take effect while `has_depth` is 0; these bits
    // read 7 until the attachment exists and 1 afterwards.
    EXPECT_EQ(state.pipeline.fragment.variants[0].render_state[35] & 0xFu, 7u) << "no depth attachment yet";
    wanted.has_depth = 1;
    gfx_graphics_pipeline_state_update(&state, &wanted);
    EXPECT_EQ(state.dirty, GFX_PIPELINE_STATE_ATTACHMENTS);
    // The pipeline info only says that there is a depth attachment; its format comes with the
    // pass.
    pass->depth.format = 150;
    pass->depth.samples = 1;
    pass->depth.state = 1;
    ASSERT_EQ(Prepare(&allocator, pass.get()), 0u);
    EXPECT_EQ(changed, 1);
    // `wanted` never sets a depth format, so Prepare itself wrote the 150 into the state's info
    // from the pass.
    EXPECT_EQ(state.info.depth_format, 150u);
    EXPECT_EQ(state.pipeline.fragment.variants[0].render_state[35] & 0x7u, 1u);
    EXPECT_EQ(state.pipeline.fragment.bias_adjust, 1) << "the depth format's bias";

    // Attachment records and full-write bits.
    wanted.full_write_mask = 0x101u;
    wanted.attachments[0].write_flags = 2;
    wanted.attachments[0].write_word = 0xF0000000u;
    // The mask and the attachment record change together and still raise a single bit, as both
    // belong to the attachments group.
    ExpectBuiltOnce([&] { gfx_graphics_pipeline_state_update(&state, &wanted); }, GFX_PIPELINE_STATE_ATTACHMENTS,
                    &allocator, pass.get());
}

TEST_F(GfxDrawPrepareTest, TheVertexInputIsCopiedAndMovesItWhenItDiffers)
{
    gfx_vertex_input_state input = {};
    input.binding_count = 1;
    input.bindings[0] = {0, 16, 0};
    // 0x5 is bits 0 and 2, matching the two attributes filled in below; attribute 1 stays unused,
    // so the mask has a gap.
    input.attribute_mask = 0x5;
    input.attributes[0] = {1, 0, 0};
    input.attributes[2] = {1, 0, 8};
    gfx_vertex_input_template tmpl;
    gfx_vertex_input_template_build(&tmpl, &input, nullptr);
    TestAllocator allocator;
    ASSERT_EQ(Prepare(&allocator), 0u);
    // The size without a template is kept as the baseline for the growth checked below and for the
    // return to it at the end.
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

    // The template was altered above, so it is built again from the same input. Its contents now
    // equal the state's copy, and setting it marks nothing.
    gfx_vertex_input_template_build(&tmpl, &input, nullptr);
    gfx_graphics_pipeline_state_set_vertex_input(&state, &tmpl);
    EXPECT_EQ(state.dirty, 0u) << "the same layout";
    input.bindings[0].stride = 32;
    gfx_vertex_input_template_build(&tmpl, &input, nullptr);
    gfx_graphics_pipeline_state_set_vertex_input(&state, &tmpl);
    EXPECT_EQ(state.dirty, GFX_PIPELINE_STATE_VERTEX_INPUT);
    ASSERT_EQ(Prepare(&allocator), 0u);
    EXPECT_EQ(state.vertex_template.bindings[0].stride, 32u);
    // Null takes the vertex input away. The state still has room for a template, but the pipeline
    // no longer points at it, and the size falls back to the baseline.
    gfx_graphics_pipeline_state_set_vertex_input(&state, nullptr);
    ASSERT_EQ(Prepare(&allocator), 0u);
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(state.pipeline.vertex_input, nullptr);
    EXPECT_EQ(state.pipeline.requirements.gpu_size, without);
}

TEST_F(GfxDrawPrepareTest, AFailedBuildReportsTwoAndIsRetried)
{
    TestAllocator failing;
    // Makes the first GPU request fail. The same allocator serves the second attempt, which
    // succeeds, so the refusal holds for one request only.
    failing.fail_gpu = 0;
    EXPECT_EQ(Prepare(&failing), 2u);
    EXPECT_EQ(changed, 0);
    // The failed attempt must leave `built` at 0; taken for finished, the pipeline would be bound
    // without its memory.
    EXPECT_EQ(state.built, 0);

    // The same state, nothing marked: the next draw builds it.
    ASSERT_EQ(Prepare(&failing), 0u);
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(state.built, 1);
}

TEST_F(GfxDrawPrepareTest, WithoutAProgramThereIsNothingToBind)
{
    TestAllocator allocator;
    // A pipeline is built first on purpose, so that there is an old one that could wrongly stay
    // bound once the program is gone.
    ASSERT_EQ(Prepare(&allocator), 0u);
    SetProgram(nullptr);
    EXPECT_EQ(Prepare(&allocator), 3u);
    EXPECT_EQ(changed, 0);
    EXPECT_EQ(state.built, 0) << "the earlier pipeline is not left to bind";
}

TEST_F(GfxDrawPrepareTest, ComputePipelinesFollowTheProgram)
{
    gfx_compute_pipeline_state compute = {};
    // Replaces the graphics slots of SetUp with slot 0 alone. The program pointers of the other
    // slots remain but are not flagged.
    variant.slot_flags = 1u;
    variant.programs[0] = &shaders[0];
    variant.desc.workgroup_size[0] = 8;
    variant.desc.workgroup_size[1] = 4;
    uint8_t compute_changed = 0;
    // The compute path takes neither a pass nor an allocator, so only the program, variant and
    // layout decide whether it builds.
    ASSERT_EQ(gfx_compute_state_prepare(&program, &variant, &layout, &compute, &compute_changed), 0u);
    EXPECT_EQ(compute_changed, 1);
    EXPECT_EQ(compute.bound.program, &compute.program);
    EXPECT_EQ(compute.bound.layout, &layout);
    EXPECT_EQ(compute.bound.stages.stage_mask, 1u << 5);
    EXPECT_EQ(compute.program.local_size[0], 8u);
    EXPECT_EQ(compute.program.local_size[1], 4u);
    // The third workgroup dimension was left at 0 and comes out as 1, so 8 by 4 by 0 becomes 8 by
    // 4 by 1.
    EXPECT_EQ(compute.program.local_size[2], 1u);
    EXPECT_EQ(compute.program.tls_bytes, 64u);
    EXPECT_EQ(compute.program.renderer_state, descriptor);
    ASSERT_EQ(gfx_compute_state_prepare(&program, &variant, &layout, &compute, &compute_changed), 0u);
    EXPECT_EQ(compute_changed, 0);

    gfx_program_state empty = program;
    gfx_program_variant none = {};
    // A variant without any program slots gives the same result as a null program below, and both
    // drop the earlier binding.
    EXPECT_EQ(gfx_compute_state_prepare(&empty, &none, &layout, &compute, &compute_changed), 3u);
    EXPECT_EQ(compute_changed, 0);
    EXPECT_EQ(compute.bound.program, nullptr);
    EXPECT_EQ(gfx_compute_state_prepare(nullptr, &variant, &layout, &compute, &compute_changed), 3u);
    // These are the arguments of the very first call. They build again because the failures threw
    // away the result that call had left.
    ASSERT_EQ(gfx_compute_state_prepare(&program, &variant, &layout, &compute, &compute_changed), 0u);
    EXPECT_EQ(compute_changed, 1) << "built again after the failure";
}

} // namespace
