#ifndef VEXA_BASE_H
#define VEXA_BASE_H

// BASE: the driver's connection to the GPU kernel driver. Its state lies at
// the very start of the device context, so every operation takes the device
// context itself.

#include <stddef.h>
#include <stdint.h>

#include "cutils/vexa_status.h"
#include "device/vexa_cctx.h"
#include "memory/vexa_cmem_mem_ops.h"

#define BASE_CORE_GROUP_COUNT 16

struct base_core_group {
    uint64_t core_mask;  // property 64 + group
    uint16_t core_count; // set bits of the mask, computed
};

// The GPU properties by property id (in the comments). Fields the stream does
// not carry stay zero.
struct base_gpu_props {
    uint32_t product_id;     // 1
    uint16_t version_status; // 2
    uint16_t minor_revision; // 3
    uint16_t major_revision; // 4
    uint32_t p6;
    uint32_t p8;
    uint32_t p9;
    uint32_t p10;
    uint32_t p11;
    uint32_t p80;
    uint64_t p12;
    uint8_t p82;
    uint8_t p13;
    uint8_t p14;
    uint8_t p15;
    uint32_t p16;
    uint32_t p17;
    uint32_t p18;
    uint32_t p19;
    uint32_t p20;
    uint16_t p21;
    uint8_t p22;
    uint8_t p23;
    uint8_t p24;
    uint32_t p84;
    uint64_t p25;
    uint64_t p26;
    uint64_t p27;
    uint64_t p28;
    uint32_t p29_to_54[26];
    uint32_t p81;
    uint32_t p55_to_60[6];
    uint32_t p83;
    uint32_t p61_to_63[3];
    base_core_group core_groups[BASE_CORE_GROUP_COUNT];
};

struct base_context {
    base_gpu_props gpu_props;
    int device_fd;
    uint32_t creation_flags;
    void *tracking_page; // NULL when unmapped
};

// The kernel connection at the start of its device context.
inline base_context *basep_ctx(cctx_device_context *ctx)
{
    return cctx_slot_get<base_context>(ctx->base);
}

// Start-up of the connection: VEXA_INSTANCE or a scan of the device nodes.
bool base_context_init(cctx_device_context *ctx, uint32_t creation_flags);
// 0 connected, 1 device not opened, 2 identity mismatch, 3 another stage failed.
VEXA_MUST_CHECK uint32_t base_context_init_instance(cctx_device_context *ctx, uint32_t creation_flags, uint32_t index,
                                                    bool report);
void base_context_term(cctx_device_context *ctx);

const base_gpu_props *base_get_gpu_props(cctx_device_context *ctx);
// 0, or 3 when the kernel's property command or memory fails.
VEXA_MUST_CHECK uint32_t base_gpu_props_read(cctx_device_context *ctx);
// The value of property `id`; false for ids the driver does not read.
bool base_gpu_prop_get(const base_gpu_props *props, uint32_t id, uint64_t *value);
uint32_t base_gpu_model_key(uint32_t product_id);
// Display name ("Vexa-M01"), or "UNKNOWN".
const char *base_get_gpu_name(cctx_device_context *ctx);
bool base_gpu_identity_check(cctx_device_context *ctx, bool report, uint32_t index);

// Sends the kernel the termination notice; a refusal ends the process.
void base_jd_event_term(cctx_device_context *ctx);
void base_get_context_id(cctx_device_context *ctx, uint32_t *id);
// "U:<release> " followed by the kernel's version text; *length in: buffer
// size, out: the text's length. 0 or 3.
VEXA_MUST_CHECK uint32_t base_version_string_get(cctx_device_context *ctx, char *buffer, uint32_t *length);
VEXA_MUST_CHECK uint32_t base_disjoint_query(cctx_device_context *ctx, uint32_t *count);

// Kernel executable-memory and just-in-time regions.
VEXA_MUST_CHECK uint32_t base_mem_exec_init(cctx_device_context *ctx, uint64_t pages);
VEXA_MUST_CHECK uint32_t base_mem_jit_init(cctx_device_context *ctx, uint64_t virtual_pages, uint8_t limit,
                                           uint8_t level, uint8_t group_id, uint64_t physical_pages);
// Hands the memory-usage report text to the kernel.
VEXA_MUST_CHECK uint32_t base_mem_profile_add(cctx_device_context *ctx, const char *text, uint32_t length);

// Memory flags as the driver sends and reads them.
#define BASE_MEM_CPU_READ 0x1u
#define BASE_MEM_CPU_WRITE 0x2u
#define BASE_MEM_GROWABLE 0x200u
#define BASE_MEM_COHERENT 0x400u
#define BASE_MEM_COHERENT_SYSTEM 0x8000u
#define BASE_MEM_CACHED 0x1000u
#define BASE_MEM_SAME_VA 0x2000u
#define BASE_MEM_NEED_MMAP 0x4000u
#define BASE_MEM_IMPORT_SHARED 0x10000u
#define BASE_MEM_GROUP_SHIFT 22
#define BASE_MEM_KERNEL_SYNC (1u << 28)

// A memory handle: page address in bits 12-63, attributes below.
typedef uint64_t base_mem_handle;
#define BASE_MEM_HANDLE_IMPORTED 0x1u
#define BASE_MEM_HANDLE_SAME_VA 0x2u
#define BASE_MEM_HANDLE_MAPPABLE 0x4u
#define BASE_MEM_HANDLE_CPU_MAPPED 0x8u
#define BASE_MEM_HANDLE_CPU_READ 0x10u
#define BASE_MEM_HANDLE_CPU_WRITE 0x20u
#define BASE_MEM_HANDLE_COHERENT 0x40u
#define BASE_MEM_HANDLE_KERNEL_SYNC 0x80u
#define BASE_MEM_HANDLE_CACHED 0x100u
#define BASE_MEM_HANDLE_VALID 0x800u

inline uint64_t base_mem_handle_address(base_mem_handle handle)
{
    return handle & ~0xfffull;
}

// The memory-operation tables are CMEM's record shapes.
typedef cmem_mem_ops base_mem_ops;
typedef cmem_mem_region base_mem_region;
typedef cmem_mem_mapping base_mem_mapping;

struct base_mem_alias_entry {
    uint64_t handle; // 0x4000 for a segment without source
    uint64_t offset; // pages
    uint64_t length; // pages
};

extern const base_mem_ops base_mem_ops_kernel_mapped;
extern const base_mem_ops base_mem_ops_kernel;
// Imported kernel memory: the kernel table, using the mapping the kernel
// made of an import when it made one.
extern const base_mem_ops base_mem_ops_import;
// The table of a memory kind 0-4: CPU (CMEM's malloc table), kernel mapped,
// kernel, none (NULL), kernel.
const base_mem_ops *base_mem_ops_for_kind(uint32_t kind);

// The CMEM entry over this connection's memory: CMEM with the kernel tables
// (imports through base_mem_ops_import).
bool base_cmem_module_init(cctx_device_context *ctx);

// The BASE entry: the connection, the executable region and, for graphics
// APIs, the just-in-time region. A failure closes what it opened.
bool cctxp_base_init(cctx_device_context *ctx);

base_mem_handle base_mem_alloc(cctx_device_context *ctx, uint64_t virtual_pages, uint64_t committed_pages,
                               uint64_t extent, uint32_t flags);
base_mem_handle base_mem_import(cctx_device_context *ctx, uint32_t type, const void *handle, uint32_t flags,
                                uint32_t second, uint64_t *pages);
base_mem_handle base_mem_alias(cctx_device_context *ctx, uint32_t flags, uint64_t stride, uint64_t count,
                               const base_mem_alias_entry *entries, uint64_t *pages);
void base_mem_free(cctx_device_context *ctx, base_mem_handle handle, uint64_t pages);
// 0, 1 when the kernel lacks the memory, else 3.
VEXA_MUST_CHECK uint32_t base_mem_commit(cctx_device_context *ctx, base_mem_handle handle, uint64_t pages);
VEXA_MUST_CHECK uint32_t base_mem_query_committed(cctx_device_context *ctx, base_mem_handle handle, uint64_t *pages);
VEXA_MUST_CHECK uint32_t base_mem_query_flags(cctx_device_context *ctx, base_mem_handle handle, uint32_t *flags);
VEXA_MUST_CHECK uint32_t base_mem_flags_change(cctx_device_context *ctx, base_mem_handle handle, uint32_t flags,
                                               uint32_t mask);
void *base_mem_map_range(cctx_device_context *ctx, base_mem_handle handle, uint64_t first_page, uint64_t page_count);
void base_mem_unmap(cctx_device_context *ctx, base_mem_handle handle, void *address, uint64_t pages);
VEXA_MUST_CHECK uint32_t base_mem_sync_to_gpu(cctx_device_context *ctx, base_mem_handle handle, void *cpu_address,
                                              uint64_t size);
VEXA_MUST_CHECK uint32_t base_mem_sync_to_cpu(cctx_device_context *ctx, base_mem_handle handle, void *cpu_address,
                                              uint64_t size);
VEXA_MUST_CHECK uint32_t base_sticky_resource_map(cctx_device_context *ctx, uint64_t count, const uint64_t *handles);
VEXA_MUST_CHECK uint32_t base_sticky_resource_unmap(cctx_device_context *ctx, uint64_t count, const uint64_t *handles);

// Job atoms and job events: wire records of the job-submit command and of
// the event descriptor, little-endian, exact in size and offsets.

#define BASE_JD_DEP_TYPE_NONE 0u
#define BASE_JD_DEP_TYPE_DATA 1u  // the dependent fails when this atom fails
#define BASE_JD_DEP_TYPE_ORDER 2u // the dependent only runs after it
#define BASE_JD_ATOM_NUMBER_MAX 255u

struct base_jd_dependency {
    uint8_t atom_number; // 0: none
    uint8_t type;
};

struct base_jd_atom {
    uint64_t sequence_number;
    uint64_t job_chain;
    uint64_t udata[2]; // handed back in the atom's job event
    uint64_t external_resources;
    uint16_t external_resource_count;
    uint8_t jit_ids[2];
    base_jd_dependency pre_deps[2];
    uint8_t atom_number; // 1 to 255, unique among the atoms in flight
    uint8_t priority;
    uint8_t device_number;
    uint8_t job_slot;
    uint32_t core_requirements;
    uint8_t render_pass_id;
    uint8_t padding[7];
};
static_assert(sizeof(base_jd_atom) == 64, "job atoms are 64 bytes on the wire");
static_assert(offsetof(base_jd_atom, job_chain) == 8 && offsetof(base_jd_atom, udata) == 16 &&
                  offsetof(base_jd_atom, external_resources) == 32 &&
                  offsetof(base_jd_atom, external_resource_count) == 40 && offsetof(base_jd_atom, jit_ids) == 42 &&
                  offsetof(base_jd_atom, pre_deps) == 44 && offsetof(base_jd_atom, atom_number) == 48 &&
                  offsetof(base_jd_atom, priority) == 49 && offsetof(base_jd_atom, device_number) == 50 &&
                  offsetof(base_jd_atom, job_slot) == 51 && offsetof(base_jd_atom, core_requirements) == 52 &&
                  offsetof(base_jd_atom, render_pass_id) == 56 && offsetof(base_jd_atom, padding) == 57,
              "job atom fields sit where the kernel reads them");

struct base_jd_event {
    uint32_t event_code;
    uint8_t atom_number;
    uint8_t padding[3];
    uint64_t udata[2];
};
static_assert(sizeof(base_jd_event) == 24, "job events are 24 bytes on the wire");
static_assert(offsetof(base_jd_event, atom_number) == 4 && offsetof(base_jd_event, udata) == 8,
              "job event fields sit where the kernel writes them");
// The kernel's code of a job that completed; anything else with bits 11-12
// clear is a failure.
#define BASE_JD_EVENT_DONE 0x1u
#define BASE_JD_EVENT_READ_FAILED 0x7000u

// Hands `count` atoms (stride 64) to the kernel: 0, or by the refusal's errno
// 2 (ENOMEM), 64 (EBUSY) or 3. A refused submission queues none of them, so
// no job event will come for any.
VEXA_MUST_CHECK uint32_t base_jd_submit(cctx_device_context *ctx, const base_jd_atom *atoms, uint32_t count);
int base_get_event_fd(cctx_device_context *ctx);
// Whole events read, at most `capacity`; a failed read gives one event with
// code BASE_JD_EVENT_READ_FAILED. Capacity 0 reads nothing and returns 0.
uint64_t base_jd_event_read(cctx_device_context *ctx, base_jd_event *events, uint64_t capacity);

// 0, 64 busy, 65 still busy after every attempt, or 3.
VEXA_MUST_CHECK uint32_t base_tlstream_acquire(cctx_device_context *ctx, int *fd, uint32_t flags);
void base_fd_close(int fd);
// 0, 2 name too long, 3.
VEXA_MUST_CHECK uint32_t base_stream_create(cctx_device_context *ctx, int32_t *fd, const void *pointer);
void base_stream_destroy(int32_t *fd);

struct base_fence {
    int32_t fence_fd;
    int32_t stream_fd;
};
VEXA_MUST_CHECK uint32_t base_fence_init(int32_t stream_fd, base_fence *fence);
void base_fence_term(base_fence *fence);
int base_fence_dup_fd(const base_fence *fence);
VEXA_MUST_CHECK uint32_t base_fence_import_fd(cctx_device_context *ctx, int32_t *fence_fd, int fd);

#endif
