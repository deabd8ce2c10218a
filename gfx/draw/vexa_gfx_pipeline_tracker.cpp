// The pipeline tracker: dirty state groups to a prepared pipeline.

#include "gfx/draw/vexa_gfx_pipeline_tracker.h"

#include <string.h>

namespace {

constexpr uint32_t GFXP_VARIANT_RECORD = 2; // group 0x08's record

const gfx_pass_begin_object *gfxp_begin(const gfx_render_pass_desc *pass)
{
    // Without a pass there is no begin object, and the null is handed on to the create-information
    // source.
    return pass != nullptr ? &pass->begin[0] : nullptr;
}

// Asks the source for the create information and builds both phases into
// `pipeline` -> 0 or the status.
uint32_t gfxp_build(gfx_pipeline_tracker *tracker, gfx_pipeline *pipeline, const uint32_t words[2],
                    const gfx_pass_begin_object *begin, gfx_draw_blend_state *blend, bool update_blend,
                    gfx_pipeline_entry *entry, gfx_blend_dependency_list *dependencies, bool prepare)
{
    gfx_pipeline_create_info info;
    // Fields the source does not fill read as zero.
    memset(&info, 0, sizeof info);
    uint32_t status = tracker->source.create_info(tracker->source.data, tracker, begin, words, blend, update_blend,
                                                  entry, dependencies, &info);
    // The pipeline has not been touched yet, so there is nothing to release.
    if (status != 0)
        return status;
    // Comes after the source call, which was given the same blend state to update. A state that is
    // reused without an update is not patched here.
    if (update_blend && tracker->patch_blend)
        gfx_draw_blend_state_patch_program(blend, tracker->blend_outputs);
    // Set last, so it replaces any blend pointer the source stored.
    info.blend = blend;
    // A cached pipeline skips only this first phase; the create information is still requested and
    // the second phase still runs. The counter therefore counts first phases, not draws.
    if (prepare) {
        gfx_pipeline_prepare(pipeline, &info);
        tracker->builds++;
    }
    status = gfx_pipeline_finish(pipeline, tracker->allocator, &info);
    if (status != 0)
        gfx_pipeline_release(pipeline);
    return status;
}

void gfxp_finish_record(const gfx_pipeline_tracker *tracker, gfx_pipeline_draw_record *record, gfx_pipeline *pipeline)
{
    record->pipeline = pipeline;
    // Points into the tracker, so the record is usable only while the tracker lives, and it sees
    // later rebuilds of the template.
    record->vertex_input = &tracker->vertex_template;
    record->vertex_input_size = {};
    gfx_vertex_input_template_size(&tracker->vertex_template, &record->vertex_input_size);
}

uint32_t gfxp_prepare_pooled(gfx_pipeline_tracker *tracker, gfx_pipeline_draw_record *record, const uint32_t words[2],
                             const gfx_render_pass_desc *pass, gfx_blend_dependency_list *dependencies)
{
    gfx_pipeline_key_record *key = &tracker->key;
    // Must be stored before the key is built, so that the hash and the lookup see the current
    // variant.
    key->key.variant_mask = tracker->variant_mask;
    const uint64_t hash = gfx_pipeline_key_build(tracker->pool, key, pass, tracker->format_index, tracker->second,
                                                 &tracker->states, tracker->dirty);
    uint8_t found = 0;
    // A null entry means no memory; a new entry comes back with found at 0.
    gfx_pipeline_entry *entry = gfx_pipeline_cache_lookup(tracker->pool, tracker->dict, &key->key, hash, &found);
    if (entry == nullptr)
        return GFX_STATUS_OUT_OF_CPU_MEMORY;
    // An entry whose build failed is built again rather than used.
    const bool build = found == 0 || entry->prepared == 0;
    if (build)
        entry->prepared = 0;
    // The entry owns both its pipeline and its blend state, so one flag decides whether the two
    // are made anew or reused.
    const uint32_t status = gfxp_build(tracker, &entry->pipeline, words, gfxp_begin(pass), &entry->blend, build, entry,
                                       dependencies, build);
    if (status != 0)
        return status;
    // Raised only after a success: a new entry whose build fails keeps 0, and the next lookup
    // builds it again.
    entry->prepared = 1;
    gfxp_finish_record(tracker, record, &entry->pipeline);
    return 0;
}

} // namespace

void gfx_pipeline_tracker_init(gfx_pipeline_tracker *tracker, gfx_device *device, uint8_t flag, gfx_pipeline_pool *pool)
{
    // Leaves the pool's dictionary and the source empty, and until a source is set a dirty prepare
    // returns GFX_STATUS_FAILED. The blend state is initialised afterwards because this would wipe
    // it.
    memset(static_cast<void *>(tracker), 0, sizeof *tracker);
    tracker->device = device;
    tracker->flag = flag;
    tracker->pool = pool;
    gfx_draw_blend_state_init(&tracker->blend, device, flag != 0);
}

void gfx_pipeline_tracker_term(gfx_pipeline_tracker *tracker)
{
    gfx_draw_blend_state_term(&tracker->blend);
}

uint32_t gfx_pipeline_tracker_build_direct(gfx_pipeline_tracker *tracker, gfx_pipeline_draw_record *record,
                                           const uint32_t words[2], const gfx_pass_begin_object *begin,
                                           gfx_blend_dependency_list *dependencies)
{
    // The tracker's own blend state lasts from draw to draw, so it is updated only when its group
    // is dirty.
    const bool update_blend = (tracker->dirty & GFX_GROUP_BLEND_STATE) != 0;
    memset(static_cast<void *>(&record->space), 0, sizeof record->space);
    const uint32_t status =
        gfxp_build(tracker, &record->space, words, begin, &tracker->blend, update_blend, nullptr, dependencies, true);
    // The pipeline lives inside the record and the record points to it, so a plain copy of the
    // record would still point into the original.
    if (status == 0)
        gfxp_finish_record(tracker, record, &record->space);
    return status;
}

uint32_t gfx_pipeline_tracker_prepare(gfx_pipeline_tracker *tracker, gfx_pipeline_draw_record *record,
                                      const uint32_t words[2], const gfx_render_pass_desc *pass,
                                      gfx_blend_dependency_list *dependencies, uint8_t *changed)
{
    // 1. Bit 1 of the variant mask follows the first byte of group 0x08.
    const uint8_t *variant_record = tracker->states.records[GFXP_VARIANT_RECORD];
    // Done before the dirty test, so the mask is current even when the call returns early. Without
    // a record the bit keeps its value.
    if (variant_record != nullptr) {
        if (variant_record[0] != 0)
            tracker->variant_mask &= ~GFX_TRACKER_VARIANT_BIT;
        else
            tracker->variant_mask |= GFX_TRACKER_VARIANT_BIT;
    }
    // 2. Nothing changed.
    *changed = 0;
    // The record keeps the pipeline of the previous draw.
    if (tracker->dirty == 0)
        return 0;
    // 3. Only the draw record's own part.
    if ((tracker->dirty & GFX_GROUP_DRAW_RECORD) != 0) {
        memcpy(record->part, tracker->draw_part, sizeof record->part);
        // Cleared at once, apart from the other groups, since the copy is complete whatever the
        // build below does. The cast narrows the int that the complement produces.
        tracker->dirty &= uint16_t(~GFX_GROUP_DRAW_RECORD);
        if (tracker->dirty == 0) {
            *changed = 1;
            return 0;
        }
    }
    // The record's pipeline and the other dirty groups stay as they are, so a later call can still
    // build.
    if (tracker->source.create_info == nullptr || (tracker->pool != nullptr && tracker->dict == nullptr))
        return GFX_STATUS_FAILED;
    // 4. The vertex input of the bound variant.
    if ((tracker->dirty & GFX_GROUP_VERTEX_INPUT) != 0 && tracker->vertex_input != nullptr)
        gfx_vertex_input_template_build(&tracker->vertex_template, tracker->vertex_input, tracker->special);

    // 5 and 6.
    uint32_t status;
    if (tracker->pool != nullptr)
        status = gfxp_prepare_pooled(tracker, record, words, pass, dependencies);
    else
        status = gfx_pipeline_tracker_build_direct(tracker, record, words, gfxp_begin(pass), dependencies);

    // 7. A failed build is tried again by the next draw.
    *changed = 1;
    // The dirty groups are kept, and the null pipeline stops the draw from using a stale one. It
    // counts as a change for the caller.
    if (status != 0) {
        record->pipeline = nullptr;
        return status;
    }
    // Cleared only here, after a success, so that no state change is lost to a failed build.
    tracker->dirty = 0;
    return 0;
}
