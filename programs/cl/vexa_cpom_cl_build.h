#ifndef VEXA_CPOM_CL_BUILD_H
#define VEXA_CPOM_CL_BUILD_H

// Internal to the kernel record's construction: the symbol lists while the
// record is built, and the code and slot steps run on them.

#include "compiler/clcc/vexa_clcc.h"
#include "compiler/vbs2/vexa_vbs2.h"
#include "programs/cl/vexa_cpom_cl.h"

// A symbol of a list while the record is built.
struct cpom_cl_list_entry {
    cpom_cl_type *node;
    cpom_cl_register_range *ranges;
    const cmpbe_chunk_FIXP *fixups;
    uint32_t range_count;
    uint32_t fixup_count;
};

struct cpom_cl_build_list {
    uint32_t count;
    cpom_cl_list_entry *entries;
};

struct cpom_cl_build_state {
    cpom_cl_build_list lists[4]; // uniforms, samplers, sampled images, storage images
    cpom_cl_memory *memory;
};

enum : uint32_t {
    CPOM_CL_LIST_UNIFORMS = 0,
    CPOM_CL_LIST_SAMPLERS = 1,
    CPOM_CL_LIST_SAMPLED_IMAGES = 2,
    CPOM_CL_LIST_STORAGE_IMAGES = 3,
};

// Opaque codes by list (bit 7 ignored).
bool cpom_cl_is_sampled_image_code(uint32_t code);
bool cpom_cl_is_storage_image_code(uint32_t code);

// Code upload: 0; 1 without GPU memory (or a code heap); 2 when the mapping
// fails. An empty code is not uploaded.
uint32_t cpom_cl_code_upload(const clcc_code_desc *code, cmem_gpu_heap *heap, cmem_gpu_mem *memory, uint64_t *address);
// Applies the section-0 relocations to uploaded code: 0 or 3.
uint32_t cpom_cl_code_relocate(cmem_gpu_mem *memory, uint64_t address, const cmpbe_chunk_RELO *records, uint32_t count,
                               uint32_t code_size, uint32_t section);
// Upload, relocation and the launch values.
uint32_t cpom_cl_code_build(cctx_device_context *ctx, cpom_cl_code *record, const clcc_code_desc *code,
                            const cmpbe_chunk_CCOM *compute);
void cpom_cl_code_release(cpom_cl_code *record);

typedef bool (*cpom_cl_node_filter)(const cpom_cl_type *node);
uint32_t cpom_cl_slot_count_allocated(const cpom_cl_build_list *list, cpom_cl_node_filter filter);
// Numbering and tables: 0 or 2.
uint32_t cpom_cl_slots_allocate(cctx_device_context *ctx, cpom_cl_build_state *state, cpom_cl_slots *slots);
uint32_t cpom_cl_slots_fill(cctx_device_context *ctx, cpom_cl_build_state *state, cpom_cl_slots *slots);
uint32_t cpom_cl_uniform_elements_build(cctx_device_context *ctx, cpom_cl_build_state *state, cpom_cl_slots *slots,
                                        uint32_t *element_count, cpom_cl_register_range **ranges,
                                        uint32_t *range_count);
void cpom_cl_slots_release(cpom_cl_slots *slots);

#endif
