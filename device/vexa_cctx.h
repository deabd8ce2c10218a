#ifndef VEXA_CCTX_H
#define VEXA_CCTX_H

// The device context: one zeroed block holding every driver module's state,
// the kernel connection, the memory-usage channels and the GL executor.
//
// The device context sits below the modules it carries, so it sees none of
// their types: each module's state lives in an opaque slot of a fixed size,
// declared in the module's own header and reached through its accessor
// (`cmemp_state`, `cmarp_get`, ...), which checks at compile time that the
// state fits its slot. The module table that runs every module's entry is
// assembled where the deliverables are linked (lib/).

#include <pthread.h>
#include <stddef.h>
#include <stdint.h>

#include "cutils/vexa_cutils_histogram.h"

struct cmar_executor;

#define CCTX_MEM_CHANNEL_COUNT 53
#define CCTX_MEM_CHANNEL_BUCKETS 64
#define CCTX_MODULE_COUNT 15

// API mask bits.
#define CCTX_API_GLES 0x1u
#define CCTX_API_OPENCL 0x2u
#define CCTX_API_GRAPHICS 0x4u
// Entries that run for any API.
#define CCTX_API_ANY 0x7fffffffu

// Memory-usage channel ids, in the order of cctx_mem_channel_table.
#define CCTX_CHANNEL_UNNAMED 0u
#define CCTX_CHANNEL_DEFAULT_HEAP 1u
#define CCTX_CHANNEL_FRAMEPOOL 2u
#define CCTX_CHANNEL_FRAME_INTERNAL 3u
#define CCTX_CHANNEL_GPU_PROGRAM 4u
#define CCTX_CHANNEL_EGL_COLOR_PLANE 5u
#define CCTX_CHANNEL_GLES_VERTEX_ARRAY_OBJECT 6u
#define CCTX_CHANNEL_IMAGE_DESCRIPTOR 7u
#define CCTX_CHANNEL_TEXTURE 8u
#define CCTX_CHANNEL_BUFFER 9u
#define CCTX_CHANNEL_CRC_BUFFER 10u
#define CCTX_CHANNEL_CPOM_HOST_MEMORY 11u
#define CCTX_CHANNEL_CPOM_RENDER_STATE 12u
#define CCTX_CHANNEL_CPOM_COMPUTE_SHADER 13u
#define CCTX_CHANNEL_CPOM_STATIC_DATA 14u
#define CCTX_CHANNEL_CFRAME_HOST_MEMORY 15u
#define CCTX_CHANNEL_CFRAME_SAMPLE_POSITION 16u
#define CCTX_CHANNEL_CFRAME_DISCARDABLE_FBD 17u
#define CCTX_CHANNEL_CFRAME_TESSELLATION_GEOMETRY 18u
#define CCTX_CHANNEL_COBJ_HOST_MEMORY 19u
#define CCTX_CHANNEL_CMAR_HOST_MEMORY 20u
#define CCTX_CHANNEL_CMAR_PROFILING_DUMPING 21u
#define CCTX_CHANNEL_CBLEND_HOST_MEMORY 22u
#define CCTX_CHANNEL_GLES_HOST_MEMORY 23u
#define CCTX_CHANNEL_GLES_QUERY_XFB_UNROLL 24u
#define CCTX_CHANNEL_GLES_MULTIVIEW 25u
#define CCTX_CHANNEL_CDEPS_HOST_MEMORY 26u
#define CCTX_CHANNEL_CMEM_SUB_ALLOCATORS 27u
#define CCTX_CHANNEL_CMEM_HOARD 28u
#define CCTX_CHANNEL_CMEM_REGISTRY 29u
#define CCTX_CHANNEL_CL_COMMAND_PAYLOADS 30u
#define CCTX_CHANNEL_CL_WORKGROUP_THREAD 31u
#define CCTX_CHANNEL_CL_HOST_MEMORY 32u
#define CCTX_CHANNEL_CL_SHARED_VIRTUAL_MEMORY 33u
#define CCTX_CHANNEL_CINSTR_MEMORY 34u
#define CCTX_CHANNEL_GFX_DEVICE_MEMORY_CPU_UNCACHED 35u
#define CCTX_CHANNEL_GFX_DEVICE_MEMORY_CPU_CACHED 36u
#define CCTX_CHANNEL_GFX_DEVICE_MEMORY_TRANSIENT 37u
#define CCTX_CHANNEL_GFX_DEVICE_MEMORY_PROTECTED 38u
#define CCTX_CHANNEL_GFX_DEVICE_EXTERNAL_MEMORY 39u
#define CCTX_CHANNEL_GFX_DEVICE_EXTERNAL_SWAPCHAIN_MEMORY 40u
#define CCTX_CHANNEL_GFX_DEVICE_INTERNAL_MEMORY 41u
#define CCTX_CHANNEL_GFX_DEVICE_INTERNAL_HOST_MEMORY 42u
#define CCTX_CHANNEL_GFX_DEVICE_INTERNAL_PROTECTED_MEMORY 43u
#define CCTX_CHANNEL_GFX_DESCRIPTOR_POOL_MEMORY 44u
#define CCTX_CHANNEL_GFX_COMMAND_ALLOCATOR_MEMORY 45u
#define CCTX_CHANNEL_GFX_COMMAND_ALLOCATOR_HOST_MEMORY 46u
#define CCTX_CHANNEL_GFX_COMMAND_ALLOCATOR_PROTECTED_MEMORY 47u
#define CCTX_CHANNEL_VULKAN_BOUND_BUFFER_MEMORY 48u
#define CCTX_CHANNEL_VULKAN_BOUND_IMAGE_MEMORY 49u
#define CCTX_CHANNEL_CMAR_SIGNAL_MEMORY 50u
#define CCTX_CHANNEL_CMAR_FLUSH_CHAIN_MEMORY 51u
#define CCTX_CHANNEL_CMAR_METADATA_LIST_MEMORY 52u

// Memory flags name their channel in bits 34 to 39.
#define CCTX_MEM_CHANNEL_SHIFT 34
#define CCTX_MEM_CHANNEL_FLAGS(id) (static_cast<uint64_t>(id) << CCTX_MEM_CHANNEL_SHIFT)

// Sizes of the module slots, with room for the states to grow. A state that
// outgrows its slot stops the build at its accessor.
#define CCTX_SLOT_ALIGN 16
#define CCTX_SLOT_BASE 1024
#define CCTX_SLOT_OPENCL 4096
#define CCTX_SLOT_CMEM 12288
#define CCTX_SLOT_CPOM 6144
#define CCTX_SLOT_CMAR 24576
#define CCTX_SLOT_CDEPS 4096
#define CCTX_SLOT_COBJ 4096
#define CCTX_SLOT_CINSTR 256
#define CCTX_SLOT_CBLEND 1024
#define CCTX_SLOT_GLES 8192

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

// Called with the address of the context's destroy-function field.
typedef void (*cctx_destroy_fn)(void *destroy_field);

// Private: creation with an explicit module table and GL-executor factory, so
// that the table can live above the modules it names and tests can fail any
// step. `unload_prepare`, when set, quiesces the process-wide instance before
// the unload callback drops its reference.
struct cctxp_creation_ops {
    const cctx_module_desc *modules;
    uint32_t module_count;
    cmar_executor *(*gl_executor_create)(cctx_device_context *ctx);
    void (*unload_prepare)(cctx_device_context *ctx);
    // Hands a memory-usage report to the kernel; NULL drops it.
    uint32_t (*mem_profile_add)(cctx_device_context *ctx, const char *text, uint32_t length);
};

struct cctx_device_context {
    // First: BASE operations take the context itself.
    alignas(CCTX_SLOT_ALIGN) unsigned char base[CCTX_SLOT_BASE];
    alignas(CCTX_SLOT_ALIGN) unsigned char opencl[CCTX_SLOT_OPENCL];
    alignas(CCTX_SLOT_ALIGN) unsigned char cmem[CCTX_SLOT_CMEM];
    alignas(CCTX_SLOT_ALIGN) unsigned char cpom[CCTX_SLOT_CPOM];
    cctx_destroy_fn destroy;
    int32_t refcount;
    cmar_executor *gl_executor;
    alignas(CCTX_SLOT_ALIGN) unsigned char cmar[CCTX_SLOT_CMAR];
    alignas(CCTX_SLOT_ALIGN) unsigned char cdeps[CCTX_SLOT_CDEPS];
    alignas(CCTX_SLOT_ALIGN) unsigned char cobj[CCTX_SLOT_COBJ];
    alignas(CCTX_SLOT_ALIGN) unsigned char cblend[CCTX_SLOT_CBLEND];
    alignas(CCTX_SLOT_ALIGN) unsigned char gles[CCTX_SLOT_GLES];
    cctx_mem_channel *channels[CCTX_MEM_CHANNEL_COUNT];
    cctx_mem_channel channel_records[CCTX_MEM_CHANNEL_COUNT];
    uint32_t api_mask;
    alignas(CCTX_SLOT_ALIGN) unsigned char cinstr[CCTX_SLOT_CINSTR];
    // Set once creation has succeeded. Until then a request that would keep
    // a reference (the memory-usage report) is refused: a failing creation
    // frees the block whatever the count says.
    uint8_t created;

    // What this context was brought up with; termination walks the same
    // module table.
    cctxp_creation_ops ops;
};

// A module's state in its slot of the context.
template <typename T, size_t N> inline T *cctx_slot_get(unsigned char (&slot)[N])
{
    static_assert(sizeof(T) <= N, "the module state outgrew its slot in cctx_device_context");
    static_assert(alignof(T) <= CCTX_SLOT_ALIGN, "the module state needs a stricter alignment than its slot");
    return reinterpret_cast<T *>(slot);
}

extern const cctx_mem_channel_desc cctx_mem_channel_table[CCTX_MEM_CHANNEL_COUNT];

// Creation with the real module table and the process-wide instance: the
// table's owner (lib/) defines these over cctxp_device_context_create_with
// and cctxp_global_get_with.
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

cctx_device_context *cctxp_device_context_create_with(uint32_t api_mask, const cctxp_creation_ops *ops);
void cctx_device_context_destroy(void *destroy_field);
// The process-wide instance, created with `ops` (or the ops set by
// cctxp_global_ops_set) when there is none, with one more reference.
cctx_device_context *cctxp_global_get_with(const cctxp_creation_ops *ops);
// The ops the process-wide instance is created with; NULL restores the real
// table.
void cctxp_global_ops_set(const cctxp_creation_ops *ops);
// The process-wide pointer as it stands, without a reference.
cctx_device_context *cctxp_global_peek(void);
// Unload callback of the process-wide instance.
void cctxp_global_unload(void *data);

// Memory-usage report (started at every creation when configured).
uint32_t cctxp_mem_report_start(void);
uint32_t cctxp_mem_report_get(void);
void cctxp_mem_report_put(void);

#endif
