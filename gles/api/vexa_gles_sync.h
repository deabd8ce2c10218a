#ifndef VEXA_GLES_SYNC_H
#define VEXA_GLES_SYNC_H

// GLES sync objects: each stands for the GPU work its context had submitted
// when it was made. A context keeps the events of submitted work that no
// sync covers yet (the in-flight events); a new sync turns them into one
// event and is signalled when that event completes. Server waits, the
// wait-for-all-fences step of glFinish and the write dependencies after a
// server wait live here too.

#include <GLES3/gl32.h>
#include <semaphore.h>
#include <stdint.h>

#include "gles/api/vexa_gles_namespace.h"
#include "memory/vexa_cmem.h"

struct cmar_event;
struct cdeps_tracker;
struct gles_context;
struct gles_share_group;
struct gles_fence_record;
struct gles_sync_pool;

#define GLES_SYNC_KIND_FENCE 0u
// The EGL implicit-external condition: its event starts as soon as the
// covered work is running.
#define GLES_SYNC_KIND_EXTERNAL 1u

// Results of gles_sync_client_wait.
#define GLES_SYNC_ALREADY_SIGNALED 0u
#define GLES_SYNC_TIMEOUT_EXPIRED 1u
#define GLES_SYNC_CONDITION_SATISFIED 2u
#define GLES_SYNC_WAIT_FAILED 3u

// The longest client wait: one day.
#define GLES_SYNC_MAX_TIMEOUT_NS 86400000000000ull
#define GLES_SYNC_INFLIGHT_CAPACITY 64u
#define GLES_SYNC_INFLIGHT_GROWTH 1024u

struct gles_sync {
    void (*destroy)(gles_sync *sync);
    // The creator's (the name space's or the EGL sync record's) and the
    // completion callback's.
    uint32_t refcount; // atomic
    uint8_t signalled; // atomic byte, set by the completion callback
    cmar_event *event;
    uint32_t object_type; // 0: a fence
    uint32_t kind;
    gles_fence_record *fence_record;
    gles_sync_pool *pool;
    char *label;
};

struct gles_sync_pool {
    void (*destroy)(gles_sync_pool *pool);
    // The share group's and one per live sync object: syncs may outlive
    // their share group.
    uint32_t refcount; // atomic
    cmem_slab_pool slab;
};

// Shared by a context and the syncs it made. The semaphore is held while any
// of those syncs is pending, so that glFinish can wait for all of them; the
// completion thread posts what an application thread took.
struct gles_fence_record {
    void (*destroy)(gles_fence_record *record);
    uint32_t refcount; // atomic
    uint32_t pending;  // atomic
    sem_t idle;
    cmar_event *server_wait_event;
};

// Context and share-group modules.
uint32_t gles_sync_context_init(gles_context *ctx);
void gles_sync_context_term(gles_context *ctx);
uint32_t gles_sync_share_group_init(gles_context *ctx, gles_share_group *group);
void gles_sync_share_group_term(gles_share_group *group);

// Operations EGL sync objects and the other GLES modules use.
gles_sync *gles_sync_create(gles_context *ctx, uint32_t kind, uint8_t flush_flag);
void gles_sync_retain(gles_sync *sync);
void gles_sync_release(gles_sync *sync);
void gles_sync_destroy(gles_sync *sync);
cmar_event *gles_sync_get_event(gles_sync *sync);
bool gles_sync_is_signaled(gles_sync *sync);
uint32_t gles_sync_client_wait(gles_context *ctx, gles_sync *sync, uint8_t forever, uint64_t timeout_ns,
                               uint8_t flush_first, uint8_t flush_flag);
uint32_t gles_sync_server_wait(gles_context *ctx, gles_sync *sync, uint8_t flush_flag);
uint32_t gles_sync_install_server_wait(gles_context *ctx, cmar_event *event);
uint32_t gles_context_add_inflight_event(gles_context *ctx, cmar_event *event);
uint32_t gles_sync_add_wait_dependency(gles_context *ctx, cdeps_tracker *tracker);
uint32_t gles_context_wait_all_fences(gles_context *ctx);
uint8_t gles_context_get_sync_flush_all(const gles_context *ctx);
void gles_context_clear_sync_flush_all(gles_context *ctx);

// glObjectPtrLabel and glGetObjectPtrLabel of syncs: the setter or getter
// gets the sync's label slot, NULL for an invalid handle.
void gles_sync_set_label(gles_context *ctx, GLsync handle, const void *label, gles_label_set_fn setter);
void gles_sync_get_label(gles_context *ctx, GLsync handle, int32_t buffer_size, int32_t *length, char *label,
                         gles_label_get_fn getter);

// The valid sync of a GL handle, NULL otherwise; the caller holds the sync
// name space's mutex.
gles_sync *gles_sync_lookup(gles_context *ctx, uintptr_t handle);

// Private: the steps of set-up that tests can fail, by name.
typedef uint32_t (*glesp_sync_fault_fn)(const char *step);
void glesp_sync_set_fault_hook(glesp_sync_fault_fn hook);

#endif
