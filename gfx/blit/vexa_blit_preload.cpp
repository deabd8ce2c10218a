// Render-pass preload draws: the decisions taken from the attachments'
// state words, the load programs and their states, sizing, and the two
// pre-frame draws of each view.

#include "gfx/blit/vexa_blit_preload.h"

#include <string.h>

#include "gfx/blit/glsl/vexa_blit_glsl.h"
#include "gfx/blit/vexa_blit_chain.h"
#include "gfx/blit/vexa_blit_op.h"
#include "gfx/core/vexa_gfx_draw_state.h"
#include "gfx/draw/vexa_gfx_draw_blend.h"
#include "gfx/draw/vexa_gfx_fragment_state.h"
#include "gfx/submit/vexa_gfx_desc.h"
#include "gfx/submit/vexa_gfx_job_chain.h"
#include "surfaces/vexa_cobj_gpu_format.h"

namespace {

constexpr uint8_t gfxp_pre_frame_extend_bit = 0x08;
constexpr uint16_t gfxp_depth32_stencil8 = 156;
constexpr uint16_t gfxp_depth24x8_stencil8 = 157;
constexpr uint16_t gfxp_depth24x8 = 152;
constexpr uint16_t gfxp_depth32 = 151;
constexpr uint16_t gfxp_stencil8 = 153;

// A format without a description yields no flags, so the depth and stencil tests in
// gfx_preload_prepare both fail for it.
uint32_t gfxp_format_flags(uint16_t format)
{
    const cobj_gpu_format_desc *f = cobj_gpu_format_get_desc(format);
    return f != nullptr ? f->flags : 0;
}

bool gfxp_combined(uint16_t format)
{
    return format == gfxp_depth32_stencil8 || format == gfxp_depth24x8_stencil8;
}

void gfxp_raise(uint32_t *value, uint32_t other)
{
    if (*value < other)
        *value = other;
}

// Rounds up to a multiple of 16 and never returns 0: 0 becomes 16, 16 stays 16 and 17 becomes 32.
uint32_t gfxp_round_tile(uint32_t v)
{
    return v == 0 ? 16 : (v + 15) & ~15u;
}

// Renderer state, blend descriptors and the draw's resources.
void gfxp_size_draw(gfx_preload_state *state, const gfx_pipeline_desc *desc, const gfx_program_variant *program,
                    const gfx_blend_state *blend)
{
    // Sizes accumulate in the one requirement, so after both draws are prepared it covers their
    // sum, while the thread storage below keeps just the larger of the two needs.
    gfx_internal_draw_state_size(&state->requirement, blend->target_count);
    gfx_pipeline_descriptor_size(desc, &state->requirement, program);
    gfx_program_fragment_info info;
    gfx_program_fragment_info_get(program, &info);
    gfxp_raise(&state->tls_max, gfx_mem_size_saturate(uint64_t(info.tls_bytes) + gfx_internal_blend_tls(blend)));
}

void gfxp_fragment_flags(gfx_renderer_state *state, const gfx_program_variant *program, uint32_t selection)
{
    // The draw has no real attachment records to offer, so the flags are computed from all-zero
    // ones, the program's properties and the selected targets.
    const gfx_fragment_attachment_record records[GFX_ATTACHMENT_RECORDS] = {};
    gfx_program_fragment_info info;
    gfx_program_fragment_info_get(program, &info);
    gfx_state_update_fragment_flags(state->image, records, info.property_flags, selection, true);
}

// The target count is fixed at GFX_PRELOAD_COLOURS and the mask picks the targets written. The
// depth/stencil draw passes mask 0 and null formats, so it enables no colour target.
uint32_t gfxp_blend(gfx_blend_state *blend, uint32_t mask, const uint16_t *formats, uint8_t samples,
                    uint8_t multisample)
{
    gfx_blend_description d = {};
    d.target_count = GFX_PRELOAD_COLOURS;
    d.enabled_mask = mask;
    d.formats = formats;
    d.sample_count = samples;
    d.control_bit17 = multisample;
    d.outputs = nullptr;
    d.write_mask = 15;
    return gfx_blend_state_build(blend, &d);
}

uint32_t gfxp_prepare_colour(gfx_preload_state *s, gfx_device *device, uint32_t pattern, uint8_t samples)
{
    // One cleared attachment is enough to need the whole uniform block. This has to come before
    // gfxp_size_draw, which reads the byte count from the pipeline description.
    for (uint8_t c : s->clear)
        if (c != 0) {
            gfx_pipeline_desc_set_uniform_bytes(&s->colour_pipeline, GFX_PRELOAD_COLOUR_UNIFORM_BYTES);
            break;
        }
    s->colour_program =
        gfx_glsl_get_colour_load(device, s->colour_formats, pattern, s->colour_mask, s->colour_resolved, s->clear);
    // On this and the next early return nothing has been sized yet, so the requirement holds no
    // bytes for a draw that failed.
    if (s->colour_program == nullptr)
        return GFX_INTERNAL_STATUS_NO_PROGRAM;
    // Multisample state is used only when the pass has two or more samples and bit 0 of the
    // resolved value is clear: 4 samples give 1 with resolved 0, but 0 with resolved 1.
    const uint8_t m = samples >= 2 && (s->colour_resolved & 1) == 0 ? 1 : 0;
    const uint32_t status = gfxp_blend(&s->colour_blend, s->colour_mask, s->colour_formats, samples, m);
    if (status != 0)
        return status;
    gfx_renderer_state_init(s->colour_program, m, &s->colour_state, 0, 0);
    gfxp_fragment_flags(&s->colour_state, s->colour_program, s->colour_mask);
    gfxp_size_draw(s, &s->colour_pipeline, s->colour_program, &s->colour_blend);
    return 0;
}

// The caller must have set the depth or the stencil flag: the last branch below takes the stencil
// program without testing for it.
uint32_t gfxp_prepare_depth_stencil(gfx_preload_state *s, gfx_device *device, uint32_t pattern, uint8_t samples)
{
    const bool d = (s->flags & GFX_PRELOAD_DEPTH) != 0, st = (s->flags & GFX_PRELOAD_STENCIL) != 0;
    // Either clear reserves the full block, because emission writes the area and both clear values
    // together.
    if (s->depth_clear != 0 || s->stencil_clear != 0)
        gfx_pipeline_desc_set_uniform_bytes(&s->depth_stencil_pipeline, GFX_PRELOAD_DEPTH_STENCIL_UNIFORM_BYTES);
    const uint8_t resolved = s->depth_stencil_resolved;
    if (d && st)
        s->depth_stencil_program = gfx_glsl_get_depth_stencil_load(device, s->depth_stencil_format, pattern, resolved,
                                                                   s->depth_clear, s->stencil_clear);
    else if (d)
        s->depth_stencil_program = gfx_glsl_get_depth_load(device, pattern, resolved, s->depth_clear);
    else
        s->depth_stencil_program = gfx_glsl_get_stencil_load(device, pattern, resolved, s->stencil_clear);
    if (s->depth_stencil_program == nullptr)
        return GFX_INTERNAL_STATUS_NO_PROGRAM;
    const uint8_t m = samples >= 2 && (resolved & 1) == 0 ? 1 : 0;
    const uint32_t status = gfxp_blend(&s->depth_stencil_blend, 0, nullptr, samples, m);
    if (status != 0)
        return status;
    gfx_renderer_state_init(s->depth_stencil_program, m, &s->depth_stencil_state, d, st);
    gfxp_fragment_flags(&s->depth_stencil_state, s->depth_stencil_program, 0);
    gfxp_size_draw(s, &s->depth_stencil_pipeline, s->depth_stencil_program, &s->depth_stencil_blend);
    return 0;
}

// Plane record, layout and descriptor-word fields of an attachment.
void gfxp_bind(gfx_internal_texture *t, const gfx_preload_attachment *a, uint32_t layer, uint16_t format,
               uint32_t width, uint32_t height, uint8_t aspect)
{
    // Clearing first means an attachment without planes ends up with an all-zero surface record
    // instead of stale data.
    memset(t, 0, sizeof *t);
    t->format = format;
    // The descriptor word is split into its low 16 bits and the next 8; the top 8 are dropped.
    // 0x00345678 gives view_word_b 0x5678 and view_byte 0x34.
    t->view_word_b = uint16_t(a->descriptor_word & 0xffffu);
    t->view_byte = uint8_t(a->descriptor_word >> 16 & 0xffu);
    t->width = width;
    t->height = height;
    t->depth = 1;
    for (uint8_t i = 0; i < 4; i++)
        t->swizzle[i] = i;
    t->aspect = aspect;
    // The layer is not range-checked here, so the plane array must reach the index the caller
    // passes.
    if (a->planes != nullptr)
        memcpy(t->surface, a->planes[layer], sizeof t->surface);
    memcpy(t->layout, a->layout, sizeof t->layout);
    t->layout_flags = a->layout_flags;
}

// The level's extent of a depth or stencil attachment.
void gfxp_level_extent(const gfx_preload_target *target, const gfx_preload_attachment *a, uint32_t level,
                       uint32_t *width, uint32_t *height)
{
    // Shifting a 32-bit value by 32 or more is undefined in C++, hence the limit of 31.
    const uint32_t shift = level < 32 ? level : 31;
    uint32_t w = target->width >> shift, h = target->height >> shift;
    w = w == 0 ? 1 : w;
    h = h == 0 ? 1 : h;
    // Rounding follows the shift, so it applies to the level's own size: width 100 at level 3 is
    // 12, then 16 when the layout bit is set. Without the bit it stays 12, and no extent falls
    // below 1.
    if ((a->layout[0] & 1) != 0) {
        w = gfxp_round_tile(w);
        h = gfxp_round_tile(h);
    }
    *width = w;
    *height = h;
}

// The slots of one level lie next to each other, so slot 1 of level 2 is record 2 *
// GFX_PRELOAD_PRE_FRAME_SLOTS + 1. The product is formed in 64 bits so it cannot wrap before it is
// added to the pointer.
uint8_t *gfxp_pre_frame(const gfx_preload_view_record *record, uint32_t level, uint32_t slot)
{
    return record->pre_frame +
           uint64_t(GFX_PRELOAD_PRE_FRAME_BYTES) * (uint64_t(GFX_PRELOAD_PRE_FRAME_SLOTS) * level + slot);
}

uint8_t *gfxp_descriptor(const gfx_preload_view_record *record, uint32_t level)
{
    return record->descriptor + uint64_t(GFX_PRELOAD_LEVEL_DESCRIPTOR_STRIDE) * level;
}

} // namespace

// Decides what to preload, then builds programs, states and sizes for the one or two draws that
// gfx_preload_emit later places per view. Returns 0 on success and also when there is nothing to
// load. The flags and the colour mask are only ORed into, so bits already in the state on entry
// stay set.
uint32_t gfx_preload_prepare(gfx_preload_state *s, gfx_device *device, const gfx_preload_pass_desc *pass,
                             uint32_t pattern, uint8_t sample_count, uint8_t extra_flags)
{
    // 1. Reset what this pass decides anew.
    s->colour_program = nullptr;
    s->depth_stencil_program = nullptr;
    // Both blend states get their context here, before gfxp_blend builds into them.
    gfx_device_get_base_context(&s->colour_blend.ctx, device);
    gfx_device_get_base_context(&s->depth_stencil_blend.ctx, device);
    memset(s->clear, 0, sizeof s->clear);
    s->depth_clear = 0;
    s->stencil_clear = 0;
    memset(&s->requirement, 0, sizeof s->requirement);
    s->tls_max = 0;
    s->colour_resolved = 0;
    s->depth_stencil_resolved = 0;

    // 2. Depth and stencil: kept whole unless the render area is partial.
    if (pass->depth_stencil_candidate == 1) {
        // These bits are merged even for a full render area, so a caller can ask for a depth or
        // stencil preload that the test below would not choose.
        s->flags |= extra_flags;
        if (pass->partial_area == 1) {
            const uint32_t f = gfxp_format_flags(pass->depth_stencil_format);
            // The format decides which aspects exist, so a depth-only format never sets the
            // stencil flag, whatever its stencil state says.
            if ((f & COBJ_GPU_FORMAT_DEPTH) != 0) {
                // Under a partial area a clear becomes part of the load draw: the program is
                // fetched with the clear flag, and emission hands it the area and the clear value.
                if ((pass->depth_state & GFX_PRELOAD_CLEAR_GROUPS) != 0)
                    s->depth_clear = 1;
                s->flags |= GFX_PRELOAD_DEPTH;
            }
            if ((f & COBJ_GPU_FORMAT_STENCIL) != 0) {
                if ((pass->stencil_state & GFX_PRELOAD_CLEAR_GROUPS) != 0)
                    s->stencil_clear = 1;
                s->flags |= GFX_PRELOAD_STENCIL;
            }
        }
        s->depth_stencil_resolved = pass->depth_stencil_resolved;
    }

    // 3. Colour attachments.
    const uint32_t count = pass->colour_count < GFX_PRELOAD_COLOURS ? pass->colour_count : GFX_PRELOAD_COLOURS;
    // Format and state are stored before any test, so attachments that are not loaded are recorded
    // too; the blend build receives the whole format array.
    for (uint32_t k = 0; k < count; k++) {
        const gfx_preload_attachment_desc *a = &pass->colour[k];
        s->colour_formats[k] = a->format;
        s->colour_states[k] = a->state;
        if (a->candidate != 1)
            continue;
        const bool partial = pass->partial_area == 1;
        // A full-area attachment without a load group needs no draw. With a partial area the
        // attachment is loaded whatever its state, since pixels outside the area must keep their
        // contents.
        if ((a->state & GFX_PRELOAD_LOAD_GROUPS) == 0 && !partial)
            continue;
        // A clear over the full area is not turned into a draw clear; it sets this flag only
        // together with a partial area.
        if ((a->state & GFX_PRELOAD_CLEAR_GROUPS) != 0 && partial)
            s->clear[k] = 1;
        s->colour_mask |= 1u << k;
        // One value serves the whole colour draw, so with attachments 0 and 2 loaded, the value of
        // attachment 2 is the one that remains.
        s->colour_resolved = a->resolved;
    }

    // 4. Nothing to preload.
    s->depth_stencil_format = pass->depth_stencil_format;
    const bool d = (s->flags & GFX_PRELOAD_DEPTH) != 0, st = (s->flags & GFX_PRELOAD_STENCIL) != 0;
    const bool k = s->colour_mask != 0;
    // Leaving here keeps both programs null and the requirement at zero, so the pass reserves
    // nothing for preloads.
    if (!k && !d && !st)
        return 0;

    // 5. The pipelines.
    if (k)
        gfx_pipeline_desc_init(&s->colour_pipeline, 2, s->colour_resolved != 0 ? 1 : sample_count, GFX_PRELOAD_COLOURS,
                               0, 0);
    if (d || st) {
        // Two textures are bound only when both aspects are loaded from a combined format. Loading
        // just the stencil of such a format takes one, and gfx_preload_depth_stencil_textures
        // relies on the count stored here.
        const uint8_t e = d && st && gfxp_combined(s->depth_stencil_format) ? 2 : 1;
        s->depth_stencil_textures = e;
        gfx_pipeline_desc_init(&s->depth_stencil_pipeline, 2, s->depth_stencil_resolved != 0 ? 1 : sample_count, e, 0,
                               0);
    }

    // 6. and 7. The two draws.
    if (k) {
        // Runs after the pipelines are described because the description starts with 0 uniform
        // bytes; the helper raises that for clears and then sizes the draw from it.
        const uint32_t status = gfxp_prepare_colour(s, device, pattern, sample_count);
        if (status != 0)
            return status;
    }
    if (d || st) {
        const uint32_t status = gfxp_prepare_depth_stencil(s, device, pattern, sample_count);
        if (status != 0)
            return status;
    }
    return 0;
}

void gfx_preload_bind_depth_stencil_view(const gfx_preload_state *state, gfx_internal_texture *binding,
                                         const gfx_preload_target *target, uint32_t view, uint8_t flags, uint32_t level)
{
    // Depth wins when both flags are set, so a single binding then reads the depth attachment.
    const gfx_preload_attachment *a = (flags & GFX_PRELOAD_DEPTH) != 0 ? &target->depth : &target->stencil;
    uint16_t format = state->depth_stencil_format;
    // A combined format is narrowed to the one aspect being read. The test is for the stencil flag
    // alone, so format 157 becomes 153 for stencil only and 152 for depth, or for both flags
    // together. Other formats pass through unchanged.
    if (format == gfxp_depth24x8_stencil8)
        format = flags == GFX_PRELOAD_STENCIL ? gfxp_stencil8 : gfxp_depth24x8;
    else if (format == gfxp_depth32_stencil8)
        format = flags == GFX_PRELOAD_STENCIL ? gfxp_stencil8 : gfxp_depth32;
    uint32_t width, height;
    gfxp_level_extent(target, a, level, &width, &height);
    gfxp_bind(binding, a, view + level, format, width, height, flags);
}

uint32_t gfx_preload_view_colours(const gfx_preload_state *state, const gfx_preload_target *target, uint32_t view)
{
    // With several views, only the attachments whose group asks to load
    // and neither to clear nor for bit 0.
    uint32_t colours = state->colour_mask;
    // Clearing the lowest set bit leaves something only if two or more views are set: 0b0101
    // leaves 0b0100, while 0b0100 leaves 0. With one view the colour mask is used as it is.
    if ((target->view_mask & (target->view_mask - 1)) != 0) {
        // Each view has a 4-bit group in the state word, and views from 8 on share the last one.
        // View 2 reads from bit 8: state 0x400 gives 4 and keeps the attachment, while 0x600 gives
        // 6 and drops it. The group's top bit is ignored.
        const uint32_t shift = view < 8 ? 4 * view : 28;
        for (uint32_t k = 0; k < GFX_PRELOAD_COLOURS; k++)
            if ((state->colour_states[k] >> shift & 0x7u) != 0x4u)
                colours &= ~(1u << k);
    }
    return colours;
}

void gfx_preload_bind_colour_views(const gfx_preload_state *state, const gfx_preload_target *target,
                                   const gfx_preload_frame *frame, uint32_t view, uint32_t colours,
                                   gfx_internal_texture textures[GFX_PRELOAD_COLOURS])
{
    for (uint32_t k = 0; k < GFX_PRELOAD_COLOURS; k++) {
        if ((colours >> k & 1) == 0) {
            // Skipped attachments still get a zeroed entry, because the colour pipeline is
            // described with GFX_PRELOAD_COLOURS textures and the array has to be filled to that
            // length.
            memset(&textures[k], 0, sizeof textures[k]);
            continue;
        }
        const gfx_preload_attachment *a = &target->colour[k];
        // Colour extents come from the frame, whereas depth and stencil take theirs from the
        // target and the level.
        uint32_t w = frame->width, h = frame->height;
        if ((a->layout[0] & 1) != 0) {
            w = gfxp_round_tile(w);
            h = gfxp_round_tile(h);
        } else {
            w = w == 0 ? 1 : w;
            h = h == 0 ? 1 : h;
        }
        gfxp_bind(&textures[k], a, view, state->colour_formats[k], w, h, 1);
    }
}

// Fills the array and returns how many entries were written; with one, textures[1] is left
// untouched.
uint32_t gfx_preload_depth_stencil_textures(const gfx_preload_state *state, const gfx_preload_target *target,
                                            uint32_t view, uint32_t flags, uint32_t level,
                                            gfx_internal_texture textures[2])
{
    if (state->depth_stencil_textures <= 1) {
        gfx_preload_bind_depth_stencil_view(state, &textures[0], target, view, uint8_t(flags), level);
        return 1;
    }
    const uint16_t f = state->depth_stencil_format;
    const uint16_t depth = f == gfxp_depth24x8_stencil8 ? gfxp_depth24x8
                           : f == gfxp_depth32_stencil8 ? gfxp_depth32
                                                        : f;
    const uint16_t stencil = gfxp_combined(f) ? gfxp_stencil8 : f;
    uint32_t width, height;
    // The extent is worked out separately for each aspect, since the two attachments have their
    // own layouts and only one of them may need rounding to 16.
    gfxp_level_extent(target, &target->depth, level, &width, &height);
    gfxp_bind(&textures[0], &target->depth, view + level, depth, width, height, GFX_PRELOAD_DEPTH);
    gfxp_level_extent(target, &target->stencil, level, &width, &height);
    gfxp_bind(&textures[1], &target->stencil, view + level, stencil, width, height, GFX_PRELOAD_STENCIL);
    return 2;
}

void gfx_preload_emit_depth_stencil(gfx_preload_state *state, const gfx_preload_target *target,
                                    gfx_cmd_cursor *allocation, const gfx_preload_frame *frame, gfx_internal_draw *draw,
                                    uint32_t view, uint32_t flags, uint32_t level)
{
    // 1. One texture, or depth and stencil of a combined format as two.
    gfx_internal_texture textures[2];
    gfx_preload_depth_stencil_textures(state, target, view, flags, level, textures);
    draw->textures = textures;

    // 2. Renderer state and blend descriptors.
    gfx_internal_draw_place_state(allocation, draw, &state->depth_stencil_state, &state->depth_stencil_blend);

    // 3. Pre-frame slot 0 of the level.
    const gfx_preload_view_record *record = &frame->views[view];
    // Each pre-frame slot has a 3-bit mode in the descriptor, slot n starting at bit 3n: this
    // writes slot 0, and the colour draw writes slot 1 at bit 3.
    gfx_desc_set(gfxp_descriptor(record, level), {0, 0, 3}, 3);
    uint8_t *slot = gfxp_pre_frame(record, level, 0);
    gfx_texture_descriptor_build(&state->depth_stencil_pipeline, draw, state->depth_stencil_program, allocation, slot,
                                 1, 0);
    slot[1] |= gfxp_pre_frame_extend_bit;
    // The array is local to this function, so the caller's draw must not keep pointing at it.
    draw->textures = nullptr;
}

// Places the draws of one view and returns 1, or returns 0 with the descriptor and tls_max
// untouched if the view loads nothing. It needs a state that gfx_preload_prepare completed
// successfully, because programs, blend states and reserved bytes all come from there.
uint32_t gfx_preload_emit(gfx_preload_state *state, const gfx_preload_target *target, gfx_cmd_cursor *allocation,
                          const gfx_preload_frame *frame, uint32_t *tls_max, uint32_t view, uint8_t mode_flag)
{
    // 1. The colour attachments this view loads.
    const uint32_t colours = gfx_preload_view_colours(state, target, view);

    // 2. Nothing for this view.
    const uint32_t depth_stencil = state->flags & (GFX_PRELOAD_DEPTH | GFX_PRELOAD_STENCIL);
    if (colours == 0 && depth_stencil == 0)
        return 0;

    // 3. The surface.
    const gfx_preload_view_record *record = &frame->views[view];
    uint32_t w = target->width, h = target->height;
    // Unlike gfxp_round_tile, this leaves 0 at 0, and the next step turns it into 1, not 16.
    if ((record->layout_flags & GFX_PRELOAD_FRAME_ROUNDED) != 0) {
        w = (w + 15) & ~15u;
        h = (h + 15) & ~15u;
    }
    // An extent of at least 1 keeps the w - 1 and h - 1 of the rectangle from wrapping around.
    w = w == 0 ? 1 : w;
    h = h == 0 ? 1 : h;

    // 4. One quad over the whole surface for both draws.
    const float fw = float(w), fh = float(h);
    // Four corners with two floats each, matching the two vertex components both pipelines were
    // described with.
    const float vertices[8] = {0, 0, fw, 0, 0, fh, fw, fh};
    gfx_internal_draw draw = {};
    draw.device = frame->device;
    draw.width = w;
    draw.height = h;
    // The rectangle's far edges are inclusive, and its near edges stay 0 from the initialisation:
    // a width of 64 gives 0 to 63.
    draw.rect[2] = w - 1;
    draw.rect[3] = h - 1;
    draw.flags = GFX_INTERNAL_DRAW_SAMPLER_BIT1;
    draw.vertices = vertices;

    // 5. The colour draw into slot 1.
    if (colours != 0) {
        gfx_internal_texture textures[GFX_PRELOAD_COLOURS];
        gfx_preload_bind_colour_views(state, target, frame, view, colours, textures);
        draw.textures = textures;
        gfx_internal_draw_place_state(allocation, &draw, &state->colour_state, &state->colour_blend);

        // This is the same test over the same array that reserved the uniform bytes during
        // preparation, so the block is written only when room was counted for it.
        bool clears = false;
        for (uint8_t c : state->clear)
            clears = clears || c != 0;
        uint8_t uniforms[GFX_PRELOAD_COLOUR_UNIFORM_BYTES];
        uint32_t mode = 1;
        if (clears) {
            // The clear colours come first and the area follows directly; together they must fit
            // in GFX_PRELOAD_COLOUR_UNIFORM_BYTES.
            memcpy(uniforms, target->clear_colours, sizeof target->clear_colours);
            memcpy(uniforms + sizeof target->clear_colours, target->area, sizeof target->area);
            // A draw with clears keeps mode 1. Mode 2 needs no clears, a non-zero mode_flag and a
            // frame whose layout flags do not rule it out.
            draw.uniforms = uniforms;
        } else if (mode_flag != 0 && (record->layout_flags & GFX_PRELOAD_FRAME_NO_SLOT_MODE_2) == 0) {
            mode = 2;
        }
        gfx_desc_set(gfxp_descriptor(record, 0), {0, 3, 3}, mode);
        uint8_t *slot = gfxp_pre_frame(record, 0, 1);
        slot[1] |= gfxp_pre_frame_extend_bit;
        gfx_texture_descriptor_build(&state->colour_pipeline, &draw, state->colour_program, allocation, slot, 1, 0);
        draw.textures = nullptr;
    }

    // 6. The depth/stencil draw into slot 0.
    if (depth_stencil != 0) {
        uint32_t uniforms[6];
        // The colour block's uniform array has gone out of scope by now, so its pointer must be
        // dropped even if this draw passes no uniforms of its own.
        draw.uniforms = nullptr;
        if (state->depth_clear != 0 || state->stencil_clear != 0) {
            // The area fills the first four words and the clear values the last two. Both values
            // are written even if one aspect clears, so their places stay fixed.
            memcpy(uniforms, target->area, sizeof target->area);
            uniforms[4] = target->depth_clear;
            uniforms[5] = target->stencil_clear;
            draw.uniforms = uniforms;
        }
        gfx_preload_emit_depth_stencil(state, target, allocation, frame, &draw, view, depth_stencil, 0);
    }

    // 7. The pass's thread storage covers the preload programs.
    gfxp_raise(tls_max, state->tls_max);
    return 1;
}

// Releases just the two blend states; the program pointers are left in the state as they were.
void gfx_preload_state_release(gfx_preload_state *state)
{
    gfx_blend_state_release(&state->colour_blend);
    gfx_blend_state_release(&state->depth_stencil_blend);
}
