// The pipeline states of draws and dispatches: the render state a pipeline
// holds, taken from the context's state blocks at every draw, so that the
// back end builds a pipeline again only when part of it moved.

#include <atomic>
#include <string.h>

#include "gfx/core/vexa_gfx_command_buffer.h"
#include "gfx/draw/vexa_gfx_draw_prepare.h"
#include "gfx/program/vexa_gfx_program.h"
#include "gles/api/vexa_gles_context.h"
#include "gles/api/vexa_gles_state.h"
#include "gles/api/vexa_gles_state_blocks.h"
#include "gles/framebuffer/vexa_gles_cmd_batch.h"
#include "gles/framebuffer/vexa_gles_framebuffer.h"
#include "gles/framebuffer/vexa_gles_render_stream.h"
#include "gles/objects/vexa_gles_draw_call.h"
#include "gles/objects/vexa_gles_draw_commands.h"
#include "gles/objects/vexa_gles_vertex_array.h"
#include "gles/objects/vexa_gles_vertex_hw.h"

namespace {

std::atomic<gfx_linear_allocator *> glesp_pipeline_allocator{nullptr};

// GL_COPY as the blend block codes logic operations (less GL_CLEAR).
constexpr uint8_t glesp_logic_op_copy = 3;

// The program state a draw can be built with, or NULL when it has no
// built variant (then there is nothing to draw with).
const gfx_program_state *glesp_built_program(const void *program)
{
    const auto *state = static_cast<const gfx_program_state *>(program);
    return state != nullptr && state->variant_count != 0 && state->variants != nullptr ? state : nullptr;
}

// Whether the `kind` pipeline state was not yet prepared in `batch` (then
// it is from now on): the bound state of a new batch starts from nothing.
bool glesp_first_in_batch(gles_draw_call_state *draw, uint32_t kind, const gles_cmd_batch *batch)
{
    gles_draw_bound_state *bound = gles_draw_bound_for(draw, kind, batch, batch != nullptr ? batch->generation : 0);
    if (bound->pipeline_prepared != 0)
        return false;
    bound->pipeline_prepared = 1;
    return true;
}

// The attribute layout of the frame's vertex state: one binding per
// hardware slot, the enabled attributes at their locations.
void glesp_vertex_input(const gles_vertex_hw_state *hw, gfx_vertex_input_template *tmpl)
{
    gfx_vertex_input_state input;
    memset(&input, 0, sizeof input);
    input.binding_count = hw->buffer_count < GFX_VERTEX_BINDINGS ? hw->buffer_count : GFX_VERTEX_BINDINGS;
    for (uint32_t k = 0; k < input.binding_count; k++)
        input.bindings[k] = {k, hw->slots[k].stride, hw->slots[k].divisor};
    input.attribute_mask = hw->enabled_mask & ((1u << GLES_VERTEX_ATTRIBS) - 1u);
    for (uint32_t m = input.attribute_mask; m != 0; m &= m - 1) {
        const uint32_t i = uint32_t(__builtin_ctz(m));
        input.attributes[i] = {hw->attribs[i].format, hw->attribs[i].slot, hw->offsets[i]};
        input.attribute_count++;
    }
    gfx_vertex_input_template_build(tmpl, &input, nullptr);
}

bool glesp_constant_factor(uint8_t factor)
{
    return factor >= GFX_BLEND_API_FIRST_CONSTANT && factor <= GFX_BLEND_API_LAST_CONSTANT;
}

// The blend part of the draw from the blend block's packed copy. What
// blending or the logic operation leaves unused is given as its default, so
// that changing it builds nothing: factors and equations of a target that
// does not blend, the logic operation while it is off, the blend colour
// while no factor reads it.
void glesp_blend_wanted(const gles_blend_block &b, gfx_blend_description_info *blend)
{
    if ((b.packed_flags & GLES_PACKED_BLEND_LOGIC_OP) != 0) {
        blend->flags |= GFX_BLEND_DESC_LOGIC_OP;
        blend->logic_op = b.packed_logic_op;
    } else {
        blend->logic_op = glesp_logic_op_copy;
    }
    // sRGB writes are switched for every buffer at once.
    if ((b.packed_targets[0].flags & GLES_PACKED_TARGET_SRGB) == 0)
        blend->flags |= GFX_BLEND_DESC_NO_SRGB_WRITE;
    bool reads_constants = false;
    for (uint32_t i = 0; i < GLES_STATE_DRAW_BUFFERS; i++) {
        const gles_packed_blend_target &p = b.packed_targets[i];
        gfx_blend_target_desc &t = blend->targets[i];
        if ((p.flags & GLES_PACKED_TARGET_BLEND) != 0) {
            t = {p.src_rgb, p.dst_rgb, p.equation_rgb, p.src_alpha, p.dst_alpha, p.equation_alpha, 1, 0};
            reads_constants = reads_constants || glesp_constant_factor(p.src_rgb) || glesp_constant_factor(p.dst_rgb) ||
                              glesp_constant_factor(p.src_alpha) || glesp_constant_factor(p.dst_alpha);
        } else {
            t = {1, 0, 0, 1, 0, 0, 0, 0}; // GL_ONE, GL_ZERO, GL_FUNC_ADD
        }
        // The packed mask is already limited to the draw buffers and the
        // channels the attachment has.
        const uint32_t mask = p.color_mask & 0xFu;
        if (mask != 0)
            t.flags = static_cast<uint8_t>(GFX_BLEND_TARGET_WRITE | (~mask & 0xFu) << GFX_BLEND_TARGET_KEEP_SHIFT);
    }
    if (reads_constants)
        memcpy(blend->constants, b.packed_blend_color, sizeof blend->constants);
}

// What the draw does to the draw framebuffer's attachments: per colour
// attachment whether it reads the destination (blending, logic operation)
// and which channels it writes, with bit i of the full-write mask when
// every channel the attachment has is written; bits 8 and 9 for depth and
// all stencil bits written.
void glesp_attachments_wanted(const gles_state_blocks *blocks, const gles_framebuffer *fb,
                              gfx_pipeline_create_info *info)
{
    const gles_blend_block &b = blocks->blend_block;
    const bool logic_op = (b.packed_flags & GLES_PACKED_BLEND_LOGIC_OP) != 0;
    for (uint32_t i = 0; i < GLES_STATE_DRAW_BUFFERS; i++) {
        if ((fb->attachment_mask & (GLES_FB_COLOUR0 << i)) == 0)
            continue;
        const gles_packed_blend_target &p = b.packed_targets[i];
        gfx_fragment_attachment_record &r = info->attachments[i];
        r.flags = (p.flags & GLES_PACKED_TARGET_BLEND) != 0 || logic_op ? 1 : 0;
        const uint32_t writable = fb->writable_nibbles >> (4 * i) & 0xFu;
        const uint32_t mask = p.color_mask & writable;
        if (mask == 0)
            continue;
        // A channel the format lacks counts as written.
        r.write_flags = 2;
        r.write_word = ((mask | (~writable & 0xFu)) & 0xFu) << 28;
        if (mask == writable)
            info->full_write_mask |= 1u << i;
    }
    info->has_depth = (fb->attachment_mask & GLES_FB_HAS_DEPTH) != 0 ? 1 : 0;
    info->has_stencil = (fb->attachment_mask & GLES_FB_HAS_STENCIL) != 0 ? 1 : 0;
    const gles_packed_depth_stencil &ds = blocks->depth_stencil_block.packed;
    if (info->has_depth != 0 && ds.depth_write != 0)
        info->full_write_mask |= 1u << 8;
    if (info->has_stencil != 0 && ds.stencil_write_mask[0] == 0xFF && ds.stencil_write_mask[1] == 0xFF)
        info->full_write_mask |= 1u << 9;
}

void glesp_pipeline_wanted(gles_context *ctx, gfx_pipeline_create_info *info)
{
    const gles_state_blocks *blocks = gles_state_get_blocks(ctx);
    const gles_primitive_block &primitive = blocks->primitive_block;
    info->input_assembly.topology = primitive.topology;
    info->input_assembly.restart = primitive.packed_primitive_restart;

    const gles_raster_block &rs = blocks->raster_block;
    gfx_pipeline_raster &raster = info->raster;
    raster.discard = (rs.packed_flags & GLES_PACKED_RASTER_DISCARD) != 0 ? 1 : 0;
    raster.cull = rs.packed_cull_mode;
    raster.front_ccw = rs.packed_front_face_cw != 0 ? 0 : 1;
    raster.line_width = rs.line_width;
    if ((rs.packed_flags & GLES_PACKED_POLYGON_OFFSET_FILL) != 0) {
        raster.flags |= GFX_RASTER_DEPTH_BIAS;
        raster.bias_constant = rs.packed_polygon_offset_units;
        raster.bias_slope = rs.packed_polygon_offset_factor;
    }

    const gles_multisample_block &ms = blocks->multisample_block;
    gfx_pipeline_multisample &multisample = info->multisample;
    multisample.enabled = (ms.packed_flags & GLES_PACKED_MULTISAMPLE) != 0 ? 1 : 0;
    multisample.samples = static_cast<uint8_t>(ms.packed_sample_count > 1 ? ms.packed_sample_count : 1);
    multisample.sample_mask = static_cast<uint16_t>(ms.packed_sample_mask);
    if ((ms.packed_flags & GLES_PACKED_SAMPLE_SHADING) != 0)
        multisample.flags |= GFX_MULTISAMPLE_SAMPLE_SHADING;
    if ((ms.packed_flags & GLES_PACKED_ALPHA_TO_COVERAGE) != 0)
        multisample.flags |= GFX_MULTISAMPLE_COVERAGE;

    const gles_packed_depth_stencil &ds = blocks->depth_stencil_block.packed;
    gfx_pipeline_depth_stencil &depth = info->depth_stencil;
    depth.depth_test = ds.depth_test;
    depth.depth_write = ds.depth_write;
    depth.depth_compare = ds.depth_func;
    depth.stencil_test = ds.stencil_test;
    gfx_stencil_face *faces[2] = {&depth.front, &depth.back};
    for (uint32_t f = 0; f < 2; f++) {
        faces[f]->reference = ds.stencil_ref[f];
        faces[f]->compare_func = ds.stencil_func[f];
        faces[f]->compare_mask = ds.stencil_value_mask[f];
        faces[f]->fail_op = ds.stencil_fail_op[f];
        faces[f]->depth_fail_op = ds.stencil_depth_fail_op[f];
        faces[f]->pass_op = ds.stencil_pass_op[f];
        depth.write_mask[f] = ds.stencil_write_mask[f];
    }
    glesp_attachments_wanted(blocks, ctx->fb.draw, info);
}

// The context's viewport and scissor box are the bound pipeline's own, so
// that binding it hands them to the draw state.
void glesp_take_viewport(const gles_viewport_block &block, gfx_graphics_pipeline *bound)
{
    bound->dynamic = 0;
    bound->viewport = {block.viewport[0], block.viewport[1],     block.viewport[2],
                       block.viewport[3], block.depth_bounds[0], block.depth_bounds[1]};
    for (uint32_t i = 0; i < 4; i++)
        bound->scissor[i] = static_cast<uint32_t>(block.scissor[i]);
}

} // namespace

void glesp_draw_set_pipeline_allocator(gfx_linear_allocator *allocator)
{
    glesp_pipeline_allocator.store(allocator);
}

const gfx_graphics_pipeline *gles_draw_prepare_pipeline(gles_context *ctx, gles_cmd_batch *batch, uint32_t *status,
                                                        uint8_t *changed)
{
    *status = 0;
    *changed = 0;
    gles_draw_call_state *draw = ctx->draw_state;
    const gfx_program_state *program = draw != nullptr ? glesp_built_program(draw->program) : nullptr;
    if (program == nullptr)
        return nullptr;
    gfx_graphics_pipeline_state *ps = &draw->graphics_pipeline;
    // A batch taken again from the pool has rewound the memory of what
    // was built in it; and only while its batch keeps the executable is a
    // program state known by its address.
    const bool new_batch = glesp_first_in_batch(draw, GLES_DRAW_BOUND_RENDER, batch);
    if (new_batch) {
        gfx_graphics_pipeline_state_set_program(ps, nullptr, nullptr, nullptr);
        ps->dirty |= GFX_PIPELINE_STATE_ALL;
    }
    gfx_pipeline_create_info wanted;
    memset(&wanted, 0, sizeof wanted);
    glesp_pipeline_wanted(ctx, &wanted);
    gfx_graphics_pipeline_state_update(ps, &wanted);
    gfx_blend_description_info blend;
    memset(&blend, 0, sizeof blend);
    glesp_blend_wanted(gles_state_get_blocks(ctx)->blend_block, &blend);
    gfx_graphics_pipeline_state_set_blend(ps, &blend);
    if (ps->program != program) {
        gfx_pipeline_program view;
        gfx_pipeline_program_from_variant(&view, &program->variants[0]);
        gfx_graphics_pipeline_state_set_program(ps, program, &view, program->resource_layout);
    }
    // The attribute layout is taken again only when the frame's vertex
    // state or its layout moved since.
    const gles_vertex_hw_state *hw = ctx->vertex_frame.current;
    if (new_batch || ctx->vertex_frame.layout_dirty != 0 || draw->vertex_input_from != hw) {
        if (hw != nullptr) {
            gfx_vertex_input_template tmpl;
            glesp_vertex_input(hw, &tmpl);
            gfx_graphics_pipeline_state_set_vertex_input(ps, &tmpl);
        } else {
            gfx_graphics_pipeline_state_set_vertex_input(ps, nullptr);
        }
        draw->vertex_input_from = hw;
    }
    gles_framebuffer *fb = ctx->fb.draw;
    gfx_command_buffer *buffer = &fb->render_stream->commands;
    const gfx_render_pass_desc *pass = fb->target != nullptr ? &fb->target->prototype : nullptr;
    gfx_linear_allocator *allocator = glesp_pipeline_allocator.load();
    *status = gfx_draw_state_prepare(&buffer->draw_state, ps, allocator != nullptr ? allocator : &batch->linear, pass,
                                     changed);
    if (*status != 0) {
        return nullptr;
    }
    // A viewport or scissor box moved since the last bind is bound again.
    glesp_take_viewport(gles_state_get_blocks(ctx)->viewport_block, &ps->bound);
    if (draw->viewport_generation != ctx->viewport_generation)
        *changed = 1;
    if (buffer->pipelines.graphics != &ps->bound)
        *changed = 1;
    return &ps->bound;
}

const gfx_compute_pipeline *gles_dispatch_prepare_pipeline(gles_context *ctx, uint32_t *status, uint8_t *changed)
{
    *status = 0;
    *changed = 0;
    gles_draw_call_state *draw = ctx->draw_state;
    const gfx_program_state *program = draw != nullptr ? glesp_built_program(draw->program) : nullptr;
    if (program == nullptr)
        return nullptr;
    gfx_compute_pipeline_state *ps = &draw->compute_pipeline;
    if (glesp_first_in_batch(draw, GLES_DRAW_BOUND_COMPUTE, ctx->frame_state->compute_batch))
        ps->built_program = nullptr;
    *status = gfx_compute_state_prepare(program, &program->variants[0], program->resource_layout, ps, changed);
    if (*status != 0)
        return nullptr;
    if (ctx->frame_state->compute.pipelines.compute != &ps->bound)
        *changed = 1;
    return &ps->bound;
}
