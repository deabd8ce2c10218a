#ifndef VEXA_GLES_DRAW_CALL_H
#define VEXA_GLES_DRAW_CALL_H

// The record of the draw or dispatch being prepared: the resources it reads
// and writes, which the recording of the draw turns into dependencies of
// its batch. Only the resource lists exist so far.

#include <stdint.h>

struct cobj_instance;
struct cdeps_tracker;

#define GLES_DRAW_READ_CAPACITY 7275u
#define GLES_DRAW_WRITE_CAPACITY 208u

#define GLES_DRAW_LIST_READ 0u
#define GLES_DRAW_LIST_WRITE 1u

// Access kinds: an ordinary use, or one whose instance the batch retains.
#define GLES_DRAW_ACCESS_BUFFER 1
#define GLES_DRAW_ACCESS_RETAIN 2

struct gles_draw_resource_entry {
    cobj_instance *instance;
    cdeps_tracker *tracker; // NULL: nothing to order against
    int32_t batch_index;    // job chain: 0 first, 1 second
    int32_t access;
};

struct gles_draw_call_state {
    uint32_t primitive;
    uint32_t read_count;
    uint32_t write_count;
    gles_draw_resource_entry reads[GLES_DRAW_READ_CAPACITY];
    gles_draw_resource_entry writes[GLES_DRAW_WRITE_CAPACITY];
};

// Appends to the chosen list unless its last entry is the same use. False
// when the list is full (nothing is appended).
bool gles_draw_add_resource(gles_draw_call_state *state, int32_t batch_index, uint32_t list, cobj_instance *instance,
                            int32_t access, cdeps_tracker *tracker);

#endif
