#ifndef VEXA_CCTX_H
#define VEXA_CCTX_H

// The device context: one zeroed block holding every driver module's state,
// the kernel connection, the memory-usage channels and the GL executor.

#include <pthread.h>
#include <stdint.h>

#include "base/src/vexa_base.h"
#include "cinstr/src/vexa_cinstr.h"
#include "cmar/src/vexa_cmar_context.h"
#include "cutils/vexa_cutils_histogram.h"
#include "deps/vexa_cdeps.h"
#include "gles/api/vexa_gles_device.h"
#include "memory/vexa_cmem.h"
#include "programs/vexa_cpom.h"
#include "surfaces/vexa_cobj.h"

struct cmar_executor;

#define CCTX_MEM_CHANNEL_COUNT 53
#define CCTX_MEM_CHANNEL_BUCKETS 64
#define CCTX_MODULE_COUNT 15

// API mask bits.
#define CCTX_API_GLES 0x1u
#define CCTX_API_OPENCL 0x2u
#define CCTX_API_GRAPHICS 0x4u

// Memory flags name their channel in bits 34 to 39.
#define CCTX_MEM_CHANNEL_SHIFT 34
#define CCTX_MEM_CHANNEL_FLAGS(id) (static_cast<uint64_t>(id) << CCTX_MEM_CHANNEL_SHIFT)

struct cctx_mem_channel {
    cutils_histogram histogram;
};

struct cctx_mem_channel_desc {
    uint8_t enabled;
    const char *name;
};

typedef bool (*cctx_module_init_fn)(struct cctx_device_context *ctx);
typedef void (*cctx_module_term_fn)(struct cctx_device_context *ctx);

struct cctx_module_desc {
    cctx_module_init_fn init;
    cctx_module_term_fn term;
    const char *name;
    uint32_t api_mask;
};

struct cctx_module_pair {
    cctx_module_init_fn init;
    cctx_module_term_fn term;
};

// State of the OPENCL entry: the heap of the OpenCL runtime's objects, its
// chunk pools (2^10 and 2^8-byte chunks, the latter for command records),
// its mutex, the count that mutex guards and the job-index counters. The
// slab pools of memory objects, storage records and events join it with
// the runtime that defines their sizes.
struct cctx_opencl_state {
    cmem_heap heap;
    cmem_chunk_pool chunk_pool_1k;
    cmem_chunk_pool chunk_pool_256;
    pthread_mutex_t mutex;
    uint32_t value;
    uint32_t counters[2];
};

// Called with the address of the context's destroy-function field.
typedef void (*cctx_destroy_fn)(void *destroy_field);

struct cctx_device_context {
    base_context base; // first: BASE operations take the context itself
    cctx_opencl_state opencl;
    cmem_state cmem;
    cpom_state cpom;
    cctx_destroy_fn destroy;
    int32_t refcount;
    cmar_executor *gl_executor;
    cmar_context cmar;
    cdeps_context cdeps;
    cobj_module_state cobj;
    cctx_mem_channel *channels[CCTX_MEM_CHANNEL_COUNT];
    cctx_mem_channel channel_records[CCTX_MEM_CHANNEL_COUNT];
    uint32_t api_mask;
    cinstr_context cinstr;
    gles_device_state gles;
    // Set once creation has succeeded. Until then a request that would keep
    // a reference (the memory-usage report) is refused: a failing creation
    // frees the block whatever the count says.
    uint8_t created;

    // The module table this context was brought up with; termination walks
    // the same one.
    const cctx_module_desc *modules;
    uint32_t module_count;
};

extern const cctx_module_desc cctx_module_table[CCTX_MODULE_COUNT];
extern const cctx_mem_channel_desc cctx_mem_channel_table[CCTX_MEM_CHANNEL_COUNT];

cctx_device_context *cctx_device_context_create(uint32_t api_mask);
cctx_device_context *cctx_device_context_create_default(void);
cctx_device_context *cctx_get_global(void);
void cctx_retain(cctx_device_context *ctx);
void cctx_release(cctx_device_context *ctx);
cmar_executor *cctx_get_gl_executor(cctx_device_context *ctx);
uint8_t cctx_get_mem_group_id(uint32_t channel_id);
bool cctx_module_array_init(cctx_device_context *ctx, const cctx_module_pair *pairs, uint32_t count);
void cctx_module_array_term(cctx_device_context *ctx, const cctx_module_pair *pairs, uint32_t count);
void cctx_request_mem_usage_report(cctx_device_context *ctx);

// A thread that a module of `ctx` owns (and whose terminator joins it) says
// so once at its start. A last release on such a thread cannot run the
// terminators itself; the destruction moves to a thread of its own.
void cctx_thread_bind(cctx_device_context *ctx);

// Private: creation with an explicit module table and GL-executor factory, so
// that tests can fail any step.
struct cctxp_creation_ops {
    const cctx_module_desc *modules;
    uint32_t module_count;
    cmar_executor *(*gl_executor_create)(cctx_device_context *ctx);
};
cctx_device_context *cctxp_device_context_create_with(uint32_t api_mask, const cctxp_creation_ops *ops);
void cctx_device_context_destroy(void *destroy_field);
// The ops cctx_get_global creates with; NULL restores the real table.
void cctxp_global_ops_set(const cctxp_creation_ops *ops);
// The process-wide pointer as it stands, without a reference.
cctx_device_context *cctxp_global_peek(void);
// Unload callback of the process-wide instance.
void cctxp_global_unload(void *data);

// Table entries owned by the device context.
bool cctxp_base_init(cctx_device_context *ctx);
bool cctxp_tl_init(cctx_device_context *ctx);
void cctxp_tl_term(cctx_device_context *ctx);
bool vcl_module_init(cctx_device_context *ctx);
void vcl_module_term(cctx_device_context *ctx);

// Memory-usage report (started at every creation when configured).
uint32_t cctxp_mem_report_start(void);
uint32_t cctxp_mem_report_get(void);
void cctxp_mem_report_put(void);

#endif
