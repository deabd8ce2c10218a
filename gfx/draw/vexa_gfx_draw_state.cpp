// Set-up and reset of a command buffer's draw state and the small builders
// around it.

#include "gfx/core/vexa_gfx_draw_state.h"

#include <string.h>

#include "base/src/vexa_base.h"
#include "gfx/core/vexa_gfx_context.h"
#include "gfx/core/vexa_gfx_device.h"

namespace {

// Holds what a command buffer's draws and dispatches share: bound stage sets, the query and its
// counters, and the job sorter and preload that write out at the end of a pass. A state is
// cleared, then initialised with its device; a reset returns it to starting values but keeps the
// device. Binding a set records it in a graphics or compute slot and marks its stages' descriptors
// pending. The remaining functions size auxiliary jobs by view count and pack sticky mappings.
constexpr uint32_t gfxp_compute_stage = 5;
constexpr uint64_t gfxp_page_mask = 0xFFFull;

// Callers give 0 for a counter they do not use, while the state marks it with GFX_COUNTER_NONE.
uint64_t gfxp_counter(uint64_t address)
{
    return address == 0 ? GFX_COUNTER_NONE : address;
}

void gfxp_copy_counters(uint64_t out[GFX_QUERY_COUNTERS], const uint64_t in[GFX_QUERY_COUNTERS])
{
    for (uint32_t i = 0; i < GFX_QUERY_COUNTERS; i++)
        out[i] = gfxp_counter(in[i]);
}

// All graphics stages share slot 0 and compute has slot 1, so binding one kind leaves the other in
// place.
uint32_t gfxp_slot(uint32_t stage)
{
    return stage == gfxp_compute_stage ? 1u : 0u;
}

// The two thread storage sizes are widened to 64 bits before multiplying, so the full product
// reaches the clamp.
void gfxp_scale(gfx_mem_requirements *r, uint32_t n)
{
    r->host_size *= n;
    r->gpu_size *= n;
    // Thread storage saturates: a wrapped size would reserve too little.
    r->heap_size = gfx_mem_size_saturate(uint64_t(r->heap_size) * n);
    r->dedicated_size = gfx_mem_size_saturate(uint64_t(r->dedicated_size) * n);
    r->dedicated_extra *= n;
    r->arena_size *= n;
}

// Packs the page address and the access bits into one word: address 0x12345000 with access 0x3
// gives 0x12345003. Access bits above the low 12 are dropped.
uint64_t gfxp_sticky_entry(const gfx_memory *memory, uint32_t access)
{
    return (memory->address & ~gfxp_page_mask) | (access & gfxp_page_mask);
}

} // namespace

void gfx_draw_state_clear(gfx_draw_state *state)
{
    memset(state, 0, sizeof *state);
}

// Without a device the sorter and preload are not initialised, and the requirements returned are
// whatever the state's memory held, zeros after _clear. The pointer leads into the state and is
// valid no longer than it.
const gfx_dispatch_requirements *gfx_draw_state_init(gfx_draw_state *state, gfx_device *device, uint8_t value)
{
    state->device = device;
    state->protected_mode = value;
    state->single_core_group = device != nullptr ? uint8_t(device->flags & 1u) : 0;
    if (device != nullptr) {
        gfx_job_sorter_init(&state->sorter, device);
        gfx_preload_init(&state->preload, device, value);
    }
    state->initialised = 1;
    // Comes after the sorter and preload are initialised, because it resets both when there is a
    // device.
    gfx_draw_state_reset(state);
    state->pass_counters[0] = state->pass_counters[1] = 0;
    state->first_draw = 1;
    return &state->sorter.requirements;
}

void gfx_draw_state_reset(gfx_draw_state *state)
{
    state->dirty = 0;
    state->draw_flags = 0;
    state->viewport_desc = nullptr;
    memset(&state->pass, 0, sizeof state->pass);
    state->index_buffer = gfx_index_binding{};
    state->vertex = gfx_draw_vertex_state{};
    memset(&state->bindings, 0, sizeof state->bindings);
    memset(state->bound, 0, sizeof state->bound);
    // Raised for both slots although nothing is bound, just as a new binding raises its own.
    for (uint8_t &flag : state->bound_flags)
        flag = 1;
    state->query = nullptr;
    state->counter_owner = nullptr;
    for (uint64_t &c : state->counters)
        c = GFX_COUNTER_NONE;
    state->query_active = state->counters_pending = state->query_ended = 0;
    state->pass_counters[0] = state->pass_counters[1] = 0;
    if (state->device != nullptr) {
        gfx_job_sorter_reset(&state->sorter);
        gfx_preload_reset(&state->preload);
    }
    state->first_draw = 1;
}

void gfx_draw_state_bind_set(gfx_draw_state *state, const gfx_stage_set *set, const gfx_resource_layout *layout,
                             uint32_t stage)
{
    if (stage >= GFX_STAGE_COUNT)
        return;
    const uint32_t slot = gfxp_slot(stage);
    state->bound[slot] = {set, layout};
    state->bound_flags[slot] = 1;
    // A multi-stage set names its stages itself, and `stage` then picks only the slot. A mask of
    // 0x11 visits stages 0 and 4.
    const uint32_t mask = set->multi_stage ? set->stage_mask & GFX_DESC_ALL_STAGES : 1u << stage;
    for (uint32_t s = 0; s < GFX_STAGE_COUNT; s++) {
        if ((mask >> s & 1u) == 0)
            continue;
        gfx_stage_resources *resources = &state->bindings.stages[s];
        // What was merged for the former set no longer holds, so this is dropped even when there
        // is no layout to mark pending.
        resources->merged_sets = 0;
        if (layout == nullptr)
            continue;
        // Per-stage mode has one layout for each stage; otherwise all stages use the first.
        const gfx_pipeline_layout *pl = &layout->layouts[layout->mode == GFX_RESOURCE_LAYOUT_PER_STAGE ? s : 0];
        gfx_stage_descriptors_mark_pending(resources, pl, &state->bindings,
                                           s == gfxp_compute_stage ? GFX_BIND_POINT_COMPUTE : GFX_BIND_POINT_GRAPHICS);
    }
}

void gfx_draw_state_set_query(gfx_draw_state *state, gfx_draw_query *query)
{
    state->query = query;
    state->query_active = query != nullptr;
}

void gfx_draw_state_clear_query(gfx_draw_state *state)
{
    // The query pointer stays behind, so query_active is what tells whether it still counts.
    if (state->query_active && state->query != nullptr)
        state->query->ended = 1;
    state->query_active = 0;
    state->counters_pending = 0;
}

void gfx_draw_state_begin_counters(gfx_draw_state *state, const void *owner,
                                   const uint64_t addresses[GFX_QUERY_COUNTERS])
{
    // Null withdraws a pending begin; the addresses and owner stored earlier stay but are no
    // longer pending.
    if (addresses == nullptr) {
        state->counters_pending = 0;
        return;
    }
    state->counter_owner = owner;
    gfxp_copy_counters(state->counters, addresses);
    state->counters_pending = 1;
}

gfx_draw_query *gfx_draw_state_end_counters(gfx_draw_state *state, const void *,
                                            const uint64_t addresses[GFX_QUERY_COUNTERS])
{
    gfx_draw_query *query = nullptr;
    // Returns the query that was active, or null. Its counters are replaced only when addresses
    // are given, and since query_active falls below, a second call returns null.
    if (state->query_active && state->query != nullptr) {
        query = state->query;
        if (addresses != nullptr)
            gfxp_copy_counters(query->counters, addresses);
        query->ended = 1;
    }
    state->counter_owner = nullptr;
    state->query_active = 0;
    state->counters_pending = 0;
    return query;
}

gfx_mem_requirements gfx_draw_state_pass_requirements(const gfx_command_buffer *, const gfx_draw_state *state)
{
    gfx_mem_requirements r = {};
    gfx_preload_mem_requirements(&state->preload, &r);
    return r;
}

void gfx_draw_state_end_pass(gfx_command_buffer *, gfx_draw_state *state, gfx_job_chain_list *list,
                             gfx_dispatch_memory *memory, gfx_pass_chain_state *pass)
{
    // The sorter finishes first: the flush takes memory->cursor as it stands afterwards, and the
    // block counter is read once both are done.
    gfx_job_sorter_finish(&state->sorter, list, memory);
    gfx_preload_flush(&state->preload, list, pass, memory->cursor);
    list->draw_block_counter = state->sorter.block_counter;
}

void gfx_cmd_buffer_internal_pipelines_init(gfx_cmd_internal_pipelines *record, gfx_device *device)
{
    memset(record, 0, sizeof *record);
    record->device = device;
    for (uint32_t i = 0; i < 2; i++) {
        // Kinds run from 1, which leaves 0 for a record that is only zeroed.
        record->rect[i].kind = uint8_t(i + 1);
        // Kind 2 draws with the pipeline descriptors of the first.
        gfx_job_chain_size_rect(&record->rect[i].size, i == 1);
    }
}

void gfx_view_aux_requirements(gfx_dispatch_requirements *record, const gfx_device *device, uint32_t view_mask)
{
    gfx_compute_program program;
    // Without the builtin program the caller's record stays untouched.
    if (!gfx_compute_program_from_builtin(&program, device, GFX_BUILTIN_EXECUTE_SECONDARY))
        return;
    gfx_aux_job aux;
    gfx_aux_job_init(&aux, &program, program.tls_bytes != 0, false, nullptr);
    gfx_dispatch_requirements one = {};
    gfx_aux_job_size(&aux, &one, device);
    // One job per view, and a mask of 0 counts as one view: 0xB gives 3, 0 gives 1. The scaling is
    // done on a separate record, so what the caller had already gathered is not multiplied.
    const uint32_t views = gfx_bit_count_or(1, view_mask);
    gfxp_scale(&one.memory, views);
    for (gfx_tls_requirement &s : one.storage)
        s.bytes = gfx_mem_size_saturate(uint64_t(s.bytes) * views);
    gfx_dispatch_requirements_merge(record, &one);
}

uint32_t gfx_sticky_resource_map(cctx_device_context *ctx, const gfx_memory *memory, uint32_t access)
{
    const uint64_t entry = gfxp_sticky_entry(memory, access);
    return base_sticky_resource_map(ctx, 1, &entry);
}

uint32_t gfx_sticky_resource_unmap(cctx_device_context *ctx, const gfx_memory *memory, uint32_t access)
{
    // The same memory and access as in the map call give the same entry.
    const uint64_t entry = gfxp_sticky_entry(memory, access);
    return base_sticky_resource_unmap(ctx, 1, &entry);
}

uint32_t gfx_bit_count_or(uint32_t fallback, uint32_t mask)
{
    return mask == 0 ? fallback : uint32_t(__builtin_popcount(mask));
}

void gfx_device_get_base_context(cctx_device_context **out, const gfx_device *device)
{
    *out = device->ctx;
}
