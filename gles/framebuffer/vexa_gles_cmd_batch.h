#ifndef VEXA_GLES_CMD_BATCH_H
#define VEXA_GLES_CMD_BATCH_H

// Command batches: everything one submission of GPU work needs to keep
// alive until the GPU is done with it, in fixed pools per batch kind whose
// size throttles a context that records faster than the GPU runs.

#include <semaphore.h>
#include <stdint.h>

#include "gfx/core/vexa_gfx_cmd_memory.h"
#include "gfx/core/vexa_gfx_context.h"
#include "gfx/core/vexa_gfx_linear.h"
#include "memory/vexa_cmem.h"
#include "surfaces/vexa_cobj.h"

struct cmar_dependency_list;
struct cmar_event;
struct gfx_query_pool;
struct gles_context;

// Batch kinds: the pool's rows.
#define GLES_CMD_BATCH_RENDER 0u
#define GLES_CMD_BATCH_COMPUTE 1u
#define GLES_CMD_BATCH_TRANSFER 2u
#define GLES_CMD_BATCH_KINDS 3u
#define GLES_CMD_BATCH_CHUNK_SIZE 0x10000u

// {allocator, elements, capacity, count, growth step}; grows to the next
// multiple of the step above the count.
struct gles_growable_array {
    const gfx_host_allocator *allocator;
    void *elements;
    uint32_t capacity;
    uint32_t count;
    uint32_t step;
};

// A retained object and how to drop the batch's reference to it.
struct gles_cmd_batch_resource {
    void *object;
    void (*release)(void *object);
};

struct gles_cmd_batch_status {
    int32_t status;
    void *user_data;
};

// With `with_status`, fn gets a gles_cmd_batch_status; else the user data.
struct gles_cmd_batch_callback {
    void (*fn)(void *argument);
    void *user_data;
    uint8_t with_status;
};

// What a textured-rectangle draw samples: the source instance's format,
// size, sample and layer counts (0 when not given), plane ranges and, when
// it has one, its per-tile CRC buffer.
struct gles_image_desc {
    uint64_t format;
    uint32_t width;
    uint32_t height;
    uint32_t samples;
    uint32_t layers;
    uint32_t plane_count;
    cobj_memory_range planes[4];
    cobj_memory_range crc; // address 0: none
};

// How a textured rectangle samples its image: the filter, whether texels
// map one to one onto pixels, the surface transform between the two
// (rotation codes XORed), the destination's GLES format, the aspects read
// (1 colour, 2 depth, 4 stencil) and, when `filtered` is set, the image
// coordinates (x, y pairs) sampled at the destination's four corners in
// their order: a mirrored or turned source; else the source rectangle maps
// straight onto the destination.
struct gles_image_rect_options {
    uint8_t nearest;
    uint8_t exact;
    uint8_t orientation;
    uint8_t aspects;
    uint64_t destination_format;
    uint8_t filtered;
    float filter[8];
};

struct gles_cmd_batch_pool;

struct gles_cmd_batch {
    cmar_event *event;  // event 0: completes with the batch's last GPU work
    cmar_event *event1; // render batches: completes with the first job chain
    cmar_event *submission_event;
    cmar_dependency_list *deps[2];
    gfx_linear_allocator linear;
    cmem_slab_pool slab;
    uint8_t slab_up;
    uint32_t generation;
    uint32_t id;
    uint32_t draw_count;
    uint64_t estimated_size;
    uint8_t drawn;
    uint8_t has_memory_refs;
    gfx_host_allocator allocator;
    gfx_cmd_memory memory;
    uint32_t kind;
    uint32_t index;
    gles_cmd_batch_pool *pool;           // NULL while free
    gles_growable_array resources;       // gles_cmd_batch_resource
    gles_growable_array memory_lists[2]; // uint64_t handles
    gles_growable_array callbacks;       // gles_cmd_batch_callback *
    gles_growable_array query_pools;     // gfx_query_pool *
    uint8_t initialised;

    // Kept while the render frames are recorded without render passes: the
    // context a frame was begun for.
    gles_context *ctx;
    uint8_t submitted;
};

struct gles_cmd_batch_row {
    gles_cmd_batch *batches;
    uint32_t *free_indices;
    sem_t mutex;
    sem_t available;
    uint32_t count;
    uint32_t free_count;
};

struct gles_cmd_batch_pool {
    gfx_backend_context *context;
    gfx_host_allocator allocator;
    uint32_t flags;
    gles_cmd_batch_row rows[GLES_CMD_BATCH_KINDS];
};

// Batches per row: render, compute, transfer.
extern const uint32_t gles_cmd_batch_row_sizes[GLES_CMD_BATCH_KINDS];

void gles_cmd_batch_pool_clear(gles_cmd_batch_pool *pool);
uint32_t gles_cmd_batch_pool_init(gles_cmd_batch_pool *pool, gfx_backend_context *context,
                                  const gfx_host_allocator *allocator);
// Waits until every batch is back.
void gles_cmd_batch_pool_term(gles_cmd_batch_pool *pool);
// Blocks while every batch of the row is in use; never fails.
gles_cmd_batch *gles_cmd_batch_pool_acquire(gles_cmd_batch_pool *pool, uint32_t kind);
void gles_cmd_batch_pool_give_back(gles_cmd_batch_pool *pool, uint32_t kind, uint32_t index);

void gles_cmd_batch_clear(gles_cmd_batch *batch);
uint32_t gles_cmd_batch_init(gles_cmd_batch *batch, gfx_backend_context *context, const gfx_host_allocator *allocator,
                             uint32_t kind, uint32_t index, uint32_t chunk_size);
void gles_cmd_batch_term(gles_cmd_batch *batch);
// Completes never-submitted events, runs the completion callbacks, drops
// what the batch holds and gives it back to its pool.
void gles_cmd_batch_release(gles_cmd_batch *batch);

// 0 or 2; the batch calls `release` on the object when it is released.
uint32_t gles_cmd_batch_add_resource(gles_cmd_batch *batch, void *object, void (*release)(void *object));
// Appends each handle not yet in the list (0 or 1); 0 or 2.
uint32_t gles_cmd_batch_add_memory_refs(gles_cmd_batch *batch, const uint64_t *handles, uint32_t count, uint32_t list);
const uint64_t *gles_cmd_batch_get_memory_list(gles_cmd_batch *batch, uint32_t *count, uint32_t list);
uint32_t gles_cmd_batch_add_query_pool(gles_cmd_batch *batch, gfx_backend_context *context, uint32_t query_count);
// Index -1: the last pool added; NULL at or beyond the count.
gfx_query_pool *gles_cmd_batch_get_query_pool(gles_cmd_batch *batch, int32_t index);
uint32_t gles_cmd_batch_add_completion_callback(gles_cmd_batch *batch, void (*fn)(void *argument), void *user_data,
                                                uint8_t with_status);

// The (generation, id) pair naming one use of a batch, and whether a stored
// pair names the batch's current use.
uint64_t gles_cmd_batch_stamp(const gles_cmd_batch *batch);
bool gles_cmd_batch_stamp_matches(uint64_t stamp, const gles_cmd_batch *batch);

#endif
