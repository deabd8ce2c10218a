#ifndef VEXA_CPOM_UNIFORM_STORAGE_H
#define VEXA_CPOM_UNIFORM_STORAGE_H

// The values of a linked program's default-block uniforms: one CPU copy of
// every stage's uniform buffers in the layout its binary reads, written by
// the glUniform* setters with the conversion to each stage's storage
// format. Update counters tell the draw path which stage to upload again.

#include <stdint.h>

#include "programs/objects/vexa_cpom_objects.h"

// Conversions of a write.
enum : uint32_t {
    CPOM_UNIFORM_COPY = 0, // 32-bit values unchanged
    CPOM_UNIFORM_FLOAT_TO_HALF = 1,
    CPOM_UNIFORM_INT_TO_16 = 2,  // low 16 bits
    CPOM_UNIFORM_UINT_TO_16 = 3, // low 16 bits
    CPOM_UNIFORM_INT_TO_BOOL16 = 4,
    CPOM_UNIFORM_FLOAT_TO_BOOL16 = 5,
    CPOM_UNIFORM_INT_TO_BOOL32 = 6,
};

struct cpom_uniform_buffer_entry {
    uint32_t index;  // the stage's buffer
    uint32_t units;  // size in 16-byte units
    uint32_t offset; // in the CPU copy
};

struct cpom_block_buffer_entry {
    int32_t buffer; // -1 until a used block names it
    uint32_t reserved;
};

struct cpom_storage_block_entry {
    int32_t binding;
    int32_t value; // the block's stage value
    uint32_t stride;
    uint32_t unsized_stride; // of its unsized last member, 0 for none
};

struct cpom_uniform_stage_storage {
    uint32_t buffer_count;
    uint8_t *copy;
    uint32_t copied_count;
    uint32_t copy_size;
    cpom_uniform_buffer_entry *buffers;
    uint32_t counter;
    uint32_t *sampler_slots;
    uint32_t sampler_slot_count;
    uint32_t sampler_counter;
    cpom_block_buffer_entry *block_buffers;
    uint32_t block_buffer_count;
    cpom_storage_block_entry *storage_blocks;
    uint32_t storage_block_count;
    int32_t unset[2];
    uint8_t copy_not_owned;
};

// Internal uniforms whose location entries the storage keeps.
enum : uint32_t {
    CPOM_INTERNAL_DATA_AREA_FRAGMENT = 0,
    CPOM_INTERNAL_DATA_AREA_VERTEX,
    CPOM_INTERNAL_DATA_AREA_COMPUTE,
    CPOM_INTERNAL_TB_ICD,
    CPOM_INTERNAL_UNIFORM_COUNT,
};

struct cpom_uniform_storage {
    cpom_ref_header ref;
    cpom_linked_program *linked; // one reference
    cpom_uniform_stage_storage *stages[CPOM_SLOT_COUNT];
    uint32_t stage_resources[2];
    const cpom_location_entry *internal[CPOM_INTERNAL_UNIFORM_COUNT];
};

// NULL when memory ran out; nothing of a failed creation survives.
cpom_uniform_storage *cpom_uniform_storage_create(cctx_device_context *ctx, cpom_linked_program *linked);
void cpom_uniform_storage_destroy(void *storage);

// Writes `length` bytes of 32-bit source values into every stage that
// stores the uniform. Never fails: a destination outside the stage's copy
// is not written.
void cpom_uniform_write_storage(cpom_uniform_storage *storage, const cpom_location_entry *entry, uint32_t conversion,
                                uint32_t length, const void *source);
// The matrix path: one packed source vector per column (row-major: per
// row), stored the matrix's major stride apart.
void cpom_uniform_write_strided(uint8_t *copy, const cpom_uniform_buffer_entry *buffer,
                                const cpom_uniform_element *element, const void *source, uint32_t conversion);

struct cpom_direct_storage {
    void *value;
    uint32_t *counter;
};
// True when the caller may write the uniform's 32-bit values itself (and
// then increments the counter); otherwise both outputs are NULL.
bool cpom_uniform_get_direct_storage(cpom_uniform_storage *storage, const cpom_location_entry *entry,
                                     cpom_direct_storage *out);

#endif
