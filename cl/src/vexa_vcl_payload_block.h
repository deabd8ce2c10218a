#ifndef VEXA_VCL_PAYLOAD_BLOCK_H
#define VEXA_VCL_PAYLOAD_BLOCK_H

// Payload blocks in GPU memory of the payload heap, which maps them for the
// CPU at their GPU address: making the first block of a kernel, copying it
// from a template, copying further blocks of a chain with the
// uniform-buffer table moved along, and the device kernel's payload target
// over a chain.

#include <stdint.h>

#include "cl/src/vexa_vcl_device_kernel.h"
#include "cl/src/vexa_vcl_payload_table.h"
#include "memory/vexa_cmem_gpu.h"

struct vcl_storage_reservation;

// A zeroed block of `size` payload bytes after its header, unlinked: 0, or
// 1 when GPU memory runs out (or the memory cannot be mapped at its own
// address).
uint32_t vcl_payload_block_alloc(cmem_gpu_heap *heap, uint32_t size, uint8_t **out);
// Frees one block; NULL is ignored.
void vcl_payload_block_free(uint8_t *block);
// Frees the chain from `first`.
void vcl_payload_chain_free(uint8_t *first);

// The first block of `kernel`: uniform-buffer table, constant samplers and
// the local-storage descriptor of the reservations. 0 or 1.
uint32_t vcl_payload_make_first_block(cmem_gpu_heap *heap, const vcl_payload_layout *layout,
                                      const cpom_cl_kernel *kernel, const vcl_storage_reservation *thread,
                                      const vcl_storage_reservation *workgroup, uint8_t **out);
// A copy of the first block `source`, unlinked, its table moved to it and
// its local-storage descriptor from the reservations. 0 or 1.
uint32_t vcl_payload_copy_from_template(cmem_gpu_heap *heap, const vcl_payload_layout *layout, const uint8_t *source,
                                        const vcl_storage_reservation *thread, const vcl_storage_reservation *workgroup,
                                        uint8_t **out);
// A copy of the uniform part of `source`, linked after `previous` (before
// what followed it). 0 or 1.
uint32_t vcl_payload_copy_block(cmem_gpu_heap *heap, const vcl_payload_layout *layout, const uint8_t *source,
                                uint8_t *previous, uint8_t **out);

// Makes the payload bytes of every block of the chain from `first`, to the
// end of its allocation, visible to the GPU: 0, or 1 for the first block
// that cannot be mapped.
uint32_t vcl_payload_flush(uint8_t *first);

// Argument or symbol `entry` of `table` in the chain from `first`: the
// value's `size` bytes, zero-extended to the size of its slot when shorter.
void vcl_payload_write_entry(uint8_t *first, const vcl_payload_interface_table *table, uint32_t entry,
                             const void *bytes, uint32_t size);
// The same in `block` alone (values that differ from block to block).
void vcl_payload_write_block_entry(uint8_t *block, const vcl_payload_interface_table *table, uint32_t entry,
                                   const void *bytes, uint32_t size);

// The device kernel's payload target over a chain whose first block is
// `first`: argument writes land where the interface table says.
struct vcl_payload_chain_target {
    uint8_t *first;
    const vcl_payload_interface_table *table;
};
extern const vcl_payload_target_ops vcl_payload_chain_target_ops;

#endif
