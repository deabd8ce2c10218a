// Render-pass resolve draws: the single-image colour resolve (set-up and
// emission) and the set-up of the tile resolve that the back end writes
// into pre-frame slot 2.

#include <string.h>

#include "gfx/blit/glsl/vexa_blit_glsl.h"
#include "gfx/blit/precompiled/vexa_blit_shader_ids.h"
#include "gfx/blit/vexa_blit_op.h"
#include "gfx/blit/vexa_blit_preload.h"
#include "gfx/core/vexa_gfx_device.h"
#include "gfx/core/vexa_gfx_draw_state.h"
#include "gfx/draw/vexa_gfx_draw_blend.h"
#include "gfx/draw/vexa_gfx_fragment_state.h"
#include "gfx/submit/vexa_gfx_desc.h"
#include "surfaces/vexa_cobj_gpu_format.h"

namespace {

// Format-table flag of the formats whose tile contents go through a
// conversion pass.
constexpr uint32_t gfxp_needs_conversion = 0x10;
// The blend unit takes this format's targets as the one it stands for.
constexpr uint16_t gfxp_blend_stand_in_format = 101;
// The pre-pass state's fragment word: bits 5-8 set, bit 3 cleared.
constexpr gfx_desc_field gfxp_fragment_word = {18, 0, 16};
constexpr uint64_t gfxp_pre_pass_set = 0x1e0;
constexpr uint64_t gfxp_pre_pass_clear = 0x8;

} // namespace

// Has to run before gfx_colour_resolve_setup, which takes the device from here and builds the
// blend state on the base context stored here. The memset comes first because it would wipe both.
void gfx_colour_resolve_init(gfx_colour_resolve *resolve, gfx_device *device)
{
    memset(resolve, 0, sizeof *resolve);
    resolve->device = device;
    gfx_device_get_base_context(&resolve->blend.ctx, device);
}

// Returns GFX_INTERNAL_STATUS_NO_PROGRAM before the blend state is touched, otherwise the status
// of the blend build. `sample_count` goes into the choice of program, while the blend state is
// built for a single sample.
uint32_t gfx_colour_resolve_setup(gfx_colour_resolve *resolve, uint16_t format, uint8_t flag,
                                  uint32_t blend_target_count, uint32_t sample_count)
{
    resolve->program = gfx_glsl_get_colour_resolve(resolve->device, format, flag, sample_count);
    // The requirement holds even without a program: the caller adds its
    // pipeline to it whatever happens.
    memset(&resolve->requirement, 0, sizeof resolve->requirement);
    gfx_internal_draw_state_size(&resolve->requirement, blend_target_count);
    if (resolve->program == nullptr)
        return GFX_INTERNAL_STATUS_NO_PROGRAM;
    gfx_blend_description d = {};
    d.target_count = blend_target_count;
    // Target 0 alone is enabled, however many targets the blend state counts.
    d.enabled_mask = 1;
    d.formats = &format;
    d.sample_count = 1;
    d.control_bit17 = 0;
    d.outputs = nullptr;
    d.write_mask = 15;
    return gfx_blend_state_build(&resolve->blend, &d);
}

// Needs a successful gfx_colour_resolve_setup, which supplies the program and the blend state.
// Fields of `draw` that are not assigned here keep the caller's values. The draw ends up pointing
// at the request's quad, `texture` and `state`, so all three must outlive its use.
void gfx_colour_resolve_emit(gfx_colour_resolve *resolve, gfx_cmd_cursor *allocation, const gfx_preload_frame *frame,
                             const gfx_colour_resolve_request *request, gfx_renderer_state *state,
                             gfx_internal_draw *draw, gfx_internal_texture *texture)
{
    // 1. The renderer state.
    gfx_renderer_state_init(resolve->program, 0, state, 0, 0);
    // The attachment records stay zero, so between calls the flags vary with the program's own
    // properties.
    const gfx_fragment_attachment_record records[GFX_ATTACHMENT_RECORDS] = {};
    gfx_program_fragment_info info;
    gfx_program_fragment_info_get(resolve->program, &info);
    gfx_state_update_fragment_flags(state->image, records, info.property_flags, 1, false);

    // 2. Placed with its blend descriptors.
    gfx_internal_draw_place_state(allocation, draw, state, &resolve->blend);

    // 3. The draw; x1 and y1 become inclusive.
    const uint32_t *r = request->rect;
    // The request's ends are exclusive: 0, 0, 64, 32 becomes 0, 0, 63, 31. Both ends must be at
    // least 1, because an end of 0 would wrap round to the largest 32-bit value.
    draw->rect[0] = r[0];
    draw->rect[1] = r[1];
    draw->rect[2] = r[2] - 1;
    draw->rect[3] = r[3] - 1;
    draw->device = resolve->device;
    // Both sampler bits are cleared before bit 1 is set from the filter's low bit, so a reused
    // draw does not keep its earlier choice. The other flag bits survive.
    draw->flags = uint8_t((draw->flags & ~(GFX_INTERNAL_DRAW_SAMPLER_BIT0 | GFX_INTERNAL_DRAW_SAMPLER_BIT1)) |
                          ((request->filter & 1) != 0 ? GFX_INTERNAL_DRAW_SAMPLER_BIT1 : 0));
    draw->width = frame->width;
    draw->height = frame->height;
    draw->vertices = request->quad;
    draw->transposed = request->transposed;

    // 4. The one texture.
    memset(texture, 0, sizeof *texture);
    memcpy(texture->surface, request->surface, sizeof texture->surface);
    memcpy(texture->layout, request->layout, sizeof texture->layout);
    texture->layout_flags = request->layout_flags;
    texture->format = request->format;
    texture->view_word_b = request->format;
    texture->view_byte = request->view_byte;
    texture->width = request->width;
    texture->height = request->height;
    texture->depth = request->depth;
    texture->aspect = request->aspect;
    texture->conversion = request->conversion;
    // Identity swizzle. After the memset every component would otherwise select component 0.
    for (uint8_t i = 0; i < 4; i++)
        texture->swizzle[i] = i;
    draw->textures = texture;
    draw->renderer_state = state;
}

void gfx_colour_resolve_release(gfx_colour_resolve *resolve)
{
    gfx_blend_state_release(&resolve->blend);
}

// Decides for one target. A result without a resolve leaves both outputs at 0 and returns format
// 0; gfx_tile_resolve_setup collects the outputs as bits of its masks.
uint16_t gfx_tile_resolve_decide(const gfx_tile_resolve_source *a, const gfx_tile_resolve_destination *b,
                                 uint8_t *resolve, uint8_t *pq)
{
    // `candidate` has to be exactly 1, while `skip`, `requested` and `pq` count with any non-zero
    // value.
    const bool ac = a->candidate == 1, as = a->skip != 0, ar = a->requested != 0;
    const bool bc = b->candidate == 1, bs = b->skip != 0, bp = b->pq != 0;
    const cobj_gpu_format_desc *f = cobj_gpu_format_get_desc(a->format);
    // A format without a table entry counts as needing no conversion.
    const bool x = f != nullptr && (f->flags & gfxp_needs_conversion) != 0;
    const bool r = ac && !as && ar, d = bc && !bs;
    *resolve = 0;
    *pq = 0;
    // A PQ destination always takes the resolve, in its own format; else a
    // source that needs conversion resolves into its own format, unless
    // only a destination asked for it and the source was never requested.
    if (d && bp) {
        *resolve = 1;
        *pq = 1;
        // Returns before the source's conversion flag is looked at, so a PQ destination resolves
        // whatever the source format is.
        return b->format;
    }
    // A source with candidate 1, skip 0 and requested 0 ends here even when the destination
    // qualifies. With skip 1 the last term is false, and a qualifying destination is enough for a
    // format that needs conversion.
    if (!x || (!r && !d) || (!r && ac && !as && !ar))
        return 0;
    *resolve = 1;
    return a->format;
}

// Gathers the pre-pass draw, the per-target decisions and the resolve draw. The requirement is not
// cleared here, and the pre-pass and the resolve each pass it to gfx_internal_draw_state_size. A
// missing program or a failed blend build returns early, before the TLS size and `copied_b` are
// written.
uint32_t gfx_tile_resolve_setup(gfx_tile_resolve *t, const gfx_pass_end_desc *end, gfx_device *device,
                                uint8_t with_pre_pass)
{
    // 1.
    t->device = device;
    // The cap keeps the loop below inside `formats`, and each target's bit inside the masks.
    const uint32_t n = end->target_count < GFX_PRELOAD_COLOURS ? end->target_count : GFX_PRELOAD_COLOURS;
    t->target_count = n;
    t->copied_a = end->copied_a;

    // 2. The pre-pass draw.
    if (with_pre_pass != 0) {
        t->pre_pass = device != nullptr ? device->builtin_programs[GFX_SHADER_DWB_SHADER_DEFAULT] : nullptr;
        gfx_renderer_state_init(t->pre_pass, 0, &t->pre_pass_state, 0, 0);
        const uint64_t word = gfx_desc_get(t->pre_pass_state.image, gfxp_fragment_word);
        // The set comes before the clear, and the other bits are kept: a word of 0x9 becomes
        // 0x1e1.
        gfx_desc_set(t->pre_pass_state.image, gfxp_fragment_word, (word | gfxp_pre_pass_set) & ~gfxp_pre_pass_clear);
        gfx_internal_draw_state_size(&t->requirement, n);
    }

    // 3. Per target: resolve, PQ and the format it resolves into.
    t->resolve_mask = 0;
    t->pq_mask = 0;
    memset(t->formats, 0, sizeof t->formats);
    uint32_t samples = 0;
    for (uint32_t k = 0; k < n; k++) {
        uint8_t resolve = 0, pq = 0;
        t->formats[k] = gfx_tile_resolve_decide(&end->sources[k], &end->destinations[k], &resolve, &pq);
        if (resolve != 0) {
            t->resolve_mask |= 1u << k;
            // With several resolving targets the last one's sample count stands for them all.
            // Targets 0 and 2 resolving give a mask of 5 and the count of target 2.
            samples = end->sources[k].sample_count;
        }
        if (pq != 0)
            t->pq_mask |= 1u << k;
    }

    // The null program marks that there is no resolve draw; the renderer state and the blend state
    // are not built in this case.
    if (t->resolve_mask == 0) {
        // 4. Nothing to resolve.
        t->program = nullptr;
        t->tls_size = 0;
    } else {
        // 5. to 7. The resolve draw.
        gfx_internal_draw_state_size(&t->requirement, n);
        const uint8_t transfer = end->transfer;
        // A non-zero transfer selects the PQ program, which is keyed by the transfer and the PQ
        // mask. The sample pattern matters to the other program alone.
        if (transfer != 0) {
            t->program = gfx_glsl_get_tile_resolve_pq(device, t->formats, t->resolve_mask, transfer, t->pq_mask);
        } else {
            const uint32_t pattern = cobj_sample_pattern_sanitise(cobj_sample_count_to_pattern(samples));
            t->program = gfx_glsl_get_tile_resolve(device, t->formats, t->resolve_mask, pattern);
        }
        t->transfer = transfer;
        if (t->program == nullptr)
            return GFX_INTERNAL_STATUS_NO_PROGRAM;
        gfx_renderer_state_init(t->program, 0, &t->state, 0, 0);
        gfx_device_get_base_context(&t->blend.ctx, device);
        uint16_t blend_formats[GFX_PRELOAD_COLOURS];
        // Fills the whole array, not just the first n entries, as it starts uninitialised. Entries
        // past n carry the 0 that `formats` was cleared to.
        for (uint32_t k = 0; k < GFX_PRELOAD_COLOURS; k++)
            blend_formats[k] =
                t->formats[k] == GFX_BLEND_FORMAT_FORCED_SHADER ? gfxp_blend_stand_in_format : t->formats[k];
        gfx_blend_description d = {};
        d.target_count = n;
        // Targets that do not resolve are counted but stay disabled.
        d.enabled_mask = t->resolve_mask;
        d.formats = blend_formats;
        d.sample_count = 1;
        d.control_bit17 = 0;
        d.outputs = nullptr;
        d.write_mask = 15;
        const uint32_t status = gfx_blend_state_build(&t->blend, &d);
        if (status != 0)
            return status;
        gfx_program_fragment_info info;
        gfx_program_fragment_info_get(t->program, &info);
        // Widened to 64 bits before adding, so that a large sum saturates instead of wrapping.
        t->tls_size = gfx_mem_size_saturate(uint64_t(info.tls_bytes) + gfx_internal_blend_tls(&t->blend));
    }

    // 8.
    t->copied_b = end->copied_b;
    return 0;
}

void gfx_tile_resolve_release(gfx_tile_resolve *resolve)
{
    gfx_blend_state_release(&resolve->blend);
}
