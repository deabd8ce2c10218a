#ifndef VEXA_CPOM_CL_H
#define VEXA_CPOM_CL_H

// CPOM's record of an OpenCL kernel: typed descriptions of its uniforms,
// samplers and images, the slot tables through which the runtime reaches
// each of them, the kernel's arguments and work-group requirements, and its
// code uploaded to GPU memory with the relocations applied. Built from the
// kernel's shader binary, which an application may supply: every field of
// the binary is checked before it is used.

#include <stdint.h>

#include "cutils/vexa_cutils_dict.h"
#include "device/vexa_cctx.h"
#include "memory/vexa_cmem.h"
#include "programs/vexa_cpom.h"

// What this path allocates from: the OpenCL module's host heap and 1 KB
// chunk pool (CL host-memory channel) and its GPU code heap. The OpenCL
// module's device state starts with this record, so CPOM reaches it from
// the device context without depending on the runtime.
struct cpom_cl_memory {
    cmem_heap heap;
    cmem_chunk_pool chunk_pool_1k;
    cmem_gpu_heap *code_heap; // the runtime's, while its module is set up
};

inline cpom_cl_memory *cpom_cl_memory_of(cctx_device_context *ctx)
{
    return cctx_slot_get<cpom_cl_memory>(ctx->opencl);
}

// Kinds of cpom_cl_type.
enum : uint8_t {
    CPOM_CL_FLOAT = 1,
    CPOM_CL_INT = 2,
    CPOM_CL_BOOL = 3,
    CPOM_CL_UINT = 4,
    CPOM_CL_OPAQUE = 5,
    CPOM_CL_STRUCT = 6,
    CPOM_CL_ARRAY = 7,
    CPOM_CL_POINTER = 8,
    // The binary's three further scalar records, in catalogue order.
    CPOM_CL_SCALAR_QU = 9,
    CPOM_CL_SCALAR_PR = 10,
    CPOM_CL_SCALAR_PW = 11,
};

#define CPOM_CL_NO_ADDRESS (-1)

struct cpom_cl_relocation {
    uint32_t offset; // byte offset inside the words
    uint32_t section;
};

// The initial value of a structure-typed symbol.
struct cpom_cl_initialiser {
    uint32_t word_count;
    uint32_t *words;
    uint32_t relocation_count;
    cpom_cl_relocation *relocations;
};

// One symbol, member or element.
struct cpom_cl_type {
    int32_t address; // top level: buffer << 16 | offset; member: offset; -1 when none
    uint8_t kind;
    uint8_t opaque_code;
    uint8_t allocated;
    uint8_t upload;
    const char *name;
    uint32_t slot_count;
    int32_t first_slot; // -1 until numbered
    uint32_t byte_size;
    cpom_cl_initialiser *initialiser;
    union {
        struct {
            uint8_t scalar_size; // log2 bytes
            uint8_t vector_size;
            uint8_t is_integer;
        } basic;
        struct {
            uint8_t address_space;
            uint8_t log2_size;
            cpom_cl_type *pointee;
        } pointer;
        struct {
            cpom_cl_type *element;
            uint32_t size;
            uint32_t stride;
        } array;
        struct {
            uint32_t member_count;
            cpom_cl_type **members;
        } structure;
    };
};

// A symbol list of the record: node pointers in binary order.
struct cpom_cl_list {
    uint32_t count;
    cpom_cl_type **nodes;
};

// A preloaded register range of a uniform: where in the register file a
// copy of [uniform offset, + size) of the buffer lives.
struct cpom_cl_register_range {
    uint32_t register_offset;
    uint32_t uniform_offset; // in the buffer: the binary's offset + the symbol's offset
    uint32_t size;
    uint32_t symbol_offset; // relative to the symbol
};

struct cpom_cl_uniform_element {
    int32_t remaining; // of an array element: array size - index; else 0
    uint32_t byte_size;
    uint32_t buffer_index;
    uint32_t byte_offset;
    const cpom_cl_type *node;
    uint32_t range_count;
    const cpom_cl_register_range *ranges;
    uint8_t upload;
};

// Entry kinds of the slot tables.
enum : uint32_t {
    CPOM_CL_SLOT_UNIFORM = 0,
    CPOM_CL_SLOT_SAMPLER = 1,
    CPOM_CL_SLOT_STORAGE_IMAGE = 2,
};

struct cpom_cl_slot {
    const void *pointer;
    uint32_t kind;
};

struct cpom_cl_slot_table {
    uint32_t count;
    cpom_cl_slot *slots; // NULL when count is 0
};

struct cpom_cl_sampler_record {
    int32_t address;
    uint32_t opaque_code;
};

// The slot tables of the four lists, the uniform elements with their
// ranges, and the sampler, sampled-image and storage-image records.
struct cpom_cl_slots {
    cpom_cl_slot_table uniforms;
    cpom_cl_slot_table samplers;
    cpom_cl_slot_table sampled_images;
    cpom_cl_slot_table storage_images;
    uint32_t element_count;
    cpom_cl_uniform_element *elements;
    uint32_t range_count;
    cpom_cl_register_range *ranges;
    cpom_cl_sampler_record *sampler_records;
    cpom_cl_sampler_record *sampled_image_records;
    int32_t *storage_image_addresses;
};

struct cpom_cl_code {
    cmem_gpu_mem memory;
    uint64_t address;
    uint32_t entry_units;
    uint32_t local_storage_units;
    uint32_t workgroup_local_size;
    uint32_t register_preload_units;
    uint32_t register_count;
    uint32_t shader_flags;
    uint32_t compute_preload;
};

// Argument kinds beyond the image codes: a uniform, a sampler.
#define CPOM_CL_ARG_UNIFORM 25u
#define CPOM_CL_ARG_SAMPLER 0u

struct cpom_cl_kernel_arg {
    uint32_t kind;
    char *declared_name;
    uint8_t flag;
    const cpom_cl_type *uniform; // kind 25
    int32_t first_slot_value;    // other kinds; -1 without storage
};

struct cpom_cl_constant_sampler {
    int32_t address;
    uint32_t value;
};

struct cpom_cl_register_preload {
    uint32_t value;
    uint16_t register_offset;
    uint16_t byte_size;
};

struct cpom_cl_kernel {
    cpom_ref_header header;
    cpom_cl_code code;
    uint32_t storage_image_slot_end;
    uint32_t constant_buffer_count;
    uint64_t *constant_buffer_sizes;
    uint32_t register_preload_units;
    uint32_t sampler_slot_count;
    uint32_t texture_slot_count;
    cpom_cl_list uniforms;
    cpom_cl_list samplers;
    cpom_cl_list sampled_images;
    cpom_cl_list storage_images;
    void *arena;
    cpom_cl_slots slots;
    cpom_cl_kernel_arg *args;
    uint32_t arg_count;
    char *name;
    uint8_t has_required_size;
    uint32_t required_size[3];
    uint32_t workgroup_local_size;
    uint8_t has_thread_limit_hint;
    uint32_t thread_limit_hint;
    uint32_t constant_sampler_count;
    cpom_cl_constant_sampler *constant_samplers;
    uint32_t register_preload_count;
    cpom_cl_register_preload *register_preloads;
};

// 0, 1 (GPU memory), 2 (CPU memory) or 3 (invalid binary, unknown argument,
// relocation outside the code), or the code patcher's status. *out is
// written on every return: NULL when the failure came before the record,
// else the partly built record, which the caller releases with
// cpom_object_release.
uint32_t cpom_cl_kernel_create(cctx_device_context *ctx, cpom_cl_kernel **out, const void *binary,
                               const cutils_strdict *fixups, uint32_t size);
void cpom_cl_kernel_destroy(void *record);

// The node named `name` (over at most 1024 characters) in list order, with
// the slots of the allocated nodes before it in *first_slot, or -1 when the
// node is not allocated or none matches (NULL returned).
const cpom_cl_type *cpom_cl_find_symbol(const cpom_cl_list *list, const char *name, int32_t *first_slot);

// The uniform element of a uniform slot: 0 (NULL) without one.
uint32_t cpom_cl_slot_buffer_index(const cpom_cl_kernel *kernel, uint32_t slot);
uint32_t cpom_cl_slot_byte_offset(const cpom_cl_kernel *kernel, uint32_t slot);
uint32_t cpom_cl_slot_range_count(const cpom_cl_kernel *kernel, uint32_t slot);
const cpom_cl_register_range *cpom_cl_slot_ranges(const cpom_cl_kernel *kernel, uint32_t slot);

#endif
