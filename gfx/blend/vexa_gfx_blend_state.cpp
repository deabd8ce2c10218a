// Blend state of a pipeline or blit, built target by target over CBLEND.

#include <string.h>

#include "gfx/blend/vexa_gfx_blend_state.h"
#include "surfaces/vexa_cobj_gpu_format.h"

uint32_t gfx_blend_state_build(gfx_blend_state *state, const gfx_blend_description *description)
{
    uint32_t count = description->target_count == 0 ? 1 : description->target_count;
    if (count > GFX_BLEND_MAX_TARGETS)
        count = GFX_BLEND_MAX_TARGETS;
    state->enabled_mask = uint8_t(description->enabled_mask);
    state->target_count = uint8_t(count);
    // Reset because the loop only ever raises it; otherwise a larger need from an earlier build
    // would stay.
    state->register_need = 0;
    uint32_t samples = description->sample_count == 1 ? 0 : description->sample_count;

    for (uint32_t i = 0; i < count; i++) {
        cblend_target_state *t = &state->targets[i];
        // Targets keep their settings from build to build, so only a target without a context is
        // initialised, and the setters below mark just what differs from last time.
        if (cblend_target_is_initialised(t) == nullptr)
            cblend_target_init(t, state->ctx);
        bool enabled = (description->enabled_mask >> i) & 1;
        cobj_format format = 0;
        if (enabled) {
            uint16_t id = description->formats[i];
            format = cobj_gpu_format_make_format(id, COBJ_LAYOUT_KIND_LINEAR, 0, nullptr, 0);
            if (description->outputs != nullptr) {
                const gfx_blend_output &out = description->outputs[i];
                int32_t mode = out.output_mode;
                cblend_target_set_control_bit22(t, mode == 0 || mode == 4 || mode == 5);
                cblend_target_set_sample_field(t, uint32_t(mode));
                cblend_target_set_shader_word(t, out.shader_word);
            }
            cblend_target_set_write_mask(t, description->write_mask);
            if (id == GFX_BLEND_FORMAT_FORCED_SHADER) {
                cblend_target_set_force_class37(t, true);
                cblend_target_set_force_shader(t, true);
            }
        }
        cblend_target_set_target_index(t, i, count, count > 1, false);
        // A target that is not enabled gets no format but still goes through prepare and still
        // gets a descriptor, so the descriptors stay indexed by target.
        cblend_target_set_format(t, enabled ? &format : nullptr, samples, false);
        cblend_target_set_control_bit17(t, description->control_bit17 != 0);

        cblend_cache_entry *entry = nullptr;
        bool changed = false;
        uint32_t status = cblend_target_prepare(t, &entry, &changed);
        // Stops with the earlier targets built but the later descriptors and the summary flags not
        // renewed, so the state must not be emitted after a failure.
        if (status != VEXA_STATUS_SUCCESS)
            return status;
        // The largest need of the targets' shaders is kept; a target served by fixed function may
        // have no entry.
        if (entry != nullptr && entry->register_count > state->register_need)
            state->register_need = entry->register_count;
        // Written whether or not prepare reported a change, since enabled is handed over here and
        // is not a setting that prepare tracks.
        cblend_target_write_descriptor(t, enabled, false, state->descriptors[i]);
    }
    cblend_targets_summarise_first(count, state->targets, state->flags);
    return VEXA_STATUS_SUCCESS;
}

void gfx_blend_state_emit(const gfx_blend_state *state, const gfx_blend_emission *emission)
{
    if (!emission->emit)
        return;
    // Copies 16 bytes for each target in use, so 3 targets take 48; the destination needs room for
    // up to 128.
    memcpy(emission->blend_descriptors, state->descriptors, size_t(state->target_count) * 16);
    cblend_targets_summarise_into(state->target_count, state->targets, emission->render_state);
}

void gfx_blend_state_release(gfx_blend_state *state)
{
    // Goes over all eight targets, not target_count: an earlier build with more targets may have
    // left some beyond the present count initialised. Releasing clears their context, so a second
    // call finds nothing to do.
    for (cblend_target_state &t : state->targets)
        if (cblend_target_is_initialised(&t) != nullptr)
            cblend_target_release(&t);
}
