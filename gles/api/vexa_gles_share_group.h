#ifndef VEXA_GLES_SHARE_GROUP_H
#define VEXA_GLES_SHARE_GROUP_H

// The share group: what every context sharing objects with the others sees
// (the name spaces of the six shared kinds, the lost mark and the reset
// counter). It lives while any context of the group lives.

#include <stdint.h>

#include "gles/api/vexa_gles_namespace.h"

struct gles_context;
struct gles_sync_pool;

// Kinds in the order they are set up and torn down.
enum gles_share_kind : uint32_t {
    GLES_SHARE_KIND_TEXTURES,
    GLES_SHARE_KIND_BUFFERS,
    GLES_SHARE_KIND_RENDERBUFFERS,
    GLES_SHARE_KIND_SYNCS,
    GLES_SHARE_KIND_PROGRAMS,
    GLES_SHARE_KIND_SAMPLERS,
    GLES_SHARE_KIND_COUNT
};

struct gles_share_group {
    void (*destroy)(gles_share_group *group);
    uint32_t refcount; // atomic, one per context
    gles_namespace textures;
    cmem_slab_pool texture_pool;       // shared texture records
    cmem_slab_pool level_storage_pool; // their level storage records
    cmem_heap level_heap;              // the per-texture arrays of level storage
    gles_namespace buffers;
    cmem_slab_pool buffer_pool; // shared buffer records
    uint32_t buffer_version;    // atomic: the last version a buffer change took
    gles_namespace renderbuffers;
    cmem_slab_pool renderbuffer_pool; // shared renderbuffer records
    gles_namespace syncs;
    gles_sync_pool *sync_pool;
    gles_namespace programs;
    gles_namespace samplers;
    cmem_slab_pool sampler_pool; // shared sampler records
    // Set when that kind's share-group init succeeded: the destroy function
    // ends exactly these.
    uint8_t init_flags[GLES_SHARE_KIND_COUNT];
    // Set on the thread that saw the GPU work fail, read by every entry of
    // every context of the group: a relaxed atomic byte.
    uint8_t group_context_lost;
    uint32_t reset_counter; // atomic
};

// 0, or the failing kind's status with nothing left behind.
uint32_t gles_share_group_create(gles_context *ctx);
void gles_share_group_destroy(gles_share_group *group);
void gles_share_group_retain(gles_share_group *group);
void gles_share_group_release(gles_share_group *group);

// The share-group part of each kind, run with the creating context.
uint32_t gles_texture_share_group_init(gles_context *ctx, gles_share_group *group);
void gles_texture_share_group_term(gles_share_group *group);
uint32_t gles_buffer_share_group_init(gles_context *ctx, gles_share_group *group);
void gles_buffer_share_group_term(gles_share_group *group);
uint32_t gles_renderbuffer_share_group_init(gles_context *ctx, gles_share_group *group);
void gles_renderbuffer_share_group_term(gles_share_group *group);
uint32_t gles_sync_share_group_init(gles_context *ctx, gles_share_group *group);
void gles_sync_share_group_term(gles_share_group *group);
uint32_t gles_share_group_programs_init(gles_context *ctx, gles_share_group *group);
void gles_share_group_programs_term(gles_share_group *group);
uint32_t gles_sampler_share_group_init(gles_context *ctx, gles_share_group *group);
void gles_sampler_share_group_term(gles_share_group *group);

// Of a resource's tracker, before the CPU touches the resource.
struct cdeps_tracker;
struct cmar_event;
uint32_t gles_tracker_flush_and_wait_all(gles_context *ctx, cdeps_tracker *tracker);
uint32_t gles_tracker_flush_and_wait_writes(gles_context *ctx, cdeps_tracker *tracker);
bool gles_tracker_has_queued_write(cdeps_tracker *tracker);
bool gles_tracker_has_queued_dependency(cdeps_tracker *tracker);
bool gles_tracker_has_dependency_on(cdeps_tracker *tracker, cmar_event *event);
bool gles_tracker_has_any_dependency_on(cdeps_tracker *tracker, cmar_event *event);

#endif
