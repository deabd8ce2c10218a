// The resource lists of the draw call state.

#include "gles/objects/vexa_gles_draw_call.h"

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
        if (last.instance == instance && last.tracker == tracker && last.batch_index == batch_index)
            return true;
    }
    if (*count >= capacity)
        return false;
    entries[(*count)++] = {instance, tracker, batch_index, access};
    return true;
}

void gles_draw_call_reset(gles_draw_call_state *state)
{
    state->primitive = 0;
    state->read_count = 0;
    state->write_count = 0;
    state->view_count = 1;
    state->barrier = 0;
    state->account_pending = 0;
}
