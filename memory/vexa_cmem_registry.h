#ifndef VEXA_CMEM_REGISTRY_H
#define VEXA_CMEM_REGISTRY_H

// The per-device memory registry: families of regions by memory kind and
// flags, their providers, idle regions kept for reuse and the cache of CPU
// mappings nobody uses. One lock guards all of it; an allocator's own mutex
// is always taken before it, never after.

#include <pthread.h>
#include <semaphore.h>
#include <stddef.h>
#include <stdint.h>

#include "cutils/vexa_cutils_list.h"
#include "cutils/vexa_status.h"
#include "memory/vexa_cmem_mem_ops.h"

#include "device/vexa_cctx.h"
struct cctx_mem_channel;
struct cmem_registry;

#define CMEMP_CONTAINER_OF(ptr, type, member)                                                                          \
    reinterpret_cast<type *>(reinterpret_cast<char *>(ptr) - offsetof(type, member))

// Memory flag bits as CMEM reads them.
#define CMEM_FLAG_CPU_READ 0x1ull
#define CMEM_FLAG_CPU_WRITE 0x2ull
#define CMEM_FLAG_GPU_READ 0x4ull
#define CMEM_FLAG_GPU_WRITE 0x8ull
#define CMEM_FLAG_GPU_EXECUTE 0x10ull
#define CMEM_FLAG_GROWABLE 0x200ull
#define CMEM_FLAG_CPU_CACHED 0x1000ull
#define CMEM_FLAG_SAME_ADDRESS 0x2000ull
#define CMEM_FLAG_DRIVER_ONLY 0x40000000ull
#define CMEM_FLAG_KEEP 0x80000000ull
#define CMEM_FLAG_NO_GROUP (1ull << 33)
#define CMEM_FLAG_GROUP_SHIFT 22
#define CMEM_FLAG_GROUP_MASK (0xfull << CMEM_FLAG_GROUP_SHIFT)
// The channel field of the memory flags, as the device context defines it.
#define CMEM_CHANNEL_SHIFT CCTX_MEM_CHANNEL_SHIFT
#define CMEM_CHANNEL_MASK 0x3full
#define CMEM_CHANNEL_NONE 55u
#define CMEM_CHANNEL_SUBALLOCATORS 27u
#define CMEM_CHANNEL_HOARD 28u
#define CMEM_CHANNEL_FLAGS(id) CCTX_MEM_CHANNEL_FLAGS(id)

#define CMEM_FAMILY_CLASS_COUNT 20u
// Buckets only spread the kernel families; a device has a handful of them.
#define CMEMP_FAMILY_BUCKETS 256u
#define CMEMP_REGION_MIN_SIZE 4096ull
#define CMEMP_MAPPING_MIN_SIZE 32768ull
#define CMEMP_RELEASE_ALL (~0ull)

struct cmem_family {
    cmem_registry *registry;
    uint32_t kind;
    uint64_t flags;
    // Idle regions by class (log2 size - 12), each sorted by size, smallest first.
    cutils_list classes[CMEM_FAMILY_CLASS_COUNT];
    uint32_t provider_count;
    cutils_list regions;
    cutils_list providers;
    cutils_list_node registry_link;
    cmem_family *bucket_next;
};

struct cmem_provider {
    uint32_t kind;
    uint64_t flags;
    uint32_t log2_granule;
    cctx_mem_channel *channel;
    cutils_list_node family_link;
    cmem_family *family;
};

struct cmem_region {
    cmem_provider *owner; // none while idle
    cutils_list_node registry_link;
    cutils_list mappings; // sorted by end, highest first
    cmem_mem_region mem;
    uint64_t committed;
    cutils_list_node family_link; // in the family's region list
    cutils_list_node class_link;  // in a class list of the family while idle
    uint32_t log2_size;
    cmem_family *family;
    cutils_list_node idle_link;
    uint64_t idle_bytes; // counted in the registry's idle total
    uint32_t alias_count;
    uint8_t in_class;
    uint8_t in_idle;
};

struct cmemp_mapping {
    uint32_t refcount;
    cmem_region *region;
    cmem_mem_mapping map;
    cutils_list_node region_link;
    cutils_list_node cached_link;
    uint8_t in_cached;
};

// An alias over regions of the registry; its sources follow the record.
struct cmem_alias {
    cutils_list_node link;
    cmem_registry *registry;
    const cmem_mem_ops *ops;
    cmem_mem_alias_handle handle;
    uint64_t address;
    uint64_t size;
    uint64_t count;
    cmem_mem_alias_source sources[];
};

struct cmem_family_desc {
    uint32_t kind;
    uint64_t flags;
    uint64_t size;
    uint64_t handle;
};

struct cmem_registry {
    pthread_mutex_t lock;
    cctx_device_context *ctx;
    const cmem_mem_ops *ops[CMEM_MEM_KIND_COUNT];

    cutils_list families;
    cmem_family *buckets[CMEMP_FAMILY_BUCKETS];
    cmem_family cpu_family;

    cutils_list regions;
    cutils_list idle;   // oldest first
    cutils_list cached; // oldest first
    cutils_list aliases;

    uint64_t idle_bytes;
    uint64_t cached_bytes;
    uint64_t committed_bytes[3]; // kinds 0-2
    uint64_t mapped_bytes;

    // Purge thread.
    pthread_t purge_thread;
    sem_t purge_sem;
    uint32_t purge_stop;
    uint8_t purge_passes;
    uint8_t purge_running;
    uint8_t purge_posted;

    uint8_t stage; // completed set-up stages
};

// Set-up and take-down in stages. `ops` names a table per memory kind (NULL
// entries: kind unavailable); NULL for the whole array gives the CPU table
// only.
VEXA_MUST_CHECK uint32_t cmemp_registry_init(cmem_registry *registry, cctx_device_context *ctx,
                                             const cmem_mem_ops *const *ops);
void cmemp_registry_term(cmem_registry *registry);
// Wakes the purge thread once per pass while something can be released.
// Registry lock held.
void cmemp_registry_wake(cmem_registry *registry);
uint64_t cmemp_registry_committed_total(const cmem_registry *registry);

// Flag helpers.
uint64_t cmemp_flags_with_group(uint64_t flags);
cctx_mem_channel *cmemp_channel_of_flags(cctx_device_context *ctx, uint64_t flags);
void cmemp_channel_add(cctx_mem_channel *channel, uint64_t bytes);
void cmemp_channel_sub(cctx_mem_channel *channel, uint64_t bytes);
// Bookkeeping records of the registry, accounted to channel 28.
void *cmemp_record_alloc_hoard(cmem_registry *registry, size_t size);
void cmemp_record_free_hoard(cmem_registry *registry, void *record, size_t size);

// Families.
cmem_family *cmemp_get_kernel_family(cmem_registry *registry, const cmem_family_desc *desc);
cmem_family *cmemp_get_cpu_family(cmem_registry *registry);
const cmem_mem_ops *cmemp_family_ops(const cmem_family *family);
// Registry lock held: frees the family with all its regions.
void cmemp_family_destroy(cmem_family *family);

// Providers.
cmem_provider *cmemp_provider_create(cmem_family *family, cctx_mem_channel *channel);
void cmemp_provider_release(cmem_provider *provider);
cmem_mem_region *cmemp_provider_alloc_region(cmem_provider *provider, uint64_t *committed, uint64_t size);
void cmemp_provider_free_region(cmem_provider *provider, cmem_mem_region *region);

// Regions (registry lock held).
cmem_region *cmemp_region_create(cmem_family *family, uint64_t size, uint64_t committed);
cmem_region *cmemp_region_create_import(cmem_family *family, uint64_t size, uint64_t handle);
void cmemp_region_destroy(cmem_region *region);
void cmemp_region_file_idle(cmem_region *region);
void cmemp_region_unfile_idle(cmem_region *region);
uint32_t cmemp_size_log2_ceil(uint64_t size);

// Mappings.
cmemp_mapping *cmemp_mapping_get(cmem_mem_region *region, uint64_t offset, uint64_t size);
void cmemp_mapping_release(cmemp_mapping *mapping);
void cmemp_mapping_sync_to_gpu(cmemp_mapping *mapping, void *cpu_address, uint64_t size);
void cmemp_mapping_sync_to_cpu(cmemp_mapping *mapping, void *cpu_address, uint64_t size);
// Registry lock held: unmaps and frees a mapping with no user.
void cmemp_mapping_destroy(cmemp_mapping *mapping);

// Registry lock held: gives the alias back to the kernel and its sources
// back to the idle accounting.
void cmemp_alias_destroy(cmem_alias *alias);

// Purge helpers (registry lock held); a budget of all ones releases everything.
void cmemp_release_idle(cmem_registry *registry, uint64_t budget);
void cmemp_release_cached_mappings(cmem_registry *registry, uint64_t budget);

#endif
