// The resource lists of the draw call state.

#include "gles/objects/vexa_gles_draw_call.h"

#include <string.h>

// Collects what one draw or dispatch touches into fixed-size lists, and tracks what each command
// buffer already holds. A call starts with gles_draw_call_reset, then resources and retained
// objects are appended, each append answering false when its list is full. The bound state has a
// longer life: reset leaves it alone, and gles_draw_bound_for clears it only when the batch or its
// generation differs.
bool gles_draw_add_resource(gles_draw_call_state *state, int32_t batch_index, uint32_t list, cobj_instance *instance,
                            int32_t access, cdeps_tracker *tracker)
{
    gles_draw_resource_entry *entries;
    uint32_t *count;
    uint32_t capacity;
    if (list == GLES_DRAW_LIST_READ) {
        entries = state->reads;
        count = &state->read_count;
        capacity = GLES_DRAW_READ_CAPACITY;
    } else if (list == GLES_DRAW_LIST_WRITE) {
        entries = state->writes;
        count = &state->write_count;
        capacity = GLES_DRAW_WRITE_CAPACITY;
    } else {
        return true;
    }
    // A buffer used by consecutive bindings is recorded once.
    if (*count != 0) {
        const gles_draw_resource_entry &last = entries[*count - 1];
        // Only the last entry is compared, so A, A, B, A is stored as A, B, A. A repeat also
        // succeeds on a full list, since the capacity test comes after.
        if (last.instance == instance && last.tracker == tracker && last.batch_index == batch_index)
            return true;
    }
    if (*count >= capacity)
        return false;
    entries[(*count)++] = {instance, tracker, batch_index, access};
    return true;
}

bool gles_draw_retain_object(gles_draw_call_state *state, void *object, void (*retain)(void *object),
                             void (*release)(void *object))
{
    if (state->retained_count >= GLES_DRAW_RETAIN_CAPACITY)
        return false;
    state->retained[state->retained_count++] = {object, retain, release};
    return true;
}

gles_draw_bound_state *gles_draw_bound_for(gles_draw_call_state *state, uint32_t kind, const gles_cmd_batch *batch,
                                           uint32_t generation)
{
    gles_draw_bound_state *bound = &state->bound[kind];
    // The generation is compared too, because a pooled batch can come back at the same address
    // with nothing recorded in it.
    if (bound->batch != batch || bound->generation != generation) {
        // A batch begins on an emptied command buffer.
        memset(bound, 0, sizeof(*bound));
        bound->batch = batch;
        bound->generation = generation;
        bound->force_mask = (1u << GLES_DRAW_TABLE_SLOTS) - 1u;
    }
    return bound;
}

void gles_draw_call_reset(gles_draw_call_state *state)
{
    state->primitive = 0;
    state->read_count = 0;
    state->write_count = 0;
    state->retained_count = 0;
    // One view is the preset, not zero like the other fields.
    state->view_count = 1;
    state->barrier = 0;
    state->account_pending = 0;
}
