// Graphics and compute pipeline states: rebuilt from what moved.

#include "gfx/draw/vexa_gfx_draw_prepare.h"

#include <string.h>

#include "gfx/core/vexa_gfx_context.h"
#include "gfx/core/vexa_gfx_draw_state.h"
#include "gfx/draw/vexa_gfx_render_pass.h"

namespace {

// Setters copy wanted values into a pipeline state and raise a dirty bit where the new value
// differs; gfx_draw_state_prepare then answers all the raised bits with a single rebuild. The
// rebuild updates the blend state first, because the create information points at it, then builds
// the pipeline and fills the record to bind. Dirty bits fall only after success, so a failed build
// is tried again by the next call. A state begins with _clear, and _term gives up its blend part.
// Compute has no dirty mask: the program key alone decides.
constexpr uint32_t gfxp_compute_stage_bit = 1u << 5;

// Stage bits (0 vertex .. 4 fragment) of the pipeline slots present.
uint32_t gfxp_stage_mask(uint32_t slot_mask)
{
    // The slots fall into runs of 2, 2, 2, 3 and 2 bits, one run per stage, and one slot present
    // is enough for its stage. A slot_mask of 0x601 has bit 0 in the first run and bits 9 and 10
    // in the last, which gives 0x11.
    static const uint32_t slots_of_stage[5] = {0x3u, 0xCu, 0x30u, 0x1C0u, 0x600u};
    uint32_t mask = 0;
    for (uint32_t s = 0; s < 5; s++)
        if ((slot_mask & slots_of_stage[s]) != 0)
            mask |= 1u << s;
    return mask;
}

// The bit is only ever added here: a value that moves and moves back before the next build still
// causes a rebuild. Padding bytes take part in the comparison.
template <typename T> void gfxp_take(T *held, const T &wanted, uint32_t bit, uint32_t *dirty)
{
    if (memcmp(held, &wanted, sizeof wanted) == 0)
        return;
    memcpy(held, &wanted, sizeof wanted);
    *dirty |= bit;
}

// Field by field: attribute records have padding the template's builder
// leaves undefined.
bool gfxp_same_vertex_input(const gfx_vertex_input_template &a, const gfx_vertex_input_template &b)
{
    if (a.attribute_mask != b.attribute_mask || a.binding_count != b.binding_count ||
        a.attribute_count != b.attribute_count || a.slot_count != b.slot_count || a.has_divisor != b.has_divisor ||
        a.has_special != b.has_special)
        return false;
    // Goes through the whole array, not just the first binding_count records. A difference in an
    // unused record costs a needless rebuild, but no real one is missed.
    for (uint32_t i = 0; i < GFX_VERTEX_BINDING_RECORDS; i++) {
        const gfx_vertex_binding_record &x = a.bindings[i], &y = b.bindings[i];
        if (x.slot != y.slot || x.type != y.type || x.special != y.special || x.binding != y.binding ||
            x.stride != y.stride || x.divisor != y.divisor)
            return false;
    }
    for (uint32_t i = 0; i < GFX_VERTEX_ATTRIBUTES; i++)
        if (a.attributes[i].binding != b.attributes[i].binding || a.attributes[i].desc != b.attributes[i].desc)
            return false;
    return true;
}

constexpr uint32_t gfxp_blend_all =
    GFX_BLEND_UPDATE_FORMATS | GFX_BLEND_UPDATE_EQUATIONS | GFX_BLEND_UPDATE_SAMPLES | GFX_BLEND_UPDATE_OUTPUTS;

// The blend targets' formats and samples and the depth format as the
// pass's attachments give them. Pixel local storage is no blend target.
void gfxp_take_pass(gfx_graphics_pipeline_state *ps, const gfx_render_pass_desc *pass)
{
    // These defaults are what a null pass leaves: no targets, one sample, depth format 0.
    uint16_t formats[GFX_DRAW_BLEND_TARGETS] = {};
    uint8_t count = 0;
    uint32_t samples = 1;
    uint16_t depth_format = 0;
    if (pass != nullptr) {
        // Clamped to the blend targets, since formats has no room for more.
        const uint32_t n = pass->colour_count < GFX_DRAW_BLEND_TARGETS ? pass->colour_count : GFX_DRAW_BLEND_TARGETS;
        for (uint32_t i = 0; i < n; i++) {
            const gfx_attachment_record &r = pass->colour[i];
            // A skipped attachment leaves format 0 at its index and adds no samples; the ones
            // after it keep their positions.
            if (r.state == 0 || (r.flags & GFX_ATTACHMENT_PIXEL_LOCAL_STORAGE) != 0)
                continue;
            formats[i] = r.format;
            // This is the last used index plus one, not the number used: with attachments 0 and 2
            // present and 1 empty, the count ends at 3 and formats[1] stays 0.
            count = uint8_t(i + 1);
            samples = r.samples > samples ? r.samples : samples;
        }
        if (pass->depth.state != 0) {
            depth_format = pass->depth.format;
            samples = pass->depth.samples > samples ? pass->depth.samples : samples;
        }
    }
    gfx_blend_description_info &b = ps->blend_info;
    if (memcmp(b.formats, formats, sizeof formats) != 0 || b.target_count != count ||
        b.multisample.samples != samples) {
        memcpy(b.formats, formats, sizeof formats);
        b.target_count = count;
        b.multisample.samples = samples;
        // A target that gains or loses its format gains or loses its
        // equations too.
        ps->blend_update |= GFX_BLEND_UPDATE_FORMATS | GFX_BLEND_UPDATE_SAMPLES | GFX_BLEND_UPDATE_EQUATIONS;
        ps->dirty |= GFX_PIPELINE_STATE_BLEND;
    }
    // The depth format belongs to the create information, not to the blend description, so a
    // change rebuilds the pipeline without asking for blend work.
    if (ps->info.depth_format != depth_format) {
        ps->info.depth_format = depth_format;
        ps->dirty |= GFX_PIPELINE_STATE_ATTACHMENTS;
    }
}

// Brings the held blend state up to what moved -> 0 or its status; what
// failed is tried again by the next build.
uint32_t gfxp_update_blend(gfx_graphics_pipeline_state *ps, gfx_device *device)
{
    // Set up by the first build that gets this far. Nothing has been written to it yet, so all
    // parts are requested whatever blend_update held.
    if (ps->blend_up == 0) {
        gfx_draw_blend_state_init(&ps->blend, device, false);
        ps->blend_up = 1;
        ps->blend_update = gfxp_blend_all;
    }
    // Another program may have other outputs even when the blend description stood still. This
    // relies on the caller clearing the dirty mask after this call, not before.
    if ((ps->dirty & GFX_PIPELINE_STATE_PROGRAM) != 0)
        ps->blend_update |= GFX_BLEND_UPDATE_OUTPUTS;
    if (ps->blend_update == 0)
        return 0;
    const gfx_blend_program *program = &ps->pipeline_program.blend;
    const uint32_t status =
        gfx_draw_blend_state_update(&ps->blend, &ps->blend_info, program, ps->blend_update, nullptr, nullptr);
    if (status != 0)
        return status;
    // The update wrote every target's descriptor again.
    gfx_draw_blend_state_patch_program(&ps->blend, program->outputs);
    ps->blend_update = 0;
    return 0;
}

} // namespace

void gfx_graphics_pipeline_state_clear(gfx_graphics_pipeline_state *state)
{
    // Zeroing forgets blend_up without terminating the blend state, so a state that was built goes
    // through _term first.
    memset(state, 0, sizeof *state);
    state->info.multisample.samples = 1;
    state->dirty = GFX_PIPELINE_STATE_ALL;
    // The same value gfxp_take_pass starts from, so a first pass with single-sampled attachments
    // does not count as a change of samples.
    state->blend_info.multisample.samples = 1;
}

void gfx_graphics_pipeline_state_term(gfx_graphics_pipeline_state *state)
{
    // Set only once the blend state was initialised; clearing it makes a second call do nothing.
    if (state->blend_up != 0)
        gfx_draw_blend_state_term(&state->blend);
    state->blend_up = 0;
}

void gfx_graphics_pipeline_state_update(gfx_graphics_pipeline_state *state, const gfx_pipeline_create_info *wanted)
{
    gfx_pipeline_create_info &held = state->info;
    gfxp_take(&held.input_assembly, wanted->input_assembly, GFX_PIPELINE_STATE_INPUT_ASSEMBLY, &state->dirty);
    gfxp_take(&held.raster, wanted->raster, GFX_PIPELINE_STATE_RASTER, &state->dirty);
    gfxp_take(&held.multisample, wanted->multisample, GFX_PIPELINE_STATE_MULTISAMPLE, &state->dirty);
    gfxp_take(&held.depth_stencil, wanted->depth_stencil, GFX_PIPELINE_STATE_DEPTH_STENCIL, &state->dirty);
    // The view mask has no bit of its own and counts as raster; the dynamic bits below count as
    // depth-stencil.
    gfxp_take(&held.view_mask, wanted->view_mask, GFX_PIPELINE_STATE_RASTER, &state->dirty);
    gfxp_take(&held.dynamic, wanted->dynamic, GFX_PIPELINE_STATE_DEPTH_STENCIL, &state->dirty);
    gfxp_take(&held.has_depth, wanted->has_depth, GFX_PIPELINE_STATE_ATTACHMENTS, &state->dirty);
    gfxp_take(&held.has_stencil, wanted->has_stencil, GFX_PIPELINE_STATE_ATTACHMENTS, &state->dirty);
    gfxp_take(&held.attachments, wanted->attachments, GFX_PIPELINE_STATE_ATTACHMENTS, &state->dirty);
    gfxp_take(&held.full_write_mask, wanted->full_write_mask, GFX_PIPELINE_STATE_ATTACHMENTS, &state->dirty);
}

void gfx_graphics_pipeline_state_set_blend(gfx_graphics_pipeline_state *state, const gfx_blend_description_info *wanted)
{
    gfx_blend_description_info &held = state->blend_info;
    // The comparison runs on a merged copy, the caller's description with the pass's fields put
    // back. Otherwise whatever the caller left in those fields would look like a change and
    // overwrite what gfxp_take_pass stored.
    gfx_blend_description_info next;
    memcpy(&next, wanted, sizeof next);
    memcpy(next.formats, held.formats, sizeof next.formats);
    memcpy(&next.multisample, &held.multisample, sizeof next.multisample);
    next.target_count = held.target_count;
    if (memcmp(&held, &next, sizeof next) == 0)
        return;
    memcpy(&held, &next, sizeof next);
    state->dirty |= GFX_PIPELINE_STATE_BLEND;
    state->blend_update |= GFX_BLEND_UPDATE_EQUATIONS;
}

void gfx_graphics_pipeline_state_set_program(gfx_graphics_pipeline_state *state, const void *key,
                                             const gfx_pipeline_program *program, const gfx_resource_layout *layout)
{
    // An equal key returns before program and layout are looked at, so changed contents need a new
    // key. A null key goes on and drops the held program, after which prepare fails until another
    // is set.
    if (state->program == key && key != nullptr)
        return;
    state->dirty |= GFX_PIPELINE_STATE_PROGRAM;
    state->program = key;
    if (key != nullptr && program != nullptr)
        memcpy(&state->pipeline_program, program, sizeof *program);
    else
        memset(&state->pipeline_program, 0, sizeof state->pipeline_program);
    // Kept as a pointer, so the layout must stay valid while the state holds it.
    state->layout = layout;
}

void gfx_graphics_pipeline_state_set_vertex_input(gfx_graphics_pipeline_state *state,
                                                  const gfx_vertex_input_template *vertex_input)
{
    if (vertex_input == nullptr) {
        if (state->vertex_input != nullptr)
            state->dirty |= GFX_PIPELINE_STATE_VERTEX_INPUT;
        state->vertex_input = nullptr;
        return;
    }
    // With no vertex input held, the template may contain leftovers, so it is compared only while
    // the pointer is set.
    if (state->vertex_input != nullptr && gfxp_same_vertex_input(state->vertex_template, *vertex_input))
        return;
    memcpy(&state->vertex_template, vertex_input, sizeof *vertex_input);
    // Points into the state itself, as info.program, info.blend and bound.pipeline do after a
    // build, so a state in use cannot be copied to another address.
    state->vertex_input = &state->vertex_template;
    state->dirty |= GFX_PIPELINE_STATE_VERTEX_INPUT;
}

uint32_t gfx_draw_state_prepare(gfx_draw_state *state, gfx_graphics_pipeline_state *pipeline_state,
                                gfx_linear_allocator *allocator, const gfx_render_pass_desc *pass, uint8_t *changed)
{
    gfx_graphics_pipeline_state *ps = pipeline_state;
    *changed = 0;
    // A pass at the same address may hold other attachments than the last
    // one: its formats are compared every time.
    gfxp_take_pass(ps, pass);
    // The pipeline's memory lives as long as the batch it came from, and
    // its attachment-dependent parts as long as the pass.
    if (ps->built != 0 && ps->dirty == 0 && ps->built_allocator == allocator && ps->built_pass == pass)
        return 0;
    if (ps->built != 0)
        gfx_pipeline_release(&ps->pipeline);
    // Cleared before the steps that can fail. Left at 1, a failed rebuild for a new allocator
    // would let a later call with the old one return the released pipeline as current.
    ps->built = 0;
    if (ps->program == nullptr || state->device == nullptr)
        return GFX_STATUS_FAILED;
    const uint32_t blend_status = gfxp_update_blend(ps, state->device);
    if (blend_status != 0)
        return blend_status;
    gfx_pipeline_create_info &info = ps->info;
    info.device = state->device;
    info.program = &ps->pipeline_program;
    info.blend = &ps->blend;
    gfx_pipeline_build build = {};
    gfx_pipeline_prepare_with_create_info(&build, &info, ps, ps->vertex_input, &ps->pipeline);
    const uint32_t status = gfx_pipeline_finish_with_create_info(&build, allocator, &info, &ps->pipeline);
    if (status != 0) {
        // The failed build may have filled in part of the pipeline. As built is still 0, the next
        // call does not release it a second time.
        gfx_pipeline_release(&ps->pipeline);
        // A missing internal program is no allocation failure.
        return status == GFX_STATUS_FAILED ? GFX_STATUS_FAILED : 2u;
    }
    // Draws emit their attribute tables from it.
    ps->pipeline.vertex_input = ps->vertex_input;
    gfx_graphics_pipeline &bound = ps->bound;
    memset(&bound, 0, sizeof bound);
    bound.pipeline = &ps->pipeline;
    // The program's slots decide the stages; multi_stage makes the mask count, as
    // gfx_draw_state_bind_set shows for the sets it is given.
    bound.stages.stage_mask = gfxp_stage_mask(ps->pipeline_program.slot_mask);
    bound.stages.multi_stage = 1;
    bound.layout = ps->layout;
    // Viewport and scissor stay the draw state's own.
    bound.dynamic = GFX_PIPELINE_DYNAMIC_VIEWPORT | GFX_PIPELINE_DYNAMIC_SCISSOR;
    // From here the pipeline is current for this allocator and pass, both remembered by address
    // only.
    ps->built = 1;
    ps->dirty = 0;
    ps->built_allocator = allocator;
    ps->built_pass = pass;
    *changed = 1;
    return 0;
}

uint32_t gfx_compute_state_prepare(const void *key, const gfx_program_variant *variant,
                                   const gfx_resource_layout *layout, gfx_compute_pipeline_state *pipeline_state,
                                   uint8_t *changed)
{
    gfx_compute_pipeline_state *ps = pipeline_state;
    *changed = 0;
    // While the key stays the same, variant and layout are not looked at.
    if (key != nullptr && ps->built_program == key)
        return 0;
    // Forgotten before the new program is tried, so after a failure even the former key is built
    // again.
    ps->built_program = nullptr;
    memset(&ps->bound, 0, sizeof ps->bound);
    // The key is tested first: a null one fails without the variant being read.
    if (key == nullptr || !gfx_compute_program_from_variant(&ps->program, variant))
        return GFX_STATUS_FAILED;
    ps->bound.program = &ps->program;
    ps->bound.stages.stage_mask = gfxp_compute_stage_bit;
    ps->bound.layout = layout;
    ps->built_program = key;
    *changed = 1;
    return 0;
}
