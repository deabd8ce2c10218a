// The resolve helper: program selection with its keys and per-record
// preload states, the pass's framebuffer and its three draws, and the
// fragment job with the completion word and the destination's zero write.

#include "gfx/blit/vexa_blit_resolve_pass.h"

#include <string.h>

#include "gfx/blend/vexa_gfx_blend_state.h"
#include "gfx/blit/glsl/vexa_blit_glsl.h"
#include "gfx/blit/vexa_blit_pass.h"
#include "gfx/core/vexa_gfx_device.h"
#include "gfx/core/vexa_gfx_draw_state.h"
#include "gfx/draw/vexa_gfx_draw_blend.h"
#include "gfx/draw/vexa_gfx_fragment_state.h"
#include "gfx/submit/vexa_gfx_desc.h"
#include "gfx/submit/vexa_gfx_job_chain.h"
#include "surfaces/vexa_cobj_gpu_format.h"

namespace {

constexpr uint32_t gfxp_unsupported = GFX_INTERNAL_STATUS_NO_PROGRAM;
// The vertex arrays hold four corners as x, y pairs, eight floats in all.
constexpr uint8_t gfxp_vertex_components = 2;
constexpr uint32_t gfxp_fragment_alignment = 64;
constexpr uint32_t gfxp_completion_bytes = 12;
constexpr uint32_t gfxp_completion_alignment = 4;
constexpr uint8_t gfxp_usage_no_word = 8;
constexpr uint8_t gfxp_usage_word = 2;
// Formats whose samples the tile write-back cannot average.
constexpr uint32_t gfxp_tile_resolved = 0x10;
// A pass's sample count is 8 bits wide, so it can never equal this marker.
constexpr uint32_t gfxp_none = UINT32_MAX;

// A format without a table entry has no flags and so gets no tile resolve.
uint32_t gfxp_format_flags(uint16_t format)
{
    const cobj_gpu_format_desc *f = cobj_gpu_format_get_desc(format);
    return f != nullptr ? f->flags : 0;
}

// Depth and stencil may be combined with each other, but colour together with either is refused.
bool gfxp_supported(uint8_t aspect)
{
    return aspect == GFX_ASPECT_COLOUR || aspect == GFX_ASPECT_DEPTH || aspect == GFX_ASPECT_STENCIL ||
           aspect == (GFX_ASPECT_DEPTH | GFX_ASPECT_STENCIL);
}

void gfxp_fragment_flags(gfx_renderer_state *state, const gfx_program_variant *program, bool extra)
{
    const gfx_fragment_attachment_record records[GFX_ATTACHMENT_RECORDS] = {};
    gfx_program_fragment_info info;
    gfx_program_fragment_info_get(program, &info);
    gfx_state_update_fragment_flags(state->image, records, info.property_flags, 1, extra);
}

// With no targets the enabled mask is 0 as well, which is how depth and stencil passes get a blend
// state without colour output. Otherwise target 0 alone is enabled.
uint32_t gfxp_blend(gfx_blend_state *blend, uint32_t targets, const uint16_t *format, uint32_t samples, uint8_t bit17)
{
    gfx_blend_description d = {};
    d.target_count = targets;
    d.enabled_mask = targets != 0 ? 1 : 0;
    d.formats = format;
    d.sample_count = samples;
    d.control_bit17 = bit17;
    d.outputs = nullptr;
    d.write_mask = 15;
    return gfx_blend_state_build(blend, &d);
}

// Works on two levels. The program is cached for one format and aspect shared by all records,
// while each record has a blend state of its own, tracked by `ready`. A 4-sample pass followed by
// an 8-sample pass with the same key keeps the program but still builds the blend state of record
// 2.
uint32_t gfxp_select_preload(gfx_resolve_helper *h, gfx_internal_pipeline *record, uint32_t index,
                             const gfx_resolve_parameters *p)
{
    const uint16_t format = p->destination_header.format;
    if (!h->preload_valid || h->preload_format != format || h->preload_aspect != p->aspect) {
        h->preload_format = format;
        h->preload_aspect = p->aspect;
        // The records' blend states were built for the old format, so a new key makes every one of
        // them stale.
        memset(h->ready, 0, sizeof h->ready);
        const gfx_program_variant *program = nullptr;
        if (p->aspect == GFX_ASPECT_COLOUR) {
            const uint16_t formats[GFX_GLSL_TARGETS] = {format};
            program = gfx_glsl_get_colour_load(h->device, formats, 0, 1, 0, nullptr);
        } else if (gfxp_supported(p->aspect)) {
            program = gfx_glsl_get_depth_stencil_load(h->device, format, 0, 0, 0, 0);
        }
        // The new key is already stored at this point. gfx_resolve_select clears `preload_valid`
        // on failure, so the key cannot match without its program.
        if (program == nullptr)
            return gfxp_unsupported;
        h->preload_program = program;
        h->preload_valid = 1;
    }
    if (!h->ready[index]) {
        const uint8_t a = h->preload_aspect;
        gfx_renderer_state_init(h->preload_program, 1, &h->preload_state, (a & GFX_ASPECT_DEPTH) != 0,
                                (a & GFX_ASPECT_STENCIL) != 0);
        gfxp_fragment_flags(&h->preload_state, h->preload_program, true);
        // The target count follows the format rather than the aspect: a depth or stencil format
        // has no colour target.
        const uint32_t targets = cobj_gpu_format_is_depth_stencil(format) ? 0 : 1;
        const uint32_t status = gfxp_blend(&record->preload_draw.blend, targets, &h->preload_format, 1, 0);
        if (status != 0)
            return status;
        h->ready[index] = 1;
    }
    return 0;
}

// The default case stands for depth and stencil together, because gfxp_select_main filters out
// unsupported aspects before it gets here.
const gfx_program_variant *gfxp_main_program(gfx_device *device, uint8_t aspect, uint16_t format, uint32_t pattern)
{
    switch (aspect) {
    case GFX_ASPECT_COLOUR:
        return gfx_glsl_get_colour_sample_copy(device, format, pattern);
    case GFX_ASPECT_DEPTH:
        return gfx_glsl_get_ms_depth_copy(device, pattern);
    case GFX_ASPECT_STENCIL:
        return gfx_glsl_get_ms_stencil_copy(device, pattern);
    default:
        return gfx_glsl_get_ms_depth_stencil_copy(device, format, pattern);
    }
}

// Holds one selection at a time, keyed by format, sample count and aspect. Passes of 4, 8 and
// again 4 samples therefore rebuild it three times. Counts 1 and 2 share record 0, and the sample
// count in the key keeps one from using the blend state built for the other.
uint32_t gfxp_select_main(gfx_resolve_helper *h, gfx_internal_pipeline *record, const gfx_resolve_parameters *p)
{
    const uint16_t format = p->destination_header.format;
    if (h->main_valid && h->main_format == format && h->sample_count == p->sample_count && h->main_aspect == p->aspect)
        return 0;
    // An aspect without a program of its own keeps what the pass before
    // selected for the same format and sample count (its states fit this
    // pass's record and framebuffer); otherwise there is nothing to keep.
    if (!gfxp_supported(p->aspect))
        return h->main_valid && h->main_format == format && h->sample_count == p->sample_count ? 0 : gfxp_unsupported;
    // Cleared before the key is overwritten, so that an early return below cannot leave a
    // half-built selection that looks usable.
    h->main_valid = 0;
    h->main_format = format;
    h->sample_count = p->sample_count;
    h->main_aspect = p->aspect;
    const uint32_t pattern = cobj_sample_pattern_sanitise(cobj_sample_count_to_pattern(p->sample_count));
    const gfx_program_variant *program = gfxp_main_program(h->device, p->aspect, format, pattern);
    if (program == nullptr)
        return gfxp_unsupported;
    h->main_program = program;

    // For other formats `tile_program` keeps its old value, which is why gfxp_tile_resolves checks
    // the format flag as well as the pointer.
    if ((gfxp_format_flags(format) & gfxp_tile_resolved) != 0) {
        const uint16_t formats[GFX_GLSL_TARGETS] = {format};
        h->tile_program = gfx_glsl_get_tile_resolve(h->device, formats, 1, pattern);
        if (h->tile_program == nullptr)
            return gfxp_unsupported;
        const uint32_t status = gfxp_blend(&h->tile_blend, 1, &h->main_format, p->sample_count, 0);
        if (status != 0)
            return status;
        gfx_renderer_state_init(h->tile_program, 0, &h->tile_state, 0, 0);
    }

    const uint32_t targets = p->aspect == GFX_ASPECT_COLOUR ? 1 : 0;
    // Built for the source's sample count, since the tiles hold every sample. The last argument
    // becomes 1 for more than one sample and 0 otherwise.
    const uint32_t status =
        gfxp_blend(&record->main_draw.blend, targets, &h->main_format, p->sample_count, p->sample_count > 1);
    gfx_renderer_state_init(program, 1, &h->main_state, (p->aspect & GFX_ASPECT_DEPTH) != 0,
                            (p->aspect & GFX_ASPECT_STENCIL) != 0);
    if (status != 0)
        return status;
    h->main_valid = 1;
    return 0;
}

// Both the sizing in gfx_resolve_select and the emission in gfx_resolve_write ask this, so the
// slot 2 draw is counted exactly when it is written.
bool gfxp_tile_resolves(const gfx_resolve_helper *h)
{
    return (gfxp_format_flags(h->main_format) & gfxp_tile_resolved) != 0 && h->tile_program != nullptr;
}

uint32_t gfxp_op_prepare(void *helper, const void *params)
{
    return gfx_resolve_prepare(static_cast<gfx_resolve_helper *>(helper),
                               static_cast<const gfx_resolve_parameters *>(params));
}

gfx_mem_requirements gfxp_op_requirement(void *helper, gfx_job_chain_list *stream)
{
    return gfx_resolve_requirement(static_cast<gfx_resolve_helper *>(helper), stream);
}

void gfxp_op_emit(void *helper, gfx_cmd_cursor *cursor, gfx_job_chain_list *stream, const void *params)
{
    gfx_resolve_emit(static_cast<gfx_resolve_helper *>(helper), cursor, stream,
                     static_cast<const gfx_resolve_parameters *>(params));
}

} // namespace

// The entries cast their untyped pointers without a check, so this table must be driven with a
// gfx_resolve_helper and gfx_resolve_parameters. Prepare has to come first, as the other two
// stages read the record and usage it leaves behind.
const gfx_internal_op gfx_resolve_op = {gfxp_op_prepare, gfxp_op_requirement, gfxp_op_emit};

// The order must match the sample table in gfx_resolve_setup: 4 gives 1, 8 gives 2, 16 gives 3,
// and any other count, such as 1 or 2, gives 0.
uint32_t gfx_resolve_record_index(uint32_t sample_count)
{
    return sample_count == 4 ? 1 : sample_count == 8 ? 2 : sample_count == 16 ? 3 : 0;
}

void gfx_resolve_init(gfx_resolve_helper *helper, gfx_device *device, uint8_t mode)
{
    gfx_resolve_setup(helper, device, mode);
}

void gfx_resolve_setup(gfx_resolve_helper *helper, gfx_device *device, uint8_t mode)
{
    static const uint8_t samples[GFX_RESOLVE_RECORDS] = {1, 4, 8, 16};
    helper->device = device;
    helper->mode = mode;
    // The tile blend state belongs to the helper and not to a record, so its base context is set
    // separately from the pipeline set-up.
    gfx_device_get_base_context(&helper->tile_blend.ctx, device);
    for (uint32_t i = 0; i < GFX_RESOLVE_RECORDS; i++) {
        gfx_internal_pipeline *r = &helper->records[i];
        r->device = device;
        r->mode = mode;
        gfx_internal_pipeline_setup_main(r, gfxp_vertex_components, samples[i], 1, 0, 0);
        gfx_internal_pipeline_setup_preload(r, gfxp_vertex_components);
    }
    memset(helper->ready, 0, sizeof helper->ready);
    helper->main_format = 0;
    helper->sample_count = gfxp_none;
    // Clearing the two flags is enough to drop both cached selections; the keys are not compared
    // while a flag is 0.
    helper->preload_valid = 0;
    helper->main_valid = 0;
}

void gfx_resolve_release(gfx_resolve_helper *helper)
{
    for (gfx_internal_pipeline &r : helper->records)
        gfx_internal_pipeline_release(&r);
    gfx_blend_state_release(&helper->tile_blend);
}

// Selection must run first because it clears the requirement that the zero write is then added to.
uint32_t gfx_resolve_prepare(gfx_resolve_helper *helper, const gfx_resolve_parameters *params)
{
    const uint32_t status = gfx_resolve_select(helper, params);
    if (status != 0)
        return status;
    // The zero write is reserved whenever the destination asks for one,
    // whatever the mode.
    if (helper->mode == 0 || params->destination_view.write_value_address != 0)
        gfx_write_value_job_size(&helper->requirement);
    // gfx_resolve_requirement and gfx_resolve_emit both look up the chain with this usage, so it
    // has to be set before either runs.
    helper->usage = params->no_completion_word ? gfxp_usage_no_word : gfxp_usage_word;
    return 0;
}

// Chooses the record, lets the pipeline decide whether the destination must be loaded first, then
// selects the programs and adds each draw to the record. The later stages rely on `record` and on
// the record's `preload` flag as set here.
uint32_t gfx_resolve_select(gfx_resolve_helper *h, const gfx_resolve_parameters *p)
{
    const uint32_t index = gfx_resolve_record_index(p->sample_count);
    gfx_internal_pipeline *record = &h->records[index];
    h->record = uint8_t(index);
    memset(&h->requirement, 0, sizeof h->requirement);
    gfx_internal_pipeline_begin(record);
    gfx_internal_pipeline_check_preload(record, &p->destination_header, p->preload_aspect, p->destination_width,
                                        p->destination_height, p->destination_rect);
    if (record->preload) {
        const uint32_t status = gfxp_select_preload(h, record, index, p);
        if (status != 0) {
            // Dropping the key makes the next pass select again instead of reusing a failed
            // selection.
            h->preload_valid = 0;
            return status;
        }
        gfx_internal_pipeline_add_preload(record, h->preload_program);
    }
    const uint32_t status = gfxp_select_main(h, record, p);
    if (status != 0) {
        h->main_valid = 0;
        return status;
    }
    // Comes after the main selection, which may just have rebuilt this state and would overwrite
    // the flags.
    if (record->preload)
        gfxp_fragment_flags(&h->main_state, h->main_program, false);
    gfx_internal_pipeline_add_main(record, h->main_program, &record->main_draw.blend);
    // The tile resolve is a second draw with its own program and blend state, so it is added on
    // top of the copy.
    if (gfxp_tile_resolves(h))
        gfx_internal_pipeline_add_main(record, h->tile_program, &h->tile_blend);
    // Reserved even for a pass without a completion word; the word itself takes 4 of these bytes.
    gfx_mem_requirements_add_gpu(&h->requirement, gfxp_completion_bytes, gfxp_completion_alignment);
    return 0;
}

// Depends on the record that gfx_resolve_select picked last and merges the pipeline's needs with
// the pass's own.
gfx_mem_requirements gfx_resolve_size(const gfx_resolve_helper *helper)
{
    gfx_mem_requirements r = gfx_internal_pipeline_requirement(&helper->records[helper->record]);
    gfx_mem_requirements_merge(&r, &helper->requirement);
    return r;
}

// Chain memory is added when the current chain cannot take the pass. The fragment job is added
// either way, with a 64-bit sum that saturates, and the alignment is raised to at least 64.
gfx_mem_requirements gfx_resolve_requirement(gfx_resolve_helper *helper, gfx_job_chain_list *stream)
{
    gfx_mem_requirements r = gfx_resolve_size(helper);
    if (!gfx_internal_chain_reuse(stream, GFX_CHAIN_FRAGMENT, helper->usage))
        gfx_internal_chain_size(&r);
    r.gpu_size = gfx_mem_size_saturate(uint64_t(r.gpu_size) + GFX_INTERNAL_FRAGMENT_JOB_BYTES);
    if (r.gpu_alignment < gfxp_fragment_alignment)
        r.gpu_alignment = gfxp_fragment_alignment;
    return r;
}

void gfx_resolve_copy_vertices(const gfx_resolve_parameters *p, float vertices[8])
{
    const uint32_t *s = p->source_rect;
    // The source ends are inclusive, so 1 is added to reach the outer edge. A source of 0, 0, 15,
    // 7 gives the corners (0,0), (16,0), (0,8), (16,8); flipped in x they are (16,0), (0,0),
    // (16,8), (0,8).
    float x0 = float(s[0]), x1 = float(s[2] + 1), y0 = float(s[1]), y1 = float(s[3] + 1);
    if ((p->flip & GFX_RESOLVE_FLIP_X) != 0) {
        const float t = x0;
        x0 = x1;
        x1 = t;
    }
    if ((p->flip & GFX_RESOLVE_FLIP_Y) != 0) {
        const float t = y0;
        y0 = y1;
        y1 = t;
    }
    const float v[8] = {x0, y0, x1, y0, x0, y1, x1, y1};
    memcpy(vertices, v, sizeof v);
}

// Needs a successful gfx_resolve_select for the same parameters. The framebuffer has to be written
// first, because its result provides the slots for the draws and decides the size they use.
void gfx_resolve_write(gfx_resolve_helper *h, gfx_cmd_cursor *cursor, const gfx_resolve_parameters *p,
                       gfx_fbd_result *result)
{
    gfx_internal_pipeline *record = &h->records[h->record];
    const uint32_t *d = p->destination_rect;

    // 1. The framebuffer: the whole destination when it is loaded first.
    uint32_t width, height, rect[4];
    if (record->preload) {
        width = p->destination_width;
        height = p->destination_height;
        memcpy(rect, record->preload_rect, sizeof rect);
        // The preload rectangle may reach past the image, so its inclusive ends are cut to the
        // last pixel. Width and height must not be 0, or the subtraction wraps and nothing is cut.
        if (rect[2] > width - 1)
            rect[2] = width - 1;
        if (rect[3] > height - 1)
            rect[3] = height - 1;
    } else {
        // Without a preload the framebuffer reaches just to the end of the rectangle: 8, 8, 23, 15
        // gives 24 by 16.
        width = d[2] + 1;
        height = d[3] + 1;
        memcpy(rect, d, sizeof rect);
    }
    memset(result, 0, sizeof *result);
    gfx_internal_pipeline_write_framebuffer(record, cursor, width, height, rect, h->main_format, h->main_aspect,
                                            &p->destination_header, &p->destination_view, h->sample_count, result);
    if ((result->flags & GFX_FBD_RESULT_ROUNDED) != 0) {
        // Rounds up to a multiple of 16, so 100 becomes 112 and 96 stays. The draws below must use
        // the size the framebuffer was given.
        width = (width + 15) & ~15u;
        height = (height + 15) & ~15u;
    }

    // 2. The preload of the destination into slot 0.
    if (record->preload) {
        const float x0 = float(rect[0]), y0 = float(rect[1]);
        const float x1 = float(rect[2] + 1 < p->destination_width ? rect[2] + 1 : p->destination_width);
        const float y1 = float(rect[3] + 1 < p->destination_height ? rect[3] + 1 : p->destination_height);
        const float vertices[8] = {x0, y0, x1, y0, x0, y1, x1, y1};
        gfx_internal_texture texture;
        // The destination itself is the texture here: its present contents are read back, with
        // corners in its own texels, before the copy draws over them.
        gfx_internal_texture_from_view(&texture, h->preload_format, p->destination_header.flags,
                                       p->destination_header.layout, p->destination_width, p->destination_height,
                                       p->destination_depth, nullptr, h->preload_aspect, &p->destination_view);
        gfx_internal_preload_draw_emit(cursor, result, h->device, &h->preload_state, &record->preload_draw,
                                       h->preload_program, width, height, vertices, &texture, rect);
    }

    // 3. The per-sample copy into slot 1, in source texels.
    const uint32_t *s = p->source_rect;
    float vertices[8];
    gfx_resolve_copy_vertices(p, vertices);
    gfx_internal_texture texture;
    // The texture is sized to reach just past the furthest source texel: x from 4 to 19 gives a
    // width of 20. Taking the larger of both ends also covers a reversed rectangle.
    gfx_internal_texture_from_view(&texture, p->source_format, p->source_view_word, p->source_view_byte,
                                   (s[0] > s[2] ? s[0] : s[2]) + 1, (s[1] > s[3] ? s[1] : s[3]) + 1, 1, nullptr,
                                   h->main_aspect, &p->source_surface);
    gfx_internal_draw draw = {};
    draw.device = h->device;
    draw.renderer_state = &h->main_state;
    draw.width = width;
    draw.height = height;
    draw.vertices = vertices;
    draw.textures = &texture;
    draw.transposed = p->flip;
    draw.flags = GFX_INTERNAL_DRAW_SAMPLER_BIT1;
    // Copied as it is, since this rectangle already has inclusive ends.
    memcpy(draw.rect, d, sizeof draw.rect);
    gfx_internal_draw_place_state(cursor, &draw, &h->main_state, &record->main_draw.blend);
    gfx_internal_slot_mode(result, 1, 1);
    uint8_t *slot = gfx_internal_slot_descriptor(result, 1);
    gfx_texture_descriptor_build(&record->main_draw.desc, &draw, h->main_program, cursor, slot, 1, 0);
    // Done after the build has written the slot, so that the bit is cleared in the finished
    // descriptor.
    slot[1] &= uint8_t(~GFX_INTERNAL_SLOT_EXTEND_BIT);

    // 4. The tile-buffer resolve into slot 2.
    if (gfxp_tile_resolves(h))
        gfx_resolve_emit_tile_resolve(h, cursor, result, &draw);
}

// Reuses the copy's draw and swaps in the tile renderer state, so the vertices, texture and
// rectangle stay those of the copy. It must therefore run after the copy is emitted, while the
// draw's locals in gfx_resolve_write are still alive.
void gfx_resolve_emit_tile_resolve(gfx_resolve_helper *h, gfx_cmd_cursor *cursor, const gfx_fbd_result *result,
                                   gfx_internal_draw *draw)
{
    gfx_internal_pipeline *record = &h->records[h->record];
    draw->renderer_state = &h->tile_state;
    gfx_internal_draw_place_state(cursor, draw, &h->tile_state, &h->tile_blend);
    uint32_t mode = 1;
    // Mode 2 needs three things: nothing kept, no compression, and a descriptor field other than
    // 1. A compressed target stays at mode 1 whatever the field holds.
    if ((result->flags & GFX_FBD_RESULT_NOTHING_KEPT) != 0 && (result->flags & GFX_FBD_RESULT_COMPRESSED) == 0) {
        const uint8_t *d = reinterpret_cast<const uint8_t *>(result->descriptor);
        mode = gfx_desc_get(d, {0, 3, 3}) == 1 ? 1 : 2;
    }
    gfx_internal_slot_mode(result, 2, mode);
    gfx_texture_descriptor_build(&record->main_draw.desc, draw, h->tile_program, cursor,
                                 gfx_internal_slot_descriptor(result, 2), 1, 0);
}

// Takes its memory from the cursor that was sized by gfx_resolve_requirement. The descriptors come
// before the job, because the job is built from the framebuffer result.
void gfx_resolve_emit(gfx_resolve_helper *h, gfx_cmd_cursor *cursor, gfx_job_chain_list *stream,
                      const gfx_resolve_parameters *p)
{
    gfx_fbd_result result;
    gfx_resolve_write(h, cursor, p, &result);
    gfx_job_chain *chain = gfx_internal_chain_get(cursor, stream, GFX_CHAIN_FRAGMENT, h->usage);
    gfx_internal_fragment_job_emit(cursor, chain, &result);
    if (!p->no_completion_word) {
        // Doubling and adding 1 keeps the word odd and so never 0: a completion value of 5 is
        // stored as 11. The top bit of the value is lost in the 32-bit product.
        uint32_t *word = reinterpret_cast<uint32_t *>(gfxp_cursor_take_gpu(cursor, 4, gfxp_completion_alignment));
        *word = p->completion_value * 2 + 1;
        chain->completion_value = int32_t(*word);
        // The CPU pointer serves directly as the GPU address, so the cursor's memory must be
        // mapped at the same address for both.
        chain->completion_address = reinterpret_cast<uint64_t>(word);
        chain->completion_count = 1;
    }
    if (p->destination_view.write_value_address != 0) {
        const gfx_surface_view *view = &p->destination_view;
        // Appended after the fragment job and given its chain, which is why it has to come before
        // the stream lets go of its current chain.
        gfx_job_chain_append_zero_writes_indirect(cursor, stream, 1, &view, chain);
    }
    // The next work starts a chain of its own.
    stream->current = nullptr;
}
