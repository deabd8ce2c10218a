#ifndef VEXA_VCL_PAYLOAD_TABLE_H
#define VEXA_VCL_PAYLOAD_TABLE_H

// Where each argument and each interface symbol of a kernel lands in its
// payload blocks (the interface table), and the writers that put argument
// values, descriptors and table addresses there. A block is named by the
// address of its payload bytes, which the CPU and the GPU share; the
// 128-byte header before them holds the block's memory handle and the
// address of the next block of the chain.

#include <stdint.h>

#include "cl/src/vexa_vcl_payload_layout.h"
#include "compiler/clcc/bifl/vexa_clcc_bifl_interface.h"

// The interface symbols a kernel may read from its payload, by index: the
// compiler's own list, so that the names the runtime looks up are the ones
// the kernels were compiled with.
#define VCL_INTERFACE_SYMBOL_COUNT clcc::bifl_interface_symbol_count
enum : uint32_t {
    VCL_SYMBOL_IMAGE_PROPERTIES_RO = clcc::bifl_image_properties_table_ro,
    VCL_SYMBOL_IMAGE_PROPERTIES_W = clcc::bifl_image_properties_table_w,
    VCL_SYMBOL_SAMPLER_ARRAY = clcc::bifl_sampler_array,
    VCL_SYMBOL_PRINTF_BUFFER = clcc::bifl_printf_buffer,
    VCL_SYMBOL_EVENT_BUFFER = clcc::bifl_event_buffer,
    VCL_SYMBOL_PSV_STRUCT_PTR = clcc::bifl_psv_struct_ptr,
    VCL_SYMBOL_PSV_CONST_INIT = clcc::bifl_psv_const_init,
    VCL_SYMBOL_DEFAULT_CMD_QUEUE = clcc::bifl_default_cmd_queue,
    VCL_SYMBOL_OWNER_PAYLOAD = clcc::bifl_owner_payload,
    VCL_SYMBOL_DSE_COMMIT_PTR = clcc::bifl_dse_commit_ptr,
};
// NULL past the last index.
const char *vcl_interface_symbol_name(uint32_t index);

// Entry classes.
enum : uint8_t {
    VCL_PAYLOAD_CLASS_SAMPLER = 0,
    VCL_PAYLOAD_CLASS_READ_IMAGE = 16,
    VCL_PAYLOAD_CLASS_WRITABLE_IMAGE = 17,
    VCL_PAYLOAD_CLASS_VALUE = 25,
};

// A part of a value that lives in push words: `size` bytes from
// `source_offset` of the value go to `payload_offset`.
struct vcl_payload_scatter {
    uint32_t payload_offset;
    uint32_t source_offset;
    uint32_t size;
};

// Offsets by class: samplers [0] descriptor; read-only images [0]
// descriptor, [1] properties; write-only images [0] descriptor, [1] buffer
// entry, [2] properties; read-write images [0], [1] descriptors, [2], [3]
// buffer entries, [4] properties; values [0] position in the uniform data
// (0 when held only in push words) and [1] size. 0 is absent.
struct vcl_payload_interface_entry {
    uint8_t present;
    uint8_t entry_class;
    uint32_t offsets[5];
    uint32_t scatter_count;
    vcl_payload_scatter *scatter;
};

struct vcl_payload_interface_table {
    cmem_heap *heap;
    uint32_t count; // arguments, then the interface symbols
    uint32_t arg_count;
    vcl_payload_interface_entry *entries;
};

// The table of `kernel` laid out as `layout`, from `heap`: 0, 2, or 34 when
// the record places a value outside its buffer or push words.
uint32_t vcl_payload_interface_table_build(cmem_heap *heap, const cpom_cl_kernel *kernel,
                                           const vcl_payload_layout *layout, vcl_payload_interface_table **out);
// NULL is ignored.
void vcl_payload_interface_table_destroy(vcl_payload_interface_table *table);

// The chain link in a block's header: the next block's payload bytes, 0 at
// the end.
uint8_t *vcl_payload_block_next(const uint8_t *block);
void vcl_payload_block_set_next(uint8_t *block, const uint8_t *next);

// Writers. Values go to every block of the chain from `first`; descriptors
// and image properties only to the first block, which alone has the
// descriptor tables. Absent entries are left alone.
void vcl_payload_write_value(uint8_t *first, const vcl_payload_interface_entry *entry, const void *bytes);
// The same in `block` alone.
void vcl_payload_write_value_in_block(uint8_t *block, const vcl_payload_interface_entry *entry, const void *bytes);
void vcl_payload_write_sampler(uint8_t *first, const vcl_payload_interface_entry *entry, const uint8_t *descriptor);
void vcl_payload_write_read_image(uint8_t *first, const vcl_payload_interface_entry *entry, const uint8_t *texture,
                                  const uint8_t *properties);
void vcl_payload_write_writable_image(uint8_t *first, const vcl_payload_interface_entry *entry,
                                      const uint8_t *descriptor, uint64_t buffer_entry, const uint8_t *properties);
// The buffer entry of the first view, with the low 10 bits of the second.
void vcl_payload_write_image_views(uint8_t *first, const vcl_payload_interface_entry *entry, const uint8_t *descriptor,
                                   uint64_t first_view, uint64_t second_view, const uint8_t *properties);
void vcl_payload_write_read_write_image(uint8_t *first, const vcl_payload_interface_entry *entry,
                                        const uint8_t *descriptors, const uint64_t *buffer_entries,
                                        const uint8_t *properties);

// In every block: the first block's property and sampler table addresses
// as the values of their interface symbols, and the kernel's register
// preloads in the push words.
void vcl_payload_write_tables(uint8_t *first, const vcl_payload_layout *layout,
                              const vcl_payload_interface_table *table, const cpom_cl_kernel *kernel);

#endif
