#ifndef VEXA_VCL_PAYLOAD_LAYOUT_H
#define VEXA_VCL_PAYLOAD_LAYOUT_H

// Where everything of a kernel dispatch lies in a payload block: the
// local-storage descriptor, the uniform-buffer descriptor table, the
// compute job, the uniform data and push words, the sampler, texture and
// image descriptor tables, the image-property tables and the program
// descriptor; and the encodings the block's first writes use (table
// entries and their rebasing when a block moves, constant samplers, the
// local-storage descriptor). All offsets count from the payload bytes, 0
// meaning absent.

#include <stdint.h>

#include "programs/cl/vexa_cpom_cl.h"

struct vcl_storage_reservation;

// A uniform buffer of this size has no known size.
#define VCL_PAYLOAD_UNKNOWN_SIZE 0xFFFFFFFFull
// Every block starts with a header of this size before its payload bytes.
#define VCL_PAYLOAD_HEADER_SIZE 128u
#define VCL_PAYLOAD_JOB_SIZE 192u
#define VCL_PAYLOAD_DESCRIPTOR_SIZE 32u
#define VCL_PAYLOAD_PROPERTIES_SIZE 28u
#define VCL_PAYLOAD_LOCAL_STORAGE_SIZE 32u

struct vcl_payload_layout_inputs {
    uint32_t buffer_count; // Nb
    const uint64_t *buffer_sizes;
    uint32_t push_words;     // Np, 8 bytes each
    uint32_t read_images;    // Nt
    uint32_t writable_slots; // Ni: write-only images + 2 x read-write images
    uint32_t samplers;       // Ns: constant samplers + sampler arguments
};

struct vcl_payload_layout {
    uint32_t local_storage_offset;
    uint32_t ubo_table_offset;
    uint32_t ubo_table_size;
    uint32_t job_offset;
    uint32_t ubo_data_offset;
    uint32_t ubo_data_size;
    uint32_t push_offset;
    uint32_t uniform_end;
    uint32_t argument_region_size;
    uint32_t texture_offset;
    uint32_t sampler_offset;
    uint32_t image_offset;
    uint32_t image_buffer_offset;
    uint32_t ro_props_offset;
    uint32_t w_props_offset;
    uint32_t program_descriptor_offset;
    uint32_t aux_job_a_offset;
    uint32_t aux_job_b_offset;
    uint32_t aux_data_offset;
    uint32_t extra_job_offset;
    uint32_t block_size;
    uint32_t descriptor_region_size;
    uint32_t buffer_count;
    uint32_t push_words;
    uint32_t sampler_count; // entries of the sampler table
};

// 0, or 34 for a buffer of unknown size or a block that would not fit in
// 32-bit offsets.
uint32_t vcl_payload_layout_from_counts(vcl_payload_layout *out, const vcl_payload_layout_inputs *inputs);

// The counts of a kernel's CPOM record (its constant buffers, register
// preload units as push words, its image and sampler arguments and
// constant samplers), laid out: 0 or 34.
uint32_t vcl_payload_layout_compute(vcl_payload_layout *out, const cpom_cl_kernel *kernel);

// A uniform-buffer table entry for `size` bytes at `address`.
uint64_t vcl_payload_ubo_entry(uint64_t address, uint64_t size);
// Moves the address parts of `count` table entries by `distance` bytes,
// keeping their low 12 bits.
void vcl_payload_rebase_table(uint64_t *entries, uint32_t count, int64_t distance);

// The 32-byte descriptor of a constant sampler of CLK flags `flags`.
void vcl_payload_constant_sampler(uint32_t flags, uint8_t *descriptor);

// Writes the storage fields of the 32-byte local-storage descriptor from
// the thread-storage and workgroup-storage reservations (either may be
// NULL or empty); the other bits stay.
void vcl_payload_write_local_storage(uint8_t *descriptor, const vcl_storage_reservation *thread,
                                     const vcl_storage_reservation *workgroup);

#endif
