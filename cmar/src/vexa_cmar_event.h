#ifndef VEXA_CMAR_EVENT_H
#define VEXA_CMAR_EVENT_H

// Events, their callback and dispatch records, and the reusable callback,
// dependency and metadata lists.

#include <pthread.h>
#include <stdint.h>

#include "cmar/src/vexa_cmar.h"
#include "cmar/src/vexa_cmar_memory.h"
#include "cutils/vexa_cutils_list.h"
#include "osu/platform_dummy/vexa_osu.h"

#define CMARP_EVENT_INLINE_RECORDS 4u
#define CMARP_EVENT_LEVELS 3u

struct cmarp_callback_record {
    cutils_list_node node;
    cmar_event_callback_fn fn;
    void *first;
    void *third;
};

struct cmarp_dispatch_record {
    cutils_list_node node; // in the context's deferred-callback list
    cutils_list callbacks;
    int32_t status;
    cmar_event *owner; // NULL when free
};

typedef void (*cmarp_event_destroy_fn)(void *destroy_field);

struct cmar_event {
    cutils_list_node node;
    cctx_device_context *ctx;
    cmar_command *command;
    cmarp_event_destroy_fn destroy;
    uint32_t refcount;
    osup_sync_object sync;
    cutils_list callbacks[CMARP_EVENT_LEVELS]; // index = the status they wait for
    pthread_mutex_t mutex;
    cutils_list waiting;
    int32_t status;
    int32_t requested_status;
    uint8_t user;
    uint8_t last_atom; // atomic: cleared without the mutex
    uint8_t inline_used;
    uint32_t last_atom_sequence;
    cmarp_callback_record inline_records[CMARP_EVENT_INLINE_RECORDS];
    cmarp_dispatch_record dispatch[CMARP_EVENT_LEVELS];
    cmar_event *forward;
};

struct cmar_callback_entry {
    cmar_event_callback_fn fn;
    uint32_t when;
    void *data;
};

struct cmar_callback_list {
    cmar_callback_list *next_free;
    cctx_device_context *owner;
    cmarp_array entries;
};

struct cmar_dependency_entry {
    cmar_event *event;
    uint8_t type;
};

struct cmar_dependency_list {
    cmar_dependency_list *next_free;
    cctx_device_context *owner;
    cmarp_array entries;
};

struct cmar_metadata_list {
    cctx_device_context *owner;
    void *slots[CMAR_METADATA_SLOTS];
};

#define CMARP_LIST_GROWTH_MAX 1024u
#define CMARP_CALLBACK_LIST_CAPACITY 1u
#define CMARP_DEPENDENCY_LIST_CAPACITY 8u

cmar_event *cmarp_event_create(cctx_device_context *ctx, cmar_command *command);
void cmarp_event_destroy(void *destroy_field);
void cmarp_event_update_status(cmar_event *event, int32_t status, uint8_t defer, uint8_t wake);
// Backend side of a kind 4 message.
void cmarp_user_event_complete(cctx_device_context *ctx, cmar_event *event, uint8_t wait);
void cmarp_dispatch_deferred_callbacks(cctx_device_context *ctx);
// Runs and empties a taken callback list (outside every event mutex).
void cmarp_callback_list_run(cmar_event *event, cutils_list *list, int32_t status);
// Hands the taken lists of statuses 2 down to `lowest` to the backend thread;
// `lists[i]` is the list of status i. The event's mutex is not held.
void cmarp_event_defer_lists(cmar_event *event, cutils_list *lists, uint32_t lowest, int32_t status);
void cmarp_run_metadata_handlers(cctx_device_context *ctx, void *const *slots, uint32_t kind);

#endif
