#ifndef VEXA_GLES_SHARE_GROUP_H
#define VEXA_GLES_SHARE_GROUP_H

// The share group of GLES contexts, so far only what the context needs of
// it: the reference count, the group's lost mark and its reset counter.

#include <stdint.h>

struct cctx_device_context;

struct gles_share_group {
    void (*destroy)(gles_share_group *group);
    int32_t refcount; // atomic
    cctx_device_context *device_context;
    // Set on the thread that saw the GPU work fail, read by every entry of
    // every context of the group: a relaxed atomic byte.
    uint8_t group_context_lost;
    uint32_t reset_counter; // atomic
};

gles_share_group *gles_share_group_create(cctx_device_context *device);
void gles_share_group_retain(gles_share_group *group);
void gles_share_group_release(gles_share_group *group);

#endif
