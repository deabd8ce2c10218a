#ifndef VEXA_CMEM_MEM_OPS_H
#define VEXA_CMEM_MEM_OPS_H

// The memory-operation table through which the registry reaches real memory,
// one table per memory kind. It is CMEM's only way to the kernel: the kernel
// tables come from the kernel connection, which hands them over when it
// brings CMEM up; the CPU table (malloc) lives here so that CPU heaps work
// on their own.

#include <stdint.h>

#include "cutils/vexa_status.h"

struct cctx_device_context;

// Memory kinds (table index).
#define CMEM_MEM_KIND_CPU 0u
#define CMEM_MEM_KIND_KERNEL_MAPPED 1u
#define CMEM_MEM_KIND_KERNEL 2u
#define CMEM_MEM_KIND_NONE 3u
#define CMEM_MEM_KIND_IMPORT 4u
#define CMEM_MEM_KIND_COUNT 5u

struct cmem_mem_region {
    uint64_t kind;
    void *cpu_address;
    uint64_t size;
    uint64_t handle;
};

struct cmem_mem_mapping {
    cmem_mem_region *region;
    void *cpu_address;
    uint64_t offset;
    uint64_t size;
};

struct cmem_mem_alias_source {
    cmem_mem_region *region;
    uint64_t offset;
};

struct cmem_mem_alias_handle {
    uint64_t handle;
    uint64_t pages;
};

struct cmem_mem_ops {
    uint32_t (*alloc)(cctx_device_context *ctx, cmem_mem_region *region, uint64_t *committed, uint64_t flags);
    uint32_t (*commit)(cctx_device_context *ctx, cmem_mem_region *region, uint64_t *bytes);
    uint32_t (*query_committed)(cctx_device_context *ctx, cmem_mem_region *region, uint64_t *bytes);
    void (*free)(cctx_device_context *ctx, cmem_mem_region *region);
    uint32_t (*alias)(cctx_device_context *ctx, uint64_t flags, uint64_t size, const cmem_mem_alias_source *sources,
                      uint64_t count, uint64_t *address, cmem_mem_alias_handle *alias);
    void (*free_alias)(cctx_device_context *ctx, const cmem_mem_alias_handle *alias);
    uint32_t (*map)(cctx_device_context *ctx, cmem_mem_region *region, cmem_mem_mapping *mapping);
    void (*unmap)(cctx_device_context *ctx, cmem_mem_mapping *mapping);
    void (*sync_to_gpu)(cctx_device_context *ctx, cmem_mem_mapping *mapping, void *cpu_address, uint64_t size);
    void (*sync_to_cpu)(cctx_device_context *ctx, cmem_mem_mapping *mapping, void *cpu_address, uint64_t size);
    uint32_t log2_granule;
    // The kernel's flags of a handle, and a change of those under a mask;
    // NULL where the memory has no such flags.
    uint32_t (*query_flags)(cctx_device_context *ctx, uint64_t handle, uint32_t *flags);
    uint32_t (*flags_change)(cctx_device_context *ctx, uint64_t handle, uint32_t flags, uint32_t mask);
};

// malloc-backed CPU memory: everything committed, mapped for life.
extern const cmem_mem_ops cmemp_mem_ops_cpu;

// Entries shared by the tables of memory that is all committed and mapped
// for life: the region's size, its one mapping, no unmap and no sync.
uint32_t cmemp_mem_full_size(cctx_device_context *ctx, cmem_mem_region *region, uint64_t *bytes);
uint32_t cmemp_mem_map_for_life(cctx_device_context *ctx, cmem_mem_region *region, cmem_mem_mapping *mapping);
void cmemp_mem_unmap_nothing(cctx_device_context *ctx, cmem_mem_mapping *mapping);
void cmemp_mem_sync_nothing(cctx_device_context *ctx, cmem_mem_mapping *mapping, void *cpu_address, uint64_t size);

// The address the engines carve: the CPU address for CPU memory, else the
// handle's page address.
uint64_t cmemp_mem_region_address(const cmem_mem_region *region);

#endif
