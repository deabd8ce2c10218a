#ifndef VEXA_GLES_RESOURCES_H
#define VEXA_GLES_RESOURCES_H

// What the texture and image code uses of its context for as long as the
// context lives: the surface converter, the pool of image trackers and the
// trackers shared under keys it chooses.

#include <pthread.h>
#include <stdint.h>

#include "cutils/vexa_cutils_dict.h"
#include "deps/vexa_cdeps.h"
#include "gles/api/vexa_gles_cpu_job.h"
#include "memory/vexa_cmem.h"

struct cctx_device_context;
struct gles_context;

// Bytes of one image tracker in the pool.
#define GLES_TRACKER_SLAB_OBJECT_SIZE 888u

struct gles_surface_converter {
    void (*destroy)(gles_surface_converter *converter);
    uint32_t refcount; // atomic
    gles_context *context;
    cctx_device_context *device_context;
    gles_context *owner;
};

struct gles_shared_tracker {
    cdeps_tracker tracker;
    uint32_t refcount; // changed under the context's shared_tracker_mutex
};

void gles_surface_converter_release(gles_surface_converter *converter);
void *gles_heap_alloc_callback(void *heap, size_t size);

// Test seam: the mutex creation of gles_context_resources_init.
typedef int (*gles_mutex_init_fn)(pthread_mutex_t *mutex, const pthread_mutexattr_t *attr);
uint32_t glesp_context_resources_init_with(gles_context *ctx, gles_mutex_init_fn mutex_init);

// The expansion of GL_PALETTE* data, run on the CPU executor: the context,
// the destination region and the source of the texture code, the byte
// offset of the level's indices and the level's gles_spf.
struct gles_convert_job {
    gles_cpu_job header;
    void *converter_data;
    const void *destination;
    const void *source;
    uint32_t param0;
    uint32_t param1;
};
uint32_t gles_convert_job_run(gles_cpu_job *job);
uint32_t gles_paletted_expand(gles_context *ctx, const void *destination, const void *source, uint32_t offset,
                              uint32_t spf);

#endif
